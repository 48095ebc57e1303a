#include "Services/Dictation/AudioRecorder.h"

#include "Shared/AppPaths.h"
#include "Platform/AudioInput.h"
#include "Support/StoredJson.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace sorvane {

// Its debug lines (off unless asked for) give the times the benchmarks measure.
Q_LOGGING_CATEGORY(lcRecorder, "sorvane.recorder", QtInfoMsg)

namespace {

constexpr qint64 bytesPerMillisecond = AudioInput::sampleRate * AudioInput::bytesPerSample / 1000;

constexpr double silence = -160.0;
constexpr qsizetype windowLength = AudioInput::sampleRate * AudioRecorder::meterInterval.count() / 1000;

// The recorder whose recording is running, for keepRunningRecordingBeforeExit.
AudioRecorder *runningRecorder = nullptr;

QList<double> restingSamples()
{
    return QList<double>(AudioRecorder::sampleCount, AudioRecorder::restingSample);
}

} // namespace

QString RecorderError::message() const
{
    switch (m_kind) {
    case Kind::Unavailable:
        return SorvaneError::recorderUnavailable().message();
    case Kind::Lost:
        return QStringLiteral("The microphone stopped working.");
    case Kind::FileSystem:
        return m_detail;
    }
    return {};
}

AudioRecorder::AudioRecorder(AudioInput &input, QObject *parent)
    : QObject(parent), m_input(&input), m_samples(restingSamples()), m_window(windowLength, 0)
{
    qRegisterMetaType<sorvane::RecorderError>();
    connect(m_input, &AudioInput::pcmReady, this, &AudioRecorder::receive);
    connect(m_input, &AudioInput::inputDevicesChanged, this, &AudioRecorder::inputDevicesChanged);
    // A device that had delivered sound worked, and was lost; one that had not was never
    // usable.
    connect(m_input, &AudioInput::failed, this, [this](const QString &reason) {
        abandon(m_firstSoundAt ? RecorderError::lost(reason) : RecorderError::unavailable(reason));
    });
    m_meterTimer.setInterval(meterInterval);
    connect(&m_meterTimer, &QTimer::timeout, this, &AudioRecorder::updateLevel);
}

AudioRecorder::~AudioRecorder()
{
    // A recording that nobody stopped is of no use to anyone.
    if (m_recording)
        cancel();
    dropUnfinishedRecording();
}

std::optional<QString> AudioRecorder::takeUnfinishedRecording()
{
    return std::exchange(m_unfinishedPath, std::nullopt);
}

void AudioRecorder::dropUnfinishedRecording()
{
    if (const auto unfinished = takeUnfinishedRecording())
        QFile::remove(*unfinished);
}

Result<QString, RecorderError> AudioRecorder::start()
{
    dropUnfinishedRecording();
    auto prepared = AppPaths::prepare();
    if (!prepared)
        return RecorderError::fileSystem(prepared.error());

    const QString path = AppPaths::temporaryRecordings() + QLatin1Char('/')
        + storedjson::uuidText(QUuid::createUuid()) + QStringLiteral(".wav");
    QString error;
    if (!m_writer.open(path, &error))
        return RecorderError::fileSystem(error);

    if (!m_input || !m_input->hasInputDevice()) {
        m_writer.discard();
        return RecorderError::unavailable(QStringLiteral("No audio input device is available."));
    }
    auto started = m_input->start();
    if (!started) {
        m_writer.discard();
        return RecorderError::unavailable(started.error());
    }

    m_recording = true;
    runningRecorder = this;
    m_startedAt.start();
    m_outputPath = path;
    m_carry.reset();
    m_firstSoundAt.reset();
    m_windowNext = 0;
    m_windowFill = 0;
    setLevel(restingSample);
    m_samples = restingSamples();
    Q_EMIT samplesChanged();
    m_meterTimer.start();
    return path;
}

