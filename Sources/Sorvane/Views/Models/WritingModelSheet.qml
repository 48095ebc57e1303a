import QtQuick
import QtQuick.Controls
import Sorvane

// The writing-model picker: the built-in, local and cloud models in three sections.
// "Use" makes one the Command model, "Get" fetches a local model's files (the state
// selects it when they are in place), "Key" leads to the provider's key in Settings;
// a downloaded local model is removed from its row's button or menu after a confirmation.
ModelSheet {
    id: sheet
    objectName: "writingModelSheet"
    property string errorMessage
    signal dismiss()
    readonly property var footerLine: ModelScreens.footerMessage(errorMessage, null, ModelScreens.writingSheetNote)

    title: "Writing model"
    caption: "Command \u00b7 ratings are relative to this catalogue"
    message: footerLine.text
    messageIsError: footerLine.isError

    // The model whose failed download the footer tells, with the files to put in place by
    // hand; their arrival clears it.
    property string failedModelID
    // The model the open removal dialog asks about.
    property string pendingRemovalID
    property string pendingRemovalName

    Connections {
        target: appState
        function onWritingModelOperationFailed(modelId, message) {
            const hint = ModelScreens.writingByHandHint(appState, modelId)
            // A removal's failure has nothing to put in place.
            const downloading = !writingRows.rowData(modelId).removable
            sheet.errorMessage = downloading ? ModelScreens.withHint(message, hint) : message
            sheet.failedModelID = downloading ? modelId : ""
        }
    }
    Connections {
        target: appState ? appState.agentModelStore : null
        function onRevisionChanged() {
            if (sheet.failedModelID !== "" && writingRows.rowData(sheet.failedModelID).removable) {
                sheet.errorMessage = ""
                sheet.failedModelID = ""
            }
        }
    }
    function askToRemove(modelId, name) {
        pendingRemovalID = modelId
        pendingRemovalName = name
        removal.open()
    }

    function act(control, modelId, keyProvider) {
        if (control === ModelScreens.keyControl) {
            sheet.dismiss()
            appState.openAPIKeySettingsForModel(modelId)
            return
        }
        errorMessage = ""
        failedModelID = ""
        if (control === ModelScreens.useControl)
            appState.selectWritingModel(modelId)
        else if (control === ModelScreens.getControl)
            appState.downloadWritingModelThenSelect(modelId)
    }

    rows: WritingModelRows {
        id: writingRows
        objectName: "writingRows"
        state: appState
    }
    rowDelegate: Loader {
        id: line
        required property bool isHeader
        required property var model
        width: ListView.view.width
        sourceComponent: isHeader ? headerLine : modelLine
        Component {
            id: headerLine
            SheetSectionHeader {
                objectName: "writingHeader_" + line.model.rowId
                icon: line.model.icon
                title: line.model.title
                detail: line.model.headerDetail
                tag: line.model.tag
            }
        }
        Component {
            id: modelLine
            SheetRow {
                objectName: "writingRow_" + line.model.modelId
                selected: line.model.selected
                name: line.model.name
                detail: line.model.detail
                speed: line.model.speed
                quality: line.model.quality
                size: line.model.size
                status: line.model.status
                control: line.model.control
                controlTitle: line.model.controlTitle
                progress: line.model.progress
                failure: line.model.downloading ? "" : line.model.failure
                menuTitle: line.model.removable ? "Remove downloaded model" : ""
                onActionClicked: sheet.act(line.model.control, line.model.modelId, line.model.keyProvider)
                onMenuTriggered: sheet.askToRemove(line.model.modelId, line.model.name)
            }
        }
    }

    // Gigabytes go with one press: asked first, as the speech sheet does.
    RemovalDialog {
        id: removal
        objectName: "writingRemovalDialog"
        title: ModelScreens.removalTitle(sheet.pendingRemovalName)
        text: ModelScreens.writingRemovalText(appState, sheet.pendingRemovalID)
        modelId: sheet.pendingRemovalID
        onRemove: (modelId) => appState.removeWritingModel(modelId)
        onClosed: {
            sheet.pendingRemovalID = ""
            sheet.pendingRemovalName = ""
        }
    }
}
