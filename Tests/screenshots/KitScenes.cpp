/*
 * Two screenshot scenes of the shared controls, built with no application state. Each one loads a
 * QML snippet straight into the scene and returns a null pointer, because no C++ object has to
 * outlive the load. The first scene gives keyboard focus to the primary button in a row of
 * controls. The second lays out the design kit's buttons, banner, glyphs, meters, status dots,
 * card, icons and palette in a single column.
 */
#include "ScreenshotScenes.h"

using namespace sorvane::test;

namespace {

// Returns a braced list of name and builder pairs.
QList<ScreenshotScene> kitScenes()
{
    // The return type is spelled out because the lambda's only return is nullptr; left alone, it
    // would be deduced as std::nullptr_t rather than the shared_ptr<void> a scene builder returns.
    return {{QStringLiteral("kit-focus-rings"), [](QmlScene &scene) -> std::shared_ptr<void> {
                 // Each control as Tab leaves it: the ring is drawn while it holds the focus.
                 scene.load(R"(
import QtQuick
import Sorvane

Rectangle {
    width: 560
    height: 150
    color: Colors.sorvaneBrightPaper
    Row {
        x: 24
        y: 24
        spacing: 18
        PrimaryButton { id: primary; title: "Continue" }
        QuietButton { title: "Back" }
        KitSwitch { accessibleName: "Sounds"; anchors.verticalCenter: parent.verticalCenter }
        KitStepper { from: 1; to: 9; current: 3 }
    }
    Row {
        x: 24
        y: 90
        spacing: 18
        KitPicker { model: ["Left", "Right"]; selectedIndex: 0 }
        BorderedRowButton { title: "Get" }
    }
    Component.onCompleted: Qt.callLater(() => primary.forceActiveFocus(Qt.TabFocusReason))
}
)");
                 // Nothing to keep alive: the loaded QML holds everything it shows.
                 return nullptr;
             }},
            {QStringLiteral("design-kit"), [](QmlScene &scene) -> std::shared_ptr<void> {
                 // A 640 by 760 board. Disabled buttons sit beside enabled ones, and the banner's
                 // long message runs past two lines so its cut is visible.
                 scene.load(R"(
import QtQuick
import Sorvane

Rectangle {
    width: 640
    height: 760
    color: Colors.sorvaneBrightPaper

    Column {
        x: 32
        y: 28
        spacing: 18
        ScreenTitle { title: "Design kit" }
        Eyebrow { text: "Buttons"; size: 10; tracking: 1.2 }
        Row {
            spacing: 12
            PrimaryButton { title: "Download"; iconName: "arrow.right" }
            PrimaryButton { title: "Continue" }
            PrimaryButton { title: "Not yet"; disabled: true }
        }
        Row {
            spacing: 12
            QuietButton { title: "Copy"; iconName: "doc.on.doc" }
            QuietButton { title: "Later" }
            BorderedRowButton { title: "Use"; buttonHeight: 30; horizontalPadding: 14; cornerRadius: 8; fontSize: 12 }
            BorderedRowButton { title: "Remove"; buttonHeight: 30; horizontalPadding: 14; cornerRadius: 8; fontSize: 12; disabled: true }
        }
        Hairline { width: 576; lineOpacity: 0.1 }
        Eyebrow { text: "Needs you"; size: 10; tracking: 1.2 }
        ErrorResolutionBanner {
            width: 576
            message: "The Gemini API key was refused. Enter a valid key in the Account settings, then try the Command again; a long message is cut after its second line like this one."
        }
        Row {
            spacing: 18
            ModelGlyph { modelId: "pocket"; size: 40 }
            ModelGlyph { modelId: "velocity"; size: 40 }
            ModelGlyph { modelId: "swift"; size: 40 }
            ModelGlyph { modelId: "balanced"; size: 40 }
            ModelGlyph { modelId: "studio"; size: 40 }
            ModelGlyph { modelId: "other"; size: 40 }
            BrandMark { size: 40 }
            BrandMark { size: 24; anchors.verticalCenter: parent.verticalCenter }
        }
        Row {
            spacing: 28
            RatingMeter { label: "Speed"; value: 4 }
            RatingMeter { label: "Quality"; value: 2 }
            RatingMeter { label: "Hidden"; value: 5; showsLabel: false; anchors.bottom: parent.bottom }
            Row {
                spacing: 8
                anchors.bottom: parent.bottom
                StatusDot { active: true; size: 8 }
                StatusDot { active: false; size: 8 }
                StatusDot { active: true; size: 12 }
            }
        }
        Item {
            width: 576
            height: 96
            CardBackground { anchors.fill: parent }
            Column {
                x: 18
                y: 16
                spacing: 6
                Text { text: "Card"; font: Fonts.font(15, Font.DemiBold); color: Colors.sorvane }
                Text { text: "Muted text in the card's body."; font: Fonts.font(12); color: Colors.sorvaneMuted }
                Text { text: "Body text 12.5 at a half size."; font: Fonts.font(12.5); color: Colors.sorvaneBody }
            }
        }
        Row {
            spacing: 10
            Repeater {
                model: ["checkmark", "xmark", "arrow.up.right", "wand.and.stars", "mic.fill", "trash",
                        "waveform", "ellipsis", "exclamationmark.triangle.fill", "keyboard"]
                SymbolIcon { required property string modelData; name: modelData; size: 16; color: Colors.sorvane }
            }
        }
        Row {
            spacing: 6
            Repeater {
                model: [Colors.sorvane, Colors.sorvaneSignal, Colors.sorvanePaper, Colors.sorvaneBrightPaper,
                        Colors.sorvaneMuted, Colors.sorvaneBody, Colors.sorvaneError]
                Rectangle { required property color modelData; width: 44; height: 28; radius: 6; color: modelData; border.color: Qt.alpha(Colors.sorvane, 0.15) }
            }
        }
    }
}
)");
                 // Null again: no C++ object is bound to this QML.
                 return nullptr;
             }}};
}

} // namespace

// Registers the kit scenes with the screenshot run.
SORVANE_SCREENSHOTS(kitScenes);
