import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Sorvane

// A plain symbol button with a tooltip (a row's copy, delete and remove actions).
T.Button {
    id: control
    property string symbolName
    property real symbolSize: 17
    property color symbolColor: Qt.alpha(Colors.sorvane, 0.55)
    property string tooltip

    padding: 0
    implicitWidth: contentItem.implicitWidth
    implicitHeight: contentItem.implicitHeight
    focusPolicy: Qt.TabFocus
    hoverEnabled: true
    Accessible.name: tooltip
    Accessible.onPressAction: if (control.enabled) control.clicked()

    // A ring around the symbol while the keyboard is on it.
    background: Item {
        RoundedBox {
            anchors.fill: parent
            anchors.margins: -4
            radius: 6
            stroke: control.visualFocus ? Colors.faded(Colors.sorvane, 0.45) : "transparent"
            strokeWidth: 1.5
        }
    }

    contentItem: SymbolIcon {
        name: control.symbolName
        size: control.symbolSize
        color: control.symbolColor
        opacity: !control.enabled ? 0.3 : control.down ? 0.6 : 1
    }

    ToolTip.visible: hovered && tooltip !== ""
    ToolTip.text: tooltip
    ToolTip.delay: 600
}
