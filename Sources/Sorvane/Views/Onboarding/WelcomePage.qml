import QtQuick
import QtQuick.Layouts
import Sorvane

// The first page: what Sorvane is, and a picture with the two Dictation shortcuts as
// they are set now, and under one the system refused, that it is not available; the
// row is inset by 48 on either side.
Item {
    id: root
    objectName: "welcomePage"
    implicitWidth: row.implicitWidth + 2 * 48
    implicitHeight: row.implicitHeight

    // Re-read when the refusals change.
    readonly property string toggleRefusal: appState ? (appState.shortcutRefusals["toggle"] || "") : ""
    readonly property string holdRefusal: appState ? (appState.shortcutRefusals["pushToTalk"] || "") : ""
    // Re-read when the desktop reports other keys.
    property int triggerRevision: 0
    Connections {
        target: appState
        function onDesktopTriggersChanged() { root.triggerRevision++ }
    }

    RowLayout {
        id: row
        objectName: "welcomeRow"
        anchors.fill: parent
        anchors.leftMargin: 48
        anchors.rightMargin: 48
        spacing: 70

        ColumnLayout {
            Layout.alignment: Qt.AlignVCenter
            spacing: 26
            Text {
                text: "PRIVATE BY DESIGN"
                font: {
                    const f = Fonts.font(11, Font.Bold)
                    f.letterSpacing = 1.8
                    return f
                }
                color: Colors.secondary
            }
            Text {
                objectName: "welcomeHeadline"
                text: "Speak freely.\nNothing leaves."
                font: {
                    const f = Fonts.font(52, Font.Bold)
                    f.letterSpacing = -1.8
                    return f
                }
                lineHeight: 0.92
                color: Colors.primary
            }
            Text {
                Layout.maximumWidth: 450
                Layout.preferredWidth: 450
                text: "Sorvane gives you Dictation and Command in every app. Dictation and local models stay on your computer; optional cloud models use your own provider API keys."
                font: Fonts.font(16)
                color: Colors.secondary
                wrapMode: Text.WordWrap
                lineHeight: 1.3
            }
        }

        RoundedBox {
            Layout.alignment: Qt.AlignVCenter
            Layout.preferredWidth: 330
            Layout.preferredHeight: 350
            radius: 44
            fill: Colors.sorvane

            Column {
                anchors.centerIn: parent
                spacing: 26
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 92
                    height: 92
                    radius: 46
                    color: Colors.sorvaneSignal
                    SymbolIcon {
                        anchors.centerIn: parent
                        name: "waveform"
                        size: 34
                        color: Colors.sorvane
                    }
                }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 6
                    Repeater {
                        model: 13
                        Rectangle {
                            required property int index
                            anchors.verticalCenter: parent.verticalCenter
                            width: 5
                            height: (7 * index) % 28 + 12
                            radius: 2.5
                            color: Qt.alpha("white", 0.9)
                        }
                    }
                }
                Column {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 5
                    Row {
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 6
                        SymbolIcon { name: "keyboard"; size: 11; color: Qt.alpha("white", 0.72); anchors.verticalCenter: parent.verticalCenter }
                        Text {
                            objectName: "toggleShortcutLabel"
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            text: appState ? ModelScreens.shortcutLabel((root.triggerRevision, appState.shortcutRefusals,
                                                                         appState.workingShortcutKeys("toggle")),
                                                                        appState.toggleShortcut, "Toggle") : ""
                            font: Fonts.font(11, Font.Bold)
                            color: Qt.alpha("white", 0.72)
                        }
                    }
                    Text {
                        objectName: "toggleShortcutRefusal"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: text !== ""
                        text: ModelScreens.shortcutRefusalNote(root.toggleRefusal)
                        font: Fonts.font(11, Font.Bold)
                        color: Colors.sorvaneSignal
                    }
                    Row {
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 6
                        SymbolIcon { name: "hand.tap.fill"; size: 11; color: Qt.alpha("white", 0.72); anchors.verticalCenter: parent.verticalCenter }
                        Text {
                            objectName: "holdShortcutLabel"
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            text: appState ? ModelScreens.shortcutLabel((root.triggerRevision, appState.shortcutRefusals,
                                                                         appState.workingShortcutKeys("pushToTalk")),
                                                                        appState.pushToTalkShortcut, "Hold") : ""
                            font: Fonts.font(11, Font.Bold)
                            color: Qt.alpha("white", 0.72)
                        }
                    }
                    Text {
                        objectName: "holdShortcutRefusal"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: text !== ""
                        text: ModelScreens.shortcutRefusalNote(root.holdRefusal)
                        font: Fonts.font(11, Font.Bold)
                        color: Colors.sorvaneSignal
                    }
                    Text {
                        objectName: "shortcutRefusalHint"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: text !== ""
                        topPadding: 4
                        width: Math.min(implicitWidth, 280)
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        text: ModelScreens.shortcutRefusalHint(root.toggleRefusal !== "" || root.holdRefusal !== "",
                                                               appState ? appState.hotKeyService : 0)
                        font: Fonts.font(11)
                        color: Qt.alpha("white", 0.72)
                    }
                }
            }
        }
    }
}
