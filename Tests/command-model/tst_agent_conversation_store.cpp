/*
 * Exercises AgentConversationStore in a fresh temporary folder per case, with a clock that moves
 * one second per reading so that every timestamp the store takes differs from the one before.
 * Cases check that any change moves a conversation to the front both in memory and in the JSON
 * file, how a title is cut from the first message, and which attachment paths the store accepts or
 * deletes. Others write the file by hand to check sorting on load, setting an unreadable file
 * aside, and background loading, where conversations started before the file is read are merged
 * with it and nothing is written until then. Helpers read the file back so that ids can be
 * compared in order.
 */
#include "Shared/AppPaths.h"
#include "Services/Command/AgentConversationStore.h"
#include "Support/StoredJson.h"
#include "TestPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <pwd.h>
#include <unistd.h>

using namespace sorvane;
using namespace sorvane::testing;
using sorvane::testing::readFile;
using sorvane::testing::writeFile;

namespace {

// Fixed UUIDs whose last group is n in twelve zero-padded decimal digits: uuid(2) gives
// 00000000-0000-4000-8000-000000000002, the folder name the deletion case expects.
QUuid uuid(int n)
{
    return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// Content that does not parse as a JSON array gives an empty array, so a lookup on it finds
// nothing.
QJsonArray fileArray(const QString &path)
{
    return QJsonDocument::fromJson(readFile(path)).array();
}

QList<QUuid> idsIn(const QList<AgentConversation> &conversations)
{
    QList<QUuid> ids;
    for (const AgentConversation &conversation : conversations)
        ids.append(conversation.id);
    return ids;
}

// The ids of the file's records in their stored order, taken from each record's "id" text.
QList<QUuid> idsInFile(const QString &path)
{
    QList<QUuid> ids;
    for (const QJsonValue &item : fileArray(path))
        ids.append(QUuid::fromString(item.toObject().value(QStringLiteral("id")).toString()));
    return ids;
}

// One hand-written record with no messages, title "t" followed by n and a fixed creation time;
// updatedAt is taken as given so cases can control load order or write dates the store cannot
// take.
QByteArray storedConversation(int n, const char *updatedAt)
{
    return QStringLiteral(R"({"id": "%1", "title": "t%2", "createdAt": "2026-01-01T00:00:00Z",
        "updatedAt": "%3", "targetApplicationName": "", "messages": []})")
        .arg(storedjson::uuidText(uuid(n)))
        .arg(n)
        .arg(QLatin1String(updatedAt))
        .toUtf8();
}

// Several code points joined by U+200D zero-width joiners, shown as one character; a title cut
// must keep it whole or drop it whole.
const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");

// Folder permissions bind everyone but the super-user: run as root (as CI does), a case
// that needs them runs as "nobody" until this goes, over a tree given to that user.
class AsAnUnprivilegedUser {
public:
    // Does nothing unless running as root and a "nobody" account exists, in which case holds()
    // stays false and the case fails.
    explicit AsAnUnprivilegedUser(const QString &tree)
    {
        if (::geteuid() != 0)
            return;
        const passwd *nobody = ::getpwnam("nobody");
        if (!nobody)
            return;
        // The tree's root is handed over first; each entry below it then goes with lchown, which
        // changes a link itself rather than what it points to, and the loop stops at the first
        // failure.
        bool given = ::chown(QFile::encodeName(tree).constData(), nobody->pw_uid, nobody->pw_gid) == 0;
        QDirIterator entries(tree, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
        while (given && entries.hasNext())
            given = ::lchown(QFile::encodeName(entries.next()).constData(), nobody->pw_uid, nobody->pw_gid) == 0;
        // The group must change first: once the effective user is no longer root, the process may
        // no longer change its group.
        m_active = given && ::setegid(nobody->pw_gid) == 0 && ::seteuid(nobody->pw_uid) == 0;
    }
    ~AsAnUnprivilegedUser()
    {
        // The user goes back to root first, since only root may restore the group; a failure is
        // fatal because every later case would run unprivileged.
        if (m_active && (::seteuid(0) != 0 || ::setegid(0) != 0))
            qFatal("could not become the super-user again");
    }
    // True whenever the effective user is not root, whether this object switched it or the tests
    // never ran as root.
    bool holds() const { return ::geteuid() != 0; }

private:
    bool m_active = false;
};

} // namespace

class AgentConversationStoreTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Path of conversations.json inside the case's temporary folder, beside the attachments root.
    QString m_file;
    QString m_root;
    // The last instant the store's clock handed out; makeStore's clock moves it on by one second
    // per reading.
    QDateTime m_clock;

