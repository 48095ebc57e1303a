/*
 * Tests CloudAPIKeychainStore against FakeSecretStore, an in-memory keyring. The fake records each
 * call as "write", "read" or "remove" followed by the service, in calls. It holds values in items,
 * keyed by service and account, and failures maps a call string to the status that call should
 * report. Each test makes its own Fixture, gets one provider's store, runs save, remove or load
 * through awaitTask, and checks the Result's message and kind against what the fake recorded and
 * holds. The data-driven cases cover key validation, the wording of keyring failures, and the
 * legacy service that only the OpenAI store reads and clears.
 */
#include "AwaitTask.h"
#include "FakeSecretStore.h"
#include "Services/Command/CloudAPIKeychainStore.h"

#include <QCoroTask>
#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

// The exact service and account pair the OpenAI store must use; several tests seed the fake
// keyring with these literals, so they have to match what forProvider returns.
const QString openAIService = QStringLiteral("com.sorvane.local.openai-api");
// The second service that only the OpenAI store touches; load rows also plant an item here under
// Gemini's account to show that other providers ignore it.
const QString legacyService = QStringLiteral("com.brivel.plus.openai-api");
const QString openAIAccount = QStringLiteral("OPENAI_API_KEY");

// One fake keyring per test: every store made from a Fixture shares its items, calls and failures,
// and a new Fixture keeps rows from affecting each other.
struct Fixture {
    std::shared_ptr<FakeSecretStore> keyring = std::make_shared<FakeSecretStore>();
    // Returns the store by value. forProvider yields an empty optional for Local (see
    // theThreeStores), so the Local row of save_data gets a store built by hand, with no legacy
    // service, instead of a dereference of nothing.
    CloudAPIKeychainStore store(AgentWritingProvider provider)
    {
        if (provider == AgentWritingProvider::Local) // never built by the program; checked all the same
            return CloudAPIKeychainStore(provider, QStringLiteral("local"), std::nullopt, QStringLiteral("LOCAL"), keyring);
        return *CloudAPIKeychainStore::forProvider(provider, keyring);
    }
};

// Turns a Result into its error message, or a null QString on success, so that one QCOMPARE
// against a column where QString() means no error checks both outcomes.
template <typename T>
QString errorMessage(const Result<T, CloudAPIKeychainError> &result)
{
    return result ? QString() : result.error().message();
}

} // namespace

class CloudAPIKeysTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Pins the service, legacy service and account of each provider. Only OpenAI has a legacy
    // service, and Local gets no store, so its optional is tested for emptiness rather than
    // dereferenced.
    void theThreeStores()
    {
        auto keyring = std::make_shared<FakeSecretStore>();
        QVERIFY(!CloudAPIKeychainStore::forProvider(AgentWritingProvider::Local, keyring));
        const auto openAI = *CloudAPIKeychainStore::forProvider(AgentWritingProvider::OpenAI, keyring);
        QCOMPARE(openAI.service(), openAIService);
        QCOMPARE(openAI.legacyService(), std::optional<QString>(legacyService));
        QCOMPARE(openAI.account(), openAIAccount);
        const auto gemini = *CloudAPIKeychainStore::forProvider(AgentWritingProvider::Gemini, keyring);
        QCOMPARE(gemini.service(), QStringLiteral("com.sorvane.local.gemini-api"));
        QVERIFY(!gemini.legacyService());
        QCOMPARE(gemini.account(), QStringLiteral("GEMINI_API_KEY"));
        const auto mistral = *CloudAPIKeychainStore::forProvider(AgentWritingProvider::Mistral, keyring);
        QCOMPARE(mistral.service(), QStringLiteral("com.sorvane.local.mistral-api"));
        QVERIFY(!mistral.legacyService());
        QCOMPARE(mistral.account(), QStringLiteral("MISTRAL_API_KEY"));
    }

    void save_data()
    {
        QTest::addColumn<AgentWritingProvider>("provider");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");  // what the keyring holds afterwards
        QTest::addColumn<QString>("message"); // the refusal, when there is one

        // Length counts after trimming. "sk-" plus these 17 letters is 20 characters: padded with
        // two spaces and a newline, the key is accepted and stored as those 20. Plus 16 letters it
        // is 19 and refused. Gemini shows the same 19/20 boundary without a prefix, and OpenAI's
        // "sk-" must be lower case.
        const QString letters17 = QStringLiteral("abcdefghijklmnopq");
        QTest::newRow("trimmed to 20") << AgentWritingProvider::OpenAI << "  sk-" + letters17 + "\n"
                                       << "sk-" + letters17 << QString();
        QTest::newRow("19 characters") << AgentWritingProvider::OpenAI << "sk-" + letters17.left(16) << QString()
                                       << "Enter a valid OpenAI API key beginning with sk-.";
        QTest::newRow("no sk- prefix") << AgentWritingProvider::OpenAI << QString(25, QLatin1Char('a')) << QString()
                                       << "Enter a valid OpenAI API key beginning with sk-.";
        QTest::newRow("upper-case prefix") << AgentWritingProvider::OpenAI << "SK-" + letters17 + "xyz" << QString()
                                           << "Enter a valid OpenAI API key beginning with sk-.";
        QTest::newRow("gemini 19") << AgentWritingProvider::Gemini << QString(19, QLatin1Char('g')) << QString()
                                   << "Enter a valid Gemini API key.";
        QTest::newRow("gemini 20, no prefix needed") << AgentWritingProvider::Gemini << QString(20, QLatin1Char('g'))
                                                     << QString(20, QLatin1Char('g')) << QString();
        // Each of these keys is long enough, yet whitespace inside it is refused; trimming only
        // removes whitespace at the ends.
        QTest::newRow("space inside") << AgentWritingProvider::Mistral << "abcdefghij klmnopqrstuvwxyz" << QString()
                                      << "Enter a valid Mistral API key.";
        QTest::newRow("line break inside") << AgentWritingProvider::Mistral << "abcdefghij\nklmnopqrstuvwxyz"
                                           << QString() << "Enter a valid Mistral API key.";
        QTest::newRow("tab inside") << AgentWritingProvider::Gemini << "abcdefghij\tklmnopqrstuvwxyz" << QString()
                                    << "Enter a valid Gemini API key.";
        // Thirty spaces trim to nothing and get the ordinary refusal.
        QTest::newRow("spaces only") << AgentWritingProvider::Gemini << QString(30, QLatin1Char(' ')) << QString()
                                     << "Enter a valid Gemini API key.";
        // The hand-built Local store still validates, and its message names the provider it was
        // made for.
        QTest::newRow("local provider") << AgentWritingProvider::Local << QString(30, QLatin1Char('k')) << QString()
                                        << "Enter a valid Local API key.";
    }

    // A refused key must be InvalidKey. An accepted one causes exactly one keyring call, a write
    // to the store's own service, and the stored bytes are the trimmed key as UTF-8.
    void save()
    {
        QFETCH(AgentWritingProvider, provider);
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(QString, message);

        Fixture fixture;
        const auto store = fixture.store(provider);
        const auto result = awaitTask(store.save(key));
        QCOMPARE(errorMessage(result), message);
        if (message.isEmpty()) {
            // Comparing the whole call list also proves that a save reads and removes nothing
            // first, not even OpenAI's legacy item.
            QCOMPARE(fixture.keyring->calls, QStringList{"write " + store.service()});
            QCOMPARE(fixture.keyring->items.value({store.service(), store.account()}), stored.toUtf8());
        } else {
            QCOMPARE(result.error().kind(), CloudAPIKeychainError::Kind::InvalidKey);
            // Refused before the keyring is touched.
            QVERIFY(fixture.keyring->calls.isEmpty());
        }
    }

    // Every failing call reports status 5. Save and remove share the "could not be updated"
    // wording and OperationFailed, while load uses "could not be read" and ReadFailed. A non-empty
    // system message follows a colon; an empty one leaves the sentence ending in a full stop.
    void keyringFailures_data()
    {
        QTest::addColumn<QString>("operation"); // save, remove or load
        QTest::addColumn<QString>("failingCall");
        QTest::addColumn<QString>("systemMessage");
        QTest::addColumn<QString>("message");
        QTest::addColumn<CloudAPIKeychainError::Kind>("kind");

        const QString withMessage = QStringLiteral("The Gemini API key could not be updated in the system keyring: "
                                                   "The collection is locked");
        const QString without = QStringLiteral("The Gemini API key could not be updated in the system keyring.");
        const QString gemini = QStringLiteral("com.sorvane.local.gemini-api");
        const auto update = CloudAPIKeychainError::Kind::OperationFailed;
        QTest::newRow("save, with message") << "save" << "write " + gemini << "The collection is locked" << withMessage << update;
        QTest::newRow("save, no message") << "save" << "write " + gemini << QString() << without << update;
        QTest::newRow("remove") << "remove" << "remove " + gemini << "The collection is locked" << withMessage << update;
        // A read changes nothing, and never says it did.
        const auto read = CloudAPIKeychainError::Kind::ReadFailed;
        QTest::newRow("load") << "load" << "read " + gemini << QString()
                              << "The Gemini API key could not be read from the system keyring." << read;
        QTest::newRow("load, with message") << "load" << "read " + gemini << "The collection is locked"
                                            << "The Gemini API key could not be read from the system keyring: "
                                               "The collection is locked" << read;
    }

    // Seeds an existing Gemini key, makes the one named call fail, then runs the row's operation
    // and checks the error.
    void keyringFailures()
    {
        QFETCH(QString, operation);
        QFETCH(QString, failingCall);
        QFETCH(QString, systemMessage);
        QFETCH(QString, message);

        Fixture fixture;
        const auto store = fixture.store(AgentWritingProvider::Gemini);
        fixture.keyring->items.insert({store.service(), store.account()}, "gemini-key-already-there");
        // The status code given here must come through unchanged as error.status().
        fixture.keyring->failures.insert(failingCall, SecretStore::Status::failed(5, systemMessage));

        // A placeholder that every branch replaces, each only after QVERIFY has confirmed the
        // operation failed.
        CloudAPIKeychainError error = CloudAPIKeychainError::invalidKey(AgentWritingProvider::Local);
        if (operation == QLatin1String("save")) {
            const auto result = awaitTask(store.save(QStringLiteral("a-new-gemini-key-of-length")));
            QVERIFY(!result);
            error = result.error();
        } else if (operation == QLatin1String("remove")) {
            const auto result = awaitTask(store.remove());
            QVERIFY(!result);
            error = result.error();
        } else {
            const auto result = awaitTask(store.load());
            QVERIFY(!result);
            error = result.error();
        }
        QFETCH(CloudAPIKeychainError::Kind, kind);
        QCOMPARE(error.kind(), kind);
        QCOMPARE(error.status(), 5);
        QCOMPARE(error.message(), message);
        // A refused change leaves the stored key as it was.
        QCOMPARE(fixture.keyring->items.value({store.service(), store.account()}), QByteArray("gemini-key-already-there"));
    }

    // Remove deletes the store's account under both the current and the legacy service, but keeps
    // another account on the same service.
    void removeClearsBothServices()
    {
        Fixture fixture;
        const auto store = fixture.store(AgentWritingProvider::OpenAI);
        fixture.keyring->items.insert({openAIService, openAIAccount}, "sk-current-key-000000000");
        fixture.keyring->items.insert({legacyService, openAIAccount}, "sk-legacy-key-0000000000");
        fixture.keyring->items.insert({openAIService, QStringLiteral("SOMEONE_ELSE")}, "kept");
        QVERIFY(awaitTask(store.remove()));
        QCOMPARE(fixture.keyring->items.keys(), (QList<FakeSecretStore::Item>{{openAIService, "SOMEONE_ELSE"}}));

        // Nothing left anywhere: still done.
        fixture.keyring->calls.clear();
        QVERIFY(awaitTask(store.remove()));
        // Both removes are attempted even when nothing is there, current service first;
        // aFailedRemoveKeepsTheLegacyItem depends on that order.
        QCOMPARE(fixture.keyring->calls, (QStringList{"remove " + openAIService, "remove " + legacyService}));
    }

    // The current-service remove fails, so the remove stops there: only one call is recorded and
    // the legacy item survives. Status 6 without a system message gives the wording that ends in a
    // full stop.
    void aFailedRemoveKeepsTheLegacyItem()
    {
        Fixture fixture;
        const auto store = fixture.store(AgentWritingProvider::OpenAI);
        fixture.keyring->items.insert({legacyService, openAIAccount}, "sk-legacy-key-0000000000");
        fixture.keyring->failures.insert("remove " + openAIService, SecretStore::Status::failed(6));
        const auto result = awaitTask(store.remove());
        QCOMPARE(errorMessage(result), QStringLiteral("The OpenAI API key could not be updated in the system keyring."));
        QCOMPARE(fixture.keyring->calls, QStringList{"remove " + openAIService});
        QVERIFY(fixture.keyring->items.contains({legacyService, openAIAccount}));
    }

    // A null QByteArray means no item, while QByteArray("") is an item that exists but is empty;
    // load treats the second as a read failure, not as a missing key.
    void load_data()
    {
        QTest::addColumn<AgentWritingProvider>("provider");
        QTest::addColumn<QByteArray>("current"); // null: no item
        QTest::addColumn<QByteArray>("legacy");
        QTest::addColumn<QString>("loaded");     // null: nothing
        QTest::addColumn<QString>("message");    // the error, when there is one
        QTest::addColumn<QByteArray>("currentAfter");

        const QByteArray none;
        QTest::newRow("nothing anywhere") << AgentWritingProvider::OpenAI << none << none << QString() << QString()
                                          << none;
        // When a current item exists, it is returned exactly as stored, padding included, and the
        // legacy item does not change the result.
        QTest::newRow("current as stored") << AgentWritingProvider::OpenAI << QByteArray(" sk-stored-with-a-space  ")
                                           << QByteArray("sk-legacy-key-0000000000") << " sk-stored-with-a-space  "
                                           << QString() << QByteArray(" sk-stored-with-a-space  ");
        // With no current item, the legacy value is trimmed, validated, written under the current
        // service and returned in that trimmed form; the legacy item itself stays.
        QTest::newRow("legacy moved, returned as saved")
            << AgentWritingProvider::OpenAI << none << QByteArray("  sk-legacy-key-0000000000\n")
            << "sk-legacy-key-0000000000" << QString() << QByteArray("sk-legacy-key-0000000000");
        // A legacy value that fails validation is reported with the save refusal's wording, and
        // nothing is copied.
        QTest::newRow("legacy not a valid key") << AgentWritingProvider::OpenAI << none << QByteArray("legacy-key-without-prefix")
                                                << QString() << "Enter a valid OpenAI API key beginning with sk-." << none;
        QTest::newRow("empty item") << AgentWritingProvider::OpenAI << QByteArray("") << none << QString()
                                    << "The OpenAI API key could not be read from the system keyring." << QByteArray("");
        // Bytes that are not valid UTF-8 make a read failure, and the item is left where it was.
        QTest::newRow("not UTF-8") << AgentWritingProvider::Mistral << QByteArray("mistral-\xff\xfe-key-long-enough")
                                   << none << QString()
                                   << "The Mistral API key could not be read from the system keyring."
                                   << QByteArray("mistral-\xff\xfe-key-long-enough");
        // Written to the keyring by something else: such a key would end its request header.
        QTest::newRow("a line break inside") << AgentWritingProvider::OpenAI
                                             << QByteArray("sk-stored-key-000000\r\nX-Injected: yes") << none << QString()
                                             << "Enter a valid OpenAI API key beginning with sk-."
                                             << QByteArray("sk-stored-key-000000\r\nX-Injected: yes");
        // A stored control character is refused just as whitespace is, and the item stays.
        QTest::newRow("a control character") << AgentWritingProvider::Gemini << QByteArray("gemini-key\x01-long-enough-000")
                                             << none << QString() << "Enter a valid Gemini API key."
                                             << QByteArray("gemini-key\x01-long-enough-000");
        // Gemini has no legacy service, so the item under the OpenAI legacy service is ignored and
        // load succeeds with no key.
        QTest::newRow("no legacy for gemini") << AgentWritingProvider::Gemini << none << QByteArray("a-legacy-gemini-key-000")
                                              << QString() << QString() << none;
    }

    void load()
    {
        QFETCH(AgentWritingProvider, provider);
        QFETCH(QByteArray, current);
        QFETCH(QByteArray, legacy);
        QFETCH(QString, loaded);
        QFETCH(QString, message);
        QFETCH(QByteArray, currentAfter);

        Fixture fixture;
        const auto store = fixture.store(provider);
        if (!current.isNull())
            fixture.keyring->items.insert({store.service(), store.account()}, current);
        if (!legacy.isNull())
            fixture.keyring->items.insert({legacyService, store.account()}, legacy);

        const auto result = awaitTask(store.load());
        QCOMPARE(errorMessage(result), message);
        if (result) {
            // A successful load holds an optional that is empty when there is no key, so has_value
            // must follow whether the row expects a string.
            QCOMPARE(result.value().has_value(), !loaded.isNull());
            if (!loaded.isNull())
                QCOMPARE(*result.value(), loaded);
        } else if (current.isNull() == false) {
            // An item that was read but then rejected (empty, not UTF-8, or invalid) carries
            // status 0, because no keyring call failed.
            QCOMPARE(result.error().status(), 0);
        }
        // Checking contains as well as value tells a missing item from an empty one, because
        // value() of a missing key is a null QByteArray that compares equal to an empty one.
        QCOMPARE(fixture.keyring->items.contains({store.service(), store.account()}), !currentAfter.isNull());
        QCOMPARE(fixture.keyring->items.value({store.service(), store.account()}), currentAfter);
        // The legacy item is never written or removed by a load.
        QCOMPARE(fixture.keyring->items.value({legacyService, store.account()}), legacy);
        QVERIFY(!fixture.keyring->calls.contains("write " + legacyService));
    }

    // A failed read of the legacy service is an error rather than a missing key, and the system's
    // message is appended to it.
    void aFailingLegacyReadIsReported()
    {
        Fixture fixture;
        const auto store = fixture.store(AgentWritingProvider::OpenAI);
        fixture.keyring->failures.insert("read " + legacyService, SecretStore::Status::failed(4, "Access denied"));
        const auto result = awaitTask(store.load());
        QCOMPARE(errorMessage(result),
                 QStringLiteral("The OpenAI API key could not be read from the system keyring: Access denied"));
    }
};

QTEST_GUILESS_MAIN(CloudAPIKeysTest)
#include "tst_cloud_api_keys.moc"
