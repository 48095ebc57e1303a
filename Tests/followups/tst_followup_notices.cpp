// What the user is told around a Command, through the application state: the runtime's
// warnings follow the notification setting, an answer settles only a Command's own
// failure and leaves every other banner, and a conversation deleted from History while
// a Command works on it goes once the Command has ended.
#include "../command-flow/CommandHarness.h"
#include "../runtime/FakeAgent.h"
#include "FakeChatServer.h"
#include "QmlScene.h"
#include "Shared/AppPaths.h"
#include "Views/Main/MainScreens.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

// Each QTRY wait below polls for up to this many milliseconds, 20 seconds, before the check fails.
constexpr int runWait = 20000;
// An empty list handed to every submitAgentFollowUp below, so each follow-up carries only its
// text.
const QList<AgentContextAttachment> noAttachments;

// A Command spoken into the fake desktop's target, with what the fake engine hears.
void runCommand(CommandHarness &h, const QByteArray &transcript)
{
    AppState &state = h.t.state();
    // The first press starts the Command; the transcript is given only once Listening is reached,
    // so the second press, which ends the listening, hands on exactly this text.
    state.toggleAgentRecording(false, std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Listening, runWait);
    h.willHear(transcript);
    state.toggleAgentRecording(false, std::nullopt);
}

QString bannerText(const AppState &state)
{
    // An empty string when no banner is shown, so the startsWith checks below fail with a readable
    // message rather than dereferencing an empty optional.
    return state.errorResolution() ? state.errorResolution()->message : QString();
}

} // namespace

// Each test builds its own CommandHarness; the only state kept between tests is the fake agent's
// log location, renewed before each one.
class FollowUpNoticesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_logFolder;
    // Where the fake agent writes the requests it receives; read back through FakeAgentLog to see
    // which turns commands reached it.
    QString m_agentLog;

