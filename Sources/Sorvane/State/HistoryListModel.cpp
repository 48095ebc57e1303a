/*
 * Merges the dictation records and agent conversations of two stores into one list, m_all, ordered
 * newest first, and shows the rows of it that match the search. Store changes go through rebuild,
 * except a lone new dictation, which insertNewestDictation places directly; search changes go
 * through applyFilter. Long lists are merged and filtered on a worker through startWork, runWork
 * and workDone, where generation counters discard results that are out of date. refreshLoading
 * keeps the loading flag up while stores read or work is pending.
 */
#include "State/HistoryListModel.h"

#include "Services/Command/AgentConversationStore.h"
#include "Services/Dictation/HistoryStore.h"

#include <algorithm>

namespace sorvane {

HistoryListModel::HistoryListModel(QObject *parent)
    : KeyedListModel<HistoryEntry>(parent),
      m_now([] { return QDateTime::currentDateTime(); }),
      m_timeZone(QTimeZone::systemTimeZone())
{
}

HistoryListModel::HistoryListModel(HistoryStore *history, AgentConversationStore *conversations, QObject *parent)
    : HistoryListModel(parent)
{
    setHistoryStore(history);
    setConversationStore(conversations);
}

void HistoryListModel::setHistoryStore(HistoryStore *store)
{
    if (store == m_history)
        return;
    if (m_history)
        disconnect(m_history, nullptr, this, nullptr);
    m_history = store;
    if (m_history) {
        connect(m_history, &HistoryStore::itemsChanged, this, &HistoryListModel::historyChanged);
        connect(m_history, &HistoryStore::loaded, this, &HistoryListModel::refreshLoading);
    }
    rebuild();
    Q_EMIT storesChanged();
}

void HistoryListModel::setConversationStore(AgentConversationStore *store)
{
    if (store == m_conversations)
        return;
    if (m_conversations)
        disconnect(m_conversations, nullptr, this, nullptr);
    m_conversations = store;
    if (m_conversations) {
        connect(m_conversations, &AgentConversationStore::conversationsChanged, this, &HistoryListModel::rebuild);
        connect(m_conversations, &AgentConversationStore::loaded, this, &HistoryListModel::refreshLoading);
    }
    rebuild();
    Q_EMIT storesChanged();
}

QVariant HistoryListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const HistoryEntry &entry = rows().at(index.row());
    switch (role) {
    case IdRole:
        return entry.id.toString(QUuid::WithoutBraces);
    case IsCommandRole:
        return entry.isCommand();
    case Qt::DisplayRole:
    case TextRole:
        return entry.text;
    case DetailRole:
        return entry.detail;
    case TimestampRole:
        // The label is worked out on every read from the clock, locale and time zone, so changing
        // any of them only needs the rows redrawn.
        return historyTimestampLabel(entry.date, m_now(), m_locale, m_timeZone);
    default:
        return {};
    }
}

QHash<int, QByteArray> HistoryListModel::roleNames() const
{
    return {{IdRole, "entryId"},
            {IsCommandRole, "isCommand"},
            {TextRole, "text"},
            {DetailRole, "detail"},
            {TimestampRole, "timestamp"}};
}

void HistoryListModel::setSearch(const QString &search)
{
    if (search == m_search)
        return;
    m_search = search;
    applyFilter();
    Q_EMIT searchChanged();
}

void HistoryListModel::setClock(Clock clock)
{
    m_now = std::move(clock);
    refreshTimestamps();
}

void HistoryListModel::setLocale(const QLocale &locale)
{
    m_locale = locale;
    refreshTimestamps();
}

void HistoryListModel::setTimeZone(const QTimeZone &timeZone)
{
    m_timeZone = timeZone;
    refreshTimestamps();
}

std::optional<HistoryEntry> HistoryListModel::entryAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return std::nullopt;
    return rows().at(row);
}

int HistoryListModel::rowOf(const QString &id) const
{
    const QUuid uuid(id);
    for (qsizetype i = 0; i < rows().size(); ++i)
        if (rows()[i].id == uuid)
            return int(i);
    return -1;
}

void HistoryListModel::refreshTimestamps()
{
    refreshAllRows();
}

void HistoryListModel::historyChanged()
{
    // Falls back to a full merge whenever the change is not exactly one record added at the front.
    if (!insertNewestDictation())
        rebuild();
}

