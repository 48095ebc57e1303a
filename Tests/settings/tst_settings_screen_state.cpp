/*
 * Tests the settings screen model and the key jobs directly against the app state, with no QML:
 * routing and timing of permission-attention requests, which key row is expanded, and saving and
 * removing keys through APIKeyOperations with a fake keyring and fake timers. Each test builds a
 * TestAppState, usually waits for the cloud keys to load, then makes a screen with setState
 * followed by appear(), the point at which requests made before the screen existed take effect.
 * Key jobs belong to the state's APIKeyOperations, not the screen, so they run in order, refuse a
 * second job for a pending provider, and finish even after the screen is destroyed.
 */
#include "SettingsScreenModel.h"
#include "State/APIKeyOperations.h"
#include "TestAppState.h"

#include <QSignalSpy>
#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;
using namespace std::chrono_literals;

namespace {

// Keyring service names; the log and the fake's failure table key their entries on them.
const QString openAIService = QStringLiteral("com.sorvane.local.openai-api");
const QString geminiService = QStringLiteral("com.sorvane.local.gemini-api");
const QString openAIKey = QStringLiteral("sk-test-0123456789abcdef");
const QString geminiKey = QStringLiteral("AIza-test-0123456789abcdef");

// Data columns and the model's row methods take providers as ints.
int openAI() { return int(AgentWritingProvider::OpenAI); }
int gemini() { return int(AgentWritingProvider::Gemini); }

// A settings screen over the state, shown once.
std::unique_ptr<SettingsScreenModel> showScreen(AppState &state)
{
    auto screen = std::make_unique<SettingsScreenModel>();
    // The state must be set before appear(), since appear() is where pending requests are read.
    screen->setState(&state);
    screen->appear();
    return screen;
}

QByteArray storedKey(TestAppState &t, const QString &service, const QString &account)
{
    return t.fakes.secretStore->items.value({service, account});
}

// Counts entries equal to the whole string, not entries that contain it.
int countOf(const QStringList &log, const QString &entry) { return int(log.count(entry)); }

} // namespace

