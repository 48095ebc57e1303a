/*
 * Runs one update session at a time as a chain of callbacks: beginSession fetches the feed, and
 * feedFinished picks the newest item and either offers it or starts a silent download. The user
 * driver's answers go through answerOffer to startDownload, and downloadFinished checks size and
 * signature before keeping the file in m_ready and asking to install. Driver and delegate calls
 * may end the session from inside themselves, so each is followed by a check of m_session.
 * failSession and endSession are the only exits, and both drop the download and its unverified
 * file.
 */
#include "Services/Shell/Updater/Updater.h"

#include "Services/Shared/FileDownload.h"
#include "Services/Shell/Updater/Ed25519Signature.h"
#include "Platform/ChildProcess.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>

namespace sorvane {

namespace {

// A feed is a few kilobytes; anything far beyond that is not one.
constexpr qint64 maximumFeedSize = 4 * 1024 * 1024;

// Used for the configured feed, for the address the feed reply finally came from, and for each
// item's download URL.
bool isSecure(const QUrl &url)
{
    return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        && !url.host().isEmpty();
}

} // namespace

Updater::Updater(Configuration configuration, UpdateUserDriver *driver, UpdaterDelegate *delegate, QObject *parent)
    : QObject(parent), m_configuration(std::move(configuration)), m_driver(driver), m_delegate(delegate),
      m_network(std::make_unique<QNetworkAccessManager>())
{
    m_checkTimer.setSingleShot(true);
    // The timer is single-shot and rearmed after every firing, so a check that cannot run now (a
    // session is open) is skipped until the next interval, not queued.
    connect(&m_checkTimer, &QTimer::timeout, this, [this] {
        if (canCheckForUpdates())
            checkForUpdatesInBackground();
        scheduleNextCheck();
    });
}

Updater::~Updater()
{
    // The reply is disconnected before the abort, because aborting makes it finish, which would
    // otherwise run feedFinished during destruction.
    m_download.reset();
    if (m_feedReply) {
        m_feedReply->disconnect(this);
        m_feedReply->abort();
        delete m_feedReply;
    }
    // A kept, verified update is deleted here too, so one meant to be installed at exit must be
    // placed through installReadyUpdateAtExit before the updater is destroyed.
    if (m_session)
        removeDownloadedFile();
    discardReadyUpdate();
}

Result<Done, QString> Updater::start()
{
    // m_started is set only after the key decodes, so a bad feed or key leaves canCheckForUpdates
    // false, and a later call tries again.
    if (m_started)
        return Done{};
    if (!isSecure(m_configuration.feedUrl))
        return QStringLiteral("The update feed is not a secure web address.");
    auto key = Ed25519Signature::decodePublicKey(m_configuration.publicKey);
    if (!key)
        return key.error();
    m_rawKey = key.value();
    m_started = true;
    Q_EMIT canCheckForUpdatesChanged();
    scheduleNextCheck();
    return Done{};
}

void Updater::setAutomaticallyChecksForUpdates(bool on)
{
    // Setting the same value emits nothing; a change re-runs scheduleNextCheck, which stops or
    // restarts the timer.
    if (m_automaticChecks == on)
        return;
    m_automaticChecks = on;
    Q_EMIT automaticallyChecksForUpdatesChanged();
    scheduleNextCheck();
}

void Updater::setAutomaticallyDownloadsUpdates(bool on)
{
    if (m_automaticDownloads == on)
        return;
    m_automaticDownloads = on;
    Q_EMIT automaticallyDownloadsUpdatesChanged();
}

void Updater::scheduleNextCheck()
{
    m_checkTimer.stop();
    if (!m_started || !m_automaticChecks)
        return;
    // An id of 0 means no session has begun in this run, so the shorter first delay applies; with
    // the defaults the first check comes 1 minute after start, then one every 24 hours.
    m_checkTimer.start(m_lastSessionId == 0 ? m_configuration.firstCheckDelay : m_configuration.checkInterval);
}

void Updater::checkForUpdates()
{
    beginSession(true);
}

void Updater::checkForUpdatesInBackground()
{
    beginSession(false);
}

template <typename... Args>
std::function<void(Args...)> Updater::inSession(std::function<void(Args...)> action)
{
    // A driver's late answer, or one for an earlier session, does nothing.
    QPointer<Updater> self(this);
    // The callback remembers the session open when it was handed out, and carries a shared flag so
    // that all its copies together run the action at most once.
    const quint64 id = m_session ? m_session->id : 0;
    auto used = std::make_shared<bool>(false);
    return [self, id, used, action = std::move(action)](Args... args) {
        if (!self || *used || !self->m_session || self->m_session->id != id)
            return;
        *used = true;
        action(args...);
    };
}

void Updater::beginSession(bool userInitiated)
{
    // Refused while not started or while a session is open, which keeps sessions strictly one at a
    // time.
    if (!canCheckForUpdates())
        return;
    // Ids start at 1 and are never reused within a run, which is what lets inSession tell an ended
    // session's callbacks from the current one's.
    m_session = Session{++m_lastSessionId, userInitiated, false, {}, {}};
    Q_EMIT canCheckForUpdatesChanged();
    if (userInitiated)
        m_driver->showUserInitiatedUpdateCheck(inSession<>(std::function<void()>([this] { endSession(); })));
    // The driver may cancel synchronously inside showUserInitiatedUpdateCheck; then the request is
    // never sent.
    if (!m_session)
        return;

    QNetworkRequest request(m_configuration.feedUrl);
    // Redirects are followed only if they do not downgrade from HTTPS, and the cache is bypassed
    // so every check sees the current feed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(int(m_configuration.transferTimeout.count()));
    m_feedReply = m_network->get(request);
    connect(m_feedReply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
        // Aborting makes the reply finish with an error, which feedFinished then reports as a load
        // failure.
        if (received > maximumFeedSize && m_feedReply)
            m_feedReply->abort();
    });
    connect(m_feedReply, &QNetworkReply::finished, this, &Updater::feedFinished);
}