std::optional<FinishedRecording> AudioRecorder::stop()
{
    if (!m_recording || !m_outputPath)
        return std::nullopt;
    const qint64 ranFor = m_startedAt.isValid() ? std::max<qint64>(0, m_startedAt.elapsed()) : 0;
    const double duration = ranFor / 1000.0;

    readRemaining(ranFor);
    // The file may have failed meanwhile: the recording has ended by itself then.
    if (!m_recording)
        return std::nullopt;
    logShortfall(ranFor);
    m_input->stop();
    m_meterTimer.stop();
    m_recording = false;
    runningRecorder = nullptr;
    m_startedAt.invalidate();
    setLevel(0);

    QString error;
    if (!m_writer.finish(&error)) {
        // A file with a wrong header would only fail in the speech engine; its samples
        // are whole, and the caller may keep them (takeUnfinishedRecording).
        m_unfinishedPath = std::exchange(m_outputPath, std::nullopt);
        Q_EMIT failed(RecorderError::fileSystem(error));
        return std::nullopt;
    }
    // The file is the caller's now: a later cancel() must not delete it.
    const qint64 soundBytes = m_writer.dataSize();
    FinishedRecording finished{*m_outputPath, duration, soundBytes,
                               soundBytes == 0 && ranFor >= silentMicrophoneAfter.count()};
    m_outputPath.reset();
    return finished;
}

void AudioRecorder::endRecording()
{
    if (m_recording && m_input)
        m_input->stop();
    m_meterTimer.stop();
    m_recording = false;
    if (runningRecorder == this)
        runningRecorder = nullptr;
    m_startedAt.invalidate();
    setLevel(0);
    m_samples = restingSamples();
    Q_EMIT samplesChanged();
}

void AudioRecorder::cancel()
{
    endRecording();
    if (m_outputPath) {
        m_writer.discard();
        QFile::remove(*m_outputPath);
        m_outputPath.reset();
    }
}

void AudioRecorder::readRemaining(qint64 stoppedAt)
{
    // The sound server hands sound over a little at a time: what was said just before
    // the stop (the end of the last word as the key comes up) is still on its way.
    // It is read until the file reaches the stop, for a short while at most.
    QElapsedTimer waited;
    waited.start();
    constexpr qint64 slack = 5;
    while (m_recording && waited.elapsed() < finalReadLimit.count()) {
        const std::optional<QByteArray> held = m_input ? m_input->readHeld() : std::nullopt;
        if (!held)
            return;
        if (!held->isEmpty()) {
            receive(*held);
            continue;
        }
        if (m_firstSoundAt && soundMilliseconds() + slack >= stoppedAt - *m_firstSoundAt)
            return;
        QThread::msleep(2);
    }
}

qint64 AudioRecorder::soundMilliseconds() const { return m_writer.dataSize() / bytesPerMillisecond; }

void AudioRecorder::logShortfall(qint64 ranFor) const
{
    // Sound the user gave that is not in the file: never silently.
    const qint64 held = soundMilliseconds();
    if (ranFor - held > loggedShortfall.count())
        qCWarning(lcRecorder).noquote() << QStringLiteral("The recording ran %1 ms and holds %2 ms of sound: %3 ms are missing.")
                                               .arg(ranFor)
                                               .arg(held)
                                               .arg(ranFor - held);
}

void AudioRecorder::abandon(const RecorderError &error)
{
    if (!m_recording)
        return;
    if (m_writer.dataSize() == 0 || !m_outputPath) {
        cancel();
        Q_EMIT failed(error);
        return;
    }
    // What was recorded up to here is the user's: the file is finished and left for the
    // caller to keep.
    logShortfall(m_startedAt.isValid() ? m_startedAt.elapsed() : 0);
    endRecording();
    QString unwritten;
    if (!m_writer.finish(&unwritten))
        qCInfo(lcRecorder).noquote() << "The header of the recording could not be written now:" << unwritten;
    m_unfinishedPath = std::exchange(m_outputPath, std::nullopt);
    Q_EMIT failed(error);
}

