// GNOME's Wayland session against the real mutter (headless, with XWayland): it offers no
// data control, no virtual keyboard, and a portal keyboard and screenshot that wait on a
// dialog. What works there is our X11 clipboard on XWayland, which mutter hands to the
// Wayland windows and theirs to us whatever has the focus. The probe builds the services
// the program chooses there, reads what a GTK window on Wayland put on the clipboard,
// and writes ours, which that window (focused; ours never is) reads; then the built
// program starts in that session and says what it chose. Last, a Dictation by the built
// program there: with no keystroke path, its text waits on the clipboard (where the GTK
// window reads it whole), the overlay says to paste it, and nothing is typed.
#include "GnomeSession.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QRegularExpression>
#include <QScopeGuard>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

const QString fromGtk = GnomeSession::fromGtk;
const QString transcript = GnomeSession::transcript;
constexpr int wait = GnomeSession::wait;

} // namespace

class GnomeSessionTest : public QObject {
    Q_OBJECT

    GnomeSession gnome;

private Q_SLOTS:
    void clipboardReachesWaylandWindows()
    {
        gnome.prepareSession(QStringLiteral("probe"));
        if (QTest::currentTestFailed())
            return;
        QProcess session;
        session.setProcessChannelMode(QProcess::MergedChannels);
        session.start(gnome.command.first(), gnome.command.mid(1));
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
        QProcess session;
        const auto endSession = qScopeGuard([&] { gnome.endHeldSession(session); });
        gnome.holdSession(session);
        if (QTest::currentTestFailed())
            return;

        const QString home = gnome.shared->filePath(QStringLiteral("home"));
        const QString agentLog = home + QStringLiteral("/agent.log");
        const QString tone = home + QStringLiteral("/tone.wav");
        const std::optional<QProcessEnvironment> prepared = gnome.prepareProgram(home);
        QVERIFY(prepared);
        const QProcessEnvironment &environment = *prepared;
        QVERIFY(writeTone(tone));

        // The session's accessibility switched on, as the user allowed it (automatic paste
        // asks for it).
        QDBusMessage enable = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                             QStringLiteral("org.freedesktop.DBus.Properties"),
                                                             QStringLiteral("Set"));
        enable << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
        QTRY_COMPARE_WITH_TIMEOUT(QDBusConnection::sessionBus().call(enable).type(), QDBusMessage::ReplyMessage, wait);

        // The program on mutter's XWayland, as root, in GNOME's Wayland session and its bus.
        QProcess sorvane;
        const QString sorvaneLog = home + QStringLiteral("/sorvane.log");
        const auto endSorvane = qScopeGuard([&] { GnomeSession::stopProgram(sorvane, sorvaneLog); });
        GnomeSession::startProgram(sorvane, environment, sorvaneLog);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(readFile(agentLog).contains("\"start\""), wait);

        // Its overlay, read as a screen reader reads it on the session's accessibility bus.
        AtSpiDriver screenReader;
        QVERIFY2(screenReader.connect(), "no accessibility bus");
        const std::optional<AtSpiNode> application = GnomeSession::shownProgram(screenReader);
        QVERIFY2(application, "the program never appeared on the accessibility bus");

        // Our main window is up; the GTK window opens after it, takes the focus, and puts a
        // text of its own on the clipboard.
        QFile go(gnome.shared->filePath(QStringLiteral("go")));
        QVERIFY(go.open(QIODevice::WriteOnly));
        go.close();
        QTRY_VERIFY_WITH_TIMEOUT(gnome.readerLog().contains(QStringLiteral("set")), wait);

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
        QTRY_VERIFY_WITH_TIMEOUT(gnome.readerLog().contains(transcript), wait);
        // By the time the overlay is gone, whatever the program would type has been typed.
        QTRY_VERIFY_WITH_TIMEOUT(!screenReader.showing(*overlay), wait);
        const QStringList typed = gnome.readerLog().filter(QRegularExpression(QStringLiteral("^typed: ")));
        QVERIFY2(typed.isEmpty(), qPrintable(typed.join(QLatin1Char('\n'))));
        const QString output = QString::fromUtf8(readFile(sorvaneLog));
        QVERIFY2(output.contains(QStringLiteral("paste keystroke: none")), qPrintable(output));
    }
};

QTEST_GUILESS_MAIN(GnomeSessionTest)
#include "tst_gnome_session.moc"
