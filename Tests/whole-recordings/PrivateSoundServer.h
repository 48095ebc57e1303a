#pragma once

// A sound server of a test's own that speaks PulseAudio's protocol, with a null sink and a
// microphone remapped from its monitor as the test session has: PulseAudio itself, or
// PipeWire with its session manager and its PulseAudio server. For the tests that stop
// the sound server in the middle of a recording, which the session's own must survive,
// and for those that hear a signal through PipeWire.
//
// PipeWire's PulseAudio server is `pipewire` run over a configuration that loads its
// PulseAudio protocol module, as Debian's `pipewire-pulse` (a link to `pipewire` and that
// configuration) is: that package is not installed for the tests, because it enables a
// socket for every user's login that takes the PulseAudio socket over from PulseAudio
// (scripts/packages-test.txt). Everything runs off the user's own: a runtime folder,
// configuration, state and D-Bus daemon of its own, no device monitors, no systemd.

#include "TestBus.h"
#include "TestPaths.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <functional>
#include <list>

namespace sorvane::testing {

class PrivateSoundServer {
public:
    enum class Kind { PulseAudio, PipeWire };
    static constexpr const char *sink = "private_sink";
    static constexpr const char *microphone = "private_mic";

    explicit PrivateSoundServer(Kind kind = Kind::PulseAudio) : m_kind(kind) {}

    static QString name(Kind kind) { return kind == Kind::PulseAudio ? QStringLiteral("PulseAudio") : QStringLiteral("PipeWire"); }

    // The programs the kind needs, none missing: empty; else the first one missing.
    static QString missingProgram(Kind kind)
    {
        const QStringList programs = kind == Kind::PulseAudio
            ? QStringList{QStringLiteral("pulseaudio"), QStringLiteral("pactl"), QStringLiteral("pacat")}
            : QStringList{QStringLiteral("pipewire"), QStringLiteral("wireplumber"), QStringLiteral("dbus-daemon"),
                          QStringLiteral("pactl"), QStringLiteral("pacat")};
        for (const QString &program : programs)
            if (QStandardPaths::findExecutable(program).isEmpty())
                return program;
        return {};
    }

