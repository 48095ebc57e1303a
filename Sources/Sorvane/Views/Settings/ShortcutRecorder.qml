import QtQuick
import Sorvane

// The recorder of one global shortcut: a button showing the combination; clicked, it
// shows "Press keys…" and takes the next key press of the window (ShortcutCapture),
// which it hands out through `recorded`. Under it, in the error colour, the capture's
// hint, else why the system refused the shortcut.
// Where the desktop holds the keys (a Wayland session) it records nothing: with the
// desktop's portal it shows the keys the desktop reports and opens the desktop's keyboard
// settings; without it, it shows the command to bind there, selectable and with "Copy".
Column {
    id: root
    property var shortcut: null
    property bool requiresModifier: true
    property string refusal
    property string accessibleName
    // Which shortcut this is, by the state's recorder names ("toggle", "profile:" and an id).
    property string recorderName
    // The width the command and its "Copy" may take together.
    property real room: 380
    readonly property alias capturing: capture.capturing
    readonly property int service: appState ? appState.hotKeyService : 0
    readonly property bool records: SettingsAreaRules.recordsShortcuts(service)
    signal recorded(var shortcut)

    // Bumped when the desktop reports other keys.
    property int triggerRevision: 0
    Connections {
        target: appState
        enabled: root.service === 1
        function onDesktopTriggersChanged() { root.triggerRevision++ }
    }

    // Waits for a new combination, as a click does.
    function startRecording() {
        if (root.records && !capture.capturing)
            capture.start()
    }

    spacing: 4

    ShortcutCapture {
        id: capture
        objectName: "recorderButton"
        visible: root.records
        anchors.right: parent.right
        stateObject: appState
        requiresModifier: root.requiresModifier
        width: Math.max(118, title.implicitWidth + 36)
        height: Math.max(40, title.implicitHeight)
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: root.accessibleName
        Accessible.description: title.text
        Accessible.onPressAction: capture.toggle()
        Keys.onSpacePressed: capture.toggle()
        onRecorded: (value) => root.recorded(value)

        RoundedBox {
            anchors.fill: parent
            radius: 11
            fill: capture.capturing ? Qt.alpha(Colors.sorvaneSignal, 0.34) : Qt.alpha(Colors.sorvane, 0.06)
            stroke: capture.capturing ? Colors.sorvane : Qt.alpha(Colors.sorvane, 0.12)
            strokeWidth: 1
            // The capture is no control of the kit: any keyboard focus shows, and the
            // outline above says when it listens.
            FocusRing { shown: capture.activeFocus && !capture.capturing; cornerRadius: 11 }
        }
        Text {
            id: title
            objectName: "recorderTitle"
            anchors.centerIn: parent
            text: capture.capturing ? "Press keys\u2026" : (root.shortcut ? root.shortcut.displayName : "")
            textFormat: Text.PlainText
            font: Fonts.font(15, Font.DemiBold)
            color: Colors.primary
            maximumLineCount: 1
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        TapHandler { onTapped: capture.toggle() }
    }

    // The desktop's portal holds the keys: what it reports, and its settings.
    Row {
        objectName: "desktopShortcut"
        anchors.right: parent.right
        visible: root.service === 1
        spacing: 10
        Text {
            objectName: "desktopTrigger"
            anchors.verticalCenter: parent.verticalCenter
            text: SettingsAreaRules.desktopTriggerText((root.triggerRevision, appState ? appState.desktopTrigger(root.recorderName) : ""),
                                                       root.recorderName === "cancel",
                                                       appState && root.recorderName === "cancel" ? appState.cancelKeys() : "",
                                                       !!appState && appState.shortcutRefusals["cancel"] !== undefined)
            textFormat: Text.PlainText
            font: Fonts.font(15, Font.DemiBold)
            color: Colors.primary
            Accessible.role: Accessible.StaticText
            Accessible.name: root.accessibleName + ": " + text
        }
        QuietButton {
            objectName: "openDesktopSettings"
            // Only where it opens something.
            visible: !!appState && appState.canOpenDesktopShortcutSettings()
            title: "Keyboard Settings"
            onClicked: appState.openDesktopShortcutSettings()
        }
    }

    Text {
        objectName: "desktopSettingsFailure"
        anchors.right: parent.right
        visible: root.service === 1 && text !== ""
        text: appState ? appState.desktopSettingsFailure : ""
        textFormat: Text.PlainText
        font: Fonts.font(11, Font.Medium)
        color: Colors.sorvaneError
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        horizontalAlignment: Text.AlignRight
        width: Math.min(implicitWidth, 260)
        wrapMode: Text.Wrap
    }

    // Nothing holds the keys: the command to bind in the desktop's settings, one line per
    // binding (push-to-talk's press and its release), each with its own "Copy".
    Column {
        objectName: "controlCommandRow"
        anchors.right: parent.right
        visible: root.service === 2
        spacing: 6
        Repeater {
            model: appState && root.service === 2 ? appState.controlCommandLines(root.recorderName) : []
            delegate: Row {
                id: line
                required property string modelData
                required property int index
                objectName: "controlCommandLine" + index
                anchors.right: parent.right
                spacing: 10
                TextEdit {
                    id: commandText
                    objectName: "controlCommand"
                    anchors.verticalCenter: parent.verticalCenter
                    // A long path wraps rather than squeeze the row's title.
                    width: Math.min(commandMetrics.width + 2, 300, root.room - copyCommand.width - 10)
                    wrapMode: TextEdit.WrapAnywhere
                    text: line.modelData
                    readOnly: true
                    selectByMouse: true
                    selectByKeyboard: true
                    activeFocusOnTab: true
                    textFormat: TextEdit.PlainText
                    font.family: "monospace"
                    font.pixelSize: 13
                    color: Colors.primary
                    selectionColor: Qt.alpha(Colors.sorvane, 0.25)
                    selectedTextColor: Colors.primary
                    Accessible.role: Accessible.EditableText
                    Accessible.name: root.accessibleName + " command"
                }
                TextMetrics {
                    id: commandMetrics
                    font: commandText.font
                    text: commandText.text
                }
                QuietButton {
                    id: copyCommand
                    objectName: "copyControlCommand"
                    anchors.verticalCenter: parent.verticalCenter
                    title: "Copy"
                    onClicked: MainScreens.copyText(appState, commandText.text)
                }
            }
        }
    }

    Text {
        objectName: "recorderHint"
        anchors.right: parent.right
        readonly property string message: capture.validationMessage !== "" ? capture.validationMessage
                                         : (root.service === 2 ? "" : root.refusal)
        visible: message !== ""
        text: message
        textFormat: Text.PlainText
        font: Fonts.font(11, Font.Medium)
        color: Colors.sorvaneError
        Accessible.role: Accessible.StaticText
        Accessible.name: message
        horizontalAlignment: Text.AlignRight
        width: Math.min(implicitWidth, 260)
        wrapMode: Text.Wrap
    }
}
