/*
 * Turns the first-run set-up's step number and a few known facts into what its pages show: which
 * page a step opens, the footer's buttons, the header dots, the notes under refused shortcuts, the
 * model page's status line and the two permission pages. Every function is pure; the caller keeps
 * the step and passes it in. Steps 0 to 2 move on and step 3 finishes. Both permission pages come
 * from one builder that swaps the icon and the button once access is granted, except accessibility
 * without auto-paste, which is built by hand.
 */
#include "MainWindow/OnboardingRules.h"

#include "MainWindow/ModelSheetRules.h"
#include "Shared/ShortcutStanding.h"

namespace sorvane::OnboardingRules {

// Steps 0, 1 and 2 have their own pages; every other step, negative or past stepCount, falls to
// the speech model page.
Page pageFor(int step)
{
    switch (step) {
    case 0: return Page::Welcome;
    case 1: return Page::Microphone;
    case 2: return Page::Accessibility;
    default: return Page::SpeechModel;
    }
}

// Back shows from step 1 on, so the welcome page has none. Continue is never disabled; from step 3
// on the button finishes instead and is enabled only once a model is chosen.
Footer footer(int step, bool hasChosenModel)
{
    Footer result;
    result.showsBack = step >= 1;
    if (step <= 2) {
        result.primaryTitle = QStringLiteral("Continue");
        result.primaryIcon = QStringLiteral("arrow.right");
    } else {
        result.primaryTitle = QStringLiteral("Finish setup");
        result.primaryIcon = QStringLiteral("checkmark");
        result.finishes = true;
        result.primaryEnabled = hasChosenModel;
    }
    return result;
}

// One dot per step: the current one wide, it and every one before it filled. For example, step 1
// of 4 gives a wide dot at index 1 and filled dots at 0 and 1. A step outside 0 to steps-1 gives
// no wide dot, with none filled when negative and all filled when too large.
QList<Dot> dots(int step, int steps)
{
    QList<Dot> result;
    for (int i = 0; i < steps; ++i)
        result.append(Dot{i == step, i <= step});
    return result;
}

QString shortcutRefusalNote(const QString &refusalReason)
{
    if (refusalReason.isEmpty())
        return {};
    // Where nothing holds keys for the program the reason is already what to do.
    if (refusalReason.startsWith(QLatin1String("Bind ")))
        return refusalReason;
    // Any other reason is put into the sentence through ShortcutStanding::inSentence, after the
    // "Not available" prefix.
    return QStringLiteral("Not available: ") + ShortcutStanding::inSentence(refusalReason);
}

QString shortcutRefusalHint(bool anyRefused, HotKeyService service)
{
    if (!anyRefused)
        return {};
    // The hint follows who holds the keys, so it points to where another shortcut can be chosen.
    switch (service) {
    case HotKeyService::KeyGrab:
        return QStringLiteral("Change it later in Settings \u203a Shortcuts.");
    case HotKeyService::DesktopPortal:
        return QStringLiteral("Change it in your desktop\u2019s keyboard settings.");
    case HotKeyService::ControlCommand:
        // The note above already says what to bind.
        return {};
    }
    // Reached only if `service` holds a value that none of the cases names.
    return {};
}

QString shortcutLabel(const QString &workingKeys, const QString &storedKeys, const QString &role)
{
    // Working keys win over stored ones. For example, empty working keys, stored "Ctrl+Space" and
    // role "Dictate" give "Ctrl+Space · Dictate".
    return (workingKeys.isEmpty() ? storedKeys : workingKeys) + QStringLiteral(" \u00b7 ") + role;
}

StatusLine statusLine(const std::optional<QString> &downloadError, const std::optional<QString> &chosenModelName,
                      bool chosenDownloading, double chosenProgress, const std::optional<QString> &selectedModelName)
{
    // An error outranks a download, but an empty error text counts as none and falls through.
    if (downloadError && !downloadError->isEmpty())
        return {StatusLine::Kind::Error, *downloadError};
    // A download shows only for the chosen model, with its progress cut by wholePercent (0.29
    // reads "29%"). The second sentence depends on whether a model whose file is there stays
    // selected meanwhile.
    if (chosenModelName && chosenDownloading)
        return {StatusLine::Kind::Downloading,
                *chosenModelName + QStringLiteral(" is downloading \u00b7 ")
                    + QString::number(ModelSheetRules::wholePercent(chosenProgress))
                    + QStringLiteral("%. Finish setup now; ")
                    + (selectedModelName ? *selectedModelName + QStringLiteral(" stays active until it is ready.")
                                         : QStringLiteral("nothing can be dictated until the download ends."))};
    return {StatusLine::Kind::Default, QStringLiteral("You can switch or download more models later in Models.")};
}

namespace {

// While `granted` holds, the page icon and button icon become "checkmark", the button reads
// `ready` and cannot be pressed. Otherwise the page keeps its own icon and the button reads
// `allow` with an arrow.
PermissionPage page(bool granted, const char *number, const char *icon, const char *title, const char *explanation,
                    const char *allow, const char *ready)
{
    return {QString::fromUtf8(number),
            granted ? QStringLiteral("checkmark") : QString::fromUtf8(icon),
            QString::fromUtf8(title),
            QString::fromUtf8(explanation),
            QString::fromUtf8(granted ? ready : allow),
            granted ? QStringLiteral("checkmark") : QStringLiteral("arrow.up.right"),
            !granted};
}

} // namespace

PermissionPage microphonePage(bool granted)
{
    return page(granted, "01", "mic.fill", "Let Sorvane hear you.",
                "Microphone access is used only while you dictate. Recordings never leave your computer.",
                "Allow microphone", "Microphone ready");
}

PermissionPage accessibilityPage(bool granted, bool autoPasteAvailable, bool asksEachTime)
{
    // With no auto-paste there is nothing to grant: the button is disabled with no icon, the
    // explanation points to the clipboard, and `granted` is not looked at.
    if (!autoPasteAvailable)
        return {QStringLiteral("02"), QStringLiteral("cursorarrow.motionlines"), QStringLiteral("Put words at your cursor."),
                (asksEachTime ? QStringLiteral("Auto-paste is not available: this desktop would ask for permission "
                                               "each time Sorvane starts.")
                              : QStringLiteral("Auto-paste is not available on this desktop."))
                    + QStringLiteral(" Finished text is copied to the clipboard: press Ctrl+V to paste it."),
                QStringLiteral("Auto-paste not available"), QString(), false};
    return page(granted, "02", "cursorarrow.motionlines", "Put words at your cursor.",
                "Accessibility access lets Sorvane read selected text and paste finished results into the app you "
                "were using.",
                "Allow auto-paste", "Auto-paste ready");
}

} // namespace sorvane::OnboardingRules
