/*
 * Runs the agent runtime service end to end against a fake runtime program, checking how runs
 * succeed, fail, stream, get cancelled or get refused, and what becomes of the runtime process
 * afterwards. Each test gets a fresh temporary folder, a log file the fake program writes to, and
 * a new service. The instruction string in each fake request tells the fake program how to behave.
 * Tests start runs with startRun and wait on the returned probe. They then compare its answer,
 * failure text, error kind and events with what the log records: processes started, request lines
 * read, end of input, termination and children.
 */
#include "FakeAgent.h"
#include "Platform/UnixSignalWatcher.h"
#include "TestPaths.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;
using namespace std::chrono_literals;

namespace {

// Upper bound in milliseconds for waiting on a run. A probe that is not done by then only produces
// a warning in runToEnd, so the later checks are what fail.
constexpr int runWait = 20000; // generous: the suite runs many programs in parallel

// Every Qt log message received while keepMessage is installed. environmentAndArguments clears it
// and installs the handler, then checks that no message holds the test API key.
QStringList messagesSeen;
// The handler that was in place before keepMessage was installed. Messages still reach it, and it
// can be put back afterwards.
QtMessageHandler previousHandler = nullptr;

// Records the message text, then passes the same call on to the previous handler if there was one,
// so normal test output is unchanged.
void keepMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    messagesSeen.append(message);
    if (previousHandler)
        previousHandler(type, context, message);
}

// Turns an event into a short string that compares against the data tables. A phase event becomes
// "phase:" plus its phase name, or just "phase:" with no phase. Any other event becomes its kind,
// a colon and its text, so a completed event with no text reads "completed:".
QString describe(const AgentRuntimeEvent &event)
{
    if (event.kind == AgentProtocolEventKind::Phase)
        return QStringLiteral("phase:") + (event.phase ? toText(*event.phase) : QString());
    return toText(event.kind) + QLatin1Char(':') + event.text.value_or(QString());
}

// Maps each event through the single-event describe, keeping their order, so a whole event stream
// compares against one string list.
QStringList describe(const QList<AgentRuntimeEvent> &events)
{
    QStringList list;
    for (const AgentRuntimeEvent &event : events)
        list.append(describe(event));
    return list;
}

// Environment variables that environmentAndArguments sets to a known value. The started runtime's
// environment must contain none of them.
const char *const secretVariables[] = {
    "OPENAI_API_KEY",   "OPENAI_BASE_URL", "OPENAI_ORG_ID",  "OPENAI_ORGANIZATION", "OPENAI_PROJECT",
    "OPENAI_PROJECT_ID", "GEMINI_API_KEY", "GOOGLE_API_KEY", "MISTRAL_API_KEY",
};

} // namespace

// Test fixture holding one temporary folder, one fake runtime log and one service per test
// function; init replaces all three.
class AgentRuntimeServiceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_folder;
    // Reads what the fake program recorded. Its file lives inside m_folder, so it is replaced
    // along with the folder for each test.
    std::unique_ptr<FakeAgentLog> m_log;
    // Service under test. restart swaps it, and cleanup resets it first so that its destruction
    // ends its runtime before processes are checked.
    std::unique_ptr<AgentRuntimeService> m_service;

    AgentRuntimeService &service() { return *m_service; }
    const FakeAgentLog &log() const { return *m_log; }

    // Starts a run and spins the event loop until the probe reports done or runWait passes. On
    // time-out it only warns and still returns the probe, so each caller checks succeeded or
    // answer itself.
    std::shared_ptr<RunProbe> runToEnd(AgentRuntimeRequest request)
    {
        auto probe = startRun(service(), std::move(request));
        if (!QTest::qWaitFor([&] { return probe->done(); }, runWait))
            qWarning("run did not end in time");
        return probe;
    }

    // Short retire and kill graces of 200 ms and 300 ms, so that retiring a runtime, and killing
    // one that stays, fit inside the few-second waits the tests use.
    static AgentRuntimeService::Options baseOptions()
    {
        AgentRuntimeService::Options options;
        options.limits.retireGrace = 200ms;
        options.limits.killGrace = 300ms;
        return options;
    }

    // A new service for the rest of the test (the one before has no runtime yet).
    void restart(AgentRuntimeService::Options options)
    {
        // The new service is fully built before the assignment destroys the old one. Options are
        // moved in, so callers pass a copy they no longer need.
        m_service = std::make_unique<AgentRuntimeService>(std::move(options));
    }

