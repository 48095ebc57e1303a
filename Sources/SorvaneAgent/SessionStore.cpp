/*
 * Keeps conversation turns in one SQLite file through Qt SQL. Each public operation opens its own
 * short-lived Connection, asks it for the file's health and closes it again on return. A file that
 * is Damaged can be renamed aside by setAsideIfUnreadable, while the other operations only report
 * a Busy or Damaged file through problemMessage. append creates the schema when it is missing and
 * writes in one transaction; remove deletes in one transaction and vacuums afterwards.
 * Conversation ids are upper-cased on every read and write, so the case of the caller's id does
 * not matter.
 */
#include "SorvaneAgent/SessionStore.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace sorvane::agent {

namespace {

// Written to user_version by createSchema; a file whose user_version is higher (for example 2) is
// classed Damaged rather than read.
constexpr int schemaVersion = 1;

QString roleText(Turn::Role role)
{
    // Any role but User is stored as "assistant"; turns() accepts only these two strings back and
    // treats any other as damage.
    return role == Turn::Role::User ? QStringLiteral("user") : QStringLiteral("assistant");
}

} // namespace

// One open database for the length of one operation; Qt wants every query gone before the
// connection is removed, which the order of the members here ensures.
class SessionStore::Connection {
public:
    // The counter makes each connection name unique within the process (sorvane-session-0, -1, …).
    // A failed open is only recorded in m_open, and health() then reports Damaged. The busy
    // timeout makes SQLite wait up to 2000 ms for a lock before a query fails.
    explicit Connection(const QString &path)
        : m_name(QStringLiteral("sorvane-session-%1").arg(nextNumber()))
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        database.setDatabaseName(path);
        database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
        m_open = database.open();
    }
    // The handle lives in an inner block so it is destroyed before removeDatabase, because Qt
    // wants no handle left when a connection is removed.
    ~Connection()
    {
        {
            QSqlDatabase database = QSqlDatabase::database(m_name, false);
            database.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }

    // Passing false returns the named connection without reopening it.
    QSqlDatabase database() const { return QSqlDatabase::database(m_name, false); }

    // True when the file is a store of ours (or an empty database that can become one).
    bool isSound() const { return health() == Health::Sound; }

    enum class Health { Sound, Busy, Damaged };
    // A store another program holds locked for longer than the busy wait is not damaged.
    Health health() const
    {
        if (!m_open)
            return Health::Damaged;
        QSqlQuery query(database());
        // Native codes 5 and 6 are the ones read as another program holding the file; every other
        // failure counts as damage.
        const auto failed = [&query] {
            const QString code = query.lastError().nativeErrorCode();
            return code == QLatin1String("5") || code == QLatin1String("6") ? Health::Busy : Health::Damaged;
        };
        // This is the first query that reads the file, so a lock held past the busy wait shows up
        // here.
        if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
            return failed();
        if (query.value(0).toInt() > schemaVersion)
            return Health::Damaged;
        // A file that is not SQLite fails here, not at open.
        if (!query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
            return failed();
        return Health::Sound;
    }

    // IF NOT EXISTS lets append call this on every write. The primary key (conversation_id,
    // position) makes a second turn at the same position fail, which rolls back the whole append.
    bool createSchema() const
    {
        QSqlQuery query(database());
        return query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS turns ("
                                         "conversation_id TEXT NOT NULL, position INTEGER NOT NULL, "
                                         "role TEXT NOT NULL, text TEXT NOT NULL, created_at TEXT NOT NULL, "
                                         "PRIMARY KEY (conversation_id, position))")) &&
               query.exec(QStringLiteral("PRAGMA user_version = %1").arg(schemaVersion));
    }

    // A sound store that has never been written to has no turns table; readers treat that as no
    // turns.
    bool hasTurnsTable() const
    {
        QSqlQuery query(database());
        return query.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'turns'")) &&
               query.next();
    }

private:
    static int nextNumber()
    {
        static QAtomicInteger<int> counter;
        // fetchAndAdd returns the earlier value, so numbering starts at 0; relaxed ordering is
        // enough because only uniqueness matters.
        return counter.fetchAndAddRelaxed(1);
    }

    QString m_name;
    bool m_open = false;
};

