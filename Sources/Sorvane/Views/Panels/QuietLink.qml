import QtQuick
import QtQuick.Templates as T
import Sorvane

// A borderless text button (the composer's "Copy latest" and "Paste").
T.Button {
    id: control
    property string title
    // Why it cannot be used, told to screen readers while it is disabled.
    property string help
    // Read and pressed by screen readers like a labelled button.
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.description: help
    Accessible.onPressAction: control.clicked()
    // Reached by Tab, as the main window's buttons are; a click leaves the focus in the field.
    focusPolicy: Qt.TabFocus
    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight + 4
    opacity: enabled ? 1 : 0.45
    contentItem: Text {
        id: label
        text: control.title
        font: Fonts.font(11, Font.Medium)
        color: control.down ? Colors.secondary : Colors.primary
    }
    // A ring around the title while the keyboard is on it.
    background: Item {
        RoundedBox {
            anchors.fill: parent
            anchors.leftMargin: -4
            anchors.rightMargin: -4
            radius: 6
            stroke: control.visualFocus ? Colors.faded(Colors.sorvane, 0.45) : "transparent"
            strokeWidth: 1.5
        }
    }
}
