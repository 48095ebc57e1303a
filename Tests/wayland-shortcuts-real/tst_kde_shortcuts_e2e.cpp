// The built program in KDE Plasma's Wayland session: the real kwin_wayland (headless, with
// XWayland, where the program's windows are) and its real desktop portal, which holds the
// program's shortcuts; keys pressed through the portal's RemoteDesktop keyboard reach
// KWin's global shortcuts as a user's keyboard does. KRunner holds Alt+Space, as on every
// Plasma desktop: Dictate's default keys are not shown as working, and Home and Settings
// name KRunner and send the user to the desktop's keyboard settings; keys given there
// while the program runs work at once and are shown; Esc cancels at every recording, in
// this run and the next, and KDE keeps one entry for Sorvane.
//
// The program's screens are read on the KDE session's own accessibility bus, as a screen
// reader there reads them; its recordings are seen as streams of the test session's sound
// server, whose microphone it records from.
#include "../real-apps/RealApps.h"
#include "AwaitTask.h"
#include "ControlAltShortcut.h"
#include "HeadlessKWin.h"
#include "KdeGlobalShortcuts.h"
#include "Platform/DBus/PortalHotKeyBackend.h"
#include "Platform/DBus/PortalRemoteDesktopKeyboard.h"

#include <QRegularExpression>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

constexpr int wait = 30000;
const QString krunner = QStringLiteral("org.kde.krunner.desktop");
// KRunner's entry as Plasma writes it: Alt+Space and Alt+F2 open it.
const QByteArray krunnerHoldsAltSpace = "[org.kde.krunner.desktop]\n"
                                        "_k_friendly_name=KRunner\n"
                                        "_launch=Alt+Space\\tAlt+F2\\tSearch,Alt+Space\\tAlt+F2\\tSearch,KRunner\n";
const int altSpace = (Qt::ALT | Qt::Key_Space).toCombined();
// What the user gives Dictate in KDE's settings.
const int controlAltD = (Qt::CTRL | Qt::ALT | Qt::Key_D).toCombined();

} // namespace

class KdeShortcutsE2eTest : public QObject {
    Q_OBJECT

    HeadlessKWin kwin;
    std::unique_ptr<PortalRemoteDesktopKeyboard> keyboard;
    AtSpiDriver atspi;
    QTemporaryDir home;
    std::unique_ptr<SorvaneProgram> sorvane;
    std::optional<AtSpiNode> application;
    QString lastService;

