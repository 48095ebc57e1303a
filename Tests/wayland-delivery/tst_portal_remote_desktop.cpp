// The desktop portal's RemoteDesktop keyboard against a portal of the test's own on a bus
// of its own: the session made once and kept, each chord as Linux key codes pressed and
// released in order, and a refusal (the user's "no", the desktop's, a keyboard not
// granted, the session closed later) told once and never asked again. Where the portal's
// interface is of version 2, the user's answer kept across runs by the restore token the
// settings keep.
#include "AwaitTask.h"
#include "Platform/DBus/PortalRemoteDesktopKeyboard.h"
#include "Platform/SettingsStore.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QFile>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <memory>
#include <sys/stat.h>
#include <utility>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
using KeyEvents = QList<std::pair<int, uint>>;

// The portal's side: answers through request objects as the documented interface says,
// and keeps what it was sent. It lives in a thread of its own, as a portal is a process of
// its own: a client's blocking call must find it answering.
class FakeRemoteDesktop : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.RemoteDesktop")
    Q_PROPERTY(uint AvailableDeviceTypes READ availableDeviceTypes)
    Q_PROPERTY(uint version READ version)
public:
    explicit FakeRemoteDesktop(QDBusConnection bus) : m_bus(std::move(bus)) {}
    uint availableDeviceTypes() const { return 7; }
    uint version() const { return interfaceVersion; }

    // Set before the client asks; read by the test thread.
    std::atomic<uint> interfaceVersion = 1;
    // The times the user was asked: each start without a restore token this portal gave.
    std::atomic<int> prompts = 0;
    std::atomic<uint> startAnswer = 0;
    std::atomic<uint> grantedDevices = 1;
    std::atomic<int> createCalls = 0;
    std::atomic<int> startCalls = 0;
    std::atomic<bool> closeFailedSessions = false;

    // What the last SelectDevices asked to keep: its persist_mode (absent: not asked) and
    // the restore token it brought.
    std::pair<std::optional<uint>, QString> lastPersistence()
    {
        QMutexLocker lock(&m_mutex);
        return {m_persistMode, m_restoreToken};
    }

    KeyEvents takeKeys()
    {
        QMutexLocker lock(&m_mutex);
        return std::exchange(m_keys, {});
    }
    void closeSession()
    {
        QMutexLocker lock(&m_mutex);
        m_bus.send(QDBusMessage::createSignal(m_session, QStringLiteral("org.freedesktop.portal.Session"),
                                              QStringLiteral("Closed"))
                   << QVariantMap());
    }

public Q_SLOTS:
    QDBusObjectPath CreateSession(const QVariantMap &options)
    {
        ++createCalls;
        QMutexLocker lock(&m_mutex);
        m_session = portalPath + QStringLiteral("/session/") + sender() + QLatin1Char('/')
                + options.value(QStringLiteral("session_handle_token")).toString();
        return respond(options, 0, {{QStringLiteral("session_handle"), m_session}});
    }
    QDBusObjectPath SelectDevices(const QDBusObjectPath &handle, const QVariantMap &options)
    {
        const bool keyboard = options.value(QStringLiteral("types")).toUInt() == 1;
        {
            // Version 1 knows neither option: the frontend drops them.
            QMutexLocker lock(&m_mutex);
            const bool known = interfaceVersion >= 2;
            m_persistMode = known && options.contains(QStringLiteral("persist_mode"))
                                ? std::optional<uint>(options.value(QStringLiteral("persist_mode")).toUInt())
                                : std::nullopt;
            m_restoreToken = known ? options.value(QStringLiteral("restore_token")).toString() : QString();
        }
        return respond(options, handle.path() == currentSession() && keyboard ? 0 : 2, {});
    }
    QDBusObjectPath Start(const QDBusObjectPath &handle, const QString &, const QVariantMap &options)
    {
        ++startCalls;
        const bool known = handle.path() == currentSession();
        if (!known || startAnswer != 0) {
            const QDBusObjectPath request = respond(options, known ? uint(startAnswer) : 2u, {});
            // As xdg-desktop-portal does: the session of a failed start ends, after the answer.
            if (known && closeFailedSessions)
                QMetaObject::invokeMethod(this, [this] { closeSession(); }, Qt::QueuedConnection);
            return request;
        }
        // A restore token serves once; a session asked to persist gets the next one.
        QVariantMap results{{QStringLiteral("devices"), uint(grantedDevices)}};
        QMutexLocker lock(&m_mutex);
        if (m_restoreToken.isEmpty() || !m_issued.removeOne(m_restoreToken))
            ++prompts;
        if (m_persistMode.value_or(0) != 0) {
            const QString token = QStringLiteral("token-%1").arg(++m_tokens);
            m_issued.append(token);
            results.insert(QStringLiteral("restore_token"), token);
        }
        return respond(options, 0, results);
    }
    void NotifyKeyboardKeycode(const QDBusObjectPath &handle, const QVariantMap &, int keycode, uint state)
    {
        QMutexLocker lock(&m_mutex);
        if (handle.path() == m_session)
            m_keys.append({keycode, state});
    }

