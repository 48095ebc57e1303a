// A keyring that could not be read at start (still locked at login, its unlock prompt
// dismissed) blocks nothing for the rest of the run: a cloud Command reads the key again,
// and that read decides. Through the application state on the built runtime program,
// which asks a loopback chat provider.
#include "../command-flow/CommandHarness.h"
#include "FakeChatServer.h"

#include <QDir>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

constexpr int runWait = 30000;
const QString openAIService = QStringLiteral("com.sorvane.local.openai-api");
const QString openAIAccount = QStringLiteral("OPENAI_API_KEY");
const QString openAIKey = QStringLiteral("sk-test-0123456789abcdefghij");
const QByteArray chatPath = "/v1/chat/completions";
const QString lockedRead =
    QStringLiteral("The OpenAI API key could not be read from the system keyring: The keyring is locked.");

} // namespace

class KeyringReadAgainTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dataHome;
    std::unique_ptr<FakeChatServer> m_provider;

private Q_SLOTS:
    void initTestCase()
    {
        m_provider = std::make_unique<FakeChatServer>();
        m_provider->setHandler([](const FakeChatServer::Request &) {
            return FakeChatServer::streamOf({QStringLiteral("Answer")});
        });
        QVERIFY(m_provider->listen());
        qputenv("SORVANE_AGENT_OPENAI_BASE_URL", m_provider->url(QStringLiteral("/v1")).toString().toUtf8());
    }
    void init()
    {
        m_dataHome = temporaryDataHome();
        m_provider->clearRequests();
    }

    void aCommandReadsTheKeyAgainAfterAFailedStart_data()
    {
        QTest::addColumn<bool>("keyStored");
        QTest::addColumn<bool>("unlockedSince");
        QTest::addColumn<QString>("outcome"); // the answer, or the failure's words
        QTest::newRow("unlocked since, key stored") << true << true << QStringLiteral("Answer");
        QTest::newRow("unlocked since, no key") << false << true
                                                << QStringLiteral("Add your OpenAI API key before using this model.");
        QTest::newRow("still locked") << true << false << lockedRead;
    }
    void aCommandReadsTheKeyAgainAfterAFailedStart()
    {
        QFETCH(bool, keyStored);
        QFETCH(bool, unlockedSince);
        QFETCH(QString, outcome);

        CommandHarness h;
        h.t.runtimeExecutable = QDir(buildDirectory()).filePath(QStringLiteral("libexec/sorvane/sorvane-agent"));
        if (keyStored)
            h.storeKey(openAIService, openAIAccount, openAIKey);
        AgentSettings settings;
        settings.writingProvider = AgentWritingProvider::OpenAI;
        h.setAgentSettings(settings);
        const QString read = QStringLiteral("read ") + openAIService;
        h.t.fakes.secretStore->failures.insert(read, SecretStore::Status::failed(2, QStringLiteral("The keyring is locked.")));
        AppState &state = h.start();

        // The start's read failed: the key's row says it could not be read, and never
        // that anything was updated; the writing provider stays chosen.
        QVERIFY(state.cloudKeysLoaded());
        QCOMPARE(state.apiKeys().loadError(AgentWritingProvider::OpenAI), lockedRead);
        QVERIFY(!state.isAPIKeyConfigured(AgentWritingProvider::OpenAI));
        QCOMPARE(state.agentSettings().writingProvider, AgentWritingProvider::OpenAI);

        if (unlockedSince)
            h.t.fakes.secretStore->failures.remove(read);
        const qsizetype readsBefore = h.t.fakes.secretStore->calls.count(read);

        // The press is not refused on the start's read: the Command listens.
        state.toggleAgentRecording(false, std::nullopt);
        QVERIFY2(state.agentPhase() != AgentPhase::Error, qPrintable(state.agentPhaseDetail()));
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Listening, runWait);
        h.willHear("Rewrite");
        state.toggleAgentRecording(false, std::nullopt);

        QTRY_VERIFY_WITH_TIMEOUT(state.agentPhase() == AgentPhase::Completed || state.agentPhase() == AgentPhase::Error,
                                 runWait);
        // The run read the key itself.
        QVERIFY(h.t.fakes.secretStore->calls.count(read) > readsBefore);
        const bool answered = keyStored && unlockedSince;
        QCOMPARE(answered ? state.agentResultText() : state.agentPhaseDetail(), outcome);
        if (answered) {
            QCOMPARE(m_provider->requestsTo(chatPath).first().headers.value("authorization"), "Bearer " + openAIKey.toUtf8());
            // What the run read is what is known of the key from now on.
            QVERIFY(state.isAPIKeyConfigured(AgentWritingProvider::OpenAI));
            QVERIFY(state.apiKeys().loadError(AgentWritingProvider::OpenAI).isEmpty());
        } else {
            QVERIFY(m_provider->requestsTo(chatPath).isEmpty());
            QVERIFY(state.errorResolution());
            QCOMPARE(state.errorResolution()->message, outcome);
            QCOMPARE(state.errorResolution()->destination, ErrorResolutionDestination::apiKeys(AgentWritingProvider::OpenAI));
            QCOMPARE(state.apiKeys().loadError(AgentWritingProvider::OpenAI), unlockedSince ? QString() : lockedRead);
        }
    }
};

QTEST_GUILESS_MAIN(KeyringReadAgainTest)
#include "tst_keyring_read_again.moc"
