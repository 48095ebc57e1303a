// What the overlay, the banners and the conversation window's header say around a
// Command, through the application state on the scripted runtime: a refused Command
// right after a Dictation, a refused spoken follow-up, the runtime's warnings on one
// line, a refusal's banner once its cause is mended, and the model a saved key makes
// active.
#include "../command-flow/CommandHarness.h"
#include "Panels/AgentConversationViewModel.h"

#include <QTemporaryDir>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

const QList<AgentContextAttachment> noAttachments;
constexpr int runWait = 20000;
const QString openAIAccount = QStringLiteral("OPENAI_API_KEY");
const QString openAIKey = QStringLiteral("sk-test-0123456789abcdefghij");

// A Command spoken into the fake desktop's target, with what the fake engine hears.
void runCommand(CommandHarness &h, const QByteArray &transcript)
{
    AppState &state = h.t.state();
    state.toggleAgentRecording(false, std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Listening, runWait);
    h.willHear(transcript);
    state.toggleAgentRecording(false, std::nullopt);
}

QString bannerText(const AppState &state)
{
    return state.errorResolution() ? state.errorResolution()->message : QString();
}

// Saves the OpenAI key as the settings screen does; the line its row shows then, or
// nothing when the save did not end in time.
std::optional<QString> saveOpenAIKey(AppState &state)
{
    std::optional<QString> shown;
    const QMetaObject::Connection connection = QObject::connect(
        &state.apiKeys(), &APIKeyOperations::finished,
        [&](AgentWritingProvider, bool, bool succeeded, const QString &message) {
            shown = succeeded ? message : QStringLiteral("failed: ") + message;
        });
    if (state.apiKeys().save(AgentWritingProvider::OpenAI, openAIKey))
        QTest::qWaitFor([&] { return shown.has_value(); }, runWait);
    QObject::disconnect(connection);
    return shown;
}

// The harness before start(), set up for one of the refusals below.
void prepareRefusal(CommandHarness &h, const QString &refusal)
{
    AgentSettings settings;
    if (refusal == QLatin1String("no writing model")) {
        // A new user on this computer: no on-device model and no other model chosen.
        h.t.onDeviceModel = false;
    } else if (refusal == QLatin1String("no microphone")) {
        h.t.permissions.microphone = false;
    }
    h.setAgentSettings(settings);
}

} // namespace

class TruthOverlayStateTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_logFolder;

