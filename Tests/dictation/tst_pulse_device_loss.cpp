#include "Shared/AppPaths.h"
#include "Platform/Multimedia/QtAudioInput.h"
#include "Services/Dictation/AudioRecorder.h"
#include "Services/Dictation/WhisperRunner.h"
#include "TestPaths.h"
#include "WavFile.h"
#include "../whole-recordings/MarkedSignal.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

using namespace sorvane;
using namespace sorvane::testing;

// The sound server misbehaves: it keeps a source suspended, or goes away in the middle
// of a recording. The test runs a PulseAudio daemon of its own for this (one process
// talks to one server, so it cannot share the test session's) and stops it while recording.
class PulseDeviceLossTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        const bool expected = qEnvironmentVariableIsSet("SORVANE_TEST_PULSE_EXPECTED") || qEnvironmentVariableIsSet("CI");
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("paplay")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty()) {
            if (expected)
                QFAIL("pulseaudio, pactl, paplay and sox are needed (packages pulseaudio, pulseaudio-utils, sox)");
            exitSkipped(QStringLiteral("PulseAudio is not installed"));
        }
        QVERIFY(m_dir.isValid());
        useDataHome(m_dir.filePath(QStringLiteral("data")));

        const QString socket = m_dir.filePath(QStringLiteral("native"));
        const QString config = m_dir.filePath(QStringLiteral("daemon.pa"));
        QVERIFY(writeFile(config,
                          QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n"
                                         "load-module module-null-sink sink_name=loss_sink\n"
                                         "load-module module-remap-source source_name=loss_mic master=loss_sink.monitor\n"
                                         "set-default-source loss_mic\n")
                              .arg(socket)
                              .toUtf8()));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_dir.path());
        // Off the session bus: the session's own daemon holds the bus name there.
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        m_daemon.setProcessEnvironment(environment);
        m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_daemon.start(QStringLiteral("pulseaudio"),
                       {QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                        QStringLiteral("--use-pid-file=no"), QStringLiteral("-n"), QStringLiteral("-F"), config,
                        QStringLiteral("--log-level=error")});
        QVERIFY(m_daemon.waitForStarted(5000));
        m_server = QStringLiteral("unix:") + socket;
        QTRY_VERIFY_WITH_TIMEOUT(serverAnswers() || m_daemon.state() == QProcess::NotRunning, 10000);
        QVERIFY2(m_daemon.state() == QProcess::Running, "the PulseAudio daemon of the test ended at start");
        // Before anything in this process talks to a sound server.
        qputenv("PULSE_SERVER", m_server.toUtf8());
    }

    // A microphone plugged in while there is none is reported, once (Qt 6.4's PulseAudio
    // backend says nothing itself).
    void aMicrophonePluggedInIsReported()
    {
        // The server's microphone taken out for this case, and put back as it was.
        const auto modules = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")});
        QVERIFY(modules);
        QByteArray microphone;
        for (const QByteArray &line : modules->split('\n'))
            if (line.contains("module-remap-source"))
                microphone = line.split('\t').value(0);
        QVERIFY(!microphone.isEmpty());
        QVERIFY(pactl({QStringLiteral("unload-module"), QString::fromUtf8(microphone)}));

        QtAudioInput input;
        QTRY_VERIFY_WITH_TIMEOUT(!input.hasInputDevice(), 10000);
        QSignalSpy changes(&input, &AudioInput::inputDevicesChanged);
        QVERIFY(pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                       QStringLiteral("source_name=loss_mic"), QStringLiteral("master=loss_sink.monitor")}));
        QVERIFY(pactl({QStringLiteral("set-default-source"), QStringLiteral("loss_mic")}));
        QVERIFY(changes.wait(10000));
        QVERIFY(input.hasInputDevice());
        QCOMPARE(changes.size(), 1);
    }

    // A source the server keeps suspended (a headset changing profile): the server does not
    // open the recording stream, and neither start nor stop waits for it. The recording
    // holds no sound; the stream is closed once the server opens it after all.
    void aSuspendedSourceHoldsNothingUp()
    {
        QVERIFY(pactl({QStringLiteral("suspend-source"), QStringLiteral("loss_mic"), QStringLiteral("1")}));
        // Should a call wait for the server, this wakes the source in the end, so that the
        // test fails rather than hangs.
        QProcess waker;
        waker.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep 30; pactl --server=%1 "
                                                                                 "suspend-source loss_mic 0")
                                                                      .arg(m_server)});
        QVERIFY(waker.waitForStarted(5000));
        {
            QtAudioInput input;
            QVERIFY(input.hasInputDevice());
            AudioRecorder recorder(input);
            QSignalSpy failures(&recorder, &AudioRecorder::failed);
            QSignalSpy ticks(&recorder, &AudioRecorder::samplesChanged);
            const auto started = recorder.start();
            QVERIFY(started);
            QTRY_COMPARE_WITH_TIMEOUT(recordingStreams(), 1, 20000);
            QVERIFY(ticks.wait(10000)); // the meter keeps time: nothing holds the event loop
            const auto finished = recorder.stop();
            QVERIFY2(waker.state() == QProcess::Running, "the recording waited for the suspended source");
            QVERIFY(finished);
            QVERIFY(WhisperRunner::holdsNoSamples(finished->path));
            QVERIFY(failures.isEmpty());
            QFile::remove(finished->path);
        } // its capture still waits for the server: letting go of the input does not
        QVERIFY2(waker.state() == QProcess::Running, "letting go of the input waited for the suspended source");
        waker.kill();
        waker.waitForFinished(5000);
        QVERIFY(pactl({QStringLiteral("suspend-source"), QStringLiteral("loss_mic"), QStringLiteral("0")}));
        QTRY_COMPARE_WITH_TIMEOUT(recordingStreams(), 0, 20000);
    }

    // The server goes away in the middle of a recording: the recording ends as the
    // microphone lost, and what it heard before is left, finished, for the caller to keep.
    void lostServerEndsTheRecordingKeepingWhatCameBefore()
    {
        QtAudioInput input;
        QVERIFY(input.hasInputDevice());
        AudioRecorder recorder(input);
        QSignalSpy failures(&recorder, &AudioRecorder::failed);
        QSignalSpy ticks(&recorder, &AudioRecorder::samplesChanged);
        const auto started = recorder.start();
        QVERIFY(started);
        QVERIFY(QFileInfo::exists(started.value()));
        QTRY_VERIFY(ticks.size() >= 3);
        const QString signal = m_dir.filePath(QStringLiteral("signal.wav"));
        QVERIFY(markedsignal::write(signal, 1.0));
        markedsignal::Listener listener(m_dir.path(), m_server);
        QVERIFY(listener.start());
        QVERIFY(markedsignal::play(signal, QStringLiteral("loss_sink"), m_server));
        const auto delivered = listener.heard();
        QVERIFY(delivered);

        m_daemon.terminate();
        QVERIFY(failures.wait(10000));
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures.at(0).at(0).value<RecorderError>().message(), QStringLiteral("The microphone stopped working."));
        QVERIFY(!recorder.isRecording());
        QVERIFY(!recorder.stop());
        QCOMPARE(recorder.level(), 0.0);
        const auto left = recorder.takeUnfinishedRecording();
        QCOMPARE(left, std::optional(started.value()));
        const auto wav = WavFile::read(*left);
        QVERIFY(wav);
        QCOMPARE(wav->dataSize, quint32(wav->samples.size() * 2));
        const markedsignal::Markers markers = markedsignal::find(wav->samples);
        QVERIFY2(markers.asWholeAs(*delivered), qPrintable(markers.describeBeside(*delivered)));
        QVERIFY(QFile::remove(*left));
    }

    void cleanupTestCase()
    {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
    }

