// The cloud providers' API keys: read from the system keyring at start, saved and removed
// there, and which providers they make usable.

#include "State/AppState.h"

#include "State/APIKeyOperations.h"

#include <QPointer>

namespace sorvane {

namespace {

const QList<AgentWritingProvider> cloudProviders{AgentWritingProvider::OpenAI, AgentWritingProvider::Gemini,
                                                 AgentWritingProvider::Mistral};

} // namespace

void AppState::makeCloudKeychains()
{
    // The stores and services were made by the caller in their order; the key stores
    // come here, in the order openAI, gemini, mistral.
    for (const auto provider : cloudProviders)
        if (auto store = CloudAPIKeychainStore::forProvider(provider, m_services.keyring))
            m_cloudKeychains.emplace(provider, std::move(*store));
}

QCoro::Task<void> AppState::loadCloudKeys()
{
    QPointer<AppState> self(this);
    QSet<AgentWritingProvider> configured;
    QHash<AgentWritingProvider, CloudAPIKeychainError> errors;
    for (const auto provider : cloudProviders) {
        const auto found = m_cloudKeychains.find(provider);
        if (found == m_cloudKeychains.end())
            continue;
        // A copy: the store outlives nothing across the wait but itself.
        const CloudAPIKeychainStore store = found->second;
        // load() reads the current item and, without one, copies the legacy one over.
        const auto loaded = co_await store.load();
        if (!self)
            co_return;
        // A legacy key that fails validation is no key; any other failure is the
        // keyring's (locked, not running) and says nothing about the key.
        if (!loaded && loaded.error().kind() != CloudAPIKeychainError::Kind::InvalidKey)
            errors.insert(provider, loaded.error());
        else if (loaded && loaded.value())
            configured.insert(provider);
    }
    // Keys saved while the keyring was answering count too, and keys removed meanwhile
    // are gone whatever the load read.
    configured.unite(m_configuredCloudProviders);
    configured.subtract(m_cloudKeysRemovedWhileLoading);
    for (const auto provider : std::as_const(m_cloudKeysRemovedWhileLoading))
        errors.remove(provider);
    m_cloudKeysRemovedWhileLoading.clear();
    m_cloudKeyLoadErrors = errors;
    if (configured != m_configuredCloudProviders) {
        m_configuredCloudProviders = configured;
        Q_EMIT configuredCloudProvidersChanged();
    }
    m_cloudKeysLoaded = true;
    Q_EMIT cloudKeysLoadedChanged();
    applyProviderFallback();
    refreshHotKeys();
}

void AppState::applyProviderFallback()
{
    const AgentWritingProvider provider = m_agentSettings.writingProvider;
    if (isAPIKeyConfigured(provider))
        return;
    // A keyring that could not be read is not a missing key: keep the user's choice.
    if (m_cloudKeyLoadErrors.contains(provider))
        return;
    AgentSettings settings = m_agentSettings;
    settings.writingProvider = AgentWritingProvider::Local;
    setAgentSettings(settings);
}

std::optional<CloudAPIKeychainError> AppState::cloudKeyLoadError(AgentWritingProvider provider) const
{
    const auto found = m_cloudKeyLoadErrors.constFind(provider);
    if (found == m_cloudKeyLoadErrors.cend())
        return std::nullopt;
    return *found;
}

void AppState::noteCloudKeyRead(AgentWritingProvider provider,
                                const Result<std::optional<QString>, CloudAPIKeychainError> &read)
{
    // The latest read is what is known of the key: a keyring unlocked since the start
    // gives it, one that refuses again says so at the key's row.
    bool changed = false;
    if (!read && read.error().kind() != CloudAPIKeychainError::Kind::InvalidKey) {
        const auto known = m_cloudKeyLoadErrors.constFind(provider);
        changed = known == m_cloudKeyLoadErrors.cend() || !(*known == read.error());
        m_cloudKeyLoadErrors.insert(provider, read.error());
    } else {
        changed = m_cloudKeyLoadErrors.remove(provider) > 0;
        if (read && read.value() && !m_configuredCloudProviders.contains(provider)) {
            m_configuredCloudProviders.insert(provider);
            changed = true;
        } else if (read && !read.value() && m_configuredCloudProviders.remove(provider)) {
            // Removed outside the program since it was read: the next Command is refused at once.
            changed = true;
        }
    }
    if (changed)
        Q_EMIT configuredCloudProvidersChanged();
}

const CloudAPIKeychainStore *AppState::cloudKeychain(AgentWritingProvider provider) const
{
    const auto found = m_cloudKeychains.find(provider);
    return found == m_cloudKeychains.end() ? nullptr : &found->second;
}

QCoro::Task<Result<Done, CloudAPIKeychainError>> AppState::saveAPIKey(QString key, AgentWritingProvider provider)
{
    const CloudAPIKeychainStore *found = cloudKeychain(provider);
    if (!found)
        co_return Done{};
    const CloudAPIKeychainStore store = *found;
    QPointer<AppState> self(this);
    auto saved = co_await store.save(key);
    if (!saved || !self)
        co_return saved;
    m_cloudKeyLoadErrors.remove(provider);
    m_cloudKeysRemovedWhileLoading.remove(provider);
    if (!m_configuredCloudProviders.contains(provider)) {
        m_configuredCloudProviders.insert(provider);
        Q_EMIT configuredCloudProvidersChanged();
    }
    co_return saved;
}

QCoro::Task<Result<Done, CloudAPIKeychainError>> AppState::removeAPIKey(AgentWritingProvider provider)
{
    const CloudAPIKeychainStore *found = cloudKeychain(provider);
    if (!found)
        co_return Done{};
    const CloudAPIKeychainStore store = *found;
    QPointer<AppState> self(this);
    auto removed = co_await store.remove();
    if (!removed || !self)
        co_return removed;
    m_cloudKeyLoadErrors.remove(provider);
    if (!m_cloudKeysLoaded)
        m_cloudKeysRemovedWhileLoading.insert(provider);
    if (m_configuredCloudProviders.remove(provider))
        Q_EMIT configuredCloudProvidersChanged();
    if (m_agentSettings.writingProvider == provider) {
        AgentSettings settings = m_agentSettings;
        settings.writingProvider = AgentWritingProvider::Local;
        setAgentSettings(settings);
    }
    co_return removed;
}

void AppState::beginSaveAPIKey(const QString &key, AgentWritingProvider provider)
{
    QPointer<AppState> self(this);
    [](QPointer<AppState> self, QString key, AgentWritingProvider provider) -> QCoro::Task<void> {
        const auto saved = co_await self->saveAPIKey(key, provider);
        if (self)
            Q_EMIT self->apiKeyOperationFinished(provider, saved.ok(), saved.ok() ? QString() : saved.error().message());
    }(self, key, provider);
}

void AppState::beginRemoveAPIKey(AgentWritingProvider provider)
{
    QPointer<AppState> self(this);
    [](QPointer<AppState> self, AgentWritingProvider provider) -> QCoro::Task<void> {
        const auto removed = co_await self->removeAPIKey(provider);
        if (self)
            Q_EMIT self->apiKeyOperationFinished(provider, removed.ok(), removed.ok() ? QString() : removed.error().message());
    }(self, provider);
}

bool AppState::isAPIKeyConfigured(AgentWritingProvider provider) const
{
    return provider == AgentWritingProvider::Local || m_configuredCloudProviders.contains(provider);
}

QVariantList AppState::configuredCloudProviderList() const
{
    QVariantList list;
    for (const auto provider : cloudProviders)
        if (m_configuredCloudProviders.contains(provider))
            list.append(QVariant::fromValue(provider));
    return list;
}

} // namespace sorvane