void Updater::feedFinished()
{
    // The reply is released before any early return, so no exit path leaves it behind.
    QNetworkReply *reply = m_feedReply;
    if (!reply)
        return;
    m_feedReply = nullptr;
    reply->deleteLater();
    if (!m_session)
        return; // the check was cancelled
    const bool shown = m_session->userInitiated;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A status outside 200–299 fails even without a network error; no status at all falls through
    // to the error test.
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
        return failSession(QStringLiteral("The update feed could not be loaded (HTTP status %1).").arg(status.toInt()),
                           shown);
    if (reply->error() != QNetworkReply::NoError)
        return failSession(QStringLiteral("The update feed could not be loaded: %1").arg(reply->errorString()), shown);
    // Checked again because redirects may have changed the address.
    if (!isSecure(reply->url()))
        return failSession(QStringLiteral("The update feed was not served over a secure connection."), shown);
    const QByteArray body = reply->readAll();
    if (body.size() > maximumFeedSize)
        return failSession(QStringLiteral("The update feed is too large."), shown);

    auto items = parseAppcast(body);
    if (!items)
        return failSession(items.error(), shown);
    auto update = newestUpdate(items.value(), m_configuration.currentVersion);
    // A kept update the feed no longer offers (a newer release replaced it) is of no use.
    if (m_ready && (!update || !(m_ready->item == *update)))
        discardReadyUpdate();
    if (!update) {
        // Only a check the user asked for reports that nothing was found.
        if (shown) {
            m_driver->showUpdateNotFound(QStringLiteral("You\u2019re up to date."),
                                         inSession<>(std::function<void()>([this] { endSession(); })));
        } else {
            endSession();
        }
        return;
    }
    m_session->item = *update;
    m_delegate->updaterDidFindValidUpdate(*update);
    if (!m_session)
        return;
    // A file already verified for this same item is offered as downloaded, without a second
    // download.
    if (m_ready)
        return offer(UpdateStage::Downloaded);
    // Background checks with automatic downloads fetch and verify first and offer afterwards; a
    // user's check always offers before downloading.
    if (!shown && m_automaticDownloads) {
        m_session->silentDownload = true;
        startDownload();
        return;
    }
    offer(UpdateStage::NotDownloaded);
}

void Updater::offer(UpdateStage stage)
{
    m_driver->showUpdateFound(*m_session->item, stage,
                              inSession<UpdateChoice>(std::function<void(UpdateChoice)>(
                                  [this](UpdateChoice choice) { answerOffer(choice); })));
}

void Updater::answerOffer(UpdateChoice choice)
{
    // With a kept file, accepting the offer installs at once; otherwise it starts the download.
    if (choice == UpdateChoice::Dismiss)
        return endSession();
    if (m_ready)
        return install();
    startDownload();
}

