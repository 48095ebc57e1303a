/*
 * Holds the program's published state (capture status, Command phase, permissions, the error
 * banner, selections) and emits a change signal for each value, working through the services
 * passed in AppStateServices. The constructor reads permissions, makes the key stores, reads
 * settings, connects the services' signals, starts loading the cloud keys and registers the
 * shortcuts, in that order. Derived values are recomputed by updateDerivedValues whenever an input
 * changes, and only those that differ from the cached copy are announced. Control commands from
 * another process go through performControlRequest, which turns them into the same hot-key
 * triggers the shortcuts fire. The take methods hand each one-off request to a screen once,
 * clearing it as it is read.
 */
#include "State/AppState.h"


#include "Dictation/DictationFlowRules.h"
#include "Shared/AppPaths.h"
#include "Platform/PermissionProbe.h"
#include "Platform/SettingsStore.h"
#include "Platform/SoundPlayer.h"
#include "Platform/SystemLinks.h"
#include "Platform/WindowActivation.h"
#include "Services/Command/AgentNotificationService.h"
#include "Services/Command/AgentRuntimeService.h"
#include "Services/Shell/HotKeyManager.h"
#include "Support/StoredJson.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <algorithm>

namespace sorvane {

Q_DECLARE_LOGGING_CATEGORY(lcDictation)

namespace {

// This is the object instance() returns: the first AppState constructed. It is reset only when
// that same object is destroyed.
AppState *theInstance = nullptr;

// For cancelling, a Command counts as active only while its run is in flight.
bool isCommandActive(AgentPhase phase) { return isRunInFlight(phase); }

} // namespace

// ---- Construction ----------------------------------------------------------------

AppState::AppState(AppStateServices services, QObject *parent) : QObject(parent), m_services(std::move(services))
{
    // A later AppState never replaces the first one as the instance.
    if (!theInstance)
        theInstance = this;

    // Published values that are not settings; the permission flags are read now.
    m_microphoneGranted = m_services.permissions.microphoneGranted();
    m_accessibilityGranted = m_services.permissions.accessibilityGranted();
    m_screenRecordingGranted = m_services.permissions.screenRecordingGranted();

    makeCloudKeychains();

    connectStoredFileNotices();
    m_apiKeys = std::make_unique<APIKeyOperations>(*this);
    // DesktopDelivery gets functions rather than values, so it asks the capture service afresh
    // each time it refreshes. The functions hold a reference to m_services.capture, which lives as
    // long as this object does.
    m_delivery = std::make_unique<DesktopDelivery>([&capture = m_services.capture] { return capture.pasteKeystrokesAvailable(); },
                                                   [&capture = m_services.capture] { return capture.clipboardWritable(); },
                                                   m_services.capture.pasteKeystrokesAskEachTime());
    migrateLegacyPreferences();
    readSettings();
    rememberAccessibilityGrant(m_accessibilityGranted);
    connectHotKeyCallbacks();

    // A click on the "Command finished" notification opens the conversation that is
    // active at the moment of the click, else brings the main window forward.
    AgentNotificationService &notifications = m_services.notifications;
    // The reader is asked at the moment of the click. Through the QPointer it returns nothing once
    // this object is gone.
    notifications.setActiveConversationReader([self = QPointer<AppState>(this)]() -> std::optional<QUuid> {
        return self ? self->m_activeAgentConversationID : std::nullopt;
    });
    connect(&notifications, &AgentNotificationService::openAgentConversationRequested, this,
            qOverload<const QUuid &>(&AppState::openAgentConversation));
    connect(&notifications, &AgentNotificationService::bringMainWindowForwardRequested, this,
            &AppState::bringMainWindowForward);

    // A folder that cannot be prepared leaves the defaults in place.
    (void)AppPaths::prepare();
    AudioRecorder::cleanupTemporaryRecordings();
    findKeptRecording();
    // Whether the banner offers the retry follows the banner too.
    connect(this, &AppState::errorResolutionChanged, this, &AppState::keptRecordingChanged);

    // A microphone plugged in is the microphone permission granted, at once.
    connect(&m_services.recorder, &AudioRecorder::inputDevicesChanged, this, &AppState::refreshPermissions);

    // Derived values follow their inputs from here on.
    connect(&m_services.modelStore, &ModelStore::revisionChanged, this, &AppState::updateDerivedValues);
    // A catalogue revision can complete a speech model choice that was still waiting for that
    // model.
    connect(&m_services.modelStore, &ModelStore::revisionChanged, this, &AppState::settlePendingSpeechModel);
    connect(&m_services.agentModelStore, &AgentModelStore::customModelsChanged, this, &AppState::updateDerivedValues);
    connect(&m_services.agentModelStore, &AgentModelStore::revisionChanged, this, &AppState::updateDerivedValues);
    // This is called once here, so m_derived holds computed values before any screen reads them.
    // Its signals fire for the values that differ from m_derived as it stood before.
    updateDerivedValues();
    // A refused Command's banner goes once what refused it has been mended.
    for (const auto changed : {&AppState::microphoneGrantedChanged, &AppState::accessibilityGrantedChanged,
                               &AppState::agentSettingsChanged, &AppState::selectedAgentModelChanged,
                               &AppState::configuredCloudProvidersChanged, &AppState::cloudKeysLoadedChanged,
                               &AppState::canDictateChanged})
        connect(this, changed, this, &AppState::clearMendedCommandRefusal);
    // A revision of the model store can make the chosen Command model usable again, so it leads to
    // the same check.
    connect(&m_services.agentModelStore, &AgentModelStore::revisionChanged, this, &AppState::clearMendedCommandRefusal);
    // "Choose or download a Dictation model." goes once Dictation has a good model again.
    connect(this, &AppState::canDictateChanged, this, [this] {
        // Only the banner whose id matches the missing-model banner goes; any other banner stays.
        if (canDictate() && m_errorResolution && m_errorResolution->id == m_modelMissingBannerID)
            setErrorResolution(std::nullopt);
    });

    // The keyring may be slow or locked for as long as the user takes to unlock it, so
    // the shortcuts are registered without waiting for it; the provider fallback and a
    // second registration follow when the keys have loaded. A keyring that answers at
    // once has done both before the registration below.
    loadCloudKeys();
    refreshHotKeys();
    // Attachments left pending are discarded as part of startup.
    m_services.capture.discardPendingAttachments();

    // A runtime that cannot start now is started again by the first request. The turns it
    // keeps of conversations deleted while it could not hear of it go once the
    // conversations have been read.
    if (m_services.runtime.ensureProcess()) {
        AgentConversationStore &store = m_services.agentConversationStore;
        // When the store has already loaded, the turns are kept now. Otherwise they are kept once,
        // on its first loaded signal (the connection is single-shot).
        if (store.isLoaded())
            keepStoredConversationsTurns();
        else
            connect(&store, &AgentConversationStore::loaded, this, &AppState::keepStoredConversationsTurns,
                    Qt::SingleShotConnection);
    }
}

void AppState::keepStoredConversationsTurns()
{
    // Not while the conversations' file could not be read: they may come back.
    const AgentConversationStore &store = m_services.agentConversationStore;
    // holdsEveryConversation is false when the file could not be read in full. Keeping turns by a
    // partial list would drop the turns of conversations that still exist.
    if (!store.holdsEveryConversation())
        return;
    QList<QUuid> conversations;
    for (const AgentConversation &conversation : store.conversations())
        conversations.append(conversation.id);
    // The runtime gets the id of every stored conversation, so only turns that belong to no stored
    // conversation are dropped.
    m_services.runtime.keepTurns(AppPaths::agentSessions(), conversations);
}

AppState::~AppState()
{
    if (theInstance == this)
        theInstance = nullptr;
}

AppState *AppState::instance() { return theInstance; }

// ---- Derived values --------------------------------------------------------------

std::optional<SpeechModel> AppState::catalogModel(const QString &id) const
{
    // This is a linear search of the catalogue; the first model with the id wins, and nothing
    // comes back when none has it.
    for (const auto &model : m_services.modelStore.catalog())
        if (model.id == id)
            return model;
    return std::nullopt;
}

std::optional<SpeechModel> AppState::selectedModel() const { return catalogModel(m_selectedModelID); }

bool AppState::canDictate() const
{
    const auto model = selectedModel();
    // Being in the catalogue is not enough: the model must also be present on disk.
    return model && m_services.modelStore.isPresent(*model);
}

std::optional<AgentModelDescriptor> AppState::selectedAgentModel() const
{
    const QString *id = nullptr;
    // Each provider keeps its own selected id, so switching providers brings back that provider's
    // last choice.
    switch (m_agentSettings.writingProvider) {
    case AgentWritingProvider::Local: id = &m_agentSettings.selectedModelID; break;
    case AgentWritingProvider::OpenAI: id = &m_agentSettings.selectedOpenAIModelID; break;
    case AgentWritingProvider::Gemini: id = &m_agentSettings.selectedGeminiModelID; break;
    case AgentWritingProvider::Mistral: id = &m_agentSettings.selectedMistralModelID; break;
    }
    auto model = m_services.agentModelStore.descriptor(*id);
    // An AppleSystem model counts as no model while the store has no on-device model, so nothing
    // tries to run it.
    if (model && model->provider == AgentModelProvider::AppleSystem && !onDeviceModelAvailable())
        return std::nullopt;
    return model;
}

bool AppState::onDeviceModelAvailable() const { return m_services.agentModelStore.hasOnDeviceModel(); }

bool AppState::chosenOnDeviceModelAbsent() const
{
    // This is true only when Local is chosen, no on-device model exists and the chosen id names an
    // AppleSystem model: exactly the case selectedAgentModel hides.
    if (m_agentSettings.writingProvider != AgentWritingProvider::Local || onDeviceModelAvailable())
        return false;
    const auto model = m_services.agentModelStore.descriptor(m_agentSettings.selectedModelID);
    return model && model->provider == AgentModelProvider::AppleSystem;
}

bool AppState::screenshotShortcutRegistered() const
{
    // A desktop that takes no window screenshots gets no shortcut that could only fail.
    const auto model = selectedAgentModel();
    // This is the same test refreshHotKeys uses to decide whether the screenshot shortcut is
    // registered.
    return model && model->capabilities.images && screenshotsAvailable();
}

QSet<KeyboardShortcutSetting> AppState::agentShortcutConflicts() const
{
    // Cancel counts too: the others stay grabbed while a recording runs, so on their keys
    // its grab is refused and the press starts or stops something else instead.
    QList<KeyboardShortcutSetting> shortcuts{m_toggleShortcut, m_pushToTalkShortcut, m_agentShortcut, m_cancelShortcut};
    if (screenshotShortcutRegistered())
        shortcuts.append(m_agentScreenshotShortcut);
    for (const auto &profile : m_agentSettings.promptProfiles)
        shortcuts.append(profile.shortcut);
    // The profiles' shortcuts are checked together with the fixed ones, and the screenshot
    // shortcut is checked only when it is registered, since an unregistered one can clash with
    // nothing.
    return KeyboardShortcutSetting::conflicts(shortcuts);
}

bool AppState::overlayShowsAgent() const
{
    // The overlay shows the Command only while Dictation is idle, so a running dictation takes the
    // overlay first.
    return m_agentPhase != AgentPhase::Idle && m_status.kind() == CaptureStatus::Kind::Idle;
}

bool AppState::isShortcutConflicting(const KeyboardShortcutSetting &shortcut) const
{
    // This reads the cached set, so it reflects the last updateDerivedValues call, not the
    // settings of this instant.
    return m_derived.agentShortcutConflicts.contains(shortcut);
}

void AppState::updateDerivedValues()
{
    DerivedValues now{selectedModel(), canDictate(), selectedAgentModel(), agentShortcutConflicts(), overlayShowsAgent()};
    // std::exchange stores the new values and keeps the old ones for comparison. The signals are
    // emitted only after m_derived holds the new values, so handlers read current data.
    const DerivedValues before = std::exchange(m_derived, now);
    if (now.selectedModel != before.selectedModel)
        Q_EMIT selectedModelChanged();
    if (now.canDictate != before.canDictate)
        Q_EMIT canDictateChanged();
    if (now.selectedAgentModel != before.selectedAgentModel)
        Q_EMIT selectedAgentModelChanged();
    if (now.agentShortcutConflicts != before.agentShortcutConflicts)
        Q_EMIT agentShortcutConflictsChanged();
    if (now.overlayShowsAgent != before.overlayShowsAgent)
        Q_EMIT overlayShowsAgentChanged();
}

// ---- Shortcut registration -------------------------------------------------------

void AppState::refreshHotKeys()
{
    // While suspended nothing is registered; setHotKeysSuspended(false) calls this again.
    if (m_hotKeysSuspended)
        return;
    std::optional<KeyboardShortcutSetting> screenshot;
    if (screenshotShortcutRegistered())
        screenshot = m_agentScreenshotShortcut;
    QList<KeyboardShortcutSetting> profiles;
    // A desktop that holds the keys keeps a profile's by its id, whatever its place.
    QList<HotKeyDescription> profileDescriptions;
    for (const auto &profile : m_agentSettings.promptProfiles) {
        profiles.append(profile.shortcut);
        // The description id is the prefix followed by the profile's uuid without braces, so a
        // desktop that holds the keys keeps a binding when profiles are reordered. The shortcut
        // list itself stays in profile order.
        profileDescriptions.append({QStringLiteral("command-profile-") + profile.id.toString(QUuid::WithoutBraces),
                                    QStringLiteral("Command: ") + profile.name});
    }
    HotKeyManager &hotKeys = m_services.hotKeys;
    hotKeys.setProfileDescriptions(profileDescriptions);
    hotKeys.registerShortcuts(m_toggleShortcut, m_pushToTalkShortcut, m_agentShortcut, screenshot, profiles,
                              m_cancelShortcut);
    // Cancel is grabbed only while something can be cancelled, since agentShortcutConflicts
    // explains how its grab can fail on keys the others hold.
    if (cancelHasWork())
        hotKeys.registerCancel();
}

bool AppState::cancelHasWork() const
{
    // This holds while a dictation is recording, or while a Command run is in flight and not yet
    // delivering its result.
    return m_status.kind() == CaptureStatus::Kind::Recording || (isCommandActive(m_agentPhase) && !m_agentDelivering);
}

void AppState::setHotKeysSuspended(bool suspended)
{
    const bool changed = m_hotKeysSuspended != suspended;
    m_hotKeysSuspended = suspended;
    // The manager is told every time, even when the value has not changed; only the signal depends
    // on a change.
    m_services.hotKeys.setSuspended(suspended);
    if (!suspended)
        refreshHotKeys();
    if (changed)
        Q_EMIT hotKeysSuspendedChanged();
}

void AppState::toggleAgentRecording(bool includeScreenshot) { toggleAgentRecording(includeScreenshot, std::nullopt); }

void AppState::toggleAgentRecordingForProfile(int index)
{
    // An index outside the profile list is ignored.
    if (index < 0 || index >= m_agentSettings.promptProfiles.size())
        return;
    toggleAgentRecording(false, m_agentSettings.promptProfiles.at(index).id);
}

Result<Done, QString> AppState::performControlRequest(const ControlRequest &request)
{
    HotKeyManager &hotKeys = m_services.hotKeys;
    // While a shortcut is being recorded every shortcut rests, the command's too.
    if (hotKeys.isSuspended())
        return QStringLiteral("Sorvane is recording a shortcut in Settings; finish or cancel that first.");
    switch (request.action) {
    case ShortcutAction::ToggleDictation:
        // Each action triggers the hot-key id a real shortcut press would, so the rest of the
        // program cannot tell the two apart.
        hotKeys.trigger(HotKeyManager::ToggleId, HotKeyEventKind::Pressed);
        return Done{};
    case ShortcutAction::PushToTalkPress:
        // A press is dropped when a release made at or after it has already arrived. For example,
        // a release made at 5000 that overtakes its press made at 4990 makes the press do nothing,
        // so no recording starts that nothing would end.
        if (m_pushToTalkOrder.admitPress(request.madeAt))
            hotKeys.trigger(HotKeyManager::PushToTalkId, HotKeyEventKind::Pressed);
        return Done{};
    case ShortcutAction::PushToTalkRelease:
        // A release is dropped when it is older than the last press admitted. For example, a
        // release made at 4000 that arrives after a press made at 5000 leaves the newer recording
        // running.
        if (m_pushToTalkOrder.admitRelease(request.madeAt))
            hotKeys.trigger(HotKeyManager::PushToTalkId, HotKeyEventKind::Released);
        return Done{};
    case ShortcutAction::Cancel:
        // The command is refused only when nothing here has work and cancelHotKey() reports
        // nothing either; otherwise the cancel trigger goes through.
        if (!cancelHasWork() && !hotKeys.cancelHotKey())
            return QStringLiteral("Nothing is recording or running, so there is nothing to cancel.");
        hotKeys.trigger(HotKeyManager::CancelId, HotKeyEventKind::Pressed);
        return Done{};
    case ShortcutAction::ToggleCommand:
        hotKeys.trigger(HotKeyManager::AgentId, HotKeyEventKind::Pressed);
        return Done{};
    case ShortcutAction::ToggleCommandScreenshot:
        // This is the same test as the registration, so the command cannot start what the shortcut
        // would not have offered.
        if (!screenshotShortcutRegistered())
            return QStringLiteral("The selected writing model does not take images, so a Command with a screenshot "
                                  "cannot start.");
        hotKeys.trigger(HotKeyManager::AgentScreenshotId, HotKeyEventKind::Pressed);
        return Done{};
    case ShortcutAction::ToggleCommandProfile:
        for (qsizetype i = 0; i < m_agentSettings.promptProfiles.size(); ++i)
            if (m_agentSettings.promptProfiles.at(i).id == request.profile) {
                // The id is matched to the profile's current position, because refreshHotKeys
                // registers profiles in list order. The third profile, for example, fires
                // ProfileIdBase + 2.
                hotKeys.trigger(HotKeyManager::ProfileIdBase + quint32(i), HotKeyEventKind::Pressed);
                return Done{};
            }
        // A profile deleted since the binding was made ends up here; its id is echoed back without
        // braces.
        return QString(QStringLiteral("No Command profile has the id ")
                       + request.profile.toString(QUuid::WithoutBraces) + QStringLiteral("."));
    }
    // This is reached only for a value outside the enumerators listed above.
    return QStringLiteral("Sorvane does not know this action.");
}

// ---- Permissions -----------------------------------------------------------------

void AppState::refreshPermissions()
{
    // Assigned and announced even when unchanged: the screens re-read the rows.
    m_microphoneGranted = m_services.permissions.microphoneGranted();
    Q_EMIT microphoneGrantedChanged();
    m_accessibilityGranted = m_services.permissions.accessibilityGranted();
    // The grant is remembered before accessibilityGrantedChanged is emitted, as
    // setAccessibilityGranted also does.
    rememberAccessibilityGrant(m_accessibilityGranted);
    Q_EMIT accessibilityGrantedChanged();
    m_screenRecordingGranted = m_services.permissions.screenRecordingGranted();
    Q_EMIT screenRecordingGrantedChanged();
}

bool AppState::screenshotsAvailable() const { return agentContextCapture().screenshotsAvailable(); }

void AppState::tellKeystrokesRefused()
{
    // Only the first refusal in this object's lifetime sets the banner; later ones return here
    // without repeating it.
    if (m_keystrokesRefusalTold)
        return;
    m_keystrokesRefusalTold = true;
    // The refresh makes delivery re-read what the capture service offers before the banner sends
    // the user to permissions.
    m_delivery->refresh();
    setErrorResolution(ErrorResolution(dictationflow::keystrokesRefusedMessage(), ErrorResolutionDestination::permissions()));
}

void AppState::requestAccessibility() { setAccessibilityGranted(m_services.permissions.requestAccessibility()); }

// ---- Keys settings and windows ---------------------------------------------------

void AppState::openAPIKeySettings(AgentWritingProvider provider)
{
    // Local has no key row to open.
    if (provider == AgentWritingProvider::Local)
        return;
    // The request is cleared so an earlier model request does not apply to a save made through the
    // general Keys path. openAPIKeySettingsForModel sets it again after this call.
    m_apiKeyModelRequest.reset();
    setSelectedAPIKeyProvider(provider);
    setSelectedSettingsArea(SettingsArea::Account);
    setSelectedSection(AppSection::Settings);
    bringMainWindowForward();
}

void AppState::openAPIKeySettingsForModel(const QString &modelID)
{
    const auto descriptor = agentModelStore().descriptor(modelID);
    // A model that is unknown or not served by a cloud provider opens nothing.
    const auto provider = descriptor ? AgentCommandRules::cloudProvider(descriptor->provider) : std::nullopt;
    if (!provider)
        return;
    openAPIKeySettings(*provider);
    // The request is set after openAPIKeySettings, which would otherwise clear it.
    m_apiKeyModelRequest = std::pair(*provider, modelID);
}

std::optional<QString> AppState::takeAPIKeyModelRequest(AgentWritingProvider provider)
{
    // A request made for another provider is neither returned nor cleared, so it stays for that
    // provider's next save.
    if (!m_apiKeyModelRequest || m_apiKeyModelRequest->first != provider)
        return std::nullopt;
    return std::exchange(m_apiKeyModelRequest, std::nullopt)->second;
}

void AppState::openShortcutSettings(const QString &recorder)
{
    // Asked for before the area is made: a Shortcuts area made by the switch takes it then.
    m_requestedShortcutRecorder = recorder;
    // The signal is emitted before the area switch, so a Shortcuts area that already exists can
    // react to it before it is shown.
    Q_EMIT shortcutRecorderRequested();
    setSelectedSettingsArea(SettingsArea::Shortcuts);
    setSelectedSection(AppSection::Settings);
    bringMainWindowForward();
}

// A recorder request is handed out once; later takes get an empty string until the next request.
QString AppState::takeShortcutRecorderRequest() { return std::exchange(m_requestedShortcutRecorder, QString()); }

void AppState::bringMainWindowForward()
{
    // The application is activated first and then the main window is raised.
    m_services.windows.activateApplication();
    m_services.windows.raiseMainWindow();
}

// ---- Lazily made members ---------------------------------------------------------

AgentPasteCoordinator &AppState::agentPaste()
{
    // The coordinator is made on first use and kept for the life of this object.
    if (!m_agentPaste)
        m_agentPaste = std::make_unique<AgentPasteCoordinator>(m_services.capture, m_services.clipboard);
    return *m_agentPaste;
}

OverlayPresenter *AppState::overlayController()
{
    // Without a factory in the services this returns null on every call and never retries
    // differently.
    if (!m_overlayController && m_services.makeOverlay)
        m_overlayController = m_services.makeOverlay(*this);
    return m_overlayController.get();
}

AgentResultPresenter *AppState::agentResultController()
{
    if (!m_agentResultController && m_services.makeResultPanel)
        m_agentResultController = m_services.makeResultPanel(*this);
    return m_agentResultController.get();
}

// ---- Published state setters -----------------------------------------------------

#define SORVANE_SET(member, value, signal)                                                                              \
    do {                                                                                                               \
        if (member == (value))                                                                                         \
            return;                                                                                                    \
        member = (value);                                                                                              \
        Q_EMIT signal();                                                                                               \
    } while (false)

void AppState::setSelectedSection(AppSection section) { SORVANE_SET(m_selectedSection, section, selectedSectionChanged); }
void AppState::setSelectedSettingsArea(SettingsArea area) { SORVANE_SET(m_selectedSettingsArea, area, selectedSettingsAreaChanged); }
void AppState::setSelectedAPIKeyProvider(AgentWritingProvider provider)
{
    // Each request for a cloud row counts, the same provider again included.
    if (provider != AgentWritingProvider::Local) {
        // The request is recorded before SORVANE_SET, so a row is asked for even when the selected
        // provider stays the same and no selection signal fires.
        m_requestedAPIKeyRow = provider;
        Q_EMIT apiKeyRowRequested();
    }
    SORVANE_SET(m_selectedAPIKeyProvider, provider, selectedAPIKeyProviderChanged);
}

QVariant AppState::takeAPIKeyRowRequest()
{
    // The request is cleared as it is read; an empty QVariant means no row was requested.
    const auto requested = std::exchange(m_requestedAPIKeyRow, std::nullopt);
    return requested ? QVariant::fromValue(*requested) : QVariant();
}

void AppState::setStatus(const CaptureStatus &status)
{
    // An unchanged status logs nothing, emits nothing and leaves the derived values alone.
    if (m_status == status)
        return;
    // Every Dictation failure the user is shown passes here.
    if (status.kind() == CaptureStatus::Kind::Error)
        qCWarning(lcDictation).noquote() << QStringLiteral("A dictation failed: ") + status.text();
    m_status = status;
    Q_EMIT statusChanged();
    // The status feeds overlayShowsAgent, so the derived values are refreshed after every change.
    updateDerivedValues();
}

void AppState::setLastTranscript(const QString &text) { SORVANE_SET(m_lastTranscript, text, lastTranscriptChanged); }
void AppState::setTargetApplicationName(const QString &name)
{
    SORVANE_SET(m_targetApplicationName, name, targetApplicationNameChanged);
}

void AppState::setAgentPhase(AgentPhase phase)
{
    if (m_agentPhase == phase)
        return;
    m_agentPhase = phase;
    Q_EMIT agentPhaseChanged();
    // The working conversation id is announced with every phase change, since readers derive it
    // from the phase.
    Q_EMIT agentWorkingConversationIDChanged();
    deleteConversationsLeftByRun();
    // The phase feeds overlayShowsAgent, so the derived values follow it.
    updateDerivedValues();
}

void AppState::setAgentPhaseDetail(const QString &detail) { SORVANE_SET(m_agentPhaseDetail, detail, agentPhaseDetailChanged); }
void AppState::setAgentStreamedText(const QString &text) { SORVANE_SET(m_agentStreamedText, text, agentStreamedTextChanged); }

void AppState::appendAgentStreamedText(const QString &delta)
{
    // An empty delta changes nothing, so no signal is emitted for it.
    if (delta.isEmpty())
        return;
    // The text is appended in place without an equality check, since a non-empty delta always
    // changes the text.
    m_agentStreamedText.append(delta);
    Q_EMIT agentStreamedTextChanged();
}
void AppState::setAgentResultText(const QString &text) { SORVANE_SET(m_agentResultText, text, agentResultTextChanged); }
void AppState::setAgentProgress(double progress) { SORVANE_SET(m_agentProgress, progress, agentProgressChanged); }
void AppState::setActiveAgentConversationID(const std::optional<QUuid> &id)
{
    SORVANE_SET(m_activeAgentConversationID, id, activeAgentConversationIDChanged);
}
void AppState::setAgentResultNeedsPaste(bool needsPaste)
{
    SORVANE_SET(m_agentResultNeedsPaste, needsPaste, agentResultNeedsPasteChanged);
}
void AppState::setAgentPanelVisible(bool visible) { SORVANE_SET(m_agentPanelVisible, visible, agentPanelVisibleChanged); }
void AppState::setMicrophoneGranted(bool granted) { SORVANE_SET(m_microphoneGranted, granted, microphoneGrantedChanged); }
void AppState::setAccessibilityGranted(bool granted)
{
    // Kept before the change is announced: readers of the change see it already.
    rememberAccessibilityGrant(granted);
    SORVANE_SET(m_accessibilityGranted, granted, accessibilityGrantedChanged);
}
void AppState::setScreenRecordingGranted(bool granted)
{
    SORVANE_SET(m_screenRecordingGranted, granted, screenRecordingGrantedChanged);
}

void AppState::requestPermissionAttention()
{
    // A counter rather than a flag: takePermissionAttentionRequest compares it with the count
    // already handled.
    ++m_permissionAttentionRequest;
    Q_EMIT permissionAttentionRequestChanged();
}

bool AppState::takePermissionAttentionRequest()
{
    // For example, with 3 requests made and 1 handled, this returns true and records 3; the next
    // take returns false until another request arrives.
    if (m_permissionAttentionRequest <= m_handledPermissionAttentionRequest)
        return false;
    m_handledPermissionAttentionRequest = m_permissionAttentionRequest;
    return true;
}

void AppState::setErrorResolution(const std::optional<ErrorResolution> &resolution)
{
    SORVANE_SET(m_errorResolution, resolution, errorResolutionChanged);
}

void AppState::connectStoredFileNotices()
{
    // Each store says a run of failed saves once; the next save that works writes
    // everything memory kept meanwhile.
    m_services.settings.setNotice([self = QPointer<AppState>(this)](const QString &message) {
        // The QPointer keeps the store's callback from reaching this object after it is destroyed.
        if (self)
            self->showStoredFileNotice(message, ErrorResolutionDestination::commandSettings());
    });
    // The history's and the conversations' are said on History too, where their entries
    // are missing or not kept.
    connect(&m_services.historyStore, &HistoryStore::fileNotice, this, [this](const QString &message) {
        // History notices point the banner to the Dictation models; their text is also kept for
        // the History screen.
        showStoredFileNotice(message, ErrorResolutionDestination::dictationModels());
        setHistoryNotice(m_historyFileNotice, message);
    });
    connect(&m_services.agentConversationStore, &AgentConversationStore::fileNotice, this, [this](const QString &message) {
        showStoredFileNotice(message, ErrorResolutionDestination::commandSettings());
        // Conversation notices also reach History, through their own slot, so both kinds can be
        // shown at once.
        setHistoryNotice(m_conversationsFileNotice, message);
    });
    // A save that works again settles what its failure said, here and on History and Home.
    connect(&m_services.historyStore, &HistoryStore::fileNoticeSettled, this,
            [this](const QString &message) { settleStoredFileNotice(m_historyFileNotice, message); });
    // A settled message clears only what matches its own text, on History and in the banner.
    connect(&m_services.agentConversationStore, &AgentConversationStore::fileNoticeSettled, this,
            [this](const QString &message) { settleStoredFileNotice(m_conversationsFileNotice, message); });
    // Model store notices go to the banner alone; History shows nothing for them.
    connect(&m_services.agentModelStore, &AgentModelStore::fileNotice, this,
            [this](const QString &message) { showStoredFileNotice(message, ErrorResolutionDestination::commandModels()); });
}

QString AppState::historyNotice() const
{
    QStringList lines;
    // The history line comes first and the conversations line second; empty notices are skipped
    // and the rest are joined by newlines.
    for (const QString *notice : {&m_historyFileNotice, &m_conversationsFileNotice})
        if (!notice->isEmpty())
            lines.append(*notice);
    return lines.join(QLatin1Char('\n'));
}

void AppState::setHistoryNotice(QString &notice, const QString &message)
{
    SORVANE_SET(notice, message, historyNoticeChanged);
}

void AppState::dismissHistoryNotice()
{
    // When both are already empty, no signal is emitted.
    if (m_historyFileNotice.isEmpty() && m_conversationsFileNotice.isEmpty())
        return;
    m_historyFileNotice.clear();
    m_conversationsFileNotice.clear();
    Q_EMIT historyNoticeChanged();
}

void AppState::showStoredFileNotice(const QString &message, ErrorResolutionDestination destination)
{
    qWarning().noquote() << message;
    const ErrorResolution notice(message, destination);
    // The banner's id is remembered, so a later settle or clearActionError can tell whether the
    // banner showing is still this one.
    m_storedFileNoticeID = notice.id;
    setErrorResolution(notice);
}

void AppState::settleStoredFileNotice(QString &historyNotice, const QString &message)
{
    // History is cleared only when it still shows this same message.
    if (historyNotice == message)
        setHistoryNotice(historyNotice, QString());
    // The banner goes only when it is still the one this store made and carries the same text, so
    // a newer banner stays.
    if (m_errorResolution && m_storedFileNoticeID == m_errorResolution->id && m_errorResolution->message == message) {
        m_storedFileNoticeID.reset();
        setErrorResolution(std::nullopt);
    }
}

void AppState::clearActionError()
{
    // A stored-file banner survives clearActionError and goes only when a save works again.
    if (m_errorResolution && m_storedFileNoticeID == m_errorResolution->id)
        return;
    setErrorResolution(std::nullopt);
}

void AppState::clearCommandFailure()
{
    // Only the banner made for a Command failure is cleared; any other banner stays.
    if (m_errorResolution && m_commandFailureID == m_errorResolution->id)
        setErrorResolution(std::nullopt);
}
void AppState::setPendingPreferredSpeechModelID(const std::optional<QString> &id)
{
    SORVANE_SET(m_pendingPreferredSpeechModelID, id, pendingPreferredSpeechModelIDChanged);
}
void AppState::setPreferredSpeechModelDownloadError(const std::optional<QString> &message)
{
    SORVANE_SET(m_preferredSpeechModelDownloadError, message, preferredSpeechModelDownloadErrorChanged);
}
void AppState::setTranscriptionProgress(double progress)
{
    SORVANE_SET(m_transcriptionProgress, progress, transcriptionProgressChanged);
}

#undef SORVANE_SET

// ---- QML-facing accessors and adapters -------------------------------------------

QVariant AppState::activeAgentConversationIDValue() const
{
    // QML gets the uuid as text, or null when no conversation is active.
    return m_activeAgentConversationID ? QVariant(storedjson::uuidText(*m_activeAgentConversationID)) : QVariant::fromValue(nullptr);
}

void AppState::setActiveAgentConversationIDValue(const QVariant &value)
{
    // A null or invalid value clears the id. A string that is not a uuid leaves the current id
    // unchanged.
    if (value.isNull() || !value.isValid()) {
        setActiveAgentConversationID(std::nullopt);
        return;
    }
    if (const auto id = storedjson::parseUuid(value.toString()))
        setActiveAgentConversationID(*id);
}

QVariant AppState::errorResolutionValue() const
{
    return m_errorResolution ? QVariant::fromValue(*m_errorResolution) : QVariant::fromValue(nullptr);
}

void AppState::setErrorResolutionValue(const QVariant &value)
{
    // Only a QVariant holding exactly an ErrorResolution sets a banner; anything else, null
    // included, clears it.
    if (value.canConvert<ErrorResolution>() && value.metaType() == QMetaType::fromType<ErrorResolution>())
        setErrorResolution(value.value<ErrorResolution>());
    else
        setErrorResolution(std::nullopt);
}

QVariant AppState::pendingPreferredSpeechModelIDValue() const
{
    return m_pendingPreferredSpeechModelID ? QVariant(*m_pendingPreferredSpeechModelID) : QVariant::fromValue(nullptr);
}

QVariant AppState::preferredSpeechModelDownloadErrorValue() const
{
    return m_preferredSpeechModelDownloadError ? QVariant(*m_preferredSpeechModelDownloadError) : QVariant::fromValue(nullptr);
}

QVariant AppState::selectedModelValue() const
{
    return m_derived.selectedModel ? QVariant::fromValue(*m_derived.selectedModel) : QVariant::fromValue(nullptr);
}

QVariant AppState::selectedAgentModelValue() const
{
    return m_derived.selectedAgentModel ? QVariant::fromValue(*m_derived.selectedAgentModel) : QVariant::fromValue(nullptr);
}

QVariantList AppState::agentShortcutConflictList() const
{
    // The set has no order of its own, so it is copied into a list to be sorted.
    QList<KeyboardShortcutSetting> conflicts(m_derived.agentShortcutConflicts.begin(),
                                             m_derived.agentShortcutConflicts.end());
    // A stable order for the screens: by their shown name.
    std::sort(conflicts.begin(), conflicts.end(),
              [](const auto &a, const auto &b) { return a.displayName() < b.displayName(); });
    QVariantList list;
    for (const auto &shortcut : conflicts)
        list.append(QVariant::fromValue(shortcut));
    return list;
}

void AppState::submitAgentFollowUp(const QString &text, const QVariantList &attachments)
{
    QList<AgentContextAttachment> list;
    // Entries of any other type are dropped without notice.
    for (const auto &entry : attachments)
        if (entry.metaType() == QMetaType::fromType<AgentContextAttachment>())
            list.append(entry.value<AgentContextAttachment>());
    submitAgentFollowUp(text, list);
}

void AppState::requestAgentScreenshotAttachment()
{
    QPointer<AppState> self(this);
    // The pointer is passed as a parameter rather than captured, so the coroutine frame owns a
    // copy; a capture would die with the temporary lambda at the first suspension.
    [](QPointer<AppState> self) -> QCoro::Task<void> {
        const auto captured = co_await self->captureAgentScreenshotAttachment();
        // The object may be destroyed while the screenshot is being taken, so neither signal is
        // emitted then.
        if (!self)
            co_return;
        if (captured)
            Q_EMIT self->agentScreenshotAttachmentCaptured(QVariant::fromValue(captured.value()));
        else
            Q_EMIT self->agentScreenshotAttachmentFailed(captured.error());
    }(self);
}

void AppState::openAgentConversation(const QString &conversationID)
{
    // Text that is not a uuid opens nothing.
    if (const auto id = storedjson::parseUuid(conversationID))
        openAgentConversation(*id);
}

void AppState::prepareSpeechModelForOnboarding(const QString &modelID)
{
    // An id missing from the catalogue is ignored, in this method and in completeOnboarding below.
    if (const auto model = catalogModel(modelID))
        prepareSpeechModelForOnboarding(*model);
}

void AppState::completeOnboarding(const QString &preferredModelID)
{
    if (const auto model = catalogModel(preferredModelID))
        completeOnboarding(*model);
}

void AppState::removePromptProfile(const QString &profileID)
{
    // A malformed profile id removes nothing.
    if (const auto id = storedjson::parseUuid(profileID))
        removePromptProfile(*id);
}

void AppState::removeModel(const QString &modelID)
{
    const auto model = catalogModel(modelID);
    if (!model)
        return;
    // A failed removal is reported through speechModelRemovalFailed with its error; success emits
    // nothing here.
    if (const auto removed = removeModel(*model); !removed)
        Q_EMIT speechModelRemovalFailed(removed.error());
}

} // namespace sorvane
