#include "HomeAttentionModel.h"

namespace sorvane {

HomeAttentionModel::HomeAttentionModel(QObject *parent) : KeyedListModel<AttentionItem>(parent) {}

void HomeAttentionModel::setState(AppState *state)
{
    if (state == m_state)
        return;
    if (m_state)
        disconnect(m_state, nullptr, this, nullptr);
    m_state = state;
    if (m_state) {
        for (auto signal : {&AppState::accessibilityGrantedChanged, &AppState::microphoneGrantedChanged,
                            &AppState::pendingPreferredSpeechModelIDChanged,
                            &AppState::preferredSpeechModelDownloadErrorChanged, &AppState::selectedModelChanged,
                            &AppState::selectedModelIDChanged, &AppState::canDictateChanged,
                            &AppState::selectedAgentModelChanged, &AppState::configuredCloudProvidersChanged,
                            &AppState::agentSettingsChanged})
            connect(m_state, signal, this, &HomeAttentionModel::refresh);
        const ModelStore *store = &m_state->modelStore();
        for (auto signal : {&ModelStore::revisionChanged, &ModelStore::progressChanged,
                            &ModelStore::activeDownloadsChanged, &ModelStore::failuresChanged})
            connect(store, signal, this, &HomeAttentionModel::refresh);
    }
    refresh();
    Q_EMIT stateChanged();
}

AttentionInputs HomeAttentionModel::inputsOf(const AppState &state)
{
    AttentionInputs inputs;
    inputs.accessibilityGranted = state.accessibilityGranted();
    inputs.accessibilityGrantSeen = state.accessibilityGrantSeen();
    inputs.microphoneGranted = state.microphoneGranted();
    inputs.onboardingModelPending = state.pendingPreferredSpeechModelID().has_value();
    inputs.preferredSpeechModelDownloadError = state.preferredSpeechModelDownloadError();
    const std::optional<SpeechModel> model = state.selectedModel();
    inputs.speechModelSelected = model.has_value();
    inputs.selectedModelFileExists = model && state.modelStore().isPresent(*model);
    if (const auto missing = state.missingSpeechModel()) {
        const ModelStore &store = state.modelStore();
        inputs.missingSpeechModelName = missing->name;
        if (store.activeDownloads().contains(missing->id))
            inputs.missingSpeechModelProgress = store.progress().value(missing->id, 0.0);
        if (state.pendingPreferredSpeechModelID() == missing->id && state.preferredSpeechModelDownloadError())
            inputs.missingSpeechModelFailure = state.preferredSpeechModelDownloadError();
        else if (store.failures().contains(missing->id))
            inputs.missingSpeechModelFailure = store.failures().value(missing->id);
    }
    if (const auto agentModel = state.selectedAgentModel())
        inputs.selectedAgentModelProvider = agentModel->provider;
    inputs.configuredCloudProviders = state.configuredCloudProviders().values();
    inputs.chosenOnDeviceModelAbsent = state.chosenOnDeviceModelAbsent();
    return inputs;
}

void HomeAttentionModel::refresh()
{
    const int before = rowCount();
    replaceRows(m_state ? HomeScreen::attentionItems(inputsOf(*m_state)) : QList<AttentionItem>{});
    if (rowCount() != before)
        Q_EMIT countChanged();
}

void HomeAttentionModel::activate(const QString &itemId)
{
    for (const AttentionItem &item : rows())
        if (item.id == itemId)
            return run(item.action, item);
}

void HomeAttentionModel::activateSecondary(const QString &itemId)
{
    for (const AttentionItem &item : rows())
        if (item.id == itemId && !item.secondaryActionTitle.isEmpty())
            return run(item.secondaryAction, item);
}

void HomeAttentionModel::run(AttentionAction action, const AttentionItem &item)
{
    if (!m_state)
        return;
    switch (action) {
    case AttentionAction::AllowAccessibility:
        m_state->requestAccessibility();
        break;
    case AttentionAction::RequestMicrophone:
        m_state->requestMicrophone();
        break;
    case AttentionAction::ShowModels:
        m_state->setSelectedSection(AppSection::Models);
        break;
    case AttentionAction::AddAPIKey:
        if (item.provider)
            m_state->openAPIKeySettings(*item.provider);
        break;
    case AttentionAction::GetSpeechModel:
        m_state->getMissingSpeechModel();
        break;
    case AttentionAction::OpenModelsFolder:
        m_state->openModelsFolder();
        break;
    }
}

QVariant HomeAttentionModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const AttentionItem &item = rows().at(index.row());
    switch (role) {
    case ItemIdRole:
        return item.id;
    case Qt::DisplayRole:
    case TitleRole:
        return item.title;
    case DetailRole:
        return item.detail;
    case ActionTitleRole:
        return item.actionTitle;
    case SecondaryActionTitleRole:
        return item.secondaryActionTitle;
    default:
        return {};
    }
}

QHash<int, QByteArray> HomeAttentionModel::roleNames() const
{
    return {{ItemIdRole, "itemId"}, {TitleRole, "title"}, {DetailRole, "detail"}, {ActionTitleRole, "actionTitle"},
            {SecondaryActionTitleRole, "secondaryActionTitle"}};
}

} // namespace sorvane
