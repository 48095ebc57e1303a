// Follow-ups, where their answers go, and how a Command starts and ends, through the
// application state on the real runtime program, which asks a loopback chat provider:
// a spoken instruction heard by the fake speech engine, the answer pasted into the fake
// desktop's text field.
#include "../command-flow/CommandHarness.h"
#include "FakeChatServer.h"
#include "Shared/AppPaths.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

constexpr int runWait = 30000;
const QString openAIService = QStringLiteral("com.sorvane.local.openai-api");
const QString openAIAccount = QStringLiteral("OPENAI_API_KEY");
const QString openAIKey = QStringLiteral("sk-test-0123456789abcdefghij");
const QByteArray chatPath = "/v1/chat/completions";
const QList<AgentContextAttachment> noAttachments;

// The application state on the built runtime with a cloud model whose key is stored.
struct RealRuntimeHarness : CommandHarness {
    explicit RealRuntimeHarness(AgentSettings settings = AgentSettings(), bool keyStored = true)
    {
        t.runtimeExecutable = QDir(buildDirectory()).filePath(QStringLiteral("libexec/sorvane/sorvane-agent"));
        if (keyStored)
            storeKey(openAIService, openAIAccount, openAIKey);
        settings.writingProvider = AgentWritingProvider::OpenAI;
        setAgentSettings(settings);
    }

    // This program's own window in front, with the keyboard focus in it.
    void bringOwnWindowForward()
    {
        RunningApplication own;
        own.processId = QCoreApplication::applicationPid();
        own.name = QStringLiteral("Sorvane");
        own.window = 0x300;
        own.windowClass = QStringLiteral("sorvane");
        desktop.windows->applications.append(own);
        desktop.windows->frontmost = own;
        desktop.accessibility->elementProcess = own.processId;
    }
    // The other application in front, its own field focused (which the fixture's
    // keystrokes do not reach).
    void bringOtherForward()
    {
        desktop.windows->frontmost = desktop.other;
        desktop.accessibility->elementProcess = desktop.other.processId;
    }
    void bringTargetForward()
    {
        desktop.windows->frontmost = desktop.target;
        desktop.accessibility->elementProcess = desktop.target.processId;
    }

    // A spoken Command, from the first press to the second.
    void speakCommand(const QByteArray &instruction, bool screenshot = false)
    {
        AppState &state = t.state();
        state.toggleAgentRecording(screenshot, std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Listening, runWait);
        willHear(instruction);
        state.toggleAgentRecording(screenshot, std::nullopt);
    }

    QString lastNotice() const
    {
        const auto &shown = t.fakes.notifications->shown;
        return shown.isEmpty() ? QString() : shown.last().body;
    }
};

QJsonArray messagesOf(const FakeChatServer::Request &request)
{
    return request.json().value(QStringLiteral("messages")).toArray();
}

// The chat messages of one request without the system message, as "role: content" lines.
QStringList turnsOf(const FakeChatServer::Request &request)
{
    QStringList turns;
    for (const QJsonValue &message : messagesOf(request)) {
        const QString role = message.toObject().value(QStringLiteral("role")).toString();
        if (role != QLatin1String("system"))
            turns.append(role + QStringLiteral(": ") + message.toObject().value(QStringLiteral("content")).toString());
    }
    return turns;
}

QStringList pendingFiles()
{
    return QDir(AppPaths::agentAttachments() + QStringLiteral("/pending")).entryList(QDir::Files);
}

} // namespace

class FollowUpRunsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dataHome;
    std::unique_ptr<FakeChatServer> m_provider;
    // Replies for the provider's next requests, in order; then "Answer <n>" for the n-th request.
    QList<FakeChatServer::Reply> m_replies;