    // With loadInBackground false the file is read before the constructor returns, which the cases
    // that check the store right after building it rely on.
    std::unique_ptr<AgentConversationStore> makeStore(bool loadInBackground = false)
    {
        // Each reading of the clock is one second later than the one before.
        return std::make_unique<AgentConversationStore>(AgentConversationStore::Options{
            m_file, m_root, [this] { return m_clock = m_clock.addSecs(1); }, loadInBackground});
    }

    // The files beside the store's own, by name.
    QStringList filesInItsFolder() const
    {
        return QDir(QFileInfo(m_file).path()).entryList(QDir::Files);
    }

private Q_SLOTS:
    // Runs before every case, so each starts with its own empty folder and the clock back at a
    // fixed instant.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        useDataHome(m_dir->filePath(QStringLiteral("data")));
        m_file = m_dir->filePath(QStringLiteral("Agent/conversations.json"));
        m_root = m_dir->filePath(QStringLiteral("Agent/Attachments"));
        m_clock = QDateTime(QDate(2026, 3, 1), QTime(9, 0, 0), Qt::UTC);
    }

    // Building a store creates the attachments folder but no conversations file: the file appears
    // only with the first change.
    void startsEmptyAndWritesNothing()
    {
        auto store = makeStore();
        QVERIFY(store->conversations().isEmpty());
        QVERIFY(QFileInfo(m_root).isDir());
        QVERIFY(!QFile::exists(m_file));
    }

    void titles_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("title");
        // A 100-character text, 50 'a' then 50 'b', whose 72-character cut keeps all the 'a' and
        // 22 'b'.
        const QString hundred = QString(50, QLatin1Char('a')) + QString(50, QLatin1Char('b'));
        QTest::newRow("blank") << QStringLiteral("  \n\t \n") << QStringLiteral("New conversation");
        QTest::newRow("empty") << QString() << QStringLiteral("New conversation");
        QTest::newRow("trimmed") << QStringLiteral("\n  Make it shorter  \n") << QStringLiteral("Make it shorter");
        // Leading spaces are trimmed before the cut, so the title is still the first 72 characters
        // of the text itself.
        QTest::newRow("long") << QStringLiteral("   ") + hundred << hundred.left(72);
        QTest::newRow("exactly 72") << QString(72, QLatin1Char('x')) << QString(72, QLatin1Char('x'));
        // The cluster is the 72nd character and is kept whole, though it takes eight UTF-16 units,
        // and only "zzz" goes: the limit counts what is shown, not code units.
        QTest::newRow("emoji at the cut") << QString(71, QLatin1Char('a')) + family + QStringLiteral("zzz")
                                          << QString(71, QLatin1Char('a')) + family;
        // Here the cluster would be the 73rd character, so it goes entirely rather than being
        // split.
        QTest::newRow("emoji past the cut") << QString(72, QLatin1Char('a')) + family
                                            << QString(72, QLatin1Char('a'));
        // e followed by a combining acute accent counts as one character at the limit and is kept
        // together.
        QTest::newRow("accent at the cut") << QString(71, QLatin1Char('a')) + QStringLiteral("e\u0301 and more")
                                           << QString(71, QLatin1Char('a')) + QStringLiteral("e\u0301");
    }

    void titles()
    {
        QFETCH(QString, message);
        QFETCH(QString, title);
        auto store = makeStore();
        store->createConversation(uuid(1), message, {}, QStringLiteral("Mail"));
        // The conversation was just created, so the lookup is dereferenced unchecked.
        const AgentConversation stored = *store->conversation(uuid(1));
        QCOMPARE(stored.title, title);
        QCOMPARE(stored.messages.size(), 1);
        QCOMPARE(stored.messages[0].text, message); // the turn itself keeps the text as typed
        QCOMPARE(fileArray(m_file).at(0).toObject().value(QStringLiteral("title")).toString(), title);
    }

    // The attachment carries text with surrounding spaces and no file path, so the reload shows
    // both survive the file unchanged.
    void createdConversationsComeFirstAndReload()
    {
        AgentContextAttachment selected{QUuid::createUuid(), AgentAttachmentKind::SelectedText,
                                        QStringLiteral("Selected text"), QStringLiteral(" hello "), std::nullopt,
                                        QDateTime(QDate(2026, 3, 1), QTime(8, 0, 0), Qt::UTC)};
        {
            auto store = makeStore();
            QSignalSpy changed(store.get(), &AgentConversationStore::conversationsChanged);
            QCOMPARE(store->createConversation(uuid(1), QStringLiteral("first"), {selected}, QStringLiteral("Mail")),
                     uuid(1));
            store->createConversation(uuid(2), QStringLiteral("second"), {}, QString());
            // One conversationsChanged per creation.
            QCOMPARE(changed.count(), 2);
            QCOMPARE(idsIn(store->conversations()), (QList<QUuid>{uuid(2), uuid(1)}));
            // The Qt property exposes the same list in the same newest-first order as the
            // accessor.
            QCOMPARE(idsIn(store->property("conversations").value<QList<AgentConversation>>()),
                     (QList<QUuid>{uuid(2), uuid(1)}));
            const AgentConversation first = *store->conversation(uuid(1));
            // Because every clock reading is a second later, equal times show the store read the
            // clock once for the conversation and its first message.
            QCOMPARE(first.createdAt, first.updatedAt);
            QCOMPARE(first.messages[0].createdAt, first.createdAt);
            QCOMPARE(first.messages[0].role, AgentMessageRole::User);
            QCOMPARE(first.targetApplicationName, QStringLiteral("Mail"));
            QVERIFY(!first.lastPastedText);
            QVERIFY(!store->conversation(uuid(3)));
        }
        // The store is destroyed at the end of the block; the file already holds the newest first,
        // and a new store reads it back with the attachment intact.
        QCOMPARE(idsInFile(m_file), (QList<QUuid>{uuid(2), uuid(1)}));
        auto reloaded = makeStore();
        QCOMPARE(idsIn(reloaded->conversations()), (QList<QUuid>{uuid(2), uuid(1)}));
        QCOMPARE(reloaded->conversation(uuid(1))->messages[0].attachments, QList<AgentContextAttachment>{selected});
    }

    void changesMoveAConversationToTheFront()
    {
        auto store = makeStore();
        store->createConversation(uuid(1), QStringLiteral("oldest"), {}, QString());
        store->createConversation(uuid(2), QStringLiteral("middle"), {}, QString());
        store->createConversation(uuid(3), QStringLiteral("newest"), {}, QString());

        store->addAssistantMessage(QStringLiteral("answer"), uuid(1));
        QCOMPARE(idsIn(store->conversations()), (QList<QUuid>{uuid(1), uuid(3), uuid(2)}));
        QCOMPARE(idsInFile(m_file), (QList<QUuid>{uuid(1), uuid(3), uuid(2)}));
        const AgentConversation answered = *store->conversation(uuid(1));
        const AgentMessage &answer = answered.messages.last();
        QCOMPARE(answer.role, AgentMessageRole::Assistant);
        QVERIFY(answer.attachments.isEmpty());
        // The answer's time is earlier than the conversation's update time, so the store read the
        // clock again after stamping the message.
        QVERIFY(answer.createdAt < answered.updatedAt);

        // A screenshot whose file lies under the attachments root, stamped with the clock's latest
        // instant.
        const AgentContextAttachment shot{QUuid::createUuid(), AgentAttachmentKind::Screenshot,
                                          QStringLiteral("Mail window"), std::nullopt,
                                          m_root + QStringLiteral("/x.png"), m_clock};
        store->addUserMessage(QStringLiteral("shorter"), {shot}, uuid(2));
        QCOMPARE(idsIn(store->conversations()), (QList<QUuid>{uuid(2), uuid(1), uuid(3)}));
        QCOMPARE(store->conversation(uuid(2))->messages.last().attachments, QList<AgentContextAttachment>{shot});
        QCOMPARE(store->conversation(uuid(2))->messages.size(), 2);
    }

    void clearingThePastedTextRemovesItsKey()
    {
        auto store = makeStore();
        store->createConversation(uuid(1), QStringLiteral("one"), {}, QString());
        store->createConversation(uuid(2), QStringLiteral("two"), {}, QString());
        store->setLastPastedText(QStringLiteral("pasted"), uuid(1));
        QCOMPARE(fileArray(m_file).at(0).toObject().value(QStringLiteral("lastPastedText")).toString(),
                 QStringLiteral("pasted"));
        store->addAssistantMessage(QStringLiteral("x"), uuid(2));
        store->setLastPastedText(std::nullopt, uuid(1));
        // Clearing the pasted text is a change too: conversation 1 moves ahead of 2, which changed
        // after it had been set.
        QCOMPARE(idsIn(store->conversations()).first(), uuid(1));
        QVERIFY(!store->conversation(uuid(1))->lastPastedText);
        // The key is removed from the record rather than saved as null.
        QVERIFY(!fileArray(m_file).at(0).toObject().contains(QStringLiteral("lastPastedText")));
    }

    // A turn that got no answer keeps why, across a restart, until a turn is asked or
    // answered after it.
    void aFailureIsKeptUntilTheNextTurn_data()
    {
        QTest::addColumn<bool>("answered"); // the next turn: an answer, else a follow-up
        QTest::newRow("answered") << true;
        QTest::newRow("asked again") << false;
    }
    // The failure survives a restart in memory and in the file; either an answer or a follow-up
    // clears it and removes its key.
    void aFailureIsKeptUntilTheNextTurn()
    {
        QFETCH(bool, answered);
        {
            auto store = makeStore();
            store->createConversation(uuid(1), QStringLiteral("rewrite this"), {}, QStringLiteral("xterm"));
            store->setFailure(QStringLiteral("Choose a writing model."), uuid(1));
        }
        auto store = makeStore();
        QCOMPARE(store->conversation(uuid(1))->failure, std::optional(QStringLiteral("Choose a writing model.")));
        QCOMPARE(fileArray(m_file).at(0).toObject().value(QStringLiteral("failure")).toString(),
                 QStringLiteral("Choose a writing model."));
        if (answered)
            store->addAssistantMessage(QStringLiteral("Rewritten."), uuid(1));
        else
            store->addUserMessage(QStringLiteral("try again"), {}, uuid(1));
        QVERIFY(!store->conversation(uuid(1))->failure);
        QVERIFY(!fileArray(m_file).at(0).toObject().contains(QStringLiteral("failure")));
    }

    void unknownIdsWriteNothing()
    {
        auto store = makeStore();
        store->createConversation(uuid(1), QStringLiteral("one"), {}, QString());
        const QList<AgentConversation> before = store->conversations();
        // The file is removed first, so that any write, even of unchanged content, would bring it
        // back.
        QVERIFY(QFile::remove(m_file));
        QSignalSpy changed(store.get(), &AgentConversationStore::conversationsChanged);
        store->addUserMessage(QStringLiteral("x"), {}, uuid(9));
        store->addAssistantMessage(QStringLiteral("x"), uuid(9));
        store->setLastPastedText(QStringLiteral("x"), uuid(9));
        QCOMPARE(store->conversations(), before);
        QCOMPARE(changed.count(), 0);
        QVERIFY(!QFile::exists(m_file));
    }

    void deletionRemovesTheConversationAndItsFolder()
    {
        auto store = makeStore();
        store->createConversation(uuid(1), QStringLiteral("one"), {}, QString());
        store->createConversation(uuid(2), QStringLiteral("two"), {}, QString());
        store->createConversation(uuid(3), QStringLiteral("three"), {}, QString());
        const QString folder = store->attachmentFolder(uuid(2));
        // Each conversation's folder is named by its UUID text, without braces, directly under the
        // attachments root.
        QCOMPARE(folder, m_root + QStringLiteral("/00000000-0000-4000-8000-000000000002"));
        QVERIFY(writeFile(folder + QStringLiteral("/shot.png"), "png"));
        QVERIFY(writeFile(folder + QStringLiteral("/inner/more.png"), "png"));
        const QString other = store->attachmentFolder(uuid(3));
        QVERIFY(writeFile(other + QStringLiteral("/keep.png"), "png"));

        // The folder is removed with everything in it, nested folders included, while another
        // conversation's folder is left alone.
        store->deleteConversation(uuid(2));
        QCOMPARE(idsIn(store->conversations()), (QList<QUuid>{uuid(3), uuid(1)}));
        QCOMPARE(idsInFile(m_file), (QList<QUuid>{uuid(3), uuid(1)}));
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(QFile::exists(other + QStringLiteral("/keep.png")));
    }

    void deletingAnUnknownIdStillWritesTheFile()
    {
        auto store = makeStore();
        store->createConversation(uuid(1), QStringLiteral("one"), {}, QString());
        const QByteArray content = readFile(m_file);
        QVERIFY(QFile::remove(m_file));
        // No such conversation and no folder, yet the file is written again, with the same bytes
        // as before.
        store->deleteConversation(uuid(7)); // no such conversation, no folder
        QCOMPARE(readFile(m_file), content);
        QCOMPARE(store->conversations().size(), 1);
    }

    void deletionNeverFollowsALinkedFolder()
    {
        auto store = makeStore();
        store->createConversation(uuid(1), QStringLiteral("one"), {}, QString());
        const QString outside = m_dir->filePath(QStringLiteral("precious"));
        QVERIFY(writeFile(outside + QStringLiteral("/file.txt"), "keep me"));
        // The conversation's attachment folder is replaced by a link to a folder outside the root.
        QVERIFY(QFile::link(outside, store->attachmentFolder(uuid(1))));
        store->deleteConversation(uuid(1));
        QCOMPARE(readFile(outside + QStringLiteral("/file.txt")), QByteArray("keep me"));
        // Only the link is removed; the folder it pointed to keeps its file.
        QVERIFY(!QFileInfo(store->attachmentFolder(uuid(1))).isSymLink());
    }

    // A path is usable only when, with links followed, it ends inside the attachments root and
    // names something there; resolvedPath gives the real path returned when a link inside leads
    // elsewhere inside.
    void attachmentFilesOnlyUnderTheAttachmentsFolder_data()
    {
        QTest::addColumn<QString>("relativePath");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<QString>("resolvedPath"); // what is read, when not the path itself
        QTest::newRow("in a conversation folder") << "Agent/Attachments/C/shot.png" << true << "";
        QTest::newRow("pending") << "Agent/Attachments/pending/shot.png" << true << "";
        QTest::newRow("beside the folder") << "Agent/conversations.json" << false << "";
        QTest::newRow("climbing out") << "Agent/Attachments/C/../../conversations.json" << false << "";
        QTest::newRow("the folder itself") << "Agent/Attachments" << false << "";
        QTest::newRow("a look-alike folder") << "Agent/Attachments-old/shot.png" << false << "";
        QTest::newRow("a link pointing out") << "Agent/Attachments/C/link.png" << false << "";
        // Taken as text, out/.. would land on an existing file inside the root, but the system
        // follows the link first and would reach the outside file, so the path is refused.
        QTest::newRow("climbing out through a link") << "Agent/Attachments/out/../secret.txt" << false << "";
        QTest::newRow("a link leading nowhere") << "Agent/Attachments/C/dangling.png" << false << "";
        QTest::newRow("a link that stays inside") << "Agent/Attachments/again/shot.png" << true
                                                  << "Agent/Attachments/C/shot.png";
        QTest::newRow("no path") << "" << false << "";
    }

    void attachmentFilesOnlyUnderTheAttachmentsFolder()
    {
        QFETCH(QString, relativePath);
        QFETCH(bool, usable);
        QFETCH(QString, resolvedPath);
        auto store = makeStore();
        QVERIFY(writeFile(m_root + QStringLiteral("/C/shot.png"), "png"));
        QVERIFY(writeFile(m_dir->filePath(QStringLiteral("secret.txt")), "secret"));
        QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("secret.txt")), m_root + QStringLiteral("/C/link.png")));
        // "out" leads to a folder outside whose parent holds a file of the same name as one inside.
        QVERIFY(writeFile(m_dir->filePath(QStringLiteral("Outside/secret.txt")), "outside"));
        QVERIFY(writeFile(m_root + QStringLiteral("/secret.txt"), "inside"));
        QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("Outside/inner"))));
        QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("Outside/inner")), m_root + QStringLiteral("/out")));
        QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("nowhere.png")), m_root + QStringLiteral("/C/dangling.png")));
        QVERIFY(QFile::link(m_root + QStringLiteral("/C"), m_root + QStringLiteral("/again")));
        AgentContextAttachment attachment{QUuid::createUuid(), AgentAttachmentKind::Screenshot,
                                          QStringLiteral("Application window"), std::nullopt, std::nullopt, m_clock};
        // An empty row leaves the attachment with no file path at all.
        if (!relativePath.isEmpty())
            attachment.filePath = m_dir->filePath(relativePath);
        const auto file = store->attachmentFile(attachment);
        QCOMPARE(file.has_value(), usable);
        if (usable) {
            QCOMPARE(*file, m_dir->filePath(resolvedPath.isEmpty() ? relativePath : resolvedPath));
        }
        // Whatever the row, a path outside the temporary folder altogether is refused.
        attachment.filePath = QStringLiteral("/etc/passwd");
        QVERIFY(!store->attachmentFile(attachment));
    }

    void loadingSortsStablyByLastChange()
    {
        // Conversation 2 has the latest change and comes first; 1, 3 and 4 share a time and keep
        // their order in the file.
        const QByteArray file = "[" + storedConversation(1, "2026-01-02T00:00:00Z") + ","
            + storedConversation(2, "2026-01-03T00:00:00Z") + "," + storedConversation(3, "2026-01-02T00:00:00Z")
            + "," + storedConversation(4, "2026-01-02T00:00:00Z") + "]";
        QVERIFY(writeFile(m_file, file));
        auto store = makeStore();
        QCOMPARE(idsIn(store->conversations()), (QList<QUuid>{uuid(2), uuid(1), uuid(3), uuid(4)}));
        QCOMPARE(readFile(m_file), file); // nothing is written at start-up
    }

    // Each row holds content the store cannot read in full; one bad record, an unknown role or a
    // date it could not write back makes the whole file unreadable. A -14:00 offset moves the last
    // second of year 9999 fourteen hours on, into year 10000 in UTC.
    void unreadableFileIsSetAsideBeforeTheFirstSave_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("[{\"id\": ");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("an object") << QByteArray(R"({"conversations": []})");
        QTest::newRow("one bad record") << QByteArray("[" + storedConversation(1, "2026-01-02T00:00:00Z") + ","
                                                      + R"({"id": "nope"})" + "]");
        QTest::newRow("an unknown role") << QByteArray(QByteArray("[") + storedConversation(1, "2026-01-02T00:00:00Z")
                                                           .replace("\"messages\": []", R"("messages": [{"id": "00000000-0000-4000-8000-000000000009",
            "role": "system", "text": "x", "createdAt": "2026-01-02T00:00:00Z", "attachments": []}])")
                                                       + "]");
        // Read, this date could not be written back: the next save would lose the file.
        QTest::newRow("a date past the year 9999 in UTC")
            << QByteArray("[" + storedConversation(1, "2026-01-02T00:00:00Z") + ","
                          + storedConversation(2, "9999-12-31T23:59:59-14:00") + "]");
    }

    void unreadableFileIsSetAsideBeforeTheFirstSave()
    {
        QFETCH(QByteArray, content);
        QVERIFY(writeFile(m_file, content));
        auto store = makeStore();
        QVERIFY(store->conversations().isEmpty());
        // Set aside as soon as it is read, so that the user hears of it then; nothing is
        // written in its place until the next save.
        QVERIFY(!QFileInfo::exists(m_file));
        // The store reports that it does not hold everything the file held.
        QVERIFY(!store->holdsEveryConversation());

        // The first save writes a new file; the set-aside copy, named
        // conversations.json.unreadable- followed by something, keeps the original bytes.
        store->createConversation(uuid(5), QStringLiteral("fresh"), {}, QString());
        QCOMPARE(idsInFile(m_file), QList<QUuid>{uuid(5)});
        const QStringList aside = QDir(QFileInfo(m_file).path())
                                      .entryList({QStringLiteral("conversations.json.unreadable-*")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readFile(QFileInfo(m_file).path() + QLatin1Char('/') + aside.first()), content);

        // Only once: later changes replace the new file as usual.
        store->addAssistantMessage(QStringLiteral("answer"), uuid(5));
        // A later save replaces the new file and leaves exactly one set-aside copy.
        QCOMPARE(QDir(QFileInfo(m_file).path())
                     .entryList({QStringLiteral("conversations.json.unreadable-*")}, QDir::Files)
                     .size(),
                 1);
    }

    // The program reads the file on a worker thread: what is started before it has been
    // read joins it, and nothing is written until it has been read.
    void aConversationStartedBeforeTheBackgroundLoadJoinsTheFile()
    {
        // The file holds two conversations and is read on a worker thread once the store is built.
        const QByteArray file = "[" + storedConversation(1, "2026-01-02T00:00:00Z") + ","
            + storedConversation(2, "2026-01-03T00:00:00Z") + "]";
        QVERIFY(writeFile(m_file, file));
        auto store = makeStore(true);
        QSignalSpy loaded(store.get(), &AgentConversationStore::loaded);
        QSignalSpy changed(store.get(), &AgentConversationStore::conversationsChanged);
        // The worker's result reaches the store through the event loop, which has not run.
        QVERIFY(!store->isLoaded());
        QVERIFY(!store->holdsEveryConversation());
        store->createConversation(uuid(3), QStringLiteral("new"), {}, QStringLiteral("Mail"));
        store->addAssistantMessage(QStringLiteral("answer"), uuid(3));
        store->setLastPastedText(QStringLiteral("answer"), uuid(3));
        // Before the load arrives, changes live only in memory and the file keeps its bytes.
        QCOMPARE(idsIn(store->conversations()), QList<QUuid>{uuid(3)});
        QCOMPARE(readFile(m_file), file);

        // QSignalSpy::wait runs the event loop that delivers the worker's result; 20 s is only an
        // upper bound.
        QVERIFY(loaded.wait(20000));
        QVERIFY(store->holdsEveryConversation());
        QCOMPARE(idsIn(store->conversations()), (QList<QUuid>{uuid(3), uuid(2), uuid(1)}));
        // Three notifications come from the changes made before loading, one from the file's
        // conversations joining them.
        QCOMPARE(changed.size(), 4);
        QCOMPARE(idsInFile(m_file), (QList<QUuid>{uuid(3), uuid(2), uuid(1)}));
        // A second store reads the file at once, showing the merged save kept both the answer and
        // the pasted text.
        const AgentConversation kept = *makeStore()->conversation(uuid(3));
        QCOMPARE(kept.messages.size(), 2);
        QCOMPARE(kept.lastPastedText, std::optional(QStringLiteral("answer")));
        // Only the store's own file is there: no second copy beside it.
        QCOMPARE(filesInItsFolder(), QStringList{QStringLiteral("conversations.json")});
    }

    void aStoreGoneBeforeItsBackgroundLoadKeepsWhatWasStarted()
    {
        QVERIFY(writeFile(m_file, "[" + storedConversation(1, "2026-01-02T00:00:00Z") + "]"));
        auto store = makeStore(true);
        store->createConversation(uuid(2), QStringLiteral("new"), {}, QString());
        QVERIFY(!store->isLoaded());
        // Destroying the store before the result arrives still merges: the file then holds the new
        // conversation ahead of the one read.
        store.reset();
        QCOMPARE(idsInFile(m_file), (QList<QUuid>{uuid(2), uuid(1)}));
    }

    void aStoreGoneBeforeItsBackgroundLoadWithNoChangeWritesNothing()
    {
        const QByteArray file = "[" + storedConversation(1, "2026-01-02T00:00:00Z") + "]";
        QVERIFY(writeFile(m_file, file));
        // A store destroyed before its load, with no change made, leaves the file byte for byte.
        makeStore(true).reset();
        QCOMPARE(readFile(m_file), file);
    }

    // Nobody can name a conversation of the file before it has been shown, but should
    // one be, the change waits for the file rather than being lost or losing it.
    void aChangeToAConversationNotYetReadWaitsForTheFile_data()
    {
        QTest::addColumn<bool>("deletion");
        QTest::newRow("an answer") << false;
        QTest::newRow("a deletion") << true;
    }

    void aChangeToAConversationNotYetReadWaitsForTheFile()
    {
        QFETCH(bool, deletion);
        QVERIFY(writeFile(m_file, "[" + storedConversation(1, "2026-01-02T00:00:00Z") + ","
                                      + storedConversation(2, "2026-01-03T00:00:00Z") + "]"));
        auto store = makeStore(true);
        // The change names a conversation that exists only in the unread file, so the store
        // finishes loading first, and isLoaded is already true once the call returns.
        QVERIFY(!store->isLoaded());
        if (deletion)
            store->deleteConversation(uuid(1));
        else
            store->addAssistantMessage(QStringLiteral("answer"), uuid(1));
        QVERIFY(store->isLoaded());
        // The answer moves conversation 1 ahead of 2, whose stored change is later; a deletion
        // leaves 2 alone.
        const QList<QUuid> expected = deletion ? QList<QUuid>{uuid(2)} : QList<QUuid>{uuid(1), uuid(2)};
        QCOMPARE(idsIn(store->conversations()), expected);
        QCOMPARE(idsInFile(m_file), expected);
        if (!deletion)
            QCOMPARE(store->conversation(uuid(1))->messages.size(), 1);
    }

    void anUnreadableFileLoadedInTheBackgroundIsKeptAside()
    {
        const QByteArray content = "[{\"id\": 1}]";
        QVERIFY(writeFile(m_file, content));
        auto store = makeStore(true);
        // What was started meanwhile is saved once the file is known to be unreadable.
        store->createConversation(uuid(5), QStringLiteral("fresh"), {}, QString());
        // Starts true, so it turns false only if loaded fires while the store does not hold the
        // file's conversations.
        bool heldEveryConversation = true;
        connect(store.get(), &AgentConversationStore::loaded, this,
                [&] { heldEveryConversation = store->holdsEveryConversation(); });
        // Blocks until the background load is done, emitting loaded on the way.
        store->waitForLoad();
        QVERIFY(!heldEveryConversation);
        QCOMPARE(idsIn(store->conversations()), QList<QUuid>{uuid(5)});
        QCOMPARE(idsInFile(m_file), QList<QUuid>{uuid(5)});
        const QStringList aside = QDir(QFileInfo(m_file).path())
                                      .entryList({QStringLiteral("conversations.json.unreadable-*")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readFile(QFileInfo(m_file).path() + QLatin1Char('/') + aside.first()), content);
    }

    void anUnreadableFileThatCannotBeMovedIsKept()
    {
        QVERIFY(writeFile(m_file, "not json"));
        // Root ignores folder permissions, so the case runs as an unprivileged user over the
        // temporary tree.
        const AsAnUnprivilegedUser unprivileged(m_dir->path());
        QVERIFY2(unprivileged.holds(), "the case could not leave the super-user");
        // Neither the read nor the first save can move it.
        const QString folder = QFileInfo(m_file).path();
        // With read and execute only, no entry in the folder can be created, renamed or removed,
        // so both setting the file aside and the save fail.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        auto store = makeStore();
        store->createConversation(uuid(5), QStringLiteral("fresh"), {}, QString());
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QCOMPARE(readFile(m_file), QByteArray("not json"));
        QCOMPARE(store->conversations().size(), 1); // memory keeps the change

        // With write permission back, the next change sets the old file aside and writes the new
        // one.
        store->addAssistantMessage(QStringLiteral("answer"), uuid(5)); // now it can move
        QCOMPARE(idsInFile(m_file), QList<QUuid>{uuid(5)});
        QCOMPARE(QDir(folder).entryList({QStringLiteral("conversations.json.unreadable-*")}, QDir::Files).size(), 1);
    }
};

QTEST_GUILESS_MAIN(AgentConversationStoreTest)
#include "tst_agent_conversation_store.moc"
