/*
 * Picks the main window's root screen and a few sidebar and margin values, each from one flag or
 * one width threshold.
 */
#include "MainWindow/MainWindowLayout.h"

namespace sorvane::MainWindowLayout {

RootChoice chooseRoot(bool onboardingComplete, bool locationPromptDue)
{
    return {onboardingComplete ? RootScreen::MainShell : RootScreen::Onboarding, locationPromptDue};
}

QString sectionAccessibilityValue(bool selected)
{
    return selected ? QStringLiteral("Selected") : QStringLiteral("Not selected");
}

QString versionString(const QString &buildVersion)
{
    return buildVersion.trimmed().isEmpty() ? QStringLiteral("\u2014") : buildVersion;
}

int sidebarWidth(qreal windowWidth)
{
    // The threshold is inclusive: a width of 1000 gives 252, and 999 gives 184.
    return windowWidth >= 1000 ? 252 : 184;
}

int screenMargin(qreal screenWidth)
{
    return screenWidth >= 700 ? 80 : 32;
}

} // namespace sorvane::MainWindowLayout
