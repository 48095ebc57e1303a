// The Dictation flow and the global-shortcut entry points of the application state:
// from the toggle or push-to-talk through the recording, the speech engine and the
// optional cleanup to the clipboard, the history and the paste.

#include "State/AppState.h"

#include "Shared/AppPaths.h"
#include "Dictation/DictationFlowRules.h"
#include "Platform/Keystrokes.h"
#include "Platform/SystemLinks.h"
#include "Platform/SystemClipboard.h"
#include "Command/AgentRuntimeError.h"
#include "Services/Command/AgentConversationStore.h"
#include "Services/Command/AgentRuntimeService.h"
#include "Services/Shell/HotKeyManager.h"
#include "Services/Dictation/WhisperRunner.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <algorithm>
#include <functional>

namespace sorvane {

Q_LOGGING_CATEGORY(lcDictation, "sorvane.dictation")

namespace {

using namespace dictationflow;

bool isRecording(const CaptureStatus &status) { return status.kind() == CaptureStatus::Kind::Recording; }

void removeRecording(const QString &path)
{
    // The file is ours alone; a failure leaves it for the clean-up at the next start.
    if (!path.isEmpty() && QFile::exists(path) && !QFile::remove(path))
        qCInfo(lcDictation) << "Could not delete the recording" << path;
}

// The program ends while a recording is transcribed: a kept one stays kept for the
// next start (its name says so), any other goes.
void removeUnlessKept(const QString &path)
{
    if (!QFileInfo(path).fileName().startsWith(AudioRecorder::keptPrefix))
        removeRecording(path);
}

} // namespace

// ---- Hot-key callbacks -----------------------------------------------------------

void AppState::connectHotKeyCallbacks()
{
    // Each callback reaches the state on a later turn of the main loop, and only while
    // the state still exists.
    const QPointer<AppState> state(this);
    auto later = [state](std::function<void(AppState &)> operation) {
        return [state, operation] {
            if (!state)
                return;
            QMetaObject::invokeMethod(
                state.data(), [state, operation] {
                    if (state)
                        operation(*state);
                },
                Qt::QueuedConnection);
        };
    };
    HotKeyManager &hotKeys = m_services.hotKeys;
    hotKeys.onToggle = later([](AppState &s) { s.toggleRecording(); });
    hotKeys.onPushToTalkBegan = later([](AppState &s) { s.beginPushToTalk(); });
    hotKeys.onPushToTalkEnded = later([](AppState &s) { s.endPushToTalk(); });
    hotKeys.onCancel = later([](AppState &s) { s.cancelRecording(); });
    hotKeys.onAgentToggle = later([](AppState &s) { s.toggleAgentRecording(false, std::nullopt); });
    hotKeys.onAgentScreenshotToggle = later([](AppState &s) { s.toggleAgentRecording(true, std::nullopt); });
    hotKeys.onAgentProfileToggle = [later](int index) {
        later([index](AppState &s) { s.toggleAgentRecordingForProfile(index); })();
    };
    connect(&hotKeys, &HotKeyManager::refusedShortcutsChanged, this, &AppState::refusedShortcutsChanged);
    connect(&hotKeys, &HotKeyManager::triggersChanged, this, [this] {
        // The desktop holds the cancel only while something runs: its keys are kept for
        // the screens that name them in between.
        const QString cancel = m_services.hotKeys.triggerDescription(HotKeyManager::CancelId);
        if (!cancel.isEmpty())
            m_desktopCancelKeys = cancel;
        Q_EMIT desktopTriggersChanged();
    });
    // Whether a shortcut works follows the system's answers, every shortcut (a clash) and
    // the names of the profiles.
    for (auto signal : {&AppState::refusedShortcutsChanged, &AppState::agentShortcutConflictsChanged,
                        &AppState::agentSettingsChanged, &AppState::selectedAgentModelChanged,
                        &AppState::toggleShortcutChanged, &AppState::pushToTalkShortcutChanged,
                        &AppState::agentShortcutChanged, &AppState::agentScreenshotShortcutChanged,
                        &AppState::cancelShortcutChanged, &AppState::desktopTriggersChanged})
        connect(this, signal, this, &AppState::shortcutStandingChanged);

    // The recorder ends a recording by itself when the microphone goes away.
    connect(&m_services.recorder, &AudioRecorder::failed, this, &AppState::dictationRecordingFailed);
    connect(&m_services.recorder, &AudioRecorder::failed, this, &AppState::agentRecordingFailed);
}

QString AppState::shortcutRefusalReason(const KeyboardShortcutSetting &shortcut) const
{
    return m_services.hotKeys.refusalReason(shortcut);
}

QSet<KeyboardShortcutSetting> AppState::refusedShortcuts() const { return m_services.hotKeys.refusedShortcuts(); }

HotKeyService AppState::hotKeyService() const { return m_services.hotKeys.service(); }

QString AppState::desktopTrigger(const QString &recorder) const
{
    const QList<ControlRequest> requests = controlcommand::requestsForRecorder(recorder);
    if (requests.isEmpty())
        return {};
    switch (requests.constFirst().action) {
    case ShortcutAction::ToggleDictation:
        return m_services.hotKeys.triggerDescription(HotKeyManager::ToggleId);
    case ShortcutAction::PushToTalkPress:
    case ShortcutAction::PushToTalkRelease:
        return m_services.hotKeys.triggerDescription(HotKeyManager::PushToTalkId);
    case ShortcutAction::Cancel:
        return m_services.hotKeys.triggerDescription(HotKeyManager::CancelId);
    case ShortcutAction::ToggleCommand:
        return m_services.hotKeys.triggerDescription(HotKeyManager::AgentId);
    case ShortcutAction::ToggleCommandScreenshot:
        return m_services.hotKeys.triggerDescription(HotKeyManager::AgentScreenshotId);
    case ShortcutAction::ToggleCommandProfile:
        for (qsizetype i = 0; i < m_agentSettings.promptProfiles.size(); ++i)
            if (m_agentSettings.promptProfiles.at(i).id == requests.constFirst().profile)
                return m_services.hotKeys.triggerDescription(HotKeyManager::ProfileIdBase + quint32(i));
        return {};
    }
    return {};
}

QString AppState::cancelKeys() const
{
    const HotKeyManager &hotKeys = m_services.hotKeys;
    switch (hotKeys.service()) {
    case HotKeyService::KeyGrab:
        return hotKeys.refusal(HotKeyManager::CancelId) ? QString() : m_cancelShortcut.displayName();
    case HotKeyService::DesktopPortal: {
        if (hotKeys.refusal(HotKeyManager::CancelId))
            return {};
        const QString now = hotKeys.triggerDescription(HotKeyManager::CancelId);
        return now.isEmpty() ? m_desktopCancelKeys : now;
    }
    case HotKeyService::ControlCommand:
        return {};
    }
    return {};
}

QString AppState::workingShortcutKeys(const QString &recorder) const
{
    if (recorder == QLatin1String("cancel"))
        return cancelKeys();
    const HotKeyService service = hotKeyService();
    if (service == HotKeyService::ControlCommand || !shortcutRefusal(recorder).isEmpty())
        return {};
    if (service == HotKeyService::DesktopPortal)
        return desktopTrigger(recorder);
    for (const ShortcutSlot &slot : shortcutSlots())
        if (slot.recorder == recorder)
            return slot.shortcut.displayName();
    return {};
}

QStringList AppState::controlCommandLines(const QString &recorder) const
{
    QStringList lines;
    for (const ControlRequest &request : controlcommand::requestsForRecorder(recorder))
        lines.append(controlcommand::bindingCommand(request));
    return lines;
}

bool AppState::openDesktopShortcutSettings()
{
    const bool opened = m_services.links.open(SystemLinks::Page::KeyboardShortcuts);
    const QString failure =
        opened ? QString() : QStringLiteral("Your desktop\u2019s keyboard settings could not be opened: open them from its menu.");
    if (failure != m_desktopSettingsFailure) {
        m_desktopSettingsFailure = failure;
        Q_EMIT desktopSettingsFailureChanged();
    }
    return opened;
}

bool AppState::canOpenDesktopShortcutSettings() const
{
    return m_services.links.canOpen(SystemLinks::Page::KeyboardShortcuts);
}

QList<ShortcutSlot> AppState::shortcutSlots() const
{
    const HotKeyManager &hotKeys = m_services.hotKeys;
    QList<ShortcutSlot> slots{
        {QStringLiteral("toggle"), QStringLiteral("Dictate"), m_toggleShortcut, hotKeys.refusal(HotKeyManager::ToggleId)},
        {QStringLiteral("pushToTalk"), QStringLiteral("Push to talk"), m_pushToTalkShortcut,
         hotKeys.refusal(HotKeyManager::PushToTalkId)},
        {QStringLiteral("agent"), QStringLiteral("Command"), m_agentShortcut, hotKeys.refusal(HotKeyManager::AgentId)},
    };
    if (screenshotShortcutRegistered())
        slots.append({QStringLiteral("agentScreenshot"), QStringLiteral("Command with screenshot"),
                      m_agentScreenshotShortcut, hotKeys.refusal(HotKeyManager::AgentScreenshotId)});
    const QList<AgentPromptProfile> &profiles = m_agentSettings.promptProfiles;
    for (qsizetype i = 0; i < profiles.size(); ++i) {
        const QString name = profiles[i].name.trimmed();
        slots.append({QStringLiteral("profile:") + profiles[i].idText(), name.isEmpty() ? QStringLiteral("Profile") : name,
                      profiles[i].shortcut, hotKeys.refusal(HotKeyManager::ProfileIdBase + quint32(i))});
    }
    slots.append({QStringLiteral("cancel"), QStringLiteral("Cancel"), m_cancelShortcut,
                  hotKeys.refusal(HotKeyManager::CancelId)});
    return slots;
}

QString AppState::shortcutRefusal(const QString &recorder) const
{
    const QList<ShortcutSlot> slots = shortcutSlots();
    return ShortcutStanding::refusal(slots, ShortcutStanding::indexOf(slots, recorder));
}

QVariantMap AppState::shortcutRefusalMap() const
{
    QVariantMap refusals;
    for (const ShortcutSlot &slot : shortcutSlots())
        if (const QString refusal = shortcutRefusal(slot.recorder); !refusal.isEmpty())
            refusals.insert(slot.recorder, refusal);
    return refusals;
}

QVariantMap AppState::shortcutNoteMap() const
{
    const QList<ShortcutSlot> slots = shortcutSlots();
    QVariantMap notes;
    for (qsizetype i = 0; i < slots.size(); ++i) {
        QString note = ShortcutStanding::rowNote(slots[i], shortcutRefusal(slots[i].recorder));
        if (note.isEmpty())
            note = ShortcutStanding::clashNote(slots, i);
        if (!note.isEmpty())
            notes.insert(slots[i].recorder, note);
    }
    return notes;
}

QVariantList AppState::refusedShortcutList() const
{
    QList<KeyboardShortcutSetting> shortcuts = refusedShortcuts().values();
    // A stable order for the screen.
    std::sort(shortcuts.begin(), shortcuts.end(), [](const auto &a, const auto &b) {
        return a.displayName() < b.displayName();
    });
    QVariantList list;
    for (const KeyboardShortcutSetting &shortcut : std::as_const(shortcuts))
        list.append(QVariant::fromValue(shortcut));
    return list;
}

// ---- Entry operations --------------------------------------------------------------

void AppState::toggleRecording()
{
    if (isRunInFlight(m_agentPhase))
        return;
    switch (m_status.kind()) {
    case CaptureStatus::Kind::Recording:
        stopAndTranscribe();
        return;
    case CaptureStatus::Kind::Processing:
        return;
    case CaptureStatus::Kind::Idle:
    case CaptureStatus::Kind::Success:
    case CaptureStatus::Kind::Error:
        startRecording();
        return;
    }
}

void AppState::beginPushToTalk()
{
    if (m_pushToTalkActive)
        return;
    const auto kind = m_status.kind();
    if (kind == CaptureStatus::Kind::Recording || kind == CaptureStatus::Kind::Processing)
        return;
    m_pushToTalkActive = true;
    startRecording();
    // A press that started nothing owns no recording: its release must not end one
    // that a later toggle starts while the key is still held.
    if (!isRecording(m_status))
        m_pushToTalkActive = false;
}

void AppState::endPushToTalk()
{
    if (!m_pushToTalkActive)
        return;
    m_pushToTalkActive = false;
    if (isRecording(m_status))
        stopAndTranscribe();
}

void AppState::cancelRecording()
{
    if (m_agentPhase == AgentPhase::Listening) {
        cancelOverlayHide();
        m_services.hotKeys.unregisterCancel();
        m_services.recorder.cancel();
        dropAgentContext();
        m_agentRecordingConversationID.reset();
        m_agentRecordingProfileID.reset();
        m_agentProgressTask.reset();
        setAgentProgress(0);
        setAgentPhase(AgentPhase::Cancelled);
        setAgentPhaseDetail(QStringLiteral("Cancelled"));
        scheduleAgentOverlayHide(cancelledCommandHideDelay);
        return;
    }
    // A complete answer is delivered even when Esc comes while it is pasted.
    if (isRunInFlight(m_agentPhase) && m_activeAgentRequestID && !m_agentDelivering) {
        const QUuid requestID = *m_activeAgentRequestID;
        m_activeAgentRequestID.reset();
        m_services.runtime.cancel(requestID);
        // The turn stays in its conversation and the next follow-up asks it again: the
        // window says so under it.
        if (m_agentWorkingConversationID)
            m_services.agentConversationStore.setFailure(AgentRunFailure::cancelled().message(),
                                                     *m_agentWorkingConversationID, AgentTurnFailureKind::Cancelled);
        m_agentProgressTask.reset();
        setAgentProgress(0);
        setAgentPhase(AgentPhase::Cancelled);
        setAgentPhaseDetail(QStringLiteral("Cancelled"));
        m_services.hotKeys.unregisterCancel();
        scheduleAgentOverlayHide(cancelledCommandHideDelay);
        return;
    }
    if (isRecording(m_status)) {
        cancelOverlayHide();
        m_services.hotKeys.unregisterCancel();
        m_pushToTalkActive = false;
        m_services.recorder.cancel();
        setStatus(CaptureStatus::idle());
        hideOverlayNow();
    }
    // Anything else, a Command whose instruction is still being transcribed included,
    // is not cancelled here.
}

void AppState::toggleAgentRecording(bool includeScreenshot, const std::optional<QUuid> &profileID)
{
    if (m_agentPhase == AgentPhase::Listening) {
        stopAgentAndRun();
        return;
    }
    if (isRunInFlight(m_agentPhase))
        return;
    startAgentRecording(includeScreenshot, std::nullopt, profileID);
}

// ---- Starting and stopping -------------------------------------------------------

void AppState::showOverlay()
{
    if (OverlayPresenter *overlay = overlayController())
        overlay->show();
}

void AppState::startRecording()
{
    if (isRunInFlight(m_agentPhase))
        return;
    cancelOverlayHide();
    refreshPermissions();
    m_permissionAttention.reset();

    // Where no keystroke can paste at all (a Wayland desktop without a way to type),
    // accessibility would not make the paste happen: the text is copied, and the overlay
    // says to paste it.
    const bool pasteCanHappen = m_automaticPaste && m_services.capture.pasteKeystrokesAvailable();
    if (const auto missing = missingPermission(pasteCanHappen, m_microphoneGranted, m_accessibilityGranted)) {
        showPermissionError(*missing);
        return;
    }
    if (!canDictate()) {
        showModelMissing();
        return;
    }
    clearActionError();

    // The microphone opens first: the front window comes from the window system alone,
    // and a Dictation needs nothing of the focused element (its paste goes to the window).
    const AgentTargetSnapshot target = m_services.capture.frontTarget();
    m_targetApplication = target.application;
    setTargetApplicationName(target.applicationName);

    // The recorder hands its file back on stop; nothing of it is kept here.
    const auto started = m_services.recorder.start();
    if (!started) {
        const QString message = started.error().message();
        setStatus(CaptureStatus::error(message));
        m_permissionAttention.reset();
        setErrorResolution(ErrorResolution(message, ErrorResolutionDestination::permissions()));
        showOverlay();
        scheduleOverlayHide(recorderFailureHideDelay);
        return;
    }
    setStatus(CaptureStatus::recording());
    m_services.hotKeys.registerCancel();
    // No hide while recording: the overlay stays until the recording ends.
    showOverlay();
}

void AppState::showPermissionError(PermissionAttention attention)
{
    m_permissionAttention = attention;
    const QString message = permissionMessage(attention);
    setStatus(CaptureStatus::error(message));
    setErrorResolution(ErrorResolution(message, ErrorResolutionDestination::permissions()));
    showOverlay();
    scheduleOverlayHide(permissionHideDelay);
}

void AppState::showModelMissing()
{
    setSelectedSection(AppSection::Models);
    setStatus(CaptureStatus::error(modelMissingStatus()));
    const ErrorResolution banner(modelMissingBanner(), ErrorResolutionDestination::dictationModels());
    m_modelMissingBannerID = banner.id;
    setErrorResolution(banner);
    showOverlay();
    scheduleOverlayHide(modelMissingHideDelay);
    bringMainWindowForward();
}

void AppState::stopAndTranscribe()
{
    if (!isRecording(m_status))
        return;
    // Checked before the microphone stops: without a model the recording is dropped
    // and the dictation ends with the model message, so the next toggle starts afresh.
    const std::optional<SpeechModel> model = selectedModel();
    if (!model) {
        m_services.hotKeys.unregisterCancel();
        m_pushToTalkActive = false;
        m_services.recorder.cancel();
        showModelMissing();
        return;
    }
    const std::optional<FinishedRecording> recording = m_services.recorder.stop();
    m_services.hotKeys.unregisterCancel();
    m_pushToTalkActive = false;
    if (!recording) {
        // A recorder that failed to finish the file has told the user (and kept what it
        // could): that stays on screen.
        if (!isRecording(m_status))
            return;
        // The recorder holds nothing (it already ended by itself): nothing to transcribe,
        // and the dictation must not stay "recording".
        setStatus(CaptureStatus::idle());
        hideOverlayNow();
        return;
    }
    if (recording->soundBytes == 0 && !recording->microphoneSilent) {
        // Stopped before the microphone could deliver anything (a tap of the key): no
        // one spoke, and nothing failed.
        qCInfo(lcDictation) << "The recording was stopped before any sound arrived; nothing to transcribe.";
        removeRecording(recording->path);
        setStatus(CaptureStatus::idle());
        hideOverlayNow();
        return;
    }
    if (recording->soundBytes == 0) {
        // The microphone delivered nothing long after it should have (a suspended source,
        // a headset switching profile): its failure, not the speech models'.
        qCWarning(lcDictation).noquote()
            << "The recording holds no samples: the microphone delivered no sound (a suspended source, or a device"
               " switching profile); the speech engine is not run.";
        removeRecording(recording->path);
        cancelOverlayHide();
        const QString message = silentMicrophoneMessage();
        setStatus(CaptureStatus::error(message));
        m_permissionAttention.reset();
        setErrorResolution(ErrorResolution(message, ErrorResolutionDestination::permissions()));
        showOverlay();
        scheduleOverlayHide(recorderFailureHideDelay);
        return;
    }
    m_recordingDuration = recording->duration;
    setStatus(CaptureStatus::processing());
    beginTranscriptionProgress(*model);
    // Runs on by itself; its end sets the status.
    transcribeRecording(*recording, *model);
}

void AppState::dictationRecordingFailed(const RecorderError &error)
{
    // The recorder serves Command's spoken instruction too; that is the Command flow's.
    if (!isRecording(m_status))
        return;
    cancelOverlayHide();
    m_services.hotKeys.unregisterCancel();
    m_pushToTalkActive = false;
    const auto [message, kept] = keepEndedRecording(error);
    setStatus(CaptureStatus::error(message));
    m_permissionAttention.reset();
    setErrorResolution(ErrorResolution(message, ErrorResolutionDestination::permissions()));
    if (kept)
        bannerTellsKeptRecording();
    showOverlay();
    scheduleOverlayHide(recorderFailureHideDelay);
}

std::pair<QString, bool> AppState::keepEndedRecording(const RecorderError &error)
{
    QString message = error.message();
    qCInfo(lcDictation).noquote() << "The recording ended by itself:" << message << error.detail();
    // What was recorded before the microphone went or the file could not be finished is
    // kept where it can be. Its header is mended now where the disk lets it, else before
    // it is transcribed.
    if (const auto unfinished = m_services.recorder.takeUnfinishedRecording()) {
        if (keepFailedRecording(*unfinished)) {
            (void)WavFileWriter::repairHeader(*m_keptRecording);
            return {message + QStringLiteral(" The recording is kept."), true};
        }
        removeRecording(*unfinished);
    }
    return {message, false};
}

// ---- Transcription ---------------------------------------------------------------

QCoro::Task<> AppState::transcribeRecording(FinishedRecording recording, SpeechModel model)
{
    const QPointer<AppState> self(this);
    // The model and the vocabulary of the moment the recording stopped.
    const QString modelPath = m_services.modelStore.filePath(model);
    const QStringList vocabulary = m_vocabulary;
    auto progress = [self](double fraction) {
        if (self)
            QMetaObject::invokeMethod(
                self.data(), [self, fraction] {
                    if (self)
                        self->reportEngineProgress(fraction);
                },
                Qt::QueuedConnection);
    };

    const auto transcript = co_await m_services.whisper.transcribe(recording.path, model, modelPath, vocabulary, progress);
    if (!self) {
        removeUnlessKept(recording.path);
        co_return;
    }
    if (!transcript) {
        m_progressTask.reset();
        setTranscriptionProgress(0);
        const SorvaneError &error = transcript.error();
        // The engine's own words are for the log; the user reads what failed and what to do.
        qCWarning(lcDictation).noquote() << "The transcription failed:" << error.message();
        bool kept = false;
        if (keepsRecordingAfter(error))
            kept = keepFailedRecording(recording.path);
        if (!kept) {
            removeRecording(recording.path);
            // An earlier kept one, if any, is offered next.
            if (m_keptRecording == recording.path)
                findKeptRecording();
        }
        const QString message = transcriptionFailureMessage(error, kept);
        // A file the engine cannot load: its row offers to get it again (the shipped one too).
        if (engineCouldNotLoadModel(error))
            m_services.modelStore.markUnloadable(model);
        setStatus(CaptureStatus::error(message));
        m_permissionAttention.reset();
        setErrorResolution(ErrorResolution(message, ErrorResolutionDestination::dictationModels()));
        if (kept)
            bannerTellsKeptRecording();
        scheduleOverlayHide(transcriptionFailureHideDelay);
        co_return;
    }

    const QString text = co_await smartCleanup(transcript.value());
    if (!self) {
        removeUnlessKept(recording.path);
        co_return;
    }
    m_progressTask.reset();
    setTranscriptionProgress(1.0);
    co_await finishTranscription(text, model, recording.path);
}

void AppState::reportEngineProgress(double fraction)
{
    // A report that arrives once the transcription is over changes nothing.
    if (m_status.kind() != CaptureStatus::Kind::Processing)
        return;
    setTranscriptionProgress(progressAfterEngineReport(m_transcriptionProgress, fraction));
}

QCoro::Task<QString> AppState::smartCleanup(QString transcript)
{
    if (!m_smartDictationEnabled)
        co_return transcript;
    const auto model = m_services.agentModelStore.descriptor(QStringLiteral("apple-system"));
    // Without the on-device model every request could only fail.
    if (!model || !m_services.agentModelStore.isAvailable(*model))
        co_return transcript;
    // A path that names no program would only cost the runtime a failing request.
    const auto bridge = AgentRuntimeService::bundledExecutable(QStringLiteral("SorvaneAppleBridge"));
    if (!bridge || !QFileInfo(*bridge).isExecutable())
        co_return transcript;

    const AgentRuntimeRequest request =
        cleanupRequest(transcript, *model, *bridge, AppPaths::agentSessions(), QDateTime::currentDateTimeUtc());
    // No phase or progress of the cleanup is shown; the Dictation ticker runs on.
    const auto answer = co_await m_services.runtime.run(request, [](const AgentRuntimeEvent &) {});
    if (!answer) {
        qCDebug(lcDictation).noquote() << "Smart Dictation cleanup failed; the transcript is used as it is:"
                                       << answer.error().message();
        co_return transcript;
    }
    co_return cleanedOrOriginal(transcript, answer.value());
}

QCoro::Task<> AppState::finishTranscription(QString text, SpeechModel model, QString audioPath)
{
    const QPointer<AppState> self(this);
    setLastTranscript(text);
    SystemClipboard &board = clipboard();
    // A desktop that takes nothing from us would lose the text without a word: it goes
    // to History alone, and the user is told so.
    const bool onClipboard = board.isWritable();
    // Taken before the clipboard is written.
    const std::optional<PasteboardSnapshot> snapshot =
        onClipboard ? takeClipboardSnapshotForRestore() : std::nullopt;
    if (onClipboard) {
        board.clear();
        board.setText(text);
    }
    removeRecording(audioPath);
    // A kept recording transcribed at last is kept no longer; an earlier one is offered next.
    if (m_keptRecording == audioPath)
        findKeptRecording();
    // Saved on the history's own thread, so a long history never delays the paste.
    m_services.historyStore.insert(
        HistoryItem::make(QDateTime::currentDateTimeUtc(), text, m_recordingDuration, model.id),
        HistoryStore::Write::InBackground);
    if (!onClipboard) {
        m_progressTask.reset();
        const QString message = clipboardUnwritableMessage();
        setStatus(CaptureStatus::error(message));
        m_permissionAttention.reset();
        setErrorResolution(ErrorResolution(message, ErrorResolutionDestination::permissions()));
        scheduleOverlayHide(transcriptionFailureHideDelay);
        co_return;
    }

    // The paste chord and the key the overlay names follow the rule a Command's paste
    // follows: a terminal known only by its element's role gets a terminal's keys.
    m_targetApplication = m_services.capture.withFocusedElementRole(m_targetApplication);
    bool pasted = false;
    if (m_automaticPaste) {
        pasted = co_await m_services.capture.paste(m_targetApplication);
        if (!self)
            co_return;
        // Only a sent keystroke used the clipboard; otherwise the text stays there.
        if (pasted && snapshot)
            scheduleClipboardRestore(*snapshot);
    }
    m_lastDictationInserted = pasted;
    const auto &target = m_targetApplication;
    m_lastDictationPasteKeyName = clipboardPasteKeyName(target.value_or(RunningApplication{})).value_or(QString());
    m_progressTask.reset();
    setStatus(CaptureStatus::success(text));
    m_permissionAttention.reset();
    playCompletionSound();
    scheduleOverlayHide(successHideDelay);
}


// ---- Kept recordings -------------------------------------------------------------

bool AppState::keepFailedRecording(const QString &path)
{
    if (path.isEmpty() || !QFile::exists(path))
        return false;
    QString kept = path;
    if (QFileInfo(path).absolutePath() != QFileInfo(AppPaths::recordings()).absoluteFilePath()) {
        const auto moved = AudioRecorder::moveAmongKept(path);
        if (!moved) {
            qCWarning(lcDictation) << "Could not keep the recording" << path << "in" << AppPaths::recordings();
            return false;
        }
        kept = *moved;
    }
    // A newer failure does not take an earlier recording with it: the few most recent
    // stay, the newest offered first.
    const QFileInfoList all = keptRecordingFiles();
    for (qsizetype i = keptRecordingsLimit; i < all.size(); ++i) {
        if (all.at(i).absoluteFilePath() == kept)
            continue;
        qCInfo(lcDictation) << "Only the" << keptRecordingsLimit << "most recent recordings are kept; removing"
                            << all.at(i).fileName();
        removeRecording(all.at(i).absoluteFilePath());
    }
    setKeptRecording(kept);
    return true;
}

QFileInfoList AppState::keptRecordingFiles()
{
    // Newest first.
    return QDir(AppPaths::recordings())
        .entryInfoList({QString(AudioRecorder::keptPrefix) + QStringLiteral("*.wav")}, QDir::Files, QDir::Time);
}

void AppState::findKeptRecording()
{
    const QFileInfoList found = keptRecordingFiles();
    setKeptRecording(found.isEmpty() ? std::nullopt : std::optional(found.first().absoluteFilePath()));
}

void AppState::setKeptRecording(std::optional<QString> path)
{
    if (m_keptRecording == path)
        return;
    m_keptRecording = std::move(path);
    // A banner told of the one it replaces.
    m_keptRecordingBannerID.reset();
    Q_EMIT keptRecordingChanged();
}

void AppState::bannerTellsKeptRecording()
{
    if (!m_errorResolution || !m_keptRecording)
        return;
    m_keptRecordingBannerID = m_errorResolution->id;
    Q_EMIT keptRecordingChanged();
}

bool AppState::errorOffersRetry() const
{
    return m_keptRecording && m_errorResolution && m_keptRecordingBannerID == m_errorResolution->id;
}

void AppState::transcribeKeptRecording()
{
    if (!m_keptRecording || isRunInFlight(m_agentPhase))
        return;
    const auto kind = m_status.kind();
    if (kind == CaptureStatus::Kind::Recording || kind == CaptureStatus::Kind::Processing)
        return;
    if (!QFile::exists(*m_keptRecording)) {
        findKeptRecording();
        return;
    }
    const std::optional<SpeechModel> model = selectedModel();
    if (!model || !canDictate()) {
        showModelMissing();
        return;
    }
    cancelOverlayHide();
    clearActionError();
    // Asked for in Sorvane's own window: the text is copied, pasted nowhere.
    m_targetApplication.reset();
    setTargetApplicationName(QString());
    const QString path = *m_keptRecording;
    // One whose file could not be finished gets its header now, if not before.
    (void)WavFileWriter::repairHeader(path);
    m_recordingDuration = WhisperRunner::clipSeconds(path);
    setStatus(CaptureStatus::processing());
    showOverlay();
    beginTranscriptionProgress(*model);
    transcribeRecording(FinishedRecording{path, m_recordingDuration, QFileInfo(path).size()}, *model);
}

void AppState::discardKeptRecording()
{
    if (!m_keptRecording)
        return;
    // Not while it is being transcribed: its end decides.
    if (m_status.kind() == CaptureStatus::Kind::Processing)
        return;
    const bool bannerWasItsOwn = errorOffersRetry();
    removeRecording(*m_keptRecording);
    findKeptRecording();
    if (bannerWasItsOwn)
        clearActionError();
}

} // namespace sorvane
