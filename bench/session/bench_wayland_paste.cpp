// How long the text takes to reach the application once a Dictation stops, in a Wayland
// session (a headless sway; Sorvane's windows on its XWayland) and, for comparison, on the
// test session's X display. The fake speech engine answers at once, so what is measured is
// Sorvane's own work: from the stop (the control command started) to the text in a Qt
// window, and the paste step alone, from the clipboard holding the text to the text in the
// window. The clipboard is watched by a client of its own (wl-paste --watch on Wayland, this
// program's clipboard on X11), which sees the change a little after it happens: the paste
// step is, if anything, shown shorter than it is. Runs in the test session
// (scripts/bench.sh session). Prints figures; asserts nothing.
#include "BenchTools.h"
#include "RealApps.h"
#include "HeadlessSway.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <cstdio>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

const QString transcript = QStringLiteral("hello wörld ✓ 日本");
constexpr int runs = 7;

QElapsedTimer s_clock;
double now() { return double(s_clock.nsecsElapsed()) / 1e6; }

// The Qt window the text goes into (capture-fixture), with when each of its texts arrived.
class Target {
public:
    bool start(const QProcessEnvironment &environment)
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().trimmed();
                if (line.startsWith("text ")) {
                    text = QJsonDocument::fromJson("[" + line.mid(5) + "]").array().at(0).toString();
                    changedAt = now();
                }
            }
        });
        m_process.start(testProgram(QStringLiteral("capture-fixture")),
                        {QString(), QStringLiteral("0"), QStringLiteral("0")});
        return m_process.waitForStarted(10000);
    }
    ~Target()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    qint64 processId() const { return m_process.processId(); }

    QString text;
    double changedAt = 0;

private:
    QProcess m_process;
};

template <typename Condition>
bool waitFor(Condition condition, int timeout = 30000)
{
    QDeadlineTimer deadline(timeout);
    while (!condition() && !deadline.hasExpired())
        QTest::qWait(1);
    return condition();
}