void Updater::startDownload()
{
    const AppcastItem item = *m_session->item;
    const bool shown = !m_session->silentDownload;
    // Each refusal counts as a download failure, so the delegate hears of it; a silent download
    // fails without showing anything.
    if (!isSecure(item.url))
        return failSession(QStringLiteral("The update is not offered over a secure connection."), shown, true);
    if (item.length <= 0)
        return failSession(QStringLiteral("The update feed does not say how large the update is."), shown, true);
    if (m_configuration.targetPath.isEmpty())
        return failSession(QStringLiteral("This copy of Sorvane was installed by the system; update it the same way."),
                           shown, true);

    if (shown) {
        m_driver->showDownloadInitiated(inSession<>(std::function<void()>([this] {
            m_download.reset(); // removes the partial file
            endSession();
        })));
        if (!m_session)
            return;
        // The total shown is the feed's announced length, not a length the server reports.
        m_driver->showDownloadDidReceiveExpectedContentLength(static_cast<quint64>(item.length));
    }
    FileDownload::Options options;
    // Beside the image, so that installing is one rename on one file system.
    options.folder = QFileInfo(m_configuration.targetPath).absolutePath();
    options.transferTimeout = m_configuration.transferTimeout;
    // downloadProgress uses these per-download counters to turn cumulative totals into steps.
    m_downloadReceived = 0;
    m_downloadTooLong = false;
    m_download = std::make_unique<FileDownload>(m_network.get(), item.url, options);
    connect(m_download.get(), &FileDownload::progress, this,
            [this](qint64 received, qint64) { downloadProgress(received); });
    // Queued because downloadFinished destroys the FileDownload, which must not happen while it is
    // still emitting.
    connect(m_download.get(), &FileDownload::finished, this, &Updater::downloadFinished, Qt::QueuedConnection);
    m_download->start();
}

void Updater::downloadProgress(qint64 received)
{
    if (!m_session || !m_session->item)
        return;
    // The flag makes downloadFinished report the oversize instead of the abort's own error.
    if (received > m_session->item->length) {
        m_downloadTooLong = true;
        m_download->abort();
        return;
    }
    // Totals of 1000 and then 2500 bytes are passed on as steps of 1000 and 1500; steps that are
    // not positive are dropped.
    const qint64 delta = received - m_downloadReceived;
    m_downloadReceived = received;
    if (!m_session->silentDownload && delta > 0)
        m_driver->showDownloadDidReceiveData(static_cast<quint64>(delta));
}

void Updater::downloadFinished()
{
    if (!m_download || !m_session)
        return;
    const FileDownload::Outcome outcome = *m_download->outcome();
    m_download.reset();
    const bool shown = !m_session->silentDownload;
    const qint64 expected = m_session->item->length;
    if (m_downloadTooLong)
        return failSession(QStringLiteral("The update is larger than the feed announced."), shown, true);
    if (!outcome)
        return failSession(outcome.error().message(), shown, true);
    m_session->downloadedPath = outcome.value().path;
    // The byte count must match exactly; a short file fails even though the transfer itself
    // succeeded.
    if (outcome.value().size != expected)
        return failSession(QStringLiteral("The update is %1 bytes, but the feed announced %2.")
                               .arg(outcome.value().size)
                               .arg(expected),
                           shown, true);

    // Signature checking takes the place of the driver's extraction step.
    if (shown)
        m_driver->showDownloadDidStartExtractingUpdate();
    if (!m_session)
        return;
    // Until this passes, the path stays in the session, so every exit removes the unverified file.
    auto verified = Ed25519Signature::verifyFile(m_rawKey, m_session->item->edSignature, m_session->downloadedPath);
    if (!verified)
        return failSession(verified.error(), shown, true);
    // std::exchange empties the session's path, so removeDownloadedFile no longer deletes the
    // file; it now belongs to m_ready.
    m_ready = ReadyUpdate{*m_session->item, std::exchange(m_session->downloadedPath, QString())};
    if (shown) {
        m_driver->showExtractionReceivedProgress(1.0);
        if (!m_session)
            return;
        askToInstall();
    } else {
        // Clearing the flag turns later failures into shown ones, since the update is now on
        // offer.
        m_session->silentDownload = false;
        offer(UpdateStage::Downloaded);
    }
}

