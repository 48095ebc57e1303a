/*
 * Assembles an AppState for tests from the platform's fakes. Settings writes and hot-key
 * registrations pass through logging wrappers into the shared `log`, and the keyring is wrapped so
 * a test can hold back its reads and writes. The constructor makes these wrappers, and build()
 * then makes the stores and services in order and hands references to them to AppState. Public
 * fields set before build() choose the file locations, catalogue, overrides and factories, and the
 * destructor tears everything down, the state first.
 */
#include "TestAppState.h"

#include "SpeechModelFiles.h"
#include "TestPaths.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>

namespace sorvane::testing {

// Settings writes go to the platform's memory store and into the shared log.
class LoggingSettingsStore final : public SettingsStore {
public:
    // Only references are held, so the wrapped store and the log must outlive this wrapper.
    LoggingSettingsStore(SettingsStore &store, QStringList &log) : m_store(store), m_log(log) {}
    // Reads pass through unlogged; only changes reach the log.
    std::optional<SettingValue> value(const QString &key) const override { return m_store.value(key); }
    void setValue(const QString &key, const SettingValue &value) override
    {
        m_log.append(QStringLiteral("set ") + key);
        m_store.setValue(key, value);
    }
    void remove(const QString &key) override
    {
        m_log.append(QStringLiteral("remove ") + key);
        m_store.remove(key);
    }
    QStringList keys() const override { return m_store.keys(); }
    QJsonObject undecodedEntries() const override { return m_store.undecodedEntries(); }
    // An undecoded entry is logged as "set", like any other write.
    void setUndecodedEntry(const QString &key, const QJsonValue &stored) override
    {
        m_log.append(QStringLiteral("set ") + key);
        m_store.setUndecodedEntry(key, stored);
    }
    // Notices pass through and are not logged.
    void setNotice(Notice notice) override { m_store.setNotice(std::move(notice)); }

private:
    SettingsStore &m_store;
    QStringList &m_log;
};

// Registrations go to the platform's fake backend and into the shared log.
class LoggingHotKeyBackend final : public HotKeyBackend {
public:
    LoggingHotKeyBackend(HotKeyBackend &backend, QStringList &log) : m_backend(backend), m_log(log)
    {
        // These connections link signal to signal, so the backend's events are re-emitted from
        // this wrapper, which is what HotKeyManager is given.
        connect(&backend, &HotKeyBackend::hotKeyEvent, this, &HotKeyBackend::hotKeyEvent);
        connect(&backend, &HotKeyBackend::registrationRefused, this, &HotKeyBackend::registrationRefused);
        connect(&backend, &HotKeyBackend::triggersChanged, this, &HotKeyBackend::triggersChanged);
    }
    HotKeyService service() const override { return m_backend.service(); }
    QString triggerDescription(quint32 id) const override { return m_backend.triggerDescription(id); }
    Result<HotKeyReference, HotKeyError> registerHotKey(quint32 keyCode, HotKeyModifiers modifiers, quint32 id) override
    {
        // The line is logged before the call, so a refused registration still appears as "hotkey
        // +id"; only a success is remembered for unregistering.
        m_log.append(QStringLiteral("hotkey +%1").arg(id));
        auto result = m_backend.registerHotKey(keyCode, modifiers, id);
        if (result)
            m_ids.insert(result.value().value, id);
        return result;
    }
    void unregisterHotKey(HotKeyReference reference) override
    {
        // The reference is mapped back to the id it was registered with; an unknown reference
        // takes the default 0 and logs "hotkey -0".
        m_log.append(QStringLiteral("hotkey -%1").arg(m_ids.take(reference.value)));
        m_backend.unregisterHotKey(reference);
    }

private:
    HotKeyBackend &m_backend;
    QStringList &m_log;
    QHash<quint64, quint32> m_ids;
};

// The fake keyring behind a lock: while locked, reads wait for the unlock.
class GatedSecretStore final : public QObject, public SecretStore {
    Q_OBJECT
public:
    GatedSecretStore(std::shared_ptr<SecretStore> keyring, QStringList &log) : m_keyring(std::move(keyring)), m_log(log) {}

