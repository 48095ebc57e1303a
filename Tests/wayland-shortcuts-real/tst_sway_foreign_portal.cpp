// Under sway with KDE's portal backend installed: Debian's xdg-desktop-portal falls back to
// it, so the GlobalShortcuts portal answers, yet it makes no session outside KDE Plasma.
// The program then takes the control command's way and says to bind it, never that the
// desktop holds the shortcuts. The portal and its backend run on the session's bus as its
// activation would start them there.
#include "ControlAltShortcut.h"
#include "HeadlessSway.h"
#include "Platform/DBus/PortalHotKeyBackend.h"
#include "Services/Shell/HotKeyManager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <memory>
#include <vector>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

const QString kdeBackend = QStringLiteral("/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde");
const QString frontend = QStringLiteral("/usr/libexec/xdg-desktop-portal");
const QString permissionStore = QStringLiteral("/usr/libexec/xdg-permission-store");

} // namespace

// Runs sway with a D-Bus session where xdg-desktop-portal, KDE's portal backend and the permission
// store are started by hand, then checks that HotKeyManager first takes the answering
// GlobalShortcuts portal for the desktop's and then falls back to the control command, refusing
// each shortcut with a note to bind it in the desktop's settings.
class SwayForeignPortalTest : public QObject {
    Q_OBJECT

    HeadlessSway sway;
    // Kept in start order, so cleanupTestCase can end them newest first.
    std::vector<std::unique_ptr<QProcess>> services;
    QString busName = QStringLiteral("sway-session");

    // Valid only between initTestCase's connectToBus under busName and cleanupTestCase's
    // disconnectFromBus.
    QDBusConnection bus() const { return QDBusConnection(busName); }

    // True only once the program has started within 10 s and its bus name is registered within 30
    // s; a program that starts but never takes its name is still kept in services, so cleanup ends
    // it too.
    bool startService(const QString &program, const QString &name)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = sway.clientEnvironment();
        // sway's own desktop name, so the services see a non-KDE session rather than whatever the
        // client environment carries.
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("sway"));
        // The services need no display of their own.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->start(program, {});
        if (!process->waitForStarted(10000))
            return false;
        services.push_back(std::move(process));
        return QTest::qWaitFor([&] { return bool(bus().interface()->isServiceRegistered(name)); }, 30000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        for (const QString &program : {kdeBackend, frontend, permissionStore})
            if (!QFileInfo(program).isExecutable())
                QSKIP(qPrintable(program + QStringLiteral(" is not installed")));
        const QString reason = sway.start();
        if (!reason.isEmpty())
            QSKIP(qPrintable(QStringLiteral("sway cannot run here: ") + reason));
        QVERIFY(QDBusConnection::connectToBus(sway.busAddress(), busName).isConnected());
        // Each service is up and named before the next starts, the frontend last, so the frontend
        // finds the other two already on the bus.
        QVERIFY(startService(permissionStore, QStringLiteral("org.freedesktop.impl.portal.PermissionStore")));
        QVERIFY(startService(kdeBackend, QStringLiteral("org.freedesktop.impl.portal.desktop.kde")));
        QVERIFY(startService(frontend, QStringLiteral("org.freedesktop.portal.Desktop")));
    }

    void cleanupTestCase()
    {
        // Reverse of start order: the frontend goes before the backend and store it talks to; a
        // service that ignores terminate for 10 s is killed.
        for (auto it = services.rbegin(); it != services.rend(); ++it) {
            (*it)->terminate();
            if (!(*it)->waitForFinished(10000))
                (*it)->kill();
        }
        services.clear();
        QDBusConnection::disconnectFromBus(busName);
        sway.stop();
    }

    void theCommandIsTheWay()
    {
        // The portal answers, as it does there: it is taken for the desktop's at first.
        QTRY_VERIFY_WITH_TIMEOUT(PortalHotKeyBackend::portalVersion(bus(), 2000) > 0, 30000);
        PortalHotKeyBackend backend(bus());
        HotKeyManager manager(backend);
        // Before any shortcut is registered, an answering portal is all the manager has seen.
        QCOMPARE(manager.service(), HotKeyService::DesktopPortal);
        const KeyboardShortcutSetting toggle = controlAlt(2, QStringLiteral("D"));
        const KeyboardShortcutSetting pushToTalk = controlAlt(0x10, QStringLiteral("Y"));
        const KeyboardShortcutSetting command = controlAlt(8, QStringLiteral("C"));
        manager.registerShortcuts(toggle, pushToTalk, command, std::nullopt, {},
                                  KeyboardShortcutSetting{53, QStringLiteral("esc")});

        // The KDE backend makes no session under sway, so the manager leaves the portal; the three
        // shortcuts are refused, while the Esc shortcut is not among them.
        QTRY_COMPARE_WITH_TIMEOUT(manager.service(), HotKeyService::ControlCommand, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(manager.refusedShortcuts(), (QSet<KeyboardShortcutSetting>{toggle, pushToTalk, command}),
                                  30000);
        for (const KeyboardShortcutSetting &setting : {toggle, pushToTalk, command})
            QCOMPARE(manager.refusalReason(setting), QStringLiteral("Bind it in your desktop\u2019s keyboard settings"));
        // No portal session was ever kept by the backend.
        QCOMPARE(backend.sessionCount(), 0);
    }
};

QTEST_GUILESS_MAIN(SwayForeignPortalTest)
#include "tst_sway_foreign_portal.moc"
