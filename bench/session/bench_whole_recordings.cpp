// How much of what the user says a held Dictation loses, in the built program, on each
// sound server that runs here: the test session's PulseAudio, and PipeWire's PulseAudio
// server of the benchmark's own (its sink kept running as the session's is). A quiet tone
// plays into the microphone the whole time, Alt+Space is pressed, held 1.5 s and pressed
// again (XTest, xdotool), 7 times. Figures: the press to the first sound in the
// recording's file (the recorder's debug line, on the monotonic clock), and the sound lost
// at the start (the press to the moment the first sound in the file was heard) and at the
// end (the rest of what the hold lacks in the file, which the speech engine is given and
// copies). Runs in the test session (scripts/bench.sh session). Prints figures; asserts
// nothing.
#include "SessionBench.h"
#include "RealApps.h"
#include "WavFile.h"
#include "PrivateSoundServer.h"
#include "RecorderLog.h"

#include <QCoreApplication>
#include <cstdio>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

qsizetype historyRecords() { return QJsonDocument::fromJson(readFile(AppPaths::history())).array().size(); }

// The seven held Dictations of the program started on a sound server (the test session's
// unless its address is given), their figures printed under its name. False when a run
// could not be measured.
bool measure(const QString &serverName, const QString &server, const QString &sink)
{
    QTemporaryDir home;
    const QString given = home.filePath(QStringLiteral("given.wav"));
    const QString tone = home.filePath(QStringLiteral("tone.wav"));
    if (QProcess::execute(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                                  QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"),
                                                  QStringLiteral("16"), tone, QStringLiteral("synth"),
                                                  QStringLiteral("120"), QStringLiteral("sine"), QStringLiteral("440"),
                                                  QStringLiteral("vol"), QStringLiteral("0.05")})
        != 0) {
        std::printf("sox could not make the tone\n");
        return false;
    }
    SorvaneProgram sorvane(home);
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("FAKE_SPEECH_ENGINE_AUDIO_COPY"), given);
    extra.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("sorvane.recorder.debug=true"));
    if (!server.isEmpty())
        extra.insert(QStringLiteral("PULSE_SERVER"), server);
    if (!sorvane.prepare() || !sorvane.start(QStringLiteral("Heard."), false, extra)) {
        std::printf("the program did not get ready\n");
        return false;
    }
    TargetWindow target;
    if (!target.start()) {
        std::printf("the target window did not come up\n");
        return false;
    }
    QProcess speaker;
    QStringList playing{QStringLiteral("--device=") + sink, tone};
    if (!server.isEmpty())
        playing.prepend(QStringLiteral("--server=") + server);
    speaker.start(QStringLiteral("paplay"), playing);
    if (!speaker.waitForStarted(5000)) {
        std::printf("paplay did not start\n");
        return false;
    }
    constexpr int runs = 7;
    QList<double> firstSample, lostAtStart, lostAtEnd;
    for (int run = 0; run < runs; ++run) {
        QDeadlineTimer quiet(20000);
        while (overlayShown() && !quiet.hasExpired())
            QTest::qWait(50);
        if (!bringWindowToFront(target.window))
            break;
        QFile::remove(given);
        const qsizetype recordsBefore = historyRecords();
        const qsizetype soundsBefore = firstSounds(sorvane.output).size();
        if (!xdotool({QStringLiteral("key"), QStringLiteral("alt+space")}))
            break;
        const qint64 pressedAt = monotonicNow();
        // The user speaks for a second and a half.
        QTest::qWait(1500);
        if (!xdotool({QStringLiteral("key"), QStringLiteral("alt+space")}))
            break;
        const qint64 releasedAt = monotonicNow();
        QDeadlineTimer done(20000);
        while (historyRecords() == recordsBefore && !done.hasExpired())
            QTest::qWait(20);
        const QList<FirstSound> sounds = firstSounds(sorvane.output);
        const auto wav = WavFile::read(given);
        if (sounds.size() <= soundsBefore || !wav) {
            std::printf("run %d: no first sound logged or no recording given to the engine\n", run + 1);
            break;
        }
        const FirstSound &first = sounds.at(soundsBefore);
        const double toFirst = (first.at - pressedAt) / 1e6;
        const double heardFrom = (first.heardAt() - pressedAt) / 1e6;
        const double hold = (releasedAt - pressedAt) / 1e6;
        const double inFile = wav->seconds() * 1000;
        firstSample.append(toFirst);
        lostAtStart.append(std::max(0.0, heardFrom));
        lostAtEnd.append(std::max(0.0, hold - inFile - std::max(0.0, heardFrom)));
        std::printf("run %d: hold %.1f ms, in the file %.1f ms, first sound in the file %.1f ms after the press\n",
                    run + 1, hold, inFile, toFirst);
    }
    speaker.kill();
    speaker.waitForFinished(5000);
    if (firstSample.size() != runs)
        return false;
    bench::printFigure(qPrintable(QStringLiteral("press to the first sound in the file, held Dictation, ") + serverName),
                       firstSample, "ms", "<= 50");
    bench::printFigure(qPrintable(QStringLiteral("sound lost at the start, held Dictation, ") + serverName), lostAtStart,
                       "ms", "<= 20");
    bench::printFigure(qPrintable(QStringLiteral("sound lost at the end, held Dictation, ") + serverName), lostAtEnd, "ms",
                       "<= 20");
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!bench::readyToDictate())
        return 1;
    bool measured = measure(QStringLiteral("PulseAudio"), {}, qEnvironmentVariable("SORVANE_TEST_PULSE_SINK"));
    const auto pipeWire = PrivateSoundServer::Kind::PipeWire;
    if (const QString missing = PrivateSoundServer::missingProgram(pipeWire); !missing.isEmpty()) {
        std::printf("PipeWire does not run here (%s is not installed): no figures for it\n", qPrintable(missing));
    } else {
        PrivateSoundServer sound(pipeWire);
        if (!sound.start()) {
            std::printf("PipeWire did not start here: no figures for it\n");
            return 1;
        }
        measured = measure(QStringLiteral("PipeWire"), sound.address, QLatin1String(PrivateSoundServer::sink)) && measured;
    }
    return measured ? 0 : 1;
}
