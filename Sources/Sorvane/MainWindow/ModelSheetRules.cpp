/*
 * Produces the texts, states and trailing controls of the models sheet's speech and writing rows,
 * along with the speech-model wording Home reuses, the sheet's footer and the removal dialog, all
 * as pure functions of their arguments. speechRow and writingRow set their flags first and then
 * derive the control and the status from those same flags, so the two always agree. Writing models
 * fall into built-in, local and cloud sections by provider, and isCloud decides which providers
 * need a key. Sizes and percentages go through fileSizeText and wholePercent, so every place
 * rounds the same way.
 */
#include "MainWindow/ModelSheetRules.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace sorvane::ModelSheetRules {

namespace {

const QString dot = QStringLiteral(" \u00b7 ");
// speechRow never offers this model for removal and always marks it recommended.
const QString shippedSpeechModelID = QStringLiteral("pocket");

QString modality(const AgentModelDescriptor &model)
{
    return model.capabilities.images ? QStringLiteral("text and images") : QStringLiteral("text only");
}

// For example, a label of "1.2 GB" reads "1.2 GB on disk" when present and "1.2 GB · not
// downloaded" otherwise.
QString sizeOnDisk(const QString &sizeLabel, bool present)
{
    if (present)
        return sizeLabel + QStringLiteral(" on disk");
    return sizeLabel + dot + QStringLiteral("not downloaded");
}

} // namespace

// Progress and None return no text. The trailing return covers a value outside the listed cases.
QString controlTitle(TrailingControl control)
{
    switch (control) {
    case TrailingControl::Progress: return {};
    case TrailingControl::Active: return QStringLiteral("ACTIVE");
    case TrailingControl::Key: return QStringLiteral("Key");
    case TrailingControl::Use: return QStringLiteral("Use");
    case TrailingControl::Get: return QStringLiteral("Get");
    case TrailingControl::None: return {};
    }
    return {};
}

// The checks run in order. With no model the text asks for a choice. A missing model with a
// foreign file at its place reports that file's size. An installed model with a measured size uses
// that size in place of its catalogue label. Otherwise the catalogue label is used.
QString speechFact(const SpeechModel *model, bool installed, std::optional<qint64> notAModelSize,
                   std::optional<qint64> installedSize)
{
    if (!model)
        return QStringLiteral("Choose a speech model to start dictating");
    if (!installed && notAModelSize)
        return model->officialName + dot + model->languageSummary + dot + fileSizeText(*notAModelSize)
             + QStringLiteral(" on disk") + dot + QStringLiteral("not a speech model file");
    if (installed && installedSize)
        return model->officialName + dot + model->languageSummary + dot + fileSizeText(*installedSize)
             + QStringLiteral(" on disk");
    return model->officialName + dot + model->languageSummary + dot + sizeOnDisk(model->sizeLabel, installed);
}

// Sizes below 1000 are counted in bytes, and negatives are clamped to "0 bytes". From 1000 upward,
// SI units are used, with whole numbers below a million and one decimal from a million on. For
// example, 2500000 gives "2.5 MB".
QString fileSizeText(qint64 bytes)
{
    if (bytes == 1)
        return QStringLiteral("1 byte");
    if (bytes < 1000)
        return QString::number(std::max<qint64>(bytes, 0)) + QStringLiteral(" bytes");
    return QLocale::c().formattedDataSize(bytes, bytes < 1000 * 1000 ? 0 : 1, QLocale::DataSizeSIFormat);
}

QString notAModelFile(qint64 size)
{
    return QStringLiteral("Not a speech model file (%1). Get replaces it.").arg(fileSizeText(size));
}

// Built-in models have no size to show, local models show their size on disk, and cloud models
// name their organization's API.
QString writingFact(const std::optional<AgentModelDescriptor> &model, bool available)
{
    if (!model)
        return QStringLiteral("Choose a writing model for Command");
    switch (model->provider) {
    case AgentModelProvider::AppleSystem:
        return QStringLiteral("Built in") + dot + modality(*model) + dot + QStringLiteral("no download");
    case AgentModelProvider::LlamaCPP:
        return model->officialName + dot + modality(*model) + dot + sizeOnDisk(model->sizeLabel, available);
    case AgentModelProvider::OpenAI:
    case AgentModelProvider::Gemini:
    case AgentModelProvider::Mistral:
        return model->officialName + dot + modality(*model) + dot + model->organization + QStringLiteral(" API");
    }
    return {};
}

