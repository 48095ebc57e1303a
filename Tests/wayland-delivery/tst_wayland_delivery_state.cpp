// What the program says in a Wayland session where a way to reach other programs is
// missing: no keystroke path, a clipboard nothing reads, a desktop that refused its
// keyboard, no window screenshot, activation that does nothing. Through the
// application state over fakes (the fake engine and runtime are real child processes).
#include "../command-flow/CommandHarness.h"
#include "Command/AgentCommandRules.h"
#include "Dictation/DictationFlowRules.h"
#include "Overlay/OverlayViewModel.h"
#include "Platform/HotKeyBackend.h"
#include "Services/Command/AgentContextCaptureService.h"

#include <QSignalSpy>
#include <algorithm>
#include <QTemporaryDir>
#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

// Drives a real AppState, built by CommandHarness over a fake desktop, through Dictation and
// Command runs in which one of the desktop's delivery paths is missing. Each test first sets the
// fake desktop's flags through shape, then calls h.start(). It toggles recording on, calls
// willHear, and toggles it off. It then waits up to runWait milliseconds (20 s, room for the fake
// engine and agent child processes) for a result. Overlay text, field contents, clipboard, History
// and the conversation store are then compared against the table row.
constexpr int runWait = 20000;
// The spoken text mixes accented, symbol and CJK characters, so the exact comparisons of field,
// clipboard and History check that it survives the UTF-8 trip through willHear unchanged.
const QString spoken = QStringLiteral("wörld ✓ 日本");
// shape seeds the clipboard with this text as if another program had copied it; unwritable rows
// expect it to still be there at the end.
const QString earlier = QStringLiteral("what the user had copied");
// The field's value when nothing was pasted; the pasted rows expect "Hello " + spoken + " new
// world", that is, the word brave replaced by the Dictation.
const QString fieldBefore = QStringLiteral("Hello brave new world");

// True on either terminal status, so QTRY waits end for rows that fail as well as rows that
// succeed; the caller then checks which one it was.
bool dictationFinished(const AppState &state)
{
    const auto kind = state.status().kind();
    return kind == CaptureStatus::Kind::Success || kind == CaptureStatus::Kind::Error;
}

// Which window is frontmost when the paste happens; Other moves focus to h.desktop.other only
// after recording started, so the captured target is still the fixture.
enum class Front { Target, Other };

} // namespace

// Registers Front with Qt's meta-type system so a QTest data column and QFETCH can carry it.
Q_DECLARE_METATYPE(Front)

class WaylandDeliveryStateTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_logFolder;

    // The desktop as the table row has it; the target is in front when recording starts.
    static void shape(CommandHarness &h, bool keystrokes, bool writable, bool activationWorks)
    {
        // Applies the row's three flags to the fake desktop before h.start(), so the state sees
        // them from its first step.
        h.desktop.keystrokes->available = keystrokes;
        h.desktop.windows->activationWorks = activationWorks;
        // The clipboard is seeded before the writable flag is set; the unwritable rows expect this
        // seed to be the clipboard's final text.
        h.desktop.clipboard->writeByOtherProgram({textItem(earlier)});
        h.desktop.clipboard->writable = writable;
    }

