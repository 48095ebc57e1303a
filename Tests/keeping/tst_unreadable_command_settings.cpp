// Command settings that this version cannot read (a value out of range after a downgrade,
// a hand edit) are never replaced by the defaults: the stored record is kept aside before
// anything is written, what reads of it is kept, and the user is told once.

#include "Platform/SettingsStore.h"
#include "Shared/AppPaths.h"
#include "Support/StoredJson.h"
#include "TestAppState.h"
#include "TestPaths.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

// Fixed profile ids make the stored record the same bytes in every run.
const QString profileA = QStringLiteral("11111111-1111-1111-1111-111111111111");
const QString profileB = QStringLiteral("22222222-2222-2222-2222-222222222222");

// The shortcut is a QJsonValue so that a row can store a plain string where an encoded shortcut
// belongs, which makes that one profile unreadable.
QJsonObject profile(const QString &id, const QString &name, const QJsonValue &shortcut)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("prompt"), QString(QStringLiteral("Prompt of ") + name)},
            {QStringLiteral("shortcut"), shortcut}};
}

// What a user built up: two profiles, a personal context, a regular prompt, a model.
QJsonObject usersRecord()
{
    // Only the fields the checks below look at are set. Both profiles carry shortcuts in the form
    // shortcut().toJson() writes.
    return {{QStringLiteral("writingProvider"), QStringLiteral("local")},
            {QStringLiteral("selectedModelID"), QStringLiteral("my-own-model")},
            {QStringLiteral("personalContext"), QStringLiteral("I write for a bakery.")},
            {QStringLiteral("regularCommandPrompt"), QStringLiteral("Keep it short.")},
            {QStringLiteral("automaticPaste"), false},
            {QStringLiteral("promptProfiles"),
             QJsonArray{profile(profileA, QStringLiteral("Formal"), shortcut(20, QStringLiteral("3"), true, true, false).toJson()),
                        profile(profileB, QStringLiteral("Casual"), shortcut(21, QStringLiteral("4"), true, true, false).toJson())}}};
}

QStringList asideKeys(const SettingsStore &store)
{
    // Records set aside are stored under keys that begin with "agentSettings.unreadable-". The ^
    // anchor keeps the plain agentSettings key, and any key that only contains that text, from
    // counting.
    return store.keys().filter(QRegularExpression(QStringLiteral("^agentSettings\\.unreadable-")));
}

} // namespace

class UnreadableCommandSettingsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { m_home = temporaryDataHome(); }

    void whatReadsIsKeptAndTheRecordSetAside_data()
    {
        // The stored bytes, whether both profiles survive, and whether the personal context
        // survives.
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("profilesKept"); // both profiles
        QTest::addColumn<bool>("contextKept");

        // Each row starts from the whole user record and breaks exactly one thing, so what should
        // survive stays predictable.
        QJsonObject effort = usersRecord();
        effort.insert(QStringLiteral("openAIReasoningEffort"), QStringLiteral("extreme"));
        QTest::newRow("an effort a newer version added") << storedjson::encode(effort) << true << true;

        QJsonObject wrongType = usersRecord();
        wrongType.insert(QStringLiteral("copyResult"), 3);
        QTest::newRow("a number where a switch belongs") << storedjson::encode(wrongType) << true << true;

        QJsonObject badProfile = usersRecord();
        QJsonArray profiles = badProfile.value(QStringLiteral("promptProfiles")).toArray();
        profiles.append(profile(QStringLiteral("33333333-3333-3333-3333-333333333333"), QStringLiteral("Broken"),
                                QStringLiteral("no shortcut")));
        badProfile.insert(QStringLiteral("promptProfiles"), profiles);
        QTest::newRow("one profile that does not read") << storedjson::encode(badProfile) << true << true;

        // Truncated JSON parses to nothing, so no profile and no context can be kept. The bytes
        // must still be set aside exactly as they are.
        QTest::newRow("not a record at all") << QByteArray("{\"personalContext\": \"I write") << false << false;
    }

    void whatReadsIsKeptAndTheRecordSetAside()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, profilesKept);
        QFETCH(bool, contextKept);

        // This carries the fake store's values from the first app state into the second start,
        // standing in for the file that lies between two runs.
        QMap<QString, SettingValue> afterFirstRun;
        {
            TestAppState t;
            // The record is stored as raw bytes under agentSettings, as a settings file would hold
            // it.
            t.fakes.settings->values.insert(QStringLiteral("agentSettings"), stored);
            AppState &state = t.build();

            // The record as it stood, under a key of its own, written before the record was.
            const QStringList aside = asideKeys(*t.fakes.settings);
            // There is exactly one aside key: the record is set aside once, not once for each
            // field that does not read.
            QCOMPARE(aside.size(), 1);
            QCOMPARE(t.fakes.settings->bytesValue(aside.first()), stored);
            // t.log lists the store's writes in order as "set <key>". The aside write has to come
            // first so the original bytes are already stored by the time agentSettings is
            // overwritten.
            const qsizetype asideWrite = t.log.indexOf(QStringLiteral("set ") + aside.first());
            QVERIFY(asideWrite >= 0);
            // On failure the whole write log is printed.
            QVERIFY2(t.log.indexOf(QStringLiteral("set agentSettings")) > asideWrite, qPrintable(t.log.join(u'\n')));

            // What could be read is kept.
            const AgentSettings &settings = state.agentSettings();
            // The third row drops only the broken profile, so the two readable profiles stay, in
            // their stored order.
            QCOMPARE(settings.promptProfiles.size(), profilesKept ? 2 : 0);
            if (profilesKept) {
                QCOMPARE(settings.promptProfiles.at(0).name, QStringLiteral("Formal"));
                QCOMPARE(settings.promptProfiles.at(1).name, QStringLiteral("Casual"));
                QCOMPARE(settings.selectedModelID, QStringLiteral("my-own-model"));
                QCOMPARE(settings.regularCommandPrompt, QStringLiteral("Keep it short."));
                QCOMPARE(settings.automaticPaste, false);
            }
            // When nothing parses, the context falls back to an empty string.
            QCOMPARE(settings.personalContext, contextKept ? QStringLiteral("I write for a bakery.") : QString());

            // Told, with where the record lies, where the Command settings are.
            QVERIFY(state.errorResolution());
            // The message has to name the aside key so the user can find the kept record, and the
            // destination leads to the Command settings.
            QVERIFY2(state.errorResolution()->message.contains(aside.first()), qPrintable(state.errorResolution()->message));
            QCOMPARE(state.errorResolution()->destination, ErrorResolutionDestination::commandSettings());

            // The user's next change writes over the record, never over the one set aside.
            AgentSettings changed = state.agentSettings();
            changed.personalContext = QStringLiteral("Changed after the start.");
            state.setAgentSettings(changed);
            // A save after the start rewrites agentSettings only. The aside copy must still hold
            // the original bytes.
            QCOMPARE(t.fakes.settings->bytesValue(aside.first()), stored);
            afterFirstRun = t.fakes.settings->values;
        }

        // The next start reads what was saved: nothing more set aside, nothing told.
        TestAppState next;
        next.fakes.settings->values = afterFirstRun;
        AppState &state = next.build();
        QCOMPARE(asideKeys(*next.fakes.settings).size(), 1);
        QVERIFY(!state.errorResolution());
        // The changed context survives, which shows that the save wrote a record this version
        // reads.
        QCOMPARE(state.agentSettings().personalContext, QStringLiteral("Changed after the start."));
        QCOMPARE(state.agentSettings().promptProfiles.size(), profilesKept ? 2 : 0);
    }

    // Repeats the check through the real file store, so the aside key is shown to reach the file
    // on disk and not only the fake.
    void theSettingsFileKeepsTheRecordSetAside()
    {
        QJsonObject record = usersRecord();
        record.insert(QStringLiteral("geminiReasoningEffort"), QStringLiteral("extreme"));
        const QByteArray stored = storedjson::encode(record);
        const QString path = JsonFileSettingsStore::defaultPath();
        QDir(QFileInfo(path).path()).removeRecursively();
        {
            // An earlier run's file holds a record with an effort value that does not read. The
            // migration flag is already true, so the start does not turn to the legacy store.
            JsonFileSettingsStore earlier(path);
            earlier.setValue(QStringLiteral("agentSettings"), stored);
            earlier.setValue(QStringLiteral("didMigrateProductIdentityToSorvane"), true);
        }
        {
            JsonFileSettingsStore settings(path);
            TestAppState t;
            t.settingsOverride = &settings;
            AppState &state = t.build();
            AgentSettings changed = state.agentSettings();
            changed.regularCommandPrompt = QStringLiteral("Changed.");
            state.setAgentSettings(changed);
        }
        // The file is reopened ReadOnly after the app state is gone, so the checks read exactly
        // what was written.
        const JsonFileSettingsStore reread(path, JsonFileSettingsStore::Mode::ReadOnly);
        const QStringList aside = asideKeys(reread);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(reread.bytesValue(aside.first()), stored);
        // fromJson yields an optional. A value here means the saved record now reads in full.
        const auto saved = AgentSettings::fromJson(QJsonDocument::fromJson(*reread.bytesValue(QStringLiteral("agentSettings"))).object());
        QVERIFY(saved);
        QCOMPARE(saved->regularCommandPrompt, QStringLiteral("Changed."));
        // The unreadable effort cost neither the profiles nor the context.
        QCOMPARE(saved->promptProfiles.size(), 2);
        QCOMPARE(saved->personalContext, QStringLiteral("I write for a bakery."));
    }

private:
    std::unique_ptr<QTemporaryDir> m_home;
};

QTEST_GUILESS_MAIN(UnreadableCommandSettingsTest)
#include "tst_unreadable_command_settings.moc"
