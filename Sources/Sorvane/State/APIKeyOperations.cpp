/*
 * Runs key saves and removals one at a time through a queue. save and remove check m_pending
 * first; enqueue marks the provider pending and calls runNext, which starts a job only while no
 * other job runs (m_running). run awaits AppState's keyring call, builds the message for the key
 * row, clears the pending mark, emits finished and then starts the next job. A save that succeeds
 * also makes the provider's model active through applySaved.
 */
#include "State/APIKeyOperations.h"

#include "Services/Command/AgentModelStore.h"
#include "Services/Command/CloudAPIKeychainStore.h"
#include "Settings/SettingsTexts.h"
#include "State/AppState.h"

#include <QPointer>

namespace sorvane {

APIKeyOperations::APIKeyOperations(AppState &state, QObject *parent) : QObject(parent), m_state(state) {}

QVariantList APIKeyOperations::pendingProviders() const
{
    // The list follows the order of keyProviders() rather than the set's order, and each entry is
    // the provider's integer value, the form QML compares with.
    QVariantList list;
    for (const auto provider : SettingsTexts::keyProviders())
        if (m_pending.contains(provider))
            list.append(int(provider));
    return list;
}

bool APIKeyOperations::isPending(AgentWritingProvider provider) const { return m_pending.contains(provider); }

bool APIKeyOperations::save(AgentWritingProvider provider, const QString &key)
{
    if (!SettingsTexts::canSaveKey(key, isPending(provider)))
        return false;
    return enqueue({provider, false, key});
}

bool APIKeyOperations::remove(AgentWritingProvider provider)
{
    if (isPending(provider))
        return false;
    return enqueue({provider, true, {}});
}

bool APIKeyOperations::enqueue(Job job)
{
    // Local has no key: nothing is queued and nothing is marked pending.
    if (job.provider == AgentWritingProvider::Local)
        return false;
    m_pending.insert(job.provider);
    m_queue.enqueue(std::move(job));
    // pendingChanged is emitted before runNext, so a screen sees the provider as pending even when
    // its job starts right away.
    Q_EMIT pendingChanged();
    runNext();
    return true;
}

void APIKeyOperations::runNext()
{
    // While a job runs, new jobs wait here; run calls runNext again when its job ends.
    if (m_running || m_queue.isEmpty())
        return;
    m_running = true;
    // The task run returns is not awaited here. The job completes inside run, which then starts
    // the next job itself.
    run(m_queue.dequeue());
}

QCoro::Task<void> APIKeyOperations::run(Job job)
{
    // This object may be destroyed while the keyring call is pending; the guard lets the coroutine
    // end without touching it.
    QPointer<APIKeyOperations> self(this);
    auto task = job.removal ? m_state.removeAPIKey(job.provider) : m_state.saveAPIKey(job.key, job.provider);
    const auto outcome = co_await std::move(task);
    // When the object is gone, no pending mark, flag or signal is touched, because nothing is left
    // to read them.
    if (!self)
        co_return;
    QString message;
    if (!outcome) {
        message = outcome.error().message();
    } else if (job.removal) {
        message = SettingsTexts::removedMessage();
    } else {
        // applySaved runs before the pending mark is cleared, so the settings have already changed
        // when finished is emitted.
        message = SettingsTexts::savedMessage(applySaved(job.provider));
    }
    m_pending.remove(job.provider);
    m_running = false;
    Q_EMIT pendingChanged();
    Q_EMIT finished(job.provider, job.removal, outcome.ok(), message);
    // self is checked again because a slot connected to finished may have destroyed this object.
    if (self)
        runNext();
}

QString APIKeyOperations::applySaved(AgentWritingProvider provider)
{
    // The model whose "Key" led here, else the provider's default.
    const std::optional<QString> requested = m_state.takeAPIKeyModelRequest(provider);
    // takeAPIKeyModelRequest clears the request it returns, so a model asked for through "Key"
    // applies to one save of that same provider only.
    const QString model = requested.value_or(SettingsTexts::defaultModelID(provider));
    const auto descriptor = m_state.agentModelStore().descriptor(model);
    // A model missing from the catalogue falls back to the provider default's name, and from there
    // to the provider's display name.
    const QString name = descriptor ? descriptor->name : defaultModelName(provider);
    // Two assignments, as a user choosing the model and then the provider would make.
    AgentSettings settings = m_state.agentSettings();
    switch (provider) {
    case AgentWritingProvider::OpenAI: settings.selectedOpenAIModelID = model; break;
    case AgentWritingProvider::Gemini: settings.selectedGeminiModelID = model; break;
    case AgentWritingProvider::Mistral: settings.selectedMistralModelID = model; break;
    // enqueue refuses Local, so this case is never reached from a job. If it were, it would return
    // the name and leave the settings unchanged.
    case AgentWritingProvider::Local: return name;
    }
    m_state.setAgentSettings(settings);
    // The settings are read back after the first write, so the provider change starts from
    // whatever that write produced.
    settings = m_state.agentSettings();
    settings.writingProvider = provider;
    m_state.setAgentSettings(settings);
    // Only a key's banner is settled by a saved key; a permission banner stays.
    if (SettingsTexts::savingKeyClearsBanner(m_state.errorResolution()))
        m_state.setErrorResolution(std::nullopt);
    return name;
}

QString APIKeyOperations::defaultModelName(AgentWritingProvider provider) const
{
    // The provider's default model is looked up in the catalogue. If it is not there, the
    // provider's display name is used.
    if (const auto descriptor = m_state.agentModelStore().descriptor(SettingsTexts::defaultModelID(provider)))
        return descriptor->name;
    return providerDisplayName(provider);
}

QString APIKeyOperations::loadError(AgentWritingProvider provider) const
{
    const auto error = m_state.cloudKeyLoadError(provider);
    // A provider whose keys loaded without error gives an empty string, which the screen shows as
    // no error.
    return error ? error->message() : QString();
}

} // namespace sorvane
