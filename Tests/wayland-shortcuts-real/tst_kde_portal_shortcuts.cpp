// The shortcuts held by KDE Plasma through its real desktop portal (xdg-desktop-portal with
// its KDE backend, on a headless kwin_wayland), keys pressed through the portal's
// RemoteDesktop keyboard, which reach KWin's global shortcuts: a bound shortcut fires, the
// run's one session holds Esc, which cancels at every recording and does nothing between
// them, KWin keeps one entry for Sorvane however many recordings and runs there are, and
// a shortcut KDE left without keys works once the user binds it there.
#include "AwaitTask.h"
#include "ControlAltShortcut.h"
#include "HeadlessKWin.h"
#include "KdeGlobalShortcuts.h"
#include "Platform/DBus/PortalHotKeyBackend.h"
#include "Platform/DBus/PortalRemoteDesktopKeyboard.h"
#include "Services/Shell/HotKeyManager.h"

#include <QTest>
#include <memory>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

const KeyboardShortcutSetting toggle = controlAlt(2, QStringLiteral("D"));     // Ctrl+Alt+D
const KeyboardShortcutSetting pushToTalk = controlAlt(0x10, QStringLiteral("Y")); // Ctrl+Alt+Y
const KeyboardShortcutSetting command = controlAlt(8, QStringLiteral("C"));    // Ctrl+Alt+C
const KeyboardShortcutSetting cancel{53, QStringLiteral("esc")};

} // namespace

class KdePortalShortcutsTest : public QObject {
    Q_OBJECT

    HeadlessKWin kwin;
    std::unique_ptr<PortalRemoteDesktopKeyboard> keyboard;

    void press(const KeyChord &keys)
    {
        if (!awaitTask(keyboard->send(keys))) {
            qWarning().noquote() << "The desktop portal wrote:\n" << kwin.servicesLog();
            QFAIL("the desktop's remote keyboard took no keys");
        }
    }

    static KeyboardShortcutSetting alt(quint32 keyCode, const QString &label)
    {
        KeyboardShortcutSetting setting{keyCode, label};
        setting.option = true;
        return setting;
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString reason = kwin.start();
        if (!reason.isEmpty())
            QSKIP(qPrintable(QStringLiteral("kwin_wayland cannot run here: ") + reason));
        QTRY_VERIFY_WITH_TIMEOUT(PortalHotKeyBackend::portalVersion(kwin.bus(), 2000) > 0, 30000);
        keyboard = std::make_unique<PortalRemoteDesktopKeyboard>(kwin.bus());
    }

    void cleanupTestCase()
    {
        keyboard.reset();
        kwin.stop();
    }

    void escCancelsAtEveryRecordingInOneEntry()
    {
        int runs = 0;
        for (const QString &run : {QStringLiteral("first-run"), QStringLiteral("second-run")}) {
            ++runs;
            // Each run is a program of its own on the bus.
            QDBusConnection bus = QDBusConnection::connectToBus(kwin.busAddress(), run);
            QVERIFY(bus.isConnected());
            {
                PortalHotKeyBackend backend(bus);
                HotKeyManager manager(backend);
                int toggles = 0, cancels = 0;
                manager.onToggle = [&] { ++toggles; };
                manager.onCancel = [&] { ++cancels; };
                manager.registerShortcuts(toggle, pushToTalk, command, std::nullopt, {}, cancel);
                QTRY_VERIFY_WITH_TIMEOUT(!manager.triggerDescription(HotKeyManager::ToggleId).isEmpty(), 30000);
                QTRY_VERIFY_WITH_TIMEOUT(!manager.triggerDescription(HotKeyManager::CancelId).isEmpty(), 30000);
                QVERIFY2(manager.refusedShortcuts().isEmpty(), qPrintable(kwin.servicesLog()));

                press(chord(QStringLiteral("d"), true, true));
                QTRY_COMPARE_WITH_TIMEOUT(toggles, 1, 30000);
                // Nothing to cancel: Esc does nothing (the toggle pressed after it arrives).
                press(chord(QStringLiteral("Escape"), false, false));
                press(chord(QStringLiteral("d"), true, true));
                QTRY_COMPARE_WITH_TIMEOUT(toggles, 2, 30000);
                QCOMPARE(cancels, 0);

                for (int recording = 1; recording <= 3; ++recording) {
                    manager.registerCancel();
                    press(chord(QStringLiteral("Escape"), false, false));
                    QTRY_COMPARE_WITH_TIMEOUT(cancels, recording, 30000);
                    manager.unregisterCancel();
                }
                QCOMPARE(backend.sessionCount(), 1);
                const QStringList components = sorvaneComponents(kwin.bus());
                QVERIFY2(components.size() == 1, qPrintable(components.join(QLatin1Char(' '))));
            }
            QDBusConnection::disconnectFromBus(run);
        }
        QCOMPARE(runs, 2);
    }

