/*
 * Static helpers that QML calls to get the Models screen's, the model sheets' and the onboarding's
 * texts and choices. Each one reads what it needs from AppState or from a QVariant argument and
 * passes typed values to ModelSheetRules or OnboardingRules. Struct results come back to QML as
 * QVariantMaps whose keys match the field names. No helper keeps state between calls. A null
 * AppState is accepted everywhere and reads as "nothing selected, nothing configured".
 */
#include "ModelScreens.h"

#include "MainWindow/ModelSheetRules.h"
#include "MainWindow/OnboardingRules.h"
#include "Shared/ErrorResolution.h"
#include "Shared/KeyboardShortcutSetting.h"
#include "State/AppState.h"

namespace sorvane {

using ModelSheetRules::TrailingControl;

// The enum values go to QML as plain ints, so a row's trailing control can be compared with these
// constants.
int ModelScreens::progressControl() { return int(TrailingControl::Progress); }
int ModelScreens::activeControl() { return int(TrailingControl::Active); }
int ModelScreens::keyControl() { return int(TrailingControl::Key); }
int ModelScreens::useControl() { return int(TrailingControl::Use); }
int ModelScreens::getControl() { return int(TrailingControl::Get); }
QString ModelScreens::speechSheetNote() { return ModelSheetRules::speechSheetNote(); }
QString ModelScreens::writingSheetNote() { return ModelSheetRules::writingSheetNote(); }
int ModelScreens::onboardingSteps() { return OnboardingRules::stepCount; }

QString ModelScreens::speechFact(AppState *state)
{
    // With no state, the fact is the same as when no speech model is selected.
    if (!state)
        return ModelSheetRules::speechFact(nullptr, false);
    const auto model = state->selectedModel();
    if (!model)
        return ModelSheetRules::speechFact(nullptr, false);
    // The store reports the selected model's file on disk. Its state decides the next two
    // arguments.
    const SpeechModelFile file = state->modelStore().file(*model);
    // The model counts as present only in State::Model. The size goes in the optional argument
    // only when a file exists but is NotAModel, and it is always passed as the last argument.
    return ModelSheetRules::speechFact(&*model, file.state == SpeechModelFile::State::Model,
                                       file.state == SpeechModelFile::State::NotAModel ? std::optional(file.size)
                                                                                      : std::nullopt,
                                       file.size);
}

QVariantMap ModelScreens::writingBlock(AppState *state)
{
    std::optional<AgentModelDescriptor> model;
    if (state)
        model = state->selectedAgentModel();
    // `model` can only be set when `state` is non-null, so the agent store is reached only with a
    // model and a state.
    const auto block = ModelSheetRules::writingBlock(model, model && state->agentModelStore().isAvailable(*model),
                                                     state && state->chosenOnDeviceModelAbsent());
    // The keys match the block's fields, which QML reads by name.
    return {{QStringLiteral("name"), block.name}, {QStringLiteral("fact"), block.fact}, {QStringLiteral("tag"), block.tag}};
}

QString ModelScreens::writingRemovalText(AppState *state, const QString &modelID)
{
    std::optional<AgentModelDescriptor> model;
    if (state)
        model = state->agentModelStore().descriptor(modelID);
    // The dialog is told the size label (empty when the ID matches no descriptor), whether this is
    // the selected writing model by ID, and whether it is custom.
    const auto selected = state ? state->selectedAgentModel() : std::nullopt;
    return ModelSheetRules::writingRemovalText(model ? model->sizeLabel : QString(),
                                               model && selected && selected->id == model->id,
                                               model && model->isCustom);
}

QString ModelScreens::speechByHandHint(AppState *state, const QString &modelID, bool folderNotOpened)
{
    if (!state)
        return {};
    // Only a model whose file is really missing is asked for; with none, the folder alone.
    const std::optional<SpeechModel> model =
        modelID.isEmpty() ? state->missingSpeechModel() : state->catalogModel(modelID);
    // With no model, a folder note is returned only when the folder could not be opened; otherwise
    // the hint is empty.
    if (!model)
        return folderNotOpened ? ModelSheetRules::folderNotOpenedNote(state->modelStore().modelsDirectory()) : QString();
    return ModelSheetRules::byHandHint({model->fileName}, state->modelStore().modelsDirectory(), folderNotOpened);
}

QString ModelScreens::withHint(const QString &message, const QString &hint)
{
    return ModelSheetRules::withHint(message, hint);
}

bool ModelScreens::speechModelMissing(AppState *state, const QString &modelID)
{
    // Any non-empty ID counts as missing without a lookup. With an empty ID, only a model that
    // Dictation is missing counts, matching the choice in speechByHandHint.
    return state && (!modelID.isEmpty() || state->missingSpeechModel().has_value());
}

QString ModelScreens::writingByHandHint(AppState *state, const QString &modelID)
{
    if (!state)
        return {};
    const auto model = state->agentModelStore().descriptor(modelID);
    // Only LlamaCPP models with at least one artifact get a hint; every other case gives an empty
    // string.
    if (!model || model->provider != AgentModelProvider::LlamaCPP || model->artifacts.isEmpty())
        return {};
    QStringList files;
    // Every artifact's file name is listed, in the descriptor's order.
    for (const AgentModelArtifact &artifact : model->artifacts)
        files.append(artifact.fileName);
    // The folder is always treated as opened, and a fixed phrase names it in the hint.
    return ModelSheetRules::byHandHint(files, state->agentModelStore().modelFolder(*model), false,
                                       QStringLiteral("the model's folder"));
}

QString ModelScreens::cloudModelsFooter(AppState *state)
{
    // The footer depends only on whether any cloud provider is configured; a null state counts as
    // none.
    return ModelSheetRules::cloudModelsFooter(state && !state->configuredCloudProviders().isEmpty());
}

QString ModelScreens::speechLocationTag() { return ModelSheetRules::onThisComputerTag(); }

QVariantList ModelScreens::speechRatings(const QVariant &speechModel)
{
    // A null variant, or one that holds no SpeechModel, gives [0, 0] rather than failing.
    if (speechModel.isNull() || !speechModel.canConvert<SpeechModel>())
        return {0, 0};
    const auto model = speechModel.value<SpeechModel>();
    return {model.speedRating(), model.qualityRating()};
}

QVariantList ModelScreens::writingRatings(const QVariant &writingModel)
{
    if (writingModel.isNull() || !writingModel.canConvert<AgentModelDescriptor>())
        return {0, 0};
    const auto model = writingModel.value<AgentModelDescriptor>();
    return {model.speedRating(), model.qualityRating()};
}

bool ModelScreens::showsErrorBanner(const QVariant &errorResolution)
{
    if (errorResolution.isNull() || !errorResolution.canConvert<ErrorResolution>())
        return false;
    // The banner shows only for the DictationModels and CommandModels destinations; every other
    // kind gives false.
    const auto kind = errorResolution.value<ErrorResolution>().destination.kind();
    return kind == ErrorResolutionDestination::Kind::DictationModels
        || kind == ErrorResolutionDestination::Kind::CommandModels;
}

QVariantMap ModelScreens::footerMessage(const QString &sheetError, const QVariant &onboardingError, const QString &note)
{
    std::optional<QString> onboarding;
    // A null or invalid variant means no onboarding error. A valid empty string still passes as a
    // present value, unlike sheetError, where empty means none.
    if (!onboardingError.isNull() && onboardingError.isValid())
        onboarding = onboardingError.toString();
    const auto message = ModelSheetRules::footerMessage(
        sheetError.isEmpty() ? std::nullopt : std::optional<QString>(sheetError), onboarding, note);
    return {{QStringLiteral("text"), message.text}, {QStringLiteral("isError"), message.isError}};
}

QString ModelScreens::removalTitle(const QString &modelName)
{
    // An empty name is passed as no name, so the rules choose the title for that case.
    return ModelSheetRules::removalTitle(modelName.isEmpty() ? std::nullopt : std::optional<QString>(modelName));
}

QString ModelScreens::percentText(double progress) { return ModelSheetRules::percentText(progress); }

QVariantMap ModelScreens::onboardingFooter(int step, bool hasChosenModel)
{
    const auto footer = OnboardingRules::footer(step, hasChosenModel);
    return {{QStringLiteral("showsBack"), footer.showsBack},
            {QStringLiteral("primaryTitle"), footer.primaryTitle},
            {QStringLiteral("primaryIcon"), footer.primaryIcon},
            {QStringLiteral("finishes"), footer.finishes},
            {QStringLiteral("primaryEnabled"), footer.primaryEnabled}};
}

QVariantList ModelScreens::onboardingDots(int step)
{
    QVariantList dots;
    // One map per dot, in the order the rules give them.
    for (const auto &dot : OnboardingRules::dots(step))
        dots.append(QVariantMap{{QStringLiteral("wide"), dot.wide}, {QStringLiteral("filled"), dot.filled}});
    return dots;
}

// The page enum goes to QML as an int.
int ModelScreens::onboardingPage(int step) { return int(OnboardingRules::pageFor(step)); }

QVariantMap ModelScreens::permissionPage(bool microphone, bool granted, bool autoPasteAvailable, bool asksEachTime)
{
    // The microphone page uses only `granted`; autoPasteAvailable and asksEachTime shape the
    // accessibility page alone.
    const auto page = microphone ? OnboardingRules::microphonePage(granted)
                                 : OnboardingRules::accessibilityPage(granted, autoPasteAvailable, asksEachTime);
    return {{QStringLiteral("number"), page.number},           {QStringLiteral("icon"), page.icon},
            {QStringLiteral("title"), page.title},             {QStringLiteral("explanation"), page.explanation},
            {QStringLiteral("buttonTitle"), page.buttonTitle}, {QStringLiteral("buttonIcon"), page.buttonIcon},
            {QStringLiteral("buttonEnabled"), page.buttonEnabled}};
}

QVariantMap ModelScreens::onboardingStatus(AppState *state, const QString &chosenModelID)
{
    if (!state)
        return {};
    const ModelStore &store = state->modelStore();
    std::optional<QString> chosenName;
    // The name stays empty when the chosen ID is not in the catalog; with duplicate IDs, the last
    // match wins.
    for (const SpeechModel &model : store.catalog())
        if (model.id == chosenModelID)
            chosenName = model.name;
    std::optional<QString> selectedName;
    // The selected model's name counts only when its file is present in the store.
    if (const auto selected = state->selectedModel(); selected && store.isPresent(*selected))
        selectedName = selected->name;
    // The error is read as a dynamic property; a missing or null property means no error.
    const QVariant error = state->property("preferredSpeechModelDownloadError");
    const auto line = OnboardingRules::statusLine(
        error.isNull() ? std::nullopt : std::optional<QString>(error.toString()), chosenName,
        store.activeDownloads().contains(chosenModelID), store.progress().value(chosenModelID, 0.0), selectedName);
    // Any kind besides Error and Downloading maps to "default".
    QString kind = QStringLiteral("default");
    if (line.kind == OnboardingRules::StatusLine::Kind::Error)
        kind = QStringLiteral("error");
    else if (line.kind == OnboardingRules::StatusLine::Kind::Downloading)
        kind = QStringLiteral("downloading");
    return {{QStringLiteral("kind"), kind},
            {QStringLiteral("text"), line.text},
            {QStringLiteral("progress"), store.progress().value(chosenModelID, 0.0)}};
}

bool ModelScreens::isCatalogSpeechModel(AppState *state, const QString &modelID)
{
    return state && state->catalogModel(modelID).has_value();
}

QString ModelScreens::shortcutLabel(const QString &workingKeys, const QVariant &shortcut, const QString &role)
{
    // A variant that holds no KeyboardShortcutSetting yields a default-constructed setting's
    // display name.
    return OnboardingRules::shortcutLabel(workingKeys, shortcut.value<KeyboardShortcutSetting>().displayName(), role);
}

QString ModelScreens::shortcutRefusalNote(const QString &refusalReason)
{
    return OnboardingRules::shortcutRefusalNote(refusalReason);
}

QString ModelScreens::shortcutRefusalHint(bool anyRefused, int service)
{
    // QML passes the service as its integer value, which is cast back to the enum here.
    return OnboardingRules::shortcutRefusalHint(anyRefused, HotKeyService(service));
}

} // namespace sorvane