SessionStore::SessionStore(QString path) : m_path(std::move(path)) {}

// A missing file and a Busy file are left alone, so only a Damaged file is renamed.
std::optional<QString> SessionStore::setAsideIfUnreadable() const
{
    if (!QFileInfo::exists(m_path))
        return std::nullopt;
    {
        // The connection sits in its own block so it is closed and removed before the file is
        // renamed.
        const Connection connection(m_path);
        if (connection.health() != Connection::Health::Damaged)
            return std::nullopt;
    }
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = m_path + QStringLiteral(".unreadable-") + stamp;
    // When the stamped name is taken, -2, -3 and so on are appended until a name is free.
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = m_path + QStringLiteral(".unreadable-") + stamp + QLatin1Char('-') + QString::number(n);
    // If the rename fails, nullopt is returned and the file stays, so the later operations report
    // it as damaged.
    if (!QFile::rename(m_path, aside))
        return std::nullopt;
    // What SQLite may have left beside it belongs to the damaged file, not to the new one.
    for (const char *suffix : {"-journal", "-wal", "-shm"})
        QFile::remove(m_path + QLatin1String(suffix));
    return QStringLiteral("Command's conversation store could not be read. It was moved to ") + aside +
           QStringLiteral(" and a new one was started; earlier Command conversations cannot be continued.");
}

QString SessionStore::problemMessage(const Connection &connection) const
{
    // This runs the health queries a second time on the same connection to choose the message.
    if (connection.health() == Connection::Health::Busy)
        return QStringLiteral("Command's conversation store is in use by another program. Try again in a moment: ") +
               m_path;
    return damagedMessage();
}

QString SessionStore::damagedMessage() const
{
    return QStringLiteral("Command's session file is damaged, so earlier turns cannot be used. "
                          "Start a new Command, or move the file away: ") +
           m_path;
}

std::variant<QList<Turn>, QString> SessionStore::turns(const QString &conversationID) const
{
    // A missing file gives an empty list and is not created.
    if (!QFileInfo::exists(m_path))
        return QList<Turn>{};
    const Connection connection(m_path);
    if (!connection.isSound())
        return problemMessage(connection);
    // Health checks only that the file can be read, so the table is checked separately.
    if (!connection.hasTurnsTable())
        return QList<Turn>{};
    QSqlQuery query(connection.database());
    query.prepare(QStringLiteral("SELECT role, text FROM turns WHERE conversation_id = ? ORDER BY position"));
    query.addBindValue(conversationID.toUpper());
    // A failed query on a sound file with the table is reported as damage.
    if (!query.exec())
        return damagedMessage();
    QList<Turn> turns;
    while (query.next()) {
        const QString role = query.value(0).toString();
        // One row with an unknown role fails the whole read instead of being skipped.
        if (role != QLatin1String("user") && role != QLatin1String("assistant"))
            return damagedMessage();
        turns.append(Turn{role == QLatin1String("user") ? Turn::Role::User : Turn::Role::Assistant,
                          query.value(1).toString()});
    }
    return turns;
}

// A missing file passes, since append will create it.
std::optional<QString> SessionStore::checkWritable() const
{
    if (!QFileInfo::exists(m_path))
        return std::nullopt;
    const Connection connection(m_path);
    if (!connection.isSound())
        return problemMessage(connection);
    return std::nullopt;
}

