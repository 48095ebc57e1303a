/*
 * Brings up a throwaway KDE Wayland session for tests: a private dbus-daemon, then a copy of
 * kwin_wayland in virtual mode with XWayland, all rooted in one temporary folder under /tmp.
 * start() returns an empty string on success, or a reason; bus(), clientEnvironment() and the logs
 * only mean something after it. stop(), also run by the destructor, first collects the process ids
 * of the bus's clients. It then ends KWin, the accessibility bus and the daemon, waits for those
 * clients to leave, and only then removes the folder.
 */
#include "HeadlessKWin.h"

#include "ProcessLiveness.h"
#include "TestBus.h"
#include "TestPaths.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvane::testing {

namespace {

QString readAll(const QString &path)
{
    QFile file(path);
    // Empty when the file cannot be opened, which the caller reads the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}


} // namespace

HeadlessKWin::HeadlessKWin() = default;

HeadlessKWin::~HeadlessKWin()
{
    stop();
}

QString HeadlessKWin::start(const QStringList &kwinEnvironment, const QList<std::pair<QString, QByteArray>> &configFiles)
{
    const QString installed = QStandardPaths::findExecutable(QStringLiteral("kwin_wayland"));
    if (installed.isEmpty())
        return QStringLiteral("kwin_wayland is not installed (package kwin-wayland)");
    // The search covers only these two folders and not PATH. A tool that is installed elsewhere is
    // therefore reported as missing.
    for (const char *tool : {"dbus-daemon", "xdg-desktop-portal"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool), {QStringLiteral("/usr/libexec"),
                                                                        QStringLiteral("/usr/bin")})
                .isEmpty())
            return QStringLiteral("%1 is not installed").arg(QLatin1String(tool));
    }
    // XWayland makes its socket there, as whichever user runs it.
    QDir().mkpath(QStringLiteral("/tmp/.X11-unix"));
    QFileInfo sockets(QStringLiteral("/tmp/.X11-unix"));
    // The folder is made world-writable and sticky only when it lacks the others-write bit and
    // belongs to this user. A folder owned by someone else is left as it is.
    if (!(sockets.permissions() & QFileDevice::WriteOther) && sockets.ownerId() == ::geteuid())
        ::chmod("/tmp/.X11-unix", 01777);

    m_folder = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/sorvane-kwin-XXXXXX"));
    if (!m_folder->isValid())
        return QStringLiteral("no temporary folder");
    const QString runtime = m_folder->filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    // The runtime folder is owner-only, as XDG_RUNTIME_DIR is expected to be.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_socketName = QStringLiteral("kwin-test");

    // The bus, whose services (the portal, its KDE backend) start with the session's
    // environment: this compositor's socket, and KDE as the desktop.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socketName);
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("HOME"), m_folder->filePath(QStringLiteral("home")));
    // configHome() reads m_folder, so this works only because the folder was made above.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
    QDir().mkpath(configHome());
    // The files are written before either process starts, so KWin finds them at startup. The first
    // file that fails ends start() with its name.
    for (const auto &[name, contents] : configFiles)
        if (!writeFile(configHome() + QLatin1Char('/') + name, contents))
            return QStringLiteral("cannot write ") + name;
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_folder->filePath(QStringLiteral("home/data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_folder->filePath(QStringLiteral("home/cache")));
    // Removing these keeps the daemon's services from reaching an outer X server or session bus.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    m_bus = std::make_unique<QProcess>();
    m_bus->setProcessEnvironment(environment);
    // The services it starts write there (the address alone comes on the output).
    m_bus->setStandardErrorFile(m_folder->filePath(QStringLiteral("services.log")));
    // It starts on demand only the portal and its KDE backend (Tests/bus/kde-services), not
    // whatever else the installed desktop put in the system's service folders.
    const QString busConfig = m_folder->filePath(QStringLiteral("bus.conf"));
    // The configuration has to exist before the daemon starts, since it is read at launch.
    if (!writeFile(busConfig, testBusConfiguration({QStringLiteral("unix:tmpdir=/tmp"), QStringLiteral("kde-services"), false})
                                  .toUtf8()))
        return QStringLiteral("cannot write the bus's configuration");
    m_bus->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + busConfig,
                                                 QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_bus->waitForStarted(10000))
        return QStringLiteral("dbus-daemon did not start");
    // With --print-address=1 the address comes as one line on standard output, awaited here for up
    // to 20 s. On timeout, readLine gives nothing and start() fails with "gave no address".
    const QDeadlineTimer busDeadline(20000);
    while (!m_bus->canReadLine() && !busDeadline.hasExpired())
        m_bus->waitForReadyRead(100);
    m_busAddress = QString::fromUtf8(m_bus->readLine()).trimmed();
    if (m_busAddress.isEmpty())
        return QStringLiteral("dbus-daemon gave no address");
    // Any non-empty answer is passed on as the reason, and start() fails with it.
    if (const QString unlisted =
            unlistedActivatableNames(m_busAddress, serviceNamesIn(testBusServiceFolder(QStringLiteral("kde-services"))));
        !unlisted.isEmpty())
        return unlisted;
    // This is added only after the daemon was given its environment. KWin and the clients get the
    // address, but the daemon's own copy keeps it removed.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);

    // A copy: the packaged binary's capability (cap_sys_resource) keeps a container from
    // running it, and a copy carries none.
    const QString kwin = m_folder->filePath(QStringLiteral("kwin_wayland"));
    if (!QFile::copy(installed, kwin))
        return QStringLiteral("cannot copy kwin_wayland");
    // KWin starts the program after XWayland is up, with its display: it tells us which.
    const QString displayFile = m_folder->filePath(QStringLiteral("x-display"));
    const QString announce = m_folder->filePath(QStringLiteral("announce.sh"));
    QFile script(announce);
    // The script writes to a .part file and then renames it. The existence check below therefore
    // only ever sees a complete display name such as ":1".
    if (!script.open(QIODevice::WriteOnly)
        || script.write(QStringLiteral("#!/bin/sh\necho \"$DISPLAY\" > '%1.part' && mv '%1.part' '%1'\n")
                            .arg(displayFile)
                            .toUtf8())
               < 0)
        return QStringLiteral("cannot write a script");
    script.close();
    QFile::setPermissions(announce, QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    m_kwin = std::make_unique<QProcess>();
    // KWin picks its own Qt platform; the tests' offscreen one would be in its way.
    QProcessEnvironment ownEnvironment = environment;
    ownEnvironment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    for (const QString &entry : kwinEnvironment)
        ownEnvironment.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    m_kwin->setProcessEnvironment(ownEnvironment);
    m_kwin->setWorkingDirectory(m_folder->path());
    m_kwin->setStandardOutputFile(m_folder->filePath(QStringLiteral("kwin.log")));
    // Standard output truncates kwin.log, and standard error appends to the same file. Both
    // streams end up in one log.
    m_kwin->setStandardErrorFile(m_folder->filePath(QStringLiteral("kwin.log")), QIODevice::Append);
    // The last argument is the announce script, which KWin runs once XWayland is up.
    m_kwin->start(kwin, {QStringLiteral("--virtual"), QStringLiteral("--no-lockscreen"), QStringLiteral("--socket"),
                         m_socketName, QStringLiteral("--width"), QStringLiteral("1280"), QStringLiteral("--height"),
                         QStringLiteral("800"), QStringLiteral("--xwayland"), announce});
    if (!m_kwin->waitForStarted(10000))
        return QStringLiteral("kwin_wayland did not start: %1").arg(m_kwin->errorString());
    // A busy machine may take a while.
    const QDeadlineTimer deadline(60000);
    // The wait ends when the file appears, when KWin exits, or after 60 s. qWait keeps events
    // flowing in the meantime.
    while (!QFile::exists(displayFile) && m_kwin->state() == QProcess::Running && !deadline.hasExpired())
        QTest::qWait(50);
    // The exit is checked first, so a crash reports the last 2000 bytes of KWin's log. A timeout
    // with KWin still running leaves the display empty and fails just below.
    if (m_kwin->state() != QProcess::Running)
        return QStringLiteral("kwin_wayland ended: %1").arg(QString::fromUtf8(log().right(2000)));
    m_xDisplay = readAll(displayFile).trimmed();
    if (m_xDisplay.isEmpty())
        return QStringLiteral("XWayland did not start under kwin_wayland: %1").arg(QString::fromUtf8(log().right(2000)));
    return {};
}

void HeadlessKWin::stop()
{
    // The services the bus started for this session (the portal, its KDE backend, the
    // document portal with its mount in the runtime folder) end with the bus: they are
    // waited for, so that the folder can go.
    QList<uint> services;
    // The ids are gathered while the bus still runs, because afterwards nobody can be asked. Only
    // unique names (":…") are checked, skipping this process's own connection and its own pid.
    // Duplicates are dropped, since one process may hold several connections.
    if (!m_busAddress.isEmpty()) {
        QDBusConnection connection = bus();
        const QDBusReply<QStringList> names = connection.interface()->registeredServiceNames();
        for (const QString &name : names.value()) {
            if (!name.startsWith(QLatin1Char(':')) || name == connection.baseService())
                continue;
            const QDBusReply<uint> pid = connection.interface()->servicePid(name);
            if (pid.isValid() && pid.value() != uint(::getpid()) && !services.contains(pid.value()))
                services.append(pid.value());
        }
    }
    // KWin and the accessibility bus end first, then this process's connection is dropped, and
    // only then does the daemon end.
    endProcess(m_kwin);
    endProcess(m_accessibility);
    if (!m_connectionName.isEmpty()) {
        QDBusConnection::disconnectFromBus(m_connectionName);
        m_connectionName.clear();
    }
    endProcess(m_bus);
    m_busAddress.clear();
    // kill with signal 0 only tests whether the process still exists. The clients get up to 10 s
    // to leave on their own, then SIGTERM and another 10 s.
    const auto running = [&services] {
        return std::any_of(services.cbegin(), services.cend(),
                           [](uint pid) { return ::kill(pid_t(pid), 0) == 0; });
    };
    QDeadlineTimer deadline(10000);
    while (running() && !deadline.hasExpired())
        QThread::msleep(20);
    for (uint pid : std::as_const(services))
        ::kill(pid_t(pid), SIGTERM);
    deadline.setRemainingTime(10000);
    while (running() && !deadline.hasExpired())
        QThread::msleep(20);
    // The temporary folder goes last, once its users are gone. After this, configHome(),
    // waylandSocket() and the logs are empty.
    m_folder.reset();
}

QString HeadlessKWin::startAccessibilityBus()
{
    // This uses m_folder, so it depends on start() having succeeded.
    if (m_busAddress.isEmpty())
        return QStringLiteral("the session is not running");
    m_accessibility = std::make_unique<QProcess>();
    return sorvane::testing::startAccessibilityBus(*m_accessibility, m_busAddress,
                                                   m_folder->filePath(QStringLiteral("accessibility-runtime")));
}

QDBusConnection HeadlessKWin::bus() const
{
    // Without an address it returns an unnamed connection that is not connected.
    if (m_busAddress.isEmpty())
        return QDBusConnection(QString());
    // The connection name is made lazily inside a const method, hence the cast. It is built from
    // this object's address, so two sessions never share a named connection, and later calls reuse
    // it.
    auto *self = const_cast<HeadlessKWin *>(this);
    if (self->m_connectionName.isEmpty())
        self->m_connectionName = QStringLiteral("headless-kwin-%1").arg(quintptr(this));
    return QDBusConnection::connectToBus(m_busAddress, m_connectionName);
}

QString HeadlessKWin::configHome() const
{
    return m_folder ? m_folder->filePath(QStringLiteral("home/config")) : QString();
}

QString HeadlessKWin::waylandSocket() const
{
    return m_folder ? m_folder->filePath(QStringLiteral("runtime/") + m_socketName) : QString();
}

QProcessEnvironment HeadlessKWin::clientEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), waylandSocket());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_folder ? m_folder->filePath(QStringLiteral("runtime")) : QString());
    environment.insert(QStringLiteral("DISPLAY"), m_xDisplay);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    return environment;
}

QByteArray HeadlessKWin::log() const
{
    // The result is empty before start(), after stop(), or while the file cannot be read.
    QFile file(m_folder ? m_folder->filePath(QStringLiteral("kwin.log")) : QString());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray HeadlessKWin::servicesLog() const
{
    QFile file(m_folder ? m_folder->filePath(QStringLiteral("services.log")) : QString());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace sorvane::testing
