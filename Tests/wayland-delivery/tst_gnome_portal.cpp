// GNOME's Wayland session with its real desktop portal (xdg-desktop-portal, and
// xdg-desktop-portal-gnome behind it), which the session's bus starts on demand, over the
// real mutter. The program types through the portal's RemoteDesktop keyboard only where the
// portal can keep the user's answer across runs (version 2 of its interface); where it
// cannot (Debian 12's xdg-desktop-portal 1.16 offers version 1), every result is copied and
// the settings say that this desktop would ask every time, under Account and Behaviour.
#include "GnomeSession.h"
#include "Platform/DBus/PortalRemoteDesktopKeyboard.h"

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QScopeGuard>

using namespace sorvane;
using namespace sorvane::testing;

class GnomePortalTest : public QObject {
    Q_OBJECT

    GnomeSession gnome;

private Q_SLOTS:
    void keyboardOnlyWhereThePortalKeepsTheAnswer()
    {
        constexpr int wait = GnomeSession::wait;
        QVERIFY2(QFileInfo(QStringLiteral("/usr/libexec/xdg-desktop-portal-gnome")).isExecutable(),
                 "xdg-desktop-portal-gnome is not installed (scripts/packages-test.txt)");
        QProcess session;
        const auto endSession = qScopeGuard([&] { gnome.endHeldSession(session); });
        gnome.holdSession(session, QStringLiteral("gnome-portal-session-bus.conf"));
        if (QTest::currentTestFailed())
            return;

        // The real portal, started by the bus as a desktop starts it with the session, asked
        // what the program asks of it.
        const QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY2(PortalRemoteDesktopKeyboard::isOffered(bus, wait), "GNOME's portal offers no RemoteDesktop keyboard");
        const uint version = PortalRemoteDesktopKeyboard::interfaceVersion(bus, wait);
        qInfo() << "GNOME's desktop portal offers RemoteDesktop version" << version;
        QVERIFY(version >= 1);
        const bool keepsAnswer = version >= PortalRemoteDesktopKeyboard::firstVersionKeepingAnswer;

        const QString home = gnome.shared->filePath(QStringLiteral("home"));
        const std::optional<QProcessEnvironment> environment = gnome.prepareProgram(home);
        QVERIFY(environment);
        QProcess sorvane;
        const QString sorvaneLog = home + QStringLiteral("/sorvane.log");
        const auto endSorvane = qScopeGuard([&] { GnomeSession::stopProgram(sorvane, sorvaneLog); });
        GnomeSession::startProgram(sorvane, *environment, sorvaneLog);
        if (QTest::currentTestFailed())
            return;

        // What the program chose.
        QTRY_VERIFY_WITH_TIMEOUT(readFile(sorvaneLog).contains("sorvane.wayland: Wayland session:"), wait);
        const QString chosen = QStringLiteral("front window: AT-SPI, clipboard: XWayland's, paste keystroke: ")
                             + (keepsAnswer ? QStringLiteral("RemoteDesktop portal")
                                            : QStringLiteral("none (the desktop would ask every time)"))
                             + QStringLiteral(", window screenshot: none");
        const QString output = QString::fromUtf8(readFile(sorvaneLog));
        QVERIFY2(output.contains(chosen), qPrintable(output));

        // What its settings say where auto-paste is described, as a screen reader reads them.
        AtSpiDriver screenReader;
        QVERIFY2(screenReader.connect(), "no accessibility bus");
        const std::optional<AtSpiNode> application = GnomeSession::shownProgram(screenReader);
        QVERIFY2(application, "the program never appeared on the accessibility bus");
        QVERIFY(screenReader.pressButton(*application, QStringLiteral("Settings"), wait));
        QVERIFY(screenReader.pressButton(*application, QStringLiteral("Account"), wait));
        // Rows below the window's edge count too: the user scrolls to them.
        const QString asks = QStringLiteral("Auto-paste is not available: this desktop would ask for permission "
                                            "each time Sorvane starts");
        const auto saysItAsks = [&](const AtSpiNode &node) { return screenReader.name(node).startsWith(asks); };
        const auto said = [&](const std::function<bool(const AtSpiNode &)> &matches) {
            QDeadlineTimer deadline(wait);
            do {
                if (screenReader.findAmongAll(*application, matches))
                    return true;
                QTest::qWait(150);
            } while (!deadline.hasExpired());
            return false;
        };
        QVERIFY(said(screenReader.named(QStringLiteral("Accessibility"))));
        if (keepsAnswer) {
            QVERIFY(!screenReader.findAmongAll(*application, saysItAsks));
            return;
        }
        QVERIFY2(said(saysItAsks), qPrintable(screenReader.dump(*application)));
        QVERIFY(screenReader.pressButton(*application, QStringLiteral("Behaviour"), wait));
        const QString behaviour = asks + QStringLiteral(". The result is copied, press Ctrl+V to paste it");
        QVERIFY2(said(screenReader.named(behaviour)), qPrintable(screenReader.dump(*application)));
    }
};

QTEST_GUILESS_MAIN(GnomePortalTest)
#include "tst_gnome_portal.moc"
