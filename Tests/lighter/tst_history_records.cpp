// The history's records as kept in memory: a history loaded and saved again is, byte for
// byte, what the earlier store (which kept every record's stored JSON object beside it)
// saved for the same file and the same changes.
#include "Dictation/HistoryRecords.h"
#include "Services/Dictation/HistoryStore.h"
#include "Shared/AppPaths.h"
#include "Support/StoredJson.h"
#include "TestPaths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <algorithm>
#include <numeric>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

// The earlier store's rules, kept here as the reference: a record read in this version's
// exact form was written back as the object read, any other rewritten with this version's
// values of the known keys and the unknown keys as they were.
QJsonObject rewritten(const QJsonObject &stored, const HistoryItem &item)
{
    // Starts from the stored object so unknown keys keep their values, removes the six known keys,
    // then inserts what toJson writes. A known key that toJson leaves out therefore ends up
    // absent.
    QJsonObject object = stored;
    for (const char *known : {"audioFileName", "createdAt", "duration", "id", "modelID", "text"})
        object.remove(QLatin1String(known));
    const QJsonObject written = item.toJson();
    for (auto it = written.constBegin(); it != written.constEnd(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

// The stored objects the earlier store held after reading the file, newest first;
// nothing when it could not read it.
std::optional<QJsonArray> earlierStoredForm(const QByteArray &file)
{
    // A parse failure, a top level that is not an array, or any single record that does not read
    // all give nullopt: the reference rejects the whole file, not one record.
    const auto document = storedjson::parseDocument(file);
    if (!document || !document->isArray())
        return std::nullopt;
    const QJsonArray array = document->array();
    QList<HistoryItem> items;
    for (const QJsonValue &value : array) {
        auto item = HistoryItem::fromJson(value);
        if (!item)
            return std::nullopt;
        items.append(*item);
    }
    // Indices are sorted instead of items so each sorted entry can still reach its stored object
    // in the array. stable_sort keeps file order among equal dates, so first, second, newest,
    // third becomes newest, first, second, third.
    QList<qsizetype> order(items.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return items.at(a).createdAt > items.at(b).createdAt; });
    QJsonArray records;
    for (qsizetype index : std::as_const(order)) {
        const QJsonObject stored = array.at(index).toObject();
        // isWrittenForm decides whether the stored object goes back untouched or is rewritten.
        records.append(HistoryItem::isWrittenForm(stored) ? stored : rewritten(stored, items.at(index)));
    }
    return records;
}

// Builds each record as raw text so a row controls the exact spelling of ids, dates and numbers.
// duration goes in unquoted, and more must begin with a comma.
QByteArray record(const QString &id, const QString &createdAt, const QByteArray &duration, const QString &text,
                  const QByteArray &more = {})
{
    return QStringLiteral(R"({"createdAt":"%1","duration":%2,"id":"%3","modelID":"pocket","text":"%4"%5})")
        .arg(createdAt, QString::fromUtf8(duration), id, text, QString::fromUtf8(more))
        .toUtf8();
}

QString uuid(int n)
{
    // Pads n to twelve digits in the last group, so uuid(1) ends in 000000000001.
    return QStringLiteral("6F9619FF-8B86-D011-B42D-%1").arg(n, 12, 10, QLatin1Char('0'));
}

QByteArray array(const QList<QByteArray> &records)
{
    // Records are joined with a comma and a newline inside brackets.
    return "[" + records.join(",\n") + "]";
}

// Many records, some with keys of a newer version or in another form, spread over
// several of the store's pieces.
QByteArray longHistory(int count)
{
    // Every 997th record gets an unknown key and every 1499th a lower-case id, and record 0 gets
    // both. Each date lies i*37 % 86400 * 30 seconds after the start: dates climb until i = 2335,
    // and i = 2336 wraps to 960 seconds, so file order is not date order.
    QList<QByteArray> records;
    const QDateTime start(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC);
    for (int i = 0; i < count; ++i) {
        QString id = uuid(i);
        QByteArray more;
        if (i % 997 == 0)
            more = R"(,"mood":{"calm":true,"level":3})";
        if (i % 1499 == 0)
            id = id.toLower();
        // Durations run from 0 to 12.25 in steps of 0.25, and the text includes non-ASCII letters.
        records.append(record(id, storedjson::dateText(start.addSecs(i * 37 % 86400 * 30)),
                              QByteArray::number(i % 50 * 0.25), QStringLiteral("Dictation %1 · grüße").arg(i), more));
    }
    return array(records);
}

// Members are built in order, so home exists before the constructor writes the history file. They
// are destroyed in reverse, so the HistoryStore goes before its folder.
struct Store {
    std::unique_ptr<QTemporaryDir> home = temporaryDataHome();
    std::unique_ptr<HistoryStore> history;

    explicit Store(const QByteArray &file)
    {
        (void)AppPaths::prepare();
        (void)writeFile(AppPaths::history(), file);
        // The options give the history file, the recordings folder and a clock.
        history = std::make_unique<HistoryStore>(HistoryStore::Options{
            AppPaths::history(), AppPaths::recordings(), [] { return QDateTime::currentDateTimeUtc(); }});
    }
    QByteArray saved()
    {
        // Saves first, then returns the file's bytes as written.
        history->save();
        return readFile(AppPaths::history());
    }
};

} // namespace

class HistoryRecordsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aLoadedHistorySavesAsTheEarlierStoreSavedIt_data()
    {
        QTest::addColumn<QByteArray>("file");
        const QString date = QStringLiteral("2026-01-31T09:15:00Z");
        QTest::newRow("no records") << QByteArray("[]");
        QTest::newRow("this version's form") << array({record(uuid(1), date, "4.5", "plain"),
                                                       record(uuid(2), "2026-01-30T09:15:00Z", "12.25", "older")});
        QTest::newRow("a kept recording") << array({record(uuid(1), date, "3", "kept", R"(,"audioFileName":"a.wav")")});
        QTest::newRow("a recording named null")
            << array({record(uuid(1), date, "3", "null", R"(,"audioFileName":null)")});
        QTest::newRow("keys of a newer version")
            << array({record(uuid(1), date, "3", "kept", R"(,"mood":{"calm":true},"tags":["a",1,null]})"),
                      record(uuid(2).toLower(), "2026-01-30T09:15:00.250Z", "4", "older", R"(,"language":"de")")});
        QTest::newRow("lower-case identity") << array({record(uuid(1).toLower(), date, "1", "x")});
        QTest::newRow("an offset date") << array({record(uuid(1), "2026-01-31T11:15:00+02:00", "1", "x")});
        QTest::newRow("fractions of a second") << array({record(uuid(1), "2026-01-31T09:15:00.999Z", "1", "x")});
        QTest::newRow("equal dates keep their order")
            << array({record(uuid(1), date, "1", "first"), record(uuid(2), date, "1", "second"),
                      record(uuid(3), "2026-02-01T00:00:00Z", "1", "newest"), record(uuid(4), date, "1", "third")});
        // Numbers the JSON reader keeps as whole numbers, which a double writes otherwise.
        QTest::newRow("whole-number durations")
            << array({record(uuid(1), date, "0", "zero"), record(uuid(2), date, "-0", "minus zero"),
                      record(uuid(3), date, "1000000000000000", "1e15"),
                      record(uuid(4), date, "12345678901234567", "past a double"),
                      record(uuid(5), date, "100000000000000000000", "past an integer"),
                      record(uuid(6), date, "5.0", "5.0"), record(uuid(7), date, "1e3", "exponent"),
                      record(uuid(8), date, "-7", "negative")});
        QTest::newRow("durations this version rewrites")
            << array({record(uuid(1), date, "1e400", "too large"),
                      record(uuid(2).toLower(), date, "12345678901234567", "whole, other form")});
        QTest::newRow("texts to escape")
            << array({record(uuid(1), date, "1", R"(quote \" back \\ tab \t nl \n ctl \u0001 emoji \ud83d\ude00 é)")});
        QTest::newRow("a time Qt reads another way") << array({record(uuid(1), "2026-01-31T24:00:00Z", "1", "midnight")});
        // More than two full pieces' worth of records.
        QTest::newRow("several pieces") << longHistory(int(HistoryRecords::recordsPerPiece) * 2 + 123);
    }

    void aLoadedHistorySavesAsTheEarlierStoreSavedIt()
    {
        QFETCH(QByteArray, file);
        // The reference is computed from the file before the store reads it.
        const auto earlier = earlierStoredForm(file);
        Store store(file);
        // When the reference rejects the file, the store must load no records either.
        if (!earlier) {
            // Neither reads it: nothing to save back.
            QVERIFY(store.history->records().isEmpty());
            return;
        }
        QCOMPARE(store.history->records().size(), earlier->size());
        // Compared byte for byte against the reference objects passed through the same encoder.
        QCOMPARE(store.saved(), storedjson::encode(*earlier));
    }

    void changesAfterALoadSaveAsTheEarlierStoreSavedThem()
    {
        // One full piece plus 500 more records.
        const QByteArray file = longHistory(int(HistoryRecords::recordsPerPiece) + 500);
        // Dereferenced without a check because this generated file always reads under the rules
        // above.
        QJsonArray earlier = *earlierStoredForm(file);
        Store store(file);
        const HistoryItem first = HistoryItem::make(QDateTime::currentDateTimeUtc(), QStringLiteral("new"), 2,
                                                    QStringLiteral("swift"));
        HistoryItem second = HistoryItem::make(QDateTime::currentDateTimeUtc(), QStringLiteral("newer"), 3,
                                               QStringLiteral("pocket"));
        second.audioFileName = QStringLiteral("kept.wav");
        store.history->insert(first);
        store.history->insert(second);
        // The store puts new items first, so the reference prepends in the same order and the
        // second item ends up at index 0.
        earlier.prepend(first.toJson());
        earlier.prepend(second.toJson());
        // One on each side of a piece's end, one with a newer version's key.
        for (qsizetype index : {qsizetype(4097), qsizetype(4095), qsizetype(3000), qsizetype(2)}) {
            // The texts are compared first, so the store and the reference agree on which record
            // sits at that index.
            QCOMPARE(earlier.at(index).toObject().value(QStringLiteral("text")).toString(),
                     store.history->records().at(index).text);
            // Handed the store's own record, which goes while it is read.
            store.history->deleteItem(store.history->records().at(index));
            earlier.removeAt(index);
        }
        QCOMPARE(store.history->records().size(), earlier.size());
        QCOMPARE(store.saved(), storedjson::encode(earlier));
        // And read back, the saved file saves the same again.
        Store again(store.saved());
        QCOMPARE(again.saved(), storedjson::encode(earlier));
    }

    void aCopyKeepsItsRecordsWhileTheOriginalChanges()
    {
        HistoryRecords records;
        // recordsPerPiece + 10 records fill one piece and start another, so the copy and the later
        // changes reach across a piece boundary.
        for (int i = 0; i < HistoryRecords::recordsPerPiece + 10; ++i)
            records.prepend(HistoryItem::make(QDateTime::currentDateTimeUtc(), QString::number(i), 1,
                                              QStringLiteral("pocket")));
        const HistoryRecords copy = records;
        // The copy's encoding is captured before the original changes.
        const QByteArray before = copy.encode();
        records.prepend(HistoryItem::make(QDateTime::currentDateTimeUtc(), QStringLiteral("later"), 1,
                                          QStringLiteral("pocket")));
        // Records were prepended, so the last one is the first made, with text "0".
        const QString last = records.at(records.size() - 1).text;
        // Removes "0" and "100" and reports a count of 2.
        QCOMPARE(records.removeIf([&](const HistoryItem &item) { return item.text == last || item.text == "100"; }),
                 qsizetype(2));
        QCOMPARE(copy.size(), HistoryRecords::recordsPerPiece + 10);
        QCOMPARE(copy.encode(), before);
        // Ten over a piece, plus one prepended, minus two removed, gives nine over.
        QCOMPARE(records.size(), HistoryRecords::recordsPerPiece + 9);
        QCOMPARE(records.first().text, QStringLiteral("later"));
        // The copy's last record, "0", must be gone from the original.
        QVERIFY(!records.find(copy.at(copy.size() - 1).id));
        QCOMPARE(records.toList().size(), records.size());
    }
};

QTEST_GUILESS_MAIN(HistoryRecordsTest)
#include "tst_history_records.moc"
