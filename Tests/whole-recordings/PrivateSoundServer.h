#pragma once

// A PulseAudio daemon of a test's own, with a null sink and a microphone remapped from
// its monitor as the test session has: for the tests that stop the sound server in the
// middle of a recording, which the session's own must survive.

#include "TestPaths.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace sorvane::testing {

class PrivateSoundServer {
public:
    static constexpr const char *sink = "private_sink";

    bool start()
    {
        if (!m_dir.isValid())
            return false;
        const QString socket = m_dir.filePath(QStringLiteral("native"));
        const QString config = m_dir.filePath(QStringLiteral("daemon.pa"));
        if (!writeFile(config, QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n"
                                              "load-module module-null-sink sink_name=%2\n"
                                              "load-module module-remap-source source_name=private_mic master=%2.monitor\n"
                                              "set-default-source private_mic\n")
                                   .arg(socket, QLatin1String(sink))
                                   .toUtf8()))
            return false;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_dir.path());
        // Off the session bus: the session's own daemon holds the bus name there.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        daemon.setProcessEnvironment(environment);
        daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        daemon.start(QStringLiteral("pulseaudio"),
                     {QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                      QStringLiteral("--use-pid-file=no"), QStringLiteral("-n"), QStringLiteral("-F"), config,
                      QStringLiteral("--log-level=error")});
        if (!daemon.waitForStarted(5000))
            return false;
        address = QStringLiteral("unix:") + socket;
        QDeadlineTimer deadline(10000);
        while (!answers() && !deadline.hasExpired() && daemon.state() == QProcess::Running)
            QTest::qWait(50);
        return answers();
    }

    // The server goes away, as when it crashes or is restarted.
    void stop()
    {
        daemon.terminate();
        daemon.waitForFinished(10000);
    }

    ~PrivateSoundServer()
    {
        if (daemon.state() != QProcess::NotRunning) {
            daemon.kill();
            daemon.waitForFinished(5000);
        }
    }

    bool answers() const
    {
        QProcess pactl;
        pactl.setStandardOutputFile(QProcess::nullDevice());
        pactl.setStandardErrorFile(QProcess::nullDevice());
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("--server=") + address, QStringLiteral("info")});
        return pactl.waitForFinished(5000) && pactl.exitStatus() == QProcess::NormalExit && pactl.exitCode() == 0;
    }

    QProcess daemon;
    QString address;

private:
    QTemporaryDir m_dir;
};

} // namespace sorvane::testing