private Q_SLOTS:
    void init()
    {
        // init runs before every test function, so each one gets a fresh directory; replacing the
        // unique_ptr deletes the previous QTemporaryDir and, by its default, its files.
        m_logFolder = std::make_unique<QTemporaryDir>();
        // The fake agent child process reads this variable for where to write its log, so the path
        // must be set before any harness starts it.
        qputenv("SORVANE_FAKE_AGENT_LOG", m_logFolder->filePath(QStringLiteral("fake-agent.log")).toUtf8());
    }
    // Unset after each function so no later test or spawned process inherits a log path inside a
    // removed directory.
    void cleanup() { qunsetenv("SORVANE_FAKE_AGENT_LOG"); }

    void dictation_data()
    {
        // Each row gives the desktop's capabilities, the window in front at paste time, and the
        // overlay title, hint, field value and clipboard text expected afterwards.
        QTest::addColumn<bool>("keystrokes");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<bool>("activationWorks");
        QTest::addColumn<Front>("frontAtPaste");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("clipboard");

        // What the fake field holds after a successful paste of spoken.
        const QString pastedField = QStringLiteral("Hello ") + spoken + QStringLiteral(" new world");
        QTest::newRow("every path") << true << true << true << Front::Target << "Pasted" << "Copied and inserted"
                                    << pastedField << spoken;
        // Without keystrokes the text is only copied: the field keeps fieldBefore and the hint
        // tells the user to paste by hand.
        QTest::newRow("no keystroke path") << false << true << true << Front::Target << "Copied to clipboard"
                                           << "Press Ctrl+V to paste" << fieldBefore << spoken;
        // The compositor lets no one raise a window: the paste goes where the focus is
        // only while that is still the target.
        QTest::newRow("activation does nothing, target still in front")
            << true << true << false << Front::Target << "Pasted" << "Copied and inserted" << pastedField << spoken;
        // Activation fails and another window has focus, so sending the paste keystroke would hit
        // the wrong window; the run falls back to copy-only.
        QTest::newRow("activation does nothing, another window in front")
            << true << true << false << Front::Other << "Copied to clipboard" << "Press Ctrl+V to paste"
            << fieldBefore << spoken;
        // Nothing we write reaches anyone: said, kept in History, no keystroke (it would
        // paste what the user had copied).
        QTest::newRow("clipboard not writable") << true << false << true << Front::Target << "Needs attention"
                                                << "Click to see why and fix it" << fieldBefore << earlier;
        // With both paths gone the unwritable clipboard wins: the result is an error rather than a
        // copy-only success.
        QTest::newRow("clipboard not writable, no keystroke path")
            << false << false << true << Front::Target << "Needs attention" << "Click to see why and fix it"
            << fieldBefore << earlier;
    }
    // Accessibility would not make a paste happen where no keystroke can be sent: the
    // Dictation is copied without it. Where keystrokes can be sent it is still asked for.
    void accessibilityOffWhereNoKeystrokeCanBeSent_data()
    {
        QTest::addColumn<bool>("keystrokes");
        QTest::addColumn<bool>("refused");
        // refused is true only where keystrokes exist, since only then does accessibility stand in
        // the way.
        QTest::newRow("no keystroke path") << false << false;
        QTest::newRow("keystrokes") << true << true;
    }
    void accessibilityOffWhereNoKeystrokeCanBeSent()
    {
        QFETCH(bool, keystrokes);
        QFETCH(bool, refused);
        CommandHarness h;
        shape(h, keystrokes, true, true);
        // Both the app's stored permission and the fake desktop's trust are turned off, so neither
        // one can let the paste through.
        h.t.permissions.accessibility = false;
        h.desktop.accessibility->trusted = false;
        AppState &state = h.start();
        OverlayViewModel overlay;
        overlay.setState(&state);

        // Compared right after the call: the refusal comes synchronously, before any recording
        // starts.
        state.toggleRecording();
        if (refused) {
            QCOMPARE(state.status().kind(), CaptureStatus::Kind::Error);
            QCOMPARE(state.errorResolution()->message,
                     QStringLiteral("Accessibility access is required for automatic paste."));
            return;
        }
        QCOMPARE(state.status().kind(), CaptureStatus::Kind::Recording);
        // Queued before the second toggle so the fake engine transcribes this text when recording
        // stops.
        h.willHear(spoken.toUtf8());
        state.toggleRecording();
        QTRY_VERIFY_WITH_TIMEOUT(dictationFinished(state), runWait);
        QCOMPARE(state.status().kind(), CaptureStatus::Kind::Success);
        QCOMPARE(overlay.title(), QStringLiteral("Copied to clipboard"));
        QCOMPARE(overlay.hint(), QStringLiteral("Press Ctrl+V to paste"));
        QCOMPARE(h.desktop.clipboard->text(), std::optional(spoken));
        // No keystroke of any kind went out; the Dictation reached the user only through the
        // clipboard.
        QVERIFY(h.desktop.keystrokes->sent.isEmpty());
    }

    void dictation()
    {
        QFETCH(bool, keystrokes);
        QFETCH(bool, writable);
        QFETCH(bool, activationWorks);
        QFETCH(Front, frontAtPaste);
        QFETCH(QString, title);
        QFETCH(QString, hint);
        QFETCH(QString, field);
        QFETCH(QString, clipboard);

        CommandHarness h;
        shape(h, keystrokes, writable, activationWorks);
        AppState &state = h.start();
        OverlayViewModel overlay;
        overlay.setState(&state);

        state.toggleRecording();
        QCOMPARE(state.status().kind(), CaptureStatus::Kind::Recording);
        // While recording, the overlay names the window captured at start, which is the harness's
        // fixture target.
        QCOMPARE(overlay.hint(), QStringLiteral("Into Fixture"));
        // Focus moves only after the target was captured, so the paste step sees a target that is
        // no longer frontmost.
        if (frontAtPaste == Front::Other)
            h.desktop.windows->frontmost = h.desktop.other;
        h.willHear(spoken.toUtf8());
        state.toggleRecording();
        QTRY_VERIFY_WITH_TIMEOUT(dictationFinished(state), runWait);

        QCOMPARE(overlay.title(), title);
        QCOMPARE(overlay.hint(), hint);
        QCOMPARE(h.desktop.field.value, field);
        QCOMPARE(h.desktop.clipboard->text(), std::optional(clipboard));
        // "Pasted" only where a keystroke went out.
        QCOMPARE(state.lastDictationInserted(), !h.desktop.keystrokes->sent.isEmpty());
        // When either path is missing, no keystroke is sent and no window is asked to come forward
        // either.
        if (!keystrokes || !writable) {
            QVERIFY(h.desktop.keystrokes->sent.isEmpty());
            QVERIFY(h.desktop.windows->activationRequests.isEmpty());
        }
        if (!writable) {
            QCOMPARE(state.status().kind(), CaptureStatus::Kind::Error);
            QVERIFY(state.errorResolution());
            // The banner's text comes from the same rule function the app uses, so the test
            // follows any change in wording.
            QCOMPARE(state.errorResolution()->message, dictationflow::clipboardUnwritableMessage());
        } else {
            QCOMPARE(state.status().kind(), CaptureStatus::Kind::Success);
        }
        // The text is never lost.
        h.t.historyStore->waitForWrites();
        QCOMPARE(h.t.historyStore->items().size(), 1);
        QCOMPARE(h.t.historyStore->items().first().text, spoken);
    }

    void command_data()
    {
        QTest::addColumn<bool>("keystrokes");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<bool>("pasted");
        QTest::addColumn<bool>("needsPaste");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("banner");

        // pasted means the field changed; needsPaste means the answer sits on the clipboard
        // waiting for the user; an unwritable clipboard gives neither and shows a banner.
        QTest::newRow("every path") << true << true << true << false << "Hello, world" << "";
        QTest::newRow("no keystroke path") << false << true << false << true << "Hello, world" << "";
        QTest::newRow("clipboard not writable") << true << false << false << false << earlier
                                                << AgentCommandRules::clipboardUnwritableMessage();
        QTest::newRow("clipboard not writable, no keystroke path")
            << false << false << false << false << earlier << AgentCommandRules::clipboardUnwritableMessage();
    }
    void command()
    {
        QFETCH(bool, keystrokes);
        QFETCH(bool, writable);
        QFETCH(bool, pasted);
        QFETCH(bool, needsPaste);
        QFETCH(QString, clipboard);
        QFETCH(QString, banner);

        CommandHarness h;
        shape(h, keystrokes, writable, true);
        AppState &state = h.start();
        // false asks for no screenshot; the phase becomes Listening asynchronously, hence the
        // timed wait.
        state.toggleAgentRecording(false, std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Listening, runWait);
        // The fake agent answers "Hello, world" whatever was heard; these bytes only give the
        // engine something to transcribe.
        h.willHear("stream");
        state.toggleAgentRecording(false, std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);

        QCOMPARE(state.agentResultText(), QStringLiteral("Hello, world"));
        QCOMPARE(state.agentResultNeedsPaste(), needsPaste);
        QCOMPARE(h.desktop.clipboard->text(), std::optional(clipboard));
        // Pasting is detected by the field differing from fieldBefore.
        QCOMPARE(h.desktop.field.value != fieldBefore, pasted);
        // Only a paste chord (key "v") is ruled out; other keystrokes are not checked here.
        if (!pasted)
            QVERIFY(std::none_of(h.desktop.keystrokes->sent.begin(), h.desktop.keystrokes->sent.end(),
                                 [](const KeyChord &c) { return c.key == QLatin1String("v"); }));
        QCOMPARE(state.errorResolution() ? state.errorResolution()->message : QString(), banner);
        // The answer stays in the conversation, which is shown when it went nowhere else.
        const auto conversations = h.t.agentConversationStore->conversations();
        QCOMPARE(conversations.size(), 1);
        QCOMPARE(conversations.first().messages.last().text, QStringLiteral("Hello, world"));
        // lastPastedText is recorded only when the answer actually landed in the field.
        QCOMPARE(conversations.first().lastPastedText,
                 pasted ? std::optional(QStringLiteral("Hello, world")) : std::nullopt);
        // With the clipboard unwritable, the panel is asked to show the result, since it has
        // nowhere else to go.
        if (!writable)
            QVERIFY(!h.panelCalls().filter(QStringLiteral("showResult")).isEmpty());
    }

    // Where no keystroke can paste, a Command asks of accessibility only what reading the
    // selection needs: the accessibility bus on (GNOME), not a keystroke path.
    void commandWhereNoKeystrokeCanBeSent_data()
    {
        QTest::addColumn<bool>("accessibility");
        QTest::addColumn<bool>("selectedText");
        QTest::addColumn<QString>("refusal");
        // Only reading selected text with accessibility off is refused; the row without selected
        // text runs despite accessibility being off.
        QTest::newRow("accessibility on, selected text") << true << true << QString();
        QTest::newRow("accessibility off, no selected text") << false << false << QString();
        QTest::newRow("accessibility off, selected text")
            << false << true << QStringLiteral("Accessibility access is required to send selected text to Command.");
    }
    void commandWhereNoKeystrokeCanBeSent()
    {
        QFETCH(bool, accessibility);
        QFETCH(bool, selectedText);
        QFETCH(QString, refusal);
        CommandHarness h;
        // No keystrokes, but the clipboard is writable and activation works.
        shape(h, false, true, true);
        AgentSettings settings;
        // Automatic paste is asked for, yet with no keystroke path the run must end copy-only,
        // with needsPaste set.
        settings.automaticPaste = true;
        settings.includeSelectedText = selectedText;
        h.setAgentSettings(settings);
        h.t.permissions.accessibility = accessibility;
        h.desktop.accessibility->trusted = accessibility;
        AppState &state = h.start();

        state.toggleAgentRecording(false, std::nullopt);
        // A refusal comes synchronously from the first toggle, and the recorder is never started.
        if (!refusal.isEmpty()) {
            QCOMPARE(state.agentPhase(), AgentPhase::Error);
            QCOMPARE(state.errorResolution() ? state.errorResolution()->message : QString(), refusal);
            QCOMPARE(h.recorderStarts(), 0);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Listening, runWait);
        h.willHear("stream");
        state.toggleAgentRecording(false, std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);
        QCOMPARE(h.desktop.clipboard->text(), std::optional(QStringLiteral("Hello, world")));
        QVERIFY(state.agentResultNeedsPaste());
    }

    // No screenshot path: said before the microphone opens, by the shortcut and the camera.
    void screenshotUnavailable()
    {
        CommandHarness h;
        // Both unavailable and ungranted, so the refusal cannot come from a missing permission
        // that a prompt could fix.
        h.desktop.capture->available = false;
        h.desktop.capture->granted = false;
        AppState &state = h.start();

        // true asks for a screenshot; the refusal comes before the microphone opens and before any
        // screen-capture access request.
        state.toggleAgentRecording(true, std::nullopt);
        QCOMPARE(state.agentPhase(), AgentPhase::Error);
        QCOMPARE(state.agentPhaseDetail(), QStringLiteral("A screenshot is not available on this desktop."));
        QCOMPARE(h.recorderStarts(), 0);
        QCOMPARE(h.desktop.capture->accessRequests, 0);
        QVERIFY(state.errorResolution());
        QCOMPARE(state.errorResolution()->message, AgentCommandRules::screenshotUnavailableMessage());

        // The camera button's path fails with the same sentence, again without asking for access.
        const auto camera = awaitTask(state.captureAgentScreenshotAttachment());
        QVERIFY(!camera);
        QCOMPARE(camera.error(), QStringLiteral("A screenshot is not available on this desktop."));
        QCOMPARE(h.desktop.capture->accessRequests, 0);

        // The plain Command still runs.
        state.toggleAgentRecording(false, std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Listening, runWait);
        QCOMPARE(h.recorderStarts(), 1);
    }

    void screenshotRefusalComesFirst()
    {
        // The other start conditions keep their defaults, which the last check shows are refused
        // for some other reason too.
        AgentCommandRules::StartConditions conditions;
        conditions.includeScreenshot = true;
        conditions.screenshotAvailable = false;
        // Nothing else is ready either: what no grant mends is told first.
        const auto refusal = AgentCommandRules::startRefusal(conditions);
        QVERIFY(refusal);
        QCOMPARE(refusal->message, AgentCommandRules::screenshotUnavailableMessage());
        conditions.includeScreenshot = false;
        // With the screenshot no longer asked for, a different refusal is reported, so the
        // screenshot one was ranked ahead of it.
        QVERIFY(AgentCommandRules::startRefusal(conditions)->message != AgentCommandRules::screenshotUnavailableMessage());
    }

    // The desktop refused its keyboard: told once a run, whatever else was shown since.
    void keystrokeRefusalToldOnce()
    {
        CommandHarness h;
        AppState &state = h.start();
        QVERIFY(!state.errorResolution());
        state.tellKeystrokesRefused();
        QVERIFY(state.errorResolution());
        QCOMPARE(state.errorResolution()->message, dictationflow::keystrokesRefusedMessage());
        state.setErrorResolution(std::nullopt);
        QVERIFY(!state.errorResolution());
        // After the banner was cleared, a second refusal shows nothing: the message appears only
        // once per state instance.
        state.tellKeystrokesRefused();
        QVERIFY(!state.errorResolution());
    }

    // No copy keystroke in a Wayland session: what AT-SPI and PRIMARY do not give is not read.
    void noCopyKeystrokeInWayland_data()
    {
        QTest::addColumn<QByteArray>("waylandDisplay");
        QTest::addColumn<bool>("copies");
        QTest::newRow("X11 session") << QByteArray() << true;
        QTest::newRow("Wayland session") << QByteArray("wayland-1") << false;
    }
    void noCopyKeystrokeInWayland()
    {
        QFETCH(QByteArray, waylandDisplay);
        QFETCH(bool, copies);
        // defaultOptions reads the session variables, so they are set just for that call and
        // restored right after it, before any other code runs.
        const QByteArray savedDisplay = qgetenv("WAYLAND_DISPLAY");
        const QByteArray savedType = qgetenv("XDG_SESSION_TYPE");
        qunsetenv("XDG_SESSION_TYPE");
        if (waylandDisplay.isEmpty())
            qunsetenv("WAYLAND_DISPLAY");
        else
            qputenv("WAYLAND_DISPLAY", waylandDisplay);
        AgentContextCaptureService::Options options = AgentContextCaptureService::defaultOptions();
        qputenv("WAYLAND_DISPLAY", savedDisplay);
        qputenv("XDG_SESSION_TYPE", savedType);
        QCOMPARE(options.copyKeystroke, copies);

        // An element that shows no text: only a copy keystroke could read its selection.
        FakeDesktop desktop;
        CapturePlatform platform = desktop.makePlatform();
        desktop.accessibility->hasText = false;
        AgentContextCaptureService service(platform, options);
        const AgentTargetSnapshot target = service.captureTarget();
        const std::optional<QString> text = awaitTask(service.selectedText(target));
        QCOMPARE(text.has_value(), copies);
        // In the X11 row a keystroke went out; in the Wayland row the keyboard recorded none.
        QCOMPARE(desktop.keystrokes->sent.isEmpty(), !copies);
    }
};

QTEST_MAIN(WaylandDeliveryStateTest)
#include "tst_wayland_delivery_state.moc"
