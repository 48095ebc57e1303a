// GNOME's Wayland session against the real mutter (headless, with XWayland): it offers no
// data control, no virtual keyboard, and a portal keyboard and screenshot that wait on a
// dialog. What works there is our X11 clipboard on XWayland, which mutter hands to the
// Wayland windows and theirs to us whatever has the focus. The probe builds the services
// the program chooses there, reads what a GTK window on Wayland put on the clipboard,
// and writes ours, which that window (focused; ours never is) reads; then the built
// program starts in that session and says what it chose. Last, a Dictation by the built
// program there: with no keystroke path, its text waits on the clipboard (where the GTK
// window reads it whole), the overlay says to paste it, and nothing is typed.
#include "../e2e/E2eTools.h"
#include "../models/AtSpiDriver.h"
#include "Dictation/SpeechModel.h"
#include "Platform/SettingsStore.h"
#include "Shared/AppPaths.h"
#include "SpeechModelFiles.h"
#include "TestPaths.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

const QString fromGtk = QStringLiteral("from GTK: wörld ✓ 日本");
const QString ours = QStringLiteral("from Sorvane: wörld ✓ 日本");
const QString transcript = QStringLiteral("hello wörld ✓ 日本");
constexpr int wait = 30000;

} // namespace

class GnomeSessionTest : public QObject {
    Q_OBJECT

    // The session's files, in a folder mutter's user can read, and the command that runs
    // gnome-session.sh as that user in a bus of its own, which the test may join too.
    std::unique_ptr<QTemporaryDir> shared;
    QString runtime;
    QStringList command;

