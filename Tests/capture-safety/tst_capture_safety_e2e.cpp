// The built program reaching into other applications without harming them: a Command
// over a terminal reads its selection where X keeps it (PRIMARY) and sends it no
// keystroke that would interrupt its program, whether the terminal is a known one
// (xterm) or one of a class nobody lists; a Dictation starts recording before anything
// asks the front window's accessibility tree, even one that never answers; a microphone
// that delivers nothing leaves a recording that no speech engine is given.
#include "RealApps.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

qsizetype historyRecords()
{
    return QJsonDocument::fromJson(readFile(AppPaths::history())).array().size();
}

// The test microphone suspended, as a headset is while it changes profile: the sound server
// keeps a new recording stream on it waiting, and sends it nothing.
bool microphoneDelivers(bool delivers)
{
    return runTool(QStringLiteral("pactl"), {QStringLiteral("suspend-source"), QStringLiteral("sorvane_test_mic"),
                                             delivers ? QStringLiteral("0") : QStringLiteral("1")})
        .has_value();
}

} // namespace

class CaptureSafetyTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<SorvaneProgram> sorvane;
    QString tone;

    QString appHome() const { return home->filePath(QStringLiteral("app")); }
    QString agentLog() const { return home->filePath(QStringLiteral("agent.log")); }

