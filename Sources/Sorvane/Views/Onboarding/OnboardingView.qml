import QtQuick
import QtQuick.Layouts
import Sorvane

// The first-run set-up: welcome, microphone, accessibility and the speech model, with
// Back and Continue between them. No page waits for a permission; "Finish setup" hands
// the chosen model to the state, which ends the set-up.
Item {
    id: root
    objectName: "onboardingView"
    property int step: 0
    property string chosenModelID: "pocket"
    readonly property int steps: ModelScreens.onboardingSteps
    readonly property bool hasChosenModel: ModelScreens.isCatalogSpeechModel(appState, chosenModelID)
    readonly property var footerState: ModelScreens.onboardingFooter(step, hasChosenModel)
    readonly property int page: ModelScreens.onboardingPage(step)

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 28
        anchors.rightMargin: 28
        anchors.topMargin: 24
        anchors.bottomMargin: 16
        spacing: 0

        // Header.
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            BrandMark { size: 30 }
            Text {
                text: "Sorvane"
                font: Fonts.font(17, Font.Bold)
                color: Colors.primary
            }
            Item { Layout.fillWidth: true }
            Row {
                id: dotRow
                objectName: "onboardingDots"
                spacing: 6
                readonly property var dots: ModelScreens.onboardingDots(root.step)
                Repeater {
                    // The same dots through every step, so that they move rather than being made anew.
                    model: root.steps
                    Rectangle {
                        required property int index
                        objectName: "dot" + index
                        readonly property bool wide: dotRow.dots[index].wide
                        readonly property bool filled: dotRow.dots[index].filled
                        height: 7
                        width: wide ? 24 : 7
                        radius: 3.5
                        color: filled ? Colors.sorvane : Colors.faded(Colors.primary, 0.1)
                        Behavior on width { KitSpring { epsilon: 0.25 } }
                        Behavior on color { ColorAnimation { duration: 300; easing.type: Easing.OutCubic } }
                    }
                }
            }
        }

        // The page: the model page fills the area, every other page keeps its own size in
        // its middle (each component centres its page, so the loader itself always fills).
        // A page the user moves to fades in on the step's spring (the first one is simply there).
        Loader {
            id: pageLoader
            objectName: "onboardingPage"
            Layout.fillWidth: true
            Layout.fillHeight: true
            property bool moved: false
            sourceComponent: [welcome, microphone, accessibility, models][root.page]
            onLoaded: {
                if (moved)
                    pageFade.restart()
                moved = true
            }
        }
        KitSpring {
            id: pageFade
            objectName: "pageFade"
            target: pageLoader.item
            property: "opacity"
            from: 0
            to: 1
        }

        // Footer.
        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 44
            Layout.topMargin: 6
            QuietButton {
                objectName: "backButton"
                Accessible.name: title
                visible: root.footerState.showsBack
                title: "Back"
                iconName: "chevron.left"
                onClicked: root.step = Math.max(0, root.step - 1)
            }
            Item { Layout.fillWidth: true }
            PrimaryButton {
                objectName: "primaryButton"
                Accessible.name: title
                title: root.footerState.primaryTitle
                iconName: root.footerState.primaryIcon
                disabled: !root.footerState.primaryEnabled
                onClicked: {
                    if (!root.footerState.finishes)
                        root.step = root.step + 1
                    else if (root.hasChosenModel)
                        appState.completeOnboarding(root.chosenModelID)
                }
            }
        }
    }

    Component {
        id: welcome
        Item {
            WelcomePage { anchors.centerIn: parent }
        }
    }
    Component {
        id: microphone
        Item {
            PermissionPage {
                objectName: "microphonePage"
                anchors.centerIn: parent
                microphone: true
                granted: appState ? appState.microphoneGranted : false
                onRequest: appState.requestMicrophone()
            }
        }
    }
    Component {
        id: accessibility
        Item {
            PermissionPage {
                objectName: "accessibilityPage"
                anchors.centerIn: parent
                microphone: false
                granted: appState ? appState.accessibilityGranted : false
                autoPasteAvailable: appState ? appState.delivery.keystrokesPaste : true
                asksEachTime: appState ? appState.delivery.keystrokesAskEachTime : false
                onRequest: appState.requestAccessibility()
            }
        }
    }
    Component {
        id: models
        OnboardingModelsPage {
            chosenModelID: root.chosenModelID
            onChoose: (modelId) => {
                root.chosenModelID = modelId
                appState.prepareSpeechModelForOnboarding(modelId)
            }
        }
    }
}