private Q_SLOTS:
    void init()
    {
        m_logFolder = std::make_unique<QTemporaryDir>();
        qputenv("SORVANE_FAKE_AGENT_LOG", m_logFolder->filePath(QStringLiteral("fake-agent.log")).toUtf8());
    }

    // A Command refused while a Dictation's result is still on show takes the overlay:
    // the Dictation's status goes back to idle, the pill shows the refusal, a click on it
    // leads to where it is mended, and the next refusal shows itself the same way.
    void aRefusedCommandAfterADictationShowsItself_data()
    {
        QTest::addColumn<QString>("dictation");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("message");
        QTest::addColumn<AppSection>("section");
        QTest::addColumn<SettingsArea>("area");
        QTest::newRow("pasted, then no writing model")
            << "pasted" << "no writing model" << "Choose a writing model." << AppSection::Models << SettingsArea::Account;
        QTest::newRow("nothing heard, then no writing model")
            << "nothing heard" << "no writing model" << "Choose a writing model." << AppSection::Models
            << SettingsArea::Account;
    }
    void aRefusedCommandAfterADictationShowsItself()
    {
        QFETCH(QString, dictation);
        QFETCH(QString, refusal);
        QFETCH(QString, message);
        QFETCH(AppSection, section);
        QFETCH(SettingsArea, area);
        CommandHarness h;
        prepareRefusal(h, refusal);
        AppState &state = h.start();
        state.setSelectedSettingsArea(SettingsArea::Behaviour);

        state.toggleRecording();
        QTRY_COMPARE_WITH_TIMEOUT(state.status().kind(), CaptureStatus::Kind::Recording, runWait);
        h.willHear(dictation == QLatin1String("pasted") ? "hello there" : "");
        state.toggleRecording();
        const CaptureStatus::Kind finished =
            dictation == QLatin1String("pasted") ? CaptureStatus::Kind::Success : CaptureStatus::Kind::Error;
        QTRY_COMPARE_WITH_TIMEOUT(state.status().kind(), finished, runWait);
        QVERIFY(state.isOverlayHidePending()); // its result is still on show

        for (int attempt = 0; attempt < 2; ++attempt) {
            state.toggleAgentRecording(false, std::nullopt);
            QCOMPARE(state.agentPhase(), AgentPhase::Error);
            QCOMPARE(state.agentPhaseDetail(), message);
            QCOMPARE(state.status().kind(), CaptureStatus::Kind::Idle);
            QVERIFY(state.overlayShowsAgent());
            QVERIFY(h.overlayPresented());
            QCOMPARE(bannerText(state), message);
            state.setSelectedSection(AppSection::Home);
            state.handleOverlayTap();
            QCOMPARE(state.selectedSection(), section);
            QCOMPARE(state.selectedSettingsArea(),
                     section == AppSection::Settings ? area : SettingsArea::Behaviour);
            QVERIFY(!h.overlayPresented());
        }
    }

    // A typed follow-up started while a Dictation's result is on show takes the overlay too.
    void aFollowUpStartedAfterADictationShowsItself()
    {
        CommandHarness h;
        AppState &state = h.start();
        runCommand(h, "stream");
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);
        state.toggleRecording();
        QTRY_COMPARE_WITH_TIMEOUT(state.status().kind(), CaptureStatus::Kind::Recording, runWait);
        h.willHear("hello there");
        state.toggleRecording();
        QTRY_COMPARE_WITH_TIMEOUT(state.status().kind(), CaptureStatus::Kind::Success, runWait);

        state.submitAgentFollowUp(QStringLiteral("stream"), noAttachments);
        QVERIFY(isRunInFlight(state.agentPhase()));
        QCOMPARE(state.status().kind(), CaptureStatus::Kind::Idle);
        QVERIFY(state.overlayShowsAgent());
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);
    }

    // The conversation window's header says "Transcribing" only for the conversation whose
    // instruction is being transcribed: a spoken follow-up that was refused leaves no mark
    // on its conversation for the next Command.
    void onlyTheConversationThatListenedIsMarked_data()
    {
        QTest::addColumn<bool>("followUpRefused");
        QTest::newRow("a refused spoken follow-up, then a new Command") << true;
        QTest::newRow("a spoken follow-up") << false;
    }
    void onlyTheConversationThatListenedIsMarked()
    {
        QFETCH(bool, followUpRefused);
        CommandHarness h;
        AppState &state = h.start();
        runCommand(h, "stream");
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);
        const QUuid shown = *state.activeAgentConversationID();
        AgentConversationViewModel window(state);
        QCOMPARE(window.shownConversationID(), shown);

        if (followUpRefused) {
            h.t.permissions.microphone = false;
            window.toggleSpokenFollowUp();
            QCOMPARE(state.agentPhase(), AgentPhase::Error);
            QCOMPARE(state.agentPhaseDetail(), QStringLiteral("Microphone access is required."));
            h.t.permissions.microphone = true;
            state.toggleAgentRecording(false, std::nullopt);
        } else {
            window.toggleSpokenFollowUp();
        }
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Listening, runWait);
        h.willHear("stream");
        state.toggleAgentRecording(false, std::nullopt);
        QCOMPARE(state.agentPhase(), AgentPhase::Transcribing);
        QCOMPARE(window.runningConversationID(), followUpRefused ? std::nullopt : std::optional(shown));
        QCOMPARE(window.phaseWord(), followUpRefused ? QString() : QStringLiteral("Transcribing"));
        QCOMPARE(window.isBusy(), !followUpRefused);
        QTRY_VERIFY_WITH_TIMEOUT(!isRunInFlight(state.agentPhase()), runWait);
    }

    // The runtime's warnings go with a failure's text and an answer's banner on one line:
    // the overlay's detail, the banner and the conversation's failure draw one line each.
    void warningsAreToldOnOneLine_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("line");
        QTest::newRow("failed") << R"({"version":1,"requestID":"{id}","kind":"error","text":"The earlier turns are gone.\nStart a new Command."})"
                                << "The earlier turns are gone. Start a new Command. The store was moved aside. "
                                   "Its copy is kept.";
        QTest::newRow("answered") << R"({"version":1,"requestID":"{id}","kind":"completed","text":"Done."})"
                                  << "The store was moved aside. Its copy is kept.";
    }
    void warningsAreToldOnOneLine()
    {
        QFETCH(QString, end);
        QFETCH(QString, line);
        CommandHarness h;
        AppState &state = h.start();
        runCommand(h, "stream");
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);
        const QUuid id = *state.activeAgentConversationID();

        state.submitAgentFollowUp(
            QString(QStringLiteral("raw "
                           R"({"version":1,"requestID":"{id}","kind":"warning","text":"The store was moved aside.\r\n"})"
                           " || "
                           R"({"version":1,"requestID":"{id}","kind":"warning","text":"Its copy\u2028is kept."})"
                           " || ")
                    + end),
            noAttachments);
        QTRY_VERIFY_WITH_TIMEOUT(state.agentPhase() == AgentPhase::Completed || state.agentPhase() == AgentPhase::Error,
                                 runWait);
        QCOMPARE(bannerText(state), line);
        if (state.agentPhase() == AgentPhase::Error) {
            QCOMPARE(state.agentPhaseDetail(), line);
            QCOMPARE(h.t.agentConversationStore->conversation(id)->failure, line);
        } else {
            QCOMPARE(state.agentResultText(), QStringLiteral("Done."));
        }
    }

    // A refused Command's banner goes once what refused it is mended, and only then: a
    // change that leaves its cause in place keeps it, and a banner of anything else stays.
    void aRefusalsBannerGoesOnceItsCauseIsMended_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("no writing model, an OpenAI key saved") << "no writing model" << "save key" << true;
        QTest::newRow("no microphone, one plugged in") << "no microphone" << "grant microphone" << true;
        QTest::newRow("no writing model, the microphone lost") << "no writing model" << "revoke microphone" << false;
        QTest::newRow("no microphone, a key saved") << "no microphone" << "save key" << false;
        QTest::newRow("another banner since, a key saved") << "notice" << "save key" << false;
    }
    void aRefusalsBannerGoesOnceItsCauseIsMended()
    {
        QFETCH(QString, refusal);
        QFETCH(QString, change);
        QFETCH(bool, cleared);
        CommandHarness h;
        prepareRefusal(h, refusal == QLatin1String("notice") ? QStringLiteral("no writing model") : refusal);
        AppState &state = h.start();
        state.toggleAgentRecording(false, std::nullopt);
        QCOMPARE(state.agentPhase(), AgentPhase::Error);
        if (refusal == QLatin1String("notice"))
            state.setErrorResolution(ErrorResolution(QStringLiteral("The history could not be saved."),
                                                     ErrorResolutionDestination::commandSettings()));
        const auto shown = state.errorResolution();
        QVERIFY(shown);

        if (change == QLatin1String("save key")) {
            QCOMPARE(saveOpenAIKey(state), QStringLiteral("Saved securely. Luna is now the active Command model."));
            QCOMPARE(state.selectedAgentModel()->name, QStringLiteral("Luna"));
        } else {
            h.t.permissions.microphone = change == QLatin1String("grant microphone");
            state.refreshPermissions();
            QCOMPARE(state.microphoneGranted(), h.t.permissions.microphone);
        }
        QCOMPARE(state.errorResolution().has_value(), !cleared);
        if (!cleared)
            QCOMPARE(state.errorResolution()->id, shown->id);
    }

    // "Key" on a cloud model's row leads to its provider's key, and the key saved there
    // makes that model the active one; a key saved another way makes the provider's
    // default model active, as before.
    void theModelWhoseKeyWasSavedBecomesActive_data()
    {
        QTest::addColumn<QString>("keyOf");
        QTest::addColumn<bool>("thenSettings");
        QTest::addColumn<QString>("active");
        QTest::newRow("Terra's Key") << "openai-terra" << false << "Terra";
        QTest::newRow("Sol's Key") << "openai-sol" << false << "Sol";
        QTest::newRow("Luna's Key") << "openai-luna" << false << "Luna";
        QTest::newRow("Terra's Key, then the key row from elsewhere") << "openai-terra" << true << "Luna";
        QTest::newRow("a Gemini model's Key") << "gemini-flash-lite" << false << "Luna";
        QTest::newRow("no Key") << "" << false << "Luna";
    }
    void theModelWhoseKeyWasSavedBecomesActive()
    {
        QFETCH(QString, keyOf);
        QFETCH(bool, thenSettings);
        QFETCH(QString, active);
        CommandHarness h;
        AppState &state = h.start();
        if (!keyOf.isEmpty()) {
            state.openAPIKeySettingsForModel(keyOf);
            QCOMPARE(state.selectedSection(), AppSection::Settings);
            QCOMPARE(state.selectedSettingsArea(), SettingsArea::Account);
            QCOMPARE(state.selectedAPIKeyProvider(), keyOf.startsWith(QLatin1String("gemini"))
                                                         ? AgentWritingProvider::Gemini
                                                         : AgentWritingProvider::OpenAI);
        }
        if (thenSettings)
            state.openAPIKeySettings(AgentWritingProvider::OpenAI);

        QCOMPARE(saveOpenAIKey(state), QStringLiteral("Saved securely. %1 is now the active Command model.").arg(active));
        QVERIFY(state.selectedAgentModel());
        QCOMPARE(state.selectedAgentModel()->name, active);
        QCOMPARE(state.agentSettings().writingProvider, AgentWritingProvider::OpenAI);

        // The request is used once: the next key saved makes the default active.
        QCOMPARE(saveOpenAIKey(state), QStringLiteral("Saved securely. Luna is now the active Command model."));
        QCOMPARE(state.selectedAgentModel()->name, QStringLiteral("Luna"));
    }
};

QTEST_MAIN(TruthOverlayStateTest)
#include "tst_truth_overlay_state.moc"