    bool locked = false;
    bool writesHeld = false;
    std::function<void(const QString &)> afterRead;
    void unlock()
    {
        // The flag is cleared before the signal, so the reads it wakes can leave their loop.
        locked = false;
        Q_EMIT unlocked();
    }
    void releaseWrites()
    {
        writesHeld = false;
        Q_EMIT writesReleased();
    }

    QCoro::Task<ReadResult> read(QString service, QString account) override
    {
        // The flag is checked again after each signal, so a keyring that is locked again before a
        // waiting read resumes keeps that read waiting. The log line is written only once the read
        // goes ahead.
        while (locked)
            co_await qCoro(this, &GatedSecretStore::unlocked);
        m_log.append(QStringLiteral("keyring read ") + service);
        auto read = m_keyring->read(service, account);
        auto result = co_await std::move(read);
        // The hook runs after the inner read finishes and before the caller gets its result.
        if (afterRead)
            afterRead(service);
        co_return result;
    }
    QCoro::Task<Status> write(QString service, QString account, QByteArray data) override
    {
        // Writes and removals share one gate, separate from the lock on reads.
        while (writesHeld)
            co_await qCoro(this, &GatedSecretStore::writesReleased);
        m_log.append(QStringLiteral("keyring write ") + service);
        co_return co_await m_keyring->write(service, account, data);
    }
    QCoro::Task<Status> remove(QString service, QString account) override
    {
        while (writesHeld)
            co_await qCoro(this, &GatedSecretStore::writesReleased);
        m_log.append(QStringLiteral("keyring remove ") + service);
        co_return co_await m_keyring->remove(service, account);
    }

Q_SIGNALS:
    void unlocked();
    void writesReleased();

private:
    std::shared_ptr<SecretStore> m_keyring;
    QStringList &m_log;
};

TestAppState::TestAppState()
{
    // The wrappers exist from construction, so the keyring controls work before build().
    m_hotKeyBackend = std::make_unique<LoggingHotKeyBackend>(*fakes.hotKeys, log);
    m_keyring = std::make_shared<GatedSecretStore>(fakes.secretStore, log);
    runtimeExecutable = folder.filePath(QStringLiteral("no-runtime"));
    // The models folder is made up front, ready for placeSpeechModelFile().
    QDir().mkpath(modelsFolder());
}

TestAppState::~TestAppState()
{
    // The state goes first: it refers to everything below; then the services, which
    // refer to the logging fakes.
    m_state.reset();
    // The rest go in exactly the reverse of the order in which build() makes them.
    notifications.reset();
    runtime.reset();
    capture.reset();
    hotKeys.reset();
    whisper.reset();
    recorder.reset();
    agentConversationStore.reset();
    agentModelStore.reset();
    historyStore.reset();
    modelStore.reset();
}

QString TestAppState::modelsFolder() const { return folder.filePath(QStringLiteral("models")); }

void TestAppState::placeSpeechModelFile(const QString &modelID)
{
    // An unknown id writes no file, but it still signals the store below.
    const SpeechModel *model = SpeechModel::find(modelID);
    if (model) {
        const QString path = QDir(modelsFolder()).filePath(model->fileName);
        writeFile(path, asSpeechModelFile());
        // Outside the tests' environment (a benchmark) the catalogue's real size holds: the
        // file grows to it sparsely, which costs no disk.
        QFile file(path);
        // The file only grows here; when the catalogue's size equals the size already written, it
        // is left as it is.
        if (file.size() < model->byteSize)
            file.resize(model->byteSize);
    }
    if (modelStore) // a store that exists already hears of the new file through its revision
        Q_EMIT modelStore->revisionChanged();
}

// lockKeyring and holdKeyringWrites only set flags; unlockKeyring and releaseKeyringWrites also
// wake the calls that are waiting.
void TestAppState::lockKeyring() { m_keyring->locked = true; }
void TestAppState::unlockKeyring() { m_keyring->unlock(); }
bool TestAppState::keyringLocked() const { return m_keyring->locked; }
void TestAppState::holdKeyringWrites() { m_keyring->writesHeld = true; }
void TestAppState::releaseKeyringWrites() { m_keyring->releaseWrites(); }
void TestAppState::afterKeyringRead(std::function<void(const QString &)> hook) { m_keyring->afterRead = std::move(hook); }

AppState &TestAppState::build()
{
    // A settingsOverride store replaces the platform's fake, but its writes still pass through the
    // logging wrapper.
    m_settings = std::make_unique<LoggingSettingsStore>(settingsOverride ? *settingsOverride : *fakes.settings, log);

    // The stores and services, in the order the state expects them made.
    ModelStore::Options models = ModelStore::defaultOptions();
    HistoryStore::Options history = HistoryStore::defaultOptions();
    AgentModelStore::Options agentModels = AgentModelStore::defaultOptions();
    AgentConversationStore::Options conversations = AgentConversationStore::defaultOptions();
    // Unless default locations are asked for, each store's files go under the test folder and no
    // bundled speech model is offered.
    if (!storesAtDefaultLocations) {
        models.modelsDirectory = modelsFolder();
        models.bundledModel.reset();
        history.path = folder.filePath(QStringLiteral("history.json"));
        history.recordingsFolder = folder.filePath(QStringLiteral("recordings"));
        agentModels.modelsFolder = folder.filePath(QStringLiteral("agent-models"));
        agentModels.customModelsFile = folder.filePath(QStringLiteral("custom-agent-models.json"));
        conversations.filePath = folder.filePath(QStringLiteral("conversations.json"));
        conversations.attachmentsRoot = folder.filePath(QStringLiteral("attachments"));
    }
    conversations.loadInBackground = conversationsLoadInBackground;
    agentModels.onDeviceModel = onDeviceModel;
    models.catalog = speechCatalog;
    modelStore = std::make_unique<ModelStore>(models);
    historyStore = std::make_unique<HistoryStore>(history);
    agentModelStore = std::make_unique<AgentModelStore>(agentModels);
    agentConversationStore = std::make_unique<AgentConversationStore>(conversations);

    recorder = std::make_unique<AudioRecorder>(*fakes.audioInput);
    whisper = std::make_unique<WhisperRunner>(engineLocator);
    hotKeys = std::make_unique<HotKeyManager>(*m_hotKeyBackend);
    capture = std::make_unique<AgentContextCaptureService>(fakes.platform->capture());
    AgentRuntimeService::Options runtimeOptions;
    runtimeOptions.executableOverride = runtimeExecutable;
    runtime = std::make_unique<AgentRuntimeService>(runtimeOptions);
    notifications = std::make_unique<AgentNotificationService>(*fakes.notifications);

    AppStateServices services{
        .timers = timers,
        .settings = *m_settings,
        .legacySettings = [this]() -> const SettingsStore * {
            // Each request from AppState is counted. An override wins over withLegacySettings, and
            // with neither set, no legacy store is given.
            ++legacySettingsReads;
            return legacySettingsOverride ? legacySettingsOverride : withLegacySettings ? &legacySettings : nullptr;
        },
        .permissions = permissions,
        .modelStore = *modelStore,
        .historyStore = *historyStore,
        .agentModelStore = *agentModelStore,
        .agentConversationStore = *agentConversationStore,
        .recorder = *recorder,
        .whisper = *whisper,
        .hotKeys = *hotKeys,
        .capture = *capture,
        .clipboard = *fakes.clipboard,
        .keyring = m_keyring,
        .runtime = *runtime,
        .notifications = *notifications,
        .sounds = sounds,
        .windows = windows,
        .links = links,
        .makeOverlay = [this](AppState &) -> std::unique_ptr<OverlayPresenter> {
            auto presenter = std::make_unique<RecordingOverlayPresenter>();
            // AppState takes ownership of the presenter; the raw pointer lets the test look at it
            // afterwards.
            overlay = presenter.get();
            return presenter;
        },
        .makeResultPanel = [this](AppState &state) -> std::unique_ptr<AgentResultPresenter> {
            // When a factory is set, it makes the panel and resultPanel is not filled in here.
            if (resultPanelFactory)
                return resultPanelFactory(state);
            auto presenter = std::make_unique<RecordingAgentResultPresenter>();
            resultPanel = presenter.get();
            return presenter;
        },
    };
    // The services struct carries references to the members made above, so those members must stay
    // alive as long as this state does.
    m_state = std::make_unique<AppState>(std::move(services));
    return *m_state;
}

} // namespace sorvane::testing

#include "TestAppState.moc"
