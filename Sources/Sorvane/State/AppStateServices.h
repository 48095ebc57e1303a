#pragma once

// What the application state is built over (AppState.h), and the classes the state names
// without needing their definitions.

#include <QtGlobal>

#include <functional>
#include <memory>

namespace sorvane {

class AgentContextCaptureService;
class AgentConversationStore;
class AgentModelStore;
class AgentNotificationService;
class AgentPasteCoordinator;
class AgentResultPresenter;
class AgentRuntimeService;
struct AgentRuntimeEvent;
class AppState;
class AudioRecorder;
class HistoryStore;
class HotKeyManager;
class ModelStore;
class OverlayPresenter;
class PermissionProbe;
class SecretStore;
class SettingsStore;
class SoundPlayer;
class SpeechModelDownload;
class SystemClipboard;
class SystemLinks;
class TimerHandle;
class Timers;
class WhisperRunner;
class WindowActivation;

// Everything the state works through. The program builds these from the desktop's
// services (makeAppState); tests build them from fakes. The stores and services are
// made, in this order, before the state: speech models, history (loaded), writing
// models, conversations, recorder, hot keys, capture, runtime, notifications. The
// state owns none of them and never outlives them.
struct AppStateServices {
    Timers &timers;
    SettingsStore &settings;
    // The earlier product's settings, asked for by the migration only while it is due (the
    // file is read then, not at every start); none: nothing to migrate.
    std::function<const SettingsStore *()> legacySettings;
    PermissionProbe &permissions;
    ModelStore &modelStore;
    HistoryStore &historyStore;
    AgentModelStore &agentModelStore;
    AgentConversationStore &agentConversationStore;
    AudioRecorder &recorder;
    const WhisperRunner &whisper;
    HotKeyManager &hotKeys;
    AgentContextCaptureService &capture;
    // The platform's one clipboard, the one the capture service works on: Dictation's
    // snapshot, write, restore and change count go through it as Command's capture and
    // paste do.
    SystemClipboard &clipboard;
    // The keyring behind the three cloud-key stores.
    std::shared_ptr<SecretStore> keyring;
    AgentRuntimeService &runtime;
    AgentNotificationService &notifications;
    SoundPlayer &sounds;
    WindowActivation &windows;
    SystemLinks &links;
    // Make the overlay and the Command panels on first use; each may refer back to the
    // state, never owning it. Without a factory the state works without that window.
    std::function<std::unique_ptr<OverlayPresenter>(AppState &)> makeOverlay;
    std::function<std::unique_ptr<AgentResultPresenter>(AppState &)> makeResultPanel;
};

} // namespace sorvane
