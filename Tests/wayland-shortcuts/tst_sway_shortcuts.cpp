// The built program in a Wayland session without the desktop's shortcuts portal: a
// headless sway of the test's own binds keys to the control command, as a user would,
// and wtype presses them. The toggle starts and ends a Dictation, push-to-talk (bound
// to the press with --no-repeat and to the release) records while the keys are held,
// cancel ends a recording, and Command starts listening.
//
// sway refuses to run as root: it runs as the session's unprivileged user
// (SORVANE_TEST_WAYLAND_USER, made by scripts/test-session.d/wayland-user.sh) while
// Sorvane and the clients connect to its socket by its full path. The bus of the test's
// own accepts both users, and the program the bindings run is a copy in a folder that
// user can read (the build tree may lie where it cannot).
#include "../e2e/E2eTools.h"
#include "SpeechModelFiles.h"
#include "Dictation/SpeechModel.h"
#include "LocalWritingModel.h"
#include "Platform/SettingsStore.h"
#include "Shared/AppPaths.h"
#include "TestPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <pwd.h>
#include <unistd.h>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

constexpr auto everyone = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                        | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                        | QFileDevice::ExeOther;

} // namespace

class SwayShortcutsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> shared; // readable by the compositor's user
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<QProcess> bus;
    std::unique_ptr<QProcess> accessibility;
    std::unique_ptr<QProcess> sway;
    std::unique_ptr<QProcess> sorvane;
    QString busAddress;
    QString waylandSocket;
    QString agentLog;
    int idle = 0;

    QString dataHome() const { return home->filePath(QStringLiteral("data")); }
    QString configHome() const { return home->filePath(QStringLiteral("config")); }

    // wtype through sway's socket; its first key waits, or sway loses it.
    std::unique_ptr<QProcess> type(const QStringList &keys)
    {
        auto wtype = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), waylandSocket);
        wtype->setProcessEnvironment(environment);
        wtype->setProcessChannelMode(QProcess::ForwardedChannels);
        wtype->start(QStringLiteral("wtype"), QStringList{QStringLiteral("-s"), QStringLiteral("200")} + keys);
        return wtype;
    }
    bool typed(const QStringList &keys)
    {
        auto wtype = type(keys);
        return wtype->waitForFinished(30000) && wtype->exitStatus() == QProcess::NormalExit && wtype->exitCode() == 0;
    }

    void startBus()
    {
        // Any user may connect: Sorvane (this user) and the bindings (sway's). The session's
        // services start on demand, as on a desktop (dconf keeps the accessibility switch).
        const QString config = shared->filePath(QStringLiteral("bus.conf"));
        QVERIFY(writeFile(config, QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <standard_session_servicedirs/>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)").arg(shared->filePath(QStringLiteral("bus"))).toUtf8()));
        bus = std::make_unique<QProcess>();
        bus->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                                  QStringLiteral("--print-address=1")});
        QVERIFY(bus->waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(bus->canReadLine(), 20000);
        busAddress = QString::fromUtf8(bus->readLine()).trimmed();
        QVERIFY(!busAddress.isEmpty());

        // Its accessibility bus, switched on as "Allow" does: a Command reads the selection
        // through it. Without an X display, so the test session's own keeps its root property.
        QString launcher;
        for (const QString &candidate : {QStringLiteral("/usr/libexec/at-spi-bus-launcher"),
                                         QStringLiteral("/usr/lib/at-spi2-core/at-spi-bus-launcher")})
            if (QFileInfo(candidate).isExecutable())
                launcher = candidate;
        QVERIFY2(!launcher.isEmpty(), "at-spi-bus-launcher not found");
        accessibility = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        environment.remove(QStringLiteral("DISPLAY"));
        // Its sockets beside the bus, not over the test session's own.
        const QString runtime = shared->filePath(QStringLiteral("accessibility-runtime"));
        QVERIFY(QDir().mkpath(runtime));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        accessibility->setProcessEnvironment(environment);
        accessibility->setProcessChannelMode(QProcess::ForwardedChannels);
        accessibility->start(launcher, {QStringLiteral("--launch-immediately")});
        QVERIFY(accessibility->waitForStarted(10000));
        const QStringList enable{QStringLiteral("--bus=") + busAddress, QStringLiteral("--print-reply"),
                                 QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                 QStringLiteral("org.freedesktop.DBus.Properties.Set"),
                                 QStringLiteral("string:org.a11y.Status"), QStringLiteral("string:IsEnabled"),
                                 QStringLiteral("variant:boolean:true")};
        QTRY_VERIFY_WITH_TIMEOUT(runTool(QStringLiteral("dbus-send"), enable).has_value(), 20000);
    }

    void startSway()
    {
        const QString program = shared->filePath(QStringLiteral("sorvane"));
        QVERIFY(QFile::copy(buildDirectory() + QStringLiteral("/bin/sorvane"), program));
        QVERIFY(QFile::setPermissions(program, everyone));
        const QString config = shared->filePath(QStringLiteral("sway.conf"));
        // A plain bindsym fires again while held; push-to-talk has one binding for the
        // press and one for the release.
        QVERIFY(writeFile(config, QStringLiteral("output HEADLESS-1 resolution 1280x800\n"
                                                 "xwayland disable\n"
                                                 "bindsym Mod1+space exec %1 --toggle-dictation\n"
                                                 "bindsym --no-repeat Ctrl+Mod1+d exec %1 --push-to-talk-press\n"
                                                 "bindsym --release Ctrl+Mod1+d exec %1 --push-to-talk-release\n"
                                                 "bindsym Escape exec %1 --cancel\n"
                                                 "bindsym Ctrl+Mod1+c exec %1 --toggle-command\n")
                                      .arg(program)
                                      .toUtf8()));
        QVERIFY(QFile::setPermissions(config, everyone));

        const QString runtime = shared->filePath(QStringLiteral("sway-runtime"));
        QVERIFY(QDir().mkpath(runtime));
        QVERIFY(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QString program_ = QStringLiteral("sway");
        QStringList arguments{QStringLiteral("-c"), config};
        if (geteuid() == 0) {
            const QByteArray user = qgetenv("SORVANE_TEST_WAYLAND_USER");
            QVERIFY2(!user.isEmpty(), "no unprivileged user for sway: run through scripts/test.sh");
            const passwd *account = getpwnam(user.constData());
            QVERIFY2(account, user.constData());
            QCOMPARE(chown(QFile::encodeName(runtime).constData(), account->pw_uid, account->pw_gid), 0);
            arguments = QStringList{QStringLiteral("--reuid=%1").arg(account->pw_uid),
                                    QStringLiteral("--regid=%1").arg(account->pw_gid), QStringLiteral("--clear-groups"),
                                    QStringLiteral("--"), program_}
                      + arguments;
            program_ = QStringLiteral("setpriv");
        }
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        environment.insert(QStringLiteral("HOME"), runtime);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
        environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        // What the bindings run reaches the running Sorvane over this bus.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        sway = std::make_unique<QProcess>();
        sway->setWorkingDirectory(QStringLiteral("/"));
        sway->setProcessEnvironment(environment);
        sway->setStandardOutputFile(shared->filePath(QStringLiteral("sway.log")));
        sway->setStandardErrorFile(shared->filePath(QStringLiteral("sway.log")), QIODevice::Append);
        sway->start(program_, arguments);
        QVERIFY(sway->waitForStarted(10000));
        // Ready once its socket is there.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(runtime + QStringLiteral("/wayland-1"))
                                     || sway->state() != QProcess::Running,
                                 30000);
        QVERIFY2(sway->state() == QProcess::Running, readFile(shared->filePath(QStringLiteral("sway.log"))).constData());
        waylandSocket = runtime + QStringLiteral("/wayland-1");
    }

    void startSorvane()
    {
        sorvane = std::make_unique<QProcess>();
        QProcessEnvironment environment =
            sorvaneEnvironment(dataHome(), configHome(), QStringLiteral("Bound in sway."), agentLog);
        // A Wayland session: the windows stay on X (the test session's display).
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), waylandSocket);
        environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        sorvane->setProcessEnvironment(environment);
        sorvane->setProcessChannelMode(QProcess::ForwardedChannels);
        sorvane->start(buildDirectory() + QStringLiteral("/bin/sorvane"), {});
        QVERIFY(sorvane->waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(readFile(agentLog).contains("\"start\""), 30000);
    }

    static void stop(std::unique_ptr<QProcess> &process)
    {
        if (!process)
            return;
        process->terminate();
        if (!process->waitForFinished(10000)) {
            process->kill();
            process->waitForFinished(10000);
        }
        process.reset();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!displayAndMicrophoneProvided())
            return;
        for (const char *tool : {"sway", "wtype", "dbus-daemon", "setpriv"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
    }

    void init()
    {
        shared = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/sorvane-sway-XXXXXX"));
        QVERIFY(shared->isValid());
        QVERIFY(QFile::setPermissions(shared->path(), everyone));
        home = std::make_unique<QTemporaryDir>();
        QVERIFY(home->isValid());
        agentLog = home->filePath(QStringLiteral("agent.log"));
        QDir().mkpath(configHome() + QStringLiteral("/Sorvane"));
        JsonFileSettingsStore settings(configHome() + QStringLiteral("/Sorvane/settings.json"));
        settings.setValue(QStringLiteral("onboardingComplete"), true);
        settings.setValue(QStringLiteral("selectedModelID"), QStringLiteral("pocket"));
        settings.setValue(QStringLiteral("completionSoundEnabled"), false);
        useDataHome(dataHome());
        QVERIFY(chooseLocalWritingModel(settings));
        const SpeechModel *model = SpeechModel::find(QStringLiteral("pocket"));
        QVERIFY(model);
        QVERIFY(writeFile(AppPaths::models() + QLatin1Char('/') + model->fileName, testing::asSpeechModelFile()));

        startBus();
        startSway();
        startSorvane();
        idle = recordingStreams();
        QVERIFY(idle >= 0);
    }

    void cleanup()
    {
        if (sorvane)
            stopProgram(*sorvane);
        sorvane.reset();
        stop(sway);
        stop(accessibility);
        stop(bus);
    }

    void toggleAndCancel()
    {
        QVERIFY(typed({QStringLiteral("-M"), QStringLiteral("alt"), QStringLiteral("-k"), QStringLiteral("space"),
                       QStringLiteral("-m"), QStringLiteral("alt")}));
        QTRY_VERIFY_WITH_TIMEOUT(recordingStreams() > idle, 30000);
        QVERIFY(typed({QStringLiteral("-M"), QStringLiteral("alt"), QStringLiteral("-k"), QStringLiteral("space"),
                       QStringLiteral("-m"), QStringLiteral("alt")}));
        QTRY_COMPARE_WITH_TIMEOUT(recordingStreams(), idle, 30000);

        // Cancel ends a recording.
        QVERIFY(typed({QStringLiteral("-M"), QStringLiteral("alt"), QStringLiteral("-k"), QStringLiteral("space"),
                       QStringLiteral("-m"), QStringLiteral("alt")}));
        QTRY_VERIFY_WITH_TIMEOUT(recordingStreams() > idle, 30000);
        QVERIFY(typed({QStringLiteral("-k"), QStringLiteral("Escape")}));
        QTRY_COMPARE_WITH_TIMEOUT(recordingStreams(), idle, 30000);
    }

    // Recording while the keys are held, from the press's binding to the release's.
    void pushToTalkWhileHeld()
    {
        auto hold = type({QStringLiteral("-M"), QStringLiteral("ctrl"), QStringLiteral("-M"), QStringLiteral("alt"),
                          QStringLiteral("-P"), QStringLiteral("d"), QStringLiteral("-s"), QStringLiteral("8000"),
                          QStringLiteral("-p"), QStringLiteral("d"), QStringLiteral("-m"), QStringLiteral("alt"),
                          QStringLiteral("-m"), QStringLiteral("ctrl")});
        QVERIFY(hold->waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(recordingStreams() > idle || hold->state() == QProcess::NotRunning, 30000);
        QVERIFY2(hold->state() == QProcess::Running && recordingStreams() > idle,
                 "the recording did not start while the keys were held");
        QVERIFY(hold->waitForFinished(30000));
        QCOMPARE(hold->exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(recordingStreams(), idle, 30000);
    }

    void commandStartsListening()
    {
        QVERIFY(typed({QStringLiteral("-M"), QStringLiteral("ctrl"), QStringLiteral("-M"), QStringLiteral("alt"),
                       QStringLiteral("-k"), QStringLiteral("c"), QStringLiteral("-m"), QStringLiteral("alt"),
                       QStringLiteral("-m"), QStringLiteral("ctrl")}));
        QTRY_VERIFY_WITH_TIMEOUT(recordingStreams() > idle, 30000);
        QVERIFY(typed({QStringLiteral("-k"), QStringLiteral("Escape")}));
        QTRY_COMPARE_WITH_TIMEOUT(recordingStreams(), idle, 30000);
    }
};

QTEST_GUILESS_MAIN(SwayShortcutsTest)
#include "tst_sway_shortcuts.moc"
