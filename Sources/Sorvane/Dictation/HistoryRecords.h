#pragma once

#include "Dictation/HistoryItem.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QUuid>
#include <functional>

namespace sorvane {

// The history's records, newest first, as the program keeps them in memory: each one
// a HistoryItem, close to its stored size, with beside it only what its stored object
// holds that this version would not write itself (keys of a newer version, a known
// value read in a form this version writes otherwise), so a save writes back what was
// read. No JSON is kept for a record this version wrote.
//
// The records are held in pieces of a few thousand that copies share: a copy costs
// next to nothing and may be read on another thread (a save, a search) while the
// original changes on, and a change copies at most one piece.
class HistoryRecords {
public:
    // Records per piece: small enough to copy in well under a millisecond, large enough
    // that a million records make a few hundred pieces.
    static constexpr qsizetype recordsPerPiece = 4096;

    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    // The record at `index` (0 … size() - 1).
    const HistoryItem &at(qsizetype index) const;
    const HistoryItem &first() const { return m_pieces.constFirst().constFirst().item; }
    const HistoryItem *find(const QUuid &id) const;
    QList<HistoryItem> toList() const;

    template <typename Function>
    void forEach(Function each) const
    {
        for (const Piece &piece : m_pieces)
            for (const Record &record : piece)
                each(record.item);
    }

    // A new record at the top.
    void prepend(const HistoryItem &item);
    // Puts all of `newer` in front of these records.
    void prepend(const HistoryRecords &newer);
    // A record read from the file, after the others: `stored` is its object as read.
    void appendStored(HistoryItem item, const QJsonObject &stored);
    // Room for this many records in all, so the pieces of a long read are not grown
    // one reallocation after another.
    void reserve(qsizetype records) { m_expected = records; }
    // Removes every record the predicate holds for; returns how many went.
    qsizetype removeIf(const std::function<bool(const HistoryItem &)> &removes);

    // The history file's content: the records in the stored form, pretty-printed with
    // sorted keys, as one JSON array.
    QByteArray encode() const;
    // One record's stored object.
    static QJsonObject storedObject(const HistoryItem &item, const QJsonObject &kept);

private:
    struct Record {
        HistoryItem item;
        // Written over item.toJson() when saved; empty (and costing no memory) for a
        // record in this version's form.
        QJsonObject kept;
    };
    using Piece = QList<Record>;

    QList<Piece> m_pieces;
    qsizetype m_size = 0;
    qsizetype m_expected = 0;
};

} // namespace sorvane
