/*
 * The view model of the conversation window: it mirrors the state's active conversation into a
 * message list model, keeps the unsent follow-up text and screenshot, and answers its QML
 * properties by asking the state and AgentPanelRules. Signals from AppState drive it. A phase
 * change fixes which conversation a run belongs to. A change of the active conversation swaps the
 * shown one and drops the draft's screenshot. A store change reloads the messages. Each of these
 * ends in refreshStream and refreshSendEnabled. Streamed text is gathered by a single-shot timer,
 * and m_draftGeneration ties each asynchronous screenshot capture to the draft it began for.
 */
#include "AgentConversationViewModel.h"

#include "AgentPanelRules.h"
#include "State/AppState.h"
#include "Services/Command/AgentConversationStore.h"

#include <QCoroTask>
#include <QFile>
#include <QPointer>

namespace sorvane {

namespace {

// Removes each attachment's file from disk; attachments without a file path are skipped.
void deleteFiles(const QList<AgentContextAttachment> &attachments)
{
    for (const AgentContextAttachment &attachment : attachments)
        if (attachment.filePath)
            QFile::remove(*attachment.filePath);
}

} // namespace

AgentConversationViewModel::AgentConversationViewModel(AppState &state, QObject *parent)
    : QObject(parent), m_state(state)
{
    // Single-shot, and the lambda below starts it only when it is idle: the first streamed change
    // of a burst sets the deadline and later ones wait for it, so there is at most one refresh per
    // interval.
    m_streamTimer.setSingleShot(true);
    m_streamTimer.setInterval(defaultStreamInterval);
    connect(&m_streamTimer, &QTimer::timeout, this, &AgentConversationViewModel::refreshStream);
    connect(&state, &AppState::agentStreamedTextChanged, this, [this] {
        if (!m_streamTimer.isActive())
            m_streamTimer.start();
    });
    connect(&state, &AppState::agentPhaseChanged, this, &AgentConversationViewModel::phaseChanged);
    connect(&state, &AppState::activeAgentConversationIDChanged, this,
            &AgentConversationViewModel::activeConversationChanged);
    connect(&state, &AppState::selectedAgentModelChanged, this, &AgentConversationViewModel::changed);
    connect(&state, &AppState::agentResultNeedsPasteChanged, this, &AgentConversationViewModel::changed);
    connect(state.delivery(), &DesktopDelivery::changed, this, &AgentConversationViewModel::changed);
    connect(&state.agentConversationStore(), &AgentConversationStore::conversationsChanged, this,
            &AgentConversationViewModel::conversationsChanged);
    // Built while a run is already under way: phaseChanged will not fire for a phase already
    // reached, so the active conversation is taken as the running one here.
    if (AgentPanelRules::isBusy(state.agentPhase()))
        m_runningConversation = state.activeAgentConversationID();
    // m_shown starts empty, so any active ID counts as a change and loads the messages and the
    // stream bubble.
    activeConversationChanged();
}

AgentConversationViewModel::~AgentConversationViewModel()
{
    // Files still in the unsent draft belong to this window and go with it; submit has already
    // taken sent ones out of m_attachments.
    deleteFiles(m_attachments);
}

QString AgentConversationViewModel::title() const
{
    return m_conversation ? m_conversation->title : QString();
}

QString AgentConversationViewModel::targetApplicationName() const
{
    return m_conversation ? m_conversation->targetApplicationName : QString();
}

QString AgentConversationViewModel::failure() const
{
    // A conversation whose run is under way shows no failure, even if its stored last turn has
    // one.
    if (!m_conversation || isBusy())
        return {};
    return m_conversation->failure.value_or(QString());
}

QString AgentConversationViewModel::failureNote() const
{
    // A non-empty failure() implies m_conversation holds a value, so the dereference has a
    // conversation.
    return failure().isEmpty() ? QString() : AgentPanelRules::failureNote(m_conversation->failureKind);
}

bool AgentConversationViewModel::isBusy() const
{
    // The m_shown test matters because two empty optionals compare equal; a run of another
    // conversation leaves this window idle.
    return AgentPanelRules::isBusy(m_state.agentPhase()) && m_shown && m_shown == m_runningConversation;
}

QString AgentConversationViewModel::phaseWord() const
{
    return isBusy() ? AgentPanelRules::phaseWord(m_state.agentPhase()) : QString();
}

bool AgentConversationViewModel::isListening() const
{
    return m_state.agentPhase() == AgentPhase::Listening;
}

void AgentConversationViewModel::setFollowUp(const QString &text)
{
    if (text == m_followUp)
        return;
    m_followUp = text;
    Q_EMIT followUpChanged();
    // The send button depends on the text, so its cached state is checked again.
    refreshSendEnabled();
}

bool AgentConversationViewModel::isSendEnabled() const
{
    return AgentPanelRules::canSend(m_followUp, m_state.agentPhase(), isAvailable());
}

bool AgentConversationViewModel::isCameraShown() const
{
    const auto model = m_state.selectedAgentModel();
    return model && model->takesImages();
}

std::optional<QUuid> AgentConversationViewModel::shownConversationID() const
{
    return m_shown;
}

void AgentConversationViewModel::refreshSendEnabled()
{
    const bool enabled = isSendEnabled();
    // sendEnabledChanged fires only when the cached value really flips.
    if (enabled == m_sendEnabled)
        return;
    m_sendEnabled = enabled;
    Q_EMIT sendEnabledChanged();
}

void AgentConversationViewModel::phaseChanged()
{
    const AgentPhase phase = m_state.agentPhase();
    // The flow names the run's conversation as the active one just before the model
    // loads; a recording belongs to the conversation the state names when listening
    // starts: a spoken follow-up's, and none yet for a new Command.
    if (phase == AgentPhase::Listening)
        m_runningConversation = m_state.agentWorkingConversationID();
    else if (phase == AgentPhase::LoadingModel)
        m_runningConversation = m_state.activeAgentConversationID();
    // Entering or leaving a busy phase can show or hide the streamed bubble and change whether
    // sending is allowed.
    refreshStream();
    refreshSendEnabled();
    Q_EMIT changed();
}

void AgentConversationViewModel::conversationsChanged()
{
    // An ID the store no longer holds leaves m_conversation empty, so available turns false and
    // the list empties.
    m_conversation = m_shown ? m_state.agentConversationStore().conversation(*m_shown) : std::nullopt;
    m_messages.setMessages(m_conversation ? m_conversation->messages : QList<AgentMessage>());
    refreshStream();
    refreshSendEnabled();
    Q_EMIT changed();
}

void AgentConversationViewModel::activeConversationChanged()
{
    const std::optional<QUuid> shown = m_state.activeAgentConversationID();
    // Only a real switch drops the draft; a repeated signal with the same ID keeps the screenshot.
    if (shown != m_shown) {
        m_shown = shown;
        // A draft's screenshot was of the other conversation's target.
        ++m_draftGeneration;
        // setAttachments returns without a signal when the list is already empty, hence the
        // separate signal for clearing the error below.
        setAttachments({}, true);
        if (!m_attachmentError.isEmpty()) {
            m_attachmentError.clear();
            Q_EMIT attachmentsChanged();
        }
    }
    // Runs even when the ID is unchanged, so the messages are reloaded from the store.
    conversationsChanged();
}

void AgentConversationViewModel::flushStream()
{
    m_streamTimer.stop();
    refreshStream();
}

void AgentConversationViewModel::refreshStream()
{
    // Stopping here lets a direct call from a phase or store change also cancel a pending timed
    // refresh.
    m_streamTimer.stop();
    const QString &streamed = m_state.agentStreamedText();
    // Example: phase Generating, shown equals running, streamed "Hi", last stored message an
    // assistant "Hi": the answer counts as stored and the bubble is removed.
    const bool shows = AgentPanelRules::showsStreamingBubble(m_state.agentPhase(), m_shown, m_runningConversation,
                                                             streamed, m_messages.messages());
    m_messages.setStreamedText(shows ? std::optional(streamed) : std::nullopt);
}

void AgentConversationViewModel::setAttachments(QList<AgentContextAttachment> attachments, bool deleteReplacedFiles)
{
    if (attachments == m_attachments)
        return;
    if (deleteReplacedFiles) {
        // Only files of attachments missing from the new list are removed; ones kept are left on
        // disk.
        for (const AgentContextAttachment &old : std::as_const(m_attachments))
            if (!attachments.contains(old))
                deleteFiles({old});
    }
    m_attachments = std::move(attachments);
    Q_EMIT attachmentsChanged();
}

void AgentConversationViewModel::submit()
{
    if (!isSendEnabled())
        return;
    // isSendEnabled requires a loaded conversation, which conversationsChanged only loads when
    // m_shown is set, so the dereference has an ID.
    const QUuid id = *m_shown;
    const QString text = std::exchange(m_followUp, QString());
    const QList<AgentContextAttachment> attachments = std::exchange(m_attachments, {});
    // Raising the generation drops any capture still running for this draft.
    ++m_draftGeneration;
    Q_EMIT followUpChanged();
    Q_EMIT attachmentsChanged();
    refreshSendEnabled();

    const auto countOf = [this, &id] {
        const auto conversation = m_state.agentConversationStore().conversation(id);
        // -1 marks a conversation the store no longer holds.
        return conversation ? conversation->messages.size() : -1;
    };
    const qsizetype before = countOf();
    // The state's call can end in this object's destruction; the QPointer turns null then and no
    // member is touched.
    const QPointer<AgentConversationViewModel> self(this);
    m_state.submitAgentFollowUp(text, attachments);
    if (!self)
        return;
    // Refused (for instance a run began meanwhile): the draft comes back rather than
    // being lost.
    if (countOf() == before) {
        // Text typed in the meantime is kept: the sent text comes back only into an empty field.
        if (m_followUp.isEmpty()) {
            m_followUp = text;
            Q_EMIT followUpChanged();
        }
        // The screenshot returns only to an empty draft of the same conversation; otherwise no
        // draft owns the files and they are deleted.
        if (m_attachments.isEmpty() && m_shown == id)
            setAttachments(attachments, false);
        else
            deleteFiles(attachments);
        refreshSendEnabled();
    }
}

void AgentConversationViewModel::attachScreenshot()
{
    // One capture at a time; cameraEnabled reads false until it ends.
    if (m_capturing)
        return;
    m_capturing = true;
    Q_EMIT attachmentsChanged();
    const quint64 generation = m_draftGeneration;
    const QPointer<AgentConversationViewModel> self(this);
    const QPointer<AppState> state(&m_state);
    // The coroutine takes everything as parameters, which are copied into its frame; captures of
    // the temporary lambda would not outlive its first suspension.
    [](QPointer<AgentConversationViewModel> self, QPointer<AppState> state, quint64 generation) -> QCoro::Task<void> {
        auto capturing = state->captureAgentScreenshotAttachment();
        const auto captured = co_await std::move(capturing);
        // The window is gone: nothing owns the captured file, so it is deleted.
        if (!self) {
            if (captured)
                deleteFiles({captured.value()});
            co_return;
        }
        self->m_capturing = false;
        // Example: a capture starts at generation 3 and the user sends (generation 4) before it
        // ends; the picture is deleted.
        if (generation != self->m_draftGeneration) {
            // Sent or switched meanwhile: this picture belongs to no draft.
            if (captured)
                deleteFiles({captured.value()});
        } else if (captured) {
            self->m_attachmentError.clear();
            self->setAttachments({captured.value()}, true);
        } else {
            // A failed capture keeps any earlier attachment and only shows the error.
            self->m_attachmentError = captured.error();
        }
        Q_EMIT self->attachmentsChanged();
        Q_EMIT self->screenshotCaptureFinished();
    }(self, state, generation);
}

void AgentConversationViewModel::toggleSpokenFollowUp()
{
    m_state.startAgentFollowUpRecording();
}

bool AgentConversationViewModel::isPasteOffered() const
{
    const DesktopDelivery &delivery = *m_state.delivery();
    return AgentPanelRules::offersPaste(delivery.keystrokesPaste(), delivery.clipboardWritable());
}

QString AgentConversationViewModel::copiedNote() const
{
    const QString answer = m_conversation ? m_conversation->lastAnswer() : QString();
    // On the clipboard as far as this program knows: copied here, or put there by the run
    // that answered (a paste that waits, or the setting that copies every result).
    const bool delivered = answer == m_state.agentResultText()
                           && (m_state.agentResultNeedsPaste() || m_state.agentSettings().copyResult);
    // An empty answer never counts as copied.
    const bool onClipboard = !answer.isEmpty() && (answer == m_copiedAnswer || delivered);
    const DesktopDelivery &delivery = *m_state.delivery();
    return AgentPanelRules::copiedNote(onClipboard, delivery.keystrokesPaste(), delivery.clipboardWritable(),
                                       m_state.agentPasteKeyName(m_shown));
}

bool AgentConversationViewModel::isCopyEnabled() const { return m_state.delivery()->clipboardWritable(); }

QString AgentConversationViewModel::copyUnavailableReason() const
{
    return AgentPanelRules::copyUnavailableReason(m_state.delivery()->clipboardWritable());
}

void AgentConversationViewModel::copyLatest()
{
    if (!m_shown || !isCopyEnabled())
        return;
    m_state.copyAgentAnswer(*m_shown);
    // Remembered so that the note stays after the state's result text moves on.
    m_copiedAnswer = m_conversation ? m_conversation->lastAnswer() : QString();
    Q_EMIT changed();
}

void AgentConversationViewModel::paste()
{
    if (m_shown)
        m_state.pasteAgentAnswer(*m_shown);
}

} // namespace sorvane
