/*
 * Tests for DesktopSystemLinks, which looks up settings programs on PATH and launches one for a
 * settings page, and for shortcutsUnavailableNotice, which decides from session variables whether
 * to warn that global shortcuts are unavailable. initTestCase points PATH at a private temporary
 * folder so only the fake programs that install() writes there can be found, and cleanupTestCase
 * restores it. Fakes accumulate across slots because the folder lives as long as the test object,
 * so the slot expecting nothing installed must run before any slot that installs.
 */
#include "Platform/DesktopSystemLinks.h"
#include "Shell/SessionNotice.h"
#include "TestPaths.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;

// The settings links, against fake settings programs on a PATH of the test's own, and
// the notice for sessions without global shortcuts.
class DesktopLinksTest : public QObject {
    Q_OBJECT

    QTemporaryDir bin;
    // PATH as it was before initTestCase, put back in cleanupTestCase so nothing later in the
    // process sees the temporary folder.
    QByteArray savedPath;

    // A program that writes its arguments to <name>.ran.
    void install(const QString &name)
    {
        // The script echoes its arguments into a sibling file named after itself plus .ran, so a
        // test can read back what a launch passed; owner read, write and execute are all it needs
        // to be run.
        const QString path = bin.path() + QLatin1Char('/') + name;
        QVERIFY(writeFile(path, "#!/bin/sh\necho \"$@\" > \"$0.ran\"\n"));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

private Q_SLOTS:
    void initTestCase()
    {
        savedPath = qgetenv("PATH");
        // Only the temporary folder is searched, so programs installed on the machine cannot
        // change which command is chosen.
        qputenv("PATH", bin.path().toLocal8Bit());
    }
    void cleanupTestCase() { qputenv("PATH", savedPath); }

    void nothingInstalledOpensNothing()
    {
        // With the folder still empty no command is found, and open() reports failure for both
        // pages instead of launching anything.
        QVERIFY(!DesktopSystemLinks::commandFor(SystemLinks::Page::Microphone));
        DesktopSystemLinks links;
        QVERIFY(!links.open(SystemLinks::Page::Microphone));
        QVERIFY(!links.open(SystemLinks::Page::ScreenRecording));
    }

    void mixerShowsTheInputDevices()
    {
        install(QStringLiteral("pavucontrol"));
        const auto command = DesktopSystemLinks::commandFor(SystemLinks::Page::Microphone);
        QVERIFY(command);
        QCOMPARE(command->program, bin.path() + QStringLiteral("/pavucontrol"));
        DesktopSystemLinks links;
        QVERIFY(links.open(SystemLinks::Page::Microphone));
        const QString ran = bin.path() + QStringLiteral("/pavucontrol.ran");
        // Launching does not wait for the program, so the test polls up to twenty seconds until
        // the output file has content, then checks the single tab argument the mixer received.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(ran).size() > 0, 20000);
        QCOMPARE(readFile(ran).trimmed(), QByteArray("--tab=4"));
        QVERIFY(!links.open(SystemLinks::Page::ScreenRecording)); // no such page here
    }

    void desktopSettingsComeFirst()
    {
        // With a desktop settings program and the mixer both installed, the desktop program wins
        // and receives the sound page as its argument.
        install(QStringLiteral("pavucontrol"));
        install(QStringLiteral("gnome-control-center"));
        const auto command = DesktopSystemLinks::commandFor(SystemLinks::Page::Microphone);
        QVERIFY(command);
        QCOMPARE(command->program, bin.path() + QStringLiteral("/gnome-control-center"));
        QCOMPARE(command->arguments, QStringList{QStringLiteral("sound")});
    }

    // The keyboard settings are the desktop's own: KDE's program, installed beside sway or
    // GNOME, does not bind their keys, and a desktop without one shows no button.
    void keyboardSettingsOfThisDesktop_data()
    {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QString>("program");
        QTest::newRow("KDE") << "KDE" << "systemsettings";
        QTest::newRow("GNOME") << "GNOME" << "gnome-control-center";
        QTest::newRow("GNOME's Ubuntu flavour") << "ubuntu:GNOME" << "gnome-control-center";
        QTest::newRow("sway") << "sway" << "";
        QTest::newRow("Hyprland") << "Hyprland" << "";
    }

    void keyboardSettingsOfThisDesktop()
    {
        QFETCH(QString, desktop);
        QFETCH(QString, program);
        // Both candidate programs are installed in every row, so an empty expected program shows
        // the choice follows the desktop name, not what is on PATH; a colon-separated desktop list
        // containing GNOME still picks the GNOME program.
        install(QStringLiteral("systemsettings"));
        install(QStringLiteral("gnome-control-center"));
        const auto command = DesktopSystemLinks::commandFor(SystemLinks::Page::KeyboardShortcuts, desktop);
        QCOMPARE(command.has_value(), !program.isEmpty());
        if (command)
            QCOMPARE(command->program, bin.path() + QLatin1Char('/') + program);
    }

    void shortcutsNotice_data()
    {
        // The rows show that the session type is matched without regard to case, that
        // WAYLAND_DISPLAY alone is enough even with DISPLAY also set, and that an X or tty
        // session, or no variables at all, gives no notice.
        QTest::addColumn<QString>("sessionType");
        QTest::addColumn<QString>("waylandDisplay");
        QTest::addColumn<QString>("display");
        QTest::addColumn<bool>("notice");
        QTest::newRow("x11") << "x11" << "" << ":0" << false;
        QTest::newRow("wayland session") << "wayland" << "wayland-0" << ":0" << true;
        QTest::newRow("Wayland in capitals") << "Wayland" << "" << "" << true;
        QTest::newRow("wayland display only") << "" << "wayland-0" << "" << true;
        // XWayland: the shortcuts are refused there too, so the user is told.
        QTest::newRow("both displays, no session type") << "" << "wayland-0" << ":1" << true;
        QTest::newRow("nothing known") << "" << "" << "" << false;
        QTest::newRow("tty") << "tty" << "" << ":0" << false;
    }
    void shortcutsNotice()
    {
        QFETCH(QString, sessionType);
        QFETCH(QString, waylandDisplay);
        QFETCH(QString, display);
        QFETCH(bool, notice);
        // The environment starts empty so only the variables a row sets are seen; an empty column
        // means the variable is absent, not set to an empty value.
        QProcessEnvironment environment;
        if (!sessionType.isEmpty())
            environment.insert(QStringLiteral("XDG_SESSION_TYPE"), sessionType);
        if (!waylandDisplay.isEmpty())
            environment.insert(QStringLiteral("WAYLAND_DISPLAY"), waylandDisplay);
        if (!display.isEmpty())
            environment.insert(QStringLiteral("DISPLAY"), display);
        // The command holds a single-quoted path containing a space, and the notice must embed it
        // unchanged between typographic quotes.
        const QString command = QStringLiteral("'/home/u/my build/bin/sorvane' --toggle-dictation");
        const auto text = shortcutsUnavailableNotice(environment, command);
        QCOMPARE(text.has_value(), notice);
        if (text) {
            QVERIFY(text->contains(QLatin1String("tray menu")));
            QVERIFY(text->contains(QStringLiteral("\u201c") + command + QStringLiteral("\u201d")));
        }
    }
};

QTEST_GUILESS_MAIN(DesktopLinksTest)
#include "tst_desktop_links.moc"
