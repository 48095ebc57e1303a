#pragma once

#include "Support/Result.h"
#include "Services/Shared/FileDownload.h"
#include "Services/Shared/ModelDownloadStore.h"
#include "Dictation/SpeechModel.h"

#include <chrono>
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantMap>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace sorvane {

// One running download of one speech model. Everyone who asks for the same model
// while it runs gets the same object and may wait for its end.
class SpeechModelDownload : public QObject {
    Q_OBJECT
public:
    using Outcome = Result<Done, DownloadError>;

    explicit SpeechModelDownload(QString modelID) : m_modelID(std::move(modelID)) {}

    const QString &modelID() const { return m_modelID; }
    bool isFinished() const { return m_outcome.has_value(); }
    const std::optional<Outcome> &outcome() const { return m_outcome; }

    // Finishes at once when the download is already over.
    static QCoro::Task<Outcome> wait(std::shared_ptr<SpeechModelDownload> download);

    void finish(Outcome outcome);

Q_SIGNALS:
    void finished();

private:
    QString m_modelID;
    std::optional<Outcome> m_outcome;
};

// What lies in the models folder under a model's file name.
struct SpeechModelFile {
    enum class State {
        Missing,  // no file there
        Model,    // a file that can be a speech model: the engines' format and size
        NotAModel // a file that cannot be one (a web page, a cut-off download)
    };
    State state = State::Missing;
    qint64 size = 0; // bytes on disk; 0 when missing
    friend bool operator==(const SpeechModelFile &, const SpeechModelFile &) = default;
};

// The speech models of the catalogue: which are present in the models folder,
// downloads with live progress, deletion, and the small English model that ships
// with the program, put in place at start.
class ModelStore : public ModelDownloadStore {
    Q_OBJECT
public:
    struct Options {
        QString modelsDirectory;
        QList<SpeechModel> catalog;
        // The shipped copy of the first catalogue model, when there is one.
        std::optional<QString> bundledModel;
        // Not owned; the store makes its own when none is given.
        QNetworkAccessManager *network = nullptr;
        // How long a download may go without data before it fails.
        std::chrono::milliseconds transferTimeout = std::chrono::seconds(60);
    };
    // AppPaths::models(), the full catalogue and the shipped model found by
    // ResourceLocator.
    static Options defaultOptions();

    explicit ModelStore(Options options, QObject *parent = nullptr);
    ~ModelStore() override;

    const QList<SpeechModel> &catalog() const { return m_catalog; }
    const QString &modelsDirectory() const { return m_modelsDirectory; }

    // modelsDirectory / the model's file name.
    QString filePath(const SpeechModel &model) const;
    // Tested on the file system every time: a file there that cannot be a speech
    // model (see inspectFile) does not count.
    bool isPresent(const SpeechModel &model) const;
    // The file under the model's name, looked at again every time.
    SpeechModelFile file(const SpeechModel &model) const;
    // Whether a file can be a speech model, by cheap checks only (its size and its first
    // bytes, never a load): both engines read ggml files, which begin with the ggml
    // magic and hold at least their header, mel filters and vocabulary. Given the size the
    // model should have, a file clearly shorter than it (a cut-off copy or download) is
    // not one either.
    static SpeechModelFile inspectFile(const QString &path, qint64 expectedSize = 0);
    static constexpr qint64 smallestModelFile = 4096;

    // Starts fetching a model, or joins the download of it that is running. For a
    // model that is present already the result is finished, successfully.
    std::shared_ptr<SpeechModelDownload> startDownload(const SpeechModel &model);

    // The speech engine could not load the file now under the model's name: until another
    // file takes its place, its row offers "Get" (which fetches it again over that file).
    // It still counts as present: an engine mended since may read it.
    void markUnloadable(const SpeechModel &model);
    bool isUnloadable(const SpeechModel &model) const;

    // Removes a model's file (one that is not a model too); an absent file is no error.
    Result<Done, QString> deleteModel(const SpeechModel &model);


protected:
    QStringList presentModels() const override;
    QStringList unfinishedFiles() const override;

private:
    void bootstrapBundledModel(const std::optional<QString> &source);
    // Copies the shipped model into place, durably; the system's reason when it could not.
    static Result<Done, QString> copyShippedModel(const QString &source, const QString &destination);
    void removeStaleTemporaryFiles();
    void performDownload(const SpeechModel &model, const std::shared_ptr<SpeechModelDownload> &handle);

    QString m_modelsDirectory;
    QList<SpeechModel> m_catalog;
    QPointer<QNetworkAccessManager> m_network;
    std::chrono::milliseconds m_transferTimeout;
    QHash<QString, std::shared_ptr<SpeechModelDownload>> m_downloads;
    // By model id: the size and the time of change of the file the engine could not load.
    QHash<QString, QPair<qint64, qint64>> m_unloadable;
};

} // namespace sorvane
