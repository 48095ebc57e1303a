import QtQuick
import Sorvane

// Where the keyboard is: a ring just outside a control while Tab has brought the focus
// to it, drawn as the outlined buttons draw theirs. It goes in the control's background
// (or whatever fills the control) and reaches `spread` beyond it; a negative spread draws
// it inside, for a control whose container clips.
Rectangle {
    property bool shown: false
    property real cornerRadius: 8
    property real spread: 3

    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: -spread
    radius: Math.max(0, cornerRadius + spread)
    color: "transparent"
    border.color: Colors.faded(Colors.sorvane, 0.6)
    border.width: 1.5
    antialiasing: true
    visible: shown
}
