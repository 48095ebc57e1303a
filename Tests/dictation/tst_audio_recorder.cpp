/*
 * Tests the dictation recorder against a fake audio input that stands in for the microphone.
 * `start` creates a file in the temporary recordings folder and starts the device. Bytes the input
 * delivers become 16-bit mono 16 kHz PCM in that file, and a meter turns their power in decibels
 * into a level with a short history. `stop` closes the file and hands it to the caller, `cancel`
 * deletes it, and a device failure ends the recording by itself. `init` builds a fresh data home,
 * input and recorder for each test, and `cleanup` tears them down.
 */
#include "Shared/AppPaths.h"
#include "FakeAudioInput.h"
#include "FakePlatform.h"
#include "Services/Dictation/AudioRecorder.h"
#include "TestPaths.h"
#include "WavFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <memory>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

// Alternates sign every eight samples: samples 0–7 are -amplitude and 8–15 are +amplitude. Every
// sample has the same magnitude, so the root mean square equals the amplitude. For 4096 that gives
// 20 log10(4096 / 32768) = -18.06 dB.
QVector<qint16> squareWave(qsizetype count, qint16 amplitude)
{
    QVector<qint16> samples(count);
    for (qsizetype i = 0; i < count; ++i)
        samples[i] = (i / 8) % 2 ? amplitude : qint16(-amplitude);
    return samples;
}

// Lists hidden and system entries too, so a leftover dotfile or link still counts as something
// left behind.
QStringList temporaryRecordings()
{
    return QDir(AppPaths::temporaryRecordings())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The meter history the recorder shows when idle: sampleCount copies of restingSample.
const QList<double> resting(AudioRecorder::sampleCount, AudioRecorder::restingSample);

} // namespace

class AudioRecorderTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each test gets its own temporary data home, so the recordings folder starts empty. The
    // recorder only holds the input by reference, so the test owns the input and keeps a raw
    // pointer to push sound through.
    void init()
    {
        m_home = temporaryDataHome();
        m_ownedInput = std::make_unique<FakeAudioInput>();
        m_input = m_ownedInput.get();
        m_recorder = std::make_unique<AudioRecorder>(*m_input);
    }

    // The recorder goes first because it refers to the input; freeing the input first would leave
    // the recorder pointing at a destroyed object.
    void cleanup()
    {
        m_recorder.reset();
        m_input = nullptr;
        m_ownedInput.reset();
    }

    // The input belongs to the platform, which outlives every recorder made on it.
    void theInputStaysThePlatforms()
    {
        // The QPointer becomes null if the platform's input is destroyed, so it checks that a
        // recorder going out of scope does not delete an input it did not create. The second
        // recorder shows the same input can be started again.
        FakePlatform fakes;
        const QPointer<AudioInput> input(&fakes.platform->audioInput());
        {
            AudioRecorder recorder(fakes.platform->audioInput());
            QVERIFY(recorder.start());
            fakes.audioInput->pushSamples(squareWave(320, 1000));
            recorder.cancel();
        }
        QVERIFY(input);
        QCOMPARE(input->parent(), nullptr);
        AudioRecorder next(fakes.platform->audioInput());
        QVERIFY(next.start());
        QVERIFY(fakes.audioInput->running);
        next.cancel();
    }

    // The expected levels follow ((dB + 55) / 48)^1.55, clamped to 0.015 below and 1 above. At -31
    // dB, 0.5^1.55 = 0.34151; at -43 dB, 0.25^1.55 = 0.11663; at -50.2 dB, 0.1^1.55 = 0.02818. The
    // curve reaches 0.015 where (dB + 55) / 48 = 0.015^(1/1.55) ≈ 0.0666, that is about -51.8 dB.
    void levelFollowsThePowerCurve_data()
    {
        QTest::addColumn<double>("decibels");
        QTest::addColumn<double>("level");
        QTest::newRow("-55 dB is the floor") << -55.0 << 0.015;
        QTest::newRow("below -55 dB stays at the floor") << -90.0 << 0.015;
        QTest::newRow("silence") << -160.0 << 0.015;
        QTest::newRow("-7 dB is full scale") << -7.0 << 1.0;
        QTest::newRow("above -7 dB stays full") << -1.0 << 1.0;
        QTest::newRow("0 dB") << 0.0 << 1.0;
        QTest::newRow("-31 dB is half way, bent") << -31.0 << 0.34151;
        // The bent curve drops below the floor at about -51.8 dB.
        QTest::newRow("curve under the floor") << -52.0 << 0.015;
        QTest::newRow("curve just above the floor") << -50.2 << 0.02818;
        QTest::newRow("-43 dB") << -43.0 << 0.11663;
    }

    void levelFollowsThePowerCurve()
    {
        QFETCH(double, decibels);
        QFETCH(double, level);
        // On failure, the message prints the value actually computed.
        QVERIFY2(std::abs(AudioRecorder::levelForPower(decibels) - level) < 1e-4,
                 qPrintable(QString::number(AudioRecorder::levelForPower(decibels))));
    }

    // Empty input and all-zero input both give -160 dB rather than the logarithm of zero. A
    // full-scale square wave gives about 0 dB. A sine of amplitude 16384 has a root mean square of
    // 0.5 / √2 of full scale.
    void averagePowerOfKnownSignals()
    {
        QCOMPARE(AudioRecorder::averagePower(nullptr, 0), -160.0);
        const QVector<qint16> silence(1600, 0);
        QCOMPARE(AudioRecorder::averagePower(silence.constData(), silence.size()), -160.0);
        const QVector<qint16> loud = squareWave(1600, 32767);
        QVERIFY(std::abs(AudioRecorder::averagePower(loud.constData(), loud.size())) < 0.001);
        // A sine at half of full scale: 20 log10(0.5 / sqrt 2) = -9.03 dB.
        QVector<qint16> sine(16000);
        for (int i = 0; i < sine.size(); ++i)
            sine[i] = qint16(std::lround(16384 * std::sin(2 * M_PI * 440 * i / 16000.0)));
        QVERIFY(std::abs(AudioRecorder::averagePower(sine.constData(), sine.size()) + 9.031) < 0.01);
    }

    void meterShowsWhatTheDeviceDelivers()
    {
        QVERIFY(m_recorder->start());
        // Before any sound arrives, the level sits at the resting value rather than zero.
        QCOMPARE(m_recorder->level(), AudioRecorder::restingSample);
        QCOMPARE(m_recorder->samples(), resting);

        // A square wave of an eighth of full scale is -18.06 dB.
        m_input->pushSamples(squareWave(1600, 4096));
        const double expected = std::pow((-18.0618 + 55) / 48, 1.55);
        // The meter updates on a timer tick, so the check retries until a tick has measured the
        // pushed buffer. The expected value is ((-18.06 + 55) / 48)^1.55 ≈ 0.666.
        QTRY_VERIFY(std::abs(m_recorder->level() - expected) < 1e-3);
        QCOMPARE(m_recorder->samples().last(), m_recorder->level());
    }

    void samplesKeepTheLastTwentyLevels()
    {
        // Every tick reports its level through this signal, so the spy records each value the
        // history should hold.
        QSignalSpy levels(m_recorder.get(), &AudioRecorder::levelChanged);
        // Each tick sees a louder signal than the one before, so every level differs.
        int step = 0;
        // Passing the input as context ties the connection to the input's lifetime. The amplitude
        // goes 1700, 2900, 4100, … for steps 1, 2, 3.
        connect(m_recorder.get(), &AudioRecorder::levelChanged, m_input,
                [&] { m_input->pushSamples(squareWave(1600, qint16(500 + 1200 * ++step))); });
        QVERIFY(m_recorder->start());
        // Drops any level reported by `start` itself, so the first spied value is the first real
        // tick.
        levels.clear();
        QTRY_VERIFY_WITH_TIMEOUT(levels.size() >= 25, 10000);
        m_recorder->stop();

        QList<double> ticks;
        for (int i = 0; i < 25; ++i)
            ticks.append(levels.at(i).at(0).toDouble());
        QCOMPARE(m_recorder->samples().size(), AudioRecorder::sampleCount);
        // The history keeps only the newest sampleCount levels, so of 25 ticks the first five have
        // dropped out.
        QCOMPARE(m_recorder->samples(), ticks.mid(5));
        QVERIFY(ticks.at(24) > ticks.at(5));
        // After a stop the level drops to zero while the history keeps its last values; `cancel`
        // resets both.
        QCOMPARE(m_recorder->level(), 0.0);
    }

    void stoppedFileIsPcmWavWithTheSamples()
    {
        QElapsedTimer clock;
        clock.start();
        const auto started = m_recorder->start();
        QVERIFY(started);
        const QString path = started.value();
        QCOMPARE(QFileInfo(path).absolutePath(), AppPaths::temporaryRecordings());

        // Deliveries that split a sample in two must not shift the rest by a byte.
        QVector<qint16> sent;
        // An odd count of samples, 16003, so the data size is not a round number.
        for (int i = 0; i < 16003; ++i)
            sent.append(qint16(i * 7 - 30000));
        QByteArray bytes;
        // Each sample is written little-endian, low byte first, as PCM WAV stores it.
        for (qint16 sample : sent) {
            bytes.append(char(sample & 0xff));
            bytes.append(char((quint16(sample) >> 8) & 0xff));
        }
        // 1001 bytes end halfway through sample 500. The recorder must carry the odd byte over to
        // the next delivery, or every later sample would be misread.
        m_input->push(bytes.left(1001));
        m_input->push(bytes.mid(1001, 3));
        m_input->push(bytes.mid(1004));

        const auto finished = m_recorder->stop();
        const double elapsed = clock.elapsed() / 1000.0;
        QVERIFY(finished);
        QCOMPARE(finished->path, path);
        // The reported duration can be no longer than the wall-clock time between `start` and
        // `stop`.
        QVERIFY(finished->duration >= 0 && finished->duration <= elapsed);
        QVERIFY(!m_input->running);

        const auto wav = WavFile::read(path);
        QVERIFY(wav);
        QCOMPARE(wav->formatTag, quint16(1));
        QCOMPARE(wav->channels, quint16(1));
        QCOMPARE(wav->sampleRate, 16000u);
        // byteRate = 16000 samples/s × 2 bytes = 32000.
        QCOMPARE(wav->byteRate, 32000u);
        QCOMPARE(wav->blockAlign, quint16(2));
        QCOMPARE(wav->bitsPerSample, quint16(16));
        QCOMPARE(wav->dataSize, quint32(sent.size() * 2));
        // The RIFF size counts everything after its own 8-byte field: the 36 header bytes before
        // the data plus the data. The file is the 44-byte header plus the data.
        QCOMPARE(wav->riffSize, quint32(36 + sent.size() * 2));
        QCOMPARE(wav->fileSize, qint64(44 + sent.size() * 2));
        QCOMPARE(wav->samples, sent);
    }

    // What the device and the sound server still hold at the stop (the end of the last
    // word) is read into the file before it is closed.
    void aStopReadsWhatTheDeviceStillHolds()
    {
        QVERIFY(m_recorder->start());
        const QVector<qint16> delivered = squareWave(1600, 4000);
        const QVector<qint16> heldFirst = squareWave(320, 2000);
        const QVector<qint16> heldLast = squareWave(160, 1000);
        m_input->pushSamples(delivered);
        // The fake still holds these two buffers after the last delivery; `stop` must drain them
        // in order.
        m_input->held = QList<QByteArray>{FakeAudioInput::bytesOf(heldFirst), FakeAudioInput::bytesOf(heldLast)};
        const auto finished = m_recorder->stop();
        QVERIFY(finished);
        QVERIFY(m_input->held->isEmpty());
        QVERIFY(!m_input->running);
        const auto wav = WavFile::read(finished->path);
        QVERIFY(wav);
        QCOMPARE(wav->samples, delivered + heldFirst + heldLast);
        // soundBytes counts the drained bytes too: (1600 + 320 + 160) × 2 = 4160.
        QCOMPARE(finished->soundBytes, qint64(wav->samples.size() * 2));
    }

    // Sound missing against the time recorded is never silent: both figures are logged.
    void aShortfallIsLoggedWithBothFigures()
    {
        QSignalSpy ticks(m_recorder.get(), &AudioRecorder::samplesChanged);
        QVERIFY(m_recorder->start());
        // 160 samples at 16 kHz are 10 ms.
        m_input->pushSamples(squareWave(160, 4000)); // 10 ms
        QTRY_VERIFY(ticks.size() >= 3);              // a meter tick: over 100 ms have gone
        // The warning must carry both the run time and the 10 ms actually received, plus the
        // difference.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^The recording ran (\\d+) ms and holds 10 ms of sound: "
                                                               "\\d+ ms are missing\\.$")));
        QVERIFY(m_recorder->stop());
    }

    // Nothing at all from the device: a tap when stopped soon, the microphone's failure
    // when it went on for well past the first sound's time.
    void aRecordingWithoutSoundTellsATapFromASilentMicrophone()
    {
        // Stopping at once leaves no sound, but too little time has passed to blame the
        // microphone.
        QVERIFY(m_recorder->start());
        const auto tap = m_recorder->stop();
        QVERIFY(tap);
        QCOMPARE(tap->soundBytes, qint64(0));
        QVERIFY(!tap->microphoneSilent);

        QSignalSpy ticks(m_recorder.get(), &AudioRecorder::samplesChanged);
        QVERIFY(m_recorder->start());
        // Waits for more ticks than silentMicrophoneAfter / meterInterval, plus two, so the
        // recording has run past the point where a lack of sound counts as a silent microphone.
        QTRY_VERIFY_WITH_TIMEOUT(ticks.size() > 2 + AudioRecorder::silentMicrophoneAfter / AudioRecorder::meterInterval,
                                 10000);
        // That long run with no sound also triggers the shortfall warning.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^The recording ran")));
        const auto silent = m_recorder->stop();
        QVERIFY(silent);
        QCOMPARE(silent->soundBytes, qint64(0));
        QVERIFY(silent->microphoneSilent);
    }

    void stopTwiceGivesNothingTheSecondTime()
    {
        QVERIFY(m_recorder->start());
        m_input->pushSamples(squareWave(320, 1000));
        const auto first = m_recorder->stop();
        QVERIFY(first);
        // The first `stop` ended the recording, so the second one has nothing to return.
        QVERIFY(!m_recorder->stop());
        QVERIFY(QFileInfo::exists(first->path));
        // The file belongs to the caller now; a stray cancel leaves it alone.
        m_recorder->cancel();
        QVERIFY(QFileInfo::exists(first->path));
    }

    void stopWithoutRecordingGivesNothing()
    {
        QVERIFY(!m_recorder->stop());
        // The device was never started.
        QCOMPARE(m_input->starts, 0);
    }

    void cancelDeletesTheFileAndResetsTheMeter()
    {
        const auto started = m_recorder->start();
        QVERIFY(started);
        // Amplitude 8000 is about -12.3 dB, a level of about 0.83, so the check below waits for a
        // tick that has measured it.
        m_input->pushSamples(squareWave(1600, 8000));
        QTRY_VERIFY(m_recorder->level() > 0.5);
        m_recorder->cancel();
        QVERIFY(!QFileInfo::exists(started.value()));
        QVERIFY(!m_recorder->isRecording());
        QVERIFY(!m_input->running);
        QCOMPARE(m_recorder->level(), 0.0);
        // Unlike `stop`, `cancel` also resets the history to the resting values.
        QCOMPARE(m_recorder->samples(), resting);
        QVERIFY(!m_recorder->stop());
        QVERIFY(temporaryRecordings().isEmpty());
    }

    void deviceThatCannotStartLeavesNothing_data()
    {
        QTest::addColumn<bool>("deviceExists");
        QTest::addColumn<bool>("refuses");
        QTest::newRow("no input device") << false << false;
        QTest::newRow("device refuses to open") << true << true;
    }

    void deviceThatCannotStartLeavesNothing()
    {
        QFETCH(bool, deviceExists);
        QFETCH(bool, refuses);
        m_input->deviceExists = deviceExists;
        // `startFailure` set to a reason makes the fake refuse to start.
        if (refuses)
            m_input->startFailure = QStringLiteral("busy");
        const auto started = m_recorder->start();
        QVERIFY(!started);
        // Both a missing device and a refusing one are reported the same way, as Unavailable.
        QCOMPARE(started.error().kind(), RecorderError::Kind::Unavailable);
        QCOMPARE(started.error().message(), QStringLiteral("Sorvane could not access the microphone."));
        QVERIFY(!m_recorder->isRecording());
        QVERIFY(!m_recorder->stop());
        QVERIFY(temporaryRecordings().isEmpty());
        QCOMPARE(m_recorder->level(), 0.0);
    }

    void foldersThatCannotBeMadeGiveTheFileSystemError()
    {
        // A plain file stands where the data home should be, so no folder can be created inside
        // it.
        const QString blocker = m_home->filePath(QStringLiteral("blocker"));
        QVERIFY(writeFile(blocker, "not a folder"));
        useDataHome(blocker);
        const auto started = m_recorder->start();
        QVERIFY(!started);
        QCOMPARE(started.error().kind(), RecorderError::Kind::FileSystem);
        QVERIFY(!started.error().message().isEmpty());
        // The folder is made before the device is started, so a file-system failure never touches
        // the microphone.
        QCOMPARE(m_input->starts, 0);
    }

    // A device that fails before any sound was never usable: nothing is left. One that
    // fails after delivering sound was lost: what it delivered is left, finished, for the
    // caller to keep.
    void deviceFailingWhileRecordingEndsTheRecording_data()
    {
        QTest::addColumn<qsizetype>("delivered");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing delivered") << qsizetype(0) << int(RecorderError::Kind::Unavailable)
                                           << QStringLiteral("Sorvane could not access the microphone.");
        QTest::newRow("sound delivered") << qsizetype(3200) << int(RecorderError::Kind::Lost)
                                         << QStringLiteral("The microphone stopped working.");
    }

    void deviceFailingWhileRecordingEndsTheRecording()
    {
        // 3200 samples are 200 ms of sound.
        QFETCH(qsizetype, delivered);
        QFETCH(int, kind);
        QFETCH(QString, message);
        QSignalSpy failures(m_recorder.get(), &AudioRecorder::failed);
        const auto started = m_recorder->start();
        QVERIFY(started);
        if (delivered > 0) {
            m_input->pushSamples(squareWave(delivered, 8000));
            QTRY_VERIFY(m_recorder->level() > 0.5);
        }

        m_input->breakDown(QStringLiteral("unplugged"));
        // The failure is signalled while `breakDown` runs, without waiting for the event loop.
        QCOMPARE(failures.size(), 1);
        const auto error = failures.at(0).at(0).value<RecorderError>();
        QCOMPARE(int(error.kind()), kind);
        QCOMPARE(error.message(), message);
        QVERIFY(!m_recorder->isRecording());
        QVERIFY(!m_recorder->stop());
        QCOMPARE(m_recorder->level(), 0.0);
        QCOMPARE(m_recorder->samples(), resting);
        QCOMPARE(m_input->running, false);

        // Yields a path only when the device had delivered sound before failing. The file is a
        // finished WAV whose data is exactly what was delivered.
        const auto left = m_recorder->takeUnfinishedRecording();
        if (delivered == 0) {
            QVERIFY(!left);
            QVERIFY(!QFileInfo::exists(started.value()));
            QVERIFY(temporaryRecordings().isEmpty());
        } else {
            QCOMPARE(left, std::optional(started.value()));
            const auto wav = WavFile::read(*left);
            QVERIFY(wav);
            QCOMPARE(wav->dataSize, quint32(delivered * 2));
            QCOMPARE(wav->samples, squareWave(delivered, 8000));
            // The caller now owns the file, so the test deletes it.
            QVERIFY(QFile::remove(*left));
        }

        // The recorder is usable again afterwards.
        QVERIFY(m_recorder->start());
        QVERIFY(m_recorder->stop());
    }

    void eachRecordingGetsItsOwnFile()
    {
        // Upper-case hexadecimal identity in 8-4-4-4-12 groups, followed by .wav.
        const QRegularExpression name(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.wav$"));
        const auto first = m_recorder->start();
        QVERIFY(first);
        QVERIFY(m_recorder->stop());
        const auto second = m_recorder->start();
        QVERIFY(second);
        QVERIFY(m_recorder->stop());
        QVERIFY(first.value() != second.value());
        QVERIFY(name.match(QFileInfo(first.value()).fileName()).hasMatch());
        QVERIFY(name.match(QFileInfo(second.value()).fileName()).hasMatch());
    }

    void cleanupRemovesEveryLeftover()
    {
        // Creates the application's folders so the temporary recordings folder exists before files
        // are planted in it.
        QVERIFY(AppPaths::prepare());
        const QString folder = AppPaths::temporaryRecordings();
        const QString outside = m_home->filePath(QStringLiteral("keep.wav"));
        QVERIFY(writeFile(outside, "mine"));
        QVERIFY(writeFile(folder + QStringLiteral("/A.wav"), "a"));
        QVERIFY(writeFile(folder + QStringLiteral("/.hidden"), "h"));
        QVERIFY(writeFile(folder + QStringLiteral("/nested/B.wav"), "b"));
        QVERIFY(QFile::link(outside, folder + QStringLiteral("/link.wav")));
        // Both links point outside the folder, and the folder link points at the data home that
        // holds keep.wav. Following either link while deleting would destroy keep.wav, so its
        // unchanged content shows the links themselves were removed and not followed.
        QVERIFY(QFile::link(m_home->path(), folder + QStringLiteral("/folder-link")));

        AudioRecorder::cleanupTemporaryRecordings();
        QVERIFY(temporaryRecordings().isEmpty());
        // The folder's contents are emptied, but the folder itself stays.
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(readFile(outside), QByteArray("mine"));
    }

private:
    // Holds the temporary data home, whose folder lasts as long as this object does.
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<FakeAudioInput> m_ownedInput;
    // Points at the input owned by m_ownedInput, so tests can drive it directly.
    FakeAudioInput *m_input = nullptr;
    std::unique_ptr<AudioRecorder> m_recorder;
};

// Provides an event loop without a GUI, which the retrying checks and the recorder's meter timer
// need.
QTEST_GUILESS_MAIN(AudioRecorderTest)
#include "tst_audio_recorder.moc"
