import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sorvane

// The frame of a picker sheet, 900 × 640: title and caption, the rows scrolling
// between them and the footer, and the footer's message and "Done".
Rectangle {
    id: root
    property string title
    property string caption
    property string message
    property bool messageIsError: false
    property alias rows: list.model
    property alias rowDelegate: list.delegate
    readonly property alias list: list
    // A button beside "Done"; none when empty.
    property string footerActionTitle
    signal footerAction()
    signal done()

    implicitWidth: 900
    implicitHeight: 640
    width: 900
    height: 640
    color: Colors.sorvaneBrightPaper

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 40
            Layout.rightMargin: 40
            Layout.topMargin: 36
            Layout.bottomMargin: 24
            spacing: 16
            Text {
                id: sheetTitle
                objectName: "sheetTitle"
                Layout.alignment: Qt.AlignBaseline
                text: root.title
                font: {
                    const f = Fonts.font(28, Font.Bold)
                    f.letterSpacing = -1
                    return f
                }
                color: Colors.primary
            }
            Item { Layout.fillWidth: true; Layout.minimumWidth: 12 }
            Text {
                objectName: "sheetCaption"
                Layout.alignment: Qt.AlignBaseline
                // Beside the title in what the sheet leaves it (a narrow window), up to 420.
                Layout.maximumWidth: Math.min(420, root.width - 80 - sheetTitle.implicitWidth - 2 * 16 - 12)
                text: root.caption
                font: Fonts.font(14)
                color: Colors.sorvaneMuted
                horizontalAlignment: Text.AlignRight
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }

        ListView {
            id: list
            objectName: "sheetRows"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            footer: Item { height: 8 }
            ScrollBar.vertical: ScrollBar {
                objectName: "sheetScrollBar"
                policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }
        }

        Hairline {
            Layout.fillWidth: true
            lineOpacity: 0.1
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 40
            Layout.rightMargin: 40
            Layout.topMargin: 22
            Layout.bottomMargin: 22
            spacing: 12
            // Selectable: a failure names the folder and the files to put there by hand.
            TextEdit {
                objectName: "sheetMessage"
                Layout.fillWidth: true
                // Narrows first in a narrow sheet, keeping the buttons beside it whole.
                Layout.minimumWidth: 0
                text: root.message
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                persistentSelection: false
                font: Fonts.font(13)
                color: root.messageIsError ? Colors.sorvaneError : Colors.sorvaneMuted
                selectionColor: Qt.alpha(Colors.sorvaneSignal, 0.9)
                selectedTextColor: Colors.primary
                wrapMode: TextEdit.Wrap
            }
            Item { Layout.minimumWidth: 12 }
            BorderedRowButton {
                objectName: "footerActionButton"
                visible: root.footerActionTitle !== ""
                title: root.footerActionTitle
                buttonHeight: 34
                horizontalPadding: 16
                cornerRadius: 10
                fontSize: 13
                onClicked: root.footerAction()
            }
            AbstractButton {
                objectName: "doneButton"
                Accessible.name: "Done"
                Accessible.onPressAction: root.done()
                contentItem: Text {
                    text: "Done"
                    font: Fonts.font(14, Font.DemiBold)
                    color: Colors.sorvane
                }
                background: null
                onClicked: root.done()
            }
        }
    }
}
