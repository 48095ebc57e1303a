// One Command run: the request to the runtime, its streamed events, the delivery and
// announcement of the answer, or the error and where it can be fixed.

#include "State/AppState.h"

#include "Command/AgentCommandRules.h"
#include "Command/AgentProgressEstimator.h"
#include "Command/AgentRuntimeError.h"
#include "Platform/Keystrokes.h"
#include "Shared/AppPaths.h"
#include "Services/Command/AgentNotificationService.h"
#include "Services/Command/AgentRuntimeService.h"
#include "Services/Shell/HotKeyManager.h"
#include "Shared/UserPerceivedText.h"

#include <QLoggingCategory>
#include <QPointer>

namespace sorvane {

Q_LOGGING_CATEGORY(lcCommand, "sorvane.command")

namespace {

constexpr std::chrono::milliseconds agentProgressTickInterval{180};

AgentCommandRules::RunLocations runLocations(QString modelFolder)
{
    return AgentCommandRules::RunLocations{
        std::move(modelFolder),
        AgentRuntimeService::bundledExecutable(QStringLiteral("llama-server")),
        AgentRuntimeService::bundledExecutable(QStringLiteral("SorvaneAppleBridge")),
        AppPaths::agentSessions(),
    };
}

} // namespace

void AppState::runWritingAgent(const QString &instruction, const QUuid &conversationID,
                               const QList<AgentContextAttachment> &attachments, bool isContinuation,
                               const std::optional<QUuid> &profileID)
{
    runAgent(instruction, conversationID, attachments, isContinuation, profileID);
}

QCoro::Task<void> AppState::runAgent(QString instruction, QUuid conversationID,
                                     QList<AgentContextAttachment> attachments, bool isContinuation,
                                     std::optional<QUuid> profileID)
{
    // One run at a time: a second would take over the phase and the target of the first.
    if (m_activeAgentRequestID)
        co_return;
    const auto model = selectedAgentModel();
    if (!model) {
        const AgentCommandRules::Refusal refusal{QStringLiteral("Choose a writing model."),
                                                 ErrorResolutionDestination::commandModels()};
        failAgentTurn(conversationID, refusal.message, refusal.destination);
        if (m_commandFailureID)
            m_shownRefusal = ShownRefusal{*m_commandFailureID, refusal, false};
        co_return;
    }
    m_activeAgentProfileID = profileID;
    m_agentRunWarnings.clear();

    // The run counts as active, with its phase on show, before the first wait (the
    // keyring), so nothing can start beside it meanwhile.
    const QUuid requestID = QUuid::createUuid();
    m_activeAgentRequestID = requestID;
    m_agentWorkingConversationID = conversationID;
    setAgentPhase(AgentPhase::LoadingModel);
    beginAgentProgress();
    setAgentPhaseDetail(AgentCommandRules::loadingDetail(*model));
    setAgentStreamedText(QString());
    settleFinishedDictationStatus();
    showOverlay();
    hotKey().registerCancel();

    const QPointer<AppState> self(this);
    std::optional<QString> key;
    if (const auto provider = AgentCommandRules::cloudProvider(model->provider)) {
        if (const CloudAPIKeychainStore *found = cloudKeychain(*provider)) {
            const CloudAPIKeychainStore store = *found;
            auto loading = store.load();
            const auto loaded = co_await std::move(loading);
            if (!self || m_activeAgentRequestID != requestID)
                co_return;
            noteCloudKeyRead(*provider, loaded);
            if (!loaded) {
                failAgentTurn(conversationID, loaded.error().message(), ErrorResolutionDestination::apiKeys(*provider));
                co_return;
            }
            key = loaded.value();
        }
        if (!key) {
            failAgentTurn(conversationID,
                          AgentRuntimeError::writingModelUnavailable(AgentCommandRules::missingKeyMessage(*provider)).message(),
                          ErrorResolutionDestination::apiKeys(*provider));
            co_return;
        }
    }

    AgentCommandRules::RunInput input;
    input.requestID = requestID;
    input.conversationID = conversationID;
    input.isContinuation = isContinuation;
    input.instruction = instruction;
    input.attachments = attachments;
    input.profileID = profileID;
    input.cloudKey = std::move(key);
    if (const auto conversation = agentConversationStore().conversation(conversationID))
        AgentCommandRules::carryUnansweredTurns(input, *conversation);
    AgentRuntimeRequest request = AgentCommandRules::runRequest(input, *model, m_agentSettings, runLocations(agentModelStore().modelFolder(*model)));

    // Each task is made in a statement of its own and then awaited: GCC 12 destroys some
    // temporaries of an awaited call twice.
    const AgentRuntimeService::EventHandler onEvent = [self, requestID](const AgentRuntimeEvent &event) {
        if (self)
            self->handleAgentEvent(requestID, event);
    };
    auto running = agentRuntime().run(std::move(request), onEvent);
    const auto result = co_await std::move(running);
    // Cancelled or superseded: whatever the runtime says now is not wanted.
    if (!self || m_activeAgentRequestID != requestID)
        co_return;
    if (!result) {
        const QString message = AgentCommandRules::oneLine(QStringList{result.error().message()} + m_agentRunWarnings);
        failAgentTurn(conversationID, message, ErrorResolutionDestination::commandModels(),
                      QStringLiteral("the writing model %1 (%2) answered with an error").arg(model->name, model->id),
                      AgentCommandRules::turnFailureKind(result.error()));
        // What it says of the runtime's store (a file set aside) stays as a stored file's
        // notice does: the next answer does not settle it.
        if (!m_agentRunWarnings.isEmpty())
            m_storedFileNoticeID = std::exchange(m_commandFailureID, std::nullopt);
        co_return;
    }
    // The answer is complete: from here on its delivery is not cancelled.
    m_agentDelivering = true;
    hotKey().unregisterCancel();
    auto delivering = deliverAgentAnswer(result.value(), conversationID, requestID, isContinuation);
    co_await std::move(delivering);
    if (self)
        m_agentDelivering = false;
}

void AppState::handleAgentEvent(const QUuid &requestID, const AgentRuntimeEvent &event)
{
    if (m_activeAgentRequestID != requestID)
        return;
    if (event.phase) {
        // Only the runtime's working phases are shown as they come: the run ends as
        // completed once its answer has been delivered, not when the runtime is done.
        if (*event.phase == AgentPhase::LoadingModel || *event.phase == AgentPhase::Generating)
            setAgentPhase(*event.phase);
        setAgentProgress(AgentCommandRules::progressAfterPhase(m_agentProgress, *event.phase));
    }
    if (event.text) {
        if (event.kind == AgentProtocolEventKind::Warning) {
            m_agentRunWarnings.append(*event.text);
        } else if (event.kind == AgentProtocolEventKind::Delta) {
            setAgentProgress(AgentProgressEstimator::receivedDelta(m_agentProgress, userPerceivedLength(*event.text)));
            appendAgentStreamedText(*event.text);
        } else if (event.kind == AgentProtocolEventKind::Phase) {
            setAgentPhaseDetail(*event.text);
        }
    }
}

QCoro::Task<void> AppState::deliverAgentAnswer(QString answer, QUuid conversationID, QUuid requestID,
                                               bool isContinuation)
{
    const QPointer<AppState> self(this);
    setAgentResultText(answer);
    setAgentStreamedText(answer);
    AgentConversationStore &conversations = agentConversationStore();
    conversations.addAssistantMessage(answer, conversationID);

    // The conversation's own target, not the last Command's: a conversation opened from
    // History answers where it began, or, where that is not known, on the clipboard.
    std::optional<AgentTargetSnapshot> target = agentConversationTarget(conversationID);
    if (!target && !isContinuation)
        target = m_agentTarget;
    std::optional<QString> replacing;
    if (isContinuation)
        if (const auto conversation = conversations.conversation(conversationID))
            replacing = conversation->lastPastedText;

    // The run stays active while the answer is delivered, so that a Command or a
    // Dictation begun meanwhile is refused instead of racing this paste.
    bool pasted = false;
    bool copied = m_agentSettings.copyResult;
    // A desktop that takes nothing we put on the clipboard: nothing is copied, so nothing
    // is pasted either (the keystroke would insert whatever was there). The answer stays
    // in the conversation, which is shown, and the user is told why.
    const bool clipboardRefused = (m_agentSettings.copyResult || m_agentSettings.automaticPaste)
                                  && !agentContextCapture().clipboardWritable();
    if (clipboardRefused) {
        copied = false;
        setAgentResultNeedsPaste(false);
        conversations.setLastPastedText(std::nullopt, conversationID);
    } else if (target) {
        auto delivering = agentPaste().deliver(answer, m_agentSettings, *target, replacing);
        const AgentDeliveryResult delivery = co_await std::move(delivering);
        if (!self)
            co_return;
        pasted = delivery.pasted;
        copied = m_agentSettings.copyResult || delivery.needsPaste;
        setAgentResultNeedsPaste(delivery.needsPaste);
        conversations.setLastPastedText(delivery.pasted ? std::optional(answer) : std::nullopt, conversationID);
        m_agentConversationTargets.insert(conversationID,
                                          delivery.pasted && agentPaste().lastTarget() ? *agentPaste().lastTarget() : *target);
    } else {
        // A paste that was wanted waits on the clipboard, as after a paste that failed.
        copied = m_agentSettings.copyResult || m_agentSettings.automaticPaste;
        if (copied)
            agentPaste().copyToClipboard(answer);
        setAgentResultNeedsPaste(m_agentSettings.automaticPaste);
        conversations.setLastPastedText(std::nullopt, conversationID);
    }
    // Cancelled while the answer went out: the cancel's state stays.
    if (m_activeAgentRequestID != requestID)
        co_return;

    m_activeAgentRequestID.reset();
    hotKey().unregisterCancel();
    // An answer arrived: an earlier Command's failure no longer holds. Any other banner
    // (a failed save, a file set aside, a Dictation's failure) is not this run's to settle.
    clearCommandFailure();
    if (clipboardRefused) {
        const ErrorResolution notice(AgentCommandRules::clipboardUnwritableMessage(),
                                     ErrorResolutionDestination::commandSettings());
        m_commandFailureID = notice.id;
        setErrorResolution(notice);
    }
    setAgentPhase(AgentPhase::Completed);
    finishAgentProgress(1.0);
    setAgentPhaseDetail(QStringLiteral("Ready"));
    playCompletionSound();
    if (m_agentSettings.showCompletionNotification || clipboardRefused)
        if (AgentResultPresenter *panel = agentResultController())
            panel->showResult(conversationID);
    // Warnings go with the notification only when the user wants one; the banner below
    // keeps them either way.
    if (m_agentSettings.notifyOnCompletion) {
        const auto &application = target ? target->application : std::nullopt;
        const QString pasteKey = clipboardPasteKeyName(application.value_or(RunningApplication{})).value_or(QString());
        agentNotifications().postCompletion(pasted, copied, pasted ? target->applicationName : QString(), pasteKey,
                                            m_agentRunWarnings);
    }
    // What the runtime could not do with its store is also kept in the banner: a desktop
    // without a notification server would show the notification nowhere.
    if (!m_agentRunWarnings.isEmpty())
        showStoredFileNotice(AgentCommandRules::oneLine(m_agentRunWarnings), ErrorResolutionDestination::commandSettings());
    scheduleAgentOverlayHide(1.2);
}

void AppState::failAgentTurn(const QUuid &conversationID, const QString &message,
                             const ErrorResolutionDestination &destination, const QString &cause,
                             AgentTurnFailureKind kind)
{
    // Kept with the conversation: opened later, it says why its last turn has no answer.
    const QString line = AgentCommandRules::oneLine({message});
    agentConversationStore().setFailure(line, conversationID, kind);
    showAgentError(line, destination, cause);
    // The conversation window on show says it under the turn already: no pill over it.
    if (m_agentPanelVisible && m_activeAgentConversationID == conversationID) {
        cancelOverlayHide();
        hideOverlayNow();
    }
}

void AppState::showAgentError(const QString &message, const std::optional<ErrorResolutionDestination> &destination,
                              const QString &cause)
{
    // What the user sees is one line; the log keeps it with what led to it.
    qCWarning(lcCommand).noquote() << QStringLiteral("A Command failed: ") + message
                                          + (cause.isEmpty() ? QString() : QStringLiteral(" (") + cause + QStringLiteral(")"));
    m_activeAgentRequestID.reset();
    finishAgentProgress(0);
    settleFinishedDictationStatus();
    setAgentPhase(AgentPhase::Error);
    const QString line = AgentCommandRules::oneLine({message});
    setAgentPhaseDetail(line);
    const auto resolution = destination ? std::optional(ErrorResolution(line, *destination)) : std::nullopt;
    m_commandFailureID = resolution ? std::optional(resolution->id) : std::nullopt;
    setErrorResolution(resolution);
    hotKey().unregisterCancel();
    showOverlay();
    scheduleAgentOverlayHide(3.0);
}

void AppState::settleFinishedDictationStatus()
{
    if (m_status.kind() != CaptureStatus::Kind::Success && m_status.kind() != CaptureStatus::Kind::Error)
        return;
    setStatus(CaptureStatus::idle());
    m_permissionAttention.reset();
}

void AppState::beginAgentProgress()
{
    m_agentProgressTask.reset();
    setAgentProgress(0.04);
    m_agentProgressTask = timers().start(agentProgressTickInterval, [this] { tickAgentProgress(); });
}

void AppState::tickAgentProgress()
{
    if (!m_activeAgentRequestID
        || (m_agentPhase != AgentPhase::LoadingModel && m_agentPhase != AgentPhase::Generating))
        return;
    setAgentProgress(AgentProgressEstimator::tick(m_agentProgress, m_agentPhase));
    m_agentProgressTask = timers().start(agentProgressTickInterval, [this] { tickAgentProgress(); });
}

void AppState::finishAgentProgress(double progress)
{
    m_agentProgressTask.reset();
    setAgentProgress(progress);
}

} // namespace sorvane
