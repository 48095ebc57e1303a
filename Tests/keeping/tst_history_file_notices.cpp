// A history or conversations file that cannot be read is told when it is read, on History
// itself, with where the damaged copy was kept; so is a save of the history that failed.
// Through the stores, the state and History's screen (offscreen, by its objects).

#include "HomeAttentionModel.h"
#include "QmlScene.h"
#include "Support/StoredFile.h"
#include "TestAppState.h"
#include "TestPaths.h"

#include <QDir>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

const QByteArray damage = "[{\"id\": \"half a record";

// The files set aside beside `file`.
QStringList setAside(const QString &file)
{
    const QFileInfo info(file);
    QStringList found;
    for (const QString &name : info.dir().entryList({info.fileName() + QStringLiteral(".unreadable-*")}, QDir::Files))
        found.append(info.dir().filePath(name));
    return found;
}

HistoryItem dictation(const QString &text)
{
    HistoryItem item;
    item.id = QUuid::createUuid();
    item.createdAt = QDateTime::currentDateTimeUtc();
    item.text = text;
    item.modelID = QStringLiteral("pocket");
    return item;
}

} // namespace

class HistoryFileNoticesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aDamagedFileIsToldOnHistoryWhenItIsRead_data()
    {
        QTest::addColumn<bool>("historyDamaged");
        QTest::addColumn<bool>("conversationsDamaged");
        QTest::newRow("history") << true << false;
        QTest::newRow("conversations") << false << true;
        QTest::newRow("both") << true << true;
    }
    void aDamagedFileIsToldOnHistoryWhenItIsRead()
    {
        QFETCH(bool, historyDamaged);
        QFETCH(bool, conversationsDamaged);
        TestAppState t;
        const QString history = t.folder.filePath(QStringLiteral("history.json"));
        const QString conversations = t.folder.filePath(QStringLiteral("conversations.json"));
        if (historyDamaged)
            QVERIFY(writeFile(history, damage));
        if (conversationsDamaged)
            QVERIFY(writeFile(conversations, damage));
        // Read as the program reads them: on the loop, after the state is made.
        t.conversationsLoadInBackground = true;
        AppState &state = t.build();

        // Nothing is saved meanwhile: the read alone tells it, and keeps the copy.
        QStringList expected;
        for (const auto &[damaged, file, description] :
             {std::tuple{historyDamaged, history, QStringLiteral("history")},
              std::tuple{conversationsDamaged, conversations, QStringLiteral("conversations")}}) {
            if (!damaged)
                continue;
            QTRY_COMPARE(setAside(file).size(), 1);
            QCOMPARE(readFile(setAside(file).first()), damage);
            expected.append(StoredFile::setAsideMessage(description, setAside(file).first()));
        }
        QTRY_COMPARE(state.historyNotice(), expected.join(u'\n'));
        QVERIFY(expected.first().startsWith(QStringLiteral("The ")));
        QVERIFY(expected.first().contains(QStringLiteral(".unreadable-")));
        QVERIFY(!QFileInfo::exists(history));
        QVERIFY(!QFileInfo::exists(conversations));

        // Home's "Needs you" holds it too, and its "Show" leads to History.
        HomeAttentionModel home;
        home.setState(&state);
        const auto item = std::find_if(home.rows().cbegin(), home.rows().cend(),
                                       [](const AttentionItem &row) { return row.id == QLatin1String("history-files"); });
        QVERIFY(item != home.rows().cend());
        QCOMPARE(item->detail, expected.join(u'\n'));
        QCOMPARE(item->actionTitle, QStringLiteral("Show"));
        home.activate(item->id);
        QCOMPARE(state.selectedSection(), AppSection::History);

        // History shows it above its empty list, whole, and lets it be dismissed.
        sorvane::test::QmlScene scene(&state);
        QVERIFY2(scene.load("import Sorvane\nHistoryView {}", QSize(907, 700)), scene.errors());
        QVERIFY(scene.isShown(QStringLiteral("historyNotice")));
        QCOMPARE(scene.read(QStringLiteral("historyNotice"), "message").toString(), expected.join(u'\n'));
        QVERIFY(scene.isShown(QStringLiteral("emptyState")));
        QSignalSpy changed(&state, &AppState::historyNoticeChanged);
        QMetaObject::invokeMethod(scene.find<QQuickItem>(QStringLiteral("historyNotice")), "dismiss");
        QCOMPARE(changed.size(), 1);
        QCOMPARE(state.historyNotice(), QString());
        QTRY_VERIFY(!scene.isShown(QStringLiteral("historyNotice")));
        QVERIFY(std::none_of(home.rows().cbegin(), home.rows().cend(),
                             [](const AttentionItem &row) { return row.id == QLatin1String("history-files"); }));

        // The next save writes a fresh file beside the copy kept, and says nothing more.
        state.historyStore().insert(dictation(QStringLiteral("after the damage")));
        QVERIFY(QFileInfo::exists(history));
        QCOMPARE(setAside(history).size(), historyDamaged ? 1 : 0);
        QCoreApplication::processEvents();
        QCOMPARE(state.historyNotice(), QString());
    }

    void aFailedSaveOfTheHistoryIsToldOnHistory()
    {
        TestAppState t;
        const QString history = t.folder.filePath(QStringLiteral("history.json"));
        AppState &state = t.build();
        // A folder where the file goes: every save fails, with the system's reason.
        QVERIFY(QDir().mkpath(history + QStringLiteral("/in-the-way")));
        state.historyStore().insert(dictation(QStringLiteral("kept in memory")));
        const QString failure = StoredFile::writeFailureMessage(QStringLiteral("history"), QStringLiteral("Is a directory"));
        QTRY_COMPARE(state.historyNotice(), failure);

        sorvane::test::QmlScene scene(&state);
        QVERIFY2(scene.load("import Sorvane\nHistoryView {}", QSize(907, 700)), scene.errors());
        QVERIFY(scene.isShown(QStringLiteral("historyNotice")));
        QCOMPARE(scene.read(QStringLiteral("historyNotice"), "message").toString(), failure);
        // The dictation is listed all the same.
        QTRY_VERIFY(scene.find(QStringLiteral("historyRow_0")));
    }
};

QTEST_MAIN(HistoryFileNoticesTest)
#include "tst_history_file_notices.moc"
