// The completion notification against a fake notification server on the private
// session bus that scripts/test.sh starts.
#include "FakeNotificationServer.h"
#include "Platform/DBus/DBusNotifications.h"
#include "Services/Command/AgentNotificationService.h"
#include "TestBus.h"
#include "TestPaths.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

// Sees every click signal that reaches the service's own connection, whoever sent it:
// once it has seen one, the service has been handed the same message.
class ClickWitness : public QObject {
    Q_OBJECT
public:
    // An empty service name matches any sender. Every ActionInvoked signal on the notifications
    // path and interface reaching this connection increments `count`. The tests wait on it before
    // asserting that the service ignored a click.
    explicit ClickWitness(QDBusConnection bus)
    {
        bus.connect(QString(), QStringLiteral("/org/freedesktop/Notifications"),
                    QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"), this,
                    SLOT(seen(uint, QString)));
    }
    int count = 0;
    Q_SLOT void seen(uint, const QString &) { ++count; }
};

} // namespace

class AgentNotificationsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeNotificationServer> m_server;

    // Posts and waits until the server has answered (or failed to).
    static bool postAndWait(AgentNotificationService &service, bool pasted, bool copied, const QString &name)
    {
        QSignalSpy finished(&service, &AgentNotificationService::postFinished);
        service.postCompletion(pasted, copied, name);
        return finished.wait(10000) && finished.last().at(0).toBool();
    }

