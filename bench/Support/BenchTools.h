#pragma once

// What the benchmarks share: the median of repeated runs, and a history file of a given
// size to load.

#include "Dictation/HistoryItem.h"
#include "Services/Dictation/ModelStore.h"
#include "Support/StoredJson.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstdio>

namespace sorvane::bench {

inline double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

inline double minimum(const QList<double> &values)
{
    return *std::min_element(values.begin(), values.end());
}

// One line of the summary table (`bash scripts/bench.sh all` gathers them): the figure,
// its minimum and median over the runs, the aim and, where there is one, the anchor's.
inline void printFigure(const char *figure, const QList<double> &values, const char *unit, const char *aim,
                        const QString &anchor = {})
{
    if (values.isEmpty())
        return;
    std::printf("figure: %s | %.2f | %.2f | %s | %s | %s\n", figure, minimum(values), median(values), unit, aim,
                anchor.isEmpty() ? "-" : qPrintable(anchor));
}

// For the benchmarks that drive the built program in the test session: the build and test
// data folders known, and whether the session's display and microphone are there (said when not).
inline bool inTheTestSession()
{
    if (qEnvironmentVariableIsEmpty("SORVANE_BUILD_DIR"))
        qputenv("SORVANE_BUILD_DIR",
                QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../..")).toUtf8());
    if (qEnvironmentVariableIsEmpty("SORVANE_TEST_DATA_DIR"))
        qputenv("SORVANE_TEST_DATA_DIR", SORVANE_BENCH_TEST_DATA_DIR);
    // Their speech engine is the tests' fake, over the tests' stand-in model files
    // (Tests/Support/SpeechModelFiles.h): the program takes that for every model's size, as
    // in the tests.
    if (qEnvironmentVariableIsEmpty("SORVANE_SPEECH_MODEL_BYTES"))
        qputenv("SORVANE_SPEECH_MODEL_BYTES", QByteArray::number(ModelStore::smallestModelFile));
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("SORVANE_TEST_PULSE_SINK")) {
        std::printf("needs the test session's display and microphone: run through scripts/bench.sh session\n");
        return false;
    }
    return true;
}

// `count` dictations of ordinary length, a minute apart back from now, as the history
// store writes them.
inline void writeHistory(const QString &path, int count)
{
    const QDateTime start = QDateTime::currentDateTimeUtc();
    QJsonArray array;
    for (int i = 0; i < count; ++i)
        array.append(HistoryItem::make(start.addSecs(-60 * i),
                                       QStringLiteral("Dictation number %1: a sentence of ordinary length that "
                                                      "someone said into the microphone.")
                                           .arg(i),
                                       4.5 + i % 30, QStringLiteral("pocket"))
                         .toJson());
    storedjson::writeFileAtomically(path, storedjson::encode(array));
}

// Resident memory of a process (this one by default) in MiB, from /proc; -1 when unknown.
inline double residentMiB(qint64 pid = 0)
{
    QFile status(pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// What the resident memory is made of: "anonymous 30.1, files 20.2, shared 1.0 MiB"
// (the heap and stacks, mapped libraries and files, shared memory such as a sound
// server's buffers).
inline QString residentParts(qint64 pid = 0)
{
    QFile status(pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    double anonymous = -1, files = -1, shared = -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        const double value = line.mid(line.indexOf(':') + 1).trimmed().split(' ').first().toDouble() / 1024.0;
        if (line.startsWith("RssAnon:"))
            anonymous = value;
        else if (line.startsWith("RssFile:"))
            files = value;
        else if (line.startsWith("RssShmem:"))
            shared = value;
    }
    return QStringLiteral("anonymous %1, files %2, shared %3 MiB")
        .arg(anonymous, 0, 'f', 1)
        .arg(files, 0, 'f', 1)
        .arg(shared, 0, 'f', 1);
}

} // namespace sorvane::bench
