// How long a shortcut takes to reach the recorder where the desktop holds the keys: from
// the control command's start (its own process start included) to the recorder's stream
// on the sound server, and from a press of the desktop portal's GlobalShortcuts (the
// tests' fake-shortcuts-portal emitting Activated) to the same. Each recording is
// cancelled with the control command before the next run. Runs in the test session
// (scripts/bench.sh session). Prints figures; asserts nothing.
#include "BenchTools.h"
#include "RealApps.h"
#include "StreamEvents.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <cstdio>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

// Runs the built program with "--" and the action, blocking until it exits; its exit code is not
// looked at.
void control(const QString &action)
{
    QProcess::execute(buildDirectory() + QStringLiteral("/bin/sorvane"), {QStringLiteral("--") + action});
}

QVariant portal(const QString &method, const QVariantList &arguments = {})
{
    // Addresses the fake portal's own test interface under the portal's well-known bus name.
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                       QStringLiteral("/com/sorvane/test/FakeShortcutsPortal"),
                                                       QStringLiteral("com.sorvane.test.FakeShortcutsPortal"), method);
    call.setArguments(arguments);
    // Blocks for up to 10 s and gives the reply's first argument.
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 10000).arguments().value(0);
}

// `press` → recording stream, `runs` times; each recording cancelled before the next.
template <typename Press>
QList<double> measure(StreamEvents &events, Press press, int runs)
{
    QList<double> milliseconds;
    for (int run = 0; run < runs; ++run) {
        QDeadlineTimer quiet(20000);
        while (overlayShown() && !quiet.hasExpired())
            QTest::qWait(50);
        const qsizetype before = events.started();
        const int removedBefore = events.removed();
        // Read on the stream events' own clock before press(), so the figure covers the whole of
        // press(), a process start included, up to the stream's start as the sound server reports
        // it.
        const qint64 pressedAt = events.now();
        press();
        QDeadlineTimer deadline(20000);
        while (events.started() == before && !deadline.hasExpired())
            QTest::qWait(2);
        // A run that gets no stream within 20 s ends the loop, so fewer than `runs` values come
        // back.
        if (events.started() == before)
            break;
        milliseconds.append(double(events.lastStartAt() - pressedAt) / 1e6);
        QDeadlineTimer ended(20000);
        // Cancel is sent again every 300 ms until a stream is reported removed, so the next run
        // starts with no recording open.
        while (events.removed() == removedBefore && !ended.hasExpired()) {
            control(QStringLiteral("cancel"));
            QTest::qWait(300);
        }
    }
    return milliseconds;
}

bool report(const char *figure, const QList<double> &values, int runs, const char *aim)
{
    std::printf("%s, ms:", figure);
    for (double value : values)
        std::printf(" %.1f", value);
    std::printf("\n");
    bench::printFigure(figure, values, "ms", aim);
    // True only when every run gave a value.
    return values.size() == runs;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!bench::inTheTestSession())
        return 1;
    constexpr int runs = 7;
    int status = 0;
    // One event watcher serves both sections.
    StreamEvents events;
    if (!events.start())
        return 1;

    {
        // Scoped, so this program is stopped before the Wayland section starts its own.
        QTemporaryDir home;
        SorvaneProgram sorvane(home);
        if (!sorvane.prepare() || !sorvane.start(QStringLiteral("command"))) {
            std::printf("the program did not get ready\n");
            return 1;
        }
        const auto values = measure(events, [] {
            // Detached: the measure does not wait for the command to exit, only for the stream it
            // causes.
            QProcess::startDetached(buildDirectory() + QStringLiteral("/bin/sorvane"),
                                    {QStringLiteral("--toggle-dictation")});
        }, runs);
        if (!report("control command to recording, Dictation", values, runs, "<= 100"))
            status = 1;
    }

    {
        // A Wayland session whose desktop portal holds the shortcuts.
        QProcess fake;
        fake.setProcessChannelMode(QProcess::ForwardedChannels);
        fake.start(testProgram(QStringLiteral("fake-shortcuts-portal")), {});
        // Waits up to 20 s for the portal's name on the session bus; if it never appears, the
        // program's start or the binding wait below fails instead.
        QDeadlineTimer up(20000);
        while (!QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop"))
               && !up.hasExpired())
            QTest::qWait(20);
        QTemporaryDir home;
        SorvaneProgram sorvane(home);
        QProcessEnvironment wayland;
        // These two variables make the program take its shortcuts from the portal, as in a Wayland
        // session.
        wayland.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-bench"));
        wayland.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        if (!sorvane.prepare() || !sorvane.start(QStringLiteral("portal"), false, wayland)) {
            std::printf("the program did not get ready\n");
            status = 1;
        } else {
            QDeadlineTimer bound(20000);
            // Polls every 20 ms, up to 20 s, until the portal's list of bound shortcuts holds
            // "dictation-toggle". A press made before that point would reach no one.
            while (!portal(QStringLiteral("Bound")).toStringList().join(QLatin1Char('\n')).contains(QLatin1String("dictation-toggle"))
                   && !bound.hasExpired())
                QTest::qWait(20);
            const auto values = measure(events, [] {
                // A press and its release, as a key would give; the stream may start before the
                // release call returns.
                portal(QStringLiteral("Press"), {QStringLiteral("dictation-toggle")});
                portal(QStringLiteral("Release"), {QStringLiteral("dictation-toggle")});
            }, runs);
            if (!report("portal press to recording, Dictation", values, runs, "<= 50"))
                status = 1;
        }
        // Stopped after this section's program has been destroyed at the end of its scope.
        fake.terminate();
        fake.waitForFinished(5000);
    }
    return status;
}
