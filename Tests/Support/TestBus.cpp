#include "TestBus.h"

#include "TestPaths.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QSettings>
#include <QUuid>

namespace sorvane::testing {

QString testBusServiceFolder(const QString &name)
{
    return QDir::isAbsolutePath(name) ? name : QDir::cleanPath(testDataFile(QStringLiteral("bus/") + name));
}

QString testBusConfiguration(const TestBusConfiguration &configuration)
{
    QString text = QString::fromUtf8(readFile(testDataFile(QStringLiteral("bus/test-bus.conf.in"))));
    if (text.isEmpty())
        qFatal("the tests' bus configuration (Tests/bus/test-bus.conf.in) cannot be read");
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
        const QSettings service(QDir(folder).filePath(file), QSettings::IniFormat);
        names.append(service.value(QStringLiteral("D-BUS Service/Name")).toString());
    }
    names.sort();
    return names;
}

QString unlistedActivatableNames(const QString &address, const QStringList &listed)
{
    const QString connectionName = QStringLiteral("activatable-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString verdict;
    {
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

} // namespace sorvane::testing