private Q_SLOTS:
    // Runs once before all tests, before any service starts a runtime.
    void initTestCase()
    {
        UnixSignalWatcher::ignoreBrokenPipes();
        // Fails the whole suite at once if the fake program is not an executable file, instead of
        // letting every test fail on a missing runtime.
        if (!QFileInfo(fakeAgentProgram()).isExecutable())
            QFAIL(qPrintable(QStringLiteral("The fake runtime is not built: ") + fakeAgentProgram()));
        // Found the way the application finds it: through the path override.
        qputenv("SORVANE_SORVANE_AGENT_PATH", fakeAgentProgram().toLocal8Bit());
    }

    // Runs before each test. It makes a fresh folder and log, exports the log path, clears any
    // leftover mode variable and builds a service with the short graces.
    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        m_log = std::make_unique<FakeAgentLog>(m_folder->filePath(QStringLiteral("fake-agent.log")));
        // The fake program finds its log through this variable. It inherits the variable from the
        // test process, since the service passes unrelated variables through, as
        // environmentAndArguments checks.
        qputenv("SORVANE_FAKE_AGENT_LOG", m_log->path().toLocal8Bit());
        qunsetenv("SORVANE_FAKE_AGENT_MODE");
        restart(baseOptions());
    }

    // Destroying the service must end its runtime and that runtime's group. Each pid the log has
    // seen is then given up to 5 seconds to vanish.
    void cleanup()
    {
        m_service.reset();
        // No fake runtime, nor anything it started, outlives its service.
        const QList<qint64> processes = m_log->allProcesses();
        for (qint64 pid : processes)
            QTRY_VERIFY2_WITH_TIMEOUT(processGone(pid), qPrintable(QStringLiteral("left running: %1").arg(pid)), 5000);
    }

    // Each row gives an instruction for the fake program, an optional model name, the load and run
    // limits in ms, the expected failure text, and what should happen to the runtime.
    void failures_data()
    {
        QTest::addColumn<QString>("instruction");
        QTest::addColumn<QString>("modelName"); // empty: no model in the request
        QTest::addColumn<int>("loadMs");
        QTest::addColumn<int>("runMs");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("fate"); // kept, retired, or died (cleared; the next run starts anew)

        // Defaults far above any row's delay, so only rows that lower one of them exercise a
        // time-out.
        const int load = 30000, run = 120000;
        QTest::newRow("error for the request") << "error" << "Tiny Model" << load << run
                                               << "The model ran out of memory." << "kept";
        QTest::newRow("error for the request, no text") << "error-bare" << "Tiny Model" << load << run
                                                        << "Command failed." << "kept";
        QTest::newRow("error for no request") << "reject" << "Tiny Model" << load << run
                                              << "The runtime cannot serve requests." << "retired";
        QTest::newRow("error for no request, no text") << "reject-bare" << "Tiny Model" << load << run
                                                       << "Command rejected the request." << "retired";
        QTest::newRow("line that is not an event") << "garbage" << "Tiny Model" << load << run
                                                   << "Command returned an invalid response." << "retired";
        QTest::newRow("unknown event kind")
            << R"(raw {"version":1,"requestID":"{id}","kind":"progress"})" << "Tiny Model" << load << run
            << "Command returned an invalid response." << "retired";
        QTest::newRow("only version and kind error")
            << R"(raw {"version":1,"kind":"error"})" << "Tiny Model" << load << run
            << "Command rejected the request." << "retired";
        QTest::newRow("endless line") << "huge" << "Tiny Model" << load << run
                                      << "Command returned an invalid response." << "retired";
        // The expected text is the crash message followed by the runtime's diagnostic lines,
        // joined with spaces.
        QTest::newRow("crash mid-answer") << "crash" << "Tiny Model" << load << run
                                          << "Command stopped unexpectedly. second line third line fourth line" << "died";
        // The runtime's diagnostics must be in before the time-out: it gets a few seconds.
        QTest::newRow("model never loads") << "silent stderr=4" << "Tiny Model" << 3000 << run
                                           << "Tiny Model did not start in time. note 2 note 3 note 4" << "retired";
        // A 400 ms load limit against a 3000 ms load delay, so the limit fires first.
        QTest::newRow("model loads too slowly") << "slow-load delay=3000" << "Tiny Model" << 400 << run
                                                << "Tiny Model did not start in time." << "retired";
        // With no model in the request, the time-out text names the local model in general rather
        // than a model name.
        QTest::newRow("no model, never loads") << "silent" << "" << 400 << run
                                               << "The local model did not start in time." << "retired";
        // Generation starts after 200 ms, well inside the 3000 ms load limit, so only the 6000 ms
        // run limit can end this run.
        QTest::newRow("generating, never finishes") << "generate-then-hang delay=200" << "Tiny Model" << 3000 << 6000
                                                    << "Command stopped responding." << "retired";
    }

    // Checks one failure row: first the failure text and kind, then the runtime's fate, then that
    // a following run still succeeds.
    void failures()
    {
        QFETCH(QString, instruction);
        QFETCH(QString, modelName);
        QFETCH(int, loadMs);
        QFETCH(int, runMs);
        QFETCH(QString, message);
        QFETCH(QString, fate);

        // Only the two limits from the row differ from the base options.
        auto options = baseOptions();
        options.limits.modelLoadTimeout = std::chrono::milliseconds(loadMs);
        options.limits.runTimeout = std::chrono::milliseconds(runMs);
        restart(options);

        // A runtime that is up and reading: how long a busy machine takes to start a
        // program is no part of the time limits under test.
        auto warm = runToEnd(fakeRequest(QStringLiteral("pid")));
        QVERIFY2(warm->succeeded(), qPrintable(warm->failure()));

        AgentRuntimeRequest request = fakeRequest(instruction);
        if (!modelName.isEmpty())
            request.model = testModel(AgentModelProvider::LlamaCPP, modelName);
        auto probe = startRun(service(), request);
        // The failing run must go to the same process the warm-up run reported, which proves the
        // warm runtime was reused rather than a new one started.
        const qint64 pid = service().processId();
        QCOMPARE(QString::number(pid), warm->answer());
        QVERIFY(pid > 0);
        QTRY_VERIFY_WITH_TIMEOUT(probe->done(), runWait);
        QVERIFY(!probe->succeeded());
        QCOMPARE(probe->failure(), message);
        // Every row reports the writing model as unavailable, whatever its fate.
        QCOMPARE(probe->result->error().runtimeError()->kind(), AgentRuntimeError::Kind::WritingModelUnavailable);

        // A kept runtime keeps its pid, and its input stays open.
        if (fate == QLatin1String("kept")) {
            QCOMPARE(service().processId(), pid);
            QVERIFY(!log().sawEndOfInput(pid));
        } else if (fate == QLatin1String("retired")) {
            QCOMPARE(service().processId(), 0);
            // Its input was closed; one still busy gets SIGTERM after the grace.
            QTRY_VERIFY_WITH_TIMEOUT(log().sawEndOfInput(pid) || log().sawTermination(pid), 5000);
        } else {
            QCOMPARE(service().processId(), 0);
            QVERIFY(processGone(pid));
            QVERIFY(!log().sawEndOfInput(pid) && !log().sawTermination(pid));
        }

        auto next = runToEnd(fakeRequest(QStringLiteral("pid")));
        QVERIFY2(next->succeeded(), qPrintable(next->failure()));
        QCOMPARE(next->answer(), QString::number(service().processId()));
        // The next run's pid equals the old one exactly when the row kept the runtime, so a
        // retired or dead runtime is always replaced by a new process.
        QCOMPARE(next->answer() == QString::number(pid), fate == QLatin1String("kept"));
    }

    // An error event with code contextTooLarge gets its own error kind and keeps the runtime's
    // text word for word, unlike the rows in failures, which all become WritingModelUnavailable.
    void aPromptTooLargeForTheModelIsThatError()
    {
        auto probe = runToEnd(fakeRequest(QStringLiteral(
            R"(raw {"version":1,"requestID":"{id}","kind":"error","code":"contextTooLarge","text":"The selected context is too large for this writing model."})")));
        QVERIFY(!probe->succeeded());
        QCOMPARE(probe->result->error().runtimeError()->kind(), AgentRuntimeError::Kind::ContextTooLarge);
        QCOMPARE(probe->failure(), QStringLiteral("The selected context is too large for this writing model."));
        QVERIFY(service().processId() > 0); // the runtime is kept
    }

    void tellsTheRuntimeWhichTurnsToRemove_data()
    {
        QTest::addColumn<bool>("keep");
        QTest::newRow("deleted conversations") << false;
        QTest::newRow("the conversations that remain") << true;
    }

    // keepTurns and forgetTurns each send one command line to the runtime, carrying the session
    // path and the conversation ids.
    void tellsTheRuntimeWhichTurnsToRemove()
    {
        QFETCH(bool, keep);
        const QList<QUuid> ids{QUuid::createUuid(), QUuid::createUuid()};
        const QString session = m_folder->filePath(QStringLiteral("sessions.sqlite"));
        QVERIFY(keep ? service().keepTurns(session, ids) : service().forgetTurns(session, ids));
        // The log is polled because the command reaches the runtime asynchronously.
        QTRY_COMPARE_WITH_TIMEOUT(log().turnsRequests().size(), 1, runWait);
        const QJsonObject line = log().turnsRequests().first();
        QCOMPARE(line.value(QStringLiteral("command")).toString(), keep ? QStringLiteral("keepTurns") : QStringLiteral("forgetTurns"));
        QCOMPARE(line.value(QStringLiteral("sessionPath")).toString(), session);
        // Ids are compared in order, without braces and in upper case, as the runtime receives
        // them.
        QCOMPARE(line.value(QStringLiteral("conversationIDs")).toArray(),
                 (QJsonArray{ids[0].toString(QUuid::WithoutBraces).toUpper(), ids[1].toString(QUuid::WithoutBraces).toUpper()}));
        // Nothing waits for it: a run goes on as ever, on the same runtime.
        const qint64 pid = service().processId();
        auto probe = runToEnd(fakeRequest(QStringLiteral("pid")));
        QVERIFY2(probe->succeeded(), qPrintable(probe->failure()));
        QCOMPARE(probe->answer(), QString::number(pid));
    }

    void streaming_data()
    {
        QTest::addColumn<QString>("instruction");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("answer");

        QTest::newRow("streamed answer")
            << "stream"
            << QStringList{"phase:loadingModel", "phase:generating", "delta:Hello", "delta:, ", "delta:world",
                           "completed:Hello, world"}
            << "Hello, world";
        // One event line spans two writes, and one write holds two events and an empty line. The
        // service must rebuild the lines and skip the empty one.
        QTest::newRow("line split across writes, two events and an empty line in one")
            << "split" << QStringList{"delta:one", "delta:two", "completed:onetwo"} << "onetwo";
        QTest::newRow("loads in time") << "slow-load delay=300"
                                       << QStringList{"phase:loadingModel", "phase:generating", "completed:Loaded"}
                                       << "Loaded";
        // Of the five events, only the last two carry this request's {id}. The stale id, the event
        // with no id and the delta with no id are dropped, and a completed event with no text
        // yields an empty answer.
        QTest::newRow("events of no pending request are not handed on, completed without text")
            << R"(raw {"version":1,"requestID":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","kind":"error","text":"stale"} || {"version":1,"kind":"warning"} || {"version":1,"kind":"delta","text":"x"} || {"version":1,"requestID":"{id}","kind":"warning","text":"careful"} || {"version":1,"requestID":"{id}","kind":"completed"})"
            << QStringList{"warning:careful", "completed:"} << "";
    }

    void streaming()
    {
        QFETCH(QString, instruction);
        QFETCH(QStringList, events);
        QFETCH(QString, answer);

        auto options = baseOptions();
        // A 2000 ms load limit leaves the 300 ms slow-load row well inside time.
        options.limits.modelLoadTimeout = 2000ms;
        restart(options);
        auto probe = runToEnd(fakeRequest(instruction));
        QVERIFY2(probe->succeeded(), qPrintable(probe->failure()));
        QCOMPARE(probe->answer(), answer);
        QCOMPARE(describe(probe->events), events);
        QVERIFY(service().processId() > 0); // kept for the next request
    }

    void completedThenExitIsASuccess()
    {
        // Each round: the answer and the exit arrive together; the answer wins, and the
        // next request starts a new runtime.
        QSet<QString> pids;
        // Each of the five rounds ends on a fresh runtime, so five distinct pids are expected at
        // the end.
        for (int round = 0; round < 5; ++round) {
            auto probe = runToEnd(fakeRequest(QStringLiteral("complete-exit")));
            QVERIFY2(probe->succeeded(), qPrintable(probe->failure()));
            QCOMPARE(probe->answer(), QStringLiteral("Done and gone"));
            QCOMPARE(describe(probe->events), (QStringList{"phase:generating", "completed:Done and gone"}));
            // The runtime leaves right after its answer; the next request is for a new one.
            QTRY_COMPARE_WITH_TIMEOUT(service().processId(), 0, runWait);
            auto pid = runToEnd(fakeRequest(QStringLiteral("pid")));
            QVERIFY2(pid->succeeded(), qPrintable(pid->failure()));
            pids.insert(pid->answer());
        }
        QCOMPARE(pids.size(), 5);
    }

    void secondRunWhileBusy()
    {
        auto first = startRun(service(), fakeRequest(QStringLiteral("slow-load delay=300")));
        auto second = startRun(service(), fakeRequest(QStringLiteral("stream")));
        // The refusal completes the second probe inside startRun itself, before any pass of the
        // event loop.
        QVERIFY(second->done()); // refused at once
        QCOMPARE(second->failure(), QStringLiteral("Command is already working."));
        QCOMPARE(second->result->error().runtimeError(), AgentRuntimeError::busy());
        QTRY_VERIFY_WITH_TIMEOUT(first->done(), runWait);
        QCOMPARE(first->answer(), QStringLiteral("Loaded"));
        // Only the first request's line was ever written to the runtime.
        QCOMPARE(log().requestLines().size(), 1);
    }

    void cancelIgnoresLateOutput()
    {
        AgentRuntimeRequest request = fakeRequest(QStringLiteral("linger"));
        auto first = startRun(service(), request);
        const qint64 oldPid = service().processId();
        // Waits for generation so that the cancel hits a request already inside the runtime.
        QTRY_VERIFY_WITH_TIMEOUT(describe(first->events).contains(QStringLiteral("phase:generating")), runWait);
        service().cancel(request.requestID);
        // Cancelling the active request retires the runtime at once, so processId is 0 straight
        // away.
        QCOMPARE(service().processId(), 0);
        QTRY_VERIFY(first->done());
        QVERIFY(first->result->error().isCancelled());
        // Snapshot of the first run's event count; late output from the old runtime must add
        // nothing to it.
        const qsizetype eventsAtCancel = first->events.size();

        // The old runtime answers late, reports an error for no request and exits with a
        // failure; the next run, on a new runtime, waits until that is all over.
        auto second = runToEnd(fakeRequest(QStringLiteral("wait-exit pid=%1").arg(oldPid)));
        QVERIFY2(second->succeeded(), qPrintable(second->failure()));
        QCOMPARE(second->answer(), QStringLiteral("waited"));
        QCOMPARE(describe(second->events), QStringList{"completed:waited"});
        QCOMPARE(first->events.size(), eventsAtCancel);
        // The old runtime was retired by closing its input.
        QVERIFY(log().sawEndOfInput(oldPid));
        QVERIFY(service().processId() != oldPid);
        QVERIFY(service().processId() > 0);
    }

    void cancelOfAnotherIdKeepsTheRuntime()
    {
        auto first = runToEnd(fakeRequest(QStringLiteral("pid")));
        QVERIFY(first->succeeded());
        // Cancelling an id that no request has leaves the runtime and its pid untouched.
        service().cancel(QUuid::createUuid());
        QCOMPARE(QString::number(service().processId()), first->answer());
        auto second = runToEnd(fakeRequest(QStringLiteral("pid")));
        QCOMPARE(second->answer(), first->answer());
    }

    void cancelBeforeTheLineIsWritten()
    {
        // Cancelled before its line went out, and replaced at once by the next request:
        // the cancelled request is never sent, and the new runtime is left alone.
        AgentRuntimeRequest cancelled = fakeRequest(QStringLiteral("stream"));
        auto first = startRun(service(), cancelled);
        // Cancel follows startRun with no pass of the event loop in between.
        service().cancel(cancelled.requestID);
        auto second = startRun(service(), fakeRequest(QStringLiteral("pid")));
        QTRY_VERIFY_WITH_TIMEOUT(second->done(), runWait);
        QVERIFY2(second->succeeded(), qPrintable(second->failure()));
        QCOMPARE(second->answer(), QString::number(service().processId()));
        QVERIFY(first->done() && first->result->error().isCancelled());
        // The log holds ids in upper case without braces, so the cancelled id is searched for in
        // that form.
        const QString id = cancelled.requestID.toString(QUuid::WithoutBraces).toUpper();
        for (const QString &line : log().requestLines())
            QVERIFY(!line.contains(id));
    }

    void retiredRuntimeIgnoringTerminationIsKilledWithItsGroup()
    {
        // Graces long enough that the runtime is surely still there when the test
        // looks, however slowly the machine answers.
        AgentRuntimeService::Options options = baseOptions();
        // Two-second graces keep both the runtime and its child alive through the checks below.
        options.limits.retireGrace = 2s;
        options.limits.killGrace = 2s;
        restart(options);
        AgentRuntimeRequest request = fakeRequest(QStringLiteral("ignore-term"));
        auto probe = startRun(service(), request);
        const qint64 pid = service().processId();
        QTRY_VERIFY_WITH_TIMEOUT(describe(probe->events).contains(QStringLiteral("phase:generating")), runWait);
        // The fake program started exactly one child in its group.
        QCOMPARE(log().children().size(), 1);
        const qint64 child = log().children().first();
        QVERIFY(!processGone(child));

        service().cancel(request.requestID);
        QTRY_VERIFY(probe->done());
        QTRY_VERIFY_WITH_TIMEOUT(log().sawEndOfInput(pid), 5000);
        QVERIFY(!processGone(pid)); // ignored the end of its input
        // Within 10 s both the runtime and its child must be gone; the group is ended together, so
        // the child goes with its leader.
        QTRY_VERIFY_WITH_TIMEOUT(processGone(pid) && processGone(child), 10000);
        QVERIFY(!log().sawTermination(pid)); // it had to be killed
    }

    void childrenEndWithTheirRuntime_data()
    {
        QTest::addColumn<QString>("instruction");
        QTest::addColumn<bool>("cancel"); // retire it first, once it is generating
        QTest::newRow("crashes") << "crash child=1" << false;
        QTest::newRow("answers and exits") << "complete-exit child=1" << false;
        QTest::newRow("retired, leaves at the end of its input") << "linger child=1" << true;
    }

    void childrenEndWithTheirRuntime()
    {
        // Whichever way the runtime ends, what it started in its group (the local
        // inference server, say) does not run on without it.
        QFETCH(QString, instruction);
        QFETCH(bool, cancel);
        AgentRuntimeRequest request = fakeRequest(instruction);
        auto probe = startRun(service(), request);
        const qint64 pid = service().processId();
        QVERIFY(pid > 0);
        // For the retire row, cancel only after generation starts, so the request is in flight
        // when the runtime is retired.
        if (cancel) {
            QTRY_VERIFY_WITH_TIMEOUT(describe(probe->events).contains(QStringLiteral("phase:generating")), runWait);
            service().cancel(request.requestID);
        }
        QTRY_VERIFY_WITH_TIMEOUT(probe->done(), runWait);
        QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), 5000);
        // Whichever way the runtime ended, it must have started exactly one child, and that child
        // must not outlive it.
        QCOMPARE(log().children().size(), 1);
        const qint64 child = log().children().first();
        QTRY_VERIFY2_WITH_TIMEOUT(processGone(child), qPrintable(QStringLiteral("left running: %1").arg(child)), 5000);
    }

    void destroyingTheServiceCancelsWaitingRuns()
    {
        auto probe = startRun(service(), fakeRequest(QStringLiteral("silent")));
        const qint64 pid = service().processId();
        // Waiting for the request line makes sure the runtime is up and holds the request before
        // the service is destroyed.
        QTRY_VERIFY_WITH_TIMEOUT(log().requestLines(pid).size() == 1, runWait);
        m_service.reset();
        // The pid is checked with no wait, so destroying the service must end the runtime before
        // the reset returns.
        QVERIFY(processGone(pid));
        QTRY_VERIFY(probe->done());
        // The waiting run ends as cancelled, not as a failure.
        QVERIFY(probe->result->error().isCancelled());
    }

    void environmentAndArguments()
    {
        // Every listed variable is set, so their absence from the runtime's environment proves
        // they were removed.
        for (const char *name : secretVariables)
            qputenv(name, "from-the-environment");
        // Set to 0, so finding 1 in the runtime shows the service sets this variable rather than
        // inheriting it.
        qputenv("OPENAI_AGENTS_DISABLE_TRACING", "0");
        // An unrelated variable that must pass through unchanged.
        qputenv("SORVANE_TEST_MARKER", "kept");
        messagesSeen.clear();
        previousHandler = qInstallMessageHandler(keepMessage);

        AgentRuntimeRequest request = fakeRequest(QStringLiteral("pid"));
        request.model = testModel(AgentModelProvider::OpenAI);
        request.cloudAPIKey = QStringLiteral("sk-secret-123");
        auto probe = runToEnd(request);

        // The handler and environment are restored before any QVERIFY can return early, so a
        // failure still leaves them as they were for later tests.
        qInstallMessageHandler(previousHandler);
        for (const char *name : secretVariables)
            qunsetenv(name);
        qunsetenv("OPENAI_AGENTS_DISABLE_TRACING");
        qunsetenv("SORVANE_TEST_MARKER");

        QVERIFY2(probe->succeeded(), qPrintable(probe->failure()));
        const auto starts = log().starts();
        QCOMPARE(starts.size(), 1);
        const auto &start = starts.first();
        QCOMPARE(QString::number(start.pid), probe->answer());
        // The runtime is started with no arguments, so nothing reaches its command line.
        QCOMPARE(start.arguments, QStringList());
        QCOMPARE(start.processGroup, start.pid); // leads a group of its own
        for (const char *name : secretVariables)
            QVERIFY2(!start.environment.contains(QLatin1String(name)), name);
        QCOMPARE(start.environment.value(QStringLiteral("OPENAI_AGENTS_DISABLE_TRACING")), QStringLiteral("1"));
        QCOMPARE(start.environment.value(QStringLiteral("SORVANE_TEST_MARKER")), QStringLiteral("kept"));
        // No environment value may hold any part of the key.
        for (const QString &value : start.environment)
            QVERIFY(!value.contains(QStringLiteral("sk-secret")));

        // The key went on standard input, in the request line, and nowhere else.
        const QStringList lines = log().requestLines();
        QCOMPARE(lines.size(), 1);
        const QJsonObject received = QJsonDocument::fromJson(lines.first().toUtf8()).object();
        QCOMPARE(received.value(QStringLiteral("cloudAPIKey")).toString(), QStringLiteral("sk-secret-123"));
        // The request line parses back into a request equal to the one sent, key included.
        QCOMPARE(AgentRuntimeRequest::fromJson(received), request);
        for (const QString &message : std::as_const(messagesSeen))
            QVERIFY(!message.contains(QStringLiteral("sk-secret")));
    }

    void cloudRateLimitWithInjectedClock()
    {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point origin = Clock::now();
        Clock::time_point now = origin;
        auto options = baseOptions();
        // now is captured by reference, so each assignment to it changes what the service sees as
        // the current time.
        options.clock = [&now] { return now; };
        restart(options);

        // Sets the clock to origin plus the given offset, then runs one pid request for a model of
        // the given provider.
        const auto runWith = [&](AgentModelProvider provider, Clock::duration at) {
            now = origin + at;
            AgentRuntimeRequest request = fakeRequest(QStringLiteral("pid"));
            request.model = testModel(provider);
            return runToEnd(request);
        };

        const AgentModelProvider clouds[] = {AgentModelProvider::OpenAI, AgentModelProvider::Gemini,
                                             AgentModelProvider::Mistral};
        // Ten cloud runs at 0 to 9 s, cycling through three providers, all counting toward one
        // shared limit.
        for (int i = 0; i < 10; ++i) {
            auto probe = runWith(clouds[i % 3], std::chrono::seconds(i));
            QVERIFY2(probe->succeeded(), qPrintable(probe->failure()));
        }
        const QString limited = QStringLiteral(
            "Sorvane paused cloud requests after 10 commands in one minute. Wait briefly and try again.");
        // The eleventh cloud request, at 59.999 s, is still within one minute of the first run at
        // 0 s, so it is refused.
        auto eleventh = runWith(AgentModelProvider::Gemini, 59999ms);
        QCOMPARE(eleventh->failure(), limited);
        QCOMPARE(eleventh->result->error().runtimeError(), AgentRuntimeError::cloudRequestLimitReached(10));
        QCOMPARE(log().requestLines().size(), 10); // refused before it was written
        QVERIFY(service().processId() > 0);        // and the runtime is kept

        // Local and on-device models never count and are never refused.
        QVERIFY(runWith(AgentModelProvider::LlamaCPP, 59999ms)->succeeded());
        QVERIFY(runWith(AgentModelProvider::AppleSystem, 59999ms)->succeeded());
        // A minute after the first, its slot is free again; then the window is full once more.
        QVERIFY(runWith(AgentModelProvider::OpenAI, 60s)->succeeded());
        QCOMPARE(runWith(AgentModelProvider::OpenAI, 60500ms)->failure(), limited);
        QVERIFY(runWith(AgentModelProvider::Mistral, 61s)->succeeded());
        // The 14 lines are the ten, the two local runs, and the runs at 60 s and 61 s; the two
        // refused requests were never written.
        QCOMPARE(log().requestLines().size(), 14);
    }

    void runtimeMissing_data()
    {
        QTest::addColumn<QString>("overrideProgram"); // empty: no override
        QTest::addColumn<QByteArray>("environmentPath");
        QTest::newRow("override to a missing program") << "/nonexistent/sorvane-agent" << QByteArray();
        QTest::newRow("environment to a missing program") << "" << QByteArray("/nonexistent/sorvane-agent");
        QTest::newRow("a file that is not a program") << "" << QByteArray("not-a-program");
    }

    void runtimeMissing()
    {
        QFETCH(QString, overrideProgram);
        QFETCH(QByteArray, environmentPath);
        if (!overrideProgram.isEmpty()) {
            auto options = baseOptions();
            options.executableOverride = overrideProgram;
            restart(options);
        }
        // The marker value is replaced by a real plain file in the test folder, so the path exists
        // but is not executable.
        if (environmentPath == "not-a-program") {
            environmentPath = m_folder->filePath(QStringLiteral("plain-file")).toLocal8Bit();
            QVERIFY(writeFile(QString::fromLocal8Bit(environmentPath), "just text\n"));
        }
        if (!environmentPath.isEmpty())
            qputenv("SORVANE_SORVANE_AGENT_PATH", environmentPath);
        // ensureProcess reports the failure directly, and a run started afterwards also fails at
        // once.
        const auto started = service().ensureProcess();
        auto probe = startRun(service(), fakeRequest(QStringLiteral("stream")));
        // The path variable is restored before any check can return, so later tests find the fake
        // program again.
        qputenv("SORVANE_SORVANE_AGENT_PATH", fakeAgentProgram().toLocal8Bit());

        QVERIFY(!started);
        QCOMPARE(started.error(), AgentRuntimeError::runtimeMissing());
        QVERIFY(probe->done());
        QCOMPARE(probe->failure(), QStringLiteral("The bundled Command runtime is missing."));
        QCOMPARE(service().processId(), 0);
        // No runtime was ever started, so the log recorded no start.
        QVERIFY(log().starts().isEmpty());
    }

    void emptyPathOverrideHasNoEffect()
    {
        // An empty path variable must give the same result as an unset one, while a non-empty path
        // is returned as given, without checking that it exists.
        qunsetenv("SORVANE_SORVANE_AGENT_PATH");
        const auto unset = AgentRuntimeService::bundledExecutable(QStringLiteral("sorvane-agent"));
        qputenv("SORVANE_SORVANE_AGENT_PATH", "");
        const auto empty = AgentRuntimeService::bundledExecutable(QStringLiteral("sorvane-agent"));
        qputenv("SORVANE_SORVANE_AGENT_PATH", "/some/where/agent");
        const auto set = AgentRuntimeService::bundledExecutable(QStringLiteral("sorvane-agent"));
        // Restored before the comparisons, so a failure here does not affect the next test.
        qputenv("SORVANE_SORVANE_AGENT_PATH", fakeAgentProgram().toLocal8Bit());
        QCOMPARE(empty, unset);
        QCOMPARE(set, std::optional<QString>(QStringLiteral("/some/where/agent")));
    }
};

// Runs the tests without a GUI application object; the moc include supplies the meta-object code
// for the slots declared in this file.
QTEST_GUILESS_MAIN(AgentRuntimeServiceTest)
#include "tst_agent_runtime_service.moc"