// The usual change after a dictation: one new record at the top of the store. It goes
// in at its place by date without merging the whole history again.
bool HistoryListModel::insertNewestDictation()
{
    // While a merge is pending m_all does not match the store, so the change is left to that
    // merge.
    if (!m_history || m_mergeWanted)
        return false;
    const HistoryRecords &items = m_history->records();
    // Example: m_all holds 5 dictations led by record A; the store now has 6 with A second, so the
    // first is new. A removal or two additions returns false.
    if (items.size() != m_dictationCount + 1 || (m_dictationCount > 0 && items.at(1).id != m_newestDictation))
        return false;
    const HistoryEntry entry = HistoryEntry::fromDictation(items.first());
    // Dictations come before conversations of the same date, and the store's first
    // record before its others: the place is after every later entry.
    const auto place = std::partition_point(m_all.cbegin(), m_all.cend(),
                                            [&](const HistoryEntry &e) { return e.date > entry.date; });
    const qsizetype index = place - m_all.cbegin();
    m_all.insert(index, entry);
    ++m_allGeneration;
    m_dictationCount = items.size();
    m_newestDictation = entry.id;
    // Rows still being worked out are of the list before it: they are worked out again.
    if (isWorking() || !historyEntryMatches(entry, m_search))
        return true;
    qsizetype row = index;
    // With a search, the row is the count of matching entries before index: index 3 with two of
    // its first three matching gives row 2.
    if (!m_search.isEmpty()) {
        row = 0;
        for (qsizetype i = 0; i < index; ++i)
            row += historyEntryMatches(m_all.at(i), m_search) ? 1 : 0;
    }
    insertRowAt(row, entry);
    Q_EMIT countChanged();
    return true;
}

void HistoryListModel::rebuild()
{
    // Counted before any early return, so a merge already on the worker sees that the stores moved
    // on.
    ++m_storesGeneration;
    const qsizetype entries = (m_history ? m_history->records().size() : 0)
                              + (m_conversations ? m_conversations->conversations().size() : 0);
    // More than m_backgroundSize entries in all (4000 by default, so 4001 qualifies) are merged on
    // the worker.
    if (isLong(entries)) {
        m_mergeWanted = true;
        return startWork();
    }
    m_mergeWanted = false;
    const HistoryRecords items = m_history ? m_history->records() : HistoryRecords{};
    m_all = mergedHistoryEntries(items, m_conversations ? m_conversations->conversations() : QList<AgentConversation>{});
    ++m_allGeneration;
    m_dictationCount = items.size();
    m_newestDictation = items.isEmpty() ? QUuid() : items.first().id;
    applyFilter();
}

void HistoryListModel::applyFilter()
{
    // A pending merge must finish before any filtering; a long list with search text is filtered
    // on the worker, an empty search here.
    if (m_mergeWanted || (isLong(m_all.size()) && !m_search.isEmpty()))
        return startWork();
    // A worker's rows still on their way are checked against the list and the search
    // when they come, so they cannot undo this.
    showRows(filteredHistoryEntries(m_all, m_search));
}

void HistoryListModel::startWork()
{
    // Once the current changes are all in (a screen sets both stores one after the
    // other), and once the worker is free: its end starts the work again with what is
    // there then.
    if (m_workScheduled || m_work.isRunning())
        return;
    m_workScheduled = true;
    // Queued so that changes made in the same event-loop turn run as one piece of work; the flag
    // is cleared first so runWork's own start counts as running.
    QMetaObject::invokeMethod(this, [this] {
        m_workScheduled = false;
        runWork();
    }, Qt::QueuedConnection);
    refreshLoading();
}

void HistoryListModel::runWork()
{
    Work work;
    work.search = m_search;
    if (m_mergeWanted) {
        work.merged = true;
        work.generation = m_storesGeneration;
        const HistoryRecords items = m_history ? m_history->records() : HistoryRecords{};
        work.dictationCount = items.size();
        work.newestDictation = items.isEmpty() ? QUuid() : items.first().id;
        const QList<AgentConversation> conversations =
            m_conversations ? m_conversations->conversations() : QList<AgentConversation>{};
        // The records and conversations are captured by value, so the worker never reads the
        // stores.
        m_work.start([work, items, conversations]() mutable {
            work.all = mergedHistoryEntries(items, conversations);
            work.rows = filteredHistoryEntries(work.all, work.search);
            return work;
        });
    } else {
        work.generation = m_allGeneration;
        m_work.start([work, all = m_all]() mutable {
            work.rows = filteredHistoryEntries(all, work.search);
            return work;
        });
    }
}

void HistoryListModel::workDone(Work work)
{
    if (work.merged) {
        // Example: stores generation 7 at the start and 8 now, so the merged list is dropped and
        // the merge queued again with the current records.
        if (work.generation != m_storesGeneration)
            return startWork(); // the stores changed again meanwhile
        m_mergeWanted = false;
        m_all = std::move(work.all);
        ++m_allGeneration;
        m_dictationCount = work.dictationCount;
        m_newestDictation = work.newestDictation;
    } else if (work.generation != m_allGeneration) {
        return applyFilter(); // a dictation came meanwhile
    }
    // The search changed while the worker ran, so the rows are filtered again for the new text.
    if (work.search != m_search)
        return applyFilter();
    showRows(work.rows);
    Q_EMIT rowsReady();
}

void HistoryListModel::showRows(const QList<HistoryEntry> &rows)
{
    const int before = rowCount();
    replaceRows(rows);
    if (rowCount() != before)
        Q_EMIT countChanged();
    refreshLoading();
}

void HistoryListModel::refreshLoading()
{
    // Loading holds while either attached store is unread, a merge waits, or work is scheduled or
    // running; a missing store does not count.
    const bool loading = (m_history && !m_history->isLoaded()) || (m_conversations && !m_conversations->isLoaded())
                         || m_mergeWanted || isWorking();
    if (loading == m_loading)
        return;
    m_loading = loading;
    Q_EMIT loadingChanged();
}

} // namespace sorvane