private:
    // pactl on the test's server; its output, or nothing when it failed.
    std::optional<QByteArray> pactl(const QStringList &arguments)
    {
        QProcess tool;
        tool.start(QStringLiteral("pactl"), QStringList{QStringLiteral("--server=") + m_server} + arguments);
        if (!tool.waitForFinished(10000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
            return std::nullopt;
        return tool.readAllStandardOutput();
    }

    // The streams that programs record from the server; -1 when it does not answer.
    int recordingStreams()
    {
        const auto listing = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
        if (!listing)
            return -1;
        // The microphone's own stream from the sink's monitor is the server's: it has no client.
        int streams = 0;
        for (const QByteArray &line : listing->trimmed().split('\n'))
            if (const QList<QByteArray> fields = line.split('\t'); fields.size() > 2 && fields.at(2) != "-")
                ++streams;
        return streams;
    }

    bool serverAnswers()
    {
        QProcess pactl;
        pactl.setStandardOutputFile(QProcess::nullDevice());
        pactl.setStandardErrorFile(QProcess::nullDevice());
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("--server=") + m_server, QStringLiteral("info")});
        return pactl.waitForFinished(5000) && pactl.exitStatus() == QProcess::NormalExit && pactl.exitCode() == 0;
    }

    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_server;
};

QTEST_GUILESS_MAIN(PulseDeviceLossTest)
#include "tst_pulse_device_loss.moc"
