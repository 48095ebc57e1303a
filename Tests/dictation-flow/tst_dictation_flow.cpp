// A dictation through the application state over fakes: the fake microphone, the
// fake speech engine (a real child process), the fake runtime, clipboard, windows,
// keystrokes and timers.
#include "Shared/AppPaths.h"
#include "Dictation/DictationFlowRules.h"
#include "Services/Command/AgentRuntimeService.h"
#include "TestAppState.h"
#include "TestPaths.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;

// Lets the permissions rows carry an optional PermissionAttention through QTest::addColumn and
// QFETCH; without the declaration the column type would not compile.
Q_DECLARE_METATYPE(std::optional<PermissionAttention>)

namespace {

// The transcript the fake engine prints, set through FAKE_SPEECH_ENGINE_TRANSCRIPT in init().
// Status, clipboard, history and the cleanup request are all checked against it.
const QString spokenText = QStringLiteral("hello from the fake engine");
// The text another program left on the clipboard in fixture(). A restore must bring it back, and a
// failed dictation must leave it untouched.
const QByteArray earlierClipboard = "what the user had copied";
// The application the fixture puts in front. success() moves the front to another window while
// recording and still expects the first activation request to go to this one.
const RunningApplication editor{4242, QStringLiteral("Editor"), 77, QStringLiteral("editor"), QStringLiteral("editor")};

// Every environment variable a test sets to steer the fake engine or the fake agent. init() and
// cleanup() unset all of them, so one test's setting cannot reach the next; a variable set by a
// new test must be added here to be cleared.
const char *const steeringVariables[] = {
    "FAKE_SPEECH_ENGINE_TRANSCRIPT", "FAKE_SPEECH_ENGINE_EXIT_STATUS", "FAKE_SPEECH_ENGINE_STDERR",
    "FAKE_SPEECH_ENGINE_PROGRESS",   "FAKE_SPEECH_ENGINE_RECORD",      "SORVANE_FAKE_AGENT_ANSWER",
    "SORVANE_FAKE_AGENT_LOG",        "SORVANE_SORVANEAPPLEBRIDGE_PATH"};

// Names of the files in the temporary recordings folder. cleanup() expects this list to be empty
// after every test, whatever its end.
QStringList temporaryRecordings()
{
    return QDir(AppPaths::temporaryRecordings()).entryList(QDir::Files);
}

// The wait condition for a dictation that ran to an end. Transcription runs in a child process, so
// tests poll this. Idle does not count, which is why a quiet end is checked directly instead.
bool finished(const AppState &state)
{
    const auto kind = state.status().kind();
    return kind == CaptureStatus::Kind::Success || kind == CaptureStatus::Kind::Error;
}

// Reads the fake agent's log, one JSON record per line. Only records whose "record" is "request"
// count, and their "line" field holds the request as JSON text, so it is parsed a second time. A
// blank line parses to an empty object and is skipped.
QList<QJsonObject> agentRequests(const QString &log)
{
    QList<QJsonObject> requests;
    for (const QByteArray &line : readFile(log).split('\n')) {
        const QJsonObject record = QJsonDocument::fromJson(line).object();
        if (record.value(QStringLiteral("record")).toString() == QLatin1String("request"))
            requests.append(QJsonDocument::fromJson(record.value(QStringLiteral("line")).toString().toUtf8()).object());
    }
    return requests;
}

} // namespace

// Each test builds one TestAppState through fixture() and drives it; cleanup() destroys it, then
// checks that no temporary recording remains.
class DictationFlowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestAppState> t;
    // The fake agent's log for this run. init() sets it per process id and removes any old copy,
    // so agentRequests() sees only this test's requests.
    QString agentLog;

    // The fixture with the selected model downloaded, the editor in front holding the
    // earlier clipboard, automatic paste and restore on.
    TestAppState &fixture()
    {
        // Replaces any earlier fixture. Fakes and settings written here and by the test before
        // build() are in place when the state is built.
        t = std::make_unique<TestAppState>();
        // Every speech engine resolves to the fake engine program, so each transcription is a real
        // child process steered by the environment.
        t->engineLocator = [](SpeechEngine) { return std::optional<QString>(testProgram(QStringLiteral("fake-speech-engine"))); };
        // The fake agent stands in for the runtime; smartCleanup() reads its requests from
        // agentLog.
        t->runtimeExecutable = testProgram(QStringLiteral("fake-sorvane-agent"));
        // With the model file placed, Dictation can run. noModelFileLeadsToTheModels() deletes it
        // again before build().
        t->placeSpeechModelFile(QStringLiteral("pocket"));
        // Restore is on here; tests that need automatic paste off or restore off insert their own
        // values before build().
        t->fakes.settings->values.insert(QStringLiteral("clipboardRestoreEnabled"), true);
        t->fakes.windowSystem->applications = {editor};
        t->fakes.windowSystem->frontmost = editor;
        // Two formats, so success() can show that a restore brings back the HTML as well as the
        // text.
        t->fakes.clipboard->writeByOtherProgram({ClipboardItem{{QStringLiteral("text/plain"), earlierClipboard},
                                                               {QStringLiteral("text/html"), "<b>copied</b>"}}});
        return *t;
    }

    // The cancel shortcut is registered only while something records, so these checks show when a
    // recording is live.
    bool cancelRegistered() const { return t->fakes.hotKeys->registration(HotKeyManager::CancelId) != nullptr; }

    // Toggle, a little sound, toggle; then wait for the end.
    void dictate(AppState &state)
    {
        // Status must read Recording at once after the toggle. The 1600 samples of value 1200 give
        // the recorder sound, then the second toggle stops it and transcription starts. The wait
        // allows 20 s for the child process.
        state.toggleRecording();
        QCOMPARE(state.status().kind(), CaptureStatus::Kind::Recording);
        t->fakes.audioInput->pushSamples(QVector<qint16>(1600, 1200));
        state.toggleRecording();
        QTRY_VERIFY_WITH_TIMEOUT(finished(state), 20000);
    }

