/*
 * Side-effect-free helpers for the settings areas: each maps settings values, enum integers from
 * QML or flags to display texts, enablement or new settings records. The thinking-level functions
 * form one chain. offeredEfforts lists a provider's choices, currentEffort picks the provider's
 * stored effort, and the title, index and with-choice functions map between the two by position.
 * The with* functions return a changed copy for QML to hand back to the state.
 */
#include "SettingsAreaRules.h"

#include "Command/AgentModelDescriptor.h"
#include "Services/Shell/HotKeyManager.h"
#include "State/AppState.h"

#include <algorithm>

namespace sorvane {

// The stepper's bounds are taken from the state's clipboard-restore limits.
int SettingsAreaRules::minimumRestoreDelay() { return AppState::minimumClipboardRestoreDelay; }
int SettingsAreaRules::maximumRestoreDelay() { return AppState::maximumClipboardRestoreDelay; }

QString SettingsAreaRules::restoreDelayLabel(int seconds) { return QStringLiteral("%1 s").arg(seconds); }

QString SettingsAreaRules::restoreDelayAccessibleValue(int seconds) { return QStringLiteral("%1 seconds").arg(seconds); }

QString SettingsAreaRules::smartDictationDetail(bool onDeviceModel)
{
    if (!onDeviceModel)
        return QStringLiteral("Unavailable: cleanup runs on the on-device model, and this computer has none");
    return QStringLiteral("Clean up transcripts on this computer \u2014 removes \u201cehm\u201d, keeps self-corrections "
                          "(\u201csix\u2026 no sorry, seven\u201d becomes \u201cseven\u201d). Requires the on-device model");
}

QString SettingsAreaRules::pasteDetail(const QString &detail, bool autoPasteAvailable, bool asksEachTime)
{
    // With auto-paste available the row's own detail is returned unchanged; otherwise asksEachTime
    // picks which reason replaces it.
    if (autoPasteAvailable)
        return detail;
    return asksEachTime ? QStringLiteral("Auto-paste is not available: this desktop would ask for permission "
                                         "each time Sorvane starts. The result is copied, press Ctrl+V to paste it")
                        : QStringLiteral("Auto-paste is not available on this desktop: the result is copied, "
                                         "press Ctrl+V to paste it");
}

QString SettingsAreaRules::loginDetail(const QString &message)
{
    // An empty message falls back to the default text.
    return message.isEmpty() ? QStringLiteral("Start Sorvane automatically when you log in") : message;
}

QString SettingsAreaRules::vocabularyDetail(int terms)
{
    // Zero and negative counts share the empty text.
    if (terms <= 0)
        return QStringLiteral("No spelling hints yet");
    // The suffix is empty only for 1: 1 gives "1 term the recognizer…", 3 gives "3 terms the
    // recognizer…".
    return QStringLiteral("%1 term%2 the recognizer should spell your way")
        .arg(terms)
        .arg(terms == 1 ? QString() : QStringLiteral("s"));
}

QList<AgentReasoningEffort> SettingsAreaRules::offeredEfforts(AgentWritingProvider provider)
{
    using E = AgentReasoningEffort;
    switch (provider) {
    case AgentWritingProvider::Local:
        // Local offers nothing, so its titles are empty, its index is -1 and withReasoningChoice
        // leaves its settings unchanged.
        return {};
    case AgentWritingProvider::OpenAI:
        return {E::Automatic, E::NoEffort, E::Low, E::Medium, E::High, E::XHigh, E::Max};
    case AgentWritingProvider::Gemini:
        return {E::Automatic, E::Minimal, E::Low, E::Medium, E::High};
    case AgentWritingProvider::Mistral:
        return {E::Automatic, E::NoEffort, E::High};
    }
    // Reached only for a value that is not one of the enumerators.
    return {};
}

QString SettingsAreaRules::effortTitle(AgentReasoningEffort effort)
{
    switch (effort) {
    case AgentReasoningEffort::Automatic: return QStringLiteral("Automatic");
    case AgentReasoningEffort::NoEffort:
    // NoEffort and Minimal share a title. OpenAI and Mistral offer NoEffort and Gemini offers
    // Minimal, so no list shows the title twice.
    case AgentReasoningEffort::Minimal: return QStringLiteral("Instant");
    case AgentReasoningEffort::Low: return QStringLiteral("Quick");
    case AgentReasoningEffort::Medium: return QStringLiteral("Balanced");
    case AgentReasoningEffort::High: return QStringLiteral("Thorough");
    case AgentReasoningEffort::XHigh: return QStringLiteral("Deep");
    case AgentReasoningEffort::Max: return QStringLiteral("Max");
    }
    return {};
}

QString SettingsAreaRules::providerName(AgentWritingProvider provider)
{
    switch (provider) {
    case AgentWritingProvider::Local: return QStringLiteral("Local");
    case AgentWritingProvider::OpenAI: return QStringLiteral("OpenAI");
    case AgentWritingProvider::Gemini: return QStringLiteral("Gemini");
    case AgentWritingProvider::Mistral: return QStringLiteral("Mistral");
    }
    return {};
}

AgentReasoningEffort SettingsAreaRules::currentEffort(const AgentSettings &settings)
{
    switch (settings.writingProvider) {
    case AgentWritingProvider::OpenAI: return settings.openAIReasoningEffort;
    case AgentWritingProvider::Gemini: return settings.geminiReasoningEffort;
    case AgentWritingProvider::Mistral: return settings.mistralReasoningEffort;
    // Local stores no effort and reads as Automatic, which its empty offered list does not
    // contain.
    case AgentWritingProvider::Local: break;
    }
    return AgentReasoningEffort::Automatic;
}

bool SettingsAreaRules::showsReasoningRow(const AgentSettings &settings)
{
    return settings.writingProvider != AgentWritingProvider::Local;
}

QString SettingsAreaRules::reasoningRowTitle(const AgentSettings &settings)
{
    return providerName(settings.writingProvider) + QStringLiteral(" thinking level");
}

QStringList SettingsAreaRules::reasoningOptionTitles(const AgentSettings &settings)
{
    QStringList titles;
    for (AgentReasoningEffort effort : offeredEfforts(settings.writingProvider))
        titles << effortTitle(effort);
    return titles;
}

int SettingsAreaRules::reasoningSelectedIndex(const AgentSettings &settings)
{
    // Gemini with a stored High finds it at 4 in Automatic, Minimal, Low, Medium, High; indexOf
    // gives -1 when the effort is missing.
    return int(offeredEfforts(settings.writingProvider).indexOf(currentEffort(settings)));
}

QString SettingsAreaRules::reasoningDetail(const AgentSettings &settings)
{
    return detail(currentEffort(settings), settings.writingProvider);
}

AgentSettings SettingsAreaRules::withReasoningChoice(const AgentSettings &settings, int index)
{
    const auto offered = offeredEfforts(settings.writingProvider);
    AgentSettings changed = settings;
    // Any index out of range, and so every index under Local, returns the copy unchanged. Mistral
    // with index 2 stores High.
    if (index < 0 || index >= offered.size())
        return changed;
    const AgentReasoningEffort effort = offered.at(index);
    switch (settings.writingProvider) {
    case AgentWritingProvider::OpenAI: changed.openAIReasoningEffort = effort; break;
    case AgentWritingProvider::Gemini: changed.geminiReasoningEffort = effort; break;
    case AgentWritingProvider::Mistral: changed.mistralReasoningEffort = effort; break;
    case AgentWritingProvider::Local: break;
    }
    return changed;
}

AgentSettings SettingsAreaRules::withIncludeSelectedText(const AgentSettings &settings, bool on)
{
    AgentSettings changed = settings;
    changed.includeSelectedText = on;
    return changed;
}

AgentSettings SettingsAreaRules::withAutomaticPaste(const AgentSettings &settings, bool on)
{
    AgentSettings changed = settings;
    changed.automaticPaste = on;
    return changed;
}

AgentSettings SettingsAreaRules::withNotifyOnCompletion(const AgentSettings &settings, bool on)
{
    AgentSettings changed = settings;
    changed.notifyOnCompletion = on;
    return changed;
}

AgentSettings SettingsAreaRules::withRegularPrompt(const AgentSettings &settings, const QString &prompt)
{
    AgentSettings changed = settings;
    changed.regularCommandPrompt = prompt;
    return changed;
}

bool SettingsAreaRules::showsScreenshotShortcut(const QVariant &selectedAgentModel, bool screenshotsAvailable)
{
    // The variant must hold exactly an AgentModelDescriptor; an empty or differently typed value
    // hides the row.
    if (!screenshotsAvailable || selectedAgentModel.metaType() != QMetaType::fromType<AgentModelDescriptor>())
        return false;
    return selectedAgentModel.value<AgentModelDescriptor>().capabilities.images;
}

bool SettingsAreaRules::canAddProfile(const AgentSettings &settings)
{
    // Strictly less: with 4 profiles one more may be added, with 5 none.
    return settings.promptProfiles.size() < maximumProfiles();
}

bool SettingsAreaRules::recordsShortcuts(int service)
{
    return service == int(HotKeyService::KeyGrab);
}

QString SettingsAreaRules::desktopShortcutsNote(int service)
{
    // The integer is cast to the enum; a value that no case names falls through to the empty note.
    switch (HotKeyService(service)) {
    case HotKeyService::KeyGrab:
        return {};
    case HotKeyService::DesktopPortal:
        return QStringLiteral("Your desktop holds these shortcuts: change their keys in its keyboard settings.");
    case HotKeyService::ControlCommand:
        return QStringLiteral(
            "Bind it in your desktop\u2019s keyboard settings: give each shortcut its command below. "
            "Under sway bind each with bindsym --no-repeat, or it runs again while the keys are held. "
            "sway and Hyprland bind a press and a release, so push-to-talk works there (sway: bindsym --no-repeat "
            "for the press, bindsym --release for the release; Hyprland: bind and bindr). GNOME and most other "
            "desktops bind a press only: use Dictate there.");
    }
    return {};
}

QString SettingsAreaRules::desktopTriggerText(const QString &trigger, bool isCancel, const QString &cancelKeys,
                                              bool cancelRefused)
{
    // A shortcut that is not cancel shows the desktop's keys, or says it has none when the trigger
    // is empty.
    if (!isCancel)
        return trigger.isEmpty() ? QStringLiteral("Not bound by the desktop") : trigger;
    // Known cancel keys take precedence over cancelRefused: "Esc" gives "Esc while recording".
    if (!cancelKeys.isEmpty())
        return cancelKeys + QStringLiteral(" while recording");
    // The desktop is asked for the cancel only when something runs: until then its keys are unknown.
    return cancelRefused ? QStringLiteral("Not bound by the desktop") : QStringLiteral("Asked of the desktop while recording");
}

QStringList SettingsAreaRules::appearanceTitles()
{
    return {QStringLiteral("Automatic"), QStringLiteral("Light"), QStringLiteral("Dark")};
}

QStringList SettingsAreaRules::soundTitles()
{
    return {QStringLiteral("Soft pop"), QStringLiteral("Glass chime"), QStringLiteral("Gentle tap")};
}

QString SettingsAreaRules::sizeTitle(int size)
{
    // Any value other than Mini, unknown ones included, reads as Classic.
    return OverlaySize(size) == OverlaySize::Mini ? QStringLiteral("Mini") : QStringLiteral("Classic");
}

bool SettingsAreaRules::previewUsesDark(int appearance, bool desktopDark)
{
    switch (OverlayAppearance(appearance)) {
    case OverlayAppearance::Light: return false;
    case OverlayAppearance::Dark: return true;
    case OverlayAppearance::Automatic: return desktopDark;
    }
    // A value outside the enum previews light.
    return false;
}

QVariantList SettingsAreaRules::previewBarHeights()
{
    // Nine fixed heights; previewBars caps them for each preview.
    return {4, 13, 7, 20, 10, 17, 6, 12, 5};
}

QVariantList SettingsAreaRules::previewBars(double maximumHeight)
{
    QVariantList bars;
    // Each height is capped, none scaled: with a maximum of 10 the list becomes 4, 10, 7, 10, 10,
    // 10, 6, 10, 5.
    for (const QVariant &height : previewBarHeights())
        bars << std::min(height.toDouble(), maximumHeight);
    return bars;
}

} // namespace sorvane