    void prepareSession(const QString &mode)
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("mutter")).isEmpty(),
                 "mutter is not installed (scripts/packages-test.txt)");
        QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty());

        // mutter runs as an unprivileged user: the files it and its clients run lie in a
        // folder that user can read, its runtime folder is its own.
        shared = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/gnome-session-XXXXXX"));
        QVERIFY(shared->isValid());
        QVERIFY(::chmod(QFile::encodeName(shared->path()).constData(), 0755) == 0);
        const QList<std::pair<QString, QString>> copies{
            {testProgram(QStringLiteral("gnome-clipboard-probe")), QStringLiteral("gnome-clipboard-probe")},
            {testProgram(QStringLiteral("gnome-session.sh")), QStringLiteral("gnome-session.sh")},
            {testProgram(QStringLiteral("gnome-session-bus.conf")), QStringLiteral("gnome-session-bus.conf")},
            {testProgram(QStringLiteral("mutter-keyboard.py")), QStringLiteral("mutter-keyboard.py")},
            {testProgram(QStringLiteral("gtk-clipboard-window.py")), QStringLiteral("gtk-clipboard-window.py")},
            {buildDirectory() + QStringLiteral("/bin/sorvane"), QStringLiteral("sorvane")}};
        for (const auto &[from, name] : copies) {
            const QString copy = shared->filePath(name);
            QVERIFY2(QFile::copy(from, copy), qPrintable(from));
            QVERIFY(::chmod(QFile::encodeName(copy).constData(), 0755) == 0);
        }
        runtime = shared->filePath(QStringLiteral("runtime"));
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

        command = asUser;
        command << QStringLiteral("env") << QStringLiteral("-i") << QStringLiteral("PATH=/usr/bin:/bin")
                << QStringLiteral("LANG=C.UTF-8")
                // What the bus starts (the accessibility bus, which keeps whether it is on in
                // GSettings) has the session's folders and settings too.
                << QStringLiteral("HOME=") + runtime << QStringLiteral("XDG_RUNTIME_DIR=") + runtime
                << QStringLiteral("GSETTINGS_BACKEND=memory") << QStringLiteral("dbus-run-session")
                << QStringLiteral("--config-file=") + shared->filePath(QStringLiteral("gnome-session-bus.conf"))
                << QStringLiteral("--") << QStringLiteral("/bin/sh") << shared->filePath(QStringLiteral("gnome-session.sh"))
                << shared->path() << runtime << fromGtk << ours << mode;
    }

    // What the GTK window logged: the clipboard texts it read, and "typed: " lines.
    QStringList readerLog() const
    {
        return QString::fromUtf8(readFile(runtime + QStringLiteral("/reader.log"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private Q_SLOTS:
    void clipboardReachesWaylandWindows()
    {
        prepareSession(QStringLiteral("probe"));
        if (QTest::currentTestFailed())
            return;
        QProcess session;
        session.setProcessChannelMode(QProcess::MergedChannels);
        session.start(command.first(), command.mid(1));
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

    // A Dictation by the control command, in a session that offers no keystroke path: the
    // text is copied, whole, where the focused GTK window reads it; the overlay says to
    // paste it and never "Pasted"; the window's own field stays as it was.
    void dictationWithoutKeystrokesIsCopied()
    {
        if (!displayAndMicrophoneProvided())
            return;
        for (const char *tool : {"paplay", "pactl", "sox"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
        prepareSession(QStringLiteral("hold"));
        if (QTest::currentTestFailed())
            return;
        QProcess session;
        session.setProcessChannelMode(QProcess::ForwardedChannels);
        session.start(command.first(), command.mid(1));
        QVERIFY(session.waitForStarted());
        const auto endSession = qScopeGuard([&] {
            QFile done(shared->filePath(QStringLiteral("done")));
            done.open(QIODevice::WriteOnly);
            done.close();
            if (!session.waitForFinished(20000)) {
                session.kill();
                session.waitForFinished(5000);
            }
        });

        // What joins the session: its displays and its bus.
        const QString sessionFile = runtime + QStringLiteral("/session");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(sessionFile) || session.state() == QProcess::NotRunning, 60000);
        QVERIFY2(QFile::exists(sessionFile), "the GNOME session did not start");
        QHash<QString, QString> joined;
        for (const QString &line : QString::fromUtf8(readFile(sessionFile)).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            joined.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));

        const QString home = shared->filePath(QStringLiteral("home"));
        const QString dataHome = home + QStringLiteral("/data");
        const QString configHome = home + QStringLiteral("/config");
        const QString agentLog = home + QStringLiteral("/agent.log");
        const QString tone = home + QStringLiteral("/tone.wav");
        QVERIFY(QDir().mkpath(configHome + QStringLiteral("/Sorvane")));
        QVERIFY(writeTone(tone));
        JsonFileSettingsStore settings(configHome + QStringLiteral("/Sorvane/settings.json"));
        settings.setValue(QStringLiteral("onboardingComplete"), true);
        settings.setValue(QStringLiteral("selectedModelID"), QStringLiteral("pocket"));
        settings.setValue(QStringLiteral("automaticPaste"), true);
        settings.setValue(QStringLiteral("completionSoundEnabled"), false);
        useDataHome(dataHome);
        const SpeechModel *model = SpeechModel::find(QStringLiteral("pocket"));
        QVERIFY(model);
        QVERIFY(writeFile(AppPaths::models() + QLatin1Char('/') + model->fileName, asSpeechModelFile()));

        // The session's accessibility switched on, as the user allowed it (automatic paste
        // asks for it): this process joins the session's bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", joined.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")).toUtf8());
        QDBusMessage enable = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                             QStringLiteral("org.freedesktop.DBus.Properties"),
                                                             QStringLiteral("Set"));
        enable << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
        QTRY_COMPARE_WITH_TIMEOUT(QDBusConnection::sessionBus().call(enable).type(), QDBusMessage::ReplyMessage, wait);

        // The program on mutter's XWayland, as root, in GNOME's Wayland session and its bus.
        QProcessEnvironment environment = sorvaneEnvironment(dataHome, configHome, transcript, agentLog);
        for (auto it = joined.cbegin(); it != joined.cend(); ++it)
            environment.insert(it.key(), it.value());
        environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("sorvane.wayland.info=true"));
        QProcess sorvane;
        sorvane.setProcessEnvironment(environment);
        sorvane.setProcessChannelMode(QProcess::MergedChannels);
        const QString sorvaneLog = home + QStringLiteral("/sorvane.log");
        sorvane.setStandardOutputFile(sorvaneLog);
        const auto endSorvane = qScopeGuard([&] {
            stopProgram(sorvane);
            if (QTest::currentTestFailed())
                qInfo().noquote() << "The program said:\n" << readFile(sorvaneLog);
        });
        sorvane.start(buildDirectory() + QStringLiteral("/bin/sorvane"), {});
        QVERIFY(sorvane.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(readFile(agentLog).contains("\"start\""), wait);

        // Its overlay, read as a screen reader reads it on the session's accessibility bus.
        AtSpiDriver screenReader;
        QVERIFY2(screenReader.connect(), "no accessibility bus");
        // Found by the name it shows, exactly: another "sorvane" on the bus holds no window.
        const auto program = [&]() -> std::optional<AtSpiNode> {
            for (const AtSpiNode &candidate : screenReader.children(
                     {QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")}))
                if (screenReader.name(candidate) == QLatin1String("Sorvane"))
                    return candidate;
            return std::nullopt;
        };
        std::optional<AtSpiNode> application;
        QTRY_VERIFY_WITH_TIMEOUT((application = program()).has_value(), wait);

        // Our main window is up; the GTK window opens after it, takes the focus, and puts a
        // text of its own on the clipboard.
        QFile go(shared->filePath(QStringLiteral("go")));
        QVERIFY(go.open(QIODevice::WriteOnly));
        go.close();
        QTRY_VERIFY_WITH_TIMEOUT(readerLog().contains(QStringLiteral("set")), wait);

        const auto toggle = [&] {
            QProcess control;
            control.setProcessEnvironment(environment);
            control.setProcessChannelMode(QProcess::ForwardedChannels);
            control.start(buildDirectory() + QStringLiteral("/bin/sorvane"), {QStringLiteral("--toggle-dictation")});
            return control.waitForFinished(wait) && control.exitStatus() == QProcess::NormalExit && control.exitCode() == 0;
        };
        const int idle = recordingStreams();
        QVERIFY(idle >= 0);
        QVERIFY(toggle());
        QTRY_VERIFY_WITH_TIMEOUT(recordingStreams() > idle, wait);
        const std::optional<AtSpiNode> overlay = screenReader.waitFor(
            *application, [&](const AtSpiNode &node) { return screenReader.name(node).startsWith(QLatin1String("Listening. ")); },
            wait);
        QVERIFY2(overlay, qPrintable(QStringLiteral("no overlay among:\n") + screenReader.dump(*application)));
        QCOMPARE(QProcess::execute(QStringLiteral("paplay"),
                                   {QStringLiteral("--device=") + qEnvironmentVariable("SORVANE_TEST_PULSE_SINK"), tone}),
                 0);
        QVERIFY(toggle());

        // The result, read again and again while it shows.
        QString said;
        QDeadlineTimer deadline(wait);
        while (!said.startsWith(QLatin1String("Copied")) && !said.startsWith(QLatin1String("Pasted")) && !deadline.hasExpired()) {
            QTest::qWait(20);
            said = screenReader.name(*overlay);
        }
        QCOMPARE(said, QStringLiteral("Copied to clipboard. Press Ctrl+V to paste"));
        QTRY_VERIFY_WITH_TIMEOUT(readerLog().contains(transcript), wait);
        // By the time the overlay is gone, whatever the program would type has been typed.
        QTRY_VERIFY_WITH_TIMEOUT(!screenReader.showing(*overlay), wait);
        const QStringList typed = readerLog().filter(QRegularExpression(QStringLiteral("^typed: ")));
        QVERIFY2(typed.isEmpty(), qPrintable(typed.join(QLatin1Char('\n'))));
        const QString output = QString::fromUtf8(readFile(sorvaneLog));
        QVERIFY2(output.contains(QStringLiteral("paste keystroke: none")), qPrintable(output));
    }
};

QTEST_GUILESS_MAIN(GnomeSessionTest)
#include "tst_gnome_session.moc"
