/*
 * Streams one URL into a hidden temporary file beside its destination, hashing the bytes as they
 * arrive, and moves the file into place only after every check passes. start makes the temporary
 * file and sends the request; readAvailable writes each chunk and records the first problem in
 * m_error instead of ending at once. replyFinished then picks a single outcome in a fixed order:
 * recorded error, cancellation, HTTP status, time-out, short body, network error, digest, verify
 * hook, disk sync, rename. fail deletes the temporary file, and finish stores the outcome and
 * emits finished at most once; downloadFile wraps the whole exchange as a coroutine.
 */
#include "Services/Shared/FileDownload.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>


#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>

namespace sorvane {

QString DownloadError::message() const
{
    // Network, FileSystem and NotAModel fall back to a fixed sentence when their detail is empty;
    // the other kinds ignore m_detail.
    switch (m_kind) {
    case Kind::Network:
        return m_detail.isEmpty() ? QStringLiteral("The download failed.") : m_detail;
    case Kind::HttpStatus:
        return QStringLiteral("The server answered the download with HTTP status %1.").arg(m_status);
    case Kind::Truncated:
        return QStringLiteral("The download ended early: %1 of %2 bytes arrived.").arg(m_received).arg(m_expected);
    case Kind::TimedOut:
        return QStringLiteral("The download stalled and timed out.");
    case Kind::DigestMismatch:
        return QStringLiteral("The downloaded file failed its integrity check.");
    case Kind::FileSystem:
        return m_detail.isEmpty() ? QStringLiteral("The downloaded file could not be saved.") : m_detail;
    case Kind::Cancelled:
        return QStringLiteral("The download was cancelled.");
    case Kind::NotAModel:
        return m_detail.isEmpty() ? QStringLiteral("The downloaded file is not a model file.") : m_detail;
    case Kind::WebPage:
        return QStringLiteral("The server sent a web page instead of the model file. If this network asks you to "
                              "sign in, do that first and try again.");
    }
    // Reached only for a Kind value outside the enumeration, since the switch names all nine
    // kinds.
    return {};
}

FileDownload::FileDownload(QNetworkAccessManager *network, QUrl url, Options options, QObject *parent)
    : QObject(parent), m_network(network), m_url(std::move(url)), m_options(std::move(options))
{
    // Defaulting to the destination's folder keeps the final move a rename on one file system; the
    // system temporary folder is used only when neither a folder nor a destination is given.
    if (m_options.folder.isEmpty() && !m_options.destination.isEmpty())
        m_options.folder = QFileInfo(m_options.destination).absolutePath();
    if (m_options.folder.isEmpty())
        m_options.folder = QDir::tempPath();
}

FileDownload::~FileDownload()
{
    // Disconnecting first means the finished signal that abort can emit reaches no handler of this
    // half-destroyed object.
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
        m_reply->deleteLater();
    }
    // m_file removes an unfinished temporary file as it goes.
}

void FileDownload::start()
{
    // start runs once: a second call, or a call after an outcome exists (abort before start sets
    // one), does nothing.
    if (m_reply || m_outcome)
        return;
    // The QPointer is null once the manager is destroyed; the download then ends before any file
    // is made.
    if (!m_network)
        return finish(DownloadError::network(QStringLiteral("No network access.")));

    // Hidden, and never the destination's own name, so a half-written file is never
    // taken for a finished one.
    const QString base = m_options.destination.isEmpty() ? QStringLiteral("download")
                                                         : QFileInfo(m_options.destination).fileName();
    // For a destination named base.bin the template is <folder>/.base.bin.XXXXXX.download, and
    // QTemporaryFile fills the X's with random characters.
    m_file = std::make_unique<QTemporaryFile>(m_options.folder + QStringLiteral("/.") + base
                                              + QStringLiteral(".XXXXXX.download"));
    // A file that cannot be created ends the download before any request is sent, so there is
    // nothing to delete.
    if (!m_file->open())
        return finish(DownloadError::fileSystem(m_file->errorString()));
    // A fresh hash for each run, so the digest covers exactly the bytes written to this file.
    if (m_options.hash)
        m_hash.emplace(*m_options.hash);

    QNetworkRequest request(m_url);
    // Redirects are followed, except from HTTPS down to HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Byte counts must be those of the file itself.
    request.setRawHeader("Accept-Encoding", "identity");
    // The time-out counts time without data, not the whole transfer, so a long but steady download
    // is not cut off.
    request.setTransferTimeout(int(m_options.transferTimeout.count()));
    m_reply = m_network->get(request);
    connect(m_reply, &QNetworkReply::readyRead, this, &FileDownload::readAvailable);
    connect(m_reply, &QNetworkReply::finished, this, &FileDownload::replyFinished);
}

