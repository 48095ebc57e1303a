// The shortcuts held by KDE Plasma through its real desktop portal (xdg-desktop-portal with
// its KDE backend, on a headless kwin_wayland), keys pressed through the portal's
// RemoteDesktop keyboard, which reach KWin's global shortcuts: a bound shortcut fires, the
// run's one session holds Esc, which cancels at every recording and does nothing between
// them, and KWin keeps one entry for Sorvane however many recordings and runs there are.
#include "AwaitTask.h"
#include "HeadlessKWin.h"
#include "Platform/DBus/PortalHotKeyBackend.h"
#include "Platform/DBus/PortalRemoteDesktopKeyboard.h"
#include "Services/Shell/HotKeyManager.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QTest>
#include <memory>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

KeyboardShortcutSetting controlAlt(quint32 keyCode, const QString &label)
{
    KeyboardShortcutSetting setting;
    setting.keyCode = keyCode;
    setting.keyLabel = label;
    setting.option = true;
    setting.control = true;
    return setting;
}

const KeyboardShortcutSetting toggle = controlAlt(2, QStringLiteral("D"));     // Ctrl+Alt+D
const KeyboardShortcutSetting pushToTalk = controlAlt(0x10, QStringLiteral("Y")); // Ctrl+Alt+Y
const KeyboardShortcutSetting command = controlAlt(8, QStringLiteral("C"));    // Ctrl+Alt+C
const KeyboardShortcutSetting cancel{53, QStringLiteral("esc")};

KeyChord chord(const QString &key, bool controlAlt)
{
    KeyChord keys;
    keys.key = key;
    keys.control = controlAlt;
    keys.alt = controlAlt;
    return keys;
}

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

    // The components KWin's global shortcuts keep for Sorvane's portal sessions.
    QStringList sorvaneComponents()
    {
        const QDBusMessage reply = kwin.bus().call(
            QDBusMessage::createMethodCall(QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("/kglobalaccel"),
                                           QStringLiteral("org.kde.KGlobalAccel"), QStringLiteral("allComponents")),
            QDBus::Block, 10000);
        QStringList components;
        if (reply.type() != QDBusMessage::ReplyMessage)
            return {reply.errorMessage()};
        const QDBusArgument paths = reply.arguments().value(0).value<QDBusArgument>();
        paths.beginArray();
        while (!paths.atEnd()) {
            QDBusObjectPath path;
            paths >> path;
            if (path.path().contains(QLatin1String("sorvane"), Qt::CaseInsensitive))
                components.append(path.path());
        }
        paths.endArray();
        return components;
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

                press(chord(QStringLiteral("d"), true));
                QTRY_COMPARE_WITH_TIMEOUT(toggles, 1, 30000);
                // Nothing to cancel: Esc does nothing (the toggle pressed after it arrives).
                press(chord(QStringLiteral("Escape"), false));
                press(chord(QStringLiteral("d"), true));
                QTRY_COMPARE_WITH_TIMEOUT(toggles, 2, 30000);
                QCOMPARE(cancels, 0);

                for (int recording = 1; recording <= 3; ++recording) {
                    manager.registerCancel();
                    press(chord(QStringLiteral("Escape"), false));
                    QTRY_COMPARE_WITH_TIMEOUT(cancels, recording, 30000);
                    manager.unregisterCancel();
                }
                QCOMPARE(backend.sessionCount(), 1);
                const QStringList components = sorvaneComponents();
                QVERIFY2(components.size() == 1, qPrintable(components.join(QLatin1Char(' '))));
            }
            QDBusConnection::disconnectFromBus(run);
        }
        QCOMPARE(runs, 2);
    }
};

QTEST_GUILESS_MAIN(KdePortalShortcutsTest)
#include "tst_kde_portal_shortcuts.moc"
