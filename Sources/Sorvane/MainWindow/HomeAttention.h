#pragma once

#include "Command/AgentModelDescriptor.h"
#include "Command/AgentWritingProvider.h"
#include "Dictation/DictationTypes.h"

#include <QList>
#include <QString>
#include <optional>

namespace sorvane {

// A global shortcut the system refused at its last registration, as Home names it.
struct RefusedShortcut {
    // Which recorder of Settings > Shortcuts sets it: "toggle", "pushToTalk", "agent",
    // "agentScreenshot", "cancel", or "profile:" and the profile's id.
    QString recorder;
    QString name;        // the setting's title there ("Dictate", a profile's name)
    QString combination; // "Alt+Space"
    QString reason;      // "In use by another program"

    friend bool operator==(const RefusedShortcut &, const RefusedShortcut &) = default;
};

// What the home screen's "Needs you" list reads of the application state.
struct AttentionInputs {
    bool accessibilityGranted = true;
    // It was granted earlier in this run: its absence now is a revocation.
    bool accessibilityGrantSeen = false;
    bool microphoneGranted = true;
    // A speech model chosen during onboarding is still being fetched.
    bool onboardingModelPending = false;
    std::optional<QString> preferredSpeechModelDownloadError;
    bool speechModelSelected = false;
    bool selectedModelFileExists = false;
    // Who runs the selected Command model; none when no model is found.
    std::optional<AgentModelProvider> selectedAgentModelProvider;
    QList<AgentWritingProvider> configuredCloudProviders;
    // In the order of their recorders.
    QList<RefusedShortcut> refusedShortcuts;
};

enum class AttentionAction { AllowAccessibility, RequestMicrophone, ShowModels, AddAPIKey, ChangeShortcut };

struct AttentionItem {
    QString id;
    QString title;
    QString detail;
    QString actionTitle;
    AttentionAction action = AttentionAction::ShowModels;
    // The provider whose key the "Add key" action opens.
    std::optional<AgentWritingProvider> provider;
    // The recorder the "Change" action opens.
    QString recorder;

    friend bool operator==(const AttentionItem &, const AttentionItem &) = default;
    const QString &key() const { return id; }
};

namespace HomeScreen {

// The items in their fixed order: accessibility, microphone, speech model, cloud key,
// then one for each refused shortcut.
QList<AttentionItem> attentionItems(const AttentionInputs &inputs);
// Whether Dictation lacks a usable speech model. A failed onboarding download counts
// only while that model is still the one pending: once the user picks another
// model the failure is no longer theirs to fix.
bool speechModelMissing(const AttentionInputs &inputs);
// The cloud provider of the selected Command model when it has no key.
std::optional<AgentWritingProvider> missingCloudKeyProvider(const AttentionInputs &inputs);

// "Ready", "Model needed", or "Shortcut needed" when the system refused the Dictation
// shortcut.
QString readinessLabel(bool canDictate, bool dictationShortcutRefused = false);
bool readinessActive(bool canDictate, bool dictationShortcutRefused);
// "1 minute", "0 minutes", "12 minutes".
QString weeklyMinutesLabel(int minutes);
QString dictationButtonTitle(CaptureStatus::Kind status);
// The shortcut as Home names it: its display name, or that there is none to press where
// this session cannot have global shortcuts or the system refused it.
QString shortcutHeadline(const QString &displayName, bool globalShortcutsAvailable, bool refused = false);
QString commandShortcutValue(const QString &displayName, bool globalShortcutsAvailable, bool refused = false);
// Under the headline; a refused Dictation shortcut is named with the system's reason.
QString promiseLine(bool globalShortcutsAvailable, const QString &refusedCombination = {},
                    const QString &refusalReason = {});

} // namespace HomeScreen
} // namespace sorvane
