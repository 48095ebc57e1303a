// A follow-up after a later turn that got no answer, through the application state on the
// built runtime program and a loopback chat provider: what the provider receives, and
// where the answer goes in the target's text field.
#include "../command-flow/CommandHarness.h"
#include "AwaitTask.h"
#include "ScriptedChatProvider.h"
#include "Shared/AppPaths.h"

#include <QDir>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

const QList<AgentContextAttachment> noAttachments;
constexpr int runWait = 30000;

using ReceivedTurn = ScriptedChatProvider::Turn;

} // namespace

class TruthFollowUpTurnsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dataHome;
    std::unique_ptr<ScriptedChatProvider> m_provider;

private Q_SLOTS:
    void initTestCase()
    {
        m_provider = std::make_unique<ScriptedChatProvider>();
        QVERIFY(m_provider->start());
    }
    void init()
    {
        // The runtime's session store and the pending screenshots live here.
        m_dataHome = temporaryDataHome();
        m_provider->reset();
    }

    // "Draft" is answered and pasted; "Make it formal", with a screenshot, fails or is
    // cancelled; "Try again" asks the model for both instructions, the screenshot
    // included, after the first exchange, and its answer takes the place of the pasted
    // one. The runtime keeps that turn as it was asked: the next follow-up continues it.
    void aFollowUpCarriesTheTurnThatGotNoAnswer_data()
    {
        QTest::addColumn<QString>("laterTurn");
        QTest::newRow("failed") << QStringLiteral("failed");
        QTest::newRow("cancelled") << QStringLiteral("cancelled");
    }
    void aFollowUpCarriesTheTurnThatGotNoAnswer()
    {
        QFETCH(QString, laterTurn);
        CommandHarness h;
        h.t.runtimeExecutable = QDir(buildDirectory()).filePath(QStringLiteral("libexec/sorvane/sorvane-agent"));
        h.storeKey(QStringLiteral("com.sorvane.local.openai-api"), QStringLiteral("OPENAI_API_KEY"),
                   QStringLiteral("sk-test-0123456789abcdefghij"));
        AgentSettings settings;
        settings.writingProvider = AgentWritingProvider::OpenAI;
        h.setAgentSettings(settings);
        AppState &state = h.start();
        QVERIFY(state.selectedAgentModel() && state.selectedAgentModel()->takesImages());

        state.toggleAgentRecording(false, std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Listening, runWait);
        h.willHear("Draft an email");
        state.toggleAgentRecording(false, std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(h.desktop.field.value, QStringLiteral("Hello Answer 1 new world"), runWait);
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);
        const auto conversationID = state.activeAgentConversationID();
        QVERIFY(conversationID);

        auto capturing = state.captureAgentScreenshotAttachment();
        const auto screenshot = awaitTask(std::move(capturing));
        QVERIFY2(screenshot, qPrintable(screenshot ? QString() : screenshot.error()));
        FakeChatServer::Reply refused = FakeChatServer::error(500, R"({"error":{"message":"overloaded"}})");
        refused.silent = laterTurn == QLatin1String("cancelled");
        m_provider->replies = {refused};
        state.submitAgentFollowUp(QStringLiteral("Make it formal"), QList<AgentContextAttachment>{screenshot.value()});
        if (refused.silent) {
            QTRY_COMPARE_WITH_TIMEOUT(m_provider->chats().size(), 2, runWait);
            state.cancelRecording();
            QCOMPARE(state.agentPhase(), AgentPhase::Cancelled);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Error, runWait);
        }
        QCOMPARE(h.desktop.field.value, QStringLiteral("Hello Answer 1 new world"));

        state.submitAgentFollowUp(QStringLiteral("Try again"), noAttachments);
        QTRY_VERIFY_WITH_TIMEOUT(state.agentPhase() == AgentPhase::Completed || state.agentPhase() == AgentPhase::Error,
                                 runWait);
        QVERIFY2(state.agentPhase() == AgentPhase::Completed, qPrintable(state.agentPhaseDetail()));
        const QList<ReceivedTurn> asked = ScriptedChatProvider::turnsOf(m_provider->chats().last());
        QCOMPARE(asked.size(), 3);
        QCOMPARE(asked.at(0).role, QStringLiteral("user"));
        QVERIFY2(asked.at(0).text.startsWith(QStringLiteral("Draft an email")), qPrintable(asked.at(0).text));
        QCOMPARE(asked.at(1).role, QStringLiteral("assistant"));
        QCOMPARE(asked.at(1).text, QStringLiteral("Answer 1"));
        QCOMPARE(asked.at(2).role, QStringLiteral("user"));
        QVERIFY2(asked.at(2).text.startsWith(QStringLiteral("Make it formal\n\nTry again")), qPrintable(asked.at(2).text));
        QVERIFY2(asked.at(2).text.contains(QStringLiteral("kind=\"screenshot\"")), qPrintable(asked.at(2).text));
        QCOMPARE(asked.at(2).images, 1);

        // The answer refines the one that was pasted, which still stood unchanged.
        const QString third = state.agentResultText();
        QCOMPARE(third, QStringLiteral("Answer 3"));
        QCOMPARE(h.desktop.field.value, QStringLiteral("Hello Answer 3 new world"));
        QCOMPARE(h.t.agentConversationStore->conversation(*conversationID)->lastPastedText, third);

        state.submitAgentFollowUp(QStringLiteral("Shorter"), noAttachments);
        QTRY_COMPARE_WITH_TIMEOUT(state.agentResultText(), QStringLiteral("Answer 4"), runWait);
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);
        const QList<ReceivedTurn> continued = ScriptedChatProvider::turnsOf(m_provider->chats().last());
        QCOMPARE(continued.size(), 5);
        QCOMPARE(continued.at(2).text, asked.at(2).text);
        QCOMPARE(continued.at(3).text, third);
        QCOMPARE(continued.at(4).text, QStringLiteral("Shorter"));
        QCOMPARE(continued.at(4).images, 0);
        QCOMPARE(h.desktop.field.value, QStringLiteral("Hello Answer 4 new world"));
    }
};

QTEST_GUILESS_MAIN(TruthFollowUpTurnsTest)
#include "tst_truth_followup_turns.moc"
