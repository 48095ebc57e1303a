// Follow-ups after a turn that got no answer, through the application state on the built
// runtime program and a loopback chat provider, and the conversation window's model of
// what it shows under such a turn: a cancelled turn is asked again and says so; a turn
// refused for its own content (too large for the model, a screenshot that cannot be read)
// is left out of every later follow-up, which then succeed.
#include "../command-flow/CommandHarness.h"
#include "ScriptedChatProvider.h"
#include "Panels/AgentConversationViewModel.h"
#include "Panels/AgentMessageListModel.h"
#include "Services/Command/AgentConversationStore.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

const QList<AgentContextAttachment> noAttachments;
constexpr int runWait = 30000;

// The text of the last user message of the provider's last chat, and its images.
ScriptedChatProvider::Turn lastUserTurn(const ScriptedChatProvider &provider)
{
    const QList<ScriptedChatProvider::Turn> turns = ScriptedChatProvider::turnsOf(provider.chats().last());
    for (auto turn = turns.crbegin(); turn != turns.crend(); ++turn)
        if (turn->role == QLatin1String("user"))
            return *turn;
    return {};
}

QStringList setAsideNotes(AgentMessageListModel &messages)
{
    QStringList notes;
    for (int row = 0; row < messages.rowCount(); ++row)
        notes.append(messages.data(messages.index(row), AgentMessageListModel::SetAsideNoteRole).toString());
    return notes;
}

} // namespace

class DepthFollowUpsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dataHome;
    std::unique_ptr<ScriptedChatProvider> m_provider;

    // A conversation answered once ("Answer 1"), shown in the conversation window.
    AppState &answeredConversation(CommandHarness &h)
    {
        h.t.runtimeExecutable = QDir(buildDirectory()).filePath(QStringLiteral("libexec/sorvane/sorvane-agent"));
        h.storeKey(QStringLiteral("com.sorvane.local.openai-api"), QStringLiteral("OPENAI_API_KEY"),
                   QStringLiteral("sk-test-0123456789abcdefghij"));
        AgentSettings settings;
        settings.writingProvider = AgentWritingProvider::OpenAI;
        h.setAgentSettings(settings);
        AppState &state = h.start();
        state.toggleAgentRecording(false, std::nullopt);
        QTest::qWaitFor([&] { return state.agentPhase() == AgentPhase::Listening; }, runWait);
        h.willHear("Draft an email");
        state.toggleAgentRecording(false, std::nullopt);
        QTest::qWaitFor([&] { return state.agentPhase() == AgentPhase::Completed; }, runWait);
        return state;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_provider = std::make_unique<ScriptedChatProvider>();
        QVERIFY(m_provider->start());
    }
    void init()
    {
        m_dataHome = temporaryDataHome();
        m_provider->reset();
    }

    // "Translate to German", Esc, "Translate to French": the window said under the
    // cancelled turn that the next follow-up sends it again, and it does.
    void aCancelledTurnSaysItIsSentAgain()
    {
        CommandHarness h;
        AppState &state = answeredConversation(h);
        QCOMPARE(state.agentPhase(), AgentPhase::Completed);
        AgentConversationViewModel window(state);
        QVERIFY(window.isAvailable());

        FakeChatServer::Reply silent;
        silent.silent = true;
        m_provider->replies = {silent};
        state.submitAgentFollowUp(QStringLiteral("Translate to German"), noAttachments);
        QTRY_COMPARE_WITH_TIMEOUT(m_provider->chats().size(), 2, runWait);
        QVERIFY(window.failure().isEmpty()); // nothing while it runs
        state.cancelRecording();
        QCOMPARE(state.agentPhase(), AgentPhase::Cancelled);
        QCOMPARE(window.failure(), QStringLiteral("The Command was cancelled."));
        QCOMPARE(window.failureNote(), QStringLiteral("No answer. A follow-up sends this instruction again, before yours."));

        state.submitAgentFollowUp(QStringLiteral("Translate to French"), noAttachments);
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);
        QVERIFY2(lastUserTurn(*m_provider)
                     .text.startsWith(QStringLiteral("Translate to German\n\nTranslate to French")),
                 qPrintable(lastUserTurn(*m_provider).text));
        QVERIFY(window.failure().isEmpty());
        QVERIFY(window.failureNote().isEmpty());
    }

    // A turn the model refused for its own content is not sent with any later follow-up:
    // the next one is answered, and so is the one after it.
    void aTurnThatFailedByItsContentIsLeftOut_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("failure");
        QTest::newRow("too large for the context")
            << "too large" << "The selected context is too large for this writing model.";
        QTest::newRow("unreadable screenshot")
            << "unreadable screenshot" << "The screenshot for this Command could not be read. Try the Command again.";
    }
    void aTurnThatFailedByItsContentIsLeftOut()
    {
        QFETCH(QString, cause);
        QFETCH(QString, failure);
        CommandHarness h;
        AppState &state = answeredConversation(h);
        QCOMPARE(state.agentPhase(), AgentPhase::Completed);
        const QUuid conversationID = *state.activeAgentConversationID();
        AgentConversationViewModel window(state);

        QList<AgentContextAttachment> attachments;
        if (cause == QLatin1String("too large")) {
            m_provider->replies = {FakeChatServer::error(
                400, R"({"error":{"code":"context_length_exceeded","message":"The maximum context length is 8192 tokens."}})")};
        } else {
            // A screenshot whose file went before the runtime read it.
            AgentContextAttachment screenshot;
            screenshot.id = QUuid::createUuid();
            screenshot.kind = AgentAttachmentKind::Screenshot;
            screenshot.displayName = QStringLiteral("Window screenshot");
            screenshot.filePath = QDir(h.t.agentConversationStore->attachmentFolder(conversationID))
                                      .filePath(QStringLiteral("gone.png"));
            screenshot.createdAt = QDateTime::currentDateTimeUtc();
            attachments = {screenshot};
        }
        const int asked = int(m_provider->chats().size());
        state.submitAgentFollowUp(QStringLiteral("Summarise the whole book"), attachments);
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Error, runWait);
        QCOMPARE(state.agentPhaseDetail(), failure);
        QCOMPARE(window.failure(), failure);
        QCOMPARE(window.failureNote(), QStringLiteral("No answer. Follow-ups leave this instruction and its context out."));
        QCOMPARE(setAsideNotes(*window.messages()),
                 (QStringList{QString(), QString(), QStringLiteral("Not sent with follow-ups")}));

        state.submitAgentFollowUp(QStringLiteral("Shorter"), noAttachments);
        QTRY_VERIFY_WITH_TIMEOUT(state.agentPhase() == AgentPhase::Completed || state.agentPhase() == AgentPhase::Error,
                                 runWait);
        QVERIFY2(state.agentPhase() == AgentPhase::Completed, qPrintable(state.agentPhaseDetail()));
        const auto sent = lastUserTurn(*m_provider);
        QCOMPARE(sent.text, QStringLiteral("Shorter"));
        QCOMPARE(sent.images, 0);
        QCOMPARE(state.agentResultText(), QStringLiteral("Answer %1").arg(m_provider->chats().size()));
        QVERIFY(m_provider->chats().size() > asked);
        QVERIFY(window.failure().isEmpty());
        // Still marked after the answer, and kept in the file.
        QCOMPARE(setAsideNotes(*window.messages()).at(2), QStringLiteral("Not sent with follow-ups"));
        AgentConversationStore::Options stored = AgentConversationStore::defaultOptions();
        stored.filePath = h.t.agentConversationStore->filePath();
        stored.attachmentsRoot = h.t.agentConversationStore->attachmentsRoot();
        stored.loadInBackground = false;
        AgentConversationStore reread(stored);
        QVERIFY(reread.conversation(conversationID));
        QVERIFY(reread.conversation(conversationID)->messages.at(2).setAside);

        state.submitAgentFollowUp(QStringLiteral("Friendlier"), noAttachments);
        QTRY_VERIFY_WITH_TIMEOUT(state.agentPhase() == AgentPhase::Completed || state.agentPhase() == AgentPhase::Error,
                                 runWait);
        QVERIFY2(state.agentPhase() == AgentPhase::Completed, qPrintable(state.agentPhaseDetail()));
        QCOMPARE(lastUserTurn(*m_provider).text, QStringLiteral("Friendlier"));
    }

    // A follow-up that fails in the conversation window on show is told there, under its
    // turn: no pill pops over the window; with the window closed the pill tells it.
    void aFailedFollowUpInTheOpenWindowShowsNoPill_data()
    {
        QTest::addColumn<bool>("windowOpen");
        QTest::newRow("window open") << true;
        QTest::newRow("window closed") << false;
    }
    void aFailedFollowUpInTheOpenWindowShowsNoPill()
    {
        QFETCH(bool, windowOpen);
        CommandHarness h;
        AppState &state = answeredConversation(h);
        QCOMPARE(state.agentPhase(), AgentPhase::Completed);
        state.setAgentPanelVisible(windowOpen);
        m_provider->replies = {FakeChatServer::error(500, R"({"error":{"message":"overloaded"}})")};
        state.submitAgentFollowUp(QStringLiteral("Make it formal"), noAttachments);
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Error, runWait);
        QCOMPARE(h.overlayPresented(), !windowOpen);
        QVERIFY(state.errorResolution()); // the banner keeps it either way
        AgentConversationViewModel window(state);
        QVERIFY(!window.failure().isEmpty());
        QCOMPARE(window.failureNote(), QStringLiteral("No answer. A follow-up asks again."));
    }
};

QTEST_MAIN(DepthFollowUpsTest)
#include "tst_depth_followups.moc"
