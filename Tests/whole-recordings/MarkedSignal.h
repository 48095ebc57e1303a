#pragma once

// A known signal for a recording to be checked against: a tone of 440 Hz between two
// markers of 80 ms, 1 kHz at its start and 2 kHz at its end, played into the test
// session's microphone; and the reading of a recording for them.

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <QVector>
#include <cstdlib>
#include <optional>

namespace sorvane::testing::markedsignal {

constexpr double markerSeconds = 0.08;
constexpr int startMarkerHz = 1000;
constexpr int endMarkerHz = 2000;
constexpr int toneHz = 440;

// Writes the signal, `seconds` long from the start marker to the end of the end marker,
// after a tenth of a second of silence (a sound server whose sink was idle may drop the
// first sound it plays), as a 44.1 kHz stereo WAV, the sink's own kind of sound, so that
// the conversion is the sound server's.
inline bool write(const QString &path, double seconds)
{
    const QString folder = QFileInfo(path).absolutePath();
    auto part = [&](const QString &name, double length, int hz, const char *volume) {
        return QProcess::execute(QStringLiteral("sox"),
                                 {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                                  QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), name,
                                  QStringLiteral("synth"), QString::number(length, 'f', 4), QStringLiteral("sine"),
                                  QString::number(hz), QStringLiteral("vol"), QLatin1String(volume)})
            == 0;
    };
    const QString lead = folder + QStringLiteral("/lead.wav");
    const QString first = folder + QStringLiteral("/marker-start.wav");
    const QString middle = folder + QStringLiteral("/tone.wav");
    const QString last = folder + QStringLiteral("/marker-end.wav");
    const double toneLength = seconds - 2 * markerSeconds;
    if (toneLength <= 0 || !part(lead, 0.1, toneHz, "0") || !part(first, markerSeconds, startMarkerHz, "0.5")
        || !part(middle, toneLength, toneHz, "0.5") || !part(last, markerSeconds, endMarkerHz, "0.5"))
        return false;
    return QProcess::execute(QStringLiteral("sox"), {lead, first, middle, last, path}) == 0;
}

// The frequency heard in each 10 ms window of 16 kHz samples, from its zero crossings;
// 0 where the window is (nearly) silent.
inline QVector<int> windowFrequencies(const QVector<qint16> &samples)
{
    constexpr qsizetype window = 160;
    QVector<int> frequencies;
    for (qsizetype at = 0; at + window <= samples.size(); at += window) {
        qint64 loudness = 0;
        int crossings = 0;
        for (qsizetype i = at; i < at + window; ++i) {
            loudness += std::abs(int(samples[i]));
            if (i > at && (samples[i - 1] < 0) != (samples[i] < 0))
                ++crossings;
        }
        frequencies.append(loudness / window > 1000 ? crossings * 50 : 0);
    }
    return frequencies;
}

// Where the markers lie in a recording, in seconds: the start of the first run of the
// start marker and the end of the last run of the end marker (a run: 40 ms or more), and
// how long each run is.
struct Markers {
    std::optional<double> startMarker;
    std::optional<double> endMarkerEnd;
    double startMarkerLength = 0;
    double endMarkerLength = 0;

    // Both there and whole: 80 ms fill at least 7 windows of 10 ms entirely.
    bool whole() const { return startMarker && endMarkerEnd && startMarkerLength >= 0.07 && endMarkerLength >= 0.07; }
    QString describe() const
    {
        return QStringLiteral("start marker at %1 s (%2 s long), end marker ending at %3 s (%4 s long)")
            .arg(startMarker ? QString::number(*startMarker) : QStringLiteral("none"))
            .arg(startMarkerLength)
            .arg(endMarkerEnd ? QString::number(*endMarkerEnd) : QStringLiteral("none"))
            .arg(endMarkerLength);
    }
};

inline Markers find(const QVector<qint16> &samples)
{
    const QVector<int> frequencies = windowFrequencies(samples);
    auto near = [](int heard, int hz) { return std::abs(heard - hz) <= hz / 8; };
    auto runs = [&](int hz) {
        QList<std::pair<qsizetype, qsizetype>> found; // first window, length
        for (qsizetype i = 0; i < frequencies.size();) {
            if (!near(frequencies[i], hz)) {
                ++i;
                continue;
            }
            qsizetype end = i;
            while (end < frequencies.size() && near(frequencies[end], hz))
                ++end;
            if (end - i >= 4)
                found.append({i, end - i});
            i = end;
        }
        return found;
    };
    Markers markers;
    if (const auto starts = runs(startMarkerHz); !starts.isEmpty()) {
        markers.startMarker = starts.first().first / 100.0;
        markers.startMarkerLength = starts.first().second / 100.0;
    }
    if (const auto ends = runs(endMarkerHz); !ends.isEmpty()) {
        markers.endMarkerEnd = (ends.last().first + ends.last().second) / 100.0;
        markers.endMarkerLength = ends.last().second / 100.0;
    }
    return markers;
}

// Plays a WAV file into a microphone (the test session's, or the sink of another sound
// server) and waits, the event loop running, until the sound server has played it all.
// A roomy buffer: on a busy machine a short one runs dry and the sink plays silence into
// the middle of the signal.
inline bool play(const QString &path, const QString &sink = qEnvironmentVariable("SORVANE_TEST_PULSE_SINK"),
                 const QString &server = {})
{
    QStringList arguments{QStringLiteral("--device=") + sink, QStringLiteral("--latency-msec=200"), path};
    if (!server.isEmpty())
        arguments.prepend(QStringLiteral("--server=") + server);
    QProcess player;
    player.start(QStringLiteral("paplay"), arguments);
    if (!player.waitForStarted(10000))
        return false;
    QDeadlineTimer deadline(30000);
    while (player.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(5);
    return player.state() == QProcess::NotRunning && player.exitStatus() == QProcess::NormalExit && player.exitCode() == 0;
}

} // namespace sorvane::testing::markedsignal