private Q_SLOTS:
    // Both fake programs must exist and be executable. Otherwise every later test would fail with
    // a less direct message.
    void initTestCase()
    {
        for (const char *program : {"fake-speech-engine", "fake-sorvane-agent"})
            QVERIFY2(QFileInfo(testProgram(QString::fromLatin1(program))).isExecutable(), program);
    }

    // Clears all steering variables, then sets the transcript, which every test needs.
    void init()
    {
        for (const char *name : steeringVariables)
            qunsetenv(name);
        qputenv("FAKE_SPEECH_ENGINE_TRANSCRIPT", spokenText.toUtf8());
        // The process id in the name keeps two runs of this binary from sharing a log. The old
        // file is removed before the agent is pointed at it.
        agentLog = QDir::temp().filePath(QStringLiteral("dictation-flow-agent-%1.log").arg(QCoreApplication::applicationPid()));
        QFile::remove(agentLog);
        qputenv("SORVANE_FAKE_AGENT_LOG", QFile::encodeName(agentLog));
        // A recording kept by an earlier test's failed transcription is none of this one's.
        QDir(AppPaths::recordings()).removeRecursively();
    }

    // The fixture goes first, so the state's teardown has run before the recordings folder is
    // checked.
    void cleanup()
    {
        t.reset();
        for (const char *name : steeringVariables)
            qunsetenv(name);
        QFile::remove(agentLog);
        // Nothing of a dictation stays behind, whatever its end.
        QCOMPARE(temporaryRecordings(), QStringList());
    }

    // --- starting -----------------------------------------------------------------

    void permissions_data()
    {
        // Rows cross the automatic-paste setting with the two grants. Each row gives the attention
        // expected and the message shown, or none with an empty message.
        QTest::addColumn<bool>("automaticPaste");
        QTest::addColumn<bool>("microphone");
        QTest::addColumn<bool>("accessibility");
        QTest::addColumn<std::optional<PermissionAttention>>("attention");
        QTest::addColumn<QString>("message");

        const auto none = std::optional<PermissionAttention>();
        QTest::newRow("paste on, both missing") << true << false << false
                                                << std::optional(PermissionAttention::MicrophoneAndAccessibility)
                                                << "Microphone and Accessibility access are required.";
        QTest::newRow("paste on, microphone missing") << true << false << true
                                                      << std::optional(PermissionAttention::Microphone)
                                                      << "Microphone access is required.";
        QTest::newRow("paste on, accessibility missing") << true << true << false
                                                         << std::optional(PermissionAttention::Accessibility)
                                                         << "Accessibility access is required for automatic paste.";
        // With paste off, only the microphone is named, even though accessibility is missing too.
        QTest::newRow("paste off, microphone missing") << false << false << false
                                                       << std::optional(PermissionAttention::Microphone)
                                                       << "Microphone access is required.";
        // Accessibility is asked for only for automatic paste, so with paste off its absence stops
        // nothing.
        QTest::newRow("paste off, accessibility missing") << false << true << false << none << QString();
        QTest::newRow("everything granted") << true << true << true << none << QString();
    }

    // The overlay shows in every row. A granted start leaves a live recording with cancel
    // registered and no timer. A refused start shows the error for 6 s without navigating.
    void permissions()
    {
        QFETCH(bool, automaticPaste);
        QFETCH(bool, microphone);
        QFETCH(bool, accessibility);
        QFETCH(std::optional<PermissionAttention>, attention);
        QFETCH(QString, message);

        TestAppState &f = fixture();
        f.fakes.settings->values.insert(QStringLiteral("automaticPaste"), automaticPaste);
        AppState &state = f.build();
        // The grants are read when the recording is asked for, not at start-up.
        f.permissions.microphone = microphone;
        f.permissions.accessibility = accessibility;
        state.toggleRecording();

        QCOMPARE(state.permissionAttention(), attention);
        QVERIFY(f.overlay && f.overlay->presented);
        if (!attention) {
            QCOMPARE(state.status().kind(), CaptureStatus::Kind::Recording);
            QVERIFY(cancelRegistered());
            QVERIFY(!state.errorResolution());
            // No pending timer means nothing will hide the overlay while the recording runs. The
            // recording is then cancelled, so cleanup finds no file.
            QCOMPARE(f.timers.pendingCount(), 0); // the overlay stays while recording
            state.cancelRecording();
            return;
        }
        QCOMPARE(state.status(), CaptureStatus::error(message));
        QVERIFY(state.errorResolution());
        QCOMPARE(state.errorResolution()->message, message);
        QCOMPARE(state.errorResolution()->destination, ErrorResolutionDestination::permissions());
        // A permission error stays 6000 ms. Other start errors in this file use 2200 ms.
        QCOMPARE(f.timers.pendingDelays(), QList<qint64>{6000});
        QCOMPARE(f.fakes.audioInput->starts, 0);
        QVERIFY(!cancelRegistered());
        // Nothing navigates: the overlay or the banner leads to the permission rows.
        QCOMPARE(state.selectedSection(), AppSection::Home);

        // Advancing the fake clock by exactly the pending delay fires it: the status returns to
        // Idle and the overlay goes.
        f.timers.advance(std::chrono::milliseconds(6000));
        QCOMPARE(state.status().kind(), CaptureStatus::Kind::Idle);
        QVERIFY(!f.overlay->presented);
    }

    // A missing model file is checked before the microphone starts. Unlike a permission error, it
    // opens Models and raises the window.
    void noModelFileLeadsToTheModels()
    {
        TestAppState &f = fixture();
        // The file is removed before build(), so the store never sees it present.
        QVERIFY(QFile::remove(QDir(f.modelsFolder()).filePath(SpeechModel::find(QStringLiteral("pocket"))->fileName)));
        AppState &state = f.build();
        QVERIFY(!state.canDictate());
        state.toggleRecording();

        QCOMPARE(state.status(), CaptureStatus::error(QStringLiteral("Choose a downloaded model.")));
        QCOMPARE(state.errorResolution()->message, QStringLiteral("Choose or download a Dictation model."));
        QCOMPARE(state.errorResolution()->destination, ErrorResolutionDestination::dictationModels());
        QCOMPARE(state.selectedSection(), AppSection::Models);
        QVERIFY(f.windows.calls.contains(QStringLiteral("raise")));
        QVERIFY(f.overlay->presented);
        // The error shows for 2200 ms, and the microphone was never started.
        QCOMPARE(f.timers.pendingDelays(), QList<qint64>{2200});
        QCOMPARE(f.fakes.audioInput->starts, 0);
    }

    // The fake input refuses to start. The message comes from RecorderError::unavailable() and
    // leads to the permissions. No window is raised and no cancel is left registered.
    void aRecorderThatCannotStart()
    {
        TestAppState &f = fixture();
        f.fakes.audioInput->startFailure = QStringLiteral("device busy");
        AppState &state = f.build();
        state.toggleRecording();
        const QString message = RecorderError::unavailable().message();
        QCOMPARE(state.status(), CaptureStatus::error(message));
        QCOMPARE(state.errorResolution()->destination, ErrorResolutionDestination::permissions());
        QCOMPARE(f.timers.pendingDelays(), QList<qint64>{2200});
        QVERIFY(!f.windows.calls.contains(QStringLiteral("raise")));
        QVERIFY(!cancelRegistered());
    }

    // --- finishing ----------------------------------------------------------------

    void success_data()
    {
        // Runs the same dictation with the paste keystroke delivered and with it refused.
        QTest::addColumn<bool>("pasteDelivered");
        QTest::newRow("pasted") << true;
        QTest::newRow("paste failed") << false;
    }

    // Records what the user sees as ordered events: clipboard changes, the history write, the
    // paste keystroke and the success. Each event carries what was true at that moment.
    void success()
    {
        QFETCH(bool, pasteDelivered);
        TestAppState &f = fixture();
        AppState &state = f.build();
        // Set after build(); the fake keystroke sender reads it when the paste is sent.
        f.fakes.keystrokes->delivers = pasteDelivered;

        // What the user sees, in order, with what was true at each moment.
        QStringList events;
        QString recording;
        // Starts at -1, so a recording that never began would show. It takes the count of focus
        // searches once the status turns Recording.
        int searchesAtStart = -1;
        connect(f.fakes.clipboard, &SystemClipboard::changed, this, [&] {
            events << QStringLiteral("clipboard ") + f.fakes.clipboard->text().value_or(QStringLiteral("(empty)"));
        });
        connect(f.historyStore.get(), &HistoryStore::itemsChanged, this, [&] {
            events << QStringLiteral("history, recording %1").arg(QFile::exists(recording) ? "kept" : "gone");
        });
        f.fakes.keystrokes->onSend = [&](const KeyChord &) { events << QStringLiteral("paste"); };
        connect(&state, &AppState::statusChanged, this, [&] {
            if (state.status().kind() == CaptureStatus::Kind::Success)
                events << QStringLiteral("success, restore %1").arg(state.isClipboardRestorePending() ? "pending" : "none");
            if (state.status().kind() == CaptureStatus::Kind::Recording) {
                searchesAtStart = f.fakes.accessibility->focusSearches;
                recording = AppPaths::temporaryRecordings() + QLatin1Char('/') + temporaryRecordings().value(0);
                // The user moves to another window while speaking; the text still goes
                // to the one that was in front at the start.
                f.fakes.windowSystem->frontmost = RunningApplication{5151, QStringLiteral("Other"), 88, QStringLiteral("other"), QStringLiteral("other")};
            }
        });

        // Expected order: the clipboard is first emptied, then holds the transcript; history is
        // written with the temporary recording already gone; the paste follows; success comes
        // last. A restore is pending only after a delivered paste.
        dictate(state);
        QCOMPARE(state.status(), CaptureStatus::success(spokenText));
        const QStringList expected{QStringLiteral("clipboard (empty)"), QStringLiteral("clipboard ") + spokenText,
                                   QStringLiteral("history, recording gone"), QStringLiteral("paste"),
                                   QStringLiteral("success, restore %1").arg(pasteDelivered ? "pending" : "none")};
        if (pasteDelivered) {
            QCOMPARE(events, expected);
        } else {
            // The keystroke was tried and not delivered.
            QCOMPARE(events, (QStringList{expected[0], expected[1], expected[2], expected[4]}));
            QCOMPARE(f.fakes.keystrokes->sent.size(), 1);
        }
        // The first activation goes to the editor that was in front when recording began, not to
        // the window in front at the stop.
        QCOMPARE(f.fakes.windowSystem->activationRequests.value(0), editor);
        // The microphone opened on the window in front before accessibility was asked
        // anything; the paste then asked once, for the focused element's role.
        QCOMPARE(searchesAtStart, 0);
        // Exactly one focus search, made for the paste and none at the start of the recording.
        QCOMPARE(f.fakes.accessibility->focusSearches, 1);
        QCOMPARE(state.lastTranscript(), spokenText);
        QCOMPARE(state.transcriptionProgress(), 1.0);
        QVERIFY(!cancelRegistered());
        // A single sound is played for a finished dictation, at volume 0.55.
        QCOMPARE(f.sounds.calls, QStringList{QStringLiteral("play Glass 0.55")});

        f.historyStore->waitForWrites();
        QCOMPARE(f.historyStore->items().size(), 1);
        const HistoryItem item = f.historyStore->items().first();
        QCOMPARE(item.text, spokenText);
        QCOMPARE(item.modelID, QStringLiteral("pocket"));
        // A successful dictation keeps no audio with its history item.
        QVERIFY(!item.audioFileName);
        QVERIFY(item.duration >= 0);
        // The history file on disk holds the same single item as memory; waitForWrites() above
        // makes sure it was written.
        const QJsonArray saved = QJsonDocument::fromJson(readFile(f.historyStore->path())).array();
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.at(0).toObject().value(QStringLiteral("text")).toString(), spokenText);

        // The overlay goes 1.25 s after the success; the restore after the 3 s default.
        QCOMPARE(f.timers.pendingDelays().first(), 1250);
        // At 1250 ms the overlay timer fires, and the status and overlay clear.
        f.timers.advance(std::chrono::milliseconds(1250));
        QCOMPARE(state.status().kind(), CaptureStatus::Kind::Idle);
        QVERIFY(!f.overlay->presented);
        // Another 2000 ms reaches 3250 ms in all, past the 3000 ms restore. A delivered paste has
        // its earlier clipboard back, HTML included; an undelivered one leaves the transcript.
        f.timers.advance(std::chrono::milliseconds(2000));
        if (pasteDelivered) {
            QCOMPARE(f.fakes.clipboard->text(), QString::fromUtf8(earlierClipboard));
            QCOMPARE(f.fakes.clipboard->items().first().value(QStringLiteral("text/html")), QByteArray("<b>copied</b>"));
        } else {
            QCOMPARE(f.fakes.clipboard->text(), spokenText);
        }
        QVERIFY(!state.isClipboardRestorePending());
    }

    // The first dictation leaves a restore pending. The second starts 1000 ms later, before the
    // 1250 ms overlay timer, so a toggle from Success starts a new recording.
    void twoDictationsPutBackTheClipboardFromBeforeTheFirst()
    {
        TestAppState &f = fixture();
        AppState &state = f.build();
        dictate(state);
        QVERIFY(state.isClipboardRestorePending());
        f.timers.advance(std::chrono::milliseconds(1000));
        dictate(state);
        QCOMPARE(f.fakes.clipboard->text(), spokenText);
        // The first restore was replaced; the second puts back what was there before both.
        f.timers.advance(std::chrono::milliseconds(3000));
        // After 3000 ms more, the clipboard holds what was there before the first dictation, not
        // the first transcript.
        QCOMPARE(f.fakes.clipboard->text(), QString::fromUtf8(earlierClipboard));
        f.historyStore->waitForWrites();
        QCOMPARE(f.historyStore->items().size(), 2);
    }

    // Every format of the clipboard is fetched from its owner only when it can be put back.
    void theClipboardIsCopiedOnlyForARestore_data()
    {
        QTest::addColumn<bool>("automaticPaste");
        QTest::addColumn<bool>("restore");
        QTest::newRow("paste and restore") << true << true;
        QTest::newRow("restore off") << true << false;
        QTest::newRow("paste off") << false << true;
    }
    // itemReads counts fetches of the clipboard's formats. They happen only when automatic paste
    // and restore are both on, and only then is a restore pending.
    void theClipboardIsCopiedOnlyForARestore()
    {
        QFETCH(bool, automaticPaste);
        QFETCH(bool, restore);
        TestAppState &f = fixture();
        f.fakes.settings->values.insert(QStringLiteral("automaticPaste"), automaticPaste);
        f.fakes.settings->values.insert(QStringLiteral("clipboardRestoreEnabled"), restore);
        AppState &state = f.build();
        const int readsBefore = f.fakes.clipboard->itemReads;
        dictate(state);
        QCOMPARE(state.status(), CaptureStatus::success(spokenText));
        QCOMPARE(f.fakes.clipboard->itemReads > readsBefore, automaticPaste && restore);
        QCOMPARE(state.isClipboardRestorePending(), automaticPaste && restore);
    }

    // With paste off, no keystroke is sent and nothing is put back, so the transcript stays on the
    // clipboard for the user.
    void automaticPasteOffKeepsTheTextOnTheClipboard()
    {
        TestAppState &f = fixture();
        f.fakes.settings->values.insert(QStringLiteral("automaticPaste"), false);
        AppState &state = f.build();
        dictate(state);
        QCOMPARE(state.status(), CaptureStatus::success(spokenText));
        QVERIFY(f.fakes.keystrokes->sent.isEmpty());
        QVERIFY(!state.isClipboardRestorePending());
        QCOMPARE(f.fakes.clipboard->text(), spokenText);
    }

    // What the user is told is what happened: inserted, or only copied with the key that
    // pastes the clipboard in the target, whatever the automatic-paste setting asked for.
    void theResultSaysWhatWasDone_data()
    {
        // Each row gives the front window's class, whether the text counts as inserted, and the
        // key name the result shows.
        QTest::addColumn<bool>("automaticPaste");
        QTest::addColumn<bool>("keystrokeDelivered");
        QTest::addColumn<QString>("windowClass");
        QTest::addColumn<bool>("inserted");
        QTest::addColumn<QString>("pasteKey");
        QTest::newRow("pasted") << true << true << "Mousepad" << true << "Ctrl+V";
        QTest::newRow("paste not delivered") << true << false << "Mousepad" << false << "Ctrl+V";
        QTest::newRow("automatic paste off") << false << true << "Mousepad" << false << "Ctrl+V";
        QTest::newRow("off, in a terminal") << false << true << "Lxterminal" << false << "Ctrl+Shift+V";
        // xterm's paste key inserts PRIMARY, not the clipboard: there is no key to name.
        QTest::newRow("off, in xterm") << false << true << "XTerm" << false << "";
        QTest::newRow("pasted into xterm") << true << true << "XTerm" << true << "";
    }
    // The target's class and lowercased instance replace the editor's; the pasteKey name is chosen
    // from them. Delivery is set after build(), as in success().
    void theResultSaysWhatWasDone()
    {
        QFETCH(bool, automaticPaste);
        QFETCH(bool, keystrokeDelivered);
        QFETCH(QString, windowClass);
        QFETCH(bool, inserted);
        QFETCH(QString, pasteKey);
        TestAppState &f = fixture();
        RunningApplication target = editor;
        target.windowClass = windowClass;
        target.windowInstance = windowClass.toLower();
        f.fakes.windowSystem->applications = {target};
        f.fakes.windowSystem->frontmost = target;
        f.fakes.settings->values.insert(QStringLiteral("automaticPaste"), automaticPaste);
        AppState &state = f.build();
        f.fakes.keystrokes->delivers = keystrokeDelivered;
        dictate(state);
        QCOMPARE(state.status(), CaptureStatus::success(spokenText));
        QCOMPARE(state.lastDictationInserted(), inserted);
        QCOMPARE(state.lastDictationPasteKeyName(), pasteKey);
    }

    // The fake engine exits with status 3 and writes to stderr. The user is told what failed and
    // where to go, not the engine's words.
    void engineError()
    {
        qputenv("FAKE_SPEECH_ENGINE_EXIT_STATUS", "3");
        qputenv("FAKE_SPEECH_ENGINE_STDERR", "engine exploded\n");
        TestAppState &f = fixture();
        AppState &state = f.build();
        dictate(state);

        // What failed and what to do; the engine's own words are for the log.
        const QString told = QStringLiteral("The speech engine could not transcribe the recording. Try again, or choose "
                                            "another speech model in Models. The recording is kept.");
        QCOMPARE(state.status(), CaptureStatus::error(told));
        QCOMPARE(state.errorResolution()->message, told);
        // The recording is kept for another try, yet no temporary recording remains, so the kept
        // copy lives elsewhere.
        QVERIFY(state.hasKeptRecording());
        QCOMPARE(state.errorResolution()->destination, ErrorResolutionDestination::dictationModels());
        QCOMPARE(state.transcriptionProgress(), 0.0);
        QVERIFY(!state.permissionAttention());
        QCOMPARE(temporaryRecordings(), QStringList());
        f.historyStore->waitForWrites();
        QVERIFY(f.historyStore->items().isEmpty());
        // No history item and no history file: a failed transcription writes nothing.
        QVERIFY(!QFile::exists(f.historyStore->path()));
        QCOMPARE(f.fakes.clipboard->text(), QString::fromUtf8(earlierClipboard));
        QVERIFY(!cancelRegistered());
        // An engine error stays 2800 ms, longer than the 2200 ms of the other errors here.
        QCOMPARE(f.timers.pendingDelays(), QList<qint64>{2800});
    }

    // A microphone that delivered nothing for well past its first sound's time (a source
    // still waking): the engine is not run on a recording without samples, and the
    // dictation ends as the microphone's failure, told with the recorder's message where
    // the permissions are.
    void aRecordingWithoutSamples()
    {
        // The fake engine writes to this path when it runs, so its absence at the end proves the
        // engine never ran.
        const QString engineRan = QDir::temp().filePath(QStringLiteral("flow-engine-ran-%1").arg(QCoreApplication::applicationPid()));
        QFile::remove(engineRan);
        qputenv("FAKE_SPEECH_ENGINE_RECORD", QFile::encodeName(engineRan));
        TestAppState &f = fixture();
        AppState &state = f.build();
        // Counts meter ticks, which go on while no samples arrive.
        QSignalSpy ticks(&state.recorder(), &AudioRecorder::samplesChanged);
        state.toggleRecording();
        QCOMPARE(state.status().kind(), CaptureStatus::Kind::Recording);
        // Held past the time in which a working microphone delivers (the meter keeps it).
        QTRY_VERIFY_WITH_TIMEOUT(ticks.size() > 2 + AudioRecorder::silentMicrophoneAfter / AudioRecorder::meterInterval,
                                 10000);
        state.toggleRecording();
        QTRY_VERIFY_WITH_TIMEOUT(finished(state), 20000);

        // The empty recording ends as a microphone failure that leads to the permissions, with
        // nothing kept, run or written.
        QCOMPARE(state.status(), CaptureStatus::error(QStringLiteral("Sorvane could not access the microphone.")));
        QCOMPARE(state.errorResolution()->destination, ErrorResolutionDestination::permissions());
        QCOMPARE(f.timers.pendingDelays(), QList<qint64>{2200});
        QVERIFY(!state.hasKeptRecording());
        QVERIFY(!QFile::exists(engineRan));
        QCOMPARE(temporaryRecordings(), QStringList());
        f.historyStore->waitForWrites();
        QVERIFY(f.historyStore->items().isEmpty());
        QCOMPARE(f.fakes.clipboard->text(), QString::fromUtf8(earlierClipboard));
    }

    // Stopped before the microphone could deliver anything (a tap of push-to-talk): no one
    // spoke and nothing failed. The Dictation ends quietly: no error, no banner, the
    // overlay gone, nothing run, kept or written.
    void aTapEndsQuietly()
    {
        // Same engine marker as above. Push-to-talk is begun and ended with no samples in between.
        const QString engineRan = QDir::temp().filePath(QStringLiteral("flow-engine-ran-%1").arg(QCoreApplication::applicationPid()));
        QFile::remove(engineRan);
        qputenv("FAKE_SPEECH_ENGINE_RECORD", QFile::encodeName(engineRan));
        TestAppState &f = fixture();
        AppState &state = f.build();
        state.beginPushToTalk();
        QCOMPARE(state.status().kind(), CaptureStatus::Kind::Recording);
        state.endPushToTalk();

        // Status goes straight back to Idle with no error, banner or timer-led message, and
        // nothing is left registered or kept.
        QCOMPARE(state.status(), CaptureStatus::idle());
        QVERIFY(!state.errorResolution());
        QVERIFY(!state.permissionAttention());
        QVERIFY(!state.pushToTalkActive());
        QVERIFY(f.overlay && !f.overlay->presented);
        QVERIFY(!cancelRegistered());
        QVERIFY(!state.hasKeptRecording());
        QVERIFY(!QFile::exists(engineRan));
        QCOMPARE(temporaryRecordings(), QStringList());
        f.historyStore->waitForWrites();
        QVERIFY(f.historyStore->items().isEmpty());
    }

    // The engine marker file is removed, so its presence later would mean a transcription ran.
    void aMicrophoneLostWhileRecording()
    {
        qputenv("FAKE_SPEECH_ENGINE_RECORD", QFile::encodeName(QDir::temp().filePath(QStringLiteral("flow-engine-args"))));
        QFile::remove(QDir::temp().filePath(QStringLiteral("flow-engine-args")));
        TestAppState &f = fixture();
        AppState &state = f.build();
        state.toggleRecording();
        QVERIFY(cancelRegistered());
        // The fake input breaks down mid-recording. The status turns at once to the recorder's
        // error, and the recording file is discarded.
        f.fakes.audioInput->breakDown(QStringLiteral("unplugged"));

        const QString message = RecorderError::unavailable().message();
        QCOMPARE(state.status(), CaptureStatus::error(message));
        QCOMPARE(state.errorResolution()->destination, ErrorResolutionDestination::permissions());
        QVERIFY(!cancelRegistered());
        QCOMPARE(temporaryRecordings(), QStringList());
        QCOMPARE(f.timers.pendingDelays(), QList<qint64>{2200});
        // A toggle now starts a new recording; nothing was transcribed.
        state.toggleRecording();
        QCOMPARE(state.status().kind(), CaptureStatus::Kind::Recording);
        state.cancelRecording();
        QVERIFY(!QFile::exists(QDir::temp().filePath(QStringLiteral("flow-engine-args"))));
    }

    // The selected model becomes unknown between start and stop. The stop must still end the
    // recording, not leave it running with no model.
    void stoppingWithoutASelectedModel()
    {
        TestAppState &f = fixture();
        AppState &state = f.build();
        state.toggleRecording();
        QCOMPARE(state.status().kind(), CaptureStatus::Kind::Recording);
        state.setSelectedModelID(QStringLiteral("no-such-model"));
        state.toggleRecording();

        // Not left "recording" with the microphone off: the recording is dropped.
        QCOMPARE(state.status(), CaptureStatus::error(QStringLiteral("Choose a downloaded model.")));
        QVERIFY(!f.recorder->isRecording());
        QVERIFY(!cancelRegistered());
        QCOMPARE(temporaryRecordings(), QStringList());
        QCOMPARE(state.selectedSection(), AppSection::Models);

        // With the model chosen again, a full dictation succeeds, so the failed stop left nothing
        // behind.
        state.setSelectedModelID(QStringLiteral("pocket"));
        dictate(state);
        QCOMPARE(state.status(), CaptureStatus::success(spokenText));
    }

    // Key code 53 with no modifiers reaches the cancel registration. The recording ends with no
    // paste and no file, and cancel is unregistered.
    void cancelWhileRecording()
    {
        TestAppState &f = fixture();
        AppState &state = f.build();
        state.toggleRecording();
        QVERIFY(cancelRegistered());
        QVERIFY(f.fakes.hotKeys->key(53, {}));
        QTRY_COMPARE(state.status().kind(), CaptureStatus::Kind::Idle);
        QVERIFY(!f.overlay->presented);
        QVERIFY(!cancelRegistered());
        QCOMPARE(temporaryRecordings(), QStringList());
        QCOMPARE(f.fakes.keystrokes->sent.size(), 0);
    }

    // The recorder is started by hand with the agent set to Listening. refreshHotKeys() then
    // registers cancel, just as a Dictation recording does.
    void cancelDuringTheSpokenCommandInstruction()
    {
        TestAppState &f = fixture();
        AppState &state = f.build();
        // The Command flow records its instruction with the same recorder.
        QVERIFY(f.recorder->start());
        state.setAgentPhase(AgentPhase::Listening);
        state.setAgentProgress(0.4);
        state.refreshHotKeys();
        QVERIFY(cancelRegistered());

        // The same cancel key ends the Command side: phase Cancelled, progress 0 and recorder
        // stopped, with a 500 ms timer pending.
        QVERIFY(f.fakes.hotKeys->key(53, {}));
        QTRY_COMPARE(state.agentPhase(), AgentPhase::Cancelled);
        QCOMPARE(state.agentPhaseDetail(), QStringLiteral("Cancelled"));
        QCOMPARE(state.agentProgress(), 0.0);
        QVERIFY(!f.recorder->isRecording());
        QVERIFY(!cancelRegistered());
        QCOMPARE(temporaryRecordings(), QStringList());
        QCOMPARE(f.timers.pendingDelays(), QList<qint64>{500});
        // The Dictation status was never touched.
        QCOMPARE(state.status().kind(), CaptureStatus::Kind::Idle);
    }

    // --- cleanup ------------------------------------------------------------------

    void smartCleanup_data()
    {
        // Columns: smart cleanup on or off, an on-device model, the bridge program present, the
        // fake agent's answer, requests sent and the text that ends up pasted.
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("onDeviceModel");
        QTest::addColumn<bool>("bridgePresent");
        QTest::addColumn<QByteArray>("answer"); // null: the runtime answers with an error
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("pasted");

        QTest::newRow("off") << false << true << true << QByteArray("Cleaned.") << 0 << spokenText;
        // This computer: a request could only fail, so none is sent, whatever is stored.
        QTest::newRow("no on-device model") << true << false << true << QByteArray("Cleaned.") << 0 << spokenText;
        QTest::newRow("no bridge program") << true << true << false << QByteArray("Cleaned.") << 0 << spokenText;
        // The runtime's error leaves the raw transcript in place. Only the request is counted.
        QTest::newRow("runtime error") << true << true << true << QByteArray() << 1 << spokenText;
        // An answer of blanks counts as no answer, so the raw transcript is pasted.
        QTest::newRow("only blanks") << true << true << true << QByteArray("  \n\t \n") << 1 << spokenText;
        // The answer is trimmed of its leading spaces and trailing newline before it is pasted.
        QTest::newRow("a cleaned text") << true << true << true << QByteArray("  Hello from the fake engine.\n") << 1
                                        << QStringLiteral("Hello from the fake engine.");
    }

    // A null answer leaves SORVANE_FAKE_AGENT_ANSWER unset, which makes the fake agent answer with
    // an error. A missing bridge is simulated by pointing its path nowhere.
    void smartCleanup()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, onDeviceModel);
        QFETCH(bool, bridgePresent);
        QFETCH(QByteArray, answer);
        QFETCH(int, requests);
        QFETCH(QString, pasted);
        if (!answer.isNull())
            qputenv("SORVANE_FAKE_AGENT_ANSWER", answer);
        if (!bridgePresent)
            qputenv("SORVANE_SORVANEAPPLEBRIDGE_PATH", "/nonexistent/SorvaneAppleBridge");

        TestAppState &f = fixture();
        f.onDeviceModel = onDeviceModel;
        f.fakes.settings->values.insert(QStringLiteral("smartDictation"), enabled);
        AppState &state = f.build();
        dictate(state);
        QCOMPARE(state.status(), CaptureStatus::success(pasted));
        QCOMPARE(f.fakes.clipboard->changeCount() > 0, true);
        QCOMPARE(agentRequests(agentLog).size(), requests);
        // Only the row with a real answer checks the request's fields; the others stop after the
        // count.
        if (QTest::currentDataTag() != QLatin1String("a cleaned text"))
            return;

        // The one-shot request, field by field.
        const QJsonObject request = agentRequests(agentLog).first();
        QCOMPARE(request.value(QStringLiteral("version")).toInt(), 1);
        QCOMPARE(request.value(QStringLiteral("command")).toString(), QStringLiteral("run"));
        // Both ids must parse as UUIDs; an empty or malformed string gives a null QUuid.
        QVERIFY(!QUuid::fromString(request.value(QStringLiteral("requestID")).toString()).isNull());
        QVERIFY(!QUuid::fromString(request.value(QStringLiteral("conversationID")).toString()).isNull());
        QCOMPARE(request.value(QStringLiteral("model")).toObject().value(QStringLiteral("id")).toString(),
                 QStringLiteral("apple-system"));
        QCOMPARE(request.value(QStringLiteral("instruction")).toString(),
                 QStringLiteral("Clean up the dictation transcript provided as reference material."));
        const QString trusted = request.value(QStringLiteral("trustedInstructions")).toString();
        QCOMPARE(trusted, dictationflow::cleanupTrustedInstructions());
        // The trusted instructions have a fixed layout: 13 lines, the eighth blank, and no
        // trailing newline.
        QCOMPARE(trusted.split(QLatin1Char('\n')).size(), 13);
        QVERIFY(trusted.split(QLatin1Char('\n')).at(7).isEmpty());
        QVERIFY(!trusted.endsWith(QLatin1Char('\n')));
        const QJsonArray attachments = request.value(QStringLiteral("attachments")).toArray();
        QCOMPARE(attachments.size(), 1);
        const QJsonObject attachment = attachments.at(0).toObject();
        QCOMPARE(attachment.value(QStringLiteral("kind")).toString(), QStringLiteral("selectedText"));
        QCOMPARE(attachment.value(QStringLiteral("displayName")).toString(), QStringLiteral("Dictation transcript"));
        QCOMPARE(attachment.value(QStringLiteral("text")).toString(), spokenText);
        QVERIFY(!attachment.contains(QStringLiteral("filePath")));
        // value() throws if no bundled bridge is found, so this row also requires the bundled
        // program to exist.
        QCOMPARE(request.value(QStringLiteral("appleBridgePath")).toString(),
                 AgentRuntimeService::bundledExecutable(QStringLiteral("SorvaneAppleBridge")).value());
        QCOMPARE(request.value(QStringLiteral("sessionPath")).toString(), AppPaths::agentSessions());
        QCOMPARE(request.value(QStringLiteral("ephemeralSession")).toBool(), true);
        // Fields for local or cloud models and personal context must be absent or null in a
        // cleanup request.
        for (const char *absent : {"modelPath", "projectorPath", "llamaServerPath", "cloudAPIKey", "personalContext",
                                   "reasoningEffort"})
            QVERIFY2(!request.contains(QLatin1String(absent)) || request.value(QLatin1String(absent)).isNull(), absent);
    }

    // --- progress -----------------------------------------------------------------

    void engineProgressIsClamped()
    {
        // The fake engine reports 40 then 100. The state shows 0.03 before any report, holds 100
        // at 0.97, and reaches 1.0 only when the dictation finishes.
        qputenv("FAKE_SPEECH_ENGINE_PROGRESS", "40,100");
        TestAppState &f = fixture();
        AppState &state = f.build();
        QList<double> seen;
        connect(&state, &AppState::transcriptionProgressChanged, this,
                [&] { seen.append(state.transcriptionProgress()); });
        dictate(state);
        QCOMPARE(state.status().kind(), CaptureStatus::Kind::Success);
        QVERIFY(seen.size() >= 2);
        QCOMPARE(seen.first(), 0.03);
        QCOMPARE(seen.last(), 1.0);
        // 100 % is not done: the bar stops at 0.97 until the finish.
        QVERIFY2(seen.contains(0.97), qPrintable(QString::number(seen.at(seen.size() - 2))));
        // Progress never goes backwards between two notifications.
        for (qsizetype i = 1; i < seen.size(); ++i)
            QVERIFY(seen[i] >= seen[i - 1]);

        // A report that arrives after the end changes nothing.
        state.reportEngineProgress(0.5);
        QCOMPARE(state.transcriptionProgress(), 1.0);
    }

    void progressRule_data()
    {
        QTest::addColumn<double>("current");
        QTest::addColumn<double>("reported");
        QTest::addColumn<double>("expected");
        // progressAfterEngineReport keeps the larger of the current and reported values, capped at
        // 0.97. A current value already above the cap stays: 0.98 and 1.0 give 0.98.
        QTest::newRow("forward") << 0.2 << 0.5 << 0.5;
        QTest::newRow("never backwards") << 0.6 << 0.4 << 0.6;
        QTest::newRow("capped") << 0.5 << 1.0 << 0.97;
        QTest::newRow("ticker already past the cap") << 0.98 << 1.0 << 0.98;
    }

    void progressRule()
    {
        QFETCH(double, current);
        QFETCH(double, reported);
        QFETCH(double, expected);
        QCOMPARE(dictationflow::progressAfterEngineReport(current, reported), expected);
    }

    // --- shortcut wiring ----------------------------------------------------------

    void refresh_data()
    {
        // Expected registration ids, sorted. The base set is 1, 2 and 4. An image-capable model
        // adds 5, profiles take ids from 100 up, and a live recording adds 3.
        QTest::addColumn<bool>("imageModel");
        QTest::addColumn<int>("profiles");
        QTest::addColumn<bool>("recording");
        QTest::addColumn<QList<quint32>>("expected");
        QTest::newRow("text model") << false << 0 << false << QList<quint32>{1, 2, 4};
        QTest::newRow("image model") << true << 0 << false << QList<quint32>{1, 2, 4, 5};
        QTest::newRow("three profiles") << false << 3 << false << QList<quint32>{1, 2, 4, 100, 101, 102};
        QTest::newRow("while recording") << false << 0 << true << QList<quint32>{1, 2, 3, 4};
    }

    void refresh()
    {
        QFETCH(bool, imageModel);
        QFETCH(int, profiles);
        QFETCH(bool, recording);
        QFETCH(QList<quint32>, expected);
        TestAppState &f = fixture();
        AppState &state = f.build();
        // In the recording row the recording is started before settings change, so the refresh
        // must keep cancel registered.
        if (recording)
            state.toggleRecording();

        AgentSettings settings = state.agentSettings();
        if (imageModel) {
            // The loop keeps the last LlamaCPP model with image support in catalogue order. The
            // check after it confirms one was found.
            for (const AgentModelDescriptor &model : AgentModelDescriptor::catalog())
                if (model.provider == AgentModelProvider::LlamaCPP && model.capabilities.images)
                    settings.selectedModelID = model.id;
            QVERIFY(settings.selectedModelID != QLatin1String("apple-system"));
        }
        for (int i = 0; i < profiles; ++i)
            settings.promptProfiles.append(
                {QUuid::createUuid(), QStringLiteral("Profile %1").arg(i), QStringLiteral("Prompt"),
                 KeyboardShortcutSetting{quint32(0x12 + i), QString::number(i + 1), false, true, true, false}});
        state.setAgentSettings(settings);

        QList<quint32> ids;
        for (const auto &registration : std::as_const(f.fakes.hotKeys->registrations))
            ids.append(registration.id);
        std::sort(ids.begin(), ids.end());
        QCOMPARE(ids, expected);

        // After the first profile is removed, the former second one is registered at 100. With
        // three profiles, two remain at 100 and 101, so 102 is gone.
        if (profiles > 1) {
            // Removing the first renumbers the others from 100.
            const quint32 secondKey = settings.promptProfiles.at(1).shortcut.keyCode;
            settings.promptProfiles.removeFirst();
            state.setAgentSettings(settings);
            QCOMPARE(f.fakes.hotKeys->registration(100)->keyCode, secondKey);
            QVERIFY(!f.fakes.hotKeys->registration(102));
        }
        // Changing the toggle shortcut during a recording re-registers everything, and cancel must
        // survive it until the recording is cancelled.
        if (recording) {
            // A shortcut changed meanwhile: cancel is still there.
            state.setToggleShortcut(KeyboardShortcutSetting{49, QStringLiteral("Space"), false, true, false, false});
            QVERIFY(cancelRegistered());
            state.cancelRecording();
            QVERIFY(!cancelRegistered());
        }
    }

    // While suspended, nothing is registered and a press of the toggle keys is not taken. A
    // shortcut changed during suspension is applied only on resume, and then starts a recording.
    void suspension()
    {
        TestAppState &f = fixture();
        AppState &state = f.build();
        state.setHotKeysSuspended(true);
        QVERIFY(f.fakes.hotKeys->registrations.isEmpty());
        // The toggle's keys start nothing while the settings screen records a shortcut.
        QVERIFY(!f.fakes.hotKeys->key(49, HotKeyModifier::Option));
        state.setToggleShortcut(KeyboardShortcutSetting{0x28, QStringLiteral("K"), false, true, false, false});
        QVERIFY(f.fakes.hotKeys->registrations.isEmpty());
        state.setHotKeysSuspended(false);
        QVERIFY(f.fakes.hotKeys->registration(HotKeyManager::ToggleId));
        QCOMPARE(f.fakes.hotKeys->registration(HotKeyManager::ToggleId)->keyCode, 0x28u);
        QVERIFY(f.fakes.hotKeys->key(0x28, HotKeyModifier::Option));
        // QTRY because the press reaches the state through queued turns, as guards() explains.
        QTRY_COMPARE(state.status().kind(), CaptureStatus::Kind::Recording);
        state.cancelRecording();
    }

    void guards_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("a Command generating") << "generating";
        QTest::newRow("a Command listening") << "listening";
        QTest::newRow("transcribing") << "processing";
    }

    void guards()
    {
        QFETCH(QString, situation);
        // A progress report for the fake engine. In the processing row, the status is still
        // Processing right after the second toggle.
        qputenv("FAKE_SPEECH_ENGINE_PROGRESS", "10");
        TestAppState &f = fixture();
        AppState &state = f.build();
        if (situation == QLatin1String("processing")) {
            state.toggleRecording();
            f.fakes.audioInput->pushSamples(QVector<qint16>(1600, 1200));
            state.toggleRecording();
            QCOMPARE(state.status().kind(), CaptureStatus::Kind::Processing);
        } else {
            state.setAgentPhase(situation == QLatin1String("generating") ? AgentPhase::Generating : AgentPhase::Listening);
        }
        // The overlay's show count and the input's start count before the press; neither may rise.
        const int shows = f.overlay ? int(f.overlay->calls.count(QStringLiteral("show"))) : 0;
        const int starts = f.fakes.audioInput->starts;

        // The toggle shortcut, delivered through the hot-key callbacks.
        QVERIFY(f.fakes.hotKeys->key(49, HotKeyModifier::Option));
        // The press goes through two queued turns (the manager's, then the state's); a
        // marker queued the same way behind it arrives after the call was made.
        bool delivered = false;
        QMetaObject::invokeMethod(
            this, [&] { QMetaObject::invokeMethod(this, [&] { delivered = true; }, Qt::QueuedConnection); },
            Qt::QueuedConnection);
        // QTRY runs the event loop until the marker has run, by which time the press has been
        // handled.
        QTRY_VERIFY(delivered);
        QCOMPARE(f.fakes.audioInput->starts, starts);
        QCOMPARE(f.overlay ? int(f.overlay->calls.count(QStringLiteral("show"))) : 0, shows);
        // A press during transcription neither stops nor restarts it; the test then waits for the
        // end so cleanup finds no file. In the Command rows the status stays Idle, and the phase
        // is reset.
        if (situation == QLatin1String("processing")) {
            QCOMPARE(state.status().kind(), CaptureStatus::Kind::Processing);
            QTRY_VERIFY_WITH_TIMEOUT(finished(state), 20000);
        } else {
            QCOMPARE(state.status().kind(), CaptureStatus::Kind::Idle);
            state.setAgentPhase(AgentPhase::Idle);
        }
    }

    // Key 49 with Option and Control is the push-to-talk chord here. The press starts a recording,
    // and the release stops it and transcribes.
    void pushToTalk()
    {
        TestAppState &f = fixture();
        AppState &state = f.build();
        const HotKeyModifiers optionControl = HotKeyModifier::Option | HotKeyModifier::Control;
        QVERIFY(f.fakes.hotKeys->key(49, optionControl, HotKeyEventKind::Pressed));
        QTRY_COMPARE(state.status().kind(), CaptureStatus::Kind::Recording);
        QVERIFY(state.pushToTalkActive());
        f.fakes.audioInput->pushSamples(QVector<qint16>(1600, 900));
        QVERIFY(f.fakes.hotKeys->key(49, optionControl, HotKeyEventKind::Released));
        QTRY_VERIFY_WITH_TIMEOUT(finished(state), 20000);
        QCOMPARE(state.status(), CaptureStatus::success(spokenText));
        QVERIFY(!state.pushToTalkActive());
    }

    // Push-to-talk does not take over a toggle recording. pushToTalkActive stays false, so the
    // release leaves the recording running.
    void pushToTalkDuringAToggleRecording()
    {
        TestAppState &f = fixture();
        AppState &state = f.build();
        state.toggleRecording();
        state.beginPushToTalk();
        QVERIFY(!state.pushToTalkActive());
        state.endPushToTalk();
        // The release does not stop the toggle's recording.
        QCOMPARE(state.status().kind(), CaptureStatus::Kind::Recording);
        state.cancelRecording();
    }

    // The push-to-talk press fails on the microphone grant. A toggle recording begun while the key
    // is held must not be ended by that press's release.
    void aPressThatStartedNothingDoesNotEndALaterRecording()
    {
        TestAppState &f = fixture();
        AppState &state = f.build();
        f.permissions.microphone = false;
        state.beginPushToTalk();
        QCOMPARE(state.status().kind(), CaptureStatus::Kind::Error);
        // Still held; the toggle starts a recording meanwhile.
        f.permissions.microphone = true;
        state.toggleRecording();
        QCOMPARE(state.status().kind(), CaptureStatus::Kind::Recording);
        state.endPushToTalk();
        QCOMPARE(state.status().kind(), CaptureStatus::Kind::Recording);
        state.cancelRecording();
    }

    // The fake window system holds key 49 with Option, which the log message names Alt+Space. The
    // refusal is logged at registration during build(), so the ignored message must be set first.
    void refusedShortcutsArePublished()
    {
        TestAppState &f = fixture();
        // The window manager holds Alt+Space.
        f.fakes.hotKeys->takenElsewhere.append({49, HotKeyModifier::Option});
        QTest::ignoreMessage(QtInfoMsg, "The shortcut Alt+Space was refused: Another application already uses this shortcut.");
        AppState &state = f.build();
        QSignalSpy changed(&state, &AppState::refusedShortcutsChanged);
        QCOMPARE(state.refusedShortcuts(), QSet<KeyboardShortcutSetting>{state.toggleShortcut()});
        // The refusal is published to QML as a list property holding the refused toggle shortcut.
        const QVariantList published = state.property("refusedShortcuts").toList();
        QCOMPARE(published.size(), 1);
        QCOMPARE(published.first().value<KeyboardShortcutSetting>(), state.toggleShortcut());

        // Moving the toggle to K clears the refusal, and exactly one change signal follows.
        state.setToggleShortcut(KeyboardShortcutSetting{0x28, QStringLiteral("K"), false, true, false, false});
        QVERIFY(state.refusedShortcuts().isEmpty());
        QCOMPARE(changed.size(), 1);
    }
};

// A GUI-less test main: clipboard, windows, keystrokes and hot keys are all fakes here.
QTEST_GUILESS_MAIN(DictationFlowTest)
#include "tst_dictation_flow.moc"
