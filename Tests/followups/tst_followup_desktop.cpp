// The built program on the test session's display: a Command on text selected in another
// application, its conversation opened from the result toast, and a follow-up spoken from
// the conversation window, which is the program's own, front window. The follow-up's
// answer replaces the first one in the other application, not the conversation window.
// Then a Command in a second application, and a follow-up typed into the first
// conversation, opened from History: its answer goes into the first application.
// The buttons are pressed over the accessibility bus, as a screen reader presses them.
#include "../real-apps/RealApps.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

const QString fieldText = QStringLiteral("Dear team, the meeting moves to Friday.");
// What the fake speech engine hears: an instruction to the fake runtime to answer
// "Answer <its request's id>", so that each answer differs from the one before.
const QString answerNamingItsRequest =
    QStringLiteral(R"(raw {"version":1,"requestID":"{id}","kind":"completed","text":"Answer {id}"})");
const QString answeredText = QStringLiteral("Dear team, Answer ");

QJsonArray conversations() { return QJsonDocument::fromJson(readFile(AppPaths::agentConversations())).array(); }

// Clicks into the follow-up field of the shown conversation window ("Sorvane — Command"):
// the composer's first row, above the "Ctrl+Enter to send" line.
bool clickFollowUpField()
{
    const auto ids = runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                         QStringLiteral("--name"), QStringLiteral("^Sorvane .+ Command$")});
    const QString window = ids ? QString::fromLatin1(ids->split('\n').value(0).trimmed()) : QString();
    if (window.isEmpty())
        return false;
    const auto shell = runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    int height = 0;
    for (const QByteArray &line : shell.value_or(QByteArray()).split('\n'))
        if (line.startsWith("HEIGHT="))
            height = line.mid(7).toInt();
    return height > 0
        && xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("60"),
                    QString::number(height - 56)})
        && xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

} // namespace

class FollowUpDesktopTest : public QObject {
    Q_OBJECT

    AtSpiClient screenReader;

private Q_SLOTS:
    void initTestCase()
    {
        if (!displayAndMicrophoneProvided())
            return;
        for (const char *tool : {"xdotool", "sox", "paplay", "pactl", "dbus-send"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
        QVERIFY(accessibilityBusOn());
        QVERIFY(screenReader.connect());
    }

    void followUpsAnswerInTheirConversationsApplication()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        SorvaneProgram sorvane(home);
        QVERIFY(sorvane.prepare());
        QVERIFY(sorvane.start(answerNamingItsRequest));

        TargetWindow target;
        QVERIFY2(target.start(fieldText, 11, 27, true), "the target window did not become active");
        QVERIFY(bringWindowToFront(target.window));
        const QString tone = home.filePath(QStringLiteral("tone.wav"));
        QVERIFY(writeTone(tone));
        QVERIFY(speakBetweenPresses(QStringLiteral("alt+shift+space"), tone));
        QTRY_VERIFY_WITH_TIMEOUT(target.text.startsWith(answeredText), 30000);
        const QString firstAnswered = target.text;

        std::optional<AtSpiNode> application;
        QTRY_VERIFY_WITH_TIMEOUT((application = screenReader.application(QStringLiteral("Sorvane"))).has_value(), 30000);
        std::optional<AtSpiNode> open;
        QTRY_VERIFY_WITH_TIMEOUT((open = screenReader.button(*application, QStringLiteral("Open"))).has_value(), 20000);
        QVERIFY(screenReader.press(*open));
        std::optional<AtSpiNode> speak;
        QTRY_VERIFY_WITH_TIMEOUT((speak = screenReader.button(*application, QStringLiteral("Speak a follow-up"))).has_value(),
                                 20000);
        // The conversation window is in front, as after a click into it.
        QTRY_COMPARE_WITH_TIMEOUT(shownWindowOf(sorvane.process.processId()) != 0 && activeWindow() != target.window, true,
                                  20000);

        const int streamsBefore = recordingStreams();
        QVERIFY(streamsBefore >= 0);
        QVERIFY(screenReader.press(*speak));
        QTRY_VERIFY_WITH_TIMEOUT(recordingStreams() > streamsBefore, 20000);
        QCOMPARE(QProcess::execute(QStringLiteral("paplay"),
                                   {QStringLiteral("--device=") + qEnvironmentVariable("SORVANE_TEST_PULSE_SINK"), tone}),
                 0);
        QVERIFY(screenReader.press(*speak));

        // The answer replaced the first one in the other application, and is stored as pasted.
        QTRY_VERIFY_WITH_TIMEOUT(target.text != firstAnswered, 30000);
        QVERIFY2(target.text.startsWith(answeredText) && target.text.endsWith(QLatin1Char('.')), qPrintable(target.text));
        const QString followUpAnswer = target.text.mid(11).chopped(1);
        // One conversation: the instruction, its answer, the follow-up and its answer.
        QTRY_VERIFY_WITH_TIMEOUT(conversations().size() == 1
                                     && conversations().at(0).toObject().value(QStringLiteral("messages")).toArray().size() == 4,
                                 30000);
        QTRY_COMPARE_WITH_TIMEOUT(conversations().at(0).toObject().value(QStringLiteral("lastPastedText")).toString(),
                                  followUpAnswer, 20000);

        // A second Command, in a second application.
        TargetWindow second;
        QVERIFY2(second.start(fieldText, 11, 27, true), "the second target window did not become active");
        QVERIFY(bringWindowToFront(second.window));
        QVERIFY(speakBetweenPresses(QStringLiteral("alt+shift+space"), tone));
        QTRY_VERIFY_WITH_TIMEOUT(second.text.startsWith(answeredText), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(conversations().size(), 2, 20000);
        const QString secondAnswered = second.text;

        // The first conversation, opened from History (a second start brings the main
        // window forward), answers a typed follow-up in the first application. The fake
        // runtime answers "stream" with "Hello, world".
        QProcess secondStart;
        secondStart.setProcessEnvironment(sorvane.process.processEnvironment());
        secondStart.start(buildDirectory() + QStringLiteral("/bin/sorvane"), {});
        QVERIFY(secondStart.waitForFinished(30000));
        AtSpiDriver driver;
        QVERIFY(driver.connect());
        // History's rows, newest first. Its button is pressed until they show: the main
        // window the second start brings forward may be made anew meanwhile.
        QList<AtSpiNode> rows;
        const auto historyRows = [&] {
            if (const auto history = screenReader.button(*application, QStringLiteral("History")))
                screenReader.press(*history);
            rows = driver.listItems(*application);
            return rows.size();
        };
        QTRY_COMPARE_WITH_TIMEOUT(historyRows(), 2, 30000);
        const std::optional<QRect> firstRow = driver.extents(rows.at(1));
        QVERIFY(firstRow && !firstRow->isEmpty());
        QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(firstRow->center().x()),
                         QString::number(firstRow->center().y()), QStringLiteral("click"), QStringLiteral("--repeat"),
                         QStringLiteral("2"), QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")}));
        QTRY_VERIFY_WITH_TIMEOUT(clickFollowUpField(), 20000);
        QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("stream")}));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Return")}));

        QTRY_COMPARE_WITH_TIMEOUT(target.text, QStringLiteral("Dear team, Hello, world."), 30000);
        QCOMPARE(second.text, secondAnswered);
    }
};

QTEST_GUILESS_MAIN(FollowUpDesktopTest)
#include "tst_followup_desktop.moc"
