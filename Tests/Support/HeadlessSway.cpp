/*
 * Runs a headless sway for tests. It checks the tools, makes a temporary folder every user can
 * read, copies the requested files into it, and starts a private dbus-daemon, with an
 * accessibility bus if asked. It then starts sway on the headless wlroots backend, with XWayland
 * if asked. Each step returns an empty string or a reason, and start() stops at the first reason.
 * As root, sway runs through setpriv as the user in SORVANE_TEST_WAYLAND_USER, which is why the
 * shared files are world-readable. stop() ends sway, the accessibility bus and then the bus; the
 * folder goes with the object.
 */
#include "HeadlessSway.h"

#include "ProcessLiveness.h"
#include "TestBus.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvane::testing {

namespace {

// Owner may do everything; group and others may read and enter, but not write.
constexpr auto everyone = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                        | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                        | QFileDevice::ExeOther;

bool writeText(const QString &path, const QString &text)
{
    QFile file(path);
    // The result is true only when every byte was written; a short write counts as failure.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) == text.toUtf8().size();
}

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool ran(QProcess &process, int timeoutMs = 20000)
{
    // Success means finished in time, not crashed, and exit code 0. A timeout returns false and
    // leaves the process running.
    return process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// Waits, handling events, until `done` holds or the time is up.
template<typename Condition>
bool waitFor(Condition done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is checked before the deadline, so one that already holds returns true even
    // with no time left. qWait lets QProcess update its state between checks.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}


} // namespace

HeadlessSway::HeadlessSway() : HeadlessSway(Options{}) {}

HeadlessSway::HeadlessSway(Options options) : m_options(std::move(options)) {}

HeadlessSway::~HeadlessSway() { stop(); }

QString HeadlessSway::start()
{
    for (const char *tool : {"sway", "wtype", "dbus-daemon", "setpriv"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool));
    m_shared = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/sorvane-sway-XXXXXX"));
    // QTemporaryDir makes its folder owner-only, so it is opened up here for sway's user.
    if (!m_shared->isValid() || !QFile::setPermissions(m_shared->path(), everyone))
        return QStringLiteral("could not make a folder every user can read");
    for (const auto &[source, name] : m_options.sharedCopies)
        if (shareCopy(source, name).isEmpty())
            return QStringLiteral("could not copy %1 where sway's user reads it").arg(source);
    if (QString error = startBus(); !error.isEmpty())
        return error;
    return startSway();
}

void HeadlessSway::stop()
{
    endProcess(m_sway);
    endProcess(m_accessibility);
    endProcess(m_bus);
}

// m_shared exists only after start() made it. Calling this earlier dereferences an empty pointer.
QString HeadlessSway::sharedPath(const QString &name) const { return m_shared->filePath(name); }

QString HeadlessSway::shareCopy(const QString &path, const QString &name)
{
    const QString copy = sharedPath(name);
    // QFile::copy does not overwrite an existing file, so any old copy is removed first. An empty
    // result means the copy or its permissions failed.
    QFile::remove(copy);
    if (!QFile::copy(path, copy) || !QFile::setPermissions(copy, everyone))
        return {};
    return copy;
}

QString HeadlessSway::log() const { return readText(sharedPath(QStringLiteral("sway.log"))); }

QString HeadlessSway::startBus()
{
    // Any user may connect: the test's programs and sway's bindings. Nothing is started on
    // demand: sway's session here has no service a test relies on.
    const QString config = sharedPath(QStringLiteral("bus.conf"));
    // The socket sits in the shared folder, so sway's user can reach it as well as the test's.
    if (!writeText(config, testBusConfiguration({QStringLiteral("unix:path=") + sharedPath(QStringLiteral("bus")), {}, true})))
        return QStringLiteral("could not write the bus's configuration");
    m_bus = std::make_unique<QProcess>();
    m_bus->start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_bus->waitForStarted(10000) || !waitFor([this] { return m_bus->canReadLine(); }, 20000))
        return QStringLiteral("the session bus did not start");
    m_busAddress = QString::fromUtf8(m_bus->readLine()).trimmed();
    // A non-empty answer is returned as the reason, and start() fails with it.
    if (const QString unlisted = unlistedActivatableNames(m_busAddress, {}); !unlisted.isEmpty())
        return unlisted;
    if (!m_options.accessibilityBus)
        return {};

    // Its accessibility bus, switched on as "Allow" does.
    m_accessibility = std::make_unique<QProcess>();
    return startAccessibilityBus(*m_accessibility, m_busAddress, sharedPath(QStringLiteral("accessibility-runtime")));
}

QString HeadlessSway::startSway()
{
    const QString config = sharedPath(QStringLiteral("sway.conf"));
    QString lines = QStringLiteral("output HEADLESS-1 resolution 1280x800\n");
    // XWayland windows get a seat only with a cursor theme.
    if (m_options.xwayland) {
        const passwd *self = getpwuid(geteuid());
        if (!self)
            return QStringLiteral("this user has no name");
        // Inside sway, after XWayland is up, this grants the test's user access and writes DISPLAY
        // via a .new file and a rename, so no reader sees half a name. Its folder is created
        // below, before sway starts.
        lines += QStringLiteral("xwayland enable\nseat seat0 xcursor_theme default 24\n"
                                "exec sh -c 'xhost +si:localuser:%1 >/dev/null; echo \"$DISPLAY\" > %2.new && mv %2.new %2'\n")
                     .arg(QString::fromLocal8Bit(self->pw_name), sharedPath(QStringLiteral("sway-runtime/xwayland-display")));
    } else {
        lines += QStringLiteral("xwayland disable\n");
    }
    // The stored options stay unchanged, since a copy is edited. For example, "exec cat
    // {shared}/x" becomes "exec cat /tmp/sorvane-sway-…/x".
    lines += QString(m_options.extraConfig).replace(QStringLiteral("{shared}"), m_shared->path());
    if (!writeText(config, lines) || !QFile::setPermissions(config, everyone))
        return QStringLiteral("could not write sway's configuration");

    const QString runtime = sharedPath(QStringLiteral("sway-runtime"));
    QDir().mkpath(runtime);
    // The runtime folder is owner-only. As root it is handed to sway's user below, so that sway
    // can make its sockets there.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QString program = QStringLiteral("sway");
    QStringList arguments{QStringLiteral("-c"), config};
    if (geteuid() == 0) {
        const QByteArray user = qgetenv("SORVANE_TEST_WAYLAND_USER");
        if (user.isEmpty())
            return QStringLiteral("no unprivileged user for sway: run through scripts/test.sh");
        const passwd *account = getpwnam(user.constData());
        if (!account)
            return QStringLiteral("no user ") + QString::fromLocal8Bit(user);
        if (chown(QFile::encodeName(runtime).constData(), account->pw_uid, account->pw_gid) != 0)
            return QStringLiteral("could not give sway its runtime folder");
        // For a user with ids 1000, the command becomes "setpriv --reuid=1000 --regid=1000
        // --clear-groups -- sway -c <config>".
        arguments = QStringList{QStringLiteral("--reuid=%1").arg(account->pw_uid),
                                QStringLiteral("--regid=%1").arg(account->pw_gid), QStringLiteral("--clear-groups"),
                                QStringLiteral("--"), program}
                  + arguments;
        program = QStringLiteral("setpriv");
    }
    // XWayland needs its socket folder open to every user, and sticky.
    if (m_options.xwayland) {
        // Unlike the KWin session, this sets the mode whoever owns the folder.
        QDir().mkpath(QStringLiteral("/tmp/.X11-unix"));
        ::chmod("/tmp/.X11-unix", 01777);
    }

    // The environment starts empty with only PATH copied, so nothing else of the test's
    // environment reaches sway.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    environment.insert(QStringLiteral("HOME"), runtime);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    // What the bindings run reaches the test's programs over this bus.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    m_sway = std::make_unique<QProcess>();
    m_sway->setWorkingDirectory(QStringLiteral("/"));
    m_sway->setProcessEnvironment(environment);
    m_sway->setStandardOutputFile(sharedPath(QStringLiteral("sway.log")));
    m_sway->setStandardErrorFile(sharedPath(QStringLiteral("sway.log")), QIODevice::Append);
    m_sway->start(program, arguments);
    if (!m_sway->waitForStarted(10000))
        return QStringLiteral("sway did not start");

    // Ready once its sockets are there.
    const auto swaySocket = [&runtime] {
        // Socket files are listed only with QDir::System.
        const QStringList found = QDir(runtime).entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
        return found.isEmpty() ? QString() : runtime + QLatin1Char('/') + found.first();
    };
    // The wait also ends if sway exits. The check after it tells a finished start from an exit or
    // a timeout.
    const bool ready = waitFor(
        [&] {
            return m_sway->state() != QProcess::Running
                || (QFile::exists(runtime + QStringLiteral("/wayland-1")) && !swaySocket().isEmpty());
        },
        30000);
    if (!ready || m_sway->state() != QProcess::Running)
        return QStringLiteral("sway did not become ready: ") + log();
    // wayland-1 is the name this code waits for; no other socket name is looked for.
    m_waylandSocket = runtime + QStringLiteral("/wayland-1");
    m_swaySocket = swaySocket();
    if (!m_options.xwayland)
        return {};

    // sway's own child tells XWayland's display (other sways may start beside this one),
    // after letting this test's user in: XWayland lets in only sway's user.
    const QString told = sharedPath(QStringLiteral("sway-runtime/xwayland-display"));
    // As above, an exit ends the wait early. An empty file after that is reported with sway's log.
    const bool listening = waitFor([&] { return !readText(told).trimmed().isEmpty() || m_sway->state() != QProcess::Running; },
                                   30000);
    m_xDisplay = readText(told).trimmed();
    if (!listening || m_xDisplay.isEmpty())
        return QStringLiteral("sway's XWayland did not start: ") + log();
    return {};
}

QProcessEnvironment HeadlessSway::clientEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_waylandSocket);
    environment.insert(QStringLiteral("SWAYSOCK"), m_swaySocket);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    // Without XWayland, any DISPLAY from this process's own environment stays in place.
    if (!m_xDisplay.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), m_xDisplay);
    return environment;
}