private Q_SLOTS:
    // Without a session bus, the test fails when SORVANE_TEST_SESSION is set and skips otherwise.
    // A notification server already on the bus would stop the fake from owning the name, so its
    // presence fails the test.
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected()) {
            const QString reason = QStringLiteral("no D-Bus session bus (run through scripts/test.sh)");
            if (qEnvironmentVariableIsSet("SORVANE_TEST_SESSION"))
                QFAIL(qPrintable(reason));
            exitSkipped(reason);
        }
        QVERIFY2(!QDBusConnection::sessionBus().interface()->isServiceRegistered(
                     QStringLiteral("org.freedesktop.Notifications")),
                 "a notification server already runs on this bus");
    }

    // Each test gets a new fake server; cleanup destroys it so the next init can claim the name
    // again.
    void init()
    {
        m_server = std::make_unique<FakeNotificationServer>(QStringLiteral("fake-notification-server"));
        QVERIFY(m_server->start());
    }

    void cleanup() { m_server.reset(); }

    // No delegate is installed until the first post. The second post is held until the first has
    // an id, then replaces it, so only one notification stays on screen, showing the second body.
    void eachNotificationReplacesTheLast()
    {
        DBusNotifications notifications(QDBusConnection::sessionBus());
        AgentNotificationService service(notifications);
        QVERIFY(!service.isDelegateInstalled());

        // Two Commands finishing back to back: the second is sent only once the first
        // has its id, so that it can replace it.
        QSignalSpy finished(&service, &AgentNotificationService::postFinished);
        service.postCompletion(true, false, QStringLiteral("Mail"));
        service.postCompletion(false, true, QString());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 10000);
        QVERIFY(service.isDelegateInstalled());

        QCOMPARE(m_server->calls.size(), 2);
        const auto &first = m_server->calls.at(0);
        QCOMPARE(first.replacesId, 0u);
        QCOMPARE(first.appName, QStringLiteral("Sorvane"));
        QCOMPARE(first.summary, QStringLiteral("Command finished"));
        // pasted with the name "Mail" gives "Pasted into Mail."; copied alone gives the clipboard
        // text; neither gives the Command panel text.
        QCOMPARE(first.body, QStringLiteral("Pasted into Mail."));
        QCOMPARE(first.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("com.sorvane.local"));
        QVERIFY(first.actions.contains(QStringLiteral("default")));
        const uint id = m_server->onScreen.firstKey();
        QCOMPARE(m_server->calls.at(1).replacesId, id);
        QCOMPARE(m_server->onScreen,
                 (QMap<uint, QString>{{id, QStringLiteral("Copied to the clipboard \u2014 press Ctrl+V to paste.")}}));
        QCOMPARE(service.currentNotificationId(), id);

        // Once the user has dismissed it, the next one is a new notification.
        m_server->close(id);
        QTRY_COMPARE(service.currentNotificationId(), 0u);
        QVERIFY(postAndWait(service, false, false, QString()));
        QCOMPARE(m_server->calls.last().replacesId, 0u);
        QCOMPARE(m_server->onScreen.size(), 1);
        QCOMPARE(m_server->onScreen.first(), QStringLiteral("The result is ready in the Command panel."));
    }

    void aClickIsRouted_data()
    {
        QTest::addColumn<bool>("hasConversation");
        QTest::addColumn<QString>("action");
        QTest::newRow("active conversation") << true << "default";
        QTest::newRow("active conversation, other action") << true << "Open";
        QTest::newRow("no active conversation") << false << "default";
    }

    // The active-conversation reader is flipped after posting, so routing follows its value at
    // click time. Both "default" and another action key route the same way. Exactly one of the two
    // request signals is emitted.
    void aClickIsRouted()
    {
        QFETCH(bool, hasConversation);
        QFETCH(QString, action);

        DBusNotifications notifications(QDBusConnection::sessionBus());
        AgentNotificationService service(notifications);
        const QUuid conversation = QUuid::createUuid();
        // Read at the moment of the click, not when posting.
        bool active = !hasConversation;
        service.setActiveConversationReader([&]() -> std::optional<QUuid> {
            return active ? std::optional<QUuid>(conversation) : std::nullopt;
        });
        QVERIFY(postAndWait(service, true, true, QStringLiteral("Notes")));
        active = hasConversation;

        QSignalSpy opened(&service, &AgentNotificationService::openAgentConversationRequested);
        QSignalSpy forward(&service, &AgentNotificationService::bringMainWindowForwardRequested);
        m_server->click(service.currentNotificationId(), action);
        QTRY_COMPARE_WITH_TIMEOUT(opened.count() + forward.count(), 1, 10000);
        if (hasConversation) {
            QCOMPARE(opened.count(), 1);
            QCOMPARE(opened.first().at(0).toUuid(), conversation);
        } else {
            QCOMPARE(forward.count(), 1);
        }
    }

    // Three clicks must be ignored: an id the service did not post, its own id sent by another
    // connection, and its own id after the server closed it. The witness count confirms each click
    // reached the connection, and posted events are flushed before checking that no request was
    // emitted.
    void foreignClicksAreIgnored()
    {
        DBusNotifications notifications(QDBusConnection::sessionBus());
        AgentNotificationService service(notifications);
        ClickWitness witness(QDBusConnection::sessionBus());
        QSignalSpy opened(&service, &AgentNotificationService::openAgentConversationRequested);
        QSignalSpy forward(&service, &AgentNotificationService::bringMainWindowForwardRequested);
        QVERIFY(postAndWait(service, true, false, QString()));
        const uint ours = service.currentNotificationId();

        // Another program's notification, clicked on the same server.
        m_server->click(ours + 1);
        // Our id, but not sent by the server that holds our notification.
        {
            FakeNotificationServer impostor(QStringLiteral("impostor"));
            impostor.click(ours);
            QTRY_COMPARE_WITH_TIMEOUT(witness.count, 2, 10000);
        }
        QCoreApplication::sendPostedEvents();
        QCOMPARE(opened.count() + forward.count(), 0);

        // A notification closed by the server no longer counts as ours.
        m_server->close(ours);
        m_server->click(ours);
        QTRY_COMPARE_WITH_TIMEOUT(witness.count, 3, 10000);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(opened.count() + forward.count(), 0);

        // And a real click still gets through.
        QVERIFY(postAndWait(service, true, false, QString()));
        m_server->click(service.currentNotificationId());
        QTRY_COMPARE_WITH_TIMEOUT(forward.count(), 1, 10000);
    }

    // With no server, the post fails, no id is kept, nothing reaches the server, and no click
    // signal follows. After the server starts again, the next post succeeds with replacesId 0.
    void noServerMeansNothing()
    {
        m_server->stop();
        DBusNotifications notifications(QDBusConnection::sessionBus());
        AgentNotificationService service(notifications);
        QSignalSpy opened(&service, &AgentNotificationService::openAgentConversationRequested);
        QSignalSpy forward(&service, &AgentNotificationService::bringMainWindowForwardRequested);
        QVERIFY(!postAndWait(service, true, true, QStringLiteral("Mail")));
        QCOMPARE(service.currentNotificationId(), 0u);
        QVERIFY(m_server->calls.isEmpty());
        QCOMPARE(opened.count() + forward.count(), 0);

        // A server that appears later is used from then on.
        QVERIFY(m_server->start());
        QVERIFY(postAndWait(service, true, true, QStringLiteral("Mail")));
        QCOMPARE(m_server->calls.size(), 1);
        QCOMPARE(m_server->calls.first().replacesId, 0u);
    }

    // A desktop whose notification server the bus starts on demand, and which is slow to
    // take its name (KDE's waits for it): each notification that is not shown in time is
    // dropped with a log line, the one posted meanwhile is tried afresh after it, and once
    // the server is up the next one is shown.
    void aServerSlowToStartHoldsNothingBack()
    {
        // The script loops every 0.1 s until the stop file exists or 600 rounds pass, without ever
        // claiming the notifications name. The .service file tells the private bus to start it on
        // demand.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString stop = folder.filePath(QStringLiteral("stop"));
        const QString starter = folder.filePath(QStringLiteral("slow-server.sh"));
        QVERIFY(writeFile(starter, QStringLiteral("#!/bin/sh\ni=0\nuntil [ -e '%1' ] || [ $i -ge 600 ]; do "
                                                  "i=$((i + 1)); sleep 0.1; done\n")
                                       .arg(stop)
                                       .toUtf8()));
        // Owner read and execute only; the bus needs execute permission to launch the script.
        QVERIFY(QFile::setPermissions(starter, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const QString services = folder.filePath(QStringLiteral("services"));
        QVERIFY(writeFile(services + QStringLiteral("/org.freedesktop.Notifications.service"),
                          QStringLiteral("[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=%1\n")
                              .arg(starter)
                              .toUtf8()));
        const QString config = folder.filePath(QStringLiteral("bus.conf"));
        QVERIFY(writeFile(config, testBusConfiguration({QStringLiteral("unix:tmpdir=/tmp"), services, false}).toUtf8()));
        QProcess daemon;
        // dbus-daemon runs in the foreground and prints its address as the first line of stdout,
        // which is read as the bus address.
        daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                                     QStringLiteral("--print-address=1")});
        QVERIFY(daemon.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(daemon.canReadLine(), 20000);
        const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
        // On exit, the stop file ends the script's loop, the named connection is dropped, and the
        // daemon is killed and waited for.
        const auto cleanUp = qScopeGuard([&] {
            writeFile(stop, {});
            QDBusConnection::disconnectFromBus(QStringLiteral("slow-start"));
            daemon.kill();
            daemon.waitForFinished(5000);
        });

        {
            // The connection is named so that the guard can disconnect it.
            DBusNotifications notifications(QDBusConnection::connectToBus(address, QStringLiteral("slow-start")));
            AgentNotificationService service(notifications);
            QSignalSpy finished(&service, &AgentNotificationService::postFinished);
            const QRegularExpression dropped(QStringLiteral("notification server did not show the notification"));
            // Two warnings are expected, one for each post that the slow server never shows. Both
            // finish with false and leave no current id.
            QTest::ignoreMessage(QtWarningMsg, dropped);
            QTest::ignoreMessage(QtWarningMsg, dropped);
            service.postCompletion(true, false, QStringLiteral("Mail"));
            service.postCompletion(true, false, QStringLiteral("Notes"));
            QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 30000);
            QCOMPARE(finished.at(0).at(0).toBool(), false);
            QCOMPARE(finished.at(1).at(0).toBool(), false);
            QCOMPARE(service.currentNotificationId(), 0u);

            // A fake server on the same private bus takes the name. The next post succeeds, and
            // its id is the last one on screen.
            FakeNotificationServer server(QStringLiteral("late-server"), address);
            QVERIFY(server.start());
            service.postCompletion(false, true, QString());
            QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 3, 30000);
            QVERIFY(finished.last().at(0).toBool());
            QVERIFY(!server.calls.isEmpty());
            QCOMPARE(server.calls.last().body, QStringLiteral("Copied to the clipboard \u2014 press Ctrl+V to paste."));
            QCOMPARE(service.currentNotificationId(), server.onScreen.lastKey());
        }
    }
};

QTEST_GUILESS_MAIN(AgentNotificationsTest)
#include "tst_agent_notifications.moc"