bool isCloud(AgentModelProvider provider)
{
    return provider == AgentModelProvider::OpenAI || provider == AgentModelProvider::Gemini
        || provider == AgentModelProvider::Mistral;
}

QString locationTag(const std::optional<AgentModelDescriptor> &writingModel)
{
    return writingModel && isCloud(writingModel->provider) ? viaAPITag() : onThisComputerTag();
}

QString noOnDeviceModelText() { return QStringLiteral("No on-device model on this computer"); }

// For example, "Timed out." on the third try reads "Download failed: Timed out (try 3).". The
// period is cut so that it does not come before the parenthesis. A first failure keeps the reason
// as given, and an empty reason gives an empty text.
QString downloadFailure(const QString &reason, int attempts)
{
    if (reason.isEmpty())
        return {};
    if (attempts <= 1)
        return QStringLiteral("Download failed: ") + reason;
    QString text = reason;
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return QStringLiteral("Download failed: ") + text + QStringLiteral(" (try ") + QString::number(attempts)
        + QStringLiteral(").");
}

QString byHandNote() { return QStringLiteral("A model file can also be put in the models folder by hand."); }

// File names are joined as in "a, b and c". A single name stands alone, and an empty list leaves
// the name part empty.
QString byHandHint(const QStringList &fileNames, const QString &folder, bool folderNotOpened, const QString &folderName)
{
    QString files;
    for (qsizetype i = 0; i < fileNames.size(); ++i) {
        if (i > 0)
            files += i + 1 == fileNames.size() ? QStringLiteral(" and ") : QStringLiteral(", ");
        files += fileNames.at(i);
    }
    // The path last, on its own, to be selected and copied.
    if (folderNotOpened)
        return QStringLiteral("No file manager could open ") + folderName + QStringLiteral(". Put ") + files
            + QStringLiteral(" into it by hand: ") + folder;
    return QStringLiteral("Put ") + files + QStringLiteral(" into ") + folderName + QStringLiteral(" by hand: ") + folder;
}

QString unloadableModelFile()
{
    return QStringLiteral("The speech engine could not load this file. Get replaces it.");
}

// The message is trimmed and gets a period unless it already ends in '.', '!' or '?'. For example,
// "Saved" with hint "See X" gives "Saved. See X". A blank message gives the hint alone.
QString withHint(const QString &message, const QString &hint)
{
    if (hint.isEmpty())
        return message;
    const QString trimmed = message.trimmed();
    if (trimmed.isEmpty())
        return hint;
    const QChar last = trimmed.back();
    const bool ended = last == QLatin1Char('.') || last == QLatin1Char('!') || last == QLatin1Char('?');
    return trimmed + (ended ? QString() : QStringLiteral(".")) + QLatin1Char(' ') + hint;
}

QString folderNotOpenedNote(const QString &folder)
{
    return QStringLiteral("No file manager could open the models folder. It is here: ") + folder;
}

// Empty as soon as any cloud key is saved, so the footer disappears.
QString cloudModelsFooter(bool anyCloudKeySaved)
{
    if (anyCloudKeySaved)
        return {};
    return QStringLiteral("OpenAI, Gemini and Mistral writing models are available once a key is saved in Settings "
                          "\u203a Account.");
}

// An absent on-device choice wins over any model passed. Neither that case nor the no-model case
// carries a location tag.
WritingBlock writingBlock(const std::optional<AgentModelDescriptor> &model, bool available, bool chosenOnDeviceAbsent)
{
    if (chosenOnDeviceAbsent)
        return {QStringLiteral("No on-device model"),
                noOnDeviceModelText() + dot + QStringLiteral("choose a local or cloud model for Command"), {}};
    if (!model)
        return {QStringLiteral("No model selected"), writingFact(std::nullopt, false), {}};
    return {model->name, writingFact(model, available), locationTag(model)};
}

