/*
 * Builds the desktop program's state: DesktopAppStateParts constructs the stores and services the
 * state needs from the platform and a bell, and DesktopAppState then hands them by reference, with
 * the platform's settings, clipboard and keyring, to AppState. The history and conversation stores
 * are set to load in the background. The state is destroyed before the parts because it refers to
 * them, and the platform's keystroke refusals are routed to it.
 */
#include "State/MakeAppState.h"

#include "Platform/DesktopPermissionProbe.h"
#include "Platform/DesktopPlatform.h"
#include "Platform/DesktopSystemLinks.h"
#include "Platform/Multimedia/QtSoundPlayer.h"
#include "Platform/QtWindowActivation.h"
#include "Platform/Timers.h"
#include "Services/Command/AgentNotificationService.h"
#include "Services/Command/AgentRuntimeService.h"
#include "Services/Shell/HotKeyManager.h"
#include "Services/Dictation/WhisperRunner.h"

#include <QFileInfo>

namespace sorvane {

namespace {
// The program reads its history and its conversations while the tray and the
// shortcuts come up.
template <typename Options>
Options backgroundLoaded(Options options)
{
    // Takes the options by value and returns them with just the background-load flag set.
    options.loadInBackground = true;
    return options;
}
} // namespace

// In construction order: the stores and services the state owns in the system's
// sense, each made once.
struct DesktopAppStateParts {
    // Members are built in declaration order, not the order written here; those not named are
    // default-built.
    DesktopAppStateParts(DesktopPlatform &platform, std::function<void()> bell)
        : sounds(std::move(bell)),
          permissions(platform.accessibility(), platform.windowCapture(), platform.audioInput()),
          modelStore(ModelStore::defaultOptions()),
          historyStore(backgroundLoaded(HistoryStore::defaultOptions())),
          agentModelStore(AgentModelStore::defaultOptions()),
          agentConversationStore(backgroundLoaded(AgentConversationStore::defaultOptions())),
          recorder(platform.audioInput()),
          hotKeys(platform.hotKeys()),
          capture(platform.capture()),
          notifications(platform.notifications())
    {
    }

    QtTimers timers;
    QtSoundPlayer sounds;
    DesktopPermissionProbe permissions;
    QtWindowActivation windows;
    DesktopSystemLinks links;
    // Read only when the migration asks for it.
    std::unique_ptr<JsonFileSettingsStore> legacySettings;
    ModelStore modelStore;
    HistoryStore historyStore;
    AgentModelStore agentModelStore;
    AgentConversationStore agentConversationStore;
    AudioRecorder recorder;
    WhisperRunner whisper;
    HotKeyManager hotKeys;
    AgentContextCaptureService capture;
    AgentRuntimeService runtime;
    AgentNotificationService notifications;
};

// m_parts is made first, so every reference passed to AppState below points at a live member.
DesktopAppState::DesktopAppState(DesktopPlatform &platform, Windows windows)
    : m_parts(std::make_unique<DesktopAppStateParts>(platform, std::move(windows.bell)))
{
    DesktopAppStateParts &p = *m_parts;
    // The services struct is filled by designated fields; the two window factories are moved in,
    // leaving windows without them.
    m_state = std::make_unique<AppState>(AppStateServices{
        .timers = p.timers,
        .settings = platform.settings(),
        .legacySettings = [&p]() -> const SettingsStore * {
            // The legacy file is opened read-only on the first call that finds it on disk and
            // kept; while the file is missing each call checks again and returns null.
            if (!p.legacySettings && QFileInfo::exists(JsonFileSettingsStore::legacyPath()))
                p.legacySettings = std::make_unique<JsonFileSettingsStore>(JsonFileSettingsStore::legacyPath(),
                                                                           JsonFileSettingsStore::Mode::ReadOnly);
            return p.legacySettings.get();
        },
        .permissions = p.permissions,
        .modelStore = p.modelStore,
        .historyStore = p.historyStore,
        .agentModelStore = p.agentModelStore,
        .agentConversationStore = p.agentConversationStore,
        .recorder = p.recorder,
        .whisper = p.whisper,
        .hotKeys = p.hotKeys,
        .capture = p.capture,
        .clipboard = platform.clipboard(),
        .keyring = platform.secretStore(),
        .runtime = p.runtime,
        .notifications = p.notifications,
        .sounds = p.sounds,
        .windows = windows.activation ? *windows.activation : static_cast<WindowActivation &>(p.windows),
        .links = p.links,
        .makeOverlay = std::move(windows.makeOverlay),
        .makeResultPanel = std::move(windows.makeResultPanel),
    });
    AppState *state = m_state.get();
    // Keystroke refusals from the platform are passed on to the state.
    platform.whenKeystrokesRefused(state, [state] { state->tellKeystrokesRefused(); });
}

// The state refers to every part, so it goes first.
DesktopAppState::~DesktopAppState() { m_state.reset(); }

std::unique_ptr<DesktopAppState> makeAppState(DesktopPlatform &platform, DesktopAppState::Windows windows)
{
    return std::make_unique<DesktopAppState>(platform, std::move(windows));
}

} // namespace sorvane
