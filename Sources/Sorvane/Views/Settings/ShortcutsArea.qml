import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Sorvane

// The Shortcuts tab: the five global shortcuts, the regular Command prompt and the
// Command profiles, each with its own shortcut. Everything is read from and written to
// the state; a shortcut the system refused says why under its recorder.
ColumnLayout {
    id: area
    objectName: "shortcutsArea"
    property var screen: null
    // Brings an item of the area into view (the settings view's scroller); none offscreen.
    property var reveal: null
    spacing: 0
    // Where the rows show the command to bind, a row narrower than this puts it under
    // the row's texts, so the command wraps in its own room with its "Copy" beside it.
    readonly property real commandWidth: appState && appState.hotKeyService === 2 ? 700 : 0

    // Typing that ends with the area (another tab, the window gone) ends here.
    Component.onDestruction: if (appState) appState.finishTypingAgentSettings()

    // What a recorder says: why its shortcut does not work, or which shortcuts lost their
    // keys to it (a clash is told where it was recorded, naming the other).
    function noteOf(recorder) {
        return appState.shortcutNotes[recorder] || ""
    }

    // Home's "Change" of a refused shortcut: that recorder waits for a new combination.
    function startRequestedRecorder() {
        const requested = appState.takeShortcutRecorderRequest()
        if (requested === "")
            return
        if (area.screen)
            area.screen.showsVocabulary = false
        let recorder = null
        switch (requested) {
        case "toggle": recorder = toggleRecorder; break
        case "pushToTalk": recorder = pushToTalkRecorder; break
        case "agent": recorder = agentRecorder; break
        case "agentScreenshot": recorder = agentScreenshotRecorder; break
        case "cancel": recorder = cancelRecorder; break
        default:
            for (let i = 0; i < profileEditorRepeater.count; ++i) {
                const editor = profileEditorRepeater.itemAt(i)
                if (editor && "profile:" + editor.profileId === requested)
                    recorder = editor.recorder
            }
        }
        if (!recorder)
            return
        // Every global shortcut is off while it captures: the user must see whose keys
        // the next combination becomes.
        if (area.reveal)
            area.reveal(recorder)
        recorder.startRecording()
    }
    Connections {
        target: appState
        function onShortcutRecorderRequested() { area.startRequestedRecorder() }
    }
    // Made by the request's switch to this area: taken once laid out.
    Component.onCompleted: Qt.callLater(area.startRequestedRecorder)

    Text {
        objectName: "desktopShortcutsNote"
        Layout.fillWidth: true
        Layout.topMargin: 16
        visible: text !== ""
        text: appState ? SettingsAreaRules.desktopShortcutsNote(appState.hotKeyService) : ""
        textFormat: Text.PlainText
        font: Fonts.font(13.5)
        color: Colors.sorvaneMuted
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    SettingsRow {
        id: toggleRow
        objectName: "toggleRow"
        Layout.fillWidth: true
        stackWidth: area.commandWidth
        title: "Dictate"
        detail: "Start or finish from any app"
        ShortcutRecorder {
            id: toggleRecorder
            objectName: "toggleRecorder"
            room: toggleRow.controlRoom
            recorderName: "toggle"
            accessibleName: "Dictate shortcut"
            shortcut: appState.toggleShortcut
            refusal: area.noteOf("toggle")
            onRecorded: (value) => appState.toggleShortcut = value
        }
    }
    SettingsRow {
        id: pushToTalkRow
        objectName: "pushToTalkRow"
        Layout.fillWidth: true
        stackWidth: area.commandWidth
        title: "Push to talk"
        detail: "Hold while speaking, release to transcribe"
        ShortcutRecorder {
            id: pushToTalkRecorder
            objectName: "pushToTalkRecorder"
            room: pushToTalkRow.controlRoom
            recorderName: "pushToTalk"
            accessibleName: "Push to talk shortcut"
            shortcut: appState.pushToTalkShortcut
            refusal: area.noteOf("pushToTalk")
            onRecorded: (value) => appState.pushToTalkShortcut = value
        }
    }
    SettingsRow {
        id: agentRow
        objectName: "agentRow"
        Layout.fillWidth: true
        stackWidth: area.commandWidth
        title: "Command"
        detail: "Speak an instruction about the selected text"
        ShortcutRecorder {
            id: agentRecorder
            objectName: "agentRecorder"
            room: agentRow.controlRoom
            recorderName: "agent"
            accessibleName: "Command shortcut"
            shortcut: appState.agentShortcut
            refusal: area.noteOf("agent")
            onRecorded: (value) => appState.agentShortcut = value
        }
    }
    SettingsRow {
        id: agentScreenshotRow
        objectName: "agentScreenshotRow"
        Layout.fillWidth: true
        stackWidth: area.commandWidth
        visible: SettingsAreaRules.showsScreenshotShortcut(appState.selectedAgentModel, appState.screenshotsAvailable)
        title: "Command with screenshot"
        detail: "Capture the target window first"
        ShortcutRecorder {
            id: agentScreenshotRecorder
            objectName: "agentScreenshotRecorder"
            room: agentScreenshotRow.controlRoom
            recorderName: "agentScreenshot"
            accessibleName: "Command with screenshot shortcut"
            shortcut: appState.agentScreenshotShortcut
            refusal: area.noteOf("agentScreenshot")
            onRecorded: (value) => appState.agentScreenshotShortcut = value
        }
    }
    SettingsRow {
        id: cancelRow
        objectName: "cancelRow"
        Layout.fillWidth: true
        stackWidth: area.commandWidth
        title: "Cancel"
        detail: "Discard the active recording"
        ShortcutRecorder {
            id: cancelRecorder
            objectName: "cancelRecorder"
            room: cancelRow.controlRoom
            recorderName: "cancel"
            accessibleName: "Cancel shortcut"
            requiresModifier: false
            shortcut: appState.cancelShortcut
            // Cancel loses every clash (the others stay grabbed while it would act).
            refusal: area.noteOf("cancel")
            onRecorded: (value) => appState.cancelShortcut = value
        }
    }

    // The regular Command prompt.
    Item {
        objectName: "regularCommandPrompt"
        Layout.fillWidth: true
        implicitHeight: promptColumn.implicitHeight + 48 + 1
        ColumnLayout {
            id: promptColumn
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.topMargin: 24
            spacing: 14
            ColumnLayout {
                spacing: 5
                Layout.fillWidth: true
                Text {
                    text: "Regular Command system prompt"
                    font: Fonts.font(17, Font.DemiBold)
                    color: Colors.primary
                }
                Text {
                    Layout.fillWidth: true
                    text: "Additional instructions for Command and Command with screenshot. Profiles keep their own prompts."
                    font: Fonts.font(13.5)
                    color: Colors.sorvaneMuted
                    wrapMode: Text.Wrap
                }
            }
            PromptEditor {
                objectName: "regularPromptEditor"
                Layout.fillWidth: true
                value: appState.agentSettings.regularCommandPrompt
                placeholder: "e.g. \u201cWrite in a concise, warm tone. Prefer short paragraphs and no sign-off unless asked.\u201d"
                accessibleName: "Regular Command system prompt"
                onEdited: (text) => appState.typeAgentSettings(SettingsAreaRules.withRegularPrompt(appState.agentSettings, text))
                onEditingFinished: appState.finishTypingAgentSettings()
            }
        }
        Hairline {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            lineOpacity: 0.1
        }
    }

    // The Command profiles.
    PromptProfileListModel {
        id: profiles
        stateObject: appState
    }
    Item {
        objectName: "commandProfiles"
        Layout.fillWidth: true
        implicitHeight: profilesColumn.implicitHeight + 1
        ColumnLayout {
            id: profilesColumn
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 0
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 24
                Layout.bottomMargin: 24
                spacing: 24
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 5
                    Text {
                        text: "Command profiles"
                        font: Fonts.font(17, Font.DemiBold)
                        color: Colors.primary
                    }
                    Text {
                        Layout.fillWidth: true
                        text: "Extra Command shortcuts, each with its own writing instructions"
                        font: Fonts.font(13.5)
                        color: Colors.sorvaneMuted
                        wrapMode: Text.Wrap
                    }
                }
                BorderedRowButton {
                    objectName: "addProfile"
                    title: "Add profile"
                    buttonHeight: 40
                    horizontalPadding: 18
                    cornerRadius: 11
                    fontSize: 14
                    disabled: !SettingsAreaRules.canAddProfile(appState.agentSettings)
                    onClicked: appState.addPromptProfile()
                }
            }
            ColumnLayout {
                objectName: "profileEditors"
                Layout.fillWidth: true
                Layout.bottomMargin: profiles.count > 0 ? 24 : 0
                visible: profiles.count > 0
                spacing: 14
                Repeater {
                    id: profileEditorRepeater
                    model: profiles
                    delegate: ProfileEditor {
                        required property string profileId
                        required property string name
                        required property string prompt
                        required property var shortcut
                        objectName: "profileEditor_" + index
                        required property int index
                        Layout.fillWidth: true
                        profileName: name
                        profilePrompt: prompt
                        profileShortcut: shortcut
                        profileRecorderName: "profile:" + profileId
                        refusal: area.noteOf("profile:" + profileId)
                        onNameEdited: (text) => profiles.setName(profileId, text)
                        onPromptEdited: (text) => profiles.setPrompt(profileId, text)
                        onTypingFinished: appState.finishTypingAgentSettings()
                        onShortcutRecorded: (value) => profiles.setShortcut(profileId, value)
                        onRemoveRequested: profiles.remove(profileId)
                    }
                }
            }
        }
        Hairline {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            lineOpacity: 0.1
        }
    }

    Text {
        objectName: "conflictText"
        Layout.fillWidth: true
        Layout.topMargin: 20
        // Only where the recorders record: elsewhere the desktop holds the keys.
        visible: appState.agentShortcutConflicts.length > 0 && SettingsAreaRules.recordsShortcuts(appState.hotKeyService)
        text: "Two global shortcuts conflict. Record a unique combination."
        font: Fonts.font(13.5, Font.Medium)
        color: Colors.sorvaneError
        wrapMode: Text.Wrap
    }
}
