import QtQuick
import QtQuick.Controls
import Sorvane

// The speech-model picker: every model of the catalogue, which are on this computer,
// "Get" to fetch one (the state selects it when the file is in place, however long
// after this sheet closed), "Use" to select one, and removal after a confirmation.
ModelSheet {
    id: sheet
    objectName: "speechModelSheet"
    // The last failure of a download or removal started while the sheet is open.
    property string errorMessage
    // The model the open removal dialog asks about.
    property string pendingRemovalID
    property string pendingRemovalName
    // Where the models folder is, when no program could open it and no file is missing:
    // a note, not an error.
    property string folderNote
    readonly property var footerLine: ModelScreens.footerMessage(errorMessage,
                                                                 appState ? appState.preferredSpeechModelDownloadError : null,
                                                                 folderNote !== "" ? folderNote : ModelScreens.speechSheetNote)

    title: "Speech model"
    caption: "On this computer \u00b7 ratings are relative to this catalogue"
    message: footerLine.text
    messageIsError: footerLine.isError
    footerActionTitle: "Open models folder"
    // Where no file manager is installed nothing would open: the footer says so, with the
    // folder and the file to put there.
    onFooterAction: {
        if (!appState.openModelsFolder()) {
            const hint = ModelScreens.speechByHandHint(appState, failedModelID, true)
            if (ModelScreens.speechModelMissing(appState, failedModelID)) {
                errorMessage = hint
            } else {
                errorMessage = ""
                folderNote = hint
            }
            failedModelID = ""
        }
    }
    // The model whose failed download the footer tells; its file put in place by hand
    // clears the message, as it clears the row's.
    property string failedModelID

    function download(modelId) {
        errorMessage = ""
        failedModelID = ""
        appState.downloadSpeechModelThenSelect(modelId)
    }
    function askToRemove(modelId, name) {
        pendingRemovalID = modelId
        pendingRemovalName = name
        removal.open()
    }

    Connections {
        target: appState
        function onSpeechModelDownloadFailed(modelId, message) {
            sheet.errorMessage = ModelScreens.withHint(message, ModelScreens.speechByHandHint(appState, modelId))
            sheet.failedModelID = modelId
        }
        function onSpeechModelRemovalFailed(message) { sheet.errorMessage = message }
    }

    Connections {
        target: appState ? appState.modelStore : null
        function onRevisionChanged() {
            if (sheet.failedModelID !== "" && speechRows.rowData(sheet.failedModelID).installed) {
                sheet.errorMessage = ""
                sheet.failedModelID = ""
            }
        }
    }

    rows: SpeechModelRows {
        id: speechRows
        objectName: "speechRows"
        state: appState
        selectedID: appState ? appState.selectedModelID : ""
    }
    rowDelegate: SheetRow {
        id: line
        required property var model
        objectName: "speechRow_" + model.modelId
        width: ListView.view.width
        selected: model.selected
        name: model.name
        detail: model.detail
        speed: model.speed
        quality: model.quality
        size: model.size
        status: model.status
        control: model.control
        controlTitle: model.controlTitle
        progress: model.progress
        failure: model.downloading ? "" : model.failure
        menuTitle: model.removable ? "Remove downloaded model" : ""
        onActionClicked: line.model.control === ModelScreens.useControl ? appState.selectedModelID = line.model.modelId
                                                                        : sheet.download(line.model.modelId)
        onMenuTriggered: sheet.askToRemove(line.model.modelId, line.model.name)
    }

    RemovalDialog {
        id: removal
        objectName: "removalDialog"
        title: ModelScreens.removalTitle(sheet.pendingRemovalName)
        text: "The model file will be deleted from this computer. You can download it again later."
        // The id is handed over with the press: the dialog has closed by the time it reports.
        modelId: sheet.pendingRemovalID
        onRemove: (modelId) => appState.removeModel(modelId)
        onClosed: {
            sheet.pendingRemovalID = ""
            sheet.pendingRemovalName = ""
        }
    }
}
