// What the machine has installed must not change a test's outcome: a desktop package puts
// services in the system's service folders (KDE's notification server, a portal backend),
// and a bus that reads them starts them on demand in the middle of a test. Every bus of the
// suite starts only what Tests/bus/ lists; these checks name any other.
#include "TestBus.h"
#include "TestPaths.h"

#include <QDBusConnection>
#include <QDBusReply>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace sorvane::testing;

namespace {

// The accessibility bus is at-spi's own (its launcher's configuration), with its registry
// the one service it starts.
const QStringList accessibilityServices{QStringLiteral("org.a11y.atspi.Registry")};

// Starts a bus with the configuration in `file`; its address, or empty.
QString startBus(QProcess &daemon, const QString &file)
{
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--config-file=") + file, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!daemon.waitForStarted(10000))
        return {};
    QDeadlineTimer deadline(20000);
    while (!daemon.canReadLine() && !deadline.hasExpired() && daemon.state() == QProcess::Running)
        daemon.waitForReadyRead(100);
    return QString::fromUtf8(daemon.readLine()).trimmed();
}

} // namespace

class TestBusesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theSessionBusStartsOnlyWhatIsListed()
    {
        if (!providedByTestSession(QDBusConnection::sessionBus().isConnected(), "the test session has no bus",
                                   QStringLiteral("no session bus (run through scripts/test.sh)")))
            return;
        const QString unlisted = unlistedActivatableNames(
            qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), serviceNamesIn(testBusServiceFolder(QStringLiteral("session-services"))));
        QVERIFY2(unlisted.isEmpty(), qPrintable(unlisted));
    }

    void theAccessibilityBusStartsOnlyItsRegistry()
    {
        const QDBusReply<QString> address = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
            QStringLiteral("GetAddress")));
        if (!providedByTestSession(address.isValid(), "the test session has no accessibility bus",
                                   QStringLiteral("no accessibility bus (run through scripts/test.sh)")))
            return;
        const QString unlisted = unlistedActivatableNames(address.value(), accessibilityServices);
        QVERIFY2(unlisted.isEmpty(), qPrintable(unlisted));
    }

    // The configurations the tests write, each started as the tests start it.
    void everyConfigurationStartsOnlyWhatIsListed_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("configuration");
        QTest::addColumn<QString>("services");
        QTest::newRow("a test under dbus-run-session") << testProgram(QStringLiteral("empty-session-bus.conf")) << QString() << QString();
        QTest::newRow("GNOME's session") << testProgram(QStringLiteral("gnome-session-bus.conf")) << QString() << QString();
        QTest::newRow("GNOME's session with its portals")
            << testProgram(QStringLiteral("gnome-portal-session-bus.conf")) << QString() << QStringLiteral("gnome-services");
        QTest::newRow("sway's session")
            << QString() << testBusConfiguration({QStringLiteral("unix:tmpdir=/tmp"), {}, true}) << QString();
        QTest::newRow("KDE Plasma's session")
            << QString()
            << testBusConfiguration({QStringLiteral("unix:tmpdir=/tmp"), QStringLiteral("kde-services"), false})
            << QStringLiteral("kde-services");
    }

    void everyConfigurationStartsOnlyWhatIsListed()
    {
        QFETCH(QString, file);
        QFETCH(QString, configuration);
        QFETCH(QString, services);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        if (file.isEmpty()) {
            file = folder.filePath(QStringLiteral("bus.conf"));
            QVERIFY(writeFile(file, configuration.toUtf8()));
        }
        QVERIFY2(QFileInfo::exists(file), qPrintable(file));
        QProcess daemon;
        const QString address = startBus(daemon, file);
        QVERIFY2(!address.isEmpty(), qPrintable(QString::fromUtf8(daemon.readAllStandardError())));
        const QStringList listed = services.isEmpty() ? QStringList() : serviceNamesIn(testBusServiceFolder(services));
        const QString unlisted = unlistedActivatableNames(address, listed);
        daemon.kill();
        daemon.waitForFinished(5000);
        QVERIFY2(unlisted.isEmpty(), qPrintable(unlisted));
    }

    // A listed service names a program that is installed: the tests rely on it starting.
    void listedServicesStartInstalledPrograms()
    {
        QDirIterator services(testBusServiceFolder(QString()), {QStringLiteral("*.service")}, QDir::Files,
                              QDirIterator::Subdirectories);
        while (services.hasNext()) {
            const QString path = services.next();
            const QString text = QString::fromUtf8(readFile(path));
            const QRegularExpressionMatch exec =
                QRegularExpression(QStringLiteral("^Exec=(\\S+)"), QRegularExpression::MultilineOption).match(text);
            QVERIFY2(exec.hasMatch(), qPrintable(path + QStringLiteral(" names no program")));
            QVERIFY2(QFileInfo(exec.captured(1)).isExecutable(),
                     qPrintable(path + QStringLiteral(" names ") + exec.captured(1) + QStringLiteral(", which is not installed")));
        }
    }

    // A bus started in a way that reads the system's configuration or service folders would
    // start whatever the machine has: none of the suite's files does so.
    void noBusReadsTheSystemsServiceFolders()
    {
        const QString top = QDir::cleanPath(testDataFile(QStringLiteral("..")));
        const QList<QRegularExpression> systemWide{
            QRegularExpression(QStringLiteral("<standard_session_servicedirs")),
            QRegularExpression(QStringLiteral("<include[^>]*>[^<]*dbus-1/session\\.conf")),
            // In one statement: the daemon started with the system's own configuration.
            QRegularExpression(QStringLiteral("dbus-daemon[^;]{0,120}?--(session|system)\\b")),
            QRegularExpression(QStringLiteral("\\bdbus-launch\\b")),
            QRegularExpression(QStringLiteral("COMMAND dbus-run-session(?!\\s+\"?--config-file)")),
        };
        QStringList found;
        for (const QString &tree : {QStringLiteral("Tests"), QStringLiteral("scripts"), QStringLiteral("bench")}) {
            QDirIterator files(top + QLatin1Char('/') + tree, QDir::Files, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                const QString path = files.next();
                if (QFileInfo(path).fileName() == QLatin1String("tst_test_buses.cpp"))
                    continue;
                const QString text = QString::fromUtf8(readFile(path));
                for (const QRegularExpression &pattern : systemWide) {
                    const QRegularExpressionMatch match = pattern.match(text);
                    if (match.hasMatch())
                        found.append(QStringLiteral("%1:%2: %3")
                                         .arg(QDir(top).relativeFilePath(path))
                                         .arg(text.left(match.capturedStart()).count(QLatin1Char('\n')) + 1)
                                         .arg(match.captured()));
                }
            }
        }
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(TestBusesTest)
#include "tst_test_buses.moc"
