// The shortcuts held by the desktop through the GlobalShortcuts portal, against a portal
// of the test's own on the test session's bus (fake-shortcuts-portal): presses, releases,
// repeats while held, shortcuts the desktop leaves unbound or refuses and the user binds
// later, one session for the run whose cancel acts only while armed, profiles by their
// ids, and a desktop without the portal.
#include "Platform/DBus/PortalHotKeyBackend.h"
#include "Services/Shell/HotKeyManager.h"
#include "TestPaths.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>
#include <memory>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

const QString portalName = QStringLiteral("org.freedesktop.portal.Desktop");

KeyboardShortcutSetting shortcut(quint32 keyCode, const QString &label, bool option, bool control = false,
                                 bool shift = false)
{
    KeyboardShortcutSetting setting;
    setting.keyCode = keyCode;
    setting.keyLabel = label;
    setting.option = option;
    setting.control = control;
    setting.shift = shift;
    return setting;
}

const KeyboardShortcutSetting toggle = shortcut(49, QStringLiteral("Space"), true);             // Alt+Space
const KeyboardShortcutSetting pushToTalk = shortcut(2, QStringLiteral("D"), true, true);       // Ctrl+Alt+D
const KeyboardShortcutSetting command = shortcut(8, QStringLiteral("C"), true, true);          // Ctrl+Alt+C
const KeyboardShortcutSetting commandChanged = shortcut(40, QStringLiteral("K"), true, true);  // Ctrl+Alt+K
const KeyboardShortcutSetting profile = shortcut(35, QStringLiteral("P"), true, true, true);   // Ctrl+Alt+Shift+P
const KeyboardShortcutSetting cancel{53, QStringLiteral("esc")};

// Counts what reached the manager's callbacks.
struct Calls {
    int toggles = 0, began = 0, ended = 0, commands = 0, cancels = 0;
    QList<int> profiles;
    void attach(HotKeyManager &manager)
    {
        manager.onToggle = [this] { ++toggles; };
        manager.onPushToTalkBegan = [this] { ++began; };
        manager.onPushToTalkEnded = [this] { ++ended; };
        manager.onAgentToggle = [this] { ++commands; };
        manager.onCancel = [this] { ++cancels; };
        manager.onAgentProfileToggle = [this](int index) { profiles.append(index); };
    }
};

} // namespace

class PortalHotKeysTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QProcess> portal;

    void startPortal(bool kde, bool withShortcuts = true, bool makesSessions = true)
    {
        portal = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (!makesSessions)
            environment.insert(QStringLiteral("FAKE_PORTAL_NO_SESSION"), QStringLiteral("1"));
        environment.insert(QStringLiteral("FAKE_PORTAL_KDE"), kde ? QStringLiteral("1") : QStringLiteral("0"));
        if (!withShortcuts)
            environment.insert(QStringLiteral("FAKE_PORTAL_WITHOUT_SHORTCUTS"), QStringLiteral("1"));
        portal->setProcessEnvironment(environment);
        portal->setProcessChannelMode(QProcess::ForwardedChannels);
        portal->start(testProgram(QStringLiteral("fake-shortcuts-portal")), {});
        QVERIFY(portal->waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(QDBusConnection::sessionBus().interface()->isServiceRegistered(portalName), 20000);
    }

    void stopPortal()
    {
        if (!portal)
            return;
        portal->terminate();
        portal->waitForFinished(10000);
        portal.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!QDBusConnection::sessionBus().interface()->isServiceRegistered(portalName), 20000);
    }

    static QVariant control(const QString &method, const QVariantList &arguments = {})
    {
        QDBusMessage call = QDBusMessage::createMethodCall(portalName, QStringLiteral("/com/sorvane/test/FakeShortcutsPortal"),
                                                           QStringLiteral("com.sorvane.test.FakeShortcutsPortal"), method);
        call.setArguments(arguments);
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            qWarning() << "the fake portal did not answer" << method << reply.errorMessage();
            return {};
        }
        return reply.arguments().value(0);
    }
    static QStringList bound() { return control(QStringLiteral("Bound")).toStringList(); }
    static int sessions() { return control(QStringLiteral("Sessions")).toInt(); }

    static void registerAll(HotKeyManager &manager, const KeyboardShortcutSetting &agent = command,
                            const QList<KeyboardShortcutSetting> &profiles = {})
    {
        manager.registerShortcuts(toggle, pushToTalk, agent, std::nullopt, profiles, cancel);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected()) {
            if (qEnvironmentVariableIsSet("SORVANE_TEST_SESSION"))
                QFAIL("no session bus in the test session");
            QSKIP("no session bus");
        }
    }

    void cleanup()
    {
        if (portal) {
            control(QStringLiteral("Unbind"), {QStringList()});
            control(QStringLiteral("Answer"), {0u});
        }
        stopPortal();
    }

    // Both ways a desktop reads the shortcuts: from BindShortcuts, or (KDE Plasma 5.27)
    // only from CreateSession's options.
    void pressesAndReleases_data()
    {
        QTest::addColumn<bool>("kde");
        QTest::newRow("BindShortcuts") << false;
        QTest::newRow("KDE Plasma 5.27: CreateSession's options") << true;
    }

    void pressesAndReleases()
    {
        QFETCH(bool, kde);
        startPortal(kde);
        QCOMPARE(PortalHotKeyBackend::portalVersion(QDBusConnection::sessionBus()), 1u);
        PortalHotKeyBackend backend(QDBusConnection::sessionBus());
        HotKeyManager manager(backend);
        Calls calls;
        calls.attach(manager);
        registerAll(manager);
        // Each with its preferred trigger from the settings.
        const QStringList expected{QStringLiteral("cancel\tEscape"), QStringLiteral("command\tCTRL+ALT+c"),
                                   QStringLiteral("dictation-toggle\tALT+space"),
                                   QStringLiteral("push-to-talk\tCTRL+ALT+d")};
        QTRY_COMPARE_WITH_TIMEOUT(bound(), expected, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(manager.triggerDescription(HotKeyManager::ToggleId), QStringLiteral("ALT+space"), 20000);
        QCOMPARE(manager.service(), HotKeyService::DesktopPortal);
        QVERIFY(manager.refusedShortcuts().isEmpty());

        control(QStringLiteral("Press"), {QStringLiteral("dictation-toggle")});
        QTRY_COMPARE_WITH_TIMEOUT(calls.toggles, 1, 20000);

        // Held: the desktop repeats Activated; one press, then the release.
        control(QStringLiteral("Press"), {QStringLiteral("push-to-talk")});
        control(QStringLiteral("Press"), {QStringLiteral("push-to-talk")});
        control(QStringLiteral("Press"), {QStringLiteral("push-to-talk")});
        control(QStringLiteral("Release"), {QStringLiteral("push-to-talk")});
        QTRY_COMPARE_WITH_TIMEOUT(calls.ended, 1, 20000);
        QCOMPARE(calls.began, 1);

        // A release without its press is dropped: the press after it arrives alone.
        control(QStringLiteral("Release"), {QStringLiteral("push-to-talk")});
        control(QStringLiteral("Press"), {QStringLiteral("push-to-talk")});
        QTRY_COMPARE_WITH_TIMEOUT(calls.began, 2, 20000);
        QCOMPARE(calls.ended, 1);
        control(QStringLiteral("Release"), {QStringLiteral("push-to-talk")});
        QTRY_COMPARE_WITH_TIMEOUT(calls.ended, 2, 20000);

        control(QStringLiteral("Press"), {QStringLiteral("command")});
        QTRY_COMPARE_WITH_TIMEOUT(calls.commands, 1, 20000);
        QCOMPARE(calls.toggles, 1);
        QCOMPARE(calls.cancels, 0);
    }

    // A refresh that changes nothing keeps the desktop's session, so a held key's release
    // still arrives; a changed shortcut is bound anew with its new trigger.
    void refreshKeepsOrRebinds()
    {
        startPortal(false);
        PortalHotKeyBackend backend(QDBusConnection::sessionBus());
        HotKeyManager manager(backend);
        Calls calls;
        calls.attach(manager);
        registerAll(manager);
        QTRY_COMPARE_WITH_TIMEOUT(bound().size(), 4, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!manager.triggerDescription(HotKeyManager::PushToTalkId).isEmpty(), 20000);

        control(QStringLiteral("Press"), {QStringLiteral("push-to-talk")});
        QTRY_COMPARE_WITH_TIMEOUT(calls.began, 1, 20000);
        registerAll(manager);
        control(QStringLiteral("Release"), {QStringLiteral("push-to-talk")});
        QTRY_COMPARE_WITH_TIMEOUT(calls.ended, 1, 20000);
        QCOMPARE(sessions(), 1);

        registerAll(manager, commandChanged);
        QTRY_VERIFY_WITH_TIMEOUT(bound().contains(QStringLiteral("command\tCTRL+ALT+k")), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(sessions(), 1, 20000);
        control(QStringLiteral("Press"), {QStringLiteral("command")});
        QTRY_COMPARE_WITH_TIMEOUT(calls.commands, 1, 20000);
    }

    // One session for the run, under the same name in every run, holds the cancel too;
    // its presses act only while something can be cancelled.
    void oneSessionWithCancel()
    {
        startPortal(false);
        PortalHotKeyBackend backend(QDBusConnection::sessionBus());
        HotKeyManager manager(backend);
        Calls calls;
        calls.attach(manager);
        registerAll(manager);
        QTRY_VERIFY_WITH_TIMEOUT(bound().contains(QStringLiteral("cancel\tEscape")), 20000);
        QCOMPARE(sessions(), 1);
        QVERIFY2(control(QStringLiteral("Handles")).toStringList().constFirst().endsWith(QStringLiteral("/sorvane")),
                 qPrintable(control(QStringLiteral("Handles")).toStringList().join(QLatin1Char(' '))));
        // Nothing to cancel: the press is dropped (the toggle after it shows it arrived first).
        control(QStringLiteral("Press"), {QStringLiteral("cancel")});
        control(QStringLiteral("Release"), {QStringLiteral("cancel")});
        control(QStringLiteral("Press"), {QStringLiteral("dictation-toggle")});
        control(QStringLiteral("Release"), {QStringLiteral("dictation-toggle")});
        QTRY_COMPARE_WITH_TIMEOUT(calls.toggles, 1, 20000);
        QCOMPARE(calls.cancels, 0);

        for (int round = 1; round <= 3; ++round) {
            manager.registerCancel();
            control(QStringLiteral("Press"), {QStringLiteral("cancel")});
            control(QStringLiteral("Release"), {QStringLiteral("cancel")});
            QTRY_COMPARE_WITH_TIMEOUT(calls.cancels, round, 20000);
            manager.unregisterCancel();
            QCOMPARE(sessions(), 1);
        }
        control(QStringLiteral("Press"), {QStringLiteral("cancel")});
        control(QStringLiteral("Release"), {QStringLiteral("cancel")});
        control(QStringLiteral("Press"), {QStringLiteral("dictation-toggle")});
        QTRY_COMPARE_WITH_TIMEOUT(calls.toggles, 2, 20000);
        QCOMPARE(calls.cancels, 3);

        // A changed shortcut makes the one session anew, under the same name.
        registerAll(manager, commandChanged);
        QTRY_VERIFY_WITH_TIMEOUT(bound().contains(QStringLiteral("command\tCTRL+ALT+k")), 20000);
        QCOMPARE(sessions(), 1);
        QVERIFY(control(QStringLiteral("Handles")).toStringList().constFirst().endsWith(QStringLiteral("/sorvane")));
        QCOMPARE(backend.sessionCount(), 1);
    }

    // A shortcut the desktop left without keys works as soon as the user binds it there.
    void boundLaterInTheDesktop()
    {
        startPortal(false);
        control(QStringLiteral("Unbind"), {QStringList{QStringLiteral("command")}});
        PortalHotKeyBackend backend(QDBusConnection::sessionBus());
        HotKeyManager manager(backend);
        Calls calls;
        calls.attach(manager);
        QSignalSpy standing(&manager, &HotKeyManager::refusedShortcutsChanged);
        registerAll(manager);
        QTRY_COMPARE_WITH_TIMEOUT(manager.refusedShortcuts(), QSet<KeyboardShortcutSetting>{command}, 20000);
        QVERIFY(!manager.agentHotKey());

        control(QStringLiteral("Bind"), {QStringLiteral("command"), QStringLiteral("Meta+K")});
        QTRY_VERIFY_WITH_TIMEOUT(manager.refusedShortcuts().isEmpty(), 20000);
        QVERIFY(manager.agentHotKey());
        QCOMPARE(manager.triggerDescription(HotKeyManager::AgentId), QStringLiteral("Meta+K"));
        control(QStringLiteral("Press"), {QStringLiteral("command")});
        QTRY_COMPARE_WITH_TIMEOUT(calls.commands, 1, 20000);

        // Its keys taken away there again: not working, and said so.
        control(QStringLiteral("Bind"), {QStringLiteral("command"), QString()});
        QTRY_COMPARE_WITH_TIMEOUT(manager.refusedShortcuts(), QSet<KeyboardShortcutSetting>{command}, 20000);
        QVERIFY(!manager.agentHotKey());
        QVERIFY(standing.size() >= 3);
    }

    // A profile is known to the desktop by its id, and fires with its index.
    void profilesByTheirIds()
    {
        startPortal(false);
        PortalHotKeyBackend backend(QDBusConnection::sessionBus());
        HotKeyManager manager(backend);
        Calls calls;
        calls.attach(manager);
        const QString name = QStringLiteral("command-profile-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        manager.setProfileDescriptions({{name, QStringLiteral("Command: Translate")}});
        registerAll(manager, command, {profile});
        QTRY_VERIFY_WITH_TIMEOUT(bound().contains(name + QStringLiteral("\tCTRL+ALT+SHIFT+p")), 20000);
        control(QStringLiteral("Press"), {name});
        QTRY_COMPARE_WITH_TIMEOUT(calls.profiles, QList<int>{0}, 20000);
    }

    // What the desktop leaves without keys, or refuses as a whole, is a refused shortcut.
    void unboundOrRefused_data()
    {
        QTest::addColumn<QStringList>("unbound");
        QTest::addColumn<uint>("answer");
        QTest::addColumn<QList<KeyboardShortcutSetting>>("refused");
        QTest::newRow("one left unbound") << QStringList{QStringLiteral("command")} << 0u
                                          << QList<KeyboardShortcutSetting>{command};
        QTest::newRow("the user cancelled") << QStringList() << 1u
                                            << QList<KeyboardShortcutSetting>{toggle, pushToTalk, command, cancel};
        QTest::newRow("the desktop refused") << QStringList() << 2u
                                             << QList<KeyboardShortcutSetting>{toggle, pushToTalk, command, cancel};
    }

    void unboundOrRefused()
    {
        QFETCH(QStringList, unbound);
        QFETCH(uint, answer);
        QFETCH(QList<KeyboardShortcutSetting>, refused);
        startPortal(false);
        control(QStringLiteral("Unbind"), {unbound});
        control(QStringLiteral("Answer"), {answer});
        PortalHotKeyBackend backend(QDBusConnection::sessionBus());
        HotKeyManager manager(backend);
        Calls calls;
        calls.attach(manager);
        registerAll(manager);
        const QSet<KeyboardShortcutSetting> expected(refused.begin(), refused.end());
        QTRY_COMPARE_WITH_TIMEOUT(manager.refusedShortcuts(), expected, 20000);
        for (const KeyboardShortcutSetting &setting : std::as_const(refused))
            QCOMPARE(manager.refusalReason(setting), QStringLiteral("Not bound by the desktop"));
        QVERIFY(!manager.agentHotKey());
        // The same refusal after a refresh that asks for the same again.
        registerAll(manager);
        QTRY_COMPARE_WITH_TIMEOUT(manager.refusedShortcuts(), expected, 20000);
        if (!refused.contains(toggle)) {
            control(QStringLiteral("Press"), {QStringLiteral("dictation-toggle")});
            QTRY_COMPARE_WITH_TIMEOUT(calls.toggles, 1, 20000);
        }
    }

    // A portal that answers yet makes no session holds nothing: the control command is the
    // way, and every shortcut says to bind it, none "not bound by the desktop".
    void noSessionMeansTheCommand()
    {
        startPortal(false, true, false);
        PortalHotKeyBackend backend(QDBusConnection::sessionBus());
        HotKeyManager manager(backend);
        QCOMPARE(manager.service(), HotKeyService::DesktopPortal);
        QSignalSpy triggers(&manager, &HotKeyManager::triggersChanged);
        registerAll(manager);
        QTRY_COMPARE_WITH_TIMEOUT(manager.service(), HotKeyService::ControlCommand, 20000);
        QVERIFY(!triggers.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(manager.refusedShortcuts(), (QSet<KeyboardShortcutSetting>{toggle, pushToTalk, command}),
                                  20000);
        for (const KeyboardShortcutSetting &setting : {toggle, pushToTalk, command})
            QCOMPARE(manager.refusalReason(setting), QStringLiteral("Bind it in your desktop\u2019s keyboard settings"));
        QCOMPARE(backend.sessionCount(), 0);
        // A later refresh asks the portal nothing more.
        registerAll(manager);
        QCOMPARE(manager.refusedShortcuts().size(), 3);
        QCOMPARE(backend.sessionCount(), 0);
        manager.registerCancel();
        QVERIFY(manager.refusedShortcuts().contains(cancel));

        // The session's way follows, which Home and History's empty line read.
        const QByteArray saved = qgetenv("WAYLAND_DISPLAY");
        qputenv("WAYLAND_DISPLAY", "wayland-test");
        auto chosen = createSystemHotKeyBackend(nullptr);
        qputenv("WAYLAND_DISPLAY", saved);
        QCOMPARE(sessionHotKeyService(), HotKeyService::DesktopPortal);
        HotKeyManager session(*chosen);
        registerAll(session);
        QTRY_COMPARE_WITH_TIMEOUT(sessionHotKeyService(), HotKeyService::ControlCommand, 20000);
    }

    // The session's backend is chosen once: the portal where the bus offers it, else the
    // control command, and never an X11 grab in a Wayland session.
    void backendOfTheSession_data()
    {
        QTest::addColumn<bool>("withPortal");
        QTest::addColumn<int>("service");
        QTest::newRow("Wayland with the portal") << true << int(HotKeyService::DesktopPortal);
        QTest::newRow("Wayland without the portal") << false << int(HotKeyService::ControlCommand);
    }

    void backendOfTheSession()
    {
        QFETCH(bool, withPortal);
        QFETCH(int, service);
        // Without: a portal that lacks the interface holds the name, as on a desktop whose
        // portal offers no shortcuts (the session's real portal may be installed here).
        startPortal(false, withPortal);
        const QByteArray saved = qgetenv("WAYLAND_DISPLAY");
        qputenv("WAYLAND_DISPLAY", "wayland-test");
        auto backend = createSystemHotKeyBackend(nullptr);
        qputenv("WAYLAND_DISPLAY", saved);
        QCOMPARE(int(backend->service()), service);
        if (withPortal)
            return;
        QCOMPARE(PortalHotKeyBackend::portalVersion(QDBusConnection::sessionBus(), 2000), 0u);
        HotKeyManager manager(*backend);
        registerAll(manager);
        QCOMPARE(manager.refusedShortcuts().size(), 3);
        QCOMPARE(manager.refusalReason(toggle), QStringLiteral("Bind it in your desktop\u2019s keyboard settings"));
    }
};

QTEST_GUILESS_MAIN(PortalHotKeysTest)
#include "tst_portal_hot_keys.moc"