// The process of the window sway gives the keyboard to; 0 for none.
qint64 focusedProcess(const HeadlessSway &session)
{
    const auto reply = session.swaymsg({QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_tree")});
    if (!reply)
        return 0;
    QList<QJsonObject> nodes{QJsonDocument::fromJson(*reply).object()};
    while (!nodes.isEmpty()) {
        const QJsonObject node = nodes.takeFirst();
        if (node.value(QStringLiteral("focused")).toBool())
            return node.value(QStringLiteral("pid")).toInteger();
        for (const QString &key : {QStringLiteral("nodes"), QStringLiteral("floating_nodes")})
            for (const QJsonValue &child : node.value(key).toArray())
                nodes.append(child.toObject());
    }
    return 0;
}

struct Figures {
    QList<double> stopToText;
    QList<double> pasteStep;
};

// One Dictation after another into the target: started, a tone, stopped with the control
// command; `clipboardChangedAt` tells when the clipboard last changed, `clipboardChanges`
// how often. The clipboard put back after each (a second change) ends the run.
template <typename Control, typename Changes, typename ChangedAt>
Figures measure(Target &target, Control control, Changes clipboardChanges, ChangedAt clipboardChangedAt)
{
    Figures figures;
    const QString tone = QDir::temp().filePath(QStringLiteral("bench-wayland-paste-tone.wav"));
    if (!writeTone(tone))
        return figures;
    for (int run = 0; run < runs; ++run) {
        const int idle = recordingStreams();
        control(QStringLiteral("toggle-dictation"));
        if (!waitFor([&] { return recordingStreams() > idle; })) {
            std::printf("run %d: the recording did not start\n", run);
            break;
        }
        QProcess::execute(QStringLiteral("paplay"),
                          {QStringLiteral("--device=") + qEnvironmentVariable("SORVANE_TEST_PULSE_SINK"), tone});
        const QString before = target.text;
        const int changes = clipboardChanges();
        const double stoppedAt = now();
        control(QStringLiteral("toggle-dictation"));
        if (!waitFor([&] { return target.text == before + transcript; })) {
            std::printf("run %d: the text did not arrive (the window holds \"%s\")\n", run, qPrintable(target.text));
            break;
        }
        const double arrivedAt = target.changedAt;
        if (!waitFor([&] { return clipboardChanges() > changes; })) {
            std::printf("run %d: the clipboard was not seen to change\n", run);
            break;
        }
        const double clipboardAt = clipboardChangedAt();
        figures.stopToText.append(arrivedAt - stoppedAt);
        figures.pasteStep.append(arrivedAt - clipboardAt);
        // The earlier clipboard back: the Dictation is over.
        if (!waitFor([&] { return clipboardChanges() > changes + 1 && !overlayShown(); })) {
            std::printf("run %d: the clipboard was not put back (%d changes seen)\n", run, clipboardChanges() - changes);
            break;
        }
    }
    return figures;
}

bool report(const char *figure, const QList<double> &values, const char *aim)
{
    std::printf("%s, ms:", figure);
    for (double value : values)
        std::printf(" %.1f", value);
    std::printf("\n");
    bench::printFigure(figure, values, "ms", aim);
    return values.size() == runs;
}

void prepareRestore(SorvaneProgram &sorvane)
{
    JsonFileSettingsStore settings(sorvane.configHome() + QStringLiteral("/Sorvane/settings.json"));
    settings.setValue(QStringLiteral("clipboardRestoreDelay"), qint64(1));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    s_clock.start();
    if (qEnvironmentVariableIsEmpty("SORVANE_BUILD_DIR"))
        qputenv("SORVANE_BUILD_DIR", QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../..")).toUtf8());
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("SORVANE_TEST_PULSE_SINK")) {
        std::printf("needs the test session's display and microphone: run through scripts/bench.sh session\n");
        return 1;
    }
    int status = 0;

    {
        // sway: the control command over the session's bus, the clipboard watched by wl-paste.
        HeadlessSway::Options options;
        options.xwayland = true;
        HeadlessSway session(options);
        if (const QString error = session.start(); !error.isEmpty()) {
            std::printf("the Wayland session did not start: %s\n", qPrintable(error));
            return 1;
        }
        // GTK and wl-clipboard want a runtime folder; sway's own is not this user's.
        QTemporaryDir clientRuntime;
        QProcessEnvironment clientEnvironment = session.clientEnvironment();
        clientEnvironment.insert(QStringLiteral("XDG_RUNTIME_DIR"), clientRuntime.path());
        QProcessEnvironment wayland;
        for (const QString &name : {QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("SWAYSOCK"),
                                    QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("XDG_SESSION_TYPE"),
                                    QStringLiteral("DISPLAY")})
            wayland.insert(name, clientEnvironment.value(name));
        // Sorvane's windows, and what looks for them, on XWayland.
        const QByteArray testDisplay = qgetenv("DISPLAY");
        qputenv("DISPLAY", session.xDisplay().toUtf8());
        QTemporaryDir home;
        SorvaneProgram sorvane(home);
        if (!sorvane.prepare()) {
            std::printf("the program could not be set up\n");
            return 1;
        }
        prepareRestore(sorvane);
        if (!sorvane.start(transcript, false, wayland)) {
            std::printf("the program did not get ready\n");
            return 1;
        }
        // Its main window closed: the target has the screen.
        session.swaymsg({QStringLiteral("[shell=\"xwayland\"] kill")});

        QProcess watch;
        int changes = 0;
        double changedAt = 0;
        watch.setProcessEnvironment(clientEnvironment);
        QObject::connect(&watch, &QProcess::readyReadStandardOutput, [&] {
            while (watch.canReadLine()) {
                watch.readLine();
                ++changes;
                changedAt = now();
            }
        });
        watch.start(QStringLiteral("wl-paste"), {QStringLiteral("--watch"), QStringLiteral("echo"), QStringLiteral("changed")});
        // What the user had copied, which each Dictation puts back.
        QProcess copy;
        copy.setProcessEnvironment(clientEnvironment);
        copy.setStandardOutputFile(QProcess::nullDevice());
        copy.start(QStringLiteral("wl-copy"), {QStringLiteral("what the user had copied")});
        copy.waitForFinished(10000);
        waitFor([&] { return changes > 0; }, 5000);

        Target target;
        QProcessEnvironment client = clientEnvironment;
        client.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        if (!target.start(client) || !waitFor([&] { return focusedProcess(session) == target.processId(); })) {
            std::printf("the Qt window did not get the focus\n");
            status = 1;
        } else {
            QProcessEnvironment bus = QProcessEnvironment::systemEnvironment();
            bus.insert(wayland);
            const Figures figures = measure(
                target,
                [&](const QString &action) {
                    QProcess control;
                    control.setProcessEnvironment(bus);
                    control.start(buildDirectory() + QStringLiteral("/bin/sorvane"), {QStringLiteral("--") + action});
                    control.waitForFinished(10000);
                },
                [&] { return changes; }, [&] { return changedAt; });
            if (!report("sway: stop to text in a Qt window (fake engine)", figures.stopToText, "-"))
                status = 1;
            if (!report("sway: paste step, clipboard to text", figures.pasteStep, "X11's + 10"))
                status = 1;
        }
        watch.kill();
        watch.waitForFinished(5000);
        qputenv("DISPLAY", testDisplay);
    }

    {
        // X11: the test session's display, the clipboard watched by this program.
        QTemporaryDir home;
        SorvaneProgram sorvane(home);
        if (!sorvane.prepare()) {
            std::printf("the program could not be set up\n");
            return 1;
        }
        prepareRestore(sorvane);
        if (!sorvane.start(transcript)) {
            std::printf("the program did not get ready\n");
            return 1;
        }
        int changes = 0;
        double changedAt = 0;
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, [&] {
            ++changes;
            changedAt = now();
        });
        // What the user had copied, which each Dictation puts back.
        runTool(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard")},
                QByteArrayLiteral("what the user had copied"));
        waitFor([&] { return changes > 0; }, 5000);
        Target target;
        QProcessEnvironment client = QProcessEnvironment::systemEnvironment();
        client.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        if (!target.start(client) || !waitFor([&] { return activeWindow() != 0 && shownWindowOf(target.processId()) == activeWindow(); })) {
            std::printf("the X11 window did not become active\n");
            status = 1;
        } else {
            const Figures figures = measure(
                target,
                [](const QString &action) {
                    QProcess::execute(buildDirectory() + QStringLiteral("/bin/sorvane"), {QStringLiteral("--") + action});
                },
                [&] { return changes; }, [&] { return changedAt; });
            if (!report("X11: stop to text in a Qt window (fake engine)", figures.stopToText, "-"))
                status = 1;
            if (!report("X11: paste step, clipboard to text", figures.pasteStep, "-"))
                status = 1;
        }
    }
    return status;
}
