// What History, Home and Models say once the cause is gone, or while it is not known yet:
// a failed save of the history until the next save works, a list still being read or
// worked out, a keyring that did not give a key, and the want of a Dictation model.
#include "HomeAttentionModel.h"
#include "MainWindow/HomeAttention.h"
#include "State/HistoryListModel.h"
#include "Support/StoredFile.h"
#include "TestAppState.h"
#include "TestPaths.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

HistoryItem dictation(const QString &text)
{
    return HistoryItem::make(QDateTime::currentDateTimeUtc(), text, 2, QStringLiteral("pocket"));
}

std::optional<AttentionItem> homeItem(const HomeAttentionModel &home, const QString &idStart)
{
    for (const AttentionItem &item : home.rows())
        if (item.id.startsWith(idStart))
            return item;
    return std::nullopt;
}

QString banner(const AppState &state)
{
    return state.errorResolution() ? state.errorResolution()->message : QString();
}

} // namespace

class DepthHistoryHomeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // "Could not save the history: …" on History, on Home and in the banner, until a
    // save works again; then all three go at once.
    void aSaveThatWorksAgainSettlesTheFailure()
    {
        TestAppState t;
        t.placeSpeechModelFile(QStringLiteral("pocket"));
        const QString history = t.folder.filePath(QStringLiteral("history.json"));
        AppState &state = t.build();
        HomeAttentionModel home;
        home.setState(&state);
        QVERIFY(QDir().mkpath(history + QStringLiteral("/in-the-way")));
        state.historyStore().insert(dictation(QStringLiteral("kept in memory")));
        const QString failure = StoredFile::writeFailureMessage(QStringLiteral("history"), QStringLiteral("Is a directory"));
        QTRY_COMPARE(state.historyNotice(), failure);
        QCOMPARE(banner(state), failure);
        QTRY_VERIFY(homeItem(home, QStringLiteral("history-files")));

        // A second failure of the same run changes nothing.
        state.historyStore().insert(dictation(QStringLiteral("still in memory")));
        QCOMPARE(state.historyNotice(), failure);

        QVERIFY(QDir(history).removeRecursively());
        state.historyStore().insert(dictation(QStringLiteral("saved at last")));
        QTRY_COMPARE(state.historyNotice(), QString());
        QCOMPARE(banner(state), QString());
        QTRY_VERIFY(!homeItem(home, QStringLiteral("history-files")));
        QCOMPARE(QJsonDocument::fromJson(readFile(history)).array().size(), 3);
    }

    // Another banner shown since is not the save's to settle.
    void aLaterBannerStays()
    {
        TestAppState t;
        const QString history = t.folder.filePath(QStringLiteral("history.json"));
        AppState &state = t.build();
        QVERIFY(QDir().mkpath(history + QStringLiteral("/in-the-way")));
        state.historyStore().insert(dictation(QStringLiteral("kept in memory")));
        QTRY_VERIFY(!state.historyNotice().isEmpty());
        state.toggleRecording(); // no speech model: Dictation asks for one
        QCOMPARE(banner(state), QStringLiteral("Choose or download a Dictation model."));
        QVERIFY(QDir(history).removeRecursively());
        state.historyStore().insert(dictation(QStringLiteral("saved at last")));
        QTRY_COMPARE(state.historyNotice(), QString());
        QCOMPARE(banner(state), QStringLiteral("Choose or download a Dictation model."));
    }

    // The list says it is loading, never that it is empty, while the file is read on a
    // worker and while a long list is worked out there.
    void theListIsLoadingUntilItsRowsAreThere()
    {
        const std::unique_ptr<QTemporaryDir> home = temporaryDataHome();
        HistoryStore::Options options{home->filePath(QStringLiteral("history.json")),
                                      home->filePath(QStringLiteral("recordings")),
                                      [] { return QDateTime::currentDateTimeUtc(); }};
        {
            HistoryStore writer(options);
            for (const char *text : {"one", "two", "three"})
                writer.insert(dictation(QString::fromLatin1(text)));
        }
        options.loadInBackground = true;
        HistoryStore store(options);
        HistoryListModel list(&store, nullptr);
        QVERIFY(list.isLoading());
        QCOMPARE(list.count(), 0);
        QTRY_VERIFY(!list.isLoading());
        QCOMPARE(list.count(), 3);

        list.setBackgroundSize(1);
        list.setSearch(QStringLiteral("three"));
        QVERIFY(list.isLoading());
        QTRY_VERIFY(!list.isLoading());
        QCOMPARE(list.count(), 1);
        list.setSearch(QStringLiteral("nothing like it"));
        QVERIFY(list.isLoading());
        QTRY_VERIFY(!list.isLoading());
        QCOMPARE(list.count(), 0); // now the list is truly empty of matches
    }

    // The cloud-key item by what is known of the key: not given by the keyring, or not there.
    void theKeyItemSaysWhatIsKnown_data()
    {
        QTest::addColumn<bool>("unreadable");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("action");
        QTest::newRow("read failed") << true << "OpenAI key could not be read"
                                     << "The system keyring did not give it; it may be locked" << "Show key";
        QTest::newRow("not stored") << false << "OpenAI key is missing" << "The selected Command model needs it"
                                    << "Add key";
    }
    void theKeyItemSaysWhatIsKnown()
    {
        QFETCH(bool, unreadable);
        QFETCH(QString, title);
        QFETCH(QString, detail);
        QFETCH(QString, action);
        AttentionInputs inputs;
        inputs.speechModelSelected = true;
        inputs.selectedModelFileExists = true;
        inputs.selectedAgentModelProvider = AgentModelProvider::OpenAI;
        if (unreadable)
            inputs.unreadableCloudProviders = {AgentWritingProvider::OpenAI};
        const QList<AttentionItem> items = HomeScreen::attentionItems(inputs);
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().title, title);
        QCOMPARE(items.first().detail, detail);
        QCOMPARE(items.first().actionTitle, action);
        QCOMPARE(items.first().action, AttentionAction::AddAPIKey);
        QCOMPARE(items.first().provider, std::optional(AgentWritingProvider::OpenAI));
    }

    // A keyring that did not give the key at start: Home tells it so and leads to the
    // key's row, which says why.
    void aKeyTheKeyringDidNotGiveLeadsToItsRow()
    {
        TestAppState t;
        t.placeSpeechModelFile(QStringLiteral("pocket"));
        AgentSettings settings;
        settings.writingProvider = AgentWritingProvider::OpenAI;
        t.fakes.settings->values.insert(QStringLiteral("agentSettings"),
                                        QJsonDocument(settings.toJson()).toJson(QJsonDocument::Compact));
        t.fakes.secretStore->failures.insert(QStringLiteral("read com.sorvane.local.openai-api"),
                                             SecretStore::Status::failed(2, QStringLiteral("The keyring is locked.")));
        AppState &state = t.build();
        QTRY_VERIFY(state.cloudKeysLoaded());
        HomeAttentionModel home;
        home.setState(&state);
        std::optional<AttentionItem> item;
        QTRY_VERIFY((item = homeItem(home, QStringLiteral("cloud-key-"))));
        QCOMPARE(item->title, QStringLiteral("OpenAI key could not be read"));
        QVERIFY(state.cloudKeyLoadError(AgentWritingProvider::OpenAI));
        home.activate(item->id);
        QCOMPARE(state.selectedSection(), AppSection::Settings);
        QCOMPARE(state.selectedSettingsArea(), SettingsArea::Account);
        QCOMPARE(state.selectedAPIKeyProvider(), AgentWritingProvider::OpenAI);
    }

    // "Choose or download a Dictation model." goes once the model's file is good again.
    void theModelBannerGoesOnceTheModelIsThere()
    {
        TestAppState t;
        AppState &state = t.build();
        state.toggleRecording();
        QCOMPARE(banner(state), QStringLiteral("Choose or download a Dictation model."));
        t.placeSpeechModelFile(QStringLiteral("pocket"));
        QTRY_VERIFY(state.canDictate());
        QCOMPARE(banner(state), QString());
    }
};

QTEST_MAIN(DepthHistoryHomeTest)
#include "tst_depth_history_home.moc"
