#include "Services/Dictation/HistoryStore.h"

#include "Shared/AppPaths.h"
#include "Support/FreedMemory.h"
#include "Support/SafePath.h"
#include "Support/StoredJson.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace sorvane {

HistoryStore::Options HistoryStore::defaultOptions()
{
    return {AppPaths::history(), AppPaths::recordings(), [] { return QDateTime::currentDateTimeUtc(); }};
}

HistoryStore::HistoryStore(Options options, QObject *parent)
    : QObject(parent), m_file(std::move(options.path), QStringLiteral("history")), m_recordingsFolder(std::move(options.recordingsFolder)),
      m_clock(std::move(options.clock))
{
    // Saves run on the writer's thread; the signal is sent from the main loop.
    m_file.setNotice([this](const QString &message) {
        QMetaObject::invokeMethod(this, [this, message] { Q_EMIT fileNotice(message); }, Qt::QueuedConnection);
    });
    m_file.setRecovery([this](const QString &message) {
        QMetaObject::invokeMethod(this, [this, message] { Q_EMIT fileNoticeSettled(message); }, Qt::QueuedConnection);
    });
    (void)AppPaths::prepare();
    if (!options.loadInBackground) {
        take(read(m_file.path()));
        return;
    }
    // From the loop's first turn: what the program starts with (its shortcuts, its tray
    // item, its runtime) comes first, and is not slowed by the read.
    m_loading.startOnNextTurn([this] { return !m_loaded; }, [path = m_file.path()] { return read(path); });
}

HistoryStore::Loaded HistoryStore::read(const QString &path)
{
    Loaded loaded;
    QFile file(path);
    if (!file.exists())
        return loaded;
    loaded.outcome = Loaded::Outcome::Unreadable;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcStoredFiles).noquote() << "Could not open the history file" << path << ":" << file.errorString();
        return loaded;
    }
    const auto document = storedjson::parseDocument(file.readAll());
    if (!document || !document->isArray())
        return loaded;
    const QJsonArray array = document->array();
    QList<HistoryItem> items;
    items.reserve(array.size());
    // Every record names one of a few models: their names are kept once.
    QSet<QString> modelIDs;
    for (const QJsonValue &value : array) {
        auto item = HistoryItem::fromJson(value);
        if (!item)
            return loaded; // one bad record fails the whole file
        const auto known = modelIDs.constFind(item->modelID);
        if (known != modelIDs.constEnd())
            item->modelID = *known;
        else
            modelIDs.insert(item->modelID);
        items.append(std::move(*item));
    }
    QList<qsizetype> order(items.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return items.at(a).createdAt > items.at(b).createdAt; });
    loaded.records.reserve(items.size());
    for (qsizetype index : std::as_const(order))
        loaded.records.appendStored(std::move(items[index]), array.at(index).toObject());
    loaded.outcome = Loaded::Outcome::Read;
    return loaded;
}

void HistoryStore::take(Loaded result)
{
    m_loaded = true;
    // Measured before an unreadable file is set aside (moved away).
    const qint64 readSize = QFileInfo(m_file.path()).size();
    if (result.outcome == Loaded::Outcome::Unreadable) {
        m_file.markUnreadable();
        // Told now, while the list shows empty, not at the next save.
        // (from the loop, so that a read made while the store is built reaches its listeners)
        if (const auto notice = m_file.setAsideNow())
            QMetaObject::invokeMethod(this, [this, message = *notice] { Q_EMIT fileNotice(message); }, Qt::QueuedConnection);
    }
    // The parsed file took several times the memory of the records it gave, and the
    // allocator would keep it: it goes back to the system.
    if (result.outcome != Loaded::Outcome::Missing && readSize >= releaseAfterParsing)
        releaseFreedMemoryInBackground();
    const bool read = !result.records.isEmpty();
    // What was dictated while the file was read is newer than all of it. It goes in
    // front of the file's records, so they are not copied.
    result.records.prepend(m_records);
    m_records = std::move(result.records);
    if (read)
        Q_EMIT itemsChanged();
    Q_EMIT loaded();
    if (m_saveWhenLoaded) {
        m_saveWhenLoaded = false;
        save(Write::InBackground);
    }
}

void HistoryStore::waitForLoad()
{
    if (m_loaded)
        return;
    take(m_loading.isRunning() ? m_loading.waitForResult() : read(m_file.path()));
}

HistoryStore::~HistoryStore()
{
    // What was dictated before the file was read is written with it, not lost.
    if (!m_loaded && m_saveWhenLoaded)
        waitForLoad();
}

void HistoryStore::insert(const HistoryItem &item, Write write)
{
    HistoryItem kept = item;
    // A runaway text must not make every later save of the history huge.
    if (kept.text.size() > maximumTextLength) {
        qsizetype cut = maximumTextLength;
        if (kept.text.at(cut - 1).isHighSurrogate())
            --cut;
        kept.text.truncate(cut);
    }
    m_records.prepend(kept);
    Q_EMIT itemsChanged();
    save(write);
}

void HistoryStore::waitForWrites()
{
    m_writer.waitForWrites();
}

void HistoryStore::save(Write write)
{
    if (!m_loaded) {
        m_saveWhenLoaded = true;
        return;
    }
    // The writing thread encodes a copy while this list changes on. Writes run one at
    // a time, so the stored file is only ever touched by one of them.
    m_writer.write([file = &m_file, records = m_records] { (void)file->write(records.encode()); });
    if (write == Write::Now)
        m_writer.waitForWrites();
}

void HistoryStore::deleteItem(const HistoryItem &item)
{
    // Copied first: the item may be one of the records about to go.
    const QUuid id = item.id;
    const std::optional<QString> audioFileName = item.audioFileName;
    const qsizetype removed = m_records.removeIf([&](const HistoryItem &each) { return each.id == id; });
    // The name comes from the file: only a plain name inside the recordings folder
    // is ever used as a path.
    if (audioFileName && isSafePathComponent(*audioFileName))
        QFile::remove(m_recordingsFolder + QLatin1Char('/') + *audioFileName);
    if (removed > 0)
        Q_EMIT itemsChanged();
    save();
}

int HistoryStore::minutesThisWeek() const
{
    const QDateTime since = m_clock().addSecs(-604800);
    // Stored durations are not trusted: what is not a positive number counts as nothing,
    // and a total past what an int holds is shown at that limit.
    double seconds = 0;
    m_records.forEach([&](const HistoryItem &item) {
        if (item.createdAt > since && std::isfinite(item.duration) && item.duration > 0)
            seconds += item.duration;
    });
    const double minutes = std::round(seconds / 60.0);
    if (!(minutes < double(std::numeric_limits<int>::max())))
        return std::numeric_limits<int>::max();
    return static_cast<int>(minutes);
}

} // namespace sorvane