    // The program in KWin's session, once it is on the accessibility bus: a new entry
    // there, not the last run's.
    void startProgram()
    {
        sorvane = std::make_unique<SorvaneProgram>(home);
        QProcessEnvironment session;
        const QProcessEnvironment client = kwin.clientEnvironment();
        for (const QString &name : {QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("XDG_RUNTIME_DIR"),
                                    QStringLiteral("DISPLAY"), QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                                    QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("XDG_SESSION_TYPE")})
            session.insert(name, client.value(name));
        session.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        // It says which of its shortcuts the desktop holds keys for, whenever it has asked.
        session.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("sorvane.hotkeys.debug=true"));
        QVERIFY2(sorvane->start(QStringLiteral("Hello."), false, session), sorvane->output.right(3000).constData());
        QDeadlineTimer deadline(wait);
        while ((!(application = atspi.application(QStringLiteral("Sorvane"), 500)) || application->service == lastService)
               && !deadline.hasExpired())
            QTest::qWait(100);
        QVERIFY2(application && application->service != lastService, "the program never appeared on the accessibility bus");
        lastService = application->service;
    }

    void stopProgram()
    {
        if (sorvane)
            sorvane::testing::stopProgram(sorvane->process);
        sorvane.reset();
    }

    void press(const KeyChord &keys)
    {
        if (!awaitTask(keyboard->send(keys))) {
            qWarning().noquote() << "The desktop portal wrote:\n" << kwin.servicesLog();
            QFAIL("the desktop's remote keyboard took no keys");
        }
    }

    // The program's shortcuts the desktop last said it holds keys for; nothing before it
    // said so.
    std::optional<QStringList> heldByTheDesktop() const
    {
        static const QRegularExpression said(QStringLiteral("The desktop holds keys for: ?([^\\n]*)"));
        QRegularExpressionMatchIterator lines = said.globalMatch(QString::fromUtf8(sorvane->output));
        std::optional<QStringList> last;
        while (lines.hasNext())
            last = lines.next().captured(1).split(QStringLiteral(", "), Qt::SkipEmptyParts);
        return last;
    }
    // Waits until what the desktop holds keys for is `settled`.
    bool desktopHolds(const std::function<bool(const QStringList &)> &settled)
    {
        QDeadlineTimer deadline(wait);
        const auto now = [&] {
            const auto held = heldByTheDesktop();
            return held && settled(*held);
        };
        while (!now() && !deadline.hasExpired())
            QTest::qWait(50);
        if (now())
            return true;
        qWarning().noquote() << "the desktop holds keys for:" << heldByTheDesktop().value_or(QStringList()).join(u' ');
        return false;
    }
    bool shows(const QString &text) { return atspi.waitForNamed(*application, text, wait).has_value(); }

    // Dictations started with the keys KDE holds for Dictate, each cancelled with Esc. The
    // run's one session holds the cancel throughout; it acts while something records.
    void cancelEveryRecording(int recordings)
    {
        QVERIFY(desktopHolds([](const QStringList &held) {
            return held.contains(QLatin1String("dictation-toggle")) && held.contains(QLatin1String("cancel"));
        }));
        for (int recording = 1; recording <= recordings; ++recording) {
            const int idle = recordingStreams();
            QVERIFY(idle >= 0);
            press(chord(QStringLiteral("d"), true, true));
            QTRY_VERIFY2_WITH_TIMEOUT(recordingStreams() > idle, qPrintable(QStringLiteral("recording %1").arg(recording)),
                                      wait);
            press(chord(QStringLiteral("Escape"), false, false));
            QTRY_COMPARE_WITH_TIMEOUT(recordingStreams(), idle, wait);
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!displayAndMicrophoneProvided())
            return;
        const QString reason = kwin.start({}, {{QStringLiteral("kglobalshortcutsrc"), krunnerHoldsAltSpace}});
        if (!reason.isEmpty())
            QSKIP(qPrintable(QStringLiteral("kwin_wayland cannot run here: ") + reason));
        QTRY_VERIFY_WITH_TIMEOUT(PortalHotKeyBackend::portalVersion(kwin.bus(), 2000) > 0, wait);
        keyboard = std::make_unique<PortalRemoteDesktopKeyboard>(kwin.bus());
        // The program's windows are read on the session's own accessibility bus.
        const QString accessibility = kwin.startAccessibilityBus();
        QVERIFY2(accessibility.isEmpty(), qPrintable(accessibility));
        qputenv("DBUS_SESSION_BUS_ADDRESS", kwin.busAddress().toUtf8());
        QVERIFY2(atspi.connect(), "no accessibility bus");
        // The program's windows are on KWin's XWayland: that is where they are looked for.
        qputenv("DISPLAY", kwin.xDisplay().toUtf8());
        QVERIFY(home.isValid());
        SorvaneProgram prepared(home);
        QVERIFY(prepared.prepare());
        QVERIFY2(heldKeys(kwin.bus(), krunner, QStringLiteral("_launch")).contains(altSpace),
                 "KWin did not keep KRunner's Alt+Space");
    }

    void cleanupTestCase()
    {
        stopProgram();
        keyboard.reset();
        kwin.stop();
    }

    // With KRunner holding Alt+Space, Dictate's default keys are not asked for, nor shown
    // as working: Home and Settings name KRunner and send the user to the desktop's
    // keyboard settings.
    // Keys given there while the program runs work at once, and its row shows them.
    void dictateKeysGivenInKdeWorkAtOnce()
    {
        startProgram();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(shows(QStringLiteral("Shortcut unavailable")));
        // KDE says who holds the keys: the name the user finds in its settings.
        QVERIFY(shows(QStringLiteral("Alt+Space is used by KRunner. Give Sorvane\u2019s Dictate keys in your "
                                     "desktop\u2019s keyboard settings, or start dictation with the button.")));
        QVERIFY(atspi.pressButton(*application, QStringLiteral("Settings"), wait));
        QVERIFY(shows(QStringLiteral("Your desktop holds these shortcuts: change their keys in its keyboard settings.")));
        QVERIFY(shows(QStringLiteral("Dictate shortcut: Not bound by the desktop")));
        QVERIFY(shows(QStringLiteral("Alt+Space is used by KRunner")));
        // Keys it does hold are shown as KDE names them.
        QVERIFY(shows(QStringLiteral("Push to talk shortcut: Ctrl+Alt+Space")));
        QVERIFY(desktopHolds([](const QStringList &held) {
            return held.contains(QLatin1String("push-to-talk")) && !held.contains(QLatin1String("dictation-toggle"));
        }));

        const QStringList components = sorvaneComponents(kwin.bus());
        QCOMPARE(components.size(), 1);
        const QString component = componentName(kwin.bus(), components.constFirst());
        QVERIFY(!component.isEmpty());
        // Not asked of KDE: Sorvane's Dictate holds nothing, KRunner still holds Alt+Space.
        const QList<int> dictate = heldKeys(kwin.bus(), component, QStringLiteral("dictation-toggle"));
        QVERIFY(std::all_of(dictate.cbegin(), dictate.cend(), [](int key) { return key == 0; }));
        QVERIFY(heldKeys(kwin.bus(), krunner, QStringLiteral("_launch")).contains(altSpace));
        const int idle = recordingStreams();
        QVERIFY(idle >= 0);
        press(chord(QStringLiteral("space"), false, true));

        const QString failed = bindInKde(kwin.bus(), component, QStringLiteral("dictation-toggle"),
                                         QStringLiteral("Start or finish a Dictation"), controlAltD);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QVERIFY(shows(QStringLiteral("Dictate shortcut: Ctrl+Alt+D")));
        // Home names them as working.
        QVERIFY(atspi.pressButton(*application, QStringLiteral("Home"), wait));
        QVERIFY(shows(QStringLiteral("Ctrl+Alt+D")));
        QVERIFY(shows(QStringLiteral("Dictate into any app. Nothing leaves this computer.")));
        // Alt+Space, pressed before, started nothing.
        QCOMPARE(recordingStreams(), idle);
        cancelEveryRecording(3);
    }

    // The next run holds the keys the user gave in KDE under the same entry: Esc cancels
    // at every recording again, and KDE keeps one entry for Sorvane.
    void nextRunKeepsOneEntry()
    {
        stopProgram();
        startProgram();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(atspi.pressButton(*application, QStringLiteral("Settings"), wait));
        QVERIFY(shows(QStringLiteral("Dictate shortcut: Ctrl+Alt+D")));
        cancelEveryRecording(3);
        if (QTest::currentTestFailed())
            return;

        QCOMPARE(sorvaneComponents(kwin.bus()).size(), 1);
        const QString shortcutsFile = kwin.configHome() + QStringLiteral("/kglobalshortcutsrc");
        const auto groups = [&] {
            static const QRegularExpression group(QStringLiteral("^\\[([^\\]]*sorvane[^\\]]*)\\]"),
                                                  QRegularExpression::MultilineOption
                                                      | QRegularExpression::CaseInsensitiveOption);
            QStringList found;
            QRegularExpressionMatchIterator matches = group.globalMatch(QString::fromUtf8(readFile(shortcutsFile)));
            while (matches.hasNext())
                found.append(matches.next().captured(1));
            found.removeDuplicates();
            return found;
        };
        QTRY_COMPARE_WITH_TIMEOUT(groups(), QStringList{QStringLiteral("sorvane")}, wait);
    }
};

QTEST_GUILESS_MAIN(KdeShortcutsE2eTest)
#include "tst_kde_shortcuts_e2e.moc"
