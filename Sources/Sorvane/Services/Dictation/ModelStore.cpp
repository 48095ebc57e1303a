#include "Services/Dictation/ModelStore.h"

#include "Shared/AppPaths.h"
#include "Platform/ResourceLocator.h"
#include "Support/SafePath.h"
#include "Support/StoredJson.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QtEndian>
#include <algorithm>

namespace sorvane {

QCoro::Task<SpeechModelDownload::Outcome> SpeechModelDownload::wait(std::shared_ptr<SpeechModelDownload> download)
{
    if (!download->isFinished())
        co_await qCoro(download.get(), &SpeechModelDownload::finished);
    co_return *download->outcome();
}

void SpeechModelDownload::finish(Outcome outcome)
{
    if (m_outcome)
        return;
    m_outcome = std::move(outcome);
    Q_EMIT finished();
}

ModelStore::Options ModelStore::defaultOptions()
{
    Options options;
    options.modelsDirectory = AppPaths::models();
    options.catalog = SpeechModel::catalog();
    // SORVANE_SHIPPED_SPEECH_MODEL names another shipped copy, or none when it is empty.
    if (qEnvironmentVariableIsSet("SORVANE_SHIPPED_SPEECH_MODEL")) {
        const QString named = qEnvironmentVariable("SORVANE_SHIPPED_SPEECH_MODEL");
        if (!named.isEmpty())
            options.bundledModel = named;
    } else {
        options.bundledModel = ResourceLocator::file(SpeechModel::catalog().first().fileName);
    }
    return options;
}

ModelStore::ModelStore(Options options, QObject *parent)
    : ModelDownloadStore(parent), m_modelsDirectory(std::move(options.modelsDirectory)), m_catalog(std::move(options.catalog)),
      m_network(options.network), m_transferTimeout(options.transferTimeout)
{
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    (void)AppPaths::prepare();
    QDir().mkpath(m_modelsDirectory);
    removeStaleTemporaryFiles();
    bootstrapBundledModel(options.bundledModel);
    watchFolders([this] { return QStringList{m_modelsDirectory}; });
}

QStringList ModelStore::presentModels() const
{
    // A file that is not a model is news too: the screens say why it does not count.
    QStringList present;
    for (const SpeechModel &model : m_catalog) {
        const SpeechModelFile found = file(model);
        if (found.state == SpeechModelFile::State::Model)
            present.append(model.id);
        else if (found.state == SpeechModelFile::State::NotAModel)
            present.append(model.id + QStringLiteral(":not-a-model:") + QString::number(found.size));
    }
    return present;
}

QStringList ModelStore::unfinishedFiles() const
{
    QStringList files;
    for (const SpeechModel &model : m_catalog)
        if (file(model).state == SpeechModelFile::State::NotAModel && QFileInfo(filePath(model)).isFile())
            files.append(filePath(model));
    return files;
}

ModelStore::~ModelStore()
{
    // Whoever still waits learns that the download ended with the store.
    const auto downloads = std::exchange(m_downloads, {});
    for (const auto &download : downloads)
        download->finish(DownloadError::cancelled());
}

QString ModelStore::filePath(const SpeechModel &model) const
{
    return m_modelsDirectory + QLatin1Char('/') + model.fileName;
}

bool ModelStore::isPresent(const SpeechModel &model) const
{
    return file(model).state == SpeechModelFile::State::Model;
}

namespace {

QPair<qint64, qint64> fileSignature(const QString &path)
{
    const QFileInfo info(path);
    return {info.size(), info.lastModified().toMSecsSinceEpoch()};
}

} // namespace

SpeechModelFile ModelStore::file(const SpeechModel &model) const
{
    if (!isSafePathComponent(model.fileName))
        return {};
    return inspectFile(filePath(model), model.byteSize);
}

void ModelStore::markUnloadable(const SpeechModel &model)
{
    if (!isPresent(model))
        return;
    m_unloadable.insert(model.id, fileSignature(filePath(model)));
    bumpRevision();
}

bool ModelStore::isUnloadable(const SpeechModel &model) const
{
    return m_unloadable.contains(model.id) && isPresent(model)
           && m_unloadable.value(model.id) == fileSignature(filePath(model));
}

SpeechModelFile ModelStore::inspectFile(const QString &path, qint64 expectedSize)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    SpeechModelFile found{SpeechModelFile::State::NotAModel, info.isFile() ? info.size() : 0};
    if (!info.isFile() || info.size() < smallestModelFile)
        return found;
    // The catalogue's sizes are rounded, and a later build of the same model may be a
    // little smaller: only a file well short of it is taken for a cut-off one.
    if (expectedSize > 0 && info.size() < expectedSize - expectedSize / 10)
        return found;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return found;
    // "ggml" as a little-endian 32-bit number, then the vocabulary's size among the
    // header's first numbers: a positive count in both engines' layouts.
    const QByteArray head = file.read(8);
    if (head.size() < 8 || !head.startsWith(QByteArrayLiteral("lmgg")))
        return found;
    const qint32 vocabulary = qFromLittleEndian<qint32>(head.constData() + 4);
    if (vocabulary <= 0)
        return found;
    found.state = SpeechModelFile::State::Model;
    return found;
}

