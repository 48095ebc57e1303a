import QtQuick
import QtQuick.Controls
import Sorvane

// A sheet over the window: modal, closed by Esc and by a click outside it, centred in
// the window below its menu bar and never taller or wider than the room there (its
// content scrolls instead), so the menu bar stays in reach and a click beside it closes it.
Popup {
    id: sheet
    // The window's menu bar, which the sheet keeps clear of; none in a bare scene.
    property Item menuBar: null
    readonly property real topLimit: menuBar ? menuBar.height : 0
    readonly property real edge: 8

    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    margins: 0
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.max(topLimit + edge, Math.round((parent.height + topLimit - height) / 2)) : 0
    width: parent ? Math.min(implicitWidth, parent.width - 2 * edge) : implicitWidth
    height: parent ? Math.min(implicitHeight, parent.height - topLimit - 2 * edge) : implicitHeight
}
