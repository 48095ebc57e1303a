#include "HomeAttentionModel.h"

#include "MainScreens.h"
#include "MainWindow/ModelSheetRules.h"
#include "Shell/ControlCommand.h"

#include <algorithm>

namespace sorvane {

HomeAttentionModel::HomeAttentionModel(QObject *parent)
    : KeyedListModel<AttentionItem>(parent)
{
}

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
                            &AppState::agentSettingsChanged, &AppState::shortcutStandingChanged,
                            &AppState::toggleShortcutChanged, &AppState::pushToTalkShortcutChanged,
                            &AppState::agentShortcutChanged, &AppState::agentScreenshotShortcutChanged,
                            &AppState::cancelShortcutChanged, &AppState::keptRecordingChanged,
                            &AppState::historyNoticeChanged, &AppState::desktopTriggersChanged})
            connect(m_state, signal, this, &HomeAttentionModel::refresh);
        connect(m_state->delivery(), &DesktopDelivery::changed, this, &HomeAttentionModel::refresh);
        const ModelStore *store = &m_state->modelStore();
        for (auto signal : {&ModelStore::revisionChanged, &ModelStore::activeDownloadsChanged,
                            &ModelStore::failuresChanged})
            connect(store, signal, this, &HomeAttentionModel::refresh);
        connect(store, &ModelStore::progressChanged, this, &HomeAttentionModel::downloadProgressed);
    }
    refresh();
    Q_EMIT stateChanged();
}

QList<RefusedShortcut> HomeAttentionModel::refusedShortcutsOf(const AppState &state)
{
    // Listed in the order of their recorders (Cancel before the profiles), whatever the
    // order of registration.
    QList<ShortcutSlot> slots = state.shortcutSlots();
    std::stable_partition(slots.begin(), slots.end(), [](const ShortcutSlot &slot) {
        return !slot.recorder.startsWith(QLatin1String("profile:"));
    });
    QList<RefusedShortcut> refused;
    for (const ShortcutSlot &slot : std::as_const(slots))
        if (const QString reason = state.shortcutRefusal(slot.recorder); !reason.isEmpty())
            refused.append({slot.recorder, slot.name, slot.shortcut.displayName(), reason});
    return refused;
}

AttentionInputs HomeAttentionModel::inputsOf(const AppState &state, bool globalShortcutsAvailable)
{
    AttentionInputs inputs;
    inputs.accessibilityGranted = state.accessibilityGranted();
    inputs.accessibilityGrantSeen = state.accessibilityGrantSeen();
    inputs.autoPasteAvailable = state.delivery()->keystrokesPaste();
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
        if (const SpeechModelFile file = store.file(*missing); file.state == SpeechModelFile::State::NotAModel)
            inputs.missingSpeechModelNotAModelSize = file.size;
        inputs.missingSpeechModelFailedAttempts = store.failedAttempts(missing->id);
        inputs.missingSpeechModelFileName = missing->fileName;
        inputs.modelsFolder = store.modelsDirectory();
    }
    if (const auto agentModel = state.selectedAgentModel())
        inputs.selectedAgentModelProvider = agentModel->provider;
    inputs.configuredCloudProviders = state.configuredCloudProviders().values();
    for (const AgentWritingProvider provider : {AgentWritingProvider::OpenAI, AgentWritingProvider::Gemini,
                                                AgentWritingProvider::Mistral})
        if (state.cloudKeyLoadError(provider))
            inputs.unreadableCloudProviders.append(provider);
    inputs.chosenOnDeviceModelAbsent = state.chosenOnDeviceModelAbsent();
    inputs.keptRecording = state.hasKeptRecording();
    if (globalShortcutsAvailable)
        inputs.refusedShortcuts = refusedShortcutsOf(state);
    inputs.historyNotice = state.historyNotice();
    return inputs;
}

