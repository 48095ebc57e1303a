import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Sorvane

// Can I dictate, what is my shortcut, what needs me: the readiness line, the Dictation
// shortcut in large type, the "Needs you" items, three facts and the Dictation button.
// Everything is derived from the state as it is published.
Item {
    id: root
    objectName: "homeView"

    readonly property alias attention: attentionItems

    HomeAttentionModel {
        id: attentionItems
        state: appState
    }

    // The parts at their own sizes, and how they share the height: where they do not fit,
    // the spaces, the margins and the shortcut's line give way before the Dictation button
    // leaves the view (the "Needs you" list scrolls in itself last).
    FontMetrics {
        id: headlineMetrics
        font: Fonts.font(104, Font.Bold)
    }
    readonly property bool hasAttention: attentionItems.count > 0
    readonly property var fit: MainScreens.homeFit(
        readiness.implicitHeight, Math.ceil(headlineMetrics.height), statement.spacing + promise.implicitHeight,
        hasAttention ? needsYou.implicitHeight : 0,
        hasAttention ? needsYouLabel.implicitHeight + 16 + (attentionRows.count > 0 && attentionRows.itemAt(0)
                                                            ? attentionRows.itemAt(0).implicitHeight : 0) : 0,
        metadata.implicitHeight, height)

    Flickable {
        id: scroller
        objectName: "homeScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, root.fit.height)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        ColumnLayout {
            id: content
            x: MainScreens.screenMargin(scroller.width)
            y: root.fit.margin
            width: scroller.width - 2 * x
            height: scroller.contentHeight - 2 * root.fit.margin
            spacing: 0

            Row {
                id: readiness
                objectName: "readiness"
                spacing: 10
                Accessible.role: Accessible.StaticText
                Accessible.name: attentionItems.readinessLabel
                StatusDot {
                    objectName: "readinessDot"
                    anchors.verticalCenter: parent.verticalCenter
                    active: attentionItems.readinessActive
                    size: 8
                }
                Eyebrow {
                    objectName: "readinessLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    text: attentionItems.readinessLabel
                    size: 11
                    tracking: 1.6
                    color: Colors.sorvaneMuted
                }
            }

            Item { Layout.fillHeight: true; Layout.minimumHeight: root.fit.space }

            ColumnLayout {
                id: statement
                objectName: "statement"
                Layout.fillWidth: true
                spacing: 20

                // One line that shrinks down to a third of its full size before it elides,
                // for its width (a long heading in the smallest window) or for the height
                // left to it.
                FittingText {
                    id: shortcut
                    objectName: "shortcutText"
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.ceil(headlineMetrics.height * root.fit.headlineScale)
                    verticalAlignment: Text.AlignVCenter
                    text: attentionItems.headline
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    font: {
                        const f = Fonts.font(104 * root.fit.headlineScale, Font.Bold)
                        f.letterSpacing = -5 * root.fit.headlineScale
                        return f
                    }
                    minimumScale: 0.3 / root.fit.headlineScale
                    color: Colors.primary
                }
                Text {
                    id: promise
                    objectName: "promiseLine"
                    Layout.fillWidth: true
                    text: attentionItems.promiseLine
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    font: {
                        const f = Fonts.font(23)
                        f.letterSpacing = -0.3
                        return f
                    }
                    color: Colors.sorvaneBody
                    wrapMode: Text.WordWrap
                }
            }

            Item { Layout.fillHeight: true; Layout.minimumHeight: root.fit.space }

            Flickable {
                id: needsYouScroller
                objectName: "needsYouScroller"
                visible: root.hasAttention
                Layout.fillWidth: true
                Layout.preferredHeight: root.fit.needsYouHeight
                contentWidth: width
                contentHeight: needsYou.implicitHeight
                interactive: contentHeight > height + 0.5
                clip: interactive
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {
                    policy: needsYouScroller.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                }

                Column {
                    id: needsYou
                    objectName: "needsYou"
                    visible: root.hasAttention
                    // Clear of the scroll bar while the list scrolls.
                    width: needsYouScroller.width - (needsYouScroller.interactive ? 16 : 0)
                    spacing: 0

                    Eyebrow {
                        id: needsYouLabel
                        objectName: "needsYouLabel"
                        text: "Needs you"
                        size: 10
                        tracking: 1.4
                        color: Colors.sorvaneMuted
                    }
                    Item { width: 1; height: 16 }

                    Repeater {
                        id: attentionRows
                        model: attentionItems
                        delegate: Column {
                            id: itemRow
                            required property string itemId
                            required property string title
                            required property string detail
                            required property string actionTitle
                            required property string secondaryActionTitle
                            required property string hint
                            objectName: "attention_" + itemId
                            width: parent.width
                            // Read by a screen reader as one item: the texts are no elements of their own.
                            Accessible.role: Accessible.ListItem
                            Accessible.name: title
                            Accessible.description: hint !== "" ? detail + " " + hint : detail

                            Hairline { width: parent.width; lineOpacity: 0.14 }

                            RowLayout {
                                width: parent.width
                                height: Math.max(texts.implicitHeight, action.implicitHeight) + 40
                                spacing: 24

                                Column {
                                    id: texts
                                    Layout.fillWidth: true
                                    spacing: 5
                                    Text {
                                        objectName: "attentionTitle"
                                        width: parent.width
                                        text: itemRow.title
                                        font: Fonts.font(17, Font.DemiBold)
                                        color: Colors.primary
                                        elide: Text.ElideRight
                                    }
                                    Text {
                                        objectName: "attentionDetail"
                                        width: parent.width
                                        text: itemRow.detail
                                        font: Fonts.font(13.5)
                                        color: Colors.sorvaneMuted
                                        // A failure's reason may take a second line.
                                        wrapMode: Text.Wrap
                                        maximumLineCount: 2
                                        elide: Text.ElideRight
                                        textFormat: Text.PlainText
                                    }
                                    // The folder and the file name, to be selected and copied.
                                    TextEdit {
                                        objectName: "attentionHint"
                                        visible: itemRow.hint !== ""
                                        width: parent.width
                                        text: itemRow.hint
                                        textFormat: TextEdit.PlainText
                                        readOnly: true
                                        selectByMouse: true
                                        persistentSelection: false
                                        wrapMode: TextEdit.Wrap
                                        font: Fonts.font(12.5)
                                        color: Colors.sorvaneMuted
                                        selectionColor: Qt.alpha(Colors.sorvaneSignal, 0.9)
                                        selectedTextColor: Colors.primary
                                    }
                                }
                                BorderedRowButton {
                                    objectName: "attentionSecondaryAction"
                                    visible: itemRow.secondaryActionTitle !== ""
                                    title: itemRow.secondaryActionTitle
                                    buttonHeight: 40
                                    horizontalPadding: 20
                                    cornerRadius: 11
                                    fontSize: 14
                                    onClicked: attentionItems.activateSecondary(itemRow.itemId)
                                }
                                BorderedRowButton {
                                    id: action
                                    objectName: "attentionAction"
                                    Layout.leftMargin: 0
                                    title: itemRow.actionTitle
                                    buttonHeight: 40
                                    horizontalPadding: 20
                                    cornerRadius: 11
                                    fontSize: 14
                                    onClicked: attentionItems.activate(itemRow.itemId)
                                }
                            }
                        }
                    }
                }
            }

            Item {
                visible: root.hasAttention
                Layout.fillHeight: true
                Layout.minimumHeight: root.fit.space
            }

            // The facts and the Dictation button on one line where they fit; in a
            // narrower window the button goes below the facts rather than off the edge.
            GridLayout {
                id: metadata
                objectName: "metadata"
                Layout.fillWidth: true
                readonly property real oneLineWidth: modelFact.implicitWidth + commandFact.implicitWidth
                                                     + weekFact.implicitWidth + dictationButton.implicitWidth
                                                     + 3 * columnSpacing + 40
                readonly property bool oneLine: width >= oneLineWidth
                // The three facts on one line where they fit, else two to a line.
                readonly property bool factsInLine: width >= oneLineWidth - dictationButton.implicitWidth - 40
                columns: oneLine ? 5 : factsInLine ? 4 : 2
                columnSpacing: 40
                rowSpacing: 28

                HomeFact {
                    id: modelFact
                    objectName: "modelFact"
                    Layout.alignment: Qt.AlignBottom
                    label: "Model"
                    value: MainScreens.selectedModelName(appState ? appState.selectedModel : null)
                }
                HomeFact {
                    id: commandFact
                    objectName: "commandFact"
                    Layout.alignment: Qt.AlignBottom
                    label: "Command"
                    value: attentionItems.commandShortcut
                }
                HomeFact {
                    id: weekFact
                    objectName: "weekFact"
                    Layout.alignment: Qt.AlignBottom
                    label: "This week"
                    value: MainScreens.weeklyMinutesLabel(appState ? appState.historyStore.minutesThisWeek : 0)
                }
                Item { Layout.fillWidth: true }

                T.Button {
                    id: dictationButton
                    objectName: "dictationButton"
                    Accessible.role: Accessible.Button
                    Accessible.name: MainScreens.dictationButtonTitle(appState ? appState.status : undefined)
                    Accessible.onPressAction: dictationButton.clicked()
                    Layout.alignment: metadata.oneLine ? Qt.AlignBottom : Qt.AlignLeft
                    Layout.columnSpan: metadata.oneLine ? 1 : metadata.columns
                    leftPadding: 26
                    rightPadding: 26
                    implicitHeight: 52
                    implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
                    focusPolicy: Qt.TabFocus
                    onClicked: if (appState) appState.toggleRecording()
                    contentItem: Text {
                        objectName: "dictationButtonTitle"
                        text: MainScreens.dictationButtonTitle(appState ? appState.status : undefined)
                        font: Fonts.font(15, Font.DemiBold)
                        color: Colors.sorvane
                        maximumLineCount: 1
                        verticalAlignment: Text.AlignVCenter
                        horizontalAlignment: Text.AlignHCenter
                    }
                    background: RoundedBox {
                        radius: 13
                        fill: Colors.sorvaneSignal
                        opacity: dictationButton.down ? 0.85 : 1
                    }
                }
            }
        }
    }

    // The model file's presence is read from the disk each time the screen is shown.
    Component.onCompleted: attentionItems.refresh()
}
