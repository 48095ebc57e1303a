// The built program in a Wayland session without the desktop's shortcuts portal: a
// headless sway of the test's own binds keys to the control command, as a user would,
// and wtype presses them. The toggle starts and ends a Dictation, push-to-talk (bound
// to the press with --no-repeat and to the release) records while the keys are held,
// cancel ends a recording, and Command starts listening.
//
// The session is HeadlessSway's: the program the bindings run is a copy in a folder
// sway's user can read (the build tree may lie where it cannot).
#include "../e2e/E2eTools.h"
#include "HeadlessSway.h"
#include "SpeechModelFiles.h"
#include "Dictation/SpeechModel.h"
#include "LocalWritingModel.h"
#include "Platform/SettingsStore.h"
#include "Shared/AppPaths.h"
#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace sorvane;
using namespace sorvane::testing;

class SwayShortcutsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<HeadlessSway> session;
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<QProcess> sorvane;
    QString agentLog;
    int idle = 0;

    QString dataHome() const { return home->filePath(QStringLiteral("data")); }
    QString configHome() const { return home->filePath(QStringLiteral("config")); }

    std::unique_ptr<QProcess> type(const QStringList &keys) { return session->type(keys); }
    bool typed(const QStringList &keys) { return session->typed(keys); }

    void startSession()
    {
        // A plain bindsym fires again while held; push-to-talk has one binding for the
        // press and one for the release. The program they run is a copy sway's user can read.
        HeadlessSway::Options options;
        options.sharedCopies = {{buildDirectory() + QStringLiteral("/bin/sorvane"), QStringLiteral("sorvane")}};
        options.extraConfig = QStringLiteral("bindsym Mod1+space exec {shared}/sorvane --toggle-dictation\n"
                                             "bindsym --no-repeat Ctrl+Mod1+d exec {shared}/sorvane --push-to-talk-press\n"
                                             "bindsym --release Ctrl+Mod1+d exec {shared}/sorvane --push-to-talk-release\n"
                                             "bindsym Escape exec {shared}/sorvane --cancel\n"
                                             "bindsym Ctrl+Mod1+c exec {shared}/sorvane --toggle-command\n");
        session = std::make_unique<HeadlessSway>(options);
        QString error = session->start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void startSorvane()
    {
        sorvane = std::make_unique<QProcess>();
        QProcessEnvironment environment =
            sorvaneEnvironment(dataHome(), configHome(), QStringLiteral("Bound in sway."), agentLog);
        // A Wayland session: the windows stay on X (the test session's display).
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), session->waylandSocket());
        environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), session->busAddress());
        sorvane->setProcessEnvironment(environment);
        sorvane->setProcessChannelMode(QProcess::ForwardedChannels);
        sorvane->start(buildDirectory() + QStringLiteral("/bin/sorvane"), {});
        QVERIFY(sorvane->waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(readFile(agentLog).contains("\"start\""), 30000);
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

        startSession();
        if (QTest::currentTestFailed())
            return;
        startSorvane();
        idle = recordingStreams();
        QVERIFY(idle >= 0);
    }

    void cleanup()
    {
        if (sorvane)
            stopProgram(*sorvane);
        sorvane.reset();
        session.reset();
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