std::unique_ptr<QProcess> HeadlessSway::type(const QStringList &keys, int firstKeyDelayMs) const
{
    // The process is returned already started, without waiting for it. The caller owns it and may
    // wait or read its exit. wtype's output goes straight to the test's own.
    auto wtype = std::make_unique<QProcess>();
    wtype->setProcessEnvironment(clientEnvironment());
    wtype->setProcessChannelMode(QProcess::ForwardedChannels);
    wtype->start(QStringLiteral("wtype"), QStringList{QStringLiteral("-s"), QString::number(firstKeyDelayMs)} + keys);
    return wtype;
}

bool HeadlessSway::typed(const QStringList &keys) const
{
    auto wtype = type(keys);
    // This waits up to 30 s and is true only when wtype exited normally with code 0.
    return ran(*wtype, 30000);
}

std::optional<QByteArray> HeadlessSway::swaymsg(const QStringList &arguments) const
{
    QProcess process;
    // Returns nothing if swaymsg fails to start within 10 s, runs past 20 s, or exits with a
    // non-zero code.
    process.start(QStringLiteral("swaymsg"), QStringList{QStringLiteral("-s"), m_swaySocket} + arguments);
    if (!process.waitForStarted(10000) || !ran(process))
        return std::nullopt;
    return process.readAllStandardOutput();
}

} // namespace sorvane::testing
