// How long the built program takes from a shortcut press to the recorder's stream on the
// sound server, for a Dictation (Alt+Space) and a Command (Alt+Shift+Space), with a
// window in front that exposes 5 000 accessible objects and with one that exposes 20
// (the test fixture accessible-crowd, its focused entry last). The press is XTest's
// (xdotool); the stream's start is PulseAudio's own event ("pactl subscribe"); each
// recording is cancelled with Escape before the next press. Runs in the test session
// (scripts/bench.sh session). Prints figures; asserts nothing.
#include "SessionBench.h"
#include "RealApps.h"
#include "StreamEvents.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <cstdio>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

// The fixture window in front; its process runs until the object goes.
class Crowd {
public:
    bool start(int objects)
    {
        m_process.start(testProgram(QStringLiteral("accessible-crowd")), {QStringLiteral("--objects"), QString::number(objects)});
        QDeadlineTimer deadline(20000);
        while (!m_process.canReadLine() && !deadline.hasExpired() && m_process.state() != QProcess::NotRunning)
            m_process.waitForReadyRead(200);
        const QByteArray line = m_process.readLine();
        if (!line.startsWith("ready "))
            return false;
        window = line.mid(6).trimmed().toULongLong();
        return bringWindowToFront(window);
    }
    ~Crowd()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    quint64 window = 0;

private:
    QProcess m_process;
};

// Press → recording stream, `runs` times; each recording cancelled before the next.
QList<double> measure(StreamEvents &events, const Crowd &crowd, const QString &shortcut, int runs)
{
    QList<double> milliseconds;
    for (int run = 0; run < runs; ++run) {
        QDeadlineTimer quiet(20000);
        while (overlayShown() && !quiet.hasExpired())
            QTest::qWait(50);
        if (!bringWindowToFront(crowd.window))
            break;
        const qsizetype before = events.started();
        const int removedBefore = events.removed();
        const qint64 pressedAt = events.now();
        if (!xdotool({QStringLiteral("key"), shortcut}))
            break;
        QDeadlineTimer deadline(20000);
        while (events.started() == before && !deadline.hasExpired())
            QTest::qWait(5);
        if (events.started() == before)
            break;
        milliseconds.append(double(events.lastStartAt() - pressedAt) / 1e6);
        // The Command's context may still be gathered; Escape ends the recording either way.
        QDeadlineTimer ended(20000);
        while (events.removed() == removedBefore && !ended.hasExpired()) {
            xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
            QTest::qWait(300);
        }
    }
    return milliseconds;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!bench::readyToDictate())
        return 1;
    QTemporaryDir home;
    SorvaneProgram sorvane(home);
    StreamEvents events;
    if (!sorvane.prepare() || !sorvane.start(QStringLiteral("stream")) || !events.start()) {
        std::printf("the program did not get ready\n");
        return 1;
    }

    constexpr int runs = 7;
    struct Case {
        const char *figure;
        QString shortcut;
        int objects;
    };
    const QList<Case> cases = {
        {"press to recording, Dictation, window of 5000 accessible objects", QStringLiteral("alt+space"), 5000},
        {"press to recording, Dictation, window of 20 accessible objects", QStringLiteral("alt+space"), 20},
        {"press to recording, Command, window of 5000 accessible objects", QStringLiteral("alt+shift+space"), 5000},
        {"press to recording, Command, window of 20 accessible objects", QStringLiteral("alt+shift+space"), 20},
    };
    int status = 0;
    for (const Case &c : cases) {
        Crowd crowd;
        if (!crowd.start(c.objects)) {
            std::printf("the fixture window of %d objects did not come to the front\n", c.objects);
            status = 1;
            continue;
        }
        const QList<double> values = measure(events, crowd, c.shortcut, runs);
        std::printf("%s, ms:", c.figure);
        for (double value : values)
            std::printf(" %.1f", value);
        std::printf("\n");
        if (values.size() != runs)
            status = 1;
        bench::printFigure(c.figure, values, "ms", "<= 50");
    }
    return status;
}