    // Started, with its microphone the default source, its sound flowing from the sink, and
    // the sink running.
    bool start()
    {
        if (!m_dir.isValid())
            return false;
        address = QStringLiteral("unix:") + m_dir.filePath(QStringLiteral("native"));
        if (!(m_kind == Kind::PulseAudio ? startPulseAudio() : startPipeWire()))
            return false;
        return pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                      QStringLiteral("sink_name=") + QLatin1String(sink)})
            && pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                      QStringLiteral("source_name=") + QLatin1String(microphone),
                      QStringLiteral("master=%1.monitor").arg(QLatin1String(sink))})
            && pactl({QStringLiteral("set-default-source"), QLatin1String(microphone)})
            // PipeWire's session manager links the remapping to the monitor a moment later.
            && waitFor([this] { return microphoneFed(); })
            && keepSinkRunning();
    }

    // The PulseAudio server goes away, as when it crashes or is restarted.
    void stop()
    {
        m_server->terminate();
        m_server->waitForFinished(10000);
    }

    ~PrivateSoundServer()
    {
        // The last started first: the PulseAudio server before PipeWire, PipeWire before its bus.
        for (auto process = m_processes.rbegin(); process != m_processes.rend(); ++process) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    bool answers() const { return pactl({QStringLiteral("info")}, true); }

    QString address;

private:
    bool startPulseAudio()
    {
        const QString config = m_dir.filePath(QStringLiteral("daemon.pa"));
        if (!writeFile(config, QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n")
                                   .arg(m_dir.filePath(QStringLiteral("native")))
                                   .toUtf8()))
            return false;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_dir.path());
        // Off the session bus: the session's own daemon holds the bus name there.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        const bool launched = launch(QStringLiteral("pulseaudio"),
                      {QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                       QStringLiteral("--use-pid-file=no"), QStringLiteral("-n"), QStringLiteral("-F"), config,
                       QStringLiteral("--log-level=error")},
                      environment);
        m_server = &m_processes.back();
        return launched && waitFor([this] { return answers(); });
    }

    bool startPipeWire()
    {
        const QString runtime = m_dir.filePath(QStringLiteral("run"));
        const QString config = m_dir.filePath(QStringLiteral("config"));
        const QString pulseConfig = m_dir.filePath(QStringLiteral("pipewire-pulse.conf"));
        // The session manager watches no sound cards, cameras or Bluetooth: the user's
        // devices stay their own sound server's.
        if (!QDir().mkpath(runtime) || !QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
            || !QDir().mkpath(config + QStringLiteral("/wireplumber/main.lua.d"))
            || !QDir().mkpath(config + QStringLiteral("/wireplumber/bluetooth.lua.d"))
            || !writeFile(config + QStringLiteral("/wireplumber/main.lua.d/51-private.lua"),
                          "alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\nlibcamera_monitor.enabled = false\n")
            || !writeFile(config + QStringLiteral("/wireplumber/bluetooth.lua.d/51-private.lua"),
                          "bluez_monitor.enabled = false\n")
            || !writeFile(pulseConfig, QStringLiteral("context.properties = { log.level = 1 }\n"
                                                      "context.spa-libs = {\n"
                                                      "    audio.convert.* = audioconvert/libspa-audioconvert\n"
                                                      "    support.* = support/libspa-support\n"
                                                      "}\n"
                                                      "context.modules = [\n"
                                                      "    { name = libpipewire-module-protocol-native }\n"
                                                      "    { name = libpipewire-module-client-node }\n"
                                                      "    { name = libpipewire-module-adapter }\n"
                                                      "    { name = libpipewire-module-metadata }\n"
                                                      "    { name = libpipewire-module-protocol-pulse\n"
                                                      "      args = { server.address = [ \"%1\" ] } }\n"
                                                      "]\n")
                                           .arg(address)
                                           .toUtf8()))
            return false;
        const QString bus = runtime + QStringLiteral("/bus");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_dir.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        environment.insert(QStringLiteral("XDG_STATE_HOME"), m_dir.filePath(QStringLiteral("state")));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + bus);
        environment.insert(QStringLiteral("PIPEWIRE_LOG_SYSTEMD"), QStringLiteral("false"));
        // Their errors only, as the PulseAudio daemon's.
        environment.insert(QStringLiteral("PIPEWIRE_DEBUG"), QStringLiteral("1"));
        environment.insert(QStringLiteral("WIREPLUMBER_DEBUG"), QStringLiteral("1"));
        for (const char *name : {"PULSE_SERVER", "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR", "WIREPLUMBER_CONFIG_DIR"})
            environment.remove(QLatin1String(name));
        const QString core = runtime + QStringLiteral("/pipewire-0");
        // The session manager wants a session bus; it gets one of its own, which starts
        // nothing on demand (and, run as root, complains that it may not raise its file limit).
        const QString busConfig = m_dir.filePath(QStringLiteral("bus.conf"));
        if (!writeFile(busConfig, testBusConfiguration({QStringLiteral("unix:path=") + bus, {}, false}).toUtf8()))
            return false;
        return launch(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--config-file=") + busConfig, QStringLiteral("--nofork"), QStringLiteral("--nopidfile")},
                      environment, QProcess::nullDevice())
            && waitFor([&] { return QFile::exists(bus); }) && launch(QStringLiteral("pipewire"), {}, environment)
            && waitFor([&] { return QFile::exists(core); }) && launch(QStringLiteral("wireplumber"), {}, environment)
            && launch(QStringLiteral("pipewire"), {QStringLiteral("-c"), pulseConfig}, environment)
            && (m_server = &m_processes.back()) && waitFor([this] { return answers(); });
    }

    // Its errors go to the test's unless sent to `errors`.
    // A silent stream plays into the sink all the time, so that the microphone delivers
    // sound all the time, like a live one (as the test session's does); its low latency
    // makes the sink render in small blocks.
    bool keepSinkRunning()
    {
        return launch(QStringLiteral("pacat"),
                      {QStringLiteral("--server=") + address, QStringLiteral("--playback"),
                       QStringLiteral("--device=") + QLatin1String(sink), QStringLiteral("--format=s16le"),
                       QStringLiteral("--rate=44100"), QStringLiteral("--channels=2"), QStringLiteral("--latency-msec=10"),
                       QStringLiteral("--client-name=private-silence"), QStringLiteral("/dev/zero")},
                      QProcessEnvironment::systemEnvironment(), QProcess::nullDevice());
    }

    bool launch(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                const QString &errors = {})
    {
        QProcess &process = m_processes.emplace_back();
        process.setProcessEnvironment(environment);
        if (errors.isEmpty())
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        else
            process.setStandardErrorFile(errors);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(program, arguments);
        return process.waitForStarted(5000);
    }

    // Until it holds, while every process started is still running.
    bool waitFor(const std::function<bool()> &holds) const
    {
        QDeadlineTimer deadline(20000);
        auto running = [this] {
            return std::all_of(m_processes.begin(), m_processes.end(),
                               [](const QProcess &process) { return process.state() == QProcess::Running; });
        };
        while (!holds() && !deadline.hasExpired() && running())
            QTest::qWait(20);
        if (holds())
            return true;
        // What the test's log needs to tell why the server is not there.
        for (const QProcess &process : m_processes)
            if (process.state() != QProcess::Running)
                qWarning().noquote() << QStringLiteral("%1 %2 ended (exit code %3): %4")
                                            .arg(process.program(), process.arguments().join(QLatin1Char(' ')))
                                            .arg(process.exitCode())
                                            .arg(process.errorString());
        if (deadline.hasExpired())
            qWarning("The private sound server was not ready within 20 s.");
        return false;
    }

    // The rows of a `pactl list short` listing, split into their fields.
    QList<QList<QByteArray>> listed(const QString &what) const
    {
        QProcess pactl;
        pactl.setStandardErrorFile(QProcess::nullDevice());
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("--server=") + address, QStringLiteral("list"),
                                              QStringLiteral("short"), what});
        QList<QList<QByteArray>> rows;
        if (!pactl.waitForFinished(5000) || pactl.exitStatus() != QProcess::NormalExit || pactl.exitCode() != 0)
            return rows;
        for (const QByteArray &line : pactl.readAllStandardOutput().trimmed().split('\n'))
            rows.append(line.split('\t'));
        return rows;
    }

    // `quiet`: a failure is no news (a question asked until the answer comes).
    bool pactl(const QStringList &arguments, bool quiet = false) const
    {
        QProcess pactl;
        pactl.setStandardOutputFile(QProcess::nullDevice());
        pactl.start(QStringLiteral("pactl"), QStringList{QStringLiteral("--server=") + address} + arguments);
        const bool done = pactl.waitForFinished(5000) && pactl.exitStatus() == QProcess::NormalExit && pactl.exitCode() == 0;
        if (!done && !quiet)
            qWarning().noquote() << QStringLiteral("pactl %1 failed: %2")
                                        .arg(arguments.join(QLatin1Char(' ')),
                                             QString::fromUtf8(pactl.readAllStandardError().trimmed()));
        return done;
    }

    // The remapping records from the sink's monitor.
    bool microphoneFed() const
    {
        QByteArray monitor;
        for (const QList<QByteArray> &source : listed(QStringLiteral("sources")))
            if (source.size() > 1 && source.at(1) == QByteArray(sink) + ".monitor")
                monitor = source.at(0);
        const auto outputs = listed(QStringLiteral("source-outputs"));
        return !monitor.isEmpty() && std::any_of(outputs.begin(), outputs.end(), [&](const QList<QByteArray> &output) {
            return output.size() > 1 && output.at(1) == monitor;
        });
    }

    Kind m_kind;
    QTemporaryDir m_dir;
    std::list<QProcess> m_processes;
    // The one that speaks PulseAudio's protocol.
    QProcess *m_server = nullptr;
};

} // namespace sorvane::testing