private:
    QString currentSession()
    {
        QMutexLocker lock(&m_mutex);
        return m_session;
    }
    QString sender() const { return message().service().mid(1).replace(QLatin1Char('.'), QLatin1Char('_')); }
    QDBusObjectPath respond(const QVariantMap &options, uint response, const QVariantMap &results)
    {
        const QString path = portalPath + QStringLiteral("/request/") + sender() + QLatin1Char('/')
                           + options.value(QStringLiteral("handle_token")).toString();
        // After the method's reply, as a real portal does.
        QMetaObject::invokeMethod(
            this,
            [this, path, response, results] {
                m_bus.send(QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                      QStringLiteral("Response"))
                           << response << results);
            },
            Qt::QueuedConnection);
        return QDBusObjectPath(path);
    }

    QDBusConnection m_bus;
    QMutex m_mutex;
    QString m_session;
    KeyEvents m_keys;
    std::optional<uint> m_persistMode;
    QString m_restoreToken;
    QStringList m_issued;
    int m_tokens = 0;
};

KeyChord chord(const QString &key, bool control, bool shift = false, bool alt = false)
{
    KeyChord result;
    result.key = key;
    result.control = control;
    result.shift = shift;
    result.alt = alt;
    return result;
}

} // namespace

class PortalRemoteDesktopTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QProcess> busDaemon;
    QTemporaryDir folder;
    QString address;
    QThread portalThread;
    std::unique_ptr<FakeRemoteDesktop> portal;

    QDBusConnection client() { return QDBusConnection::connectToBus(address, QStringLiteral("client")); }

    void startPortal()
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("portal"));
        QVERIFY(bus.isConnected());
        portal = std::make_unique<FakeRemoteDesktop>(bus);
        portal->moveToThread(&portalThread);
        QVERIFY(bus.registerObject(portalPath, portal.get(),
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A bus of the test's own, which starts no services: the portal's name is free there
        // and no real portal answers for it.
        QVERIFY(folder.isValid());
        const QString config = folder.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                                  "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                       .arg(folder.path())
                       .toUtf8());
        file.close();
        portalThread.start();
        busDaemon = std::make_unique<QProcess>();
        busDaemon->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config,
                                                         QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        QVERIFY2(busDaemon->waitForStarted(10000), "dbus-daemon did not start");
        QTRY_VERIFY_WITH_TIMEOUT(busDaemon->canReadLine(), 20000);
        address = QString::fromUtf8(busDaemon->readLine()).trimmed();
        QVERIFY(!address.isEmpty());
    }

    void cleanup()
    {
        if (portal) {
            QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("portal"));
            bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
            bus.unregisterObject(portalPath);
            // Deleted in its own thread, once it has answered what it was asked.
            portal.release()->deleteLater();
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    }

    void cleanupTestCase()
    {
        portalThread.quit();
        portalThread.wait();
        if (busDaemon) {
            busDaemon->terminate();
            busDaemon->waitForFinished(10000);
        }
    }

    void keyCodes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("code");
        QTest::newRow("v") << QStringLiteral("v") << 47;
        QTest::newRow("V names the same key") << QStringLiteral("V") << 47;
        QTest::newRow("c") << QStringLiteral("c") << 46;
        QTest::newRow("Insert") << QStringLiteral("Insert") << 110;
        QTest::newRow("Return") << QStringLiteral("Return") << 28;
        QTest::newRow("Control_L") << QStringLiteral("Control_L") << 29;
        QTest::newRow("Shift_L") << QStringLiteral("Shift_L") << 42;
        QTest::newRow("Alt_L") << QStringLiteral("Alt_L") << 56;
        QTest::newRow("no such keysym") << QStringLiteral("NoSuchKey") << -1;
        QTest::newRow("not on the keyboard") << QStringLiteral("EuroSign") << -1;
    }

    void keyCodes()
    {
        QFETCH(QString, name);
        QFETCH(int, code);
        QCOMPARE(PortalRemoteDesktopKeyboard::evdevKeyCode(name).value_or(-1), code);
    }

    // Each chord is its modifiers pressed, the key pressed and released, the modifiers
    // released in the reverse order; one session serves them all.
    void chordsThroughOneSession()
    {
        startPortal();
        PortalRemoteDesktopKeyboard keyboard(client());
        QVERIFY(keyboard.isAvailable());

        QVERIFY(awaitTask(keyboard.send(chord(QStringLiteral("v"), true))));
        QCOMPARE(portal->takeKeys(), (KeyEvents{{29, 1}, {47, 1}, {47, 0}, {29, 0}}));
        QVERIFY(awaitTask(keyboard.send(chord(QStringLiteral("v"), true, true))));
        QCOMPARE(portal->takeKeys(), (KeyEvents{{29, 1}, {42, 1}, {47, 1}, {47, 0}, {42, 0}, {29, 0}}));
        QVERIFY(awaitTask(keyboard.send(chord(QStringLiteral("Insert"), false, true))));
        QCOMPARE(portal->takeKeys(), (KeyEvents{{42, 1}, {110, 1}, {110, 0}, {42, 0}}));
        QVERIFY(awaitTask(keyboard.send(chord(QStringLiteral("c"), true, false, true))));
        QCOMPARE(portal->takeKeys(), (KeyEvents{{29, 1}, {56, 1}, {46, 1}, {46, 0}, {56, 0}, {29, 0}}));
        // A key the portal's codes cannot name sends nothing.
        QVERIFY(!awaitTask(keyboard.send(chord(QStringLiteral("EuroSign"), true))));
        QVERIFY(portal->takeKeys().isEmpty());

        QCOMPARE(portal->createCalls, 1);
        QCOMPARE(portal->startCalls, 1);
        QVERIFY(keyboard.isStarted());
    }

    void refusalToldOnceAndNotAskedAgain_data()
    {
        QTest::addColumn<uint>("startAnswer");
        QTest::addColumn<uint>("grantedDevices");
        QTest::addColumn<bool>("closedLater");
        QTest::newRow("the user said no") << 1u << 1u << false;
        QTest::newRow("no keyboard granted") << 0u << 2u << false;
        QTest::newRow("the session closed later") << 0u << 1u << true;
    }

    void refusalToldOnceAndNotAskedAgain()
    {
        QFETCH(uint, startAnswer);
        QFETCH(uint, grantedDevices);
        QFETCH(bool, closedLater);
        startPortal();
        portal->startAnswer = startAnswer;
        portal->grantedDevices = grantedDevices;
        PortalRemoteDesktopKeyboard keyboard(client());
        QSignalSpy refused(&keyboard, &PortalRemoteDesktopKeyboard::refused);
        const KeyChord paste = chord(QStringLiteral("v"), true);

        if (closedLater) {
            QVERIFY(awaitTask(keyboard.send(paste)));
            QCOMPARE(refused.count(), 0);
            portal->closeSession();
            QVERIFY(refused.wait(20000));
        } else {
            QVERIFY(!awaitTask(keyboard.send(paste)));
            QCOMPARE(refused.count(), 1);
        }
        QVERIFY(keyboard.isRefused());
        QVERIFY(!keyboard.isAvailable());
        portal->takeKeys();

        // Neither a paste nor an early start asks again, or tells again.
        QVERIFY(!awaitTask(keyboard.send(paste)));
        keyboard.prepare();
        QVERIFY(!awaitTask(keyboard.send(paste)));
        QCOMPARE(refused.count(), 1);
        QCOMPARE(portal->createCalls, 1);
        QCOMPARE(portal->startCalls, 1);
        QVERIFY(portal->takeKeys().isEmpty());
    }

    // A start the desktop ended otherwise (a portal still starting, say) is no refusal:
    // tried again a few times, then at the next paste, and nothing is told. A session the
    // portal closes after such a failure is not taken for the next one's end.
    void failedStartTriedAgain()
    {
        startPortal();
        portal->startAnswer = 2;
        portal->closeFailedSessions = true;
        PortalRemoteDesktopKeyboard keyboard(client());
        QSignalSpy refused(&keyboard, &PortalRemoteDesktopKeyboard::refused);
        const KeyChord paste = chord(QStringLiteral("v"), true);
        QVERIFY(!awaitTask(keyboard.send(paste)));
        QVERIFY(!keyboard.isRefused());
        QVERIFY(keyboard.isAvailable());
        QCOMPARE(portal->startCalls, 3);

        portal->startAnswer = 0;
        QVERIFY(awaitTask(keyboard.send(paste)));
        QCOMPARE(portal->startCalls, 4);
        QCOMPARE(portal->takeKeys(), (KeyEvents{{29, 1}, {47, 1}, {47, 0}, {29, 0}}));
        QCOMPARE(refused.count(), 0);
    }

    // Where the portal keeps the answer, the first run asks to keep it and keeps the token
    // in the settings (a file only the user reads); the next run brings it back and is not
    // asked; each start's new token replaces the old. Where it cannot (version 1), nothing
    // is kept and each run asks.
    void answerKeptAcrossRuns_data()
    {
        QTest::addColumn<uint>("version");
        QTest::newRow("version 2 keeps the answer") << 2u;
        QTest::newRow("version 1 asks every time") << 1u;
    }
    void answerKeptAcrossRuns()
    {
        QFETCH(uint, version);
        const bool keeps = version >= 2;
        startPortal();
        portal->interfaceVersion = version;
        const QString settingsFile = folder.filePath(QStringLiteral("settings-%1.json").arg(version));
        const QString key = QLatin1String(PortalRemoteDesktopKeyboard::restoreTokenKey);
        const KeyChord paste = chord(QStringLiteral("v"), true);

        QString kept;
        for (int run = 1; run <= 3; ++run) {
            JsonFileSettingsStore settings(settingsFile);
            PortalRemoteDesktopKeyboard keyboard(client(), &settings);
            QCOMPARE(keyboard.keepsAnswer(), keeps);
            QVERIFY(awaitTask(keyboard.send(paste)));
            QCOMPARE(portal->takeKeys(), (KeyEvents{{29, 1}, {47, 1}, {47, 0}, {29, 0}}));
            const auto [persistMode, broughtToken] = portal->lastPersistence();
            QCOMPARE(persistMode, keeps ? std::optional<uint>(2) : std::nullopt);
            QCOMPARE(broughtToken, kept);
            QCOMPARE(portal->prompts, keeps ? 1 : run);

            const QString token = settings.stringValue(key).value_or(QString());
            if (keeps) {
                QVERIFY(!token.isEmpty());
                QVERIFY(token != kept);
                struct stat status {};
                QCOMPARE(::stat(QFile::encodeName(settingsFile).constData(), &status), 0);
                QCOMPARE(status.st_mode & 0777, 0600u);
            } else {
                QVERIFY(token.isEmpty());
            }
            kept = token;
        }
    }

    // Without the portal there is no keyboard, and nothing is told.
    void noPortal()
    {
        PortalRemoteDesktopKeyboard keyboard(client());
        QSignalSpy refused(&keyboard, &PortalRemoteDesktopKeyboard::refused);
        QVERIFY(!keyboard.isAvailable());
        QVERIFY(!awaitTask(keyboard.send(chord(QStringLiteral("v"), true))));
        QCOMPARE(refused.count(), 0);
    }
};

QTEST_GUILESS_MAIN(PortalRemoteDesktopTest)
#include "tst_portal_remote_desktop.moc"