    // Keys KWin keeps for itself (Alt+F4 closes a window), which KDE's portal still names
    // in its answer, are not taken for working: what KWin holds for Sorvane is read back.
    void keysKWinKeepsAreNotWorking()
    {
        PortalHotKeyBackend backend(kwin.bus());
        HotKeyManager manager(backend);
        manager.setProfileDescriptions({{QStringLiteral("command-profile-close"), QStringLiteral("Command: Close")}});
        const KeyboardShortcutSetting altF4 = alt(0x76, QStringLiteral("F4"));
        const KeyboardShortcutSetting free = controlAlt(0x20, QStringLiteral("U"));
        QList<int> profiles;
        manager.onAgentProfileToggle = [&](int index) { profiles.append(index); };
        manager.registerShortcuts(toggle, pushToTalk, command, std::nullopt, {altF4, free}, cancel);
        QTRY_COMPARE_WITH_TIMEOUT(manager.refusedShortcuts(), QSet<KeyboardShortcutSetting>{altF4}, 30000);
        // KWin says who holds them: itself.
        QCOMPARE(manager.refusalReason(altF4), QStringLiteral("Used by KWin"));
        QVERIFY(manager.triggerDescription(HotKeyManager::ProfileIdBase).isEmpty());
        QVERIFY(!manager.triggerDescription(HotKeyManager::ProfileIdBase + 1).isEmpty());
        press(chord(QStringLiteral("u"), true, true));
        QTRY_COMPARE_WITH_TIMEOUT(profiles, QList<int>{1}, 30000);
    }

    // A shortcut KDE left without keys works as soon as the user gives it some in KDE's
    // settings (which set them through its global shortcuts service, as done here).
    void boundLaterInKdeSettings()
    {
        PortalHotKeyBackend backend(kwin.bus());
        HotKeyManager manager(backend);
        QList<int> profiles;
        manager.onAgentProfileToggle = [&](int index) { profiles.append(index); };
        const QString name = QStringLiteral("command-profile-translate");
        manager.setProfileDescriptions({{name, QStringLiteral("Command: Translate")}});
        // KRunner's Alt+Space is not asked for: KDE leaves the profile without keys.
        qputenv("XDG_CURRENT_DESKTOP", "KDE");
        KeyboardShortcutSetting altSpace{49, QStringLiteral("Space")};
        altSpace.option = true;
        manager.registerShortcuts(toggle, pushToTalk, command, std::nullopt, {altSpace}, cancel);
        QTRY_COMPARE_WITH_TIMEOUT(manager.refusedShortcuts(), QSet<KeyboardShortcutSetting>{altSpace}, 30000);
        QVERIFY(manager.profileHotKeys().isEmpty());

        const QStringList components = sorvaneComponents(kwin.bus());
        QCOMPARE(components.size(), 1);
        const QString component = componentName(kwin.bus(), components.constFirst());
        QVERIFY(!component.isEmpty());
        const QString failed = bindInKde(kwin.bus(), component, name, QStringLiteral("Command: Translate"),
                                         (Qt::CTRL | Qt::ALT | Qt::Key_T).toCombined());
        QVERIFY2(failed.isEmpty(), qPrintable(failed));

        QTRY_VERIFY_WITH_TIMEOUT(manager.refusedShortcuts().isEmpty(), 30000);
        QCOMPARE(manager.profileHotKeys().size(), 1);
        press(chord(QStringLiteral("t"), true, true));
        QTRY_COMPARE_WITH_TIMEOUT(profiles, QList<int>{0}, 30000);
    }
};

QTEST_GUILESS_MAIN(KdePortalShortcutsTest)
#include "tst_kde_portal_shortcuts.moc"
