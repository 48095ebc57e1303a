#pragma once

#include "Command/AgentModelDescriptor.h"
#include "Command/AgentWritingProvider.h"
#include "Dictation/DictationTypes.h"

#include <QList>
#include <QString>
#include <optional>

namespace sorvane {

// A global shortcut that does not work (the system refused it at its last registration,
// or another of ours holds its keys), as Home names it.
struct RefusedShortcut {
    // Which recorder of Settings > Shortcuts sets it: "toggle", "pushToTalk", "agent",
    // "agentScreenshot", "cancel", or "profile:" and the profile's id.
    QString recorder;
    QString name;        // the setting's title there ("Dictate", a profile's name)
    QString combination; // "Alt+Space"
    QString reason;      // "In use by another program", "Already used by Dictate"

    friend bool operator==(const RefusedShortcut &, const RefusedShortcut &) = default;
};

// What the home screen's "Needs you" list reads of the application state.
struct AttentionInputs {
    bool accessibilityGranted = true;
    // It was granted once, in this run or an earlier one: its absence now is a revocation.
    bool accessibilityGrantSeen = false;
    // A keystroke can paste on this desktop: where none can, allowing accessibility would
    // not make auto-paste happen, so Home does not ask for it.
    bool autoPasteAvailable = true;
    bool microphoneGranted = true;
    // A speech model chosen during onboarding is still being fetched.
    bool onboardingModelPending = false;
    std::optional<QString> preferredSpeechModelDownloadError;
    bool speechModelSelected = false;
    bool selectedModelFileExists = false;
    // The model "Get" fetches (the set-up's pending choice, else the selected model):
    // its name, its download's progress while it runs, and why its last one failed.
    std::optional<QString> missingSpeechModelName;
    std::optional<double> missingSpeechModelProgress;
    std::optional<QString> missingSpeechModelFailure;
    // The size of a file under the missing model's name that is not a speech model.
    std::optional<qint64> missingSpeechModelNotAModelSize;
    // How many of its downloads failed in a row (a retry's failure reads as new).
    int missingSpeechModelFailedAttempts = 0;
    // Its file name and the folder it goes into, for putting it there by hand.
    QString missingSpeechModelFileName;
    QString modelsFolder;
    // "Open models folder" was pressed and no program could open it.
    bool modelsFolderNotOpened = false;
    // The settings choose the on-device model, which this computer does not have.
    bool chosenOnDeviceModelAbsent = false;
    // Who runs the selected Command model; none when no model is found.
    std::optional<AgentModelProvider> selectedAgentModelProvider;
    QList<AgentWritingProvider> configuredCloudProviders;
    // Providers whose key the system keyring did not give (locked, refused): not a missing key.
    QList<AgentWritingProvider> unreadableCloudProviders;
    // In the order of their recorders.
    QList<RefusedShortcut> refusedShortcuts;
    // A dictation's recording whose transcription failed is kept to be transcribed again.
    bool keptRecording = false;
    // What History says of its files (one set aside as unreadable, a failed save); empty: nothing.
    QString historyNotice;
};

enum class AttentionAction {
    AllowAccessibility,
    RequestMicrophone,
    ShowModels,
    AddAPIKey,
    GetSpeechModel,    // fetches the missing speech model, or leads to Models when none is known
    OpenModelsFolder,
    ChangeShortcut,
    TranscribeKeptRecording,
    DiscardKeptRecording,
    ShowHistory,
};

struct AttentionItem {
    QString id;
    QString title;
    QString detail;
    QString actionTitle;
    AttentionAction action = AttentionAction::ShowModels;
    // The provider whose key the "Add key" action opens.
    std::optional<AgentWritingProvider> provider;
    // A second, quieter button; none when the title is empty.
    QString secondaryActionTitle;
    AttentionAction secondaryAction = AttentionAction::OpenModelsFolder;
    // The recorder the "Change" action opens.
    QString recorder;
    // A line the user may select and copy (a folder and a file name); empty for none.
    QString hint;

    friend bool operator==(const AttentionItem &, const AttentionItem &) = default;
    const QString &key() const { return id; }
};

namespace HomeScreen {

// The items in their fixed order: accessibility, microphone, speech model, the kept
// recording, cloud key, writing model, one for each refused shortcut, then History's files.
QList<AttentionItem> attentionItems(const AttentionInputs &inputs);
// Whether Dictation lacks a usable speech model. A failed onboarding download counts
// only while that model is still the one pending: once the user picks another
// model the failure is no longer theirs to fix.
bool speechModelMissing(const AttentionInputs &inputs);
// The speech-model item's detail: the download of the missing model as it runs, why it
// failed, or what Dictation needs; and that a file can be put in place by hand.
QString speechModelDetail(const AttentionInputs &inputs);
// Where its file goes by hand, the file name and the folder: after a failed download, or
// once the folder could not be opened; empty otherwise.
QString speechModelHint(const AttentionInputs &inputs);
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
// Under the headline; a refused Dictation shortcut is named with the system's reason. Where
// the user binds the control command, it names the line to bind (`toggleCommand`).
QString promiseLine(bool globalShortcutsAvailable, const QString &refusedCombination, const QString &refusalReason,
                    const QString &toggleCommand);

} // namespace HomeScreen
} // namespace sorvane