private Q_SLOTS:
    void initTestCase()
    {
        m_provider = std::make_unique<FakeChatServer>();
        m_provider->setHandler([this](const FakeChatServer::Request &) {
            if (!m_replies.isEmpty())
                return m_replies.takeFirst();
            return FakeChatServer::streamOf(
                {QStringLiteral("Answer "), QString::number(m_provider->requestsTo(chatPath).size())});
        });
        QVERIFY(m_provider->listen());
        qputenv("SORVANE_AGENT_OPENAI_BASE_URL", m_provider->url(QStringLiteral("/v1")).toString().toUtf8());
    }
    void init()
    {
        // The runtime's session store and the pending screenshots live here.
        m_dataHome = temporaryDataHome();
        m_replies.clear();
        m_provider->clearRequests();
    }

    // A conversation whose first run gave no answer is followed up with a fresh run of its
    // instructions and context, whose turns are then kept for the next follow-up.
    void aFollowUpToAnUnansweredConversationRunsAfresh_data()
    {
        QTest::addColumn<QString>("firstRun");
        QTest::newRow("failed") << QStringLiteral("failed");
        QTest::newRow("cancelled") << QStringLiteral("cancelled");
    }
    void aFollowUpToAnUnansweredConversationRunsAfresh()
    {
        QFETCH(QString, firstRun);
        FakeChatServer::Reply first = FakeChatServer::error(500, R"({"error":{"message":"overloaded"}})");
        if (firstRun == QLatin1String("cancelled"))
            first.silent = true;
        m_replies = {first};

        RealRuntimeHarness h;
        AppState &state = h.start();
        h.speakCommand("Translate to French");
        if (firstRun == QLatin1String("cancelled")) {
            QTRY_COMPARE_WITH_TIMEOUT(m_provider->requestsTo(chatPath).size(), 1, runWait);
            state.cancelRecording();
            QCOMPARE(state.agentPhase(), AgentPhase::Cancelled);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Error, runWait);
        }
        const auto conversationID = state.activeAgentConversationID();
        QVERIFY(conversationID);

        state.submitAgentFollowUp(QStringLiteral("Make it shorter"), noAttachments);
        QTRY_VERIFY_WITH_TIMEOUT(state.agentPhase() == AgentPhase::Completed || state.agentPhase() == AgentPhase::Error,
                                 runWait);
        QVERIFY2(state.agentPhase() == AgentPhase::Completed, qPrintable(state.agentPhaseDetail()));
        QCOMPARE(state.agentResultText(), QStringLiteral("Answer 2"));
        const QStringList fresh = turnsOf(m_provider->requestsTo(chatPath).last());
        QCOMPARE(fresh.size(), 1);
        QVERIFY(fresh.first().startsWith(QStringLiteral("user: Translate to French\n\nMake it shorter")));
        QVERIFY(fresh.first().contains(QStringLiteral("brave"))); // the first instruction's selected text

        state.submitAgentFollowUp(QStringLiteral("More formal"), noAttachments);
        QTRY_COMPARE_WITH_TIMEOUT(state.agentResultText(), QStringLiteral("Answer 3"), runWait);
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);
        const QStringList continued = turnsOf(m_provider->requestsTo(chatPath).last());
        QCOMPARE(continued.size(), 3);
        QCOMPARE(continued.at(0), fresh.first());
        QCOMPARE(continued.at(1), QStringLiteral("assistant: Answer 2"));
        QCOMPARE(continued.at(2), QStringLiteral("user: More formal"));
        QCOMPARE(state.activeAgentConversationID(), conversationID);
    }

    // The conversation window is this program's own: a spoken follow-up from it keeps the
    // conversation's target and replaces the earlier answer there.
    void aSpokenFollowUpAnswersInItsConversationsTarget()
    {
        RealRuntimeHarness h;
        AppState &state = h.start();
        h.speakCommand("Rewrite");
        QTRY_COMPARE_WITH_TIMEOUT(h.desktop.field.value, QStringLiteral("Hello Answer 1 new world"), runWait);
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);
        const auto conversationID = state.activeAgentConversationID();
        QVERIFY(conversationID);

        state.openAgentConversation(*conversationID);
        h.bringOwnWindowForward();
        const qsizetype keystrokesBefore = h.desktop.keystrokes->sent.size();
        state.startAgentFollowUpRecording();
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Listening, runWait);
        QCOMPARE(state.targetApplicationName(), QStringLiteral("Fixture"));
        // Nothing was copied out of this program's window.
        QCOMPARE(h.desktop.keystrokes->sent.size(), keystrokesBefore);
        h.willHear("Shorter");
        state.startAgentFollowUpRecording();

        QTRY_COMPARE_WITH_TIMEOUT(h.desktop.field.value, QStringLiteral("Hello Answer 2 new world"), runWait);
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);
        QVERIFY2(h.lastNotice().startsWith(QStringLiteral("Pasted into Fixture")), qPrintable(h.lastNotice()));
        QCOMPARE(h.t.agentConversationStore->conversation(*conversationID)->targetApplicationName, QStringLiteral("Fixture"));
        QCOMPARE(h.t.agentConversationStore->conversation(*conversationID)->lastPastedText, QStringLiteral("Answer 2"));
    }

    // A conversation opened from History answers in its own application, not in that of the
    // last Command.
    void aFollowUpFromHistoryAnswersInItsOwnApplication()
    {
        RealRuntimeHarness h;
        AppState &state = h.start();
        h.speakCommand("Rewrite");
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);
        const auto first = state.activeAgentConversationID();
        QVERIFY(first);
        QCOMPARE(h.desktop.field.value, QStringLiteral("Hello Answer 1 new world"));

        h.bringOtherForward();
        h.speakCommand("Summarise");
        QTRY_COMPARE_WITH_TIMEOUT(state.agentResultText(), QStringLiteral("Answer 2"), runWait);
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);
        QVERIFY(state.activeAgentConversationID() != first);

        state.openAgentConversation(*first);
        h.bringOwnWindowForward();
        state.submitAgentFollowUp(QStringLiteral("Shorter"), noAttachments);
        QTRY_COMPARE_WITH_TIMEOUT(h.desktop.field.value, QStringLiteral("Hello Answer 3 new world"), runWait);
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);
        QCOMPARE(h.desktop.windows->activationRequests.last().processId, h.desktop.target.processId);
        QVERIFY2(h.lastNotice().startsWith(QStringLiteral("Pasted into Fixture")), qPrintable(h.lastNotice()));
    }

    // After a restart nothing says where an earlier conversation's answers went: its
    // follow-up waits on the clipboard, and says so, rather than going into the
    // application of the last Command.
    void aFollowUpOfAnEarlierRunWaitsOnTheClipboard()
    {
        QTemporaryDir kept;
        const QString keptConversations = kept.filePath(QStringLiteral("conversations.json"));
        std::optional<QUuid> earlier;
        {
            AgentSettings settings;
            settings.automaticPaste = false;
            RealRuntimeHarness before(settings);
            AppState &state = before.start();
            before.speakCommand("Rewrite");
            QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);
            earlier = state.activeAgentConversationID();
            QVERIFY(earlier);
            const QString stored = before.t.agentConversationStore->filePath();
            QTRY_VERIFY_WITH_TIMEOUT(readFile(stored).contains("Answer 1"), runWait);
            QVERIFY(QFile::copy(stored, keptConversations));
        }

        AgentSettings settings;
        settings.copyResult = false;
        RealRuntimeHarness after(settings);
        QVERIFY(QFile::copy(keptConversations, after.t.folder.filePath(QStringLiteral("conversations.json"))));
        AppState &state = after.start();
        after.speakCommand("Summarise");
        QTRY_COMPARE_WITH_TIMEOUT(after.desktop.field.value, QStringLiteral("Hello Answer 2 new world"), runWait);
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);

        state.openAgentConversation(*earlier);
        after.bringOwnWindowForward();
        const qsizetype keystrokesBefore = after.desktop.keystrokes->sent.size();
        state.submitAgentFollowUp(QStringLiteral("Shorter"), noAttachments);
        QTRY_COMPARE_WITH_TIMEOUT(state.agentResultText(), QStringLiteral("Answer 3"), runWait);
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);
        QCOMPARE(after.desktop.field.value, QStringLiteral("Hello Answer 2 new world"));
        QCOMPARE(after.desktop.keystrokes->sent.size(), keystrokesBefore);
        QCOMPARE(after.desktop.clipboard->text().value_or(QString()), QStringLiteral("Answer 3"));
        QVERIFY(state.agentResultNeedsPaste());
        QVERIFY2(after.lastNotice().startsWith(QStringLiteral("Copied to the clipboard")), qPrintable(after.lastNotice()));
        QCOMPARE(after.t.agentConversationStore->conversation(*earlier)->lastPastedText, std::nullopt);
    }

    // Right after start, while the keyring is still being read, a cloud Command listens;
    // the run's own read of the key decides.
    void aCloudCommandWhileTheKeyringIsReadWaitsForIt_data()
    {
        QTest::addColumn<bool>("keyStored");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("key stored") << true << QStringLiteral("Answer 1");
        QTest::newRow("no key") << false << QStringLiteral("Add your OpenAI API key before using this model.");
    }
    void aCloudCommandWhileTheKeyringIsReadWaitsForIt()
    {
        QFETCH(bool, keyStored);
        QFETCH(QString, outcome);
        RealRuntimeHarness h(AgentSettings(), keyStored);
        h.t.lockKeyring();
        AppState &state = h.t.build();
        QVERIFY(!state.cloudKeysLoaded());

        state.toggleAgentRecording(false, std::nullopt);
        QVERIFY2(state.agentPhase() != AgentPhase::Error, qPrintable(state.agentPhaseDetail()));
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Listening, runWait);
        h.willHear("Rewrite");
        state.toggleAgentRecording(false, std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::LoadingModel, runWait);
        h.t.unlockKeyring();

        QTRY_VERIFY_WITH_TIMEOUT(state.agentPhase() == AgentPhase::Completed || state.agentPhase() == AgentPhase::Error,
                                 runWait);
        QCOMPARE(keyStored ? state.agentResultText() : state.agentPhaseDetail(), outcome);
        if (keyStored)
            QCOMPARE(m_provider->requestsTo(chatPath).first().headers.value("authorization"), "Bearer " + openAIKey.toUtf8());
        else
            QVERIFY(m_provider->requestsTo(chatPath).isEmpty());
    }

    // A screenshot waits in the pending folder only while its Command listens: however the
    // Command ends it goes, and what a stopped program left there goes at start.
    void everyEndOfACommandRemovesItsPendingScreenshot_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("cancelled while listening") << QStringLiteral("cancel");
        QTest::newRow("nothing heard") << QStringLiteral("silence");
        QTest::newRow("answered") << QStringLiteral("answer");
    }
    void everyEndOfACommandRemovesItsPendingScreenshot()
    {
        QFETCH(QString, end);
        const QString leftOver = AppPaths::agentAttachments() + QStringLiteral("/pending/left-over.png");
        QVERIFY(writeFile(leftOver, "png"));
        RealRuntimeHarness h;
        AppState &state = h.start();
        QVERIFY(!QFile::exists(leftOver));

        state.toggleAgentRecording(true, std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Listening, runWait);
        QCOMPARE(pendingFiles().size(), 1);
        if (end == QLatin1String("cancel")) {
            state.cancelRecording();
            QCOMPARE(state.agentPhase(), AgentPhase::Cancelled);
        } else {
            h.willHear(end == QLatin1String("answer") ? "Describe" : "");
            state.toggleAgentRecording(true, std::nullopt);
            QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(),
                                      end == QLatin1String("answer") ? AgentPhase::Completed : AgentPhase::Error, runWait);
        }
        QCOMPARE(pendingFiles(), QStringList());
    }

    // Esc while a complete answer is pasted: the cancel shortcut was let go when the
    // answer came, and the answer is delivered and announced all the same.
    void escWhileTheAnswerIsPastedDoesNotCancelIt()
    {
        RealRuntimeHarness h;
        AppState &state = h.start();
        std::optional<bool> cancelHeldAtPaste;
        const auto paste = h.desktop.keystrokes->onSend;
        h.desktop.keystrokes->onSend = [&](const KeyChord &chord) {
            if (chord.key == QLatin1String("v") && !cancelHeldAtPaste) {
                cancelHeldAtPaste = h.cancelRegistered();
                // Esc pressed as the paste goes out.
                h.t.fakes.hotKeys->send(HotKeyManager::CancelId, HotKeyEventKind::Pressed);
            }
            paste(chord);
        };
        h.speakCommand("Rewrite");
        QTRY_VERIFY_WITH_TIMEOUT(cancelHeldAtPaste.has_value(), runWait);
        QCOMPARE(*cancelHeldAtPaste, false);
        QTRY_VERIFY_WITH_TIMEOUT(state.agentPhase() == AgentPhase::Completed || state.agentPhase() == AgentPhase::Cancelled,
                                 runWait);
        QCOMPARE(state.agentPhase(), AgentPhase::Completed);
        QCOMPARE(h.desktop.field.value, QStringLiteral("Hello Answer 1 new world"));
        QTRY_VERIFY_WITH_TIMEOUT(h.lastNotice().startsWith(QStringLiteral("Pasted into Fixture")), runWait);
        QVERIFY(!h.cancelRegistered());
    }
};

QTEST_GUILESS_MAIN(FollowUpRunsTest)
#include "tst_followup_runs.moc"
