// The recorder over the test session's real microphone (scripts/test-session.d/pulseaudio.sh),
// or with SORVANE_TEST_SOUND_SERVER=pipewire over PipeWire's PulseAudio server of the
// test's own (Qt's sound backend connects once a process, hence a run of its own): a known
// signal played into it while a recording is held over it comes back whole, and a tap is
// no failure. (A sound server lost in the middle: tst_pulse_device_loss.)
#include "Shared/AppPaths.h"
#include "Platform/Multimedia/QtAudioInput.h"
#include "Services/Dictation/AudioRecorder.h"
#include "MarkedSignal.h"
#include "PrivateSoundServer.h"
#include "RecorderLog.h"
#include "TestPaths.h"
#include "../dictation/WavFile.h"
#include "../e2e/E2eTools.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

// What the recorder logged, for its lines about the first sound of each recording; the
// lines still reach the test's log.
QMutex logLock;
QByteArray logged;
QtMessageHandler testLog = nullptr;

void keepLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        const QMutexLocker locker(&logLock);
        logged += message.toUtf8() + '\n';
    }
    testLog(type, context, message);
}

QByteArray loggedSoFar()
{
    const QMutexLocker locker(&logLock);
    return logged;
}

} // namespace

class WholeRecordingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (!providedByTestSession(!qEnvironmentVariableIsEmpty("SORVANE_TEST_PULSE_SINK"),
                                   "The test session started no PulseAudio daemon (see scripts/test-session.d/pulseaudio.sh).",
                                   QStringLiteral("no PulseAudio test sink; run through scripts/test.sh")))
            return;
        for (const char *tool : {"sox", "paplay"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QFAIL(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
        QVERIFY(m_home.isValid());
        useDataHome(m_home.filePath(QStringLiteral("data")));
        if (qEnvironmentVariable("SORVANE_TEST_SOUND_SERVER") == QLatin1String("pipewire")) {
            const auto kind = PrivateSoundServer::Kind::PipeWire;
            if (const QString missing = PrivateSoundServer::missingProgram(kind); !missing.isEmpty())
                QFAIL(qPrintable(QStringLiteral("%1 is not installed").arg(missing)));
            m_server = std::make_unique<PrivateSoundServer>(kind);
            QVERIFY(m_server->start());
            // For Qt's sound backend, which connects at its first use, and for pactl and paplay.
            qputenv("PULSE_SERVER", m_server->address.toUtf8());
            m_sink = QLatin1String(PrivateSoundServer::sink);
        }
        QLoggingCategory::setFilterRules(QStringLiteral("sorvane.recorder.debug=true"));
        testLog = qInstallMessageHandler(keepLog);
        qInfo().noquote() << "Over" << (m_server ? QStringLiteral("PipeWire's PulseAudio server") : QStringLiteral("PulseAudio"));
    }

    void init() { QTRY_COMPARE_WITH_TIMEOUT(recordingStreams(), 0, 10000); }

    // Held from before the signal starts until the sound server has played it all: the
    // file holds everything from the first sound the server delivered to the stop, and the
    // signal as whole as the server delivered it to another client listening alongside.
    // How soon after the start that first sound comes is the benchmark's to measure
    // (PipeWire's server has none for a stream before its session manager has linked it; a
    // busy machine starts the stream later).
    void theSignalComesBackWhole_data()
    {
        QTest::addColumn<double>("seconds"); // the marked signal, after its tenth of a second of silence
        QTest::newRow("push-to-talk held 0.3 s") << 0.2;
        QTest::newRow("dictation of 2.5 s") << 2.5;
    }

    void theSignalComesBackWhole()
    {
        QFETCH(double, seconds);
        const QString signal = m_home.filePath(QStringLiteral("signal.wav"));
        QVERIFY(markedsignal::write(signal, seconds));

        QtAudioInput input;
        QVERIFY2(input.hasInputDevice(), "Qt lists no audio input");
        AudioRecorder recorder(input);
        QSignalSpy failures(&recorder, &AudioRecorder::failed);
        const qsizetype logStart = loggedSoFar().size();
        const qint64 pressedAt = monotonicNow();
        const auto started = recorder.start();
        QVERIFY(started);
        markedsignal::Listener listener(m_home.path());
        QVERIFY(listener.start());
        QVERIFY(markedsignal::play(signal, m_sink));
        // The stop is asked for now; what it then waits for is still the sound of the hold.
        const qint64 releasedAt = monotonicNow();
        const auto finished = recorder.stop();
        QVERIFY(failures.isEmpty());
        QVERIFY(finished);
        const auto delivered = listener.heard();
        QVERIFY(delivered);
        const QList<FirstSound> first = firstSounds(loggedSoFar().mid(logStart));
        QCOMPARE(first.size(), qsizetype(1));
        const qint64 heardAt = std::max(pressedAt, first.first().heardAt());
        // Not the second and more that a recorder starting its sound engine at each start lost.
        QVERIFY2(heardAt - pressedAt < 500'000'000,
                 qPrintable(QStringLiteral("the first sound came %1 s after the start").arg((heardAt - pressedAt) / 1e9)));
        const double hold = (releasedAt - pressedAt) / 1e9;
        const double heard = (releasedAt - heardAt) / 1e9;

        const auto wav = WavFile::read(finished->path);
        QVERIFY(wav);
        QCOMPARE(wav->dataSize, quint32(wav->samples.size() * 2));
        const QString lengths = QStringLiteral("%1 s of sound in a hold of %2 s (%3 s from the first sound heard)")
                                    .arg(wav->seconds())
                                    .arg(hold)
                                    .arg(heard);
        QVERIFY2(wav->seconds() <= hold + 0.05 && wav->seconds() >= heard - 0.05, qPrintable(lengths));
        const markedsignal::Markers markers = markedsignal::find(wav->samples);
        const QString found = markers.describeBeside(*delivered);
        qInfo().noquote() << lengths + QStringLiteral("; ") + found;
        QVERIFY2(markers.asWholeAs(*delivered), qPrintable(found));
        QVERIFY(QFile::remove(finished->path));
        // The microphone is open only while recording.
        QTRY_COMPARE_WITH_TIMEOUT(recordingStreams(), 0, 10000);
    }

    // Stopped before the microphone could deliver anything: a recording with nothing in it,
    // which is not the microphone's failure.
    void aTapIsNoFailure()
    {
        QtAudioInput input;
        AudioRecorder recorder(input);
        QSignalSpy failures(&recorder, &AudioRecorder::failed);
        const auto started = recorder.start();
        QVERIFY(started);
        const auto finished = recorder.stop();
        QVERIFY(finished);
        QVERIFY(!finished->microphoneSilent);
        QVERIFY(failures.isEmpty());
        QVERIFY(QFile::remove(finished->path));
        QTRY_COMPARE_WITH_TIMEOUT(recordingStreams(), 0, 10000);
    }

private:
    QTemporaryDir m_home;
    std::unique_ptr<PrivateSoundServer> m_server;
    QString m_sink = qEnvironmentVariable("SORVANE_TEST_PULSE_SINK");
};

QTEST_GUILESS_MAIN(WholeRecordingTest)
#include "tst_whole_recording.moc"
