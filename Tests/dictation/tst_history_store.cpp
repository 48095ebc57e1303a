/*
 * Tests the dictation history store. It reads a JSON array of records from a file into a
 * newest-first list. Each insert or delete rewrites the file, either at once or through queued
 * background writes. A file it cannot read is renamed aside, and deleting a record removes its
 * recording from the recordings folder. Every store is opened on a fixed clock, and each test
 * starts from a fresh data home prepared in `init`.
 */
#include "Shared/AppPaths.h"
#include "Services/Dictation/HistoryStore.h"
#include "Support/StoredJson.h"
#include "TestPaths.h"

#include <limits>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

// The fixed instant every store uses as its clock, so ages and the week's window come out exact.
const QDateTime now = QDateTime(QDate(2026, 3, 10), QTime(12, 0, 0), Qt::UTC);

// Builds one record as raw JSON text with duration 4.5 and modelID "pocket". The text is inserted
// unescaped, so callers pass text without quotes or backslashes. `extra` goes just before the
// closing brace and must start with a comma.
QByteArray record(const QString &id, const QString &createdAt, const QString &text, const QString &extra = {})
{
    return QStringLiteral(R"({"id":"%1","createdAt":"%2","text":"%3","duration":4.5,"modelID":"pocket"%4})")
        .arg(id, createdAt, text, extra)
        .toUtf8();
}

QString uuid(int n)
{
    // Pads n with zeros to twelve digits, so uuid(7) ends in 000000000007 and the same n always
    // gives the same identity.
    return QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

HistoryItem item(int n, QDateTime createdAt, double duration = 1, QString modelID = QStringLiteral("pocket"))
{
    // The text is "text n" and there is no kept recording.
    return HistoryItem{QUuid::fromString(uuid(n)), std::move(createdAt), QStringLiteral("text %1").arg(n),
                       duration, std::move(modelID), {}};
}

// Reduces items to their texts, so the tests can compare order and content in a single comparison.
QStringList texts(const QList<HistoryItem> &items)
{
    QStringList result;
    for (const HistoryItem &each : items)
        result.append(each.text);
    return result;
}

} // namespace

class HistoryStoreTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // Points AppPaths at a new temporary folder and creates the application's folders in it.
        m_home = temporaryDataHome();
        QVERIFY(AppPaths::prepare());
    }

    std::unique_ptr<HistoryStore> open()
    {
        // Every store opened here reads and writes the same files, so a second open() reads back
        // what the first one saved.
        return std::make_unique<HistoryStore>(
            HistoryStore::Options{AppPaths::history(), AppPaths::recordings(), [] { return now; }});
    }

    void loadsNewestFirstKeepingTheOrderOfEqualTimes()
    {
        // Two records share a time. The newest has a +02:00 offset and is converted to 08:30 UTC.
        const QByteArray file = "[" + record(uuid(1), "2026-03-01T08:00:00Z", "oldest") + ","
            + record(uuid(2), "2026-03-05T08:00:00Z", "tie first") + ","
            + record(uuid(3), "2026-03-05T08:00:00Z", "tie second") + ","
            + record(uuid(4), "2026-03-09T10:30:00+02:00", "newest") + "]";
        QVERIFY(writeFile(AppPaths::history(), file));
        const auto store = open();
        QCOMPARE(texts(store->items()), (QStringList{"newest", "tie first", "tie second", "oldest"}));
        QCOMPARE(store->items().first().createdAt, QDateTime(QDate(2026, 3, 9), QTime(8, 30), Qt::UTC));
        QCOMPARE(store->items().first().duration, 4.5);
        // The records carry no audioFileName, so none is loaded.
        QVERIFY(!store->items().first().audioFileName);
    }

    void savedFileReadsBackTheSame()
    {
        auto store = open();
        HistoryItem kept = item(7, now.addSecs(-60), 12.25, QStringLiteral("studio"));
        // Non-ASCII letters, quotes and a newline must all survive the round trip through JSON.
        kept.text = QStringLiteral("Grüße, \"quoted\"\nnew line");
        kept.audioFileName = QStringLiteral("kept.wav");
        store->insert(item(6, now.addSecs(-120)));
        store->insert(kept);
        store.reset();

        const auto document = QJsonDocument::fromJson(readFile(AppPaths::history()));
        QVERIFY(document.isArray());
        const QJsonObject first = document.array().at(0).toObject();
        // QJsonObject lists keys in sorted order, so this checks which keys were written rather
        // than how they are arranged. The newest-first list puts the record from 60 s before `now`
        // first.
        QCOMPARE(first.keys(), (QStringList{"audioFileName", "createdAt", "duration", "id", "modelID", "text"}));
        // `now` minus 60 s, written in UTC with a Z and no fractions.
        QCOMPARE(first.value("createdAt").toString(), QStringLiteral("2026-03-10T11:59:00Z"));
        QCOMPARE(first.value("id").toString(), uuid(7));
        // An absent recording is left out, not written as null.
        QCOMPARE(document.array().at(1).toObject().keys(),
                 (QStringList{"createdAt", "duration", "id", "modelID", "text"}));

        const auto again = open();
        QCOMPARE(again->items().size(), 2);
        QCOMPARE(again->items().at(0), kept);
        QCOMPARE(again->items().at(1), item(6, now.addSecs(-120)));
    }

    void recordsAreRewrittenInTheirStoredForm()
    {
        const QByteArray file = "[" + record(uuid(1), "2026-03-01T08:00:00Z", "plain") + ","
            + record(uuid(2).toLower(), "2026-03-02T10:00:00+02:00", "lower-case id, offset date") + ","
            + record(uuid(3), "2026-03-03T08:00:00.250Z", "fractions", ",\"mood\":\"sunny\"") + "]";
        QVERIFY(writeFile(AppPaths::history(), file));
        auto store = open();
        QCOMPARE(store->items().size(), 3);
        store->save();
        const QJsonArray saved = QJsonDocument::fromJson(readFile(AppPaths::history())).array();
        QCOMPARE(saved.size(), 3);
        // The record with fractions is newest, so it comes first. Its .250 s is dropped when it is
        // written back.
        QCOMPARE(saved.at(0).toObject().value("createdAt").toString(), QStringLiteral("2026-03-03T08:00:00Z"));
        // A key of a newer version is kept as it was.
        QCOMPARE(saved.at(0).toObject().value("mood").toString(), QStringLiteral("sunny"));
        QCOMPARE(saved.at(1).toObject().value("id").toString(), uuid(2));
        // The +02:00 offset is written back as 08:00 in UTC.
        QCOMPARE(saved.at(1).toObject().value("createdAt").toString(), QStringLiteral("2026-03-02T08:00:00Z"));
        QCOMPARE(saved.at(2).toObject().value("text").toString(), QStringLiteral("plain"));
        // Apart from the unknown key, each saved object equals what the item itself would write.
        for (qsizetype i = 0; i < saved.size(); ++i) {
            QJsonObject known = saved.at(i).toObject();
            known.remove("mood");
            QCOMPARE(known, store->items().at(i).toJson());
        }
    }

    void unreadableFileIsEmptyAndKeptAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        // A single bad record makes the whole file unreadable, even when another record in it is
        // good.
        QTest::newRow("a record without modelID")
            << "[" + record(uuid(1), "2026-03-01T08:00:00Z", "good") + ","
                   + QByteArray(R"({"id":")" + uuid(2).toUtf8()
                                + R"(","createdAt":"2026-03-01T08:00:00Z","text":"x","duration":1})")
                   + "]";
        QTest::newRow("not JSON") << QByteArray("[{\"id\":");
        QTest::newRow("an object, not a list") << record(uuid(1), "2026-03-01T08:00:00Z", "x");
        QTest::newRow("a date without a zone") << "[" + record(uuid(1), "2026-03-01T08:00:00", "x") + "]";
        QTest::newRow("a text duration") << QByteArray(R"([{"id":")" + uuid(1).toUtf8()
                                                       + R"(","createdAt":"2026-03-01T08:00:00Z","text":"x","duration":"4","modelID":"pocket"}])");
        QTest::newRow("a bad identity") << "[" + record("not-a-uuid", "2026-03-01T08:00:00Z", "x") + "]";
        QTest::newRow("empty file") << QByteArray();
        // Read, this date could not be written back: the next save would lose the file.
        QTest::newRow("a date past the year 9999 in UTC")
            << "[" + record(uuid(1), "2026-03-01T08:00:00Z", "good") + ","
                   + record(uuid(2), "9999-12-31T23:59:59-14:00", "x") + "]";
    }

    void unreadableFileIsEmptyAndKeptAside()
    {
        QFETCH(QByteArray, content);
        QVERIFY(writeFile(AppPaths::history(), content));
        auto store = open();
        // An unreadable file loads as an empty list.
        QVERIFY(store->items().isEmpty());
        // Set aside as soon as it is read, so that the user hears of it then; nothing is
        // written in its place until the next save.
        const QStringList aside = QDir(AppPaths::root()).entryList({QStringLiteral("history.json.unreadable-*")});
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readFile(AppPaths::root() + QLatin1Char('/') + aside.first()), content);
        QVERIFY(!QFileInfo::exists(AppPaths::history()));

        store->insert(item(9, now));
        // Later saves write history.json again and never set aside a second copy.
        QCOMPARE(QDir(AppPaths::root()).entryList({QStringLiteral("history.json.unreadable-*")}).size(), 1);
        store->insert(item(10, now));
        QCOMPARE(QDir(AppPaths::root()).entryList({QStringLiteral("history.json.unreadable-*")}).size(), 1);
        // The new file holds only the records inserted after the set-aside.
        QCOMPARE(texts(open()->items()), (QStringList{"text 10", "text 9"}));
    }

    void missingFileLoadsEmptyAndSavesWithoutAside()
    {
        auto store = open();
        QVERIFY(store->items().isEmpty());
        store->insert(item(1, now));
        // A file that never existed is not treated as unreadable, so only history.json appears.
        QCOMPARE(QDir(AppPaths::root()).entryList({QStringLiteral("history.json*")}),
                 QStringList{QStringLiteral("history.json")});
    }

    void modelNameComesFromTheCatalogue_data()
    {
        QTest::addColumn<QString>("modelID");
        QTest::addColumn<QString>("name");
        QTest::newRow("velocity") << "velocity" << "Velocity";
        QTest::newRow("pocket") << "pocket" << "Pocket";
        QTest::newRow("unknown id") << "old-model" << "Local model";
        // Catalogue identities match case-sensitively, so "Pocket" is unknown.
        QTest::newRow("ids compare exactly") << "Pocket" << "Local model";
        QTest::newRow("empty") << "" << "Local model";
    }

    void modelNameComesFromTheCatalogue()
    {
        QFETCH(QString, modelID);
        QFETCH(QString, name);
        QCOMPARE(item(1, now, 1, modelID).modelName(), name);
    }

    // 59.5 s rounds up to 60 and shows as 1:00, and 0.4 s rounds down to 0:00. 3725 s is 62
    // minutes and 5 seconds, and the minutes do not roll over into hours.
    void durationLabelRoundsToTheNearestSecond()
    {
        QCOMPARE(item(1, now, 59.5).durationLabel(), QStringLiteral("1:00"));
        QCOMPARE(item(1, now, 0.4).durationLabel(), QStringLiteral("0:00"));
        QCOMPARE(item(1, now, 3725).durationLabel(), QStringLiteral("62:05"));
    }

    void minutesThisWeek_data()
    {
        QTest::addColumn<QList<double>>("durations");
        QTest::addColumn<QList<qint64>>("ageInSeconds");
        QTest::addColumn<int>("minutes");
        // 30 + 45 + 15 = 90 s, which is 1.5 minutes and rounds up to 2. 29 s rounds down to 0 and
        // 30 s rounds up to 1. A record counts only when it is younger than 604800 s, which is
        // seven days.
        QTest::newRow("90 s rounds up to 2") << QList<double>{30, 45, 15} << QList<qint64>{10, 3600, 86400} << 2;
        QTest::newRow("29 s is 0") << QList<double>{29} << QList<qint64>{10} << 0;
        QTest::newRow("30 s is 1") << QList<double>{30} << QList<qint64>{10} << 1;
        QTest::newRow("exactly seven days ago is out") << QList<double>{600} << QList<qint64>{604800} << 0;
        QTest::newRow("a second later is in") << QList<double>{600} << QList<qint64>{604799} << 10;
        QTest::newRow("older records do not count") << QList<double>{120, 6000} << QList<qint64>{60, 700000} << 2;
        QTest::newRow("none") << QList<double>{} << QList<qint64>{} << 0;
        // The negative duration adds nothing, so 120 s gives 2 minutes.
        QTest::newRow("a negative duration counts as nothing") << QList<double>{-1e12, 120} << QList<qint64>{10, 20} << 2;
        QTest::newRow("a huge duration is shown at the limit") << QList<double>{1e300} << QList<qint64>{10}
                                                               << std::numeric_limits<int>::max();
        // Each duration fits in a double but their sum does not; the result is still held at the
        // largest int.
        QTest::newRow("a total past any number") << QList<double>{1.7e308, 1.7e308} << QList<qint64>{10, 20}
                                                 << std::numeric_limits<int>::max();
    }

    void minutesThisWeek()
    {
        QFETCH(QList<double>, durations);
        QFETCH(QList<qint64>, ageInSeconds);
        QFETCH(int, minutes);
        auto store = open();
        for (int i = 0; i < durations.size(); ++i)
            store->insert(item(i, now.addSecs(-ageInSeconds.at(i)), durations.at(i)));
        QCOMPARE(store->minutesThisWeek(), minutes);
    }

    void deleteRemovesThatIdentityOnly()
    {
        auto store = open();
        store->insert(item(1, now.addSecs(-30)));
        store->insert(item(2, now.addSecs(-20)));
        // Same identity as the first record, but a different time.
        store->insert(item(1, now.addSecs(-10))); // a second record with the same identity
        store->insert(item(3, now));
        QSignalSpy changes(store.get(), &HistoryStore::itemsChanged);
        // Only the identity matters: the time passed here matches neither stored record, yet both
        // are removed, with one change signal and one save.
        store->deleteItem(item(1, now));
        QCOMPARE(texts(store->items()), (QStringList{"text 3", "text 2"}));
        QCOMPARE(changes.size(), 1);
        QCOMPARE(texts(open()->items()), (QStringList{"text 3", "text 2"}));
    }

    // Ten thousand records: the store keeps their stored form in several pieces, and
    // inserts and removals anywhere in it must still write the list as it is.
    void aLongHistoryIsWrittenAsItIsAfterInsertsAndRemovals()
    {
        constexpr int count = 10000;
        QByteArray file = "[";
        for (int n = 1; n <= count; ++n) {
            if (n > 1)
                file += ",";
            // Record n is created count + 1 - n seconds before `now`. Record 10000 is therefore
            // the newest, 1 s before `now`, and record 1 is the oldest.
            file += record(uuid(n), now.addSecs(n - count - 1).toString(Qt::ISODate), QStringLiteral("text %1").arg(n));
        }
        QVERIFY(writeFile(AppPaths::history(), file + "]"));
        auto store = open();
        QCOMPARE(store->items().size(), count);
        store->insert(item(count + 1, now), HistoryStore::Write::InBackground);
        // Records at the top, in the middle, at the end and at the edges of pieces.
        for (int n : {count + 1, 1, 5000, 5904, 5905, 9999})
            store->deleteItem(item(n, now));
        store->insert(item(count + 2, now.addSecs(1)), HistoryStore::Write::InBackground);
        // Record count + 2 is stamped 1 s after `now`, so it heads the list. The rest run from
        // 10000 down to 2, because record 1 was deleted.
        QStringList expected{QStringLiteral("text %1").arg(count + 2)};
        for (int n = count; n >= 2; --n)
            if (n != 5000 && n != 5904 && n != 5905 && n != 9999)
                expected.append(QStringLiteral("text %1").arg(n));
        QCOMPARE(texts(store->items()), expected);
        // Background writes may still be pending, so the file is read back only after they finish.
        store->waitForWrites();
        QCOMPARE(texts(open()->items()), expected);
    }

    void deleteRemovesAKeptRecording()
    {
        // A name with a space, to check that it reaches the file system unchanged.
        const QString recording = AppPaths::recordings() + QStringLiteral("/kept one.wav");
        QVERIFY(writeFile(recording, "RIFF"));
        auto store = open();
        HistoryItem kept = item(1, now);
        kept.audioFileName = QStringLiteral("kept one.wav");
        store->insert(kept);
        store->deleteItem(kept);
        QVERIFY(store->items().isEmpty());
        // Deleting the record also deletes its kept recording.
        QVERIFY(!QFileInfo::exists(recording));
        // A recording already gone is no error.
        store->insert(kept);
        store->deleteItem(kept);
        QVERIFY(store->items().isEmpty());
    }

    void unsafeRecordingNamesTouchNoFile_data()
    {
        QTest::addColumn<QString>("name");
        // Each name is something other than a plain file name inside the recordings folder: a
        // path, a dot name or empty.
        QTest::newRow("parent folder") << "../history.json";
        QTest::newRow("nested path") << "sub/x.wav";
        QTest::newRow("absolute path") << "/tmp/x.wav";
        QTest::newRow("dot dot") << "..";
        QTest::newRow("dot") << ".";
        QTest::newRow("empty") << "";
        QTest::newRow("backslash") << "..\\x.wav";
    }

    void unsafeRecordingNamesTouchNoFile()
    {
        QFETCH(QString, name);
        QVERIFY(writeFile(AppPaths::recordings() + QStringLiteral("/sub/x.wav"), "nested"));
        auto store = open();
        HistoryItem stored = item(1, now);
        stored.audioFileName = name;
        store->insert(stored);
        // A snapshot of every file under the data home, taken before the delete.
        const QStringList before = treeOf(m_home->path());
        const QByteArray saved = readFile(AppPaths::history());
        store->deleteItem(stored);
        QVERIFY(store->items().isEmpty());
        // No file was touched or removed, yet the record is gone and the history file was
        // rewritten without it.
        QCOMPARE(treeOf(m_home->path()), before);
        QVERIFY(readFile(AppPaths::history()) != saved);
        QVERIFY(open()->items().isEmpty());
    }

    void backgroundSavesLandInOrderAndTheLastWins()
    {
        auto store = open();
        // Forty background writes are queued one after another.
        for (int n = 1; n <= 40; ++n)
            store->insert(item(n, now.addSecs(n)), HistoryStore::Write::InBackground);
        // The list itself changes at once.
        QCOMPARE(store->items().size(), 40);
        store->waitForWrites();
        const QJsonArray saved = QJsonDocument::fromJson(readFile(AppPaths::history())).array();
        QCOMPARE(saved.size(), 40);
        for (qsizetype i = 0; i < saved.size(); ++i)
            QCOMPARE(saved.at(i).toObject(), store->items().at(i).toJson());
        // After the writes finish, the file holds the final list in the same order.
        QCOMPARE(texts(open()->items()), texts(store->items()));
    }

    void aSaveNowAfterBackgroundSavesIsTheOneOnDisk()
    {
        auto store = open();
        for (int n = 1; n <= 20; ++n)
            store->insert(item(n, now.addSecs(n)), HistoryStore::Write::InBackground);
        // Without a Write argument the delete is written before it returns.
        store->deleteItem(item(20, now));
        // Written before it returns, and no earlier background save lands after it.
        QCOMPARE(QJsonDocument::fromJson(readFile(AppPaths::history())).array().size(), 19);
        store->waitForWrites();
        QCOMPARE(texts(open()->items()), texts(store->items()));
    }

    void aStoreGoneWithBackgroundSavesPendingLeavesThemOnDisk()
    {
        auto store = open();
        store->insert(item(1, now), HistoryStore::Write::InBackground);
        store->insert(item(2, now.addSecs(1)), HistoryStore::Write::InBackground);
        // Destroying the store still completes its queued background writes.
        store.reset();
        QCOMPARE(texts(open()->items()), (QStringList{"text 2", "text 1"}));
    }

    // The program reads the file on a worker thread: what is dictated before it has been
    // read goes on top of it, and nothing is written until it has been read.
    void aDictationBeforeTheBackgroundLoadGoesOnTopOfTheFile()
    {
        const QByteArray file = "[" + record(uuid(1), "2026-03-01T08:00:00Z", "older") + ","
            + record(uuid(2), "2026-03-05T08:00:00Z", "old") + "]";
        QVERIFY(writeFile(AppPaths::history(), file));
        HistoryStore::Options options{AppPaths::history(), AppPaths::recordings(), [] { return now; }};
        // Makes the store read the file on a worker thread instead of in the constructor.
        options.loadInBackground = true;
        HistoryStore store(options);
        QSignalSpy loaded(&store, &HistoryStore::loaded);
        QSignalSpy changed(&store, &HistoryStore::itemsChanged);
        // The worker's result reaches the store through the event loop, which has not run.
        QVERIFY(!store.isLoaded());
        store.insert(item(3, now), HistoryStore::Write::InBackground);
        store.insert(item(4, now.addSecs(1)), HistoryStore::Write::InBackground);
        QCOMPARE(texts(store.items()), (QStringList{"text 4", "text 3"}));
        store.waitForWrites();
        // Nothing is written before the load, so the file on disk is still the original.
        QCOMPARE(readFile(AppPaths::history()), file);

        QVERIFY(loaded.wait(20000));
        // The loaded records go below those dictated before the load.
        QCOMPARE(texts(store.items()), (QStringList{"text 4", "text 3", "old", "older"}));
        // One change for each insert and one for the load.
        QCOMPARE(changed.size(), 3);
        store.waitForWrites();
        QCOMPARE(texts(open()->items()), texts(store.items()));
        // Only the store's own file is there: no second copy beside it.
        QCOMPARE(QDir(QFileInfo(AppPaths::history()).absolutePath()).entryList({QStringLiteral("history*")}, QDir::Files),
                 QStringList{QStringLiteral("history.json")});
    }

    void aStoreGoneBeforeItsBackgroundLoadKeepsWhatWasDictated()
    {
        // The load has not reached the store when it is destroyed.
        QVERIFY(writeFile(AppPaths::history(), "[" + record(uuid(1), "2026-03-01T08:00:00Z", "older") + "]"));
        HistoryStore::Options options{AppPaths::history(), AppPaths::recordings(), [] { return now; }};
        options.loadInBackground = true;
        auto store = std::make_unique<HistoryStore>(options);
        store->insert(item(2, now), HistoryStore::Write::InBackground);
        store.reset();
        // Destroying the store still merges the file's record under the one dictated before the
        // load.
        QCOMPARE(texts(open()->items()), (QStringList{"text 2", "older"}));
    }

    void anUnreadableFileLoadedInTheBackgroundIsKeptAside()
    {
        // An identity of 1 is not a valid record, so the file is unreadable.
        QVERIFY(writeFile(AppPaths::history(), "[{\"id\": 1}]"));
        HistoryStore::Options options{AppPaths::history(), AppPaths::recordings(), [] { return now; }};
        options.loadInBackground = true;
        HistoryStore store(options);
        // Blocks until the background read has finished, so the result is in before the checks
        // below.
        store.waitForLoad();
        QVERIFY(store.items().isEmpty());
        store.insert(item(1, now));
        const QStringList aside = QDir(QFileInfo(AppPaths::history()).absolutePath())
                                      .entryList({QStringLiteral("history.json.unreadable-*")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
    }

private:
    // Holds the temporary data home, whose folder lasts as long as this object does.
    std::unique_ptr<QTemporaryDir> m_home;
};

// Provides the event loop without a GUI that the background load's result is delivered through.
QTEST_GUILESS_MAIN(HistoryStoreTest)
#include "tst_history_store.moc"
