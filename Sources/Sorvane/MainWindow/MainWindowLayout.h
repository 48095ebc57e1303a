#pragma once

#include "Dictation/DictationTypes.h"

#include <QString>

namespace sorvane {

// What the main window shows: the first-run set-up until it is done, the shell after.
enum class RootScreen { Onboarding, MainShell };

struct RootChoice {
    RootScreen screen = RootScreen::Onboarding;
    // The move prompt is a sheet over whichever screen is current.
    bool showsMovePrompt = false;
    friend bool operator==(const RootChoice &, const RootChoice &) = default;
};

namespace MainWindowLayout {

RootChoice chooseRoot(bool onboardingComplete, bool locationPromptDue);
// The accessibility value of a sidebar row.
QString sectionAccessibilityValue(bool selected);
// The version at the foot of the sidebar; an em dash when the build has none.
QString versionString(const QString &buildVersion);

// The sidebar's width in a window `windowWidth` wide: narrower in a narrow window, so the
// screen beside it keeps room for its lines.
int sidebarWidth(qreal windowWidth);
// The margin left and right of a section's screen `screenWidth` wide: the wide margin
// where the screen has room for it, a narrow one in a narrow window.
int screenMargin(qreal screenWidth);

} // namespace MainWindowLayout
} // namespace sorvane