std::optional<QString> SessionStore::append(const QString &conversationID, const QList<Turn> &turns, bool afresh) const
{
    const QString cannotWrite = QStringLiteral("Command could not save this turn of the conversation: ") + m_path;
    // Parent directories are created first so SQLite can make the file.
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath()))
        return cannotWrite;
    const Connection connection(m_path);
    if (!connection.isSound())
        return problemMessage(connection);
    QSqlDatabase database = connection.database();
    // The schema is created before the transaction starts, so it stays even when the append later
    // rolls back.
    if (!connection.createSchema() || !database.transaction())
        return cannotWrite;

    bool written = true;
    {
        // The delete shares the transaction with the inserts, so a failed insert rolls back to the
        // old turns.
        if (afresh) {
            QSqlQuery earlier(database);
            earlier.prepare(QStringLiteral("DELETE FROM turns WHERE conversation_id = ?"));
            earlier.addBindValue(conversationID.toUpper());
            written = earlier.exec();
        }
        QSqlQuery last(database);
        // coalesce gives -1 when there are no rows, so the first turn gets position 0; with
        // existing positions 0 to 3, max is 3 and the next turn is 4.
        last.prepare(QStringLiteral("SELECT coalesce(max(position), -1) FROM turns WHERE conversation_id = ?"));
        last.addBindValue(conversationID.toUpper());
        written = written && last.exec() && last.next();
        int position = written ? last.value(0).toInt() + 1 : 0;
        // All turns of one call share the same timestamp.
        const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
        QSqlQuery insert(database);
        insert.prepare(QStringLiteral("INSERT INTO turns (conversation_id, position, role, text, created_at) "
                                      "VALUES (?, ?, ?, ?, ?)"));
        // The statement is prepared once and rebound for each turn. The loop stops at the first
        // failure, and an empty list writes nothing but still commits.
        for (const Turn &turn : turns) {
            if (!written)
                break;
            insert.addBindValue(conversationID.toUpper());
            insert.addBindValue(position++);
            insert.addBindValue(roleText(turn.role));
            insert.addBindValue(turn.text);
            insert.addBindValue(now);
            written = insert.exec();
        }
    }
    if (!written) {
        database.rollback();
        return cannotWrite;
    }
    // A failed commit is reported like any other failed write.
    return database.commit() ? std::nullopt : std::optional<QString>(cannotWrite);
}

std::optional<QString> SessionStore::remove(const QStringList &conversationIDs, bool keepNamed) const
{
    const QString cannotWrite = QStringLiteral("Command could not remove the turns of deleted conversations: ") + m_path;
    if (!QFileInfo::exists(m_path))
        return std::nullopt;
    const Connection connection(m_path);
    if (!connection.isSound())
        return problemMessage(connection);
    if (!connection.hasTurnsTable())
        return std::nullopt;
    QSqlDatabase database = connection.database();
    if (!database.transaction())
        return cannotWrite;
    bool removed = true;
    {
        // The named ones in a table of their own, so that a long list needs no long statement.
        QSqlQuery query(database);
        // The temp table belongs to this connection only; the DELETE empties it in case it already
        // exists.
        removed = query.exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS named (id TEXT PRIMARY KEY)")) &&
                  query.exec(QStringLiteral("DELETE FROM named"));
        QSqlQuery insert(database);
        // OR IGNORE drops duplicate ids instead of failing on the primary key.
        insert.prepare(QStringLiteral("INSERT OR IGNORE INTO named (id) VALUES (?)"));
        for (const QString &id : conversationIDs) {
            if (!removed)
                break;
            insert.addBindValue(id.toUpper());
            removed = insert.exec();
        }
        // With keepNamed and an empty list, every turn is deleted; without keepNamed, an empty
        // list deletes none.
        if (removed)
            removed = query.exec(keepNamed
                                     ? QStringLiteral("DELETE FROM turns WHERE conversation_id NOT IN (SELECT id FROM named)")
                                     : QStringLiteral("DELETE FROM turns WHERE conversation_id IN (SELECT id FROM named)"));
    }
    if (!removed || !database.commit()) {
        database.rollback();
        return cannotWrite;
    }
    // The removed texts are not left readable in the file's free pages.
    QSqlQuery vacuum(database);
    // VACUUM runs after the commit, because it cannot run inside a transaction. Its result is
    // ignored, so a failed vacuum still reports success.
    vacuum.exec(QStringLiteral("VACUUM"));
    return std::nullopt;
}

} // namespace sorvane::agent