void FileDownload::abort()
{
    if (m_outcome)
        return;
    m_cancelled = true;
    if (m_reply)
        m_reply->abort();
    else
        finish(DownloadError::cancelled());
}

namespace {

// By what the server says it sent, or by how the body begins when it says nothing useful.
bool isWebPage(QNetworkReply *reply, const QByteArray &firstBytes)
{
    const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString().trimmed().toLower();
    if (type.startsWith(QLatin1String("text/html")) || type.startsWith(QLatin1String("application/xhtml")))
        return true;
    const QByteArray start = firstBytes.left(256).trimmed().toLower();
    return start.startsWith("<!doctype html") || start.startsWith("<html");
}

} // namespace

bool FileDownload::statusIsAcceptable()
{
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without any status, only URLs whose scheme is neither http nor https pass.
    if (!status.isValid())
        return m_url.scheme() != QLatin1String("http") && m_url.scheme() != QLatin1String("https");
    const int code = status.toInt();
    return code >= 200 && code <= 299;
}

void FileDownload::readAvailable()
{
    if (!m_reply)
        return;
    // After an error the rest of the body is still read and dropped; the error has already decided
    // the outcome.
    if (m_error) {
        m_reply->readAll();
        return;
    }
    if (!statusIsAcceptable()) {
        // An error page is no model file: it is read and dropped (Qt ends such a
        // reply with an error of its own).
        m_error = DownloadError::httpStatus(m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
        m_reply->readAll();
        return;
    }
    const QByteArray bytes = m_reply->readAll();
    if (bytes.isEmpty())
        return;
    // Only the first chunk is sniffed (m_received is still 0), so later bytes of a model that
    // happen to look like HTML are never refused.
    if (m_options.refuseWebPages && m_received == 0 && isWebPage(m_reply, bytes)) {
        m_error = DownloadError::webPage();
        m_reply->abort();
        return;
    }
    // A short write, such as on a full disk, stops the transfer; replyFinished then reports this
    // file-system error rather than the abort.
    if (m_file->write(bytes) != bytes.size()) {
        m_error = DownloadError::fileSystem(m_file->errorString());
        m_reply->abort();
        return;
    }
    // The hash is fed only after a complete write, so the digest matches the file's contents.
    if (m_hash)
        m_hash->addData(bytes);
    m_received += bytes.size();
    // The announced length only: Qt's own progress reports a length at the end even
    // when the server sent none.
    bool lengthKnown = false;
    // Without a Content-Length header the conversion fails and the total is -1; with 2097152
    // announced, 524288 bytes in gives progress(524288, 2097152).
    const qint64 total = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&lengthKnown);
    Q_EMIT progress(m_received, lengthKnown ? total : -1);
}