// A non-finite value gives 0, and the result is clamped to 0–100. For example, 1.5 gives 100 and
// -0.2 gives 0.
int wholePercent(double progress)
{
    if (!std::isfinite(progress))
        return 0;
    // 0.29 × 100 is 28.999…96 in binary: cut only after the representation error.
    const double percent = std::floor(progress * 100.0 + 1e-7);
    return int(std::clamp(percent, 0.0, 100.0));
}

QString percentText(double progress)
{
    return QString::number(wholePercent(progress)) + QLatin1Char('%');
}

// Checked in priority order: a running download hides every other state, and a selected model
// shows Active only once it is installed.
TrailingControl speechControl(bool downloading, bool selected, bool installed)
{
    if (downloading)
        return TrailingControl::Progress;
    if (selected && installed)
        return TrailingControl::Active;
    if (installed)
        return TrailingControl::Use;
    return TrailingControl::Get;
}

SpeechRow speechRow(const SpeechModel &model, bool installed, bool downloading, double progress, bool selected)
{
    SpeechRow row;
    row.installed = installed;
    row.downloading = downloading;
    // Progress is kept only while downloading and is clamped to 0–1, so a stale value never shows
    // on an idle row.
    row.progress = downloading ? std::clamp(progress, 0.0, 1.0) : 0.0;
    row.selected = selected;
    row.control = speechControl(downloading, selected, installed);
    row.status = installed ? QStringLiteral("DOWNLOADED") : QStringLiteral("DOWNLOAD");
    row.detail = model.languageSummary + dot + model.tier.toLower();
    row.removable = installed && model.id != shippedSpeechModelID;
    row.recommended = model.id == shippedSpeechModelID || model.id == QLatin1String("velocity");
    return row;
}

// The built-in and local providers both map to Local, since neither has a key of its own.
AgentWritingProvider keyProviderOf(AgentModelProvider provider)
{
    switch (provider) {
    case AgentModelProvider::OpenAI: return AgentWritingProvider::OpenAI;
    case AgentModelProvider::Gemini: return AgentWritingProvider::Gemini;
    case AgentModelProvider::Mistral: return AgentWritingProvider::Mistral;
    case AgentModelProvider::AppleSystem:
    case AgentModelProvider::LlamaCPP: return AgentWritingProvider::Local;
    }
    return AgentWritingProvider::Local;
}

TrailingControl writingControl(AgentModelProvider provider, bool downloading, bool selected, bool available,
                               bool keyMissing)
{
    if (downloading)
        return TrailingControl::Progress;
    // The on-device model has nothing to fetch: where the system has none it cannot be
    // used, even when the settings name it.
    if (provider == AgentModelProvider::AppleSystem && !available)
        return TrailingControl::None;
    // A selected cloud model shows Active even when its key is missing, because this check comes
    // before the key check. A selected local model that is not yet available falls through to Get.
    if (selected && (available || isCloud(provider)))
        return TrailingControl::Active;
    if (keyMissing)
        return TrailingControl::Key;
    if (available)
        return TrailingControl::Use;
    return TrailingControl::Get;
}

