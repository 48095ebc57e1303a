// The application state ending while an answer or a dictation is pasted, or while a
// Command reads the selection: the state, its services and the fakes of the desktop go
// together, as each test's own do at its end, while the keystroke is held; letting the
// keystroke go afterwards must end the paste without touching anything that went.
#include "../command-flow/CommandHarness.h"

using namespace sorvane;
using namespace sorvane::testing;

namespace {

constexpr int runWait = 30000;

} // namespace

class FollowUpTeardownTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theStateGoesInTheMiddleOfAPaste_data()
    {
        QTest::addColumn<QString>("flow");
        QTest::addColumn<bool>("intoTerminal");
        QTest::addColumn<QString>("heldKeystroke");
        QTest::newRow("a Command's answer into a window") << "command" << false << "Ctrl+V";
        // A terminal pastes PRIMARY, which is put back once the terminal has read it.
        QTest::newRow("a Command's answer into a terminal") << "command" << true << "Shift+Insert";
        QTest::newRow("a dictation into a terminal") << "dictation" << true << "Shift+Insert";
        // The selection the application does not report is copied, and the clipboard put back.
        QTest::newRow("a Command's selection read by a copy") << "selection" << false << "Ctrl+C";
    }
    void theStateGoesInTheMiddleOfAPaste()
    {
        QFETCH(QString, flow);
        QFETCH(bool, intoTerminal);
        QFETCH(QString, heldKeystroke);

        KeystrokeHold hold;
        auto h = std::make_unique<CommandHarness>();
        FakeDesktop &desktop = h->desktop;
        desktop.keystrokes->hold = &hold;
        if (flow == QLatin1String("selection"))
            desktop.accessibility->hasText = false; // read by a copy
        if (intoTerminal) {
            desktop.target.windowClass = QStringLiteral("XTerm");
            desktop.target.windowInstance = QStringLiteral("xterm");
            desktop.windows->applications = {desktop.target, desktop.other};
            desktop.windows->frontmost = desktop.target;
        }
        AppState &state = h->start();

        if (flow == QLatin1String("dictation")) {
            h->willHear("Dictated words");
            state.toggleRecording();
            h->t.fakes.audioInput->pushSamples(QVector<qint16>(1600, 1200));
            state.toggleRecording();
        } else {
            state.toggleAgentRecording(false, std::nullopt);
            if (flow == QLatin1String("command")) {
                QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Listening, runWait);
                h->willHear("stream");
                state.toggleAgentRecording(false, std::nullopt);
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(hold.held.size(), 1, runWait);
        QCOMPARE(displayName(hold.held.first()), heldKeystroke);

        h.reset();
        hold.release();
        QTRY_COMPARE_WITH_TIMEOUT(hold.letGo, 1, runWait);
        QCOMPARE(hold.held.size(), 1);
    }
};

QTEST_MAIN(FollowUpTeardownTest)
#include "tst_followup_teardown.moc"
