// GNOME's Wayland session against the real mutter (headless, with XWayland): it offers no
// data control, no virtual keyboard, and a portal keyboard and screenshot that wait on a
// dialog. What works there is our X11 clipboard on XWayland, which mutter hands to the
// Wayland windows and theirs to us whatever has the focus. The probe builds the services
// the program chooses there, reads what a GTK window on Wayland put on the clipboard,
// and writes ours, which that window (focused; ours never is) reads; then the built
// program starts in that session and says what it chose.
#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sorvane::testing;

class GnomeSessionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void clipboardReachesWaylandWindows()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("mutter")).isEmpty(),
                 "mutter is not installed (scripts/packages-test.txt)");
        QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty());

        // mutter runs as an unprivileged user: the files it and its clients run lie in a
        // folder that user can read, its runtime folder is its own.
        QTemporaryDir shared(QDir::tempPath() + QStringLiteral("/gnome-session-XXXXXX"));
        QVERIFY(shared.isValid());
        QVERIFY(::chmod(QFile::encodeName(shared.path()).constData(), 0755) == 0);
        const QList<std::pair<QString, QString>> copies{
            {testProgram(QStringLiteral("gnome-clipboard-probe")), QStringLiteral("gnome-clipboard-probe")},
            {testProgram(QStringLiteral("gnome-session.sh")), QStringLiteral("gnome-session.sh")},
            {testProgram(QStringLiteral("mutter-keyboard.py")), QStringLiteral("mutter-keyboard.py")},
            {testProgram(QStringLiteral("gtk-clipboard-window.py")), QStringLiteral("gtk-clipboard-window.py")},
            {buildDirectory() + QStringLiteral("/bin/sorvane"), QStringLiteral("sorvane")}};
        for (const auto &[from, name] : copies) {
            const QString copy = shared.filePath(name);
            QVERIFY2(QFile::copy(from, copy), qPrintable(from));
            QVERIFY(::chmod(QFile::encodeName(copy).constData(), 0755) == 0);
        }
        const QString runtime = shared.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(runtime));
        QVERIFY(::chmod(QFile::encodeName(runtime).constData(), 0700) == 0);
        QStringList asUser;
        if (geteuid() == 0) {
            const QByteArray user = qgetenv("SORVANE_TEST_WAYLAND_USER");
            QVERIFY2(!user.isEmpty(), "no unprivileged user for mutter: run through scripts/test.sh");
            const passwd *account = getpwnam(user.constData());
            QVERIFY(account);
            QVERIFY(::chown(QFile::encodeName(runtime).constData(), account->pw_uid, account->pw_gid) == 0);
            asUser = {QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(account->pw_uid),
                      QStringLiteral("--regid=%1").arg(account->pw_gid), QStringLiteral("--clear-groups"),
                      QStringLiteral("--")};
        }
        // XWayland needs its socket folder open to every user, and sticky.
        QDir().mkpath(QStringLiteral("/tmp/.X11-unix"));
        ::chmod("/tmp/.X11-unix", 01777);

        const QString fromGtk = QStringLiteral("from GTK: wörld ✓ 日本");
        const QString ours = QStringLiteral("from Sorvane: wörld ✓ 日本");
        QStringList command = asUser;
        command << QStringLiteral("env") << QStringLiteral("-i") << QStringLiteral("PATH=/usr/bin:/bin")
                << QStringLiteral("LANG=C.UTF-8") << QStringLiteral("dbus-run-session") << QStringLiteral("--")
                << QStringLiteral("/bin/sh") << shared.filePath(QStringLiteral("gnome-session.sh")) << shared.path()
                << runtime << fromGtk << ours;
        QProcess session;
        session.setProcessChannelMode(QProcess::MergedChannels);
        session.start(command.takeFirst(), command);
        QVERIFY(session.waitForStarted());
        QVERIFY2(session.waitForFinished(120000), "the GNOME session did not end in time");
        const QString output = QString::fromUtf8(session.readAll());
        const QStringList lines = output.split(QLatin1Char('\n'));
        const auto said = [&lines](const QString &line) { return lines.contains(line); };

        QVERIFY2(said(QStringLiteral("probe exit: 0")), qPrintable(output));
        QVERIFY2(said(QStringLiteral("platform: xcb")), qPrintable(output));
        QVERIFY2(said(QStringLiteral("choice: front window: AT-SPI, clipboard: XWayland's, paste keystroke: none, "
                                     "window screenshot: none")),
                 qPrintable(output));
        QVERIFY2(said(QStringLiteral("writable: yes")), qPrintable(output));
        QVERIFY2(said(QStringLiteral("read: ") + fromGtk), qPrintable(output));
        QVERIFY2(said(QStringLiteral("reader saw ours: yes")), qPrintable(output));
        QVERIFY2(said(QStringLiteral("fetched: yes")), qPrintable(output));
        QVERIFY2(said(QStringLiteral("keystrokes: no")), qPrintable(output));
        QVERIFY2(said(QStringLiteral("screenshots: no")), qPrintable(output));
        // The program's own choice, made once where its platform is built.
        QVERIFY2(said(QStringLiteral("sorvane.wayland: Wayland session: front window: AT-SPI, clipboard: XWayland's, "
                                     "paste keystroke: none, window screenshot: none")),
                 qPrintable(output));
    }
};

QTEST_GUILESS_MAIN(GnomeSessionTest)
#include "tst_gnome_session.moc"
