#pragma once

#include "Command/AgentModelDescriptor.h"
#include "Command/AgentWritingProvider.h"
#include "Dictation/SpeechModel.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace sorvane {

// What the Models screen, its two picker sheets and the onboarding's model page show of
// one model: texts, tags and which control a row ends with. Plain functions of what is
// known about the model, so that every screen says the same thing.
namespace ModelSheetRules {

// The control at the end of a sheet row, by precedence: a running download's bar, the
// "ACTIVE" tag, "Key", "Use", "Get"; nothing for a model this computer cannot have.
enum class TrailingControl { Progress, Active, Key, Use, Get, None };
QString controlTitle(TrailingControl control);

// The Models screen's fact lines. "on disk" only of files that are there; a file under
// the speech model's name that cannot be one is named with its real size
// (`notAModelSize`) instead of the catalogue's.
// With `installedSize`, an installed model's file is named with its real size on disk.
QString speechFact(const SpeechModel *model, bool installed, std::optional<qint64> notAModelSize = std::nullopt,
                   std::optional<qint64> installedSize = std::nullopt);
// "60 bytes", "4 kB", "31.2 MB".
QString fileSizeText(qint64 bytes);
// Why a file under a speech model's name does not count, with its real size, for its
// row and Home: "Not a speech model file (60 bytes). Get replaces it."
QString notAModelFile(qint64 size);
QString writingFact(const std::optional<AgentModelDescriptor> &model, bool available);

// The small dark tag of a block: "VIA API" for a cloud writing model, else "ON THIS COMPUTER".
QString locationTag(const std::optional<AgentModelDescriptor> &writingModel);
inline QString onThisComputerTag() { return QStringLiteral("ON THIS COMPUTER"); }
inline QString viaAPITag() { return QStringLiteral("VIA API"); }

// The Models screen's writing block: the chosen model, or why there is none.
struct WritingBlock {
    QString name;
    QString fact;
    QString tag; // empty: no tag
    friend bool operator==(const WritingBlock &, const WritingBlock &) = default;
};
// `chosenOnDeviceAbsent`: the settings choose the on-device model, which this computer
// does not have (then `model` is none).
WritingBlock writingBlock(const std::optional<AgentModelDescriptor> &model, bool available, bool chosenOnDeviceAbsent);
QString noOnDeviceModelText();
// How a row or an item tells why a download failed; empty for no failure. `attempts`: how
// many downloads of the model failed in a row, so that a retry's failure reads as new.
QString downloadFailure(const QString &reason, int attempts = 1);
// That a speech model's file can also be put in place by hand.
QString byHandNote();
// Where a model's files go by hand, naming them and the folder. `folderNotOpened`: the
// folder was asked to open and no program on this desktop could.
QString byHandHint(const QStringList &fileNames, const QString &folder, bool folderNotOpened = false,
                   const QString &folderName = QStringLiteral("the models folder"));
// The Models screen's footer about cloud models: shown only while no cloud key is saved.
QString cloudModelsFooter(bool anyCloudKeySaved);

// Whole percent of a fraction from 0 to 1, cut (0.999 is 99) but never below what the
// fraction says in decimals (0.29 is 29, not 28).
int wholePercent(double progress);
QString percentText(double progress);

// One speech model as every list of speech models shows it.
struct SpeechRow {
    bool installed = false;
    bool downloading = false;
    double progress = 0;
    bool selected = false;
    TrailingControl control = TrailingControl::Get;
    QString status;   // "DOWNLOADED" / "DOWNLOAD"
    QString detail;   // languages · tier in lower case
    bool removable = false; // installed and not the shipped model
    bool recommended = false;
    QString failure; // why its last download failed, shown on the row where Get was pressed
    friend bool operator==(const SpeechRow &, const SpeechRow &) = default;
};
SpeechRow speechRow(const SpeechModel &model, bool installed, bool downloading, double progress, bool selected);
// A selected model whose file is missing offers Get: "ACTIVE" would leave no way to fetch it.
TrailingControl speechControl(bool downloading, bool selected, bool installed);

// One writing model as the writing-model sheet shows it.
struct WritingRow {
    bool selected = false;
    bool downloading = false;
    double progress = 0;
    bool available = false;
    bool keyMissing = false;
    TrailingControl control = TrailingControl::Get;
    QString status;
    QString detail;
    QString size; // the descriptor's size label; none for a model this computer cannot have
    bool removable = false; // a local model whose files are there
    AgentWritingProvider keyProvider = AgentWritingProvider::Local;
    QString failure; // why its last download failed
    friend bool operator==(const WritingRow &, const WritingRow &) = default;
};
WritingRow writingRow(const AgentModelDescriptor &model, bool selected, bool downloading, double progress,
                      bool available, bool keyStored);
// The on-device model is never fetched: "Use" where the system has it, else nothing; a
// selected local model whose files are gone offers Get.
TrailingControl writingControl(AgentModelProvider provider, bool downloading, bool selected, bool available,
                               bool keyMissing);
AgentWritingProvider keyProviderOf(AgentModelProvider provider);
bool isCloud(AgentModelProvider provider);

// The writing-model sheet's sections, in order.
enum class WritingSection { BuiltIn, Local, Cloud };
WritingSection sectionOf(AgentModelProvider provider);
struct SectionHeader {
    QString icon;
    QString title;
    QString detail;
    QString tag;
};
// `onDeviceModel`: whether this computer has the on-device model.
SectionHeader sectionHeader(WritingSection section, bool onDeviceModel);

// The footer's message: the sheet's own error, then the onboarding's download error,
// then the sheet's note.
struct FooterMessage {
    QString text;
    bool isError = false;
    friend bool operator==(const FooterMessage &, const FooterMessage &) = default;
};
FooterMessage footerMessage(const std::optional<QString> &sheetError, const std::optional<QString> &onboardingError,
                            const QString &note);
QString speechSheetNote();
QString writingSheetNote();

// The removal dialog's title; "model" when no model is pending.
QString removalTitle(const std::optional<QString> &modelName);
// The writing-model removal dialog's message: how much goes, and, for the model Command
// uses, that Command then needs another.
// A speech model's file the engine could not load: "The speech engine could not load this
// file. Get replaces it."
QString unloadableModelFile();
// A custom model has no download: its removal is said to be for good.
QString writingRemovalText(const QString &sizeLabel, bool selected, bool custom = false);
// A failure's message and what to do about it, as two sentences.
QString withHint(const QString &message, const QString &hint);
// Said where no program could open the models folder: where it is, to be selected and copied.
QString folderNotOpenedNote(const QString &folder);

} // namespace ModelSheetRules
} // namespace sorvane
