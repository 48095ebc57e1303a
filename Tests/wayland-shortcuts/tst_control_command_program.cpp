// The built program driven by its control command, as a desktop's key bindings run it:
// on the test session's display and microphone, `sorvane --toggle-dictation` and its kin
// start and end recordings in the running copy, which stays the only one.
#include "../e2e/E2eTools.h"
#include "SpeechModelFiles.h"
#include "Dictation/SpeechModel.h"
#include "LocalWritingModel.h"
#include "Platform/SettingsStore.h"
#include "Shared/AppPaths.h"
#include "TestPaths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace sorvane;
using namespace sorvane::testing;

class ControlCommandProgramTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<QProcess> sorvane;
    QProcessEnvironment environment;
    QString agentLog;

    QString dataHome() const { return home->filePath(QStringLiteral("data")); }
    QString configHome() const { return home->filePath(QStringLiteral("config")); }

    // One run of the control command; its exit status, or -1 when it did not end.
    int control(const QString &action)
    {
        QProcess command;
        command.setProcessEnvironment(environment);
        command.setProcessChannelMode(QProcess::ForwardedChannels);
        command.start(buildDirectory() + QStringLiteral("/bin/sorvane"), {QStringLiteral("--") + action});
        if (!command.waitForFinished(30000) || command.exitStatus() != QProcess::NormalExit)
            return -1;
        return command.exitCode();
    }

    // One run of the control command that is to fail: what it said, or why it did not fail.
    QString refusal(const QString &action)
    {
        QProcess command;
        command.setProcessEnvironment(environment);
        command.start(buildDirectory() + QStringLiteral("/bin/sorvane"), {QStringLiteral("--") + action});
        if (!command.waitForFinished(30000) || command.exitStatus() != QProcess::NormalExit)
            return QStringLiteral("did not end");
        if (command.exitCode() != 1)
            return QStringLiteral("exit status %1").arg(command.exitCode());
        return QString::fromLocal8Bit(command.readAllStandardError());
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!displayAndMicrophoneProvided())
            return;
        QVERIFY(QFileInfo(buildDirectory() + QStringLiteral("/bin/sorvane")).isExecutable());
        // Automatic paste and a Command's selection need it, as on a desktop where it was allowed.
        QVERIFY(accessibilityBusOn());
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
        environment = sorvaneEnvironment(dataHome(), configHome(), QStringLiteral("Bound on the desktop."), agentLog);
    }

    void cleanup()
    {
        if (sorvane)
            stopProgram(*sorvane);
        sorvane.reset();
    }

    void everyShortcutThroughTheCommand()
    {
        sorvane = std::make_unique<QProcess>();
        sorvane->setProcessEnvironment(environment);
        sorvane->setProcessChannelMode(QProcess::ForwardedChannels);
        sorvane->start(buildDirectory() + QStringLiteral("/bin/sorvane"), {});
        QVERIFY(sorvane->waitForStarted(10000));
        // Ready once its runtime has started, after the shortcuts.
        QTRY_VERIFY_WITH_TIMEOUT(readFile(agentLog).contains("\"start\""), 30000);
        const int idle = recordingStreams();
        QVERIFY(idle >= 0);

        // The toggle starts a Dictation and ends it.
        QCOMPARE(control(QStringLiteral("toggle-dictation")), 0);
        QTRY_VERIFY_WITH_TIMEOUT(recordingStreams() > idle, 20000);
        QCOMPARE(control(QStringLiteral("toggle-dictation")), 0);
        QTRY_COMPARE_WITH_TIMEOUT(recordingStreams(), idle, 20000);

        // Push-to-talk: the press records until its release; a second press while held
        // (a key binding that repeats) changes nothing.
        QCOMPARE(control(QStringLiteral("push-to-talk-press")), 0);
        QTRY_VERIFY_WITH_TIMEOUT(recordingStreams() > idle, 20000);
        QCOMPARE(control(QStringLiteral("push-to-talk-press")), 0);
        QCOMPARE(control(QStringLiteral("push-to-talk-release")), 0);
        QTRY_COMPARE_WITH_TIMEOUT(recordingStreams(), idle, 20000);

        // Cancel ends a recording.
        QCOMPARE(control(QStringLiteral("toggle-dictation")), 0);
        QTRY_VERIFY_WITH_TIMEOUT(recordingStreams() > idle, 20000);
        QCOMPARE(control(QStringLiteral("cancel")), 0);
        QTRY_COMPARE_WITH_TIMEOUT(recordingStreams(), idle, 20000);

        // Command starts listening; cancel ends it.
        QCOMPARE(control(QStringLiteral("toggle-command")), 0);
        QTRY_VERIFY_WITH_TIMEOUT(recordingStreams() > idle, 20000);
        QCOMPARE(control(QStringLiteral("cancel")), 0);
        QTRY_COMPARE_WITH_TIMEOUT(recordingStreams(), idle, 20000);

        // What cannot act says why and fails, and nothing starts.
        QCOMPARE(refusal(QStringLiteral("cancel")),
                 QStringLiteral("sorvane: Nothing is recording or running, so there is nothing to cancel.\n"));
        QCOMPARE(refusal(QStringLiteral("toggle-command-profile=6f1c2d3e-4a5b-4c6d-8e7f-0a1b2c3d4e5f")),
                 QStringLiteral("sorvane: No Command profile has the id 6f1c2d3e-4a5b-4c6d-8e7f-0a1b2c3d4e5f.\n"));
        QCOMPARE(recordingStreams(), idle);

        // The running copy still runs.
        QCOMPARE(sorvane->state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(ControlCommandProgramTest)
#include "tst_control_command_program.moc"
