// The control command: what its arguments ask for, and the request reaching the running
// copy over the session bus (or, without one, the runtime folder's socket).
#include "Services/Shell/SingleInstance.h"
#include "Shell/ControlCommand.h"
#include "TestPaths.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace sorvane;
using namespace sorvane::testing;

using Outcome = std::optional<Result<ControlRequest, QString>>;
// Registers the optional result type with Qt's meta-type system so the data rows can hold it and
// QFETCH can read it back out of the test table.
Q_DECLARE_METATYPE(Outcome)

namespace {

// A fixed id, so the argument row, the round trip and the socket test all expect the same request.
// It is written into the argument without braces and compared as a QUuid.
const QUuid profileId = QUuid::fromString(QStringLiteral("{6f1c2d3e-4a5b-4c6d-8e7f-0a1b2c3d4e5f}"));

// An engaged Outcome holding a parsed request. The profile defaults to a null QUuid for every
// action that carries no id. An empty Outcome, by contrast, means the arguments ask for no control
// request and the program should start normally.
Outcome ask(ShortcutAction action, QUuid profile = {}) { return Result<ControlRequest, QString>(ControlRequest{action, profile}); }
// An engaged Outcome holding the sentence the parser refuses with. The tests compare that sentence
// word for word.
Outcome refuse(const QString &why) { return Result<ControlRequest, QString>(why); }

const QString nothingToCancel = QStringLiteral("Nothing is recording or running, so there is nothing to cancel.");

// A running copy's handler that takes every request but a cancel, which finds nothing to cancel.
SingleInstance::ControlHandler recordOrRefuse(QList<ControlRequest> &requests)
{
    // The handler captures the list by reference, so the test can read what arrived after each
    // send.
    return [&requests](const ControlRequest &request) -> Result<Done, QString> {
        // A cancel is answered before the append, so refused requests never enter the list. The
        // counts checked later rely on this.
        if (request.action == ShortcutAction::Cancel)
            return nothingToCancel;
        // Only accepted requests are recorded, in arrival order.
        requests.append(request);
        return Done{};
    };
}

// Runs `work` on a thread of its own while this thread's event loop answers the bus.
template <typename Work>
void elsewhere(Work work, const std::function<bool()> &done)
{
    // The thread and its worker live on this stack frame. The worker is destroyed first, then the
    // thread, after it has been told to quit and waited for.
    QThread thread;
    QObject worker;
    // Moving the worker gives it affinity with the new thread. The functor queued on it below
    // therefore runs there, not here.
    worker.moveToThread(&thread);
    thread.start();
    // Invoking on the worker queues the call into the other thread's event loop. If the blocking
    // send ran on this thread instead, it would wait for an answer this same thread would have to
    // give.
    QMetaObject::invokeMethod(&worker, work);
    // QTRY_VERIFY spins this thread's event loop while polling. That lets the owning
    // SingleInstance, which lives here, receive and answer the request. The poll gives up after 20
    // s.
    QTRY_VERIFY_WITH_TIMEOUT(done(), 20000);
    thread.quit();
    // Waiting makes sure the sender and its connection are gone before the next step reuses the
    // test's state.
    QVERIFY(thread.wait(20000));
}

} // namespace