std::shared_ptr<SpeechModelDownload> ModelStore::startDownload(const SpeechModel &model)
{
    if (const auto running = m_downloads.value(model.id))
        return running;
    auto download = std::make_shared<SpeechModelDownload>(model.id);
    if (isPresent(model) && !isUnloadable(model)) {
        forgetFailure(model.id);
        download->finish(Done{});
        return download;
    }
    m_downloads.insert(model.id, download);
    performDownload(model, download);
    return download;
}

void ModelStore::performDownload(const SpeechModel &model, const std::shared_ptr<SpeechModelDownload> &handle)
{
    const QString id = model.id;
    beginDownload(id);

    const auto end = [this, id, handle](SpeechModelDownload::Outcome outcome) {
        if (outcome.ok())
            bumpRevision();
        m_downloads.remove(id);
        endDownload(id, outcome.ok() ? QString() : outcome.error().message());
        handle->finish(std::move(outcome));
    };

    if (!isSafePathComponent(model.fileName))
        return end(DownloadError::fileSystem(QStringLiteral("The model has no usable file name.")));

    FileDownload::Options options;
    options.destination = filePath(model);
    options.folder = m_modelsDirectory;
    options.transferTimeout = m_transferTimeout;
    options.refuseWebPages = true;
    // A file that cannot be a model never takes the model's name.
    options.verify = [expected = model.byteSize](const QString &path) -> std::optional<DownloadError> {
        if (inspectFile(path, expected).state == SpeechModelFile::State::Model)
            return std::nullopt;
        return DownloadError::notAModel(QStringLiteral("The server sent a file that is not a speech model file."));
    };
    auto *download = new FileDownload(m_network, model.url, options, this);
    connect(download, &FileDownload::progress, this, [this, id](qint64 received, qint64 total) {
        // Without a length there is nothing to show; a late value never brings an
        // entry back.
        if (total >= 1)
            setDownloadProgress(id, double(received) / double(total));
    });
    connect(download, &FileDownload::finished, this, [download, end] {
        download->deleteLater();
        const auto &outcome = *download->outcome();
        if (outcome.ok())
            end(Done{});
        else
            end(outcome.error());
    });
    download->start();
}

Result<Done, QString> ModelStore::deleteModel(const SpeechModel &model)
{
    if (file(model).state == SpeechModelFile::State::Missing)
        return Done{};
    QFile file(filePath(model));
    if (!file.remove())
        return file.errorString();
    bumpRevision();
    return Done{};
}

void ModelStore::bootstrapBundledModel(const std::optional<QString> &source)
{
    if (m_catalog.isEmpty())
        return;
    const SpeechModel &pocket = m_catalog.first();
    if (!source || !isSafePathComponent(pocket.fileName) || inspectFile(*source).state != SpeechModelFile::State::Model)
        return;
    const QString destination = filePath(pocket);
    const SpeechModelFile present = file(pocket);
    if (present.state == SpeechModelFile::State::Model)
        return;
    // A file under its name that is no model (an empty copy after a power cut, a
    // cut-off one) would block the copy at every start: it is set aside, kept for a
    // look, and the shipped model laid again.
    if (present.state == SpeechModelFile::State::NotAModel) {
        const auto aside = storedjson::moveAside(destination);
        if (!aside) {
            qWarning().noquote() << "Could not set aside" << destination << "which is not a speech model";
            return;
        }
        qWarning().noquote() << "Set aside" << destination << "as" << *aside << ": it is not a speech model";
    }
    if (const auto copied = copyShippedModel(*source, destination); !copied)
        qWarning().noquote() << "Could not lay the shipped speech model:" << copied.error();
    bumpRevision();
}

Result<Done, QString> ModelStore::copyShippedModel(const QString &source, const QString &destination)
{
    // Written beside the model under a temporary name, flushed to the disk, then renamed,
    // and the folder's entry flushed too: after a power cut the name holds the whole model
    // or nothing. The temporary name is one that removeStaleTemporaryFiles clears.
    QFile from(source);
    if (!from.open(QIODevice::ReadOnly))
        return from.errorString();
    const QString temporary = QFileInfo(destination).absolutePath() + QStringLiteral("/.")
                              + QFileInfo(destination).fileName() + QStringLiteral(".download");
    QFile to(temporary);
    if (!to.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return to.errorString();
    // The owner's only, as every file in the data folder.
    to.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    QByteArray block;
    while (!(block = from.read(1 << 20)).isEmpty()) {
        if (to.write(block) != block.size()) {
            const QString error = to.errorString();
            to.remove();
            return error;
        }
    }
    if (!to.flush() || from.error() != QFileDevice::NoError) {
        const QString error = from.error() != QFileDevice::NoError ? from.errorString() : to.errorString();
        to.remove();
        return error;
    }
    if (const auto synced = FileDownload::syncToDisk(to.handle()); !synced) {
        to.remove();
        return synced.error().message();
    }
    to.close();
    if (const auto moved = FileDownload::moveIntoPlace(temporary, destination); !moved) {
        QFile::remove(temporary);
        return moved.error().message();
    }
    return Done{};
}

void ModelStore::removeStaleTemporaryFiles()
{
    // Left by downloads that were running when the program ended.
    QDir folder(m_modelsDirectory);
    const QStringList leftovers =
        folder.entryList({QStringLiteral(".*.download")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : leftovers)
        folder.remove(name);
}

} // namespace sorvane
