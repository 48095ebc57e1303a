#include "Dictation/HistoryRecords.h"

#include "Support/StoredJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

namespace sorvane {

namespace {

bool isKnownKey(const QString &key)
{
    for (const char *known : {"audioFileName", "createdAt", "duration", "id", "modelID", "text"})
        if (key == QLatin1String(known))
            return true;
    return false;
}

QByteArray compact(const QJsonValue &value)
{
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
}

} // namespace

const HistoryItem &HistoryRecords::at(qsizetype index) const
{
    for (const Piece &piece : m_pieces) {
        if (index < piece.size())
            return piece.at(index).item;
        index -= piece.size();
    }
    Q_ASSERT_X(false, "HistoryRecords::at", "index out of range");
    return m_pieces.constLast().constLast().item;
}

const HistoryItem *HistoryRecords::find(const QUuid &id) const
{
    for (const Piece &piece : m_pieces)
        for (const Record &record : piece)
            if (record.item.id == id)
                return &record.item;
    return nullptr;
}

QList<HistoryItem> HistoryRecords::toList() const
{
    QList<HistoryItem> items;
    items.reserve(m_size);
    forEach([&](const HistoryItem &item) { items.append(item); });
    return items;
}

void HistoryRecords::prepend(const HistoryItem &item)
{
    if (m_pieces.isEmpty() || m_pieces.constFirst().size() >= recordsPerPiece)
        m_pieces.prepend(Piece());
    m_pieces.first().prepend(Record{item, {}});
    ++m_size;
}

void HistoryRecords::prepend(const HistoryRecords &newer)
{
    for (auto piece = newer.m_pieces.crbegin(); piece != newer.m_pieces.crend(); ++piece)
        m_pieces.prepend(*piece);
    m_size += newer.m_size;
}

void HistoryRecords::appendStored(HistoryItem item, const QJsonObject &stored)
{
    QJsonObject kept;
    if (HistoryItem::isWrittenForm(stored)) {
        // Written back as it was read: a known value in a form this version would
        // write otherwise (a whole number past what a double writes as such, a time
        // Qt reads but writes another way) stays as it was.
        const QJsonValue id = stored.value(QLatin1String("id"));
        if (id.toString() != storedjson::uuidText(item.id))
            kept.insert(QLatin1String("id"), id);
        const QJsonValue createdAt = stored.value(QLatin1String("createdAt"));
        if (createdAt.toString() != storedjson::dateText(item.createdAt))
            kept.insert(QLatin1String("createdAt"), createdAt);
        const QJsonValue duration = stored.value(QLatin1String("duration"));
        if (std::trunc(item.duration) == item.duration && compact(duration) != compact(QJsonValue(item.duration)))
            kept.insert(QLatin1String("duration"), duration);
    } else {
        // Rewritten in this version's form, with the keys it does not know as they were.
        for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
            if (!isKnownKey(it.key()))
                kept.insert(it.key(), it.value());
    }
    if (m_pieces.isEmpty() || m_pieces.constLast().size() >= recordsPerPiece) {
        m_pieces.append(Piece());
        // A long read fills each piece to the brim: room for just that many.
        m_pieces.last().reserve(qBound<qsizetype>(1, m_expected - m_size, recordsPerPiece));
    }
    m_pieces.last().append(Record{std::move(item), std::move(kept)});
    ++m_size;
}

qsizetype HistoryRecords::removeIf(const std::function<bool(const HistoryItem &)> &removes)
{
    qsizetype removed = 0;
    for (qsizetype p = m_pieces.size() - 1; p >= 0; --p) {
        // Only a piece that loses a record is copied (when a copy shares it).
        const Piece &piece = m_pieces.at(p);
        bool any = false;
        for (const Record &record : piece)
            any = any || removes(record.item);
        if (!any)
            continue;
        const qsizetype before = piece.size();
        m_pieces[p].removeIf([&](const Record &record) { return removes(record.item); });
        removed += before - m_pieces.at(p).size();
        if (m_pieces.at(p).isEmpty())
            m_pieces.removeAt(p);
    }
    m_size -= removed;
    return removed;
}

QJsonObject HistoryRecords::storedObject(const HistoryItem &item, const QJsonObject &kept)
{
    QJsonObject object = item.toJson();
    for (auto it = kept.constBegin(); it != kept.constEnd(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

QByteArray HistoryRecords::encode() const
{
    // Each piece is encoded on its own, so no copy of the whole history as JSON values
    // is ever made: an encoded array is "[\n", its elements one level in, separated by
    // ",\n", then "\n]\n"; the pieces' elements are joined the same way.
    QByteArray bytes("[\n");
    bool first = true;
    for (const Piece &piece : m_pieces) {
        QJsonArray array;
        for (const Record &record : piece)
            array.append(storedObject(record.item, record.kept));
        const QByteArray encoded = storedjson::encode(array);
        if (!first)
            bytes += ",\n";
        bytes += QByteArrayView(encoded).sliced(2, encoded.size() - 2 - 3);
        first = false;
    }
    bytes += first ? "]\n" : "\n]\n";
    return bytes;
}

} // namespace sorvane