// Tests the control command end to end: parsing arguments, the text form carried between copies,
// delivery over the bus and the socket with the handler's answer, the socket's limits, and the
// built program's exit codes and messages.
class ControlCommandTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs the arguments after the program name with the expected Outcome. An empty
    // Outcome means "start normally", as for no arguments, a repeated --autostart, or Qt's own
    // options.
    void requestFromArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Outcome>("expected");
        QTest::newRow("a normal start") << QStringList{} << Outcome();
        QTest::newRow("the login item's start") << QStringList{QStringLiteral("--autostart")} << Outcome();
        QTest::newRow("toggle") << QStringList{QStringLiteral("--toggle-dictation")} << ask(ShortcutAction::ToggleDictation);
        QTest::newRow("press") << QStringList{QStringLiteral("--push-to-talk-press")} << ask(ShortcutAction::PushToTalkPress);
        QTest::newRow("release") << QStringList{QStringLiteral("--push-to-talk-release")}
                                 << ask(ShortcutAction::PushToTalkRelease);
        QTest::newRow("cancel") << QStringList{QStringLiteral("--cancel")} << ask(ShortcutAction::Cancel);
        QTest::newRow("command") << QStringList{QStringLiteral("--toggle-command")} << ask(ShortcutAction::ToggleCommand);
        QTest::newRow("command with screenshot") << QStringList{QStringLiteral("--toggle-command-screenshot")}
                                                 << ask(ShortcutAction::ToggleCommandScreenshot);
        // The option's value follows an equals sign. Both a missing value and one that is not a
        // UUID ("seven") get the same refusal.
        QTest::newRow("a profile by its id")
            << QStringList{QStringLiteral("--toggle-command-profile=") + profileId.toString(QUuid::WithoutBraces)}
            << ask(ShortcutAction::ToggleCommandProfile, profileId);
        QTest::newRow("a profile without an id") << QStringList{QStringLiteral("--toggle-command-profile")}
                                                 << refuse(QStringLiteral("--toggle-command-profile needs a profile id (--toggle-command-profile=ID)"));
        QTest::newRow("a profile with a bad id") << QStringList{QStringLiteral("--toggle-command-profile=seven")}
                                                 << refuse(QStringLiteral("--toggle-command-profile needs a profile id (--toggle-command-profile=ID)"));
        QTest::newRow("a value where none is taken") << QStringList{QStringLiteral("--cancel=now")}
                                                     << refuse(QStringLiteral("--cancel takes no value"));
        QTest::newRow("two actions") << QStringList{QStringLiteral("--toggle-dictation"), QStringLiteral("--cancel")}
                                     << refuse(QStringLiteral("one action at a time"));
        // The word "xcb" is taken as the value of Qt's --platform option. Otherwise it would be
        // refused as "unexpected argument: xcb", as the dash-less row below shows.
        QTest::newRow("beside Qt's own options") << QStringList{QStringLiteral("--platform"), QStringLiteral("xcb"), QStringLiteral("--cancel")}
                                                 << ask(ShortcutAction::Cancel);
        QTest::newRow("Qt's options alone") << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen"),
                                                           QStringLiteral("-style=fusion"), QStringLiteral("-reverse")}
                                            << Outcome();
        QTest::newRow("a mistyped action") << QStringList{QStringLiteral("--toggle-dictaton")}
                                           << refuse(QStringLiteral("unknown option: --toggle-dictaton"));
        QTest::newRow("an unknown option beside an action")
            << QStringList{QStringLiteral("--cancel"), QStringLiteral("--bogus-action")}
            << refuse(QStringLiteral("unknown option: --bogus-action"));
        QTest::newRow("an action with one dash") << QStringList{QStringLiteral("-toggle-dictation")}
                                                 << refuse(QStringLiteral("unknown option: -toggle-dictation"));
        QTest::newRow("a word without dashes") << QStringList{QStringLiteral("toggle-dictation")}
                                               << refuse(QStringLiteral("unexpected argument: toggle-dictation"));
        QTest::newRow("the login item's option twice") << QStringList{QStringLiteral("--autostart"), QStringLiteral("--autostart")}
                                                       << Outcome();
    }

    void requestFromArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(Outcome, expected);
        // The parser receives a full argument list like QCoreApplication::arguments(), so the
        // program name is put in front of each row's arguments.
        const Outcome outcome = controlcommand::requestFromArguments(QStringList{QStringLiteral("sorvane")} + arguments);
        // Presence is compared first. When neither side has a value, the arguments asked for
        // nothing and there is nothing more to compare.
        QCOMPARE(outcome.has_value(), expected.has_value());
        if (!expected)
            return;
        // Comparing ok() before value() or error() means each accessor is only read on the side it
        // belongs to.
        QCOMPARE(outcome->ok(), expected->ok());
        if (expected->ok())
            QCOMPARE(outcome->value(), expected->value());
        else
            QCOMPARE(outcome->error(), expected->error());
    }

    // Every action travels to the running copy and back unchanged, and the command line
    // shown to the user asks for the same.
    void everyActionRoundTrips()
    {
        // Every known action makes a round trip. Only the profile action carries an id, so it gets
        // profileId and the rest get a null QUuid.
        for (ShortcutAction action : controlcommand::actions()) {
            const ControlRequest request{action, action == ShortcutAction::ToggleCommandProfile ? profileId : QUuid()};
            // The bus text must decode back to an equal request, id included.
            QCOMPARE(controlcommand::requestFromBusText(controlcommand::busText(request)), request);
            // The line shown to the user is split on spaces. It must start with the program name
            // and parse back to the same request.
            const QStringList line = controlcommand::commandLine(request).split(QLatin1Char(' '));
            QCOMPARE(line.value(0), QStringLiteral("sorvane"));
            const Outcome parsed = controlcommand::requestFromArguments(line);
            QVERIFY(parsed && parsed->ok());
            QCOMPARE(parsed->value(), request);
            // The help text must name each action with its two dashes. The failure message names
            // the action that was missing.
            QVERIFY2(controlcommand::helpText().contains(QStringLiteral("--") + controlcommand::actionName(action)),
                     qPrintable(controlcommand::actionName(action)));
        }
        // Text the decoder does not know gives no request, and so does the profile action without
        // its id.
        QVERIFY(!controlcommand::requestFromBusText(QStringLiteral("format-disk")));
        QVERIFY(!controlcommand::requestFromBusText(QStringLiteral("toggle-command-profile")));
    }

    void overTheBus()
    {
        // Without a session bus the test is skipped. Inside the test session, where a bus is
        // expected, the test fails instead.
        if (!QDBusConnection::sessionBus().isConnected()) {
            if (qEnvironmentVariableIsSet("SORVANE_TEST_SESSION"))
                QFAIL("no session bus in the test session");
            QSKIP("no session bus");
        }
        // No copy runs yet: said so.
        {
            // Qt reuses a connection opened under the same name. Each SingleInstance here
            // therefore opens under a name of its own, so the sender is never the owner's
            // connection.
            SingleInstance sender(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("early")));
            const auto sent = sender.send({ShortcutAction::ToggleDictation, {}});
            QVERIFY(!sent);
            // Before anything has claimed, a send fails with this sentence.
            QCOMPARE(sent.error(), QStringLiteral("Sorvane is not running."));
        }

        SingleInstance first(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("owner")));
        QList<ControlRequest> requests;
        first.setControlHandler(recordOrRefuse(requests));
        // Counts window activations. A control request must leave it at zero.
        QSignalSpy raised(&first, &SingleInstance::activationRequested);
        // First means this instance now owns the service and answers requests.
        QCOMPARE(first.claim(), SingleInstance::Claim::First);

        const ControlRequest release{ShortcutAction::PushToTalkRelease, {}};
        std::optional<bool> sent;
        elsewhere(
            [&sent, release] {
                SingleInstance sender(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("sender")));
                // Converting the Result to bool keeps only success. The optional being set tells
                // elsewhere's poll that the send has finished.
                sent = bool(sender.send(release));
            },
            [&] { return sent.has_value(); });
        QVERIFY(*sent);
        // Exactly one request arrived, and it is equal to the one sent.
        QCOMPARE(requests, QList<ControlRequest>{release});
        // A shortcut does not bring the window forward.
        QCOMPARE(raised.count(), 0);

        // A request that cannot act comes back as the running copy's sentence.
        std::optional<Result<Done, QString>> refused;
        elsewhere(
            [&refused] {
                SingleInstance sender(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("refused")));
                refused = sender.send({ShortcutAction::Cancel, {}});
            },
            [&] { return refused.has_value(); });
        // The cancel is refused by the handler, and the sender gets the failure with the handler's
        // sentence as its error.
        QVERIFY(!*refused);
        QCOMPARE(refused->error(), nothingToCancel);

        // A request the running copy does not know is refused, and nothing happens.
        std::optional<QDBusMessage> reply;
        elsewhere(
            [&reply] {
                // A raw method call bypasses SingleInstance::send, so the owner receives action
                // text it cannot decode.
                QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(SingleInstance::serviceName),
                                                                   QLatin1String(SingleInstance::objectPath),
                                                                   QLatin1String(SingleInstance::serviceName),
                                                                   QStringLiteral("Shortcut"));
                call << QStringLiteral("format-disk");
                // A separate named connection makes the call, blocking on the worker thread.
                reply = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("stranger")).call(call);
            },
            [&] { return reply.has_value(); });
        // The owner answers with an ordinary reply, not a D-Bus error, and the reply's first
        // argument carries the sentence for the user.
        QCOMPARE(reply->type(), QDBusMessage::ReplyMessage);
        QCOMPARE(reply->arguments().value(0).toString(),
                 QStringLiteral("The running Sorvane does not know this action; it may be an older version."));
        // Still only the earlier release. The unknown text reached no handler.
        QCOMPARE(requests.count(), 1);
    }

    // Without a bus the runtime folder's socket carries the request.
    void overTheSocket()
    {
        // A private temporary folder stands in for the runtime folder, so the socket lives only
        // for this test.
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        // Connecting to an address that does not exist gives an unconnected bus. SingleInstance
        // then falls back to the socket in the given folder.
        const auto noBus = [](const QString &name) {
            return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/sorvane-no-bus"), name);
        };
        {
            SingleInstance sender(noBus(QStringLiteral("socket-early")), runtime.path());
            const auto sent = sender.send({ShortcutAction::Cancel, {}});
            QVERIFY(!sent);
            QCOMPARE(sent.error(), QStringLiteral("Sorvane is not running."));
        }
        SingleInstance first(noBus(QStringLiteral("socket-owner")), runtime.path());
        QList<ControlRequest> requests;
        first.setControlHandler(recordOrRefuse(requests));
        QCOMPARE(first.claim(), SingleInstance::Claim::First);
        const ControlRequest profile{ShortcutAction::ToggleCommandProfile, profileId};
        std::optional<bool> sent;
        const QString folder = runtime.path();
        elsewhere(
            [&sent, profile, folder, noBus] {
                SingleInstance sender(noBus(QStringLiteral("socket-sender")), folder);
                sent = bool(sender.send(profile));
            },
            [&] { return sent.has_value(); });
        QVERIFY(*sent);
        // The profile id survives the socket transport.
        QCOMPARE(requests, QList<ControlRequest>{profile});

        std::optional<Result<Done, QString>> refused;
        elsewhere(
            [&refused, folder, noBus] {
                SingleInstance sender(noBus(QStringLiteral("socket-refused")), folder);
                refused = sender.send({ShortcutAction::Cancel, {}});
            },
            [&] { return refused.has_value(); });
        QVERIFY(!*refused);
        QCOMPARE(refused->error(), nothingToCancel);
    }

    // The socket holds what a command sends and no more: a line without end is cut off,
    // a silent peer let go, and connections beyond a few closed at once; a command that
    // comes after them is still answered.
    void theSocketHoldsLittle()
    {
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        const auto noBus = [](const QString &name) {
            return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/sorvane-no-bus"), name);
        };
        SingleInstance first(noBus(QStringLiteral("socket-limits")), runtime.path());
        QList<ControlRequest> requests;
        first.setControlHandler(recordOrRefuse(requests));
        QCOMPARE(first.claim(), SingleInstance::Claim::First);

        // A line that never ends.
        QLocalSocket flood;
        // A raw client talks to the owner's socket directly, bypassing SingleInstance.
        flood.connectToServer(first.socketPath());
        QVERIFY(flood.waitForConnected(5000));
        // Up to 16 chunks of 64 KiB, 1 MiB in all, are written with no line end. The loop stops
        // early once the owner drops the connection, and processEvents lets the writes progress
        // between chunks.
        const QByteArray chunk(64 * 1024, 'x');
        for (int i = 0; i < 16 && flood.state() == QLocalSocket::ConnectedState; ++i) {
            flood.write(chunk);
            flood.flush();
            QCoreApplication::processEvents();
        }
        // The owner must close the flooding peer within 20 s.
        QTRY_COMPARE_WITH_TIMEOUT(flood.state(), QLocalSocket::UnconnectedState, 20000);

        // Silent peers: those past the cap are closed at once, the others after a while.
        std::vector<std::unique_ptr<QLocalSocket>> silent;
        QList<int> closed; // the peers in the order they were let go
        // Opens four more silent peers than the owner allows. Each one records its index when it
        // is let go.
        for (int i = 0; i < SingleInstance::maxConnections + 4; ++i) {
            silent.push_back(std::make_unique<QLocalSocket>());
            connect(silent.back().get(), &QLocalSocket::disconnected, this, [&closed, i] { closed.append(i); });
            silent.back()->connectToServer(first.socketPath());
            QVERIFY(silent.back()->waitForConnected(5000));
        }
        // All peers must be closed within six silent-connection timeouts, whether refused at once
        // or timed out.
        QTRY_COMPARE_WITH_TIMEOUT(closed.size(), int(silent.size()), SingleInstance::silentConnectionTimeout * 6);
        // The first four closed are those past the cap. For example, if the cap were 4, these
        // would be peers 4 to 7. They are sorted because their disconnects may arrive in any
        // order.
        QList<int> refusedAtOnce = closed.first(4);
        std::sort(refusedAtOnce.begin(), refusedAtOnce.end());
        QCOMPARE(refusedAtOnce, (QList<int>{SingleInstance::maxConnections, SingleInstance::maxConnections + 1,
                                            SingleInstance::maxConnections + 2, SingleInstance::maxConnections + 3}));

        // After the flood and the silent peers, a real command is still served.
        std::optional<bool> sent;
        const QString folder = runtime.path();
        elsewhere(
            [&sent, folder, noBus] {
                SingleInstance sender(noBus(QStringLiteral("socket-after")), folder);
                sent = bool(sender.send({ShortcutAction::ToggleDictation, {}}));
            },
            [&] { return sent.has_value(); });
        QVERIFY(*sent);
        const QList<ControlRequest> toggled{ControlRequest{ShortcutAction::ToggleDictation, {}}};
        // Only the toggle arrived. Nothing from the flood or the silent peers reached the handler.
        QCOMPARE(requests, toggled);
    }

    // The built program as the desktop's key binding runs it, with no copy running: it
    // says so on standard error and fails, at once.
    void theProgramWithoutARunningCopy_data()
    {
        // Each row gives the arguments, the expected exit code, and standard error's exact text.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        // Not running fails with 1. A bad or unknown argument fails with 2 plus a hint to try
        // --help. Help succeeds with 0 and nothing on standard error.
        QTest::newRow("not running") << QStringList{QStringLiteral("--toggle-dictation")} << 1
                                     << QStringLiteral("sorvane: Sorvane is not running.\n");
        QTest::newRow("a bad request") << QStringList{QStringLiteral("--cancel=now")} << 2
                                       << QStringLiteral("sorvane: --cancel takes no value\nTry 'sorvane --help'.\n");
        QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0 << QString();
        // Neither starts the program: it would wait for its window, and the test for its end.
        QTest::newRow("an unknown option") << QStringList{QStringLiteral("--bogus-action")} << 2
                                           << QStringLiteral("sorvane: unknown option: --bogus-action\nTry 'sorvane --help'.\n");
        QTest::newRow("a stray word") << QStringList{QStringLiteral("dictate")} << 2
                                      << QStringLiteral("sorvane: unexpected argument: dictate\nTry 'sorvane --help'.\n");
    }

    void theProgramWithoutARunningCopy()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, error);
        QProcess program;
        // The program is started from the build tree with no running copy in this environment.
        program.start(buildDirectory() + QStringLiteral("/bin/sorvane"), arguments);
        // A program that waited for a window would hit this 30 s limit instead of ending.
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), status);
        QCOMPARE(QString::fromLocal8Bit(program.readAllStandardError()), error);
        // For help, standard output must name every action with its two dashes.
        if (status == 0) {
            const QString usage = QString::fromLocal8Bit(program.readAllStandardOutput());
            for (ShortcutAction action : controlcommand::actions())
                QVERIFY2(usage.contains(QStringLiteral("--") + controlcommand::actionName(action)), qPrintable(usage));
        }
    }
};

// A GUI-less main provides the core application and the event loop that the bus and socket tests
// spin.
QTEST_GUILESS_MAIN(ControlCommandTest)
#include "tst_control_command.moc"
