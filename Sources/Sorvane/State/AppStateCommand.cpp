// The Command flow of the application state: from the Command shortcut to the spoken
// instruction (capture, recording, transcription, the conversation), the follow-ups
// and the result actions. The run itself is in AppStateCommandRun.cpp.

#include "State/AppState.h"

#include "Command/AgentCommandRules.h"
#include "Command/AgentRuntimeError.h"
#include "Support/SignalWait.h"
#include "Support/StoredJson.h"
#include "Services/Shell/HotKeyManager.h"
#include "Services/Dictation/WhisperRunner.h"
#include "Platform/PermissionProbe.h"
#include "Platform/WindowActivation.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>

namespace sorvane {

Q_DECLARE_LOGGING_CATEGORY(lcCommand)

namespace {

bool dictationRunning(const CaptureStatus &status)
{
    return status.kind() == CaptureStatus::Kind::Recording || status.kind() == CaptureStatus::Kind::Processing;
}

// A screenshot taken for a Command that never ran has no conversation to go to.
void discardAttachmentFiles(const QList<AgentContextAttachment> &attachments, const QString &pendingFolder)
{
    for (const AgentContextAttachment &attachment : attachments)
        if (attachment.filePath && AgentCommandRules::isPendingFile(*attachment.filePath, pendingFolder))
            QFile::remove(*attachment.filePath);
}

// The files of a context that nobody will use. One still being gathered removes its
// files itself, once it finds that nobody holds it.
void discardContextFiles(const std::shared_ptr<PendingAgentContext> &context, const QString &pendingFolder)
{
    if (context && context->isReady() && context->captured())
        discardAttachmentFiles(context->captured().value().attachments, pendingFolder);
}

// The capture is bounded by its own waits (activation, copy, accessibility calls); this
// only keeps a Command from waiting forever on one that never ends.
constexpr std::chrono::seconds contextWait{30};

} // namespace

bool AppState::isCommandBusy() const
{
    return isRunInFlight(m_agentPhase) || m_activeAgentRequestID.has_value();
}

QString AppState::accessibilityRequirementMessage() const
{
    return AgentCommandRules::accessibilityRequirementMessage(m_agentSettings.includeSelectedText,
                                                              m_agentSettings.automaticPaste);
}

void AppState::startAgentRecording(bool includeScreenshot, const std::optional<QUuid> &conversationID,
                                   const std::optional<QUuid> &profileID)
{
    if (dictationRunning(m_status) || isCommandBusy())
        return;
    cancelOverlayHide();
    refreshPermissions();

    const AgentCommandRules::StartConditions conditions = commandStartConditions(includeScreenshot);
    if (const auto refusal = AgentCommandRules::startRefusal(conditions)) {
        refuseCommand(*refusal, refusal->message, includeScreenshot);
        return;
    }

    captureAndListen(includeScreenshot, conversationID, profileID);
}

AgentCommandRules::StartConditions AppState::commandStartConditions(bool includeScreenshot) const
{
    AgentCommandRules::StartConditions conditions;
    conditions.microphoneGranted = m_microphoneGranted;
    conditions.accessibilityGranted = m_accessibilityGranted;
    conditions.pasteKeystrokes = m_services.capture.pasteKeystrokesAvailable();
    conditions.settings = m_agentSettings;
    conditions.model = selectedAgentModel();
    conditions.includeScreenshot = includeScreenshot;
    conditions.screenshotAvailable = agentContextCapture().screenshotsAvailable();
    if (conditions.model) {
        const auto keyProvider = AgentCommandRules::cloudProvider(conditions.model->provider);
        // Until the keyring has been read, and while its last read failed (still locked at
        // login, an unlock prompt dismissed), nothing says the key is missing: the run reads
        // the key itself and its read decides.
        conditions.cloudKeyConfigured = keyProvider
            && (!m_cloudKeysLoaded || isAPIKeyConfigured(*keyProvider) || cloudKeyLoadError(*keyProvider));
        conditions.modelAvailable = agentModelStore().isAvailable(*conditions.model);
    }
    conditions.speechModelAvailable = canDictate();
    return conditions;
}

void AppState::refuseCommand(const AgentCommandRules::Refusal &refusal, const QString &shownMessage,
                             bool includeScreenshot)
{
    showAgentError(shownMessage, refusal.destination);
    if (m_commandFailureID)
        m_shownRefusal = ShownRefusal{*m_commandFailureID, refusal, includeScreenshot};
}

void AppState::clearMendedCommandRefusal()
{
    if (!m_shownRefusal)
        return;
    if (!m_errorResolution || m_errorResolution->id != m_shownRefusal->failureID) {
        m_shownRefusal.reset();
        return;
    }
    if (AgentCommandRules::startRefusals(commandStartConditions(m_shownRefusal->includeScreenshot))
            .contains(m_shownRefusal->refusal))
        return;
    m_shownRefusal.reset();
    clearCommandFailure();
}

QCoro::Task<void> AppState::captureAndListen(bool includeScreenshot, std::optional<QUuid> conversationID,
                                             std::optional<QUuid> profileID)
{
    const QPointer<AppState> self(this);
    // A follow-up answers where its conversation's answers go. The window in front is this
    // program's own conversation window, so nothing of it is captured.
    std::optional<AgentInvocationContext> followUp;
    if (conversationID) {
        followUp.emplace();
        if (const auto target = agentConversationTarget(*conversationID))
            followUp->target = *target;
        else if (const auto conversation = agentConversationStore().conversation(*conversationID))
            followUp->target.applicationName = conversation->targetApplicationName;
    }
    // The microphone opens first: the front window comes from the window system alone, and
    // the focused element, the selected text and the screenshot are gathered while the
    // user already speaks.
    const std::optional<RunningApplication> frontmost =
        followUp ? std::nullopt : agentContextCapture().frontmostApplication();
    const AgentTargetSnapshot front = followUp ? followUp->target : agentContextCapture().frontTarget(frontmost);
    // A screenshot with no window to show (nothing but ours is open) is refused before the
    // microphone opens, not after the user has spoken.
    if (includeScreenshot && !followUp && !agentContextCapture().screenshotApplication(front, frontmost)) {
        const AgentCaptureError noWindow = AgentCaptureError::noQualifyingWindow();
        showAgentError(noWindow.message(), AgentCommandRules::captureFailureDestination(noWindow));
        co_return;
    }
    const auto started = recorder().start();
    if (!started) {
        showAgentError(started.error().message(), includeScreenshot ? ErrorResolutionDestination::permissions()
                                                                    : ErrorResolutionDestination::commandSettings());
        co_return;
    }

    m_agentTarget = front;
    m_agentRecordingConversationID = conversationID;
    m_agentWorkingConversationID = conversationID;
    m_agentRecordingProfileID = profileID;
    setTargetApplicationName(front.applicationName);

    settleFinishedDictationStatus();
    setAgentPhase(AgentPhase::Listening);
    setAgentPhaseDetail(AgentCommandRules::listeningDetail(m_agentSettings, profileID, includeScreenshot));
    clearActionError();
    setAgentStreamedText(QString());
    setAgentResultNeedsPaste(false);
    hotKey().registerCancel();
    showOverlay();

    const auto context = std::make_shared<PendingAgentContext>();
    m_agentContext = context;
    if (followUp) {
        context->finish(*followUp);
        co_return;
    }
    // Each task is made in a statement of its own and then awaited: GCC 12 destroys some
    // temporaries of an awaited call twice.
    auto capturing = agentContextCapture().capture(frontmost, m_agentSettings.includeSelectedText, includeScreenshot);
    auto captured = co_await std::move(capturing);
    if (!self)
        co_return;
    if (m_agentContext == context) {
        // Still listening.
        if (captured) {
            m_agentTarget = captured.value().target;
            setTargetApplicationName(captured.value().target.applicationName);
        } else {
            // A capture that fails ends the Command, and its recording with it.
            m_agentContext.reset();
            recorder().cancel();
            m_agentRecordingConversationID.reset();
            m_agentRecordingProfileID.reset();
            showAgentError(captured.error().message(), AgentCommandRules::captureFailureDestination(captured.error()));
        }
    } else if (context.use_count() == 1 && captured) {
        // The Command ended meanwhile: nobody takes the screenshot.
        discardAttachmentFiles(captured.value().attachments, agentContextCapture().pendingAttachmentsFolder());
    }
    context->finish(std::move(captured));
}

void AppState::dropAgentContext()
{
    discardContextFiles(std::exchange(m_agentContext, nullptr), agentContextCapture().pendingAttachmentsFolder());
}

void AppState::stopAgentAndRun()
{
    if (m_agentPhase != AgentPhase::Listening)
        return;
    const auto recording = recorder().stop();
    // A file that could not be finished has ended the Command meanwhile (agentRecordingFailed).
    if (m_agentPhase != AgentPhase::Listening)
        return;
    const auto speechModel = selectedModel();

    // The context goes with the instruction; it may still be on its way.
    const std::shared_ptr<PendingAgentContext> context = m_agentContext;
    m_agentContext.reset();
    const auto conversationID = std::exchange(m_agentRecordingConversationID, std::nullopt);
    const auto profileID = std::exchange(m_agentRecordingProfileID, std::nullopt);

    // Without a recording (the microphone failed meanwhile) or a speech model there is
    // nothing to transcribe; staying in listening would leave the user stuck there.
    if (!recording || !speechModel) {
        if (recording)
            QFile::remove(recording->path);
        discardContextFiles(context, agentContextCapture().pendingAttachmentsFolder());
        if (!recording)
            showAgentError(RecorderError::unavailable().message(), ErrorResolutionDestination::commandSettings());
        else
            showAgentError(AgentRuntimeError::speechModelUnavailable().message(),
                           ErrorResolutionDestination::dictationModels());
        return;
    }

    hotKey().unregisterCancel();
    setAgentPhase(AgentPhase::Transcribing);
    setAgentPhaseDetail(speechModel->name);
    setTranscriptionProgress(0.04);
    showOverlay();
    transcribeInstruction(recording->path, *speechModel, conversationID, context, profileID);
}

void AppState::agentRecordingFailed(const RecorderError &error)
{
    // The microphone went away or the file could not be written: nothing more can be
    // heard, so the Command ends now, not when the user stops. What was said up to then
    // is kept as a Dictation's recording is, to be transcribed again.
    if (m_agentPhase != AgentPhase::Listening)
        return;
    const auto [message, kept] = keepEndedRecording(error);
    dropAgentContext();
    m_agentRecordingConversationID.reset();
    m_agentRecordingProfileID.reset();
    showAgentError(message, ErrorResolutionDestination::commandSettings());
    if (kept)
        bannerTellsKeptRecording();
}

QCoro::Task<void> AppState::transcribeInstruction(QString audioPath, SpeechModel speechModel,
                                                  std::optional<QUuid> conversationID,
                                                  std::shared_ptr<PendingAgentContext> context,
                                                  std::optional<QUuid> profileID)
{
    const QPointer<AppState> self(this);
    const QString modelPath = modelStore().filePath(speechModel);
    const WhisperRunner::ProgressCallback progress = [self](double value) {
        if (self && self->m_agentPhase == AgentPhase::Transcribing)
            self->setTranscriptionProgress(std::min(value, 0.98));
    };
    auto transcribing = whisper().transcribe(audioPath, speechModel, modelPath, m_vocabulary, progress);
    const auto transcript = co_await std::move(transcribing);
    QFile::remove(audioPath);
    if (!self)
        co_return;
    const QString pendingFolder = agentContextCapture().pendingAttachmentsFolder();
    if (m_agentPhase != AgentPhase::Transcribing) {
        discardContextFiles(context, pendingFolder);
        co_return;
    }

    // The context gathered while the user spoke, should it still be on its way.
    if (!context->isReady()) {
        auto waiting = waitUntil(context.get(), &PendingAgentContext::ready, contextWait,
                                 [&context] { return context->isReady(); });
        co_await std::move(waiting);
        if (!self)
            co_return;
        if (m_agentPhase != AgentPhase::Transcribing) {
            discardContextFiles(context, pendingFolder);
            co_return;
        }
    }
    QList<AgentContextAttachment> attachments;
    if (context->isReady()) {
        const auto &captured = context->captured();
        if (!captured) {
            showAgentError(captured.error().message(), AgentCommandRules::captureFailureDestination(captured.error()));
            co_return;
        }
        attachments = captured.value().attachments;
        m_agentTarget = captured.value().target;
        setTargetApplicationName(captured.value().target.applicationName);
    } else {
        qCWarning(lcCommand) << "The Command's context did not arrive in time; the instruction goes without it.";
        // Let go of it: a capture that ends later, holding the last reference, removes
        // its own screenshot.
        context.reset();
    }

    QString instruction;
    if (transcript)
        instruction = transcript.value().trimmed();
    else if (transcript.error().kind() != SorvaneError::Kind::EmptyTranscript) {
        discardAttachmentFiles(attachments, pendingFolder);
        showAgentError(transcript.error().message(), ErrorResolutionDestination::commandModels());
        co_return;
    }
    if (instruction.isEmpty()) {
        discardAttachmentFiles(attachments, pendingFolder);
        showAgentError(AgentRuntimeError::noInstruction().message(), ErrorResolutionDestination::commandModels());
        co_return;
    }

    const QUuid id = conversationID.value_or(QUuid::createUuid());
    const QList<AgentContextAttachment> stored = persist(attachments, id);
    if (conversationID) {
        agentConversationStore().addUserMessage(instruction, stored, id);
    } else {
        agentConversationStore().createConversation(id, instruction, stored, m_targetApplicationName);
        if (m_agentTarget)
            m_agentConversationTargets.insert(id, *m_agentTarget);
    }
    m_agentWorkingConversationID = id;
    setActiveAgentConversationID(id);
    auto running = runAgent(instruction, id, stored, conversationID.has_value(), profileID);
    co_await std::move(running);
}

QList<AgentContextAttachment> AppState::persist(const QList<AgentContextAttachment> &attachments,
                                                const QUuid &conversationID)
{
    return AgentCommandRules::moveAttachments(attachments, agentConversationStore().attachmentFolder(conversationID),
                                              agentContextCapture().pendingAttachmentsFolder());
}

// ---- Follow-ups and result actions ---------------------------------------------------

void AppState::startAgentFollowUpRecording()
{
    if (!m_activeAgentConversationID)
        return;
    if (m_agentPhase == AgentPhase::Listening) {
        stopAgentAndRun();
        return;
    }
    startAgentRecording(false, m_activeAgentConversationID, m_activeAgentProfileID);
}

void AppState::submitAgentFollowUp(const QString &text, const QList<AgentContextAttachment> &attachments)
{
    const QString instruction = text.trimmed();
    if (instruction.isEmpty() || !m_activeAgentConversationID || isCommandBusy())
        return;
    const QUuid id = *m_activeAgentConversationID;
    const QList<AgentContextAttachment> stored = persist(attachments, id);
    agentConversationStore().addUserMessage(instruction, stored, id);
    // The run sets its phase before its first wait, so a second submit that comes
    // before this one is under way is refused by the check above.
    runAgent(instruction, id, stored, true, m_activeAgentProfileID);
}

QCoro::Task<Result<AgentContextAttachment, QString>> AppState::captureAgentScreenshotAttachment()
{
    if (!agentContextCapture().screenshotsAvailable())
        co_return AgentCommandRules::screenshotUnavailableMessage();
    const auto model = selectedAgentModel();
    if (!model || !model->capabilities.images)
        co_return AgentRuntimeError::screenshotsUnsupported().message();
    // The conversation's target, never the front application: opening the conversation
    // window has made this program the front one.
    std::optional<AgentTargetSnapshot> target = m_agentTarget ? m_agentTarget : agentPaste().lastTarget();
    if (m_activeAgentConversationID)
        target = agentConversationTarget(*m_activeAgentConversationID);
    // Not known in this run of the program (a conversation from before a restart, or one
    // begun from our own window): the front window that is not ours.
    const AgentTargetSnapshot known = target.value_or(AgentTargetSnapshot{});
    const auto application = agentContextCapture().screenshotApplication(known);
    const QString name = known.application ? known.applicationName : (application ? application->name : QString());
    auto capturing = agentContextCapture().captureWindowScreenshot(application, name);
    const auto screenshot = co_await std::move(capturing);
    if (!screenshot)
        co_return screenshot.error().message();
    co_return screenshot.value();
}

void AppState::openAgentConversation(const QUuid &conversationID)
{
    setActiveAgentConversationID(conversationID);
    setAgentPanelVisible(true);
    AgentResultPresenter *panel = agentResultController();
    if (!panel)
        return;
    panel->hideResult();
    if (!panel->isConversationPanelVisible())
        panel->centreConversationPanel();
    m_services.windows.activateApplication();
    panel->presentConversationPanel();
}

void AppState::copyAgentResult()
{
    if (m_agentResultText.isEmpty())
        return;
    agentPaste().copyToClipboard(m_agentResultText);
    setAgentResultNeedsPaste(false);
}

void AppState::copyAgentAnswer(const QUuid &conversationID)
{
    const auto conversation = agentConversationStore().conversation(conversationID);
    const QString answer = conversation ? conversation->lastAnswer() : QString();
    if (answer.isEmpty())
        return;
    agentPaste().copyToClipboard(answer);
    if (answer == m_agentResultText)
        setAgentResultNeedsPaste(false);
}

void AppState::pasteAgentAnswer(const QUuid &conversationID)
{
    const auto conversation = agentConversationStore().conversation(conversationID);
    pasteAgentText(conversation ? conversation->lastAnswer() : QString(), agentConversationTarget(conversationID));
}

void AppState::pasteAgentResult()
{
    // Where the answer's own conversation delivers (none when that is not known).
    if (m_agentWorkingConversationID)
        pasteAgentText(m_agentResultText, agentConversationTarget(*m_agentWorkingConversationID));
    else
        pasteAgentText(m_agentResultText, agentPaste().lastTarget() ? agentPaste().lastTarget() : m_agentTarget);
}

void AppState::pasteAgentText(const QString &text, const std::optional<AgentTargetSnapshot> &target)
{
    if (text.isEmpty() || !m_services.permissions.accessibilityGranted())
        return;
    agentPaste().copyToClipboard(text);
    // Without a known target the text waits on the clipboard.
    pasteResultInto(target ? target->application : std::nullopt);
}

QString AppState::agentPasteKeyName(const std::optional<QUuid> &conversationID) const
{
    std::optional<AgentTargetSnapshot> target = conversationID ? agentConversationTarget(*conversationID) : std::nullopt;
    if (!target)
        target = m_agentTarget;
    const auto &application = target ? target->application : std::nullopt;
    return clipboardPasteKeyName(application.value_or(RunningApplication{})).value_or(QString());
}

std::optional<AgentTargetSnapshot> AppState::agentConversationTarget(const QUuid &conversationID) const
{
    const auto found = m_agentConversationTargets.constFind(conversationID);
    if (found == m_agentConversationTargets.cend())
        return std::nullopt;
    return *found;
}

QCoro::Task<void> AppState::pasteResultInto(std::optional<RunningApplication> application)
{
    const QPointer<AppState> self(this);
    auto pasting = agentContextCapture().paste(application);
    const bool pasted = co_await std::move(pasting);
    if (self)
        setAgentResultNeedsPaste(!pasted);
}

} // namespace sorvane
