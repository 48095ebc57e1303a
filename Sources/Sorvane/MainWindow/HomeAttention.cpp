/*
 * Builds the home screen's "Needs you" list and its short labels from one AttentionInputs
 * snapshot, and keeps no state of its own. attentionItems calls speechModelMissing,
 * speechModelDetail, speechModelHint and missingCloudKeyProvider and appends one AttentionItem for
 * each problem in a fixed order, so the list is rebuilt whole each time the inputs change. The
 * speech-model texts use ModelSheetRules for percentages, failure wording and the by-hand hint, so
 * Home and the models sheet word a download the same way. The remaining functions map a few flags
 * to the readiness, headline and promise texts.
 */
#include "MainWindow/HomeAttention.h"

#include "MainWindow/ModelSheetRules.h"
#include "Command/CloudAPIKeychainError.h"
#include "Shared/ShortcutStanding.h"

#include <algorithm>

namespace sorvane::HomeScreen {

// A pending onboarding download that reported an error counts as missing first. Otherwise a model
// must be both selected and present as a file, so a selected model whose file has gone still
// counts as missing.
bool speechModelMissing(const AttentionInputs &inputs)
{
    if (inputs.onboardingModelPending && inputs.preferredSpeechModelDownloadError)
        return true;
    if (!inputs.speechModelSelected)
        return true;
    return !inputs.selectedModelFileExists;
}

// Local providers never need a key. Each cloud provider maps to the provider of its key, which is
// returned only when that key is not among the configured ones. With no selected model the answer
// is none.
std::optional<AgentWritingProvider> missingCloudKeyProvider(const AttentionInputs &inputs)
{
    if (!inputs.selectedAgentModelProvider)
        return std::nullopt;
    std::optional<AgentWritingProvider> provider;
    switch (*inputs.selectedAgentModelProvider) {
    case AgentModelProvider::AppleSystem:
    case AgentModelProvider::LlamaCPP:
        return std::nullopt;
    case AgentModelProvider::OpenAI:
        provider = AgentWritingProvider::OpenAI;
        break;
    case AgentModelProvider::Gemini:
        provider = AgentWritingProvider::Gemini;
        break;
    case AgentModelProvider::Mistral:
        provider = AgentWritingProvider::Mistral;
        break;
    }
    if (!provider || inputs.configuredCloudProviders.contains(*provider))
        return std::nullopt;
    return provider;
}

QString speechModelDetail(const AttentionInputs &inputs)
{
    if (inputs.missingSpeechModelProgress)
        return QStringLiteral("Downloading ") + inputs.missingSpeechModelName.value_or(QStringLiteral("the model"))
             + QStringLiteral(" \u00b7 ") + ModelSheetRules::percentText(*inputs.missingSpeechModelProgress);
    // The first sentence is, in this order, the download failure, then the name of the wrong file
    // found together with its size, then the plain need. The attempt count is raised to at least
    // 1, so a count of 0 still reads as a first failure.
    QString first = inputs.missingSpeechModelFailure
        ? ModelSheetRules::downloadFailure(*inputs.missingSpeechModelFailure,
                                           std::max(1, inputs.missingSpeechModelFailedAttempts))
        : inputs.missingSpeechModelNotAModelSize
            ? inputs.missingSpeechModelName.value_or(QStringLiteral("The model")) + QStringLiteral(": ")
                  + ModelSheetRules::notAModelFile(*inputs.missingSpeechModelNotAModelSize)
            : QStringLiteral("Dictation needs a model on this computer");
    // A branch may end without a period, for example "Download failed: timed out". It becomes
    // "Download failed: timed out." so that the sentences appended below start cleanly.
    if (!first.endsWith(QLatin1Char('.')))
        first += QLatin1Char('.');
    // The file the user put in after the failure is said too: it is why the failure stays.
    if (inputs.missingSpeechModelFailure && inputs.missingSpeechModelNotAModelSize)
        first += QLatin1Char(' ') + ModelSheetRules::notAModelFile(*inputs.missingSpeechModelNotAModelSize);
    // Where the file goes is the hint below, when the model is known.
    if (!speechModelHint(inputs).isEmpty())
        return first;
    // With no hint, the by-hand note goes into the detail instead, so the by-hand route is stated
    // exactly once.
    return first + QLatin1Char(' ') + ModelSheetRules::byHandNote();
}

// Empty unless both the file name and the folder are known. The folder-not-opened flag is also
// passed on to choose the wording of byHandHint.
QString speechModelHint(const AttentionInputs &inputs)
{
    if (inputs.missingSpeechModelFileName.isEmpty() || inputs.modelsFolder.isEmpty())
        return {};
    // Named where putting the file in by hand is the way on: after a failed download, or
    // when no program could show the folder.
    if (!inputs.missingSpeechModelFailure && !inputs.modelsFolderNotOpened)
        return {};
    return ModelSheetRules::byHandHint({inputs.missingSpeechModelFileName}, inputs.modelsFolder,
                                       inputs.modelsFolderNotOpened);
}

// Each check below adds at most one item, except the refused shortcuts, which add one each. The
// order of these blocks is the order Home shows.
QList<AttentionItem> attentionItems(const AttentionInputs &inputs)
{
    QList<AttentionItem> items;
    // Where no keystroke can paste there is nothing to allow: results are copied, which
    // the overlay and the toast say.
    const bool asksAccessibility = inputs.autoPasteAvailable && !inputs.accessibilityGranted;
    // "Revoked" only after a grant was seen once; a new user was never allowed yet.
    if (asksAccessibility && inputs.accessibilityGrantSeen)
        items.append({QStringLiteral("accessibility"), QStringLiteral("Accessibility access was revoked"),
                      QStringLiteral("Auto-paste is off until you allow it again"), QStringLiteral("Allow"),
                      AttentionAction::AllowAccessibility, std::nullopt});
    else if (asksAccessibility)
        items.append({QStringLiteral("accessibility"), QStringLiteral("Accessibility access is off"),
                      QStringLiteral("Auto-paste is off until you allow it"), QStringLiteral("Allow"),
                      AttentionAction::AllowAccessibility, std::nullopt});
    if (!inputs.microphoneGranted)
        items.append({QStringLiteral("microphone"), QStringLiteral("Microphone access is off"),
                      QStringLiteral("Dictation cannot record"), QStringLiteral("Allow"),
                      AttentionAction::RequestMicrophone, std::nullopt});
    // This item carries "Open models folder" as its secondary action and the copyable hint, which
    // stays empty unless a by-hand route applies.
    if (speechModelMissing(inputs)) {
        AttentionItem item{QStringLiteral("speech-model"), QStringLiteral("Speech model is missing"),
                           speechModelDetail(inputs), QStringLiteral("Get"), AttentionAction::GetSpeechModel,
                           std::nullopt, QStringLiteral("Open models folder"), AttentionAction::OpenModelsFolder};
        item.hint = speechModelHint(inputs);
        items.append(item);
    }
    // Transcribe and Discard act on the same kept recording, as the primary and the secondary
    // button.
    if (inputs.keptRecording)
        items.append({QStringLiteral("kept-recording"), QStringLiteral("A recording was not transcribed"),
                      QStringLiteral("It is kept until it is transcribed or discarded"), QStringLiteral("Transcribe"),
                      AttentionAction::TranscribeKeptRecording, std::nullopt, QStringLiteral("Discard"),
                      AttentionAction::DiscardKeptRecording});
    // A key the keyring did not give may well be there: the user is led to its row, which
    // says why, rather than asked to type it again.
    if (const auto provider = missingCloudKeyProvider(inputs); provider && inputs.unreadableCloudProviders.contains(*provider))
        items.append({QStringLiteral("cloud-key-") + toText(*provider),
                      providerDisplayName(*provider) + QStringLiteral(" key could not be read"),
                      QStringLiteral("The system keyring did not give it; it may be locked"), QStringLiteral("Show key"),
                      AttentionAction::AddAPIKey, provider});
    else if (provider)
        items.append({QStringLiteral("cloud-key-") + toText(*provider),
                      providerDisplayName(*provider) + QStringLiteral(" key is missing"),
                      QStringLiteral("The selected Command model needs it"), QStringLiteral("Add key"),
                      AttentionAction::AddAPIKey, provider});
    // This item is separate from the cloud key: it covers an on-device choice this computer lacks,
    // which no key can fix.
    if (inputs.chosenOnDeviceModelAbsent)
        items.append({QStringLiteral("writing-model"), QStringLiteral("No on-device model on this computer"),
                      QStringLiteral("Command needs a writing model: choose a local or cloud model"),
                      QStringLiteral("Choose"), AttentionAction::ShowModels, std::nullopt});
    // The id holds the recorder, for example "shortcut-toggle", so each refused shortcut keeps its
    // own key. The title joins the name and the keys, as in "Dictate shortcut Alt+Space", and the
    // recorder is stored for the Change action.
    for (const RefusedShortcut &refused : inputs.refusedShortcuts) {
        AttentionItem item{QStringLiteral("shortcut-") + refused.recorder,
                           refused.name + QStringLiteral(" shortcut ") + refused.combination, refused.reason,
                           QStringLiteral("Change"), AttentionAction::ChangeShortcut, std::nullopt};
        item.recorder = refused.recorder;
        items.append(item);
    }
    // History shows where a damaged file was kept; "Show" leads there.
    if (!inputs.historyNotice.isEmpty())
        items.append({QStringLiteral("history-files"), QStringLiteral("History needs a look"), inputs.historyNotice,
                      QStringLiteral("Show"), AttentionAction::ShowHistory, std::nullopt});
    return items;
}

// A missing model outranks a refused shortcut. With canDictate false, the label is "Model needed"
// whatever the refusal flag says.
QString readinessLabel(bool canDictate, bool dictationShortcutRefused)
{
    if (!canDictate)
        return QStringLiteral("Model needed");
    return dictationShortcutRefused ? QStringLiteral("Shortcut needed") : QStringLiteral("Ready");
}

// True exactly when readinessLabel returns "Ready".
bool readinessActive(bool canDictate, bool dictationShortcutRefused)
{
    return canDictate && !dictationShortcutRefused;
}

// Only exactly 1 is singular. 0 and every other count, negatives included, take "minutes".
QString weeklyMinutesLabel(int minutes)
{
    return QString::number(minutes) + (minutes == 1 ? QStringLiteral(" minute") : QStringLiteral(" minutes"));
}

// Every status other than Recording offers to start.
QString dictationButtonTitle(CaptureStatus::Kind status)
{
    return status == CaptureStatus::Kind::Recording ? QStringLiteral("Finish dictation")
                                                    : QStringLiteral("Start dictation");
}

// Availability is checked before refusal, so without global shortcuts the refused flag makes no
// difference.
QString shortcutHeadline(const QString &displayName, bool globalShortcutsAvailable, bool refused)
{
    // Nothing holds keys for the program here: the user binds its command in the desktop.
    if (!globalShortcutsAvailable)
        return QStringLiteral("Bind a desktop shortcut");
    return refused ? QStringLiteral("Shortcut unavailable") : displayName;
}

// Uses the same order of checks as shortcutHeadline, with shorter wording for a value column.
QString commandShortcutValue(const QString &displayName, bool globalShortcutsAvailable, bool refused)
{
    if (!globalShortcutsAvailable)
        return QStringLiteral("Bind in desktop settings");
    return !refused ? displayName : QStringLiteral("Unavailable");
}

// There are three cases. Without global shortcuts the text names the command to bind. An empty
// refused combination means the shortcut works. Otherwise the text starts from ShortcutStanding's
// description of the keys and ends with where they can be given.
QString promiseLine(bool globalShortcutsAvailable, const QString &refusedCombination, const QString &refusalReason,
                    const QString &toggleCommand)
{
    if (!globalShortcutsAvailable)
        return QStringLiteral("Bind it in your desktop\u2019s keyboard settings: ") + toggleCommand
            + QStringLiteral(". Or start dictation below or from the tray menu. Nothing leaves this computer.");
    if (refusedCombination.isEmpty())
        return QStringLiteral("Dictate into any app. Nothing leaves this computer.");
    // Keys another program of the desktop holds are named with it: "Alt+Space is used by KRunner".
    const bool leftToTheDesktop = ShortcutStanding::leftToTheDesktop(refusalReason);
    const QString standing = ShortcutStanding::keysStanding(refusedCombination, refusalReason);
    // Where the desktop holds the keys, nothing here records them: they are given there.
    if (leftToTheDesktop)
        return standing
            + QStringLiteral(". Give Sorvane\u2019s Dictate keys in your desktop\u2019s keyboard settings, or start "
                             "dictation with the button.");
    return standing + QStringLiteral(". Change it below, or start dictation with the button.");
}

} // namespace sorvane::HomeScreen
