#pragma once

#include "Dictation/DictationTypes.h"
#include "Support/Result.h"
#include "Services/Dictation/WavFileWriter.h"

#include <chrono>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVector>
#include <optional>

namespace sorvane {

class AudioInput;

// Why a recording could not be made or go on: the microphone could not be used (shown
// as the Dictation error "Sorvane could not access the microphone."), the microphone
// stopped in the middle of a recording (a headset unplugged, the sound server gone), or
// the recording folder or file could not be written (shown as the file system's own
// message).
class RecorderError {
public:
    enum class Kind { Unavailable, Lost, FileSystem };

    static RecorderError unavailable(QString reason = {}) { return {Kind::Unavailable, std::move(reason)}; }
    static RecorderError lost(QString reason = {}) { return {Kind::Lost, std::move(reason)}; }
    static RecorderError fileSystem(QString message) { return {Kind::FileSystem, std::move(message)}; }

    RecorderError() = default;
    Kind kind() const { return m_kind; }
    // The device's or file system's own description, for the log.
    const QString &detail() const { return m_detail; }
    QString message() const;

    friend bool operator==(const RecorderError &, const RecorderError &) = default;

private:
    RecorderError(Kind kind, QString detail) : m_kind(kind), m_detail(std::move(detail)) {}
    Kind m_kind = Kind::Unavailable;
    QString m_detail;
};

// A stopped recording, handed over to the caller, who deletes the file when done.
struct FinishedRecording {
    QString path;
    double duration = 0;
    // The bytes of sound after the header; 0 when the microphone delivered nothing.
    qint64 soundBytes = 0;
    // Nothing came for well past the time the first sound takes: the microphone's
    // failure. A recording stopped sooner with nothing in it was only a tap.
    bool microphoneSilent = false;
};

// Records the microphone into a temporary WAV file (16 kHz, mono, 16-bit) for one
// dictation or one spoken instruction, and publishes a smoothed input level and the
// last levels for the live waveform.
class AudioRecorder : public QObject {
    Q_OBJECT
    Q_PROPERTY(double level READ level NOTIFY levelChanged)
    Q_PROPERTY(QList<double> samples READ samples NOTIFY samplesChanged)
public:
    static constexpr int sampleCount = 20;
    static constexpr double restingSample = 0.025;
    static constexpr std::chrono::milliseconds meterInterval{100};
    // How long a stop waits at most for the sound captured before it.
    static constexpr std::chrono::milliseconds finalReadLimit{300};
    // A recording this long with no sound at all is the microphone's failure.
    static constexpr std::chrono::milliseconds silentMicrophoneAfter{1000};
    // A shortfall of sound against the time recorded that is logged.
    static constexpr std::chrono::milliseconds loggedShortfall{50};

    // The input is the platform's: it must outlive the recorder.
    explicit AudioRecorder(AudioInput &input, QObject *parent = nullptr);
    ~AudioRecorder() override;

    // Starts a new recording and returns its file path.
    Result<QString, RecorderError> start();
    // Ends the recording and hands the file over; nothing when none is running. What
    // the microphone captured up to the stop and still holds is read into the file
    // first (a wait of at most finalReadLimit).
    std::optional<FinishedRecording> stop();
    // Ends the recording and deletes its file.
    void cancel();
    // After a recording that ended by itself with sound in it, or a stop() whose file
    // could not be finished (failed() told why either way): that file, with every sample
    // recorded, for the caller to keep (WavFileWriter::repairHeader makes the header
    // whole where it could not be written). Nothing once taken; an untaken one goes at
    // the next start.
    std::optional<QString> takeUnfinishedRecording();
    bool isRecording() const { return m_recording; }

    double level() const { return m_level; }
    const QList<double> &samples() const { return m_samples; }

    // Deletes everything in the temporary-recordings folder (leftovers of recordings
    // that never stopped).
    static void cleanupTemporaryRecordings();

    // Moves a recording out of the temporary recordings (removed at every start) among
    // the kept ones, Recordings/unfinished-<name>; its new path, or nothing when it could
    // not be moved. A rename on the same disk: it works on a full one too.
    static std::optional<QString> moveAmongKept(const QString &path);
    static constexpr QLatin1StringView keptPrefix{"unfinished-"};
    // For a program that is about to end at once (Qt ends it when the display connection
    // breaks): the recording running, if it holds sound, is finished and moved among the
    // kept ones, for the next start to offer.
    static void keepRunningRecordingBeforeExit();

    // Average power in decibels (at most 0; -160 for silence or no samples).
    static double averagePower(const qint16 *samples, qsizetype count);
    // The displayed level for an average power in decibels.
    static double levelForPower(double decibels);

Q_SIGNALS:
    void levelChanged(double level);
    void samplesChanged();
    // A running recording ended by itself (the device failed, or the file could not
    // be written); stop() returns nothing. What it recorded is left for
    // takeUnfinishedRecording(), its header written; without any sound the file is gone.
    void failed(const sorvane::RecorderError &error);
    // A microphone came or went.
    void inputDevicesChanged();

private:
    void receive(const QByteArray &pcm);
    void updateLevel();
    void abandon(const RecorderError &error);
    // Stops the input and the meter; the file is left as it is.
    void endRecording();
    void readRemaining(qint64 stoppedAt);
    qint64 soundMilliseconds() const;
    void logShortfall(qint64 ranFor) const;
    void dropUnfinishedRecording();
    void resetMeter();
    void setLevel(double level);

    QPointer<AudioInput> m_input;
    WavFileWriter m_writer;
    QTimer m_meterTimer;
    QElapsedTimer m_startedAt;
    std::optional<QString> m_outputPath;
    std::optional<QString> m_unfinishedPath;
    bool m_recording = false;
    double m_level = 0;
    QList<double> m_samples;
    // The last meter window of samples (ring buffer), and a byte of a sample split
    // across two deliveries.
    QVector<qint16> m_window;
    qsizetype m_windowNext = 0;
    qsizetype m_windowFill = 0;
    std::optional<char> m_carry;
    // When, after the start, the first sound in the file was captured (its delivery
    // less its length), in milliseconds.
    std::optional<qint64> m_firstSoundAt;
};

} // namespace sorvane

Q_DECLARE_METATYPE(sorvane::RecorderError)
