/*
 * Builds and checks the session buses that tests start. testBusConfiguration fills the template's
 * @LISTEN@, @SERVICES@ and @USERS@ placeholders, and resolves the services folder through
 * testBusServiceFolder. serviceNamesIn reads the names a folder's .service files declare.
 * unlistedActivatableNames compares those names with what a running bus says it can activate.
 * startAccessibilityBus launches at-spi-bus-launcher against a given session bus and switches it
 * on with dbus-send, retrying until the launcher answers.
 */
#include "TestBus.h"

#include "TestPaths.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QThread>
#include <QUuid>

namespace sorvane::testing {

QString testBusServiceFolder(const QString &name)
{
    // A relative name such as "kde-services" resolves under the test data's bus/ folder; an
    // absolute path, a test's own folder, is used as given.
    return QDir::isAbsolutePath(name) ? name : QDir::cleanPath(testDataFile(QStringLiteral("bus/") + name));
}

QString testBusConfiguration(const TestBusConfiguration &configuration)
{
    QString text = QString::fromUtf8(readFile(testDataFile(QStringLiteral("bus/test-bus.conf.in"))));
    if (text.isEmpty())
        qFatal("the tests' bus configuration (Tests/bus/test-bus.conf.in) cannot be read");
    // With services empty, @SERVICES@ becomes blank, so the bus gets no servicedir and activates
    // nothing. Values are escaped because they land inside the XML configuration.
    const QString services = configuration.services.isEmpty()
        ? QString()
        : QStringLiteral("<servicedir>%1</servicedir>").arg(testBusServiceFolder(configuration.services).toHtmlEscaped());
    text.replace(QStringLiteral("@LISTEN@"), configuration.listen.toHtmlEscaped());
    text.replace(QStringLiteral("@SERVICES@"), services);
    text.replace(QStringLiteral("@USERS@"), configuration.anyUser ? QStringLiteral("<allow user=\"*\"/>") : QString());
    return text;
}

QStringList serviceNamesIn(const QString &folder)
{
    QStringList names;
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.service")}, QDir::Files, QDir::Name);
    for (const QString &file : files) {
        // A .service file is INI-shaped, so QSettings reads its [D-BUS Service] group; a file
        // without a Name key adds an empty string.
        const QSettings service(QDir(folder).filePath(file), QSettings::IniFormat);
        names.append(service.value(QStringLiteral("D-BUS Service/Name")).toString());
    }
    names.sort();
    return names;
}

QString unlistedActivatableNames(const QString &address, const QStringList &listed)
{
    // A new connection name on each call keeps Qt from handing back an earlier connection of the
    // same name, which may be to another bus.
    const QString connectionName = QStringLiteral("activatable-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString verdict;
    {
        // The connection object lives only in this block, so it is gone before disconnectFromBus
        // drops the named connection.
        QDBusConnection bus = QDBusConnection::connectToBus(address, connectionName);
        if (!bus.isConnected())
            return QStringLiteral("the bus at %1 cannot be joined: %2").arg(address, bus.lastError().message());
        const QDBusReply<QStringList> reply = bus.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames")));
        if (!reply.isValid()) {
            verdict = QStringLiteral("the bus at %1 did not list what it can start: %2").arg(address, reply.error().message());
        } else {
            QStringList unlisted;
            // The bus daemon lists its own name among the activatable ones; it is skipped so that
            // only names from service files count.
            for (const QString &name : reply.value())
                if (name != QLatin1String("org.freedesktop.DBus") && !listed.contains(name))
                    unlisted.append(name);
            unlisted.sort();
            if (!unlisted.isEmpty())
                verdict = QStringLiteral("the bus at %1 can start services the suite does not list: %2")
                              .arg(address, unlisted.join(QStringLiteral(", ")));
        }
    }
    QDBusConnection::disconnectFromBus(connectionName);
    return verdict;
}

QString startAccessibilityBus(QProcess &launcher, const QString &busAddress, const QString &runtimeFolder)
{
    QString program;
    // The loop does not stop at a match, so when both locations hold the launcher the second one
    // is used.
    for (const QString &candidate : {QStringLiteral("/usr/libexec/at-spi-bus-launcher"),
                                     QStringLiteral("/usr/lib/at-spi2-core/at-spi-bus-launcher")})
        if (QFileInfo(candidate).isExecutable())
            program = candidate;
    if (program.isEmpty())
        return QStringLiteral("at-spi-bus-launcher not found");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    environment.remove(QStringLiteral("DISPLAY"));
    // Its sockets beside the bus, not over the test session's own.
    QDir().mkpath(runtimeFolder);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
    // It keeps "switched on" in its settings: in memory, as the bus starts no settings
    // daemon, and this session is gone with the test.
    environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    launcher.setProcessEnvironment(environment);
    launcher.setProcessChannelMode(QProcess::ForwardedChannels);
    // --launch-immediately starts the accessibility bus at once rather than when its address is
    // first asked for.
    launcher.start(program, {QStringLiteral("--launch-immediately")});
    if (!launcher.waitForStarted(10000))
        return QStringLiteral("the accessibility bus did not start");
    const QStringList enable{QStringLiteral("--bus=") + busAddress, QStringLiteral("--print-reply"),
                             QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                             QStringLiteral("org.freedesktop.DBus.Properties.Set"),
                             QStringLiteral("string:org.a11y.Status"), QStringLiteral("string:IsEnabled"),
                             QStringLiteral("variant:boolean:true")};
    // A busy machine may take a while to bring it up.
    const QDeadlineTimer deadline(20000);
    // Each try waits up to 20 s for dbus-send, then retries after 20 ms until the Set succeeds,
    // which returns an empty string. A single slow try can carry the loop past the 20 s deadline.
    do {
        QProcess send;
        send.start(QStringLiteral("dbus-send"), enable);
        if (send.waitForFinished(20000) && send.exitStatus() == QProcess::NormalExit && send.exitCode() == 0)
            return {};
        QThread::msleep(20);
    } while (!deadline.hasExpired());
    return QStringLiteral("the accessibility bus could not be switched on");
}

} // namespace sorvane::testing
