#pragma once

// What the recorder's debug lines (QT_LOGGING_RULES=sorvane.recorder.debug=true) say of
// when the first sound of each recording reached its file, on the monotonic clock that
// every process shares.

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <chrono>

namespace sorvane::testing {

inline qint64 monotonicNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct FirstSound {
    double heldMilliseconds = 0; // the sound the first delivery brought
    qint64 at = 0;               // when it reached the file, monotonic nanoseconds
    // When the first sound in the file was heard, monotonic nanoseconds.
    qint64 heardAt() const { return at - qint64(heldMilliseconds * 1e6); }
};

// The recorder's lines about the first sound of each recording, in order.
inline QList<FirstSound> firstSounds(const QByteArray &output)
{
    static const QRegularExpression line(QStringLiteral(
        "First sound in the file: (\\d+) ms of it, \\d+ ms after the start, at (\\d+) ns of the monotonic clock"));
    QList<FirstSound> found;
    auto matches = line.globalMatch(QString::fromUtf8(output));
    while (matches.hasNext()) {
        const auto match = matches.next();
        found.append({match.captured(1).toDouble(), match.captured(2).toLongLong()});
    }
    return found;
}

} // namespace sorvane::testing
