// The built program on the test desktop, the user's words played into the test
// session's microphone as a known signal (a tone between a start and an end marker): a
// Dictation held over it by the shortcut (on PulseAudio and on PipeWire's PulseAudio
// server), a push-to-talk held 0.3 s and a Command's spoken instruction each give the
// speech engine the signal as whole as the sound server delivered it, and as long as the
// hold; a tap is not the microphone's failure; the microphone (on either server) or the
// display connection lost in the middle keeps what came before it.
#include "../real-apps/RealApps.h"
#include "../dictation/WavFile.h"
#include "MarkedSignal.h"
#include "PrivateSoundServer.h"
#include "RecorderLog.h"
#include "Services/Dictation/WavFileWriter.h"

#include <QDir>
#include <QScopeGuard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

Q_DECLARE_METATYPE(sorvane::testing::PrivateSoundServer::Kind)

using namespace sorvane;
using namespace sorvane::testing;

namespace {

constexpr int wait = 30000;
const QString pushToTalk = QStringLiteral("ctrl+alt+space");

qsizetype historyRecords() { return QJsonDocument::fromJson(readFile(AppPaths::history())).array().size(); }

QStringList keptRecordings()
{
    return QDir(AppPaths::recordings()).entryList({QStringLiteral("unfinished-*.wav")}, QDir::Files);
}

// Sorvane's recording stream on the sound server (the test session's unless named);
// empty while there is none.
QString recordingStream(const QString &server = {})
{
    QStringList arguments{QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")};
    if (!server.isEmpty())
        arguments.prepend(QStringLiteral("--server=") + server);
    const auto listing = runTool(QStringLiteral("pactl"), arguments);
    if (!listing)
        return {};
    for (const QByteArray &line : listing->trimmed().split('\n'))
        if (const QList<QByteArray> fields = line.split('\t'); fields.size() > 2 && fields.at(2) != "-")
            return QString::fromLatin1(fields.at(0));
    return {};
}

// The samples of the recording being made, as far as its file has them (the recorder
// writes what it receives as it comes).
QVector<qint16> recordedSoFar()
{
    const QStringList files = QDir(AppPaths::temporaryRecordings()).entryList({QStringLiteral("*.wav")}, QDir::Files);
    if (files.size() != 1)
        return {};
    return markedsignal::samplesOf(
        readFile(QDir(AppPaths::temporaryRecordings()).filePath(files.first())).mid(WavFileWriter::headerSize));
}

markedsignal::Markers markersRecordedSoFar() { return markedsignal::find(recordedSoFar()); }

} // namespace

class WholeRecordingsE2eTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<SorvaneProgram> sorvane;
    std::unique_ptr<TargetWindow> target;
    QString signal;
    // What the speech engine was given: the recording, caught before it is removed.
    QString given() const { return home->filePath(QStringLiteral("given.wav")); }

    void startProgram(const QString &heard, QProcessEnvironment extra = {})
    {
        extra.insert(QStringLiteral("FAKE_SPEECH_ENGINE_AUDIO_COPY"), given());
        QVERIFY(sorvane->prepare());
        QVERIFY(sorvane->start(heard, false, extra));
        target = std::make_unique<TargetWindow>();
        QVERIFY(target->start());
        QVERIFY(bringWindowToFront(target->window));
    }

    // A hold: how long it lasted from the press, in seconds, its press and release on the
    // monotonic clock, and what the sound server delivered of the signal.
    struct Hold {
        double seconds = -1;
        qint64 pressedAt = 0;
        qint64 releasedAt = 0;
        markedsignal::Markers heard;
    };

    // The keys pressed (`down`), the signal played once the program records, the keys
    // released (`up`). Each moment is when the tool that sent the key has returned: the key
    // has reached the X server by then. On the test session's sound server unless another
    // is named (with the sink to play into).
    Hold holdOverTheSignal(const QStringList &down, const QStringList &up, const QString &server = {},
                           const QString &sink = qEnvironmentVariable("SORVANE_TEST_PULSE_SINK"))
    {
        if (!xdotool(down))
            return {};
        const qint64 pressedAt = monotonicNow();
        // PipeWire lists the stream before its session manager has linked it to the
        // microphone: the signal waits for the first sound to reach the recording too.
        QDeadlineTimer deadline(wait);
        while ((recordingStream(server).isEmpty() || recordedSoFar().isEmpty()) && !deadline.hasExpired())
            QTest::qWait(10);
        markedsignal::Listener listener(home->path(), server);
        if (recordedSoFar().isEmpty() || !listener.start() || !markedsignal::play(signal, sink, server) || !xdotool(up))
            return {};
        const qint64 releasedAt = monotonicNow();
        const std::optional<markedsignal::Markers> heard = listener.heard();
        if (!heard)
            return {};
        return {(releasedAt - pressedAt) / 1e9, pressedAt, releasedAt, *heard};
    }