// The state one settings screen keeps, and the key jobs that outlive it.
class SettingsScreenStateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void permissionAttention_data()
    {
        QTest::addColumn<int>("requestsBeforeShown");
        QTest::addColumn<bool>("shownBefore");
        QTest::addColumn<bool>("routed");
        // Each row gives the requests made before any screen, whether an earlier screen was shown
        // first, and whether the later screen should be routed to Account.
        QTest::newRow("counter at 0") << 0 << false << false;
        QTest::newRow("a request before the first screen") << 1 << false << true;
        // Two requests before the first screen route and highlight just like one.
        QTest::newRow("two requests before the first screen") << 2 << false << true;
        // An earlier screen handled the request: a later visit is no new request.
        QTest::newRow("a request handled by an earlier screen") << 1 << true << false;
    }
    void permissionAttention()
    {
        QFETCH(int, requestsBeforeShown);
        QFETCH(bool, shownBefore);
        QFETCH(bool, routed);
        TestAppState t;
        AppState &state = t.build();
        // No screen exists yet, so the requests wait for the next appear().
        for (int i = 0; i < requestsBeforeShown; ++i)
            state.requestPermissionAttention();
        if (shownBefore) {
            auto earlier = showScreen(state);
            QVERIFY(earlier->highlightedPermissions());
        }
        // The user goes to Behaviour, with the vocabulary open.
        state.setSelectedSettingsArea(SettingsArea::Behaviour);
        auto screen = std::make_unique<SettingsScreenModel>();
        screen->setState(&state);
        screen->setShowsVocabulary(true);
        screen->appear();
        // A routed screen switches the area to Account, turns on the highlight and closes the
        // vocabulary; an unrouted one leaves Behaviour and the vocabulary as the user had them.
        QCOMPARE(state.selectedSettingsArea(), routed ? SettingsArea::Account : SettingsArea::Behaviour);
        QCOMPARE(screen->highlightedPermissions(), routed);
        QCOMPARE(screen->showsVocabulary(), !routed);
    }

    void highlightLastsFromTheLatestRequest()
    {
        TestAppState t;
        AppState &state = t.build();
        auto screen = showScreen(state);
        state.setSelectedSettingsArea(SettingsArea::Shortcuts);
        state.requestPermissionAttention();
        // With a screen shown, a request routes to Account at once rather than waiting for a later
        // appear().
        QCOMPARE(state.selectedSettingsArea(), SettingsArea::Account);
        QVERIFY(screen->highlightedPermissions());

        // Trace: first request at 0 ms, second at 1000 ms.
        t.timers.advance(1000ms);
        state.setSelectedSettingsArea(SettingsArea::Behaviour);
        state.requestPermissionAttention();
        QCOMPARE(state.selectedSettingsArea(), SettingsArea::Account);
        // Only one timer is pending after the second request, with a delay of 1800 ms, so the
        // highlight now ends at 2800 ms.
        QCOMPARE(t.timers.pendingDelays(), QList<qint64>{1800});
        // The first request's end passes: the highlight stays.
        t.timers.advance(1000ms);
        // At 2000 ms, 200 ms past where the first request alone would have ended it, the highlight
        // is still on.
        QVERIFY(screen->highlightedPermissions());
        t.timers.advance(799ms);
        QVERIFY(screen->highlightedPermissions());
        // At 2800 ms, 1800 ms after the latest request, the highlight ends.
        t.timers.advance(1ms);
        QVERIFY(!screen->highlightedPermissions());
    }

    void leavingDuringTheHighlightEndsIt()
    {
        TestAppState t;
        AppState &state = t.build();
        auto screen = showScreen(state);
        state.requestPermissionAttention();
        QCOMPARE(t.timers.pendingCount(), 1);
        // Destroying the screen cancels its highlight timer, so advancing time afterwards fires
        // nothing.
        screen.reset();
        QCOMPARE(t.timers.pendingCount(), 0);
        t.timers.advance(2000ms);

        // The next visit starts without a highlight and leaves the user's tab alone.
        state.setSelectedSettingsArea(SettingsArea::Shortcuts);
        // The request was consumed by the destroyed screen, so this appear() neither highlights
        // nor moves the user off Shortcuts.
        screen = showScreen(state);
        QVERIFY(!screen->highlightedPermissions());
        QCOMPARE(state.selectedSettingsArea(), SettingsArea::Shortcuts);
    }

    void keyRowRequestBeforeTheScreenExistsOpensIt_data()
    {
        QTest::addColumn<int>("provider");
        QTest::newRow("OpenAI") << openAI();
        QTest::newRow("Gemini") << gemini();
    }
    void keyRowRequestBeforeTheScreenExistsOpensIt()
    {
        QFETCH(int, provider);
        TestAppState t;
        AppState &state = t.build();
        // The request also switches the app to the Settings section, before any screen exists.
        state.openAPIKeySettings(AgentWritingProvider(provider));
        QCOMPARE(state.selectedSection(), AppSection::Settings);
        auto screen = showScreen(state);
        // On appear the requested row is expanded and the Account area is selected.
        QCOMPARE(screen->expandedProviderValue(), QVariant(provider));
        QCOMPARE(state.selectedSettingsArea(), SettingsArea::Account);

        // Once: the next visit opens no row by itself.
        auto next = showScreen(state);
        // The request is consumed by the first screen; a second appear() expands nothing.
        QVERIFY(next->expandedProvider() == std::nullopt);
    }

    void keyRowRequestWhileShownClosesTheVocabularyEachTime()
    {
        TestAppState t;
        AppState &state = t.build();
        auto screen = showScreen(state);
        screen->setShowsVocabulary(true);
        state.openAPIKeySettings(AgentWritingProvider::OpenAI);
        // While a screen is shown, a key request closes the vocabulary and expands the provider's
        // row.
        QVERIFY(!screen->showsVocabulary());
        QCOMPARE(screen->expandedProviderValue(), QVariant(openAI()));

        // The same provider again, after the user closed its row, opens it again.
        screen->toggleRow(openAI());
        QVERIFY(screen->expandedProvider() == std::nullopt);
        state.openAPIKeySettings(AgentWritingProvider::OpenAI);
        // Repeating the same request reopens the row even though the provider did not change.
        QCOMPARE(screen->expandedProviderValue(), QVariant(openAI()));

        // The local provider has no row: nothing changes.
        screen->setShowsVocabulary(true);
        // Selecting the Local provider leaves both the vocabulary and the expanded row unchanged.
        state.setSelectedAPIKeyProvider(AgentWritingProvider::Local);
        QVERIFY(screen->showsVocabulary());
        QCOMPARE(screen->expandedProviderValue(), QVariant(openAI()));
    }

    void aKeyBannerOpensItsRowOnAppear()
    {
        TestAppState t;
        AppState &state = t.build();
        state.setErrorResolution(ErrorResolution(QStringLiteral("The Gemini key was refused."),
                                                 ErrorResolutionDestination::apiKeys(AgentWritingProvider::Gemini)));
        auto screen = showScreen(state);
        // A key banner's provider is expanded when the screen appears, with no separate request.
        QCOMPARE(screen->expandedProviderValue(), QVariant(gemini()));
    }

    void rowsOpenOneAtATime()
    {
        TestAppState t;
        auto screen = showScreen(t.build());
        screen->toggleRow(openAI());
        // Opening a second row replaces the first; only one provider is ever expanded.
        screen->toggleRow(gemini());
        QCOMPARE(screen->expandedProviderValue(), QVariant(gemini()));
        screen->toggleRow(gemini());
        QVERIFY(!screen->expandedProviderValue().isValid());
        // Local has no row, so toggling it opens nothing.
        screen->toggleRow(int(AgentWritingProvider::Local));
        QVERIFY(!screen->expandedProviderValue().isValid());
    }

    void savingAKey_data()
    {
        QTest::addColumn<int>("provider");
        QTest::addColumn<QString>("typed");
        // Keyed in the fake's failure table as "write " plus the service, injected before the
        // state is built.
        QTest::addColumn<QString>("failure"); // the keyring's answer to the write, when it fails
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("message");
        // Trimmed to nothing: the save does not start, nothing is written and no message is set.
        QTest::newRow("spaces only") << openAI() << " \n  " << "" << false << "" << "";
        // Spaces and the newline are trimmed, and only the bare key is stored.
        QTest::newRow("surrounding spaces trimmed") << openAI() << " " + openAIKey + "\n" << "" << true << openAIKey
                                                    << "Saved securely. %1 is now the active Command model.";
        // A non-empty but invalid key starts the save, yet fails before any keyring write, with a
        // message naming the rule.
        QTest::newRow("invalid OpenAI key") << openAI() << "not-a-key-but-long-enough" << "" << false << ""
                                            << "Enter a valid OpenAI API key beginning with sk-.";
        QTest::newRow("invalid Gemini key") << gemini() << "short" << "" << false << "" << "Enter a valid Gemini API key.";
        // A valid key reaches the keyring, whose refusal text is appended to the message and
        // nothing is stored.
        QTest::newRow("keyring refuses") << gemini() << geminiKey << "The collection is locked." << true << ""
                                         << "The Gemini API key could not be updated in the system keyring: The collection is locked.";
    }
    void savingAKey()
    {
        QFETCH(int, provider);
        QFETCH(QString, typed);
        QFETCH(QString, failure);
        QFETCH(bool, written);
        QFETCH(QString, stored);
        QFETCH(QString, message);
        TestAppState t;
        const QString service = provider == openAI() ? openAIService : geminiService;
        if (!failure.isEmpty())
            t.fakes.secretStore->failures.insert(QStringLiteral("write ") + service, SecretStore::Status::failed(5, failure));
        AppState &state = t.build();
        QTRY_VERIFY(state.cloudKeysLoaded());
        auto screen = showScreen(state);
        screen->toggleRow(provider);
        screen->setDraft(provider, typed);
        QSignalSpy finished(&state.apiKeys(), &APIKeyOperations::finished);
        // saveKey returns whether a job started, which is exactly when the trimmed text is
        // non-empty.
        const bool started = screen->saveKey(provider);
        QCOMPARE(started, !typed.trimmed().isEmpty());
        if (started)
            QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(countOf(t.log, QStringLiteral("keyring write ") + service), written ? 1 : 0);

        // An empty `stored` column marks a failing row.
        const bool succeeded = !stored.isEmpty();
        const auto p = AgentWritingProvider(provider);
        // The success message names the default model, so it is filled in from the same catalogue.
        if (message.contains("%1"))
            message = message.arg(state.apiKeys().defaultModelName(p));
        QCOMPARE(screen->message(p), message);
        QCOMPARE(state.isAPIKeyConfigured(p), succeeded);
        // A failure keeps what was typed; a success empties the field. The row stays open.
        QCOMPARE(screen->draft(p), succeeded ? QString() : typed);
        QCOMPARE(screen->expandedProviderValue(), QVariant(provider));
        // The only succeeding row is OpenAI, so the success checks name its account, provider and
        // model directly.
        if (succeeded) {
            QCOMPARE(QString::fromUtf8(storedKey(t, service, QStringLiteral("OPENAI_API_KEY"))), stored);
            // A successful save makes OpenAI the writing provider with its default model selected.
            QCOMPARE(state.agentSettings().writingProvider, AgentWritingProvider::OpenAI);
            QCOMPARE(state.agentSettings().selectedOpenAIModelID, QStringLiteral("openai-luna"));
        } else {
            // Any failure leaves the writing provider at Local.
            QCOMPARE(state.agentSettings().writingProvider, AgentWritingProvider::Local);
        }
    }

    void theDefaultModelIsNamedFromTheCatalogue()
    {
        TestAppState t;
        AppState &state = t.build();
        const auto descriptor = state.agentModelStore().descriptor(QStringLiteral("openai-luna"));
        QVERIFY(descriptor);
        QCOMPARE(state.apiKeys().defaultModelName(AgentWritingProvider::OpenAI), descriptor->name);
        // The name must come from the catalogue, not be the provider name itself.
        QVERIFY(descriptor->name != QStringLiteral("OpenAI"));
    }

    void aSecondSaveWhileTheFirstIsPendingWritesNothing()
    {
        TestAppState t;
        AppState &state = t.build();
        QTRY_VERIFY(state.cloudKeysLoaded());
        auto screen = showScreen(state);
        // Holding writes keeps the first save pending for the checks below.
        t.holdKeyringWrites();
        screen->setDraft(openAI(), openAIKey);
        QVERIFY(screen->saveKey(openAI()));
        QVERIFY(state.apiKeys().isPending(AgentWritingProvider::OpenAI));
        QCOMPARE(state.apiKeys().pendingProviders(), QVariantList{openAI()});
        // While OpenAI has a pending job, both a second save and a removal for it are refused and
        // start nothing.
        QVERIFY(!screen->saveKey(openAI()));
        QVERIFY(!state.apiKeys().remove(AgentWritingProvider::OpenAI));

        QSignalSpy finished(&state.apiKeys(), &APIKeyOperations::finished);
        t.releaseKeyringWrites();
        QTRY_COMPARE(finished.size(), 1);
        // Releasing the hold runs only the first job: one finished signal and one write.
        QCOMPARE(countOf(t.log, QStringLiteral("keyring write ") + openAIService), 1);
        QVERIFY(!state.apiKeys().isPending(AgentWritingProvider::OpenAI));
    }

    void jobsRunOneAfterAnother()
    {
        TestAppState t;
        AppState &state = t.build();
        QTRY_VERIFY(state.cloudKeysLoaded());
        t.holdKeyringWrites();
        // Jobs for different providers are both accepted while writes are held.
        QVERIFY(state.apiKeys().save(AgentWritingProvider::OpenAI, openAIKey));
        QVERIFY(state.apiKeys().save(AgentWritingProvider::Gemini, geminiKey));
        // Pending providers are listed in the order their jobs were started.
        QCOMPARE(state.apiKeys().pendingProviders(), (QVariantList{openAI(), gemini()}));
        QSignalSpy finished(&state.apiKeys(), &APIKeyOperations::finished);
        t.releaseKeyringWrites();
        QTRY_COMPARE(finished.size(), 2);
        // The first argument of finished is the provider, in the order the jobs were started.
        QCOMPARE(finished.at(0).at(0).value<AgentWritingProvider>(), AgentWritingProvider::OpenAI);
        QCOMPARE(finished.at(1).at(0).value<AgentWritingProvider>(), AgentWritingProvider::Gemini);
        QStringList writes = t.log.filter(QStringLiteral("keyring write"));
        QCOMPARE(writes, (QStringList{QStringLiteral("keyring write ") + openAIService, QStringLiteral("keyring write ") + geminiService}));
        // The last successful save decides the writing provider, so Gemini ends as the choice.
        QCOMPARE(state.agentSettings().writingProvider, AgentWritingProvider::Gemini);
    }

    void aSaveFinishesItsWorkWhenTheScreenIsGone()
    {
        TestAppState t;
        AppState &state = t.build();
        QTRY_VERIFY(state.cloudKeysLoaded());
        state.setErrorResolution(ErrorResolution(QStringLiteral("No OpenAI key."),
                                                 ErrorResolutionDestination::apiKeys(AgentWritingProvider::OpenAI)));
        auto screen = showScreen(state);
        t.holdKeyringWrites();
        screen->setDraft(openAI(), openAIKey);
        QVERIFY(screen->saveKey(openAI()));
        // The screen is destroyed while its save is still held.
        screen.reset();
        QSignalSpy finished(&state.apiKeys(), &APIKeyOperations::finished);
        t.releaseKeyringWrites();
        QTRY_COMPARE(finished.size(), 1);
        // The job still completes through the state: the key is configured, OpenAI becomes the
        // writing provider and the key banner is cleared.
        QVERIFY(state.isAPIKeyConfigured(AgentWritingProvider::OpenAI));
        QCOMPARE(state.agentSettings().writingProvider, AgentWritingProvider::OpenAI);
        QVERIFY(!state.errorResolution());
    }

    void savingAKeySettlesOnlyAKeyBanner_data()
    {
        QTest::addColumn<bool>("keyBanner");
        QTest::newRow("key banner") << true;
        QTest::newRow("permission banner") << false;
    }
    void savingAKeySettlesOnlyAKeyBanner()
    {
        QFETCH(bool, keyBanner);
        TestAppState t;
        AppState &state = t.build();
        QTRY_VERIFY(state.cloudKeysLoaded());
        state.setErrorResolution(ErrorResolution(QStringLiteral("Something to fix."),
                                                 keyBanner ? ErrorResolutionDestination::apiKeys(AgentWritingProvider::Gemini)
                                                           : ErrorResolutionDestination::permissions()));
        QSignalSpy finished(&state.apiKeys(), &APIKeyOperations::finished);
        // The save is for OpenAI while the key banner names Gemini, so any key banner is settled
        // by any successful save.
        QVERIFY(state.apiKeys().save(AgentWritingProvider::OpenAI, openAIKey));
        QTRY_COMPARE(finished.size(), 1);
        // A permission banner stays in place.
        QCOMPARE(bool(state.errorResolution()), !keyBanner);
    }

    void removingAKey_data()
    {
        QTest::addColumn<bool>("keyringRefuses");
        QTest::newRow("removed") << false;
        QTest::newRow("keyring refuses") << true;
    }
    void removingAKey()
    {
        QFETCH(bool, keyringRefuses);
        TestAppState t;
        // The key is put in the fake keyring before build, so the load finds it configured.
        t.fakes.secretStore->items.insert({openAIService, QStringLiteral("OPENAI_API_KEY")}, openAIKey.toUtf8());
        if (keyringRefuses)
            t.fakes.secretStore->failures.insert(QStringLiteral("remove ") + openAIService,
                                                 SecretStore::Status::failed(5, QStringLiteral("Access denied.")));
        AppState &state = t.build();
        QTRY_VERIFY(state.cloudKeysLoaded());
        QVERIFY(state.isAPIKeyConfigured(AgentWritingProvider::OpenAI));
        auto screen = showScreen(state);
        screen->toggleRow(openAI());
        // A half-typed draft shows what removal does to the field in each outcome.
        screen->setDraft(openAI(), QStringLiteral("half typed"));

        screen->requestRemoval(openAI());
        QCOMPARE(screen->removalTitle(), QStringLiteral("Remove the OpenAI API key?"));
        // Cancelling clears the pending removal and sends nothing to the keyring.
        screen->cancelRemoval();
        QVERIFY(!screen->providerPendingKeyRemoval());
        QCOMPARE(countOf(t.log, QStringLiteral("keyring remove ") + openAIService), 0);

        screen->requestRemoval(openAI());
        QSignalSpy finished(&state.apiKeys(), &APIKeyOperations::finished);
        screen->confirmRemoval();
        // Confirming clears the pending removal at once, before the job finishes.
        QVERIFY(!screen->providerPendingKeyRemoval());
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(state.isAPIKeyConfigured(AgentWritingProvider::OpenAI), keyringRefuses);
        // A refused removal keeps the key configured and the draft untouched; a successful one
        // clears the draft.
        QCOMPARE(screen->draft(AgentWritingProvider::OpenAI), keyringRefuses ? QStringLiteral("half typed") : QString());
        QCOMPARE(screen->message(AgentWritingProvider::OpenAI),
                 keyringRefuses ? QStringLiteral("The OpenAI API key could not be updated in the system keyring: Access denied.")
                                : QStringLiteral("Removed from the system keyring."));
    }

    void aKeyRemovedWhileTheKeysLoadStaysRemoved()
    {
        TestAppState t;
        t.fakes.secretStore->items.insert({openAIService, QStringLiteral("OPENAI_API_KEY")}, openAIKey.toUtf8());
        // The keyring answers for OpenAI, then keeps the rest of the load waiting.
        t.afterKeyringRead([&t](const QString &service) {
            if (service == openAIService)
                t.lockKeyring();
        });
        AppState &state = t.build();
        QTRY_VERIFY(t.log.contains(QStringLiteral("keyring read ") + openAIService));
        QVERIFY(!state.cloudKeysLoaded());

        QSignalSpy finished(&state.apiKeys(), &APIKeyOperations::finished);
        // A removal is accepted while the load is still running.
        QVERIFY(state.apiKeys().remove(AgentWritingProvider::OpenAI));
        QTRY_COMPARE(finished.size(), 1);
        // The third argument of finished is true for this removal.
        QVERIFY(finished.first().at(2).toBool());

        // The hook is cleared before unlocking, so the resumed reads do not lock the keyring
        // again.
        t.afterKeyringRead({});
        t.unlockKeyring();
        QTRY_VERIFY(state.cloudKeysLoaded());
        // The load's earlier read of OpenAI does not bring the removed key back, and no load error
        // is recorded for it.
        QVERIFY(!state.isAPIKeyConfigured(AgentWritingProvider::OpenAI));
        QVERIFY(!state.cloudKeyLoadError(AgentWritingProvider::OpenAI));
    }

    void aKeyringThatCannotBeReadIsToldOnTheRow()
    {
        TestAppState t;
        // Only the Gemini read fails.
        t.fakes.secretStore->failures.insert(QStringLiteral("read ") + geminiService,
                                             SecretStore::Status::failed(9, QStringLiteral("No keyring is running.")));
        AppState &state = t.build();
        // A read failure still lets the load finish.
        QTRY_VERIFY(state.cloudKeysLoaded());
        // The keyring's own text is appended to the row's load error.
        QCOMPARE(state.apiKeys().loadError(AgentWritingProvider::Gemini),
                 QStringLiteral("The Gemini API key could not be read from the system keyring: No keyring is running."));
        // Other providers' rows carry no error.
        QVERIFY(state.apiKeys().loadError(AgentWritingProvider::OpenAI).isEmpty());
    }
};

QTEST_MAIN(SettingsScreenStateTest)
#include "tst_settings_screen_state.moc"
