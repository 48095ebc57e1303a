// The built program sends what the user meant. A selection that the user took away is not
// sent: in a Qt field (whose accessibility says nothing is selected, while PRIMARY keeps
// the old text) and in xterm (no accessibility; PRIMARY stays with it after the click that
// deselected). A text entry of a web page, where a page's own terminal would read Ctrl+C
// as an interrupt, gets no copy keystroke, with or without a text interface of its own.
// A window screenshot holds the target's pixels alone, with the overlay, the main window
// or the conversation window lying over it: taken by the screenshot shortcut, by the main
// menu's entry (from Sorvane's own window: the window in front before it), and by the
// conversation window's camera, also for a conversation from before a restart.
#include "RealApps.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

// The fake runtime streams "Hello", ", ", "world" for the instruction "stream".
const QString answer = QStringLiteral("Hello, world");

// How many requests the fake runtime has received.
int requestCount(const QString &agentLog)
{
    int count = 0;
    for (const QByteArray &line : readFile(agentLog).split('\n'))
        if (QJsonDocument::fromJson(line).object().value(QStringLiteral("record")).toString() == QLatin1String("request"))
            ++count;
    return count;
}

// The target window's colour: it paints all of itself in it.
constexpr QRgb pageColour = 0xff2a7fd4;
constexpr quint32 menuBarRole = 34;

// The screenshot files the fake runtime was given, in order.
QStringList attachedFiles(const QString &agentLog)
{
    QStringList found;
    for (const QByteArray &line : readFile(agentLog).split('\n')) {
        const QJsonObject record = QJsonDocument::fromJson(line).object();
        if (record.value(QStringLiteral("record")).toString() != QLatin1String("request"))
            continue;
        const QJsonObject request = QJsonDocument::fromJson(record.value(QStringLiteral("line")).toString().toUtf8()).object();
        for (const QJsonValue &attachment : request.value(QStringLiteral("attachments")).toArray())
            if (attachment.toObject().contains(QStringLiteral("filePath")))
                found.append(attachment.toObject().value(QStringLiteral("filePath")).toString());
    }
    return found;
}

// The screenshots waiting for their follow-up (the camera's).
QStringList pendingScreenshots()
{
    const QDir pending(AppPaths::agentAttachments() + QStringLiteral("/pending"));
    QStringList found;
    for (const QString &name : pending.entryList({QStringLiteral("*.png")}, QDir::Files))
        found.append(pending.filePath(name));
    return found;
}

// A window that paints itself in pageColour, nearly as large as the screen, so that every
// window of Sorvane's lies over it: shown and in front. Its entry has no text, so a
// Command copies from it first, and the overlay is on the screen by the time of the
// picture.
bool startPage(QProcess &page, quint64 *window)
{
    page.start(testProgram(QStringLiteral("accessible-crowd")),
               {QStringLiteral("--objects"), QStringLiteral("20"), QStringLiteral("--no-text"), QStringLiteral("--fill"),
                QString::number(pageColour & 0xffffff, 16), QStringLiteral("--geometry"),
                QStringLiteral("1240x940+0+0")});
    if (!page.waitForStarted(10000))
        return false;
    QByteArray told;
    QDeadlineTimer deadline(20000);
    while (!told.contains('\n') && !deadline.hasExpired()) {
        page.waitForReadyRead(100);
        told += page.readAllStandardOutput();
    }
    if (!told.startsWith("ready "))
        return false;
    *window = told.mid(6, told.indexOf('\n') - 6).trimmed().toULongLong();
    return bringWindowToFront(*window);
}

void stopPage(QProcess &page)
{
    page.kill();
    page.waitForFinished(5000);
}

} // namespace

class CommandTruthTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<SorvaneProgram> sorvane;
    QString tone;

    QString appHome() const { return home->filePath(QStringLiteral("app")); }
    QString agentLog() const { return home->filePath(QStringLiteral("agent.log")); }

    // A spoken Command over the window in front, run to its end: the request reached the
    // runtime and the answer was delivered.
    void runCommand()
    {
        QVERIFY(speakBetweenPresses(QStringLiteral("alt+shift+space"), tone));
        QTRY_COMPARE_WITH_TIMEOUT(requestCount(agentLog()), 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(readFile(AppPaths::agentConversations()).contains(answer.toUtf8()), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!overlayShown(), 30000);
    }

    // With a writing model that takes images.
    bool chooseVisionModel()
    {
        JsonFileSettingsStore settings(sorvane->configHome() + QStringLiteral("/Sorvane/settings.json"));
        return chooseLocalWritingModel(settings, localVisionModelID);
    }

    // Presses the camera of the shown conversation window; the picture it took.
    QString pressCamera(AtSpiClient &screenReader, const AtSpiNode &application)
    {
        std::optional<AtSpiNode> camera;
        QDeadlineTimer deadline(30000);
        while (!(camera = screenReader.button(application, QStringLiteral("Attach the target application window")))
               && !deadline.hasExpired())
            QTest::qWait(100);
        if (!camera || !screenReader.press(*camera))
            return QStringLiteral("no camera button");
        while (pendingScreenshots().isEmpty() && !deadline.hasExpired())
            QTest::qWait(100);
        return pendingScreenshots().value(0, QStringLiteral("no picture taken; the program said: ")
                                                 + QString::fromUtf8(sorvane->output.right(400)));
    }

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
        xdotool({QStringLiteral("keyup"), QStringLiteral("alt+shift+space")});
    }

    // The Qt field's text selected by the keyboard, then deselected by it: PRIMARY keeps
    // the text, and no pointer press came after it. The field's own answer (nothing
    // selected) is what counts.
    void deselectedInAQtField()
    {
        QVERIFY(sorvane->start(QStringLiteral("stream")));
        TargetWindow field;
        QVERIFY(field.start(QStringLiteral("the draft nobody selected"), 0, 0, true));
        QVERIFY(bringWindowToFront(field.window));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("End"), QStringLiteral("shift+Home")}));
        QTRY_COMPARE_WITH_TIMEOUT(selection("primary"), QStringLiteral("the draft nobody selected"), 10000);
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("End")}));

        runCommand();

        const QStringList sent = attachedTexts(agentLog());
        QVERIFY2(sent.isEmpty(), qPrintable(sent.join(QLatin1Char('|'))));
        // The old selection is still there to be sent, and was not.
        QCOMPARE(selection("primary"), QStringLiteral("the draft nobody selected"));
        QTRY_COMPARE_WITH_TIMEOUT(field.text, QStringLiteral("the draft nobody selected") + answer, 10000);
    }

    // xterm's line selected by a triple click, then a click in it takes the highlight
    // away: xterm keeps PRIMARY, taken before that click.
    void deselectedInXterm()
    {
        QVERIFY(sorvane->start(QStringLiteral("stream")));
        const QString line = QStringLiteral("an old line of output");
        RealApplication terminal;
        QVERIFY(terminal.start(QStringLiteral("xterm"),
                               {QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                                QStringLiteral("printf '%1\\n'; while :; do sleep 0.1; done").arg(line)},
                               appHome()));
        QVERIFY(terminal.bringToFront());
        QString selected;
        const auto selectFirstLine = [&] {
            xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(terminal.window),
                     QStringLiteral("30"), QStringLiteral("8"), QStringLiteral("click"), QStringLiteral("--repeat"),
                     QStringLiteral("3"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("1")});
            selected = selection("primary");
            return selected.trimmed() == line;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(selectFirstLine(), qPrintable(selected), 20000);
        // The user's click below the line, after a pause as a user makes: one within
        // xterm's multi-click time (250 ms) would be a fourth click of the selection.
        QVERIFY(xdotool({QStringLiteral("sleep"), QStringLiteral("0.6"), QStringLiteral("mousemove"),
                         QStringLiteral("--window"), QString::number(terminal.window), QStringLiteral("60"),
                         QStringLiteral("120"), QStringLiteral("click"), QStringLiteral("1")}));
        // xterm keeps PRIMARY, with the line no longer shown selected.
        QCOMPARE(selection("primary").trimmed(), line);

        runCommand();

        const QStringList sent = attachedTexts(agentLog());
        QVERIFY2(sent.isEmpty(), qPrintable(sent.join(QLatin1Char('|'))));
        QCOMPARE(selection("primary").trimmed(), line);
    }

    // A text entry in a web document, with nothing selected: the answer is pasted there,
    // and that paste is the only keystroke it gets.
    void webPageEntryGetsNoCopyKeystroke_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("an entry that says nothing is selected") << QStringList{QStringLiteral("--web")};
        QTest::newRow("an entry without a text interface")
            << QStringList{QStringLiteral("--web"), QStringLiteral("--no-text")};
    }
    void webPageEntryGetsNoCopyKeystroke()
    {
        QFETCH(QStringList, arguments);
        QVERIFY(sorvane->start(QStringLiteral("stream")));
        QProcess page;
        page.start(testProgram(QStringLiteral("accessible-crowd")),
                   arguments + QStringList{QStringLiteral("--objects"), QStringLiteral("20")});
        QVERIFY(page.waitForStarted(10000));
        QByteArray told;
        QTRY_VERIFY_WITH_TIMEOUT((told += page.readAllStandardOutput()).contains('\n'), 20000);
        QVERIFY2(told.startsWith("ready "), told.constData());
        QVERIFY(bringWindowToFront(told.mid(6, told.indexOf('\n') - 6).trimmed().toULongLong()));

        runCommand();

        const QStringList sent = attachedTexts(agentLog());
        QVERIFY2(sent.isEmpty(), qPrintable(sent.join(QLatin1Char('|'))));
        told += page.readAllStandardOutput();
        page.kill();
        page.waitForFinished(5000);
        QStringList keys;
        for (const QByteArray &line : told.split('\n'))
            if (line.startsWith("key "))
                keys.append(QString::fromLatin1(line.mid(4)));
        QCOMPARE(keys, QStringList{QStringLiteral("ctrl+v")});
    }

    // The screenshot shortcut with the overlay on the screen over the target, then the
    // conversation window's camera with that window in front of it: the target's pixels
    // alone, both times.
    void screenshotsHoldTheTargetAlone()
    {
        QVERIFY(chooseVisionModel());
        QVERIFY(sorvane->start(QStringLiteral("stream")));
        AtSpiClient screenReader;
        QVERIFY(screenReader.connect());
        QProcess page;
        quint64 window = 0;
        QVERIFY(startPage(page, &window));

        QVERIFY(speakBetweenPresses(QStringLiteral("ctrl+alt+shift+space"), tone));
        QTRY_COMPARE_WITH_TIMEOUT(requestCount(agentLog()), 1, 30000);
        const QStringList shots = attachedFiles(agentLog());
        QCOMPARE(shots.size(), 1);
        QCOMPARE(foreignPixels(shots.first(), pageColour), QString());

        std::optional<AtSpiNode> application;
        QTRY_VERIFY_WITH_TIMEOUT((application = screenReader.application(QStringLiteral("Sorvane"))).has_value(), 30000);
        std::optional<AtSpiNode> open;
        QTRY_VERIFY_WITH_TIMEOUT((open = screenReader.button(*application, QStringLiteral("Open"))).has_value(), 30000);
        QVERIFY(screenReader.press(*open));
        QTRY_VERIFY_WITH_TIMEOUT(activeWindow() != window && activeWindow() != 0, 20000);
        const QString camera = pressCamera(screenReader, *application);
        QCOMPARE(foreignPixels(camera, pageColour), QString());
        stopPage(page);
    }

    // The conversation is from before a restart: its application is not known in this run,
    // and the camera photographs the front window that is not Sorvane's.
    void cameraAfterARestart()
    {
        QVERIFY(chooseVisionModel());
        QVERIFY(sorvane->start(QStringLiteral("stream")));
        QProcess page;
        quint64 window = 0;
        QVERIFY(startPage(page, &window));
        runCommand();
        sorvane.reset();
        QVERIFY(bringWindowToFront(window));

        sorvane = std::make_unique<SorvaneProgram>(*home);
        QVERIFY(sorvane->start(QStringLiteral("stream")));
        AtSpiClient screenReader;
        QVERIFY(screenReader.connect());
        AtSpiDriver driver;
        QVERIFY(driver.connect());
        std::optional<AtSpiNode> application;
        QTRY_VERIFY_WITH_TIMEOUT((application = screenReader.application(QStringLiteral("Sorvane"))).has_value(), 30000);
        QList<AtSpiNode> rows;
        const auto historyRows = [&] {
            if (const auto history = screenReader.button(*application, QStringLiteral("History")))
                screenReader.press(*history);
            rows = driver.listItems(*application);
            return rows.size();
        };
        QTRY_COMPARE_WITH_TIMEOUT(historyRows(), 1, 30000);
        const std::optional<QRect> row = driver.extents(rows.first());
        QVERIFY(row && !row->isEmpty());
        QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(row->center().x()), QString::number(row->center().y()),
                         QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
                         QStringLiteral("80"), QStringLiteral("1")}));

        const QString camera = pressCamera(screenReader, *application);
        QCOMPARE(foreignPixels(camera, pageColour), QString());
        stopPage(page);
    }

    // The main menu's "Start Command with Screenshot", chosen in Sorvane's own window: the
    // picture is of the window in front before it, and the answer is only copied.
    void mainMenuScreenshotEntry()
    {
        QVERIFY(chooseVisionModel());
        QVERIFY(sorvane->start(QStringLiteral("stream")));
        QProcess page;
        quint64 window = 0;
        QVERIFY(startPage(page, &window));
        QVERIFY(bringWindowToFront(sorvaneMainWindow()));
        AtSpiDriver driver;
        QVERIFY(driver.connect());
        const auto application = driver.application(QStringLiteral("Sorvane"));
        QVERIFY(application);
        const auto menu = driver.waitFor(*application, [&](const AtSpiNode &node) {
            return driver.role(node) == menuBarRole && driver.name(node) == QLatin1String("Command");
        });
        QVERIFY(menu);
        QVERIFY(driver.click(*menu));
        const auto entry = driver.waitFor(*application, [&](const AtSpiNode &node) {
            return driver.name(node).startsWith(QLatin1String("Start Command with Screenshot"));
        });
        QVERIFY(entry);
        const int streamsBefore = recordingStreams();
        QVERIFY(driver.click(*entry));
        QTRY_VERIFY_WITH_TIMEOUT(recordingStreams() > streamsBefore, 20000);
        QCOMPARE(QProcess::execute(QStringLiteral("paplay"),
                                   {QStringLiteral("--device=") + qEnvironmentVariable("SORVANE_TEST_PULSE_SINK"), tone}),
                 0);
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("alt+shift+space")}));

        QTRY_COMPARE_WITH_TIMEOUT(requestCount(agentLog()), 1, 30000);
        const QStringList shots = attachedFiles(agentLog());
        QCOMPARE(shots.size(), 1);
        QCOMPARE(foreignPixels(shots.first(), pageColour), QString());
        QTRY_COMPARE_WITH_TIMEOUT(selection("clipboard"), answer, 30000);
        stopPage(page);
    }
};

QTEST_GUILESS_MAIN(CommandTruthTest)
#include "tst_command_truth_e2e.moc"