    // Nothing when it could not start (the failure is recorded).
    static std::unique_ptr<PrivateSoundServer> startPrivateServer(PrivateSoundServer::Kind kind)
    {
        if (const QString missing = PrivateSoundServer::missingProgram(kind); !missing.isEmpty()) {
            QTest::qFail(qPrintable(QStringLiteral("%1 is not installed").arg(missing)), __FILE__, __LINE__);
            return nullptr;
        }
        auto sound = std::make_unique<PrivateSoundServer>(kind);
        if (!sound->start()) {
            QTest::qFail(qPrintable(PrivateSoundServer::name(kind) + QStringLiteral(" did not start")), __FILE__, __LINE__);
            return nullptr;
        }
        return sound;
    }

    // The recording at `path` holds the signal as whole as the sound server delivered it,
    // and is as long as the hold, within 50 ms: no longer than it lasted from the press, no
    // shorter than it lasted from `heardAt` (the press unless later, on the monotonic clock).
    void checkWhole(const QString &path, const Hold &hold, qint64 heardAt)
    {
        const auto wav = WavFile::read(path);
        QVERIFY2(wav, qPrintable(path));
        QCOMPARE(wav->sampleRate, 16000u);
        QCOMPARE(wav->dataSize, quint32(wav->samples.size() * 2));
        const markedsignal::Markers markers = markedsignal::find(wav->samples);
        const double heard = (hold.releasedAt - std::max(hold.pressedAt, heardAt)) / 1e9;
        const QString lengths = QStringLiteral("%1 s of sound in a hold of %2 s (%3 s from the first sound heard)")
                                    .arg(wav->seconds())
                                    .arg(hold.seconds)
                                    .arg(heard);
        const QString found = markers.describeBeside(hold.heard);
        qInfo().noquote() << lengths + QStringLiteral("; ") + found;
        QVERIFY2(wav->seconds() <= hold.seconds + 0.05 && wav->seconds() >= heard - 0.05, qPrintable(lengths));
        QVERIFY2(markers.asWholeAs(hold.heard), qPrintable(found));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!displayAndMicrophoneProvided())
            return;
        for (const char *tool : {"xdotool", "sox", "paplay", "pactl", "pulseaudio", "pipewire", "wireplumber", "Xvfb"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
        // Automatic paste asks for it.
        QVERIFY(accessibilityBusOn());
    }

    void init()
    {
        home = std::make_unique<QTemporaryDir>();
        QVERIFY(home->isValid());
        sorvane = std::make_unique<SorvaneProgram>(*home);
        signal = home->filePath(QStringLiteral("signal.wav"));
    }

    void cleanup()
    {
        target.reset();
        sorvane.reset();
        xdotool({QStringLiteral("keyup"), pushToTalk});
    }

    void heldOverTheSignal_data()
    {
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<bool>("pushToTalk");
        QTest::addColumn<double>("seconds"); // the marked signal, after its tenth of a second of silence
        QTest::addColumn<bool>("pipeWire"); // else the test session's PulseAudio
        QTest::newRow("Dictation of 2 s") << QStringLiteral("alt+space") << false << 2.0 << false;
        QTest::newRow("push-to-talk held 0.3 s") << pushToTalk << true << 0.2 << false;
        QTest::newRow("Command of 1.5 s") << QStringLiteral("alt+shift+space") << false << 1.5 << false;
        QTest::newRow("Dictation of 2 s, PipeWire") << QStringLiteral("alt+space") << false << 2.0 << true;
    }

    void heldOverTheSignal()
    {
        QFETCH(QString, shortcut);
        QFETCH(bool, pushToTalk);
        QFETCH(double, seconds);
        QFETCH(bool, pipeWire);
        QVERIFY(markedsignal::write(signal, seconds));
        std::unique_ptr<PrivateSoundServer> sound;
        QProcessEnvironment extra;
        if (pipeWire) {
            sound = startPrivateServer(PrivateSoundServer::Kind::PipeWire);
            QVERIFY(sound);
            extra.insert(QStringLiteral("PULSE_SERVER"), sound->address);
        }
        extra.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("sorvane.recorder.debug=true"));
        startProgram(QStringLiteral("Every word."), extra);
        if (QTest::currentTestFailed())
            return;
        const QStringList down{pushToTalk ? QStringLiteral("keydown") : QStringLiteral("key"), shortcut};
        const QStringList up{pushToTalk ? QStringLiteral("keyup") : QStringLiteral("key"), shortcut};
        const Hold hold = sound ? holdOverTheSignal(down, up, sound->address, QLatin1String(PrivateSoundServer::sink))
                                : holdOverTheSignal(down, up);
        QVERIFY(hold.seconds > 0);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(given()).size() > WavFileWriter::headerSize, wait);
        // The recording holds everything from the first sound the server delivered. How soon
        // after the press that comes is the benchmark's to measure (tens of milliseconds;
        // PipeWire's server has none for a stream before its session manager has linked it,
        // and a busy machine starts the stream later): here it only must not be the second
        // and more that a recorder starting its sound engine at each press lost.
        const QList<FirstSound> first = firstSounds(sorvane->output);
        QCOMPARE(first.size(), qsizetype(1));
        const qint64 heardAt = first.first().heardAt();
        QVERIFY2(heardAt - hold.pressedAt < 500'000'000,
                 qPrintable(QStringLiteral("the first sound came %1 s after the press").arg((heardAt - hold.pressedAt) / 1e9)));
        checkWhole(given(), hold, heardAt);
        QVERIFY2(!sorvane->output.contains("could not access the microphone"), sorvane->output.constData());
    }

    // A push-to-talk tap: nothing said, nothing failed. Whatever little came before the key
    // went up, the microphone is not blamed: the Dictation ends quietly, or as one in which
    // no speech was heard, and nothing reaches History or the kept recordings.
    void aTapIsNotTheMicrophonesFailure()
    {
        startProgram(QStringLiteral(" "));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(xdotool({QStringLiteral("keydown"), pushToTalk}));
        QVERIFY(xdotool({QStringLiteral("keyup"), pushToTalk}));
        QTRY_VERIFY_WITH_TIMEOUT(sorvane->output.contains("stopped before any sound arrived")
                                     || sorvane->output.contains("A dictation failed: No speech was detected."),
                                 wait);
        QTRY_VERIFY_WITH_TIMEOUT(!overlayShown(), wait);
        QTRY_COMPARE_WITH_TIMEOUT(recordingStream(), QString(), wait);
        QVERIFY2(!sorvane->output.contains("could not access the microphone"), sorvane->output.constData());
        QCOMPARE(historyRecords(), qsizetype(0));
        QCOMPARE(keptRecordings(), QStringList());
        QCOMPARE(QDir(AppPaths::temporaryRecordings()).entryList(QDir::Files), QStringList());
    }

    // The sound server goes away in the middle of a Dictation or a Command's instruction (a
    // microphone lost): it ends saying what stopped and that the recording is kept, and the
    // kept file holds the signal played before. The program is given a sound server of the
    // test's own.
    void aMicrophoneLostKeepsWhatCameBefore_data()
    {
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<QString>("told");
        QTest::addColumn<PrivateSoundServer::Kind>("server");
        const QString dictation = QStringLiteral("A dictation failed: The microphone stopped working. The recording is kept.");
        const QString command = QStringLiteral("A Command failed: The microphone stopped working. The recording is kept.");
        for (const auto server : {PrivateSoundServer::Kind::PulseAudio, PrivateSoundServer::Kind::PipeWire}) {
            const QString name = PrivateSoundServer::name(server);
            QTest::addRow("Dictation, %s", qPrintable(name)) << QStringLiteral("alt+space") << dictation << server;
            QTest::addRow("Command, %s", qPrintable(name)) << QStringLiteral("alt+shift+space") << command << server;
        }
    }

    void aMicrophoneLostKeepsWhatCameBefore()
    {
        QFETCH(QString, shortcut);
        QFETCH(QString, told);
        QFETCH(PrivateSoundServer::Kind, server);
        QVERIFY(markedsignal::write(signal, 1.0));
        const std::unique_ptr<PrivateSoundServer> sound = startPrivateServer(server);
        QVERIFY(sound);
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("PULSE_SERVER"), sound->address);
        startProgram(QStringLiteral("Heard at last."), extra);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(xdotool({QStringLiteral("key"), shortcut}));
        // Once the first sound has reached the recording (see holdOverTheSignal).
        QTRY_VERIFY_WITH_TIMEOUT(!recordedSoFar().isEmpty(), wait);
        markedsignal::Listener listener(home->path(), sound->address);
        QVERIFY(listener.start());
        QVERIFY(markedsignal::play(signal, QLatin1String(PrivateSoundServer::sink), sound->address));
        const auto heard = listener.heard();
        QVERIFY(heard);
        // What the server had played is lost with it until the program has received it.
        QTRY_VERIFY2_WITH_TIMEOUT(markersRecordedSoFar().asWholeAs(*heard),
                                  qPrintable(markersRecordedSoFar().describeBeside(*heard)), wait);
        sound->stop();

        QTRY_VERIFY_WITH_TIMEOUT(sorvane->output.contains(told.toUtf8()), wait);
        QTRY_COMPARE_WITH_TIMEOUT(keptRecordings().size(), qsizetype(1), wait);
        const QString kept = QDir(AppPaths::recordings()).filePath(keptRecordings().first());
        const auto wav = WavFile::read(kept);
        QVERIFY(wav);
        QCOMPARE(wav->dataSize, quint32(wav->samples.size() * 2));
        const markedsignal::Markers markers = markedsignal::find(wav->samples);
        QVERIFY2(markers.asWholeAs(*heard), qPrintable(markers.describeBeside(*heard)));
        QCOMPARE(historyRecords(), qsizetype(0));
        QCOMPARE(QDir(AppPaths::temporaryRecordings()).entryList(QDir::Files), QStringList());
    }

    // The display connection breaks in the middle of a Dictation (the X server gone): the
    // program ends, and what was recorded is kept, finished, for the next start to offer.
    // On an X server of the test's own, which the test kills. Kept too where Qt's warning
    // about the broken connection never reaches the program's handler.
    void theDisplayGoneKeepsWhatCameBefore_data()
    {
        QTest::addColumn<QString>("loggingRules");
        QTest::newRow("Qt's warning heard") << QString();
        QTest::newRow("Qt's warning silenced") << QStringLiteral("default.warning=false");
    }

    void theDisplayGoneKeepsWhatCameBefore()
    {
        QFETCH(QString, loggingRules);
        QVERIFY(markedsignal::write(signal, 1.0));
        int number = 90;
        while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
            ++number;
        const QString display = QStringLiteral(":%1").arg(number);
        QProcess server;
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start(QStringLiteral("Xvfb"), {display, QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                              QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24")});
        QVERIFY(server.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)), wait);
        // The tools this test runs go to that server too, until it is gone.
        const QByteArray sessionDisplay = qgetenv("DISPLAY");
        qputenv("DISPLAY", display.toLatin1());
        auto restore = qScopeGuard([&] {
            qputenv("DISPLAY", sessionDisplay);
            if (server.state() != QProcess::NotRunning) {
                server.kill();
                server.waitForFinished(5000);
            }
        });

        QProcessEnvironment extra;
        if (!loggingRules.isEmpty())
            extra.insert(QStringLiteral("QT_LOGGING_RULES"), loggingRules);
        QVERIFY(sorvane->prepare());
        QVERIFY(sorvane->start(QStringLiteral("Heard after all."), false, extra));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("alt+space")}));
        QTRY_VERIFY_WITH_TIMEOUT(!recordingStream().isEmpty(), wait);
        markedsignal::Listener listener(home->path());
        QVERIFY(listener.start());
        QVERIFY(markedsignal::play(signal));
        const auto heard = listener.heard();
        QVERIFY(heard);
        QTRY_VERIFY2_WITH_TIMEOUT(markersRecordedSoFar().asWholeAs(*heard),
                                  qPrintable(markersRecordedSoFar().describeBeside(*heard)), wait);
        server.kill();
        QVERIFY(sorvane->process.waitForFinished(wait));

        QTRY_COMPARE_WITH_TIMEOUT(keptRecordings().size(), qsizetype(1), wait);
        QCOMPARE(QDir(AppPaths::temporaryRecordings()).entryList(QDir::Files), QStringList());
        const auto wav = WavFile::read(QDir(AppPaths::recordings()).filePath(keptRecordings().first()));
        QVERIFY(wav);
        QCOMPARE(wav->dataSize, quint32(wav->samples.size() * 2));
        const markedsignal::Markers markers = markedsignal::find(wav->samples);
        QVERIFY2(markers.asWholeAs(*heard), qPrintable(markers.describeBeside(*heard)));
    }
};

QTEST_GUILESS_MAIN(WholeRecordingsE2eTest)
#include "tst_whole_recordings_e2e.moc"
