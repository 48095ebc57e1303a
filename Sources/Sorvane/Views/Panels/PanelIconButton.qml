import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Sorvane

// A button of the composer that shows only its symbol, with its help text on hover.
T.Button {
    id: control
    property string symbol
    property string help
    // What screen readers call it: its help text unless it has no help text.
    property string accessibleName: help
    // Read and pressed by screen readers like a labelled button.
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.onPressAction: control.clicked()

    // Reached by Tab, as the main window's buttons are; a click leaves the focus in the field.
    focusPolicy: Qt.TabFocus
    implicitWidth: 30
    implicitHeight: 30
    opacity: enabled ? 1 : 0.35

    ToolTip.visible: hovered && help !== ""
    ToolTip.text: help
    ToolTip.delay: 600

    contentItem: Item {
        SymbolIcon {
            anchors.centerIn: parent
            name: control.symbol
            size: 14
            color: Colors.primary
        }
    }
    background: RoundedBox {
        radius: 8
        fill: Colors.faded(Colors.primary, control.down ? 0.1 : (control.hovered ? 0.055 : 0))
        // A ring while the keyboard is on it.
        stroke: control.visualFocus ? Colors.faded(Colors.sorvane, 0.45) : "transparent"
        strokeWidth: 1.5
    }
}