private Q_SLOTS:
    void init()
    {
        // Runs before every test function and every data row: replacing the pointer deletes the
        // previous QTemporaryDir and its folder, so each log holds only the current test's
        // requests.
        m_logFolder = std::make_unique<QTemporaryDir>();
        m_agentLog = m_logFolder->filePath(QStringLiteral("fake-agent.log"));
        // Set before the test builds its harness, so the agent process started later finds the
        // path in its environment.
        qputenv("SORVANE_FAKE_AGENT_LOG", m_agentLog.toUtf8());
    }

    // The real runtime finds its store of turns damaged, sets it aside and says so while
    // it answers: a user who turned Command's notifications off gets no notification for
    // it, and still finds it in the banner.
    void aRuntimeWarningFollowsTheNotificationSetting()
    {
        QTemporaryDir dataHome;
        QVERIFY(dataHome.isValid());
        const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
        // AppPaths resolve inside this fresh folder; the scope guard puts the old value back even
        // when a QVERIFY returns early.
        qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
        const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", oldDataHome); });
        QVERIFY(QDir().mkpath(AppPaths::agentData()));
        QFile damaged(AppPaths::agentSessions());
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        // 4096 bytes of 'x' that the runtime cannot open as its store, which makes it set the file
        // aside and warn.
        damaged.write(QByteArray(4096, 'x'));
        damaged.close();

        FakeChatServer provider;
        QVERIFY(provider.listen());
        provider.setHandler([](const FakeChatServer::Request &) {
            // Every request streams two pieces, which the state joins into "Shorter", the result
            // checked below.
            return FakeChatServer::streamOf({QStringLiteral("Short"), QStringLiteral("er")});
        });
        // Points the real runtime at the loopback provider; the guard removes the variable when
        // the test returns.
        qputenv("SORVANE_AGENT_OPENAI_BASE_URL", provider.url(QStringLiteral("/v1")).toString().toUtf8());
        const auto unsetProvider = qScopeGuard([] { qunsetenv("SORVANE_AGENT_OPENAI_BASE_URL"); });

        CommandHarness h;
        // The built runtime, not the fake agent, since setting a damaged store aside is the real
        // runtime's work.
        h.t.runtimeExecutable = buildDirectory() + QStringLiteral("/libexec/sorvane/sorvane-agent");
        h.storeKey(QStringLiteral("com.sorvane.local.openai-api"), QStringLiteral("OPENAI_API_KEY"),
                   QStringLiteral("sk-test-0123456789abcdefghij"));
        AgentSettings settings;
        settings.writingProvider = AgentWritingProvider::OpenAI;
        // Notifications off: the warning must still reach the banner, and the notification count
        // must stay at zero.
        settings.notifyOnCompletion = false;
        h.setAgentSettings(settings);
        AppState &state = h.start();
        runCommand(h, "Shorten this");
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);
        QCOMPARE(state.agentResultText(), QStringLiteral("Shorter"));
        QVERIFY2(bannerText(state).startsWith(QLatin1String("Command's conversation store could not be read.")),
                 qPrintable(bannerText(state)));
        // Exactly one renamed file shows the damaged store was moved aside rather than deleted or
        // kept in place.
        QCOMPARE(QDir(AppPaths::agentData()).entryList({QStringLiteral("sessions.sqlite.unreadable-*")}).size(), 1);
        QCOMPARE(h.t.fakes.notifications->shown.size(), 0);
    }

    // A successful answer settles the banner of a Command that failed before it; any
    // other banner stays until it is dismissed or replaced.
    void anAnswerSettlesOnlyACommandsFailure_data()
    {
        // "before" picks how a banner is raised ahead of the answer; "stays" says whether a later
        // successful follow-up leaves it.
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("stays");
        QTest::newRow("a failed Command") << "error" << false;
        QTest::newRow("a Dictation refused") << "dictation" << true;
        QTest::newRow("a store set aside, told with a failed Command") << "set aside" << true;
        QTest::newRow("a stored file's notice") << "notice" << true;
    }
    void anAnswerSettlesOnlyACommandsFailure()
    {
        QFETCH(QString, before);
        QFETCH(bool, stays);
        CommandHarness h;
        AppState &state = h.start();
        // A first answered Command gives the conversation that the follow-ups join, and starts
        // with no banner.
        runCommand(h, "stream");
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);
        QVERIFY(!state.errorResolution());

        if (before == QLatin1String("error")) {
            // This follow-up ends in the Error phase, leaving the plain Command failure that the
            // next answer is expected to settle.
            state.submitAgentFollowUp(QStringLiteral("error"), noAttachments);
            QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Error, runWait);
        } else if (before == QLatin1String("dictation")) {
            // The microphone is refused only around this one Dictation press, so the later Command
            // still records.
            h.t.permissions.microphone = false;
            state.toggleRecording();
            h.t.permissions.microphone = true;
        } else if (before == QLatin1String("set aside")) {
            // Two messages joined by " || ", a warning and then an error on the same request; the
            // banner left behind must survive the next answer, unlike a bare failure.
            state.submitAgentFollowUp(
                QStringLiteral("raw "
                               R"({"version":1,"requestID":"{id}","kind":"warning","text":"The store was moved aside."})"
                               " || "
                               R"({"version":1,"requestID":"{id}","kind":"error","text":"The earlier turns are gone."})"),
                noAttachments);
            QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Error, runWait);
        } else {
            // A failed save of the conversations: their file's place is taken by a folder.
            QVERIFY(QFile::remove(h.t.agentConversationStore->filePath()));
            QVERIFY(QDir().mkpath(h.t.agentConversationStore->filePath()));
            h.t.agentConversationStore->setLastPastedText(QStringLiteral("again"), *state.activeAgentConversationID());
        }
        QTRY_VERIFY2_WITH_TIMEOUT(state.errorResolution(), "no banner to begin with", runWait);
        // Kept so a banner that stays can be checked to be the same one, by id, not a new banner
        // with the same text.
        const auto shown = state.errorResolution();

        state.submitAgentFollowUp(QStringLiteral("stream"), noAttachments);
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);
        QCOMPARE(state.errorResolution().has_value(), stays);
        if (stays)
            QCOMPARE(state.errorResolution()->id, shown->id);
    }

    // History's delete of a conversation that a Command is answering waits for the
    // Command; the answer is delivered, and then the conversation and its turns go.
    void aConversationInUseIsDeletedWhenItsRunEnds()
    {
        CommandHarness h;
        AppState &state = h.start();
        runCommand(h, "stream");
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);
        // History entries name conversations without braces; before the follow-up no run works on
        // this one.
        const QUuid id = *state.activeAgentConversationID();
        const QString entryId = id.toString(QUuid::WithoutBraces);
        QVERIFY(!MainScreens::historyEntryInUse(state.property("agentWorkingConversationID"), entryId, true));

        state.submitAgentFollowUp(QStringLiteral("stream"), noAttachments);
        // Checked straight after submitting, without waiting: the conversation is in use at once,
        // so the delete is refused and the store still holds it.
        QVERIFY(MainScreens::historyEntryInUse(state.property("agentWorkingConversationID"), entryId, true));
        QVERIFY(!MainScreens::deleteHistoryEntry(&state, entryId, true));
        QVERIFY(h.t.agentConversationStore->conversation(id));

        // The answer is still delivered first; only afterwards does the deferred delete remove the
        // conversation and clear the active id.
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);
        QCOMPARE(state.agentResultText(), QStringLiteral("Hello, world"));
        QTRY_VERIFY_WITH_TIMEOUT(!h.t.agentConversationStore->conversation(id), runWait);
        QCOMPARE(state.activeAgentConversationID(), std::nullopt);
        QVERIFY(!MainScreens::historyEntryInUse(state.property("agentWorkingConversationID"), entryId, true));
        const FakeAgentLog log(m_agentLog);
        // The delete also asks the runtime to forget the conversation's turns, and that request is
        // the last turns request logged.
        QTRY_VERIFY_WITH_TIMEOUT(!log.turnsRequests().isEmpty()
                                     && log.turnsRequests().last().value(QStringLiteral("command")).toString()
                                            == QLatin1String("forgetTurns"),
                                 runWait);
        // The id travels in upper case, the same form the state uses for its working conversation.
        QCOMPARE(log.turnsRequests().last().value(QStringLiteral("conversationIDs")).toArray(),
                 QJsonArray{id.toString(QUuid::WithoutBraces).toUpper()});
    }

    // History's delete button of that conversation meanwhile: disabled, and its tooltip,
    // shown on hover although a disabled button hears none, says why.
    void theDeleteButtonWaitsForTheCommand()
    {
        CommandHarness h;
        AppState &state = h.start();
        runCommand(h, "stream");
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);
        sorvane::test::QmlScene scene(&state);
        // HistoryView on the live state; row 0 is the single conversation the Command just made.
        QVERIFY2(scene.load("import Sorvane\nHistoryView {}", QSize(907, 700)), scene.errors());
        QTRY_VERIFY(scene.find("historyRow_0"));
        const auto part = [&](const char *name) {
            return qobject_cast<QQuickItem *>(sorvane::test::QmlScene::findObject(scene.find("historyRow_0"), QLatin1String(name)));
        };
        QVERIFY(part("deleteButton")->isEnabled());
        // The text the button shows while its conversation is in use, compared both on the
        // property and on the visible tooltip.
        const QString why = MainScreens::deleteButtonTooltip(true);
        const auto toolTipShown = [&] {
            // The tooltip that ToolTip's attached properties share belongs to the QML engine.
            for (QObject *object : qmlEngine(scene.find("historyRow_0"))->findChildren<QObject *>())
                if (object->inherits("QQuickToolTip") && object->property("visible").toBool())
                    return object->property("text").toString() == why;
            return false;
        };

        // The answer comes once the holder has ended.
        QProcess holder;
        // cat waits on its input, so the fake runtime's wait-exit keeps the answer back until the
        // write channel is closed below.
        holder.start(QStringLiteral("cat"), {});
        QVERIFY(holder.waitForStarted());
        state.submitAgentFollowUp(QStringLiteral("wait-exit pid=%1").arg(holder.processId()), noAttachments);
        // No wait here: the button turns disabled as soon as the follow-up is submitted.
        QVERIFY(!part("deleteButton")->isEnabled());
        QCOMPARE(part("deleteButton")->property("tooltip").toString(), why);
        // The mouse goes over the slot that holds the button, since the disabled button itself
        // takes no hover.
        QTest::mouseMove(scene.window(), part("deleteSlot")->mapToScene(part("deleteSlot")->boundingRect().center()).toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(toolTipShown(), runWait);
        // The tooltip was seen while the run was still held, not after it ended.
        QVERIFY(isRunInFlight(state.agentPhase()));

        holder.closeWriteChannel();

        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);
        QVERIFY(part("deleteButton")->isEnabled());
        // Once the run ends the tooltip falls back to the button's own name.
        QCOMPARE(part("deleteButton")->property("tooltip").toString(), QStringLiteral("Delete"));
    }

    void whichHistoryRowWaitsForItsCommand_data()
    {
        // One fixed id; the rows below vary the working id's case and value, and whether the entry
        // is a Command.
        const QString id = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
        QTest::addColumn<QVariant>("working");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("isCommand");
        QTest::addColumn<bool>("inUse");
        // Upper-case working id against the lower-case entry still matches, so case does not
        // count.
        QTest::newRow("its conversation, as the state writes it") << QVariant(id.toUpper()) << id << true << true;
        // An empty QVariant means no run is working, so nothing is in use.
        QTest::newRow("no Command at work") << QVariant() << id << true << false;
        QTest::newRow("another conversation") << QVariant(QStringLiteral("1F8FAD5B-D9CB-469F-A165-70867728950E")) << id
                                              << true << false;
        // A dictation entry is never held back, even when its id equals the working one.
        QTest::newRow("a dictation of the same id") << QVariant(id.toUpper()) << id << false << false;
    }
    void whichHistoryRowWaitsForItsCommand()
    {
        QFETCH(QVariant, working);
        QFETCH(QString, entry);
        QFETCH(bool, isCommand);
        QFETCH(bool, inUse);
        QCOMPARE(MainScreens::historyEntryInUse(working, entry, isCommand), inUse);
        // The tooltip reads "Delete" exactly when the entry is not in use.
        QCOMPARE(MainScreens::deleteButtonTooltip(inUse) == QLatin1String("Delete"), !inUse);
    }
};

// QTEST_MAIN rather than the GUI-less form, since the QML scene needs a window and so a GUI
// application.
QTEST_MAIN(FollowUpNoticesTest)
#include "tst_followup_notices.moc"