private Q_SLOTS:
    void initTestCase()
    {
        if (!displayAndMicrophoneProvided())
            return;
        for (const char *tool : {"xdotool", "xclip", "sox", "paplay", "pactl", "dbus-send", "xterm"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
        QVERIFY(accessibilityBusOn());
    }

    void init()
    {
        home = std::make_unique<QTemporaryDir>();
        QVERIFY(home->isValid());
        QVERIFY(QDir().mkpath(appHome()));
        tone = home->filePath(QStringLiteral("tone.wav"));
        QVERIFY(writeTone(tone));
        sorvane = std::make_unique<SorvaneProgram>(*home);
        QVERIFY(sorvane->prepare());
    }

    void cleanup()
    {
        sorvane.reset();
        microphoneDelivers(true);
        xdotool({QStringLiteral("keyup"), QStringLiteral("alt+shift+space")});
    }

    // A terminal whose program counts its interrupts, with a line of it selected by the
    // user (a triple click): the Command gets the line, the program no interrupt.
    void commandOverATerminal_data()
    {
        QTest::addColumn<QString>("windowClass");
        QTest::newRow("xterm") << QStringLiteral("XTerm");
        QTest::newRow("a terminal nobody lists") << QStringLiteral("Quietterm");
    }
    void commandOverATerminal()
    {
        QFETCH(QString, windowClass);
        QVERIFY(sorvane->start(QStringLiteral("stream")));
        const QString interrupts = home->filePath(QStringLiteral("interrupts"));
        const QString line = QStringLiteral("the build that must not stop");
        RealApplication terminal;
        QVERIFY(terminal.start(QStringLiteral("xterm"),
                               {QStringLiteral("-class"), windowClass, QStringLiteral("-e"), QStringLiteral("sh"),
                                QStringLiteral("-c"),
                                QStringLiteral("trap 'echo interrupted >> \"%1\"' INT; printf '%2\\n'; "
                                               "while :; do sleep 0.1; done")
                                    .arg(interrupts, line)},
                               appHome()));
        QVERIFY(terminal.bringToFront());
        // The first line, selected as a user selects it (a triple click): X puts it on PRIMARY.
        QString selected;
        const auto selectFirstLine = [&] {
            xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(terminal.window),
                     QStringLiteral("30"), QStringLiteral("8"), QStringLiteral("click"), QStringLiteral("--repeat"),
                     QStringLiteral("3"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("1")});
            selected = selection("primary");
            return selected.trimmed() == line; // with its line end, as xterm selects a line
        };
        QTRY_VERIFY2_WITH_TIMEOUT(selectFirstLine(), qPrintable(selected), 20000);

        QVERIFY(speakBetweenPresses(QStringLiteral("alt+shift+space"), tone));

        QTRY_COMPARE_WITH_TIMEOUT(attachedTexts(agentLog()), QStringList{selected}, 30000);
        // The answer is pasted into the terminal at the end of the Command: once the
        // program's conversation holds it, every keystroke of the Command has been sent.
        QTRY_VERIFY_WITH_TIMEOUT(readFile(AppPaths::agentConversations()).contains("Hello, world"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!overlayShown(), 30000);
        QVERIFY(terminal.process.state() == QProcess::Running);
        QVERIFY2(!QFile::exists(interrupts), readFile(interrupts).constData());
    }

    // The front window's accessibility tree never answers: the Dictation records at once,
    // and asks the tree nothing while it records; only its paste asks the focused element's
    // role (a terminal's chord), within the search's bound, and the text is pasted.
    void dictationRecordsBeforeAnySearchOfTheTree()
    {
        QVERIFY(sorvane->start(QStringLiteral("Heard over a silent window.")));
        QProcess crowd;
        crowd.start(testProgram(QStringLiteral("accessible-crowd")), {QStringLiteral("--silent")});
        QVERIFY(crowd.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(crowd.canReadLine(), 20000);
        const QByteArray ready = crowd.readLine();
        QVERIFY2(ready.startsWith("ready "), ready.constData());
        QVERIFY(bringWindowToFront(ready.mid(6).trimmed().toULongLong()));
        crowd.readAll(); // what the registry asked when the window came

        const int streamsBefore = recordingStreams();
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("alt+space")}));
        QTRY_VERIFY_WITH_TIMEOUT(recordingStreams() > streamsBefore, 20000);
        QCOMPARE(QProcess::execute(QStringLiteral("paplay"),
                                   {QStringLiteral("--device=") + qEnvironmentVariable("SORVANE_TEST_PULSE_SINK"), tone}),
                 0);
        const QByteArray askedWhileRecording = crowd.readAll();
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("alt+space")}));

        QTRY_COMPARE_WITH_TIMEOUT(historyRecords(), qsizetype(1), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!overlayShown(), 30000);
        const QByteArray askedAfter = crowd.readAll();
        crowd.kill();
        crowd.waitForFinished(5000);
        QVERIFY2(!askedWhileRecording.contains("call "), askedWhileRecording.constData());
        QVERIFY2(askedAfter.contains("key ctrl+v"), askedAfter.constData());
    }

    // The microphone delivers nothing between the presses: the Dictation ends as one in
    // which nobody spoke, the speech engine is never run on the empty file, the log says
    // why, and nothing is kept. The sound server never even opens the recording stream,
    // and still the program answers the second press, and quits when asked.
    void recordingWithoutSamples()
    {
        const QString engineRun = home->filePath(QStringLiteral("engine-run"));
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("FAKE_SPEECH_ENGINE_RECORD"), engineRun);
        // Silent from before the start, so that the suspension never lands while the
        // program's sound engine is still connecting.
        QVERIFY(microphoneDelivers(false));
        QVERIFY(sorvane->start(QStringLiteral("Heard from a silent microphone."), false, extra));

        const int streamsBefore = recordingStreams();
        QVERIFY(streamsBefore >= 0);
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("alt+space")}));
        QTRY_VERIFY_WITH_TIMEOUT(recordingStreams() > streamsBefore, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(overlayShown(), 20000);
        // The user speaks for a while: long past the time a working microphone delivers in
        // (a stop sooner is a tap, not the microphone's failure).
        QTest::qWait(1500);
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("alt+space")}));

        // The microphone's failure, not the speech models': the recorder's message, and the
        // cause in the log.
        QTRY_VERIFY_WITH_TIMEOUT(sorvane->output.contains("A dictation failed: Sorvane could not access the microphone."),
                                 30000);
        QVERIFY2(sorvane->output.contains("The recording holds no samples: the microphone delivered no sound"),
                 sorvane->output.constData());
        QTRY_VERIFY_WITH_TIMEOUT(!overlayShown(), 30000);
        QVERIFY(!QFile::exists(engineRun));
        QCOMPARE(historyRecords(), qsizetype(0));
        QCOMPARE(QDir(AppPaths::temporaryRecordings()).entryList(QDir::Files), QStringList());

        sorvane->process.terminate();
        QVERIFY(sorvane->process.waitForFinished(30000));
        QCOMPARE(sorvane->process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sorvane->process.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(CaptureSafetyTest)
#include "tst_capture_safety_e2e.moc"