void FileDownload::replyFinished()
{
    // m_reply is cleared before fail or finish run, so a repeated signal, abort and the destructor
    // all find no reply left.
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    // Data that came with finished before readyRead was handled is written here; an errored
    // reply's body is not wanted.
    if (!m_error && reply->error() == QNetworkReply::NoError)
        readAvailable();
    m_reply = nullptr;
    reply->deleteLater();

    // The recorded error comes first: the abort it caused would otherwise read as a cancellation
    // or time-out.
    if (m_error)
        return fail(*m_error);
    if (m_cancelled)
        return fail(DownloadError::cancelled());
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
        return fail(DownloadError::httpStatus(status.toInt()));
    // We did not cancel, so a cancelled transfer is the transfer time-out's doing.
    if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError)
        return fail(DownloadError::timedOut());
    bool lengthKnown = false;
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&lengthKnown);
    // This check precedes the generic network error, so a connection dropped at 900 of 1000
    // announced bytes reports Truncated, 900 of 1000.
    if (lengthKnown && m_received < announced)
        return fail(DownloadError::truncated(m_received, announced));
    if (reply->error() != QNetworkReply::NoError)
        return fail(DownloadError::network(reply->errorString()));

    // Flushed so the verify hook, which reads by path, and fsync both see every byte.
    if (!m_file->flush()) {
        return fail(DownloadError::fileSystem(m_file->errorString()));
    }
    DownloadedFile file{m_file->fileName(), m_received, m_hash ? m_hash->result() : QByteArray()};
    // Without a hash option the digest is empty, so an expected digest then never matches; toHex
    // gives lower case, so the expected text must be lower case too.
    if (m_options.expectedHexDigest && QString::fromLatin1(file.digest.toHex()) != *m_options.expectedHexDigest)
        return fail(DownloadError::digestMismatch());
    if (m_options.verify)
        if (auto refused = m_options.verify(file.path))
            return fail(*refused);
    // Synced while still open and before the rename, so the final name never refers to data that
    // is not yet on the disk.
    if (auto synced = syncToDisk(m_file->handle()); !synced)
        return fail(synced.error());
    m_file->close();
    if (!m_options.destination.isEmpty()) {
        auto moved = moveIntoPlace(file.path, m_options.destination);
        if (!moved)
            return fail(moved.error());
        // Auto-removal is turned off only after the move succeeds; a failed move goes to fail,
        // which deletes the temporary file.
        m_file->setAutoRemove(false);
        file.path = m_options.destination;
    } else {
        // With no destination, the finished temporary file is kept and its path handed to the
        // caller.
        m_file->setAutoRemove(false);
    }
    m_file.reset();
    finish(std::move(file));
}

void FileDownload::fail(const DownloadError &error)
{
    // m_file can already be null here, so the check guards the delete; the file goes before the
    // outcome is announced.
    if (m_file) {
        m_file->close();
        m_file->remove();
        m_file.reset();
    }
    finish(error);
}

void FileDownload::finish(Outcome outcome)
{
    // The first outcome wins: later calls are ignored, so finished is emitted at most once.
    if (m_outcome)
        return;
    m_outcome = std::move(outcome);
    Q_EMIT finished();
}

Result<Done, DownloadError> FileDownload::moveIntoPlace(const QString &from, const QString &to)
{
    // rename(2) replaces the old file atomically: the old model stays usable until
    // the new one is complete.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        // errno is saved at once, before the string formatting can change it.
        const int error = errno;
        return DownloadError::fileSystem(QStringLiteral("Could not move the download to \u201c%1\u201d: %2")
                                             .arg(to, QString::fromLocal8Bit(std::strerror(error))));
    }
    // The folder's entry too, so that the new name survives a power cut. Best effort: the
    // file is in place and whole either way.
    const int folder = ::open(QFile::encodeName(QFileInfo(to).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // If the folder cannot be opened, the move still counts as done.
    if (folder >= 0) {
        (void)::fsync(folder);
        ::close(folder);
    }
    return Done{};
}

Result<Done, DownloadError> FileDownload::syncToDisk(int fileDescriptor)
{
    // A negative descriptor (a file that is not open) is reported as EBADF without calling fsync.
    if (fileDescriptor < 0 || ::fsync(fileDescriptor) != 0) {
        const int error = fileDescriptor < 0 ? EBADF : errno;
        return DownloadError::fileSystem(QStringLiteral("The download could not be written to the disk: %1")
                                             .arg(QString::fromLocal8Bit(std::strerror(error))));
    }
    return Done{};
}

QCoro::Task<FileDownload::Outcome> downloadFile(QNetworkAccessManager *network, QUrl url,
                                                FileDownload::Options options,
                                                std::function<void(qint64, qint64)> progress)
{
    // The object belongs to the coroutine, and its destructor aborts any reply still running.
    auto download = std::make_unique<FileDownload>(network, std::move(url), std::move(options));
    // The download is the connection's context, so the callback is dropped along with it.
    if (progress)
        QObject::connect(download.get(), &FileDownload::progress, download.get(), progress);
    download->start();
    // start can finish at once (no manager, no temporary file) and emit finished before anyone
    // waits; this check keeps the coroutine from waiting forever.
    if (!download->isFinished())
        co_await qCoro(download.get(), &FileDownload::finished);
    co_return *download->outcome();
}

} // namespace sorvane