void AudioRecorder::receive(const QByteArray &pcm)
{
    if (!m_recording || pcm.isEmpty())
        return;

    // Only whole samples go to the file and the meter.
    QByteArray bytes;
    const char *data = pcm.constData();
    qsizetype size = pcm.size();
    if (m_carry) {
        bytes.reserve(size + 1);
        bytes.append(*m_carry);
        bytes.append(pcm);
        m_carry.reset();
        data = bytes.constData();
        size = bytes.size();
    }
    if (size % 2 != 0) {
        m_carry = data[size - 1];
        --size;
    }
    if (size == 0)
        return;

    QString error;
    if (!m_writer.write(data, size, &error)) {
        abandon(RecorderError::fileSystem(error));
        return;
    }
    if (!m_firstSoundAt) {
        const qint64 sinceStart = m_startedAt.elapsed();
        m_firstSoundAt = std::max<qint64>(0, sinceStart - size / bytesPerMillisecond);
        qCDebug(lcRecorder).noquote()
            << QStringLiteral("First sound in the file: %1 ms of it, %2 ms after the start, at %3 ns of the monotonic clock.")
                   .arg(size / bytesPerMillisecond)
                   .arg(sinceStart)
                   .arg(std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count());
    }

    const qsizetype count = size / 2;
    for (qsizetype i = 0; i < count; ++i) {
        const auto low = static_cast<unsigned char>(data[2 * i]);
        const auto high = static_cast<unsigned char>(data[2 * i + 1]);
        m_window[m_windowNext] = static_cast<qint16>(static_cast<quint16>(low | (high << 8)));
        m_windowNext = (m_windowNext + 1) % windowLength;
    }
    m_windowFill = std::min(windowLength, m_windowFill + count);
}

void AudioRecorder::updateLevel()
{
    if (!m_recording)
        return;
    double power = silence;
    if (m_windowFill > 0) {
        // The window is a ring; the order of its samples does not matter for power.
        power = averagePower(m_window.constData(), m_windowFill == windowLength ? windowLength : m_windowFill);
    }
    setLevel(levelForPower(power));
    m_samples.append(m_level);
    while (m_samples.size() > sampleCount)
        m_samples.removeFirst();
    Q_EMIT samplesChanged();
}

void AudioRecorder::setLevel(double level)
{
    m_level = level;
    Q_EMIT levelChanged(level);
}

double AudioRecorder::averagePower(const qint16 *samples, qsizetype count)
{
    if (count <= 0)
        return silence;
    double sumOfSquares = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const double value = samples[i] / 32768.0;
        sumOfSquares += value * value;
    }
    const double meanSquare = sumOfSquares / static_cast<double>(count);
    if (meanSquare <= 0)
        return silence;
    return std::clamp(10.0 * std::log10(meanSquare), silence, 0.0);
}

double AudioRecorder::levelForPower(double decibels)
{
    double value = std::clamp((decibels + 55.0) / 48.0, 0.0, 1.0);
    value = std::pow(value, 1.55);
    value = std::max(value, 0.015);
    return std::min(value, 1.0);
}

void AudioRecorder::cleanupTemporaryRecordings()
{
    QDir folder(AppPaths::temporaryRecordings());
    if (!folder.exists())
        return;
    const QFileInfoList entries =
        folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // A link is removed as a link; its target is none of our business.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

std::optional<QString> AudioRecorder::moveAmongKept(const QString &path)
{
    AppPaths::makePrivatePath(AppPaths::recordings());
    const QString kept = AppPaths::recordings() + QLatin1Char('/') + keptPrefix + QFileInfo(path).fileName();
    if (!QFile::rename(path, kept))
        return std::nullopt;
    return kept;
}

void AudioRecorder::keepRunningRecordingBeforeExit()
{
    AudioRecorder *recorder = runningRecorder;
    if (!recorder || !recorder->m_recording || !recorder->m_outputPath)
        return;
    // What was said up to now is read first: the program ends as soon as this returns.
    recorder->readRemaining(recorder->m_startedAt.elapsed());
    runningRecorder = nullptr;
    if (!recorder->m_recording || !recorder->m_outputPath || recorder->m_writer.dataSize() == 0)
        return;
    (void)recorder->m_writer.finish();
    (void)moveAmongKept(*recorder->m_outputPath);
}

} // namespace sorvane