WritingRow writingRow(const AgentModelDescriptor &model, bool selected, bool downloading, double progress,
                      bool available, bool keyStored)
{
    WritingRow row;
    row.selected = selected;
    row.downloading = downloading;
    row.progress = downloading ? std::clamp(progress, 0.0, 1.0) : 0.0;
    row.available = available;
    // Only cloud models can lack a key, so keyMissing stays false for the built-in and local
    // providers whatever keyStored says.
    row.keyMissing = isCloud(model.provider) && !keyStored;
    row.keyProvider = keyProviderOf(model.provider);
    row.control = writingControl(model.provider, downloading, selected, row.available, row.keyMissing);
    row.size = model.sizeLabel;
    switch (model.provider) {
    case AgentModelProvider::AppleSystem:
        row.status = available ? QStringLiteral("BUILT IN") : QStringLiteral("UNAVAILABLE");
        row.detail = available ? model.organization + dot + model.officialName : noOnDeviceModelText();
        if (!available)
            row.size.clear(); // "Built in" would say the opposite
        break;
    case AgentModelProvider::LlamaCPP:
        row.status = row.available ? QStringLiteral("DOWNLOADED") : QStringLiteral("DOWNLOAD");
        row.detail = model.organization + dot + model.officialName;
        row.removable = row.available;
        break;
    case AgentModelProvider::OpenAI:
    case AgentModelProvider::Gemini:
    case AgentModelProvider::Mistral:
        row.status = row.keyMissing ? QStringLiteral("KEY NEEDED") : QStringLiteral("API READY");
        row.detail = model.organization + dot + model.officialName;
        break;
    }
    return row;
}

// The default case sends every provider other than the two named ones to Cloud.
WritingSection sectionOf(AgentModelProvider provider)
{
    switch (provider) {
    case AgentModelProvider::AppleSystem: return WritingSection::BuiltIn;
    case AgentModelProvider::LlamaCPP: return WritingSection::Local;
    default: return WritingSection::Cloud;
    }
}

// Only the built-in section changes its wording, when this computer has no on-device model. Local
// and cloud reuse the same location tags as the rows.
SectionHeader sectionHeader(WritingSection section, bool onDeviceModel)
{
    switch (section) {
    case WritingSection::BuiltIn:
        if (!onDeviceModel)
            return {QStringLiteral("apple.logo"), QStringLiteral("On-device model"),
                    QStringLiteral("This computer has none: choose a local or cloud model"), QStringLiteral("SYSTEM")};
        return {QStringLiteral("apple.logo"), QStringLiteral("Built into the system"),
                QStringLiteral("Private and ready without an extra download"), QStringLiteral("SYSTEM")};
    case WritingSection::Local:
        return {QStringLiteral("internaldrive"), QStringLiteral("Local downloads"),
                QStringLiteral("Private and available offline after download"), onThisComputerTag()};
    case WritingSection::Cloud:
        return {QStringLiteral("cloud"), QStringLiteral("Cloud API"),
                QStringLiteral("Uses your provider key and is billed by the provider"), viaAPITag()};
    }
    return {};
}

// A sheet error outranks an onboarding error, and an empty string counts as none. The note is
// shown only when neither error applies and is not marked as an error.
FooterMessage footerMessage(const std::optional<QString> &sheetError, const std::optional<QString> &onboardingError,
                            const QString &note)
{
    if (sheetError && !sheetError->isEmpty())
        return {*sheetError, true};
    if (onboardingError && !onboardingError->isEmpty())
        return {*onboardingError, true};
    return {note, false};
}

QString speechSheetNote()
{
    return QStringLiteral("Downloaded models can be removed here. ") + byHandNote();
}
QString writingSheetNote() { return QStringLiteral("Cloud models need a key in Settings \u203a Account."); }

// A missing or empty name reads "Remove model?".
QString removalTitle(const std::optional<QString> &modelName)
{
    return QStringLiteral("Remove ") + (modelName && !modelName->isEmpty() ? *modelName : QStringLiteral("model"))
        + QLatin1Char('?');
}

// For example, a custom, selected model of "4 GB" warns that its files "(4 GB)" go for good and
// that Command will then need another writing model.
QString writingRemovalText(const QString &sizeLabel, bool selected, bool custom)
{
    QString text = QStringLiteral("The model's files");
    if (!sizeLabel.isEmpty())
        text += QStringLiteral(" (") + sizeLabel + QLatin1Char(')');
    text += custom ? QStringLiteral(" will be deleted from this computer, and the model leaves the list. It has no "
                                    "download: only its file put back brings it again.")
                   : QStringLiteral(" will be deleted from this computer. You can download them again later.");
    if (selected)
        text += QStringLiteral(" Command uses this model: it will need another writing model.");
    return text;
}

} // namespace sorvane::ModelSheetRules