void Updater::askToInstall()
{
    // Any answer but Install ends the session but keeps m_ready, so the file can be installed
    // later or at exit.
    m_driver->showReadyToInstallAndRelaunch(inSession<UpdateChoice>(std::function<void(UpdateChoice)>(
        [this](UpdateChoice choice) {
            if (choice == UpdateChoice::Install)
                install();
            else
                endSession();
        })));
}

void Updater::install()
{
    const AppcastItem item = *m_session->item;
    m_delegate->updaterWillInstallUpdate(item);
    if (!m_session)
        return;
    m_driver->showInstallingUpdate();
    if (!m_session)
        return;
    // Failures to place the file are always shown, whatever started the session.
    auto placed = placeReadyUpdate();
    if (!placed)
        return failSession(placed.error(), true);
    m_delegate->updaterWillRelaunchApplication();
    endSession();
    Q_EMIT relaunchRequested(m_configuration.targetPath);
}

Result<Done, QString> Updater::installReadyUpdateAtExit()
{
    if (!m_ready)
        return Done{};
    return placeReadyUpdate();
}

Result<Done, QString> Updater::placeReadyUpdate()
{
    if (!m_ready)
        return QStringLiteral("The downloaded update is no longer there.");
    const QString target = m_configuration.targetPath;
    const QString downloaded = m_ready->path;
    // The new image keeps the old one's permissions (it must stay executable).
    const QFile::Permissions permissions = QFileInfo::exists(target)
        ? QFile::permissions(target)
        : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::ExeOther;
    // A download that cannot be put in place is not tried again: the next check fetches it anew.
    if (!QFile::setPermissions(downloaded, permissions)) {
        discardReadyUpdate();
        return QStringLiteral("The update could not be made executable.");
    }
    auto moved = FileDownload::moveIntoPlace(downloaded, target);
    if (!moved) {
        discardReadyUpdate();
        return moved.error().message();
    }
    // Reset without removing the file, because it is now the image.
    m_ready.reset();
    return Done{};
}

void Updater::discardReadyUpdate()
{
    if (!m_ready)
        return;
    QFile::remove(m_ready->path);
    m_ready.reset();
}

void Updater::failSession(const QString &message, bool shown, bool downloadFailure)
{
    // With no session nothing is reported, so a second failure, or one after a cancel, stays
    // silent.
    if (!m_session)
        return;
    // Cleanup comes before anyone is told, so the unverified file is gone whatever the delegate or
    // driver then do.
    m_download.reset();
    removeDownloadedFile();
    if (downloadFailure && m_session->item)
        m_delegate->updaterFailedToDownloadUpdate(*m_session->item, message);
    if (!m_session)
        return;
    if (shown)
        m_driver->showUpdaterError(message, inSession<>(std::function<void()>([this] { endSession(); })));
    else
        endSession();
}

// Safe to call repeatedly; the final canCheckForUpdatesChanged comes after m_session is cleared,
// so listeners see checks possible again.
void Updater::endSession()
{
    if (!m_session)
        return;
    m_download.reset();
    if (m_feedReply) {
        QNetworkReply *reply = m_feedReply;
        m_feedReply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    removeDownloadedFile();
    m_session.reset();
    m_driver->dismissUpdateInstallation();
    Q_EMIT canCheckForUpdatesChanged();
}

void Updater::removeDownloadedFile()
{
    // Only the session's unverified file; a kept update in m_ready is untouched.
    if (m_session && !m_session->downloadedPath.isEmpty()) {
        QFile::remove(m_session->downloadedPath);
        m_session->downloadedPath.clear();
    }
}

bool Updater::relaunchAfterExit(const QString &program, qint64 pid)
{
    // The waiter outlives us; it starts the new image only once this process is gone,
    // so the new copy does not find the old one still holding the single-instance name.
    const QString script = QStringLiteral(
        "while kill -0 \"$1\" 2>/dev/null; do sleep 0.1; done; exec \"$2\"");
    // The shell gets the name as $0, the pid as $1 and the program as $2; it polls with kill -0
    // every 0.1 s, then execs the program. The result only says whether the waiter started.
    return startDetachedChild(QStringLiteral("/bin/sh"),
                              {QStringLiteral("-c"), script, QStringLiteral("sorvane-relaunch"),
                               QString::number(pid), program});
}

} // namespace sorvane
