#pragma once

// A known signal for a recording to be checked against: a tone of 440 Hz between two
// markers of 80 ms, 1 kHz at its start and 2 kHz at its end, played into the test
// session's microphone; and the reading of a recording for them.

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <QVector>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace sorvane::testing::markedsignal {

constexpr double markerSeconds = 0.08;
constexpr int startMarkerHz = 1000;
constexpr int endMarkerHz = 2000;
constexpr int toneHz = 440;
// A marker is heard where it fills this many windows of 10 ms in a row.
constexpr int leastRunWindows = 4;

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

// 16-bit samples of raw little-endian PCM.
inline QVector<qint16> samplesOf(const QByteArray &pcm)
{
    QVector<qint16> samples(pcm.size() / 2);
    std::memcpy(samples.data(), pcm.constData(), samples.size() * 2);
    return samples;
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

    // As whole as what the sound server delivered (`heard`): each marker it delivered is
    // there, as long as there within a window (whole where it was whole: 80 ms fill at least
    // 7 windows of 10 ms entirely), and the two are as far apart as there. A marker the
    // server dropped entirely, or all but a run of the least length, asks nothing: a window
    // less may be no run at all.
    bool asWholeAs(const Markers &heard) const
    {
        auto kept = [](const std::optional<double> &at, double length, const std::optional<double> &heardAt,
                       double heardLength) {
            const double least = std::min(0.07, heardLength - 0.01);
            return !heardAt || least < leastRunWindows / 100.0 || (at && length >= least);
        };
        if (!kept(startMarker, startMarkerLength, heard.startMarker, heard.startMarkerLength)
            || !kept(endMarkerEnd, endMarkerLength, heard.endMarkerEnd, heard.endMarkerLength))
            return false;
        if (!startMarker || !endMarkerEnd || !heard.startMarker || !heard.endMarkerEnd)
            return true;
        return std::abs((*endMarkerEnd - *startMarker) - (*heard.endMarkerEnd - *heard.startMarker)) <= 0.02;
    }
    QString describe() const
    {
        return QStringLiteral("start marker at %1 s (%2 s long), end marker ending at %3 s (%4 s long)")
            .arg(startMarker ? QString::number(*startMarker) : QStringLiteral("none"))
            .arg(startMarkerLength)
            .arg(endMarkerEnd ? QString::number(*endMarkerEnd) : QStringLiteral("none"))
            .arg(endMarkerLength);
    }
    // This recording's markers beside those the sound server delivered.
    QString describeBeside(const Markers &heard) const
    {
        return QStringLiteral("recorded: %1; delivered: %2").arg(describe(), heard.describe());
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
            if (end - i >= leastRunWindows)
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

// Another client of the sound server recording its default microphone while the signal
// plays: what the server delivered. A busy machine can make the server itself drop a few
// milliseconds of what it plays (its graph missing a cycle), which every recording of the
// microphone then lacks alike; a recording is held to what was delivered, not to what was
// played.
class Listener {
public:
    // On the test session's sound server unless another is named; what it hears goes to a
    // file in `folder`.
    explicit Listener(const QString &folder, const QString &server = {})
        : m_path(folder + QStringLiteral("/heard.raw"))
        , m_server(server)
    {
    }
    ~Listener() { stop(); }

    // Listening, once its stream has its first sound: PipeWire links a stream a moment
    // after listing it.
    bool start()
    {
        QFile::remove(m_path);
        QStringList arguments{QStringLiteral("--record"), QStringLiteral("--rate=16000"), QStringLiteral("--channels=1"),
                              QStringLiteral("--format=s16le"), QStringLiteral("--raw"), QStringLiteral("--latency-msec=20"),
                              QStringLiteral("--client-name=signal-heard"), m_path};
        if (!m_server.isEmpty())
            arguments.prepend(QStringLiteral("--server=") + m_server);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("parecord"), arguments);
        if (!m_process.waitForStarted(10000))
            return false;
        QDeadlineTimer deadline(10000);
        while (samples().isEmpty() && m_process.state() == QProcess::Running && !deadline.hasExpired())
            QTest::qWait(5);
        return !samples().isEmpty();
    }

    // The markers heard, once a tenth of a second past the end marker has come through (or
    // the end marker is plainly not coming); nothing when no marker was heard.
    std::optional<Markers> heard()
    {
        auto tailHeard = [this] {
            const QVector<qint16> heard = samples();
            const Markers markers = find(heard);
            return markers.endMarkerEnd && heard.size() / 16000.0 >= *markers.endMarkerEnd + 0.1;
        };
        QDeadlineTimer deadline(5000);
        while (!tailHeard() && m_process.state() == QProcess::Running && !deadline.hasExpired())
            QTest::qWait(5);
        stop();
        if (const Markers markers = find(samples()); markers.startMarker || markers.endMarkerEnd)
            return markers;
        qWarning("The sound server delivered no marker of the signal.");
        return std::nullopt;
    }

private:
    QVector<qint16> samples() const
    {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return samplesOf(file.readAll());
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    QString m_path;
    QString m_server;
    QProcess m_process;
};

} // namespace sorvane::testing::markedsignal
