/*
 * Decides whether the running portable image should be offered a move to ~/Applications or /opt,
 * and carries out the prompt's two actions: opening that folder and showing the image in a file
 * manager. The constructor captures the environment, home folder, image path and session bus.
 * refresh() must be called before the flag means anything; it compares the image path with both
 * folders after following links on each side. Revealing the image tries a file-manager call over
 * D-Bus and falls back to opening the containing folder when that call fails.
 */
#include "Services/Shell/ApplicationLocationController.h"

#include "Platform/PortableImage.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace sorvane {

// An empty homeDirectory falls back to QDir::homePath(). The executable path is asked for only
// when a QCoreApplication exists; without one, an empty string goes to portableImagePath.
ApplicationLocationController::ApplicationLocationController(const QProcessEnvironment &environment,
                                                             const QString &homeDirectory, QObject *parent)
    : QObject(parent), m_environment(environment),
      m_homeDirectory(homeDirectory.isEmpty() ? QDir::homePath() : homeDirectory),
      m_applicationPath(portableImagePath(environment, QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                                                     : QString())),
      m_bus(QDBusConnection::sessionBus())
{
}

void ApplicationLocationController::setShouldShowPrompt(bool show)
{
    m_shouldShowPrompt = show;
    // Emits on every call, so a write of false from the view notifies listeners even when the flag
    // was already false.
    Q_EMIT shouldShowPromptChanged();
}

void ApplicationLocationController::refresh()
{
    // Only the exact value "1" skips the check; "true" or "yes" still lets it run.
    if (m_environment.value(QLatin1String(skipVariable)) == QLatin1String("1"))
        return setShouldShowPrompt(false);
    // Without a portable image there is nothing the user could move.
    if (m_applicationPath.isEmpty())
        return setShouldShowPrompt(false);
    setShouldShowPrompt(!isInstalledApplication(m_applicationPath, m_homeDirectory));
}

namespace {

// The path with its links followed where it exists; as written (cleaned) where not.
QString resolved(const QString &path)
{
    // A relative path is taken against the root folder, not the working folder: "x/../y" becomes
    // "/y".
    const QString absolute = QDir::cleanPath(QDir(QDir::rootPath()).absoluteFilePath(path));
    // canonicalFilePath is empty for a path that does not exist, hence the fallback to the cleaned
    // path.
    const QString canonical = QFileInfo(absolute).canonicalFilePath();
    return canonical.isEmpty() ? absolute : canonical;
}

bool isInside(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

bool ApplicationLocationController::isInstalledApplication(const QString &path, const QString &homeDirectory)
{
    const QString standardized = resolved(path);
    // The folders are resolved as well, so an ~/Applications that is itself a link matches an
    // image reached through that same link.
    const QStringList candidates{resolved(homeDirectory + QStringLiteral("/Applications")), resolved(QStringLiteral("/opt"))};
    for (const QString &candidate : candidates)
        if (isInside(standardized, candidate))
            return true;
    return false;
}

QString ApplicationLocationController::locationSentence(const QString &path)
{
    const QString standardized = resolved(path);
    // A program on a mounted drive (a USB stick, a downloaded image's disk) goes when
    // the drive goes.
    if (isInside(standardized, QStringLiteral("/media")) || isInside(standardized, QStringLiteral("/run/media")))
        return QStringLiteral("Sorvane is currently running from a removable drive.");
    return QStringLiteral("Sorvane is currently running outside Applications.");
}

QString ApplicationLocationController::applicationsFolder() const
{
    return QDir(m_homeDirectory).filePath(QStringLiteral("Applications"));
}

bool ApplicationLocationController::openApplicationsFolder()
{
    const QString folder = applicationsFolder();
    // mkpath also returns true when the folder already exists.
    if (!QDir().mkpath(folder))
        return false;
    // The result of openUrl is ignored: true only says that the folder exists.
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    return true;
}

void ApplicationLocationController::revealCurrentApplication()
{
    if (m_applicationPath.isEmpty())
        return;
    // Made absolute against the working folder, without following links.
    const QUrl file = QUrl::fromLocalFile(QFileInfo(m_applicationPath).absoluteFilePath());
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(m_applicationPath).absolutePath());
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id; the empty string passes no startup id.
    call << QStringList{file.toString(QUrl::FullyEncoded)} << QString();
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    // The watcher belongs to this controller, and the lambda deletes it once the call finishes.
    // The folder URL is captured by value.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [folder](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        // An error reply, including no service owning the name, opens the folder that holds the
        // image instead.
        if (w->isError())
            QDesktopServices::openUrl(folder);
    });
}

} // namespace sorvane