void HomeAttentionModel::refresh()
{
    const int before = rowCount();
    AttentionInputs inputs = m_state ? inputsOf(*m_state, MainScreens::globalShortcutsAvailable()) : AttentionInputs{};
    inputs.modelsFolderNotOpened = m_modelsFolderNotOpened;
    replaceRows(m_state ? HomeScreen::attentionItems(inputs) : QList<AttentionItem>{});
    if (rowCount() != before)
        Q_EMIT countChanged();
    m_downloadShownID.clear();
    m_downloadShownPercent.clear();
    if (inputs.missingSpeechModelProgress) {
        if (const auto missing = m_state->missingSpeechModel()) {
            m_downloadShownID = missing->id;
            m_downloadShownPercent = ModelSheetRules::percentText(*inputs.missingSpeechModelProgress);
        }
    }
    // The texts read the state too (its model, its shortcuts): told on every refresh.
    m_refused = inputs.refusedShortcuts;
    Q_EMIT summaryChanged();
}

void HomeAttentionModel::downloadProgressed()
{
    if (!m_state || m_downloadShownID.isEmpty())
        return;
    const double progress = m_state->modelStore().progress().value(m_downloadShownID, 0.0);
    if (ModelSheetRules::percentText(progress) != m_downloadShownPercent)
        refresh();
}

std::optional<RefusedShortcut> HomeAttentionModel::refusal(const QString &recorder) const
{
    for (const RefusedShortcut &refused : m_refused)
        if (refused.recorder == recorder)
            return refused;
    return std::nullopt;
}

QString HomeAttentionModel::readinessLabel() const
{
    return HomeScreen::readinessLabel(m_state && m_state->canDictate(), refusal(QStringLiteral("toggle")).has_value());
}

bool HomeAttentionModel::readinessActive() const
{
    return HomeScreen::readinessActive(m_state && m_state->canDictate(), refusal(QStringLiteral("toggle")).has_value());
}

QString HomeAttentionModel::shownKeys(const QString &recorder) const
{
    if (!m_state)
        return {};
    // Where the desktop holds the keys, the user may have changed them there.
    const QString desktop = m_state->desktopTrigger(recorder);
    if (!desktop.isEmpty())
        return desktop;
    return (recorder == QLatin1String("agent") ? m_state->agentShortcut() : m_state->toggleShortcut()).displayName();
}

QString HomeAttentionModel::headline() const
{
    return HomeScreen::shortcutHeadline(shownKeys(QStringLiteral("toggle")),
                                        MainScreens::globalShortcutsAvailable(), refusal(QStringLiteral("toggle")).has_value());
}

QString HomeAttentionModel::promiseLine() const
{
    const auto refused = refusal(QStringLiteral("toggle"));
    return HomeScreen::promiseLine(MainScreens::globalShortcutsAvailable(), refused ? refused->combination : QString(),
                                   refused ? refused->reason : QString(),
                                   controlcommand::bindingCommand({ShortcutAction::ToggleDictation, {}}));
}

QString HomeAttentionModel::commandShortcut() const
{
    return HomeScreen::commandShortcutValue(shownKeys(QStringLiteral("agent")),
                                            MainScreens::globalShortcutsAvailable(), refusal(QStringLiteral("agent")).has_value());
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
    case AttentionAction::OpenModelsFolder: {
        // Where no file manager is installed nothing would happen: the item says so.
        const bool notOpened = !m_state->openModelsFolder();
        if (notOpened != m_modelsFolderNotOpened) {
            m_modelsFolderNotOpened = notOpened;
            refresh();
        }
        break;
    }
    case AttentionAction::ChangeShortcut:
        m_state->openShortcutSettings(item.recorder);
        break;
    case AttentionAction::TranscribeKeptRecording:
        m_state->transcribeKeptRecording();
        break;
    case AttentionAction::DiscardKeptRecording:
        m_state->discardKeptRecording();
        break;
    case AttentionAction::ShowHistory:
        m_state->setSelectedSection(AppSection::History);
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
    case HintRole:
        return item.hint;
    default:
        return {};
    }
}

QHash<int, QByteArray> HomeAttentionModel::roleNames() const
{
    return {{ItemIdRole, "itemId"}, {TitleRole, "title"}, {DetailRole, "detail"}, {ActionTitleRole, "actionTitle"},
            {SecondaryActionTitleRole, "secondaryActionTitle"}, {HintRole, "hint"}};
}

} // namespace sorvane
