/*
 * Builds the fixed catalogue of downloadable speech models once, on first use, and answers lookups
 * by id into it. Display-only traits (speed and quality ratings, drawn colour, symbol name) live
 * apart in a table keyed by id. Any id the table lacks, including ones outside the catalogue,
 * falls back to one neutral row. Each download address is put together from a host, an owner, a
 * repository and the file name, with the host taken from modelHost() and the owners from build
 * settings.
 */
#include "Dictation/SpeechModel.h"

#include "BuildConfig.h"
#include "Shared/ModelHost.h"

namespace sorvane {

namespace {

// SpeechEngine's text values, matched exactly by the generic text-enum code.
constexpr TextTable<SpeechEngine, 2> engines{{
    {SpeechEngine::Whisper, "whisper"}, {SpeechEngine::Parakeet, "parakeet"}}};

struct DisplayRow {
    const char *id;
    int speed;
    int quality;
    AccentColor color;
    const char *symbol;
};

// Rows are matched by exact id, and the first match wins. A catalogue entry without a row here
// would be shown with ratings 3 and 3 and the waveform glyph.
constexpr DisplayRow displayRows[] = {
    {"pocket", 5, 3, AccentColor::rgb(0.88, 0.58, 0.18), "hare.fill"},
    {"velocity", 5, 4, AccentColor::rgb(0.2, 0.57, 0.82), "bird.fill"},
    {"swift", 4, 4, AccentColor::rgb(0.86, 0.35, 0.31), "bolt.fill"},
    {"balanced", 3, 3, AccentColor::rgb(0.47, 0.4, 0.78), "globe.europe.africa.fill"},
    {"studio", 2, 5, AccentColor::rgb(0.55, 0.68, 0.12), "sparkles"},
};
// The fallback row. Its id is never compared, since displayRow searches displayRows alone.
constexpr DisplayRow otherId{"", 3, 3, AccentColor::secondary(), "waveform"};

// Returns a reference into static storage, so the static members below may hand out its fields
// without copying the row.
const DisplayRow &displayRow(const QString &id)
{
    for (const DisplayRow &row : displayRows)
        if (id == QLatin1String(row.id))
            return row;
    return otherId;
}

QList<SpeechModel> buildCatalog()
{
    // Host, owners and the environment value are read once, when catalog() first builds the list.
    // Later changes do not reach the cached models.
    const QString host = modelHost();
    const QString whisperOwner = QStringLiteral(SORVANE_WHISPER_MODEL_OWNER);
    const QString whisperRepository = QStringLiteral("whisper.cpp");
    // $SORVANE_SPEECH_MODEL_BYTES gives every model that size instead, for tests whose
    // model files are small stand-ins run by fake engines.
    const qint64 standInSize = qEnvironmentVariableIntValue("SORVANE_SPEECH_MODEL_BYTES");

    // Takes the arguments in the order of SpeechModel's fields. The url is derived from host,
    // owner, repository and file rather than passed in. byteSize is replaced only when the
    // environment value is positive; qEnvironmentVariableIntValue gives 0 when the variable is
    // unset or not a number, so the listed sizes are kept then.
    auto model = [&](const char *id, const char *name, const char *officialName, const char *organization,
                     const char *tier, const char *detail, const char *sizeLabel, qint64 byteSize,
                     const char *fileName, const QString &owner, const QString &repository, bool englishOnly,
                     const char *languages, const char *license, SpeechEngine engine, const char *accent) {
        const QString file = QString::fromUtf8(fileName);
        return SpeechModel{QString::fromUtf8(id), QString::fromUtf8(name), QString::fromUtf8(officialName),
                           QString::fromUtf8(organization), QString::fromUtf8(tier), QString::fromUtf8(detail),
                           QString::fromUtf8(sizeLabel), standInSize > 0 ? standInSize : byteSize, file,
                           SpeechModel::downloadUrl(host, owner, repository, file), englishOnly,
                           QString::fromUtf8(languages), QString::fromUtf8(license), engine,
                           QString::fromUtf8(accent)};
    };

    // This list's order is the catalogue's display order. Ids must stay distinct, because find
    // returns the first match.
    return {
        model("pocket", "Pocket", "Whisper tiny.en Q5_1", "OpenAI", "Fastest English",
              "A tiny, instant English model for everyday notes and commands.", "31 MB", 32200000,
              "ggml-tiny.en-q5_1.bin", whisperOwner, whisperRepository, true, "English", "MIT",
              SpeechEngine::Whisper, "violet"),
        model("velocity", "Velocity", "Parakeet-TDT-0.6B-v3 Q4", "NVIDIA", "Fastest multilingual",
              "Very fast local dictation with punctuation across 25 European languages.", "356 MB", 356000000,
              "ggml-parakeet-tdt-0.6b-v3-q4_0.bin", QStringLiteral(SORVANE_PARAKEET_MODEL_OWNER),
              QStringLiteral("parakeet-GGUF"), false, "25 European languages", "CC BY 4.0",
              SpeechEngine::Parakeet, "blue"),
        model("swift", "Swift", "Distil-Whisper small.en", "Hugging Face", "Fast + accurate",
              "Distil-Whisper for fast, high-quality English dictation.", "322 MB", 337000000,
              "ggml-distil-small.en.bin", QStringLiteral(SORVANE_DISTIL_MODEL_OWNER),
              QStringLiteral("distil-small.en"), true, "English", "MIT", SpeechEngine::Whisper, "coral"),
        model("balanced", "Balanced", "Whisper small Q5_1", "OpenAI", "Multilingual",
              "A compact multilingual model for everyday use.", "181 MB", 190000000, "ggml-small-q5_1.bin",
              whisperOwner, whisperRepository, false, "99 languages", "MIT", SpeechEngine::Whisper, "blue"),
        model("studio", "Studio", "Whisper large-v3-turbo Q5_0", "OpenAI", "Best quality",
              "Large V3 Turbo, quantized for excellent multilingual accuracy.", "547 MB", 574000000,
              "ggml-large-v3-turbo-q5_0.bin", whisperOwner, whisperRepository, false, "99 languages", "MIT",
              SpeechEngine::Whisper, "mint"),
    };
}

} // namespace

TextEntries<SpeechEngine> EnumText<SpeechEngine>::table() { return engines; }

const QList<SpeechModel> &SpeechModel::catalog()
{
    // A function-local static is initialised once, even if first reached from several threads at
    // once, as C++ guarantees. The reference returned here and the pointers from find stay valid
    // for the rest of the program.
    static const QList<SpeechModel> models = buildCatalog();
    return models;
}

const SpeechModel *SpeechModel::find(const QString &id)
{
    // A linear search over the catalogue. It returns a pointer into the static list rather than a
    // copy, and nullptr when no id matches.
    for (const SpeechModel &model : catalog())
        if (model.id == id)
            return &model;
    return nullptr;
}

int SpeechModel::speedRating(const QString &id) { return displayRow(id).speed; }
int SpeechModel::qualityRating(const QString &id) { return displayRow(id).quality; }
AccentColor SpeechModel::accentColor(const QString &id) { return displayRow(id).color; }
QString SpeechModel::symbolName(const QString &id) { return QString::fromLatin1(displayRow(id).symbol); }

QUrl SpeechModel::downloadUrl(const QString &host, const QString &owner, const QString &repository,
                              const QString &fileName)
{
    QString base = host;
    // Every trailing slash is stripped, so "h" and "h//" give the same address. For example, host
    // "h//", owner "o", repository "r" and file "f.bin" give
    // "h/o/r/resolve/main/f.bin?download=true".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + QLatin1Char('/') + owner + QLatin1Char('/') + repository + QStringLiteral("/resolve/main/")
                + fileName + QStringLiteral("?download=true"));
}

size_t qHash(const SpeechModel &m, size_t seed)
{
    // Hashes every field that the defaulted operator== compares, with the engine cast to int, so
    // models that compare equal also hash alike.
    return qHashMulti(seed, m.id, m.name, m.officialName, m.organization, m.tier, m.detail, m.sizeLabel,
                      m.byteSize, m.fileName, m.url, m.isEnglishOnly, m.languageSummary, m.license,
                      static_cast<int>(m.engine), m.accent);
}

} // namespace sorvane
