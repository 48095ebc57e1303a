// The built program on the test desktop, as a user meets what this folder's faults did:
// a web page saved under the speech model's name is not ready on Home, the set-up or
// Models, and says why with its size; a dictation whose transcription fails keeps its
// recording, tells what failed and what to do, and once the cause is mended the banner's
// "Transcribe again" puts the words in History; a recording still kept at the next start
// is offered on Home.
#include "../models/AtSpiDriver.h"
#include "../real-apps/RealApps.h"
#include "SpeechModelFiles.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

constexpr int wait = 60000;
const QString transcript = QStringLiteral("Words worth keeping.");
const QByteArray webPage = "<!DOCTYPE html><html><body>Sign in to the network</body></html>";

QJsonArray history() { return QJsonDocument::fromJson(readFile(AppPaths::history())).array(); }

QStringList keptRecordings()
{
    return QDir(AppPaths::recordings()).entryList({QStringLiteral("unfinished-*.wav")}, QDir::Files);
}

} // namespace

class KeepingE2eTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<SorvaneProgram> sorvane;
    AtSpiDriver atspi;
    QString tone;

    // The speech engine fails as whisper-cli does on a model it cannot load, until the
    // test mends it (the file "mended" appears).
    QString mendedMark() const { return home->filePath(QStringLiteral("mended")); }
    QProcessEnvironment failingEngine() const
    {
        const QString script = home->filePath(QStringLiteral("whisper-cli"));
        writeFile(script, QStringLiteral("#!/bin/sh\n"
                                         "[ -e '%1' ] && exec '%2' \"$@\"\n"
                                         "echo 'whisper_init_from_file_with_params_no_state: failed to load model' >&2\n"
                                         "echo 'error: failed to initialize whisper context' >&2\n"
                                         "exit 1\n")
                              .arg(mendedMark(), testProgram(QStringLiteral("fake-speech-engine")))
                              .toUtf8());
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment extra = readable();
        extra.insert(QStringLiteral("SORVANE_WHISPER_CLI_PATH"), script);
        return extra;
    }

    static QProcessEnvironment readable()
    {
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        return extra;
    }

    std::optional<AtSpiNode> application()
    {
        const auto app = atspi.application(QStringLiteral("Sorvane"), wait);
        if (!app)
            qWarning("the program never appeared on the accessibility bus");
        return app;
    }

    void bringMainWindowForward()
    {
        QProcess second;
        second.setProcessEnvironment(sorvane->process.processEnvironment());
        second.start(buildDirectory() + QStringLiteral("/bin/sorvane"), QStringList());
        QVERIFY(second.waitForFinished(wait));
    }

    // A dictation into a window of the test's own, the engine failing on it.
    void failADictation()
    {
        TargetWindow target;
        QVERIFY(target.start(QString(), 0, 0, true));
        QVERIFY(bringWindowToFront(target.window));
        QVERIFY(speakBetweenPresses(QStringLiteral("alt+space"), tone));
        QTRY_VERIFY_WITH_TIMEOUT(sorvane->output.contains("sorvane.dictation: A dictation failed: "), wait);
        const QByteArray output = sorvane->output;
        const QByteArray told = output.mid(output.indexOf("A dictation failed: ")).split('\n').first();
        // What failed and what to do; the engine's line is in the log, not in what is told.
        QVERIFY2(told.contains("The speech engine could not load the speech model. Get the model again in Models"),
                 told.constData());
        QVERIFY2(told.contains("The recording is kept."), told.constData());
        QVERIFY2(!told.contains("whisper context"), told.constData());
        QVERIFY(output.contains("error: failed to initialize whisper context"));
        QCOMPARE(keptRecordings().size(), 1);
        QCOMPARE(QDir(AppPaths::temporaryRecordings()).entryList(QDir::Files), QStringList());
        QVERIFY(history().isEmpty());
        QCOMPARE(target.text, QString());
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!displayAndMicrophoneProvided())
            return;
        for (const char *tool : {"xdotool", "sox", "paplay", "pactl"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
        QVERIFY(accessibilityBusOn());
        QVERIFY2(atspi.connect(), "no accessibility bus");
    }

    void init()
    {
        home = std::make_unique<QTemporaryDir>();
        QVERIFY(home->isValid());
        sorvane = std::make_unique<SorvaneProgram>(*home);
        tone = home->filePath(QStringLiteral("tone.wav"));
        QVERIFY(writeTone(tone));
    }

    void cleanup()
    {
        sorvane.reset();
        runTool(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("alt+space")});
    }

    void aWebPageUnderTheModelsNameIsToldAsNoModel()
    {
        QVERIFY(sorvane->prepare());
        const QString pocket = AppPaths::models() + QLatin1Char('/') + SpeechModel::find(QStringLiteral("pocket"))->fileName;
        QVERIFY(writeFile(pocket, webPage));
        QVERIFY(sorvane->start(transcript, false, readable()));
        const auto app = application();
        QVERIFY(app);

        const QString why = QStringLiteral("Not a speech model file (%1 bytes)").arg(webPage.size());
        QVERIFY(atspi.describedAs(*app, QStringLiteral("Speech model is missing"), why, wait));
        QVERIFY2(atspi.waitFor(*app, atspi.named(QStringLiteral("Model needed")), wait), "Home says it is ready");

        QVERIFY(atspi.clickButton(*app, QStringLiteral("Models"), wait));
        const auto block = atspi.waitFor(*app, [&](const AtSpiNode &node) {
            return atspi.description(node).contains(QStringLiteral("%1 bytes on disk \u00b7 not a speech model file")
                                                        .arg(webPage.size()));
        }, wait);
        if (!block)
            qWarning().noquote() << atspi.dump(*app);
        QVERIFY2(block, "Models does not show the file's real size and why it is no model");
        QVERIFY(!atspi.find(*app, [&](const AtSpiNode &node) {
            return atspi.description(node).contains(QLatin1String("31 MB on disk"));
        }));

        // A dictation asks for a model; the engine is never given the page.
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("alt+space")}));
        QTRY_VERIFY_WITH_TIMEOUT(sorvane->output.contains("A dictation failed: Choose a downloaded model."), wait);
    }

    void theKeptRecordingIsTranscribedFromTheBannerOnceMended()
    {
        QVERIFY(sorvane->prepare());
        QVERIFY(sorvane->start(transcript, false, failingEngine()));
        const auto app = application();
        QVERIFY(app);
        failADictation();
        if (QTest::currentTestFailed())
            return;

        // Mended; the banner on Models offers the recording again.
        QVERIFY(writeFile(mendedMark(), "yes"));
        bringMainWindowForward();
        QVERIFY(atspi.clickButton(*app, QStringLiteral("Models"), wait));
        QVERIFY2(atspi.clickButton(*app, QStringLiteral("Transcribe again"), wait), "the banner offers no retry");
        QTRY_COMPARE_WITH_TIMEOUT(history().size(), qsizetype(1), wait);
        QCOMPARE(history().first().toObject().value(QStringLiteral("text")).toString(), transcript);
        QTRY_COMPARE_WITH_TIMEOUT(keptRecordings(), QStringList(), wait);
    }

    void aRecordingKeptOverARestartIsOfferedOnHome()
    {
        QVERIFY(sorvane->prepare());
        QVERIFY(sorvane->start(transcript, false, failingEngine()));
        QVERIFY(application());
        failADictation();
        if (QTest::currentTestFailed())
            return;
        const QStringList kept = keptRecordings();

        sorvane.reset();
        QCOMPARE(keptRecordings(), kept);
        QVERIFY(writeFile(mendedMark(), "yes"));
        sorvane = std::make_unique<SorvaneProgram>(*home);
        QVERIFY(sorvane->start(transcript, false, failingEngine()));
        const auto app = application();
        QVERIFY(app);
        QCOMPARE(keptRecordings(), kept);
        QVERIFY(atspi.describedAs(*app, QStringLiteral("A recording was not transcribed"), QStringLiteral("It is kept"), wait));
        QVERIFY(atspi.clickButton(*app, QStringLiteral("Transcribe"), wait));
        QTRY_COMPARE_WITH_TIMEOUT(history().size(), qsizetype(1), wait);
        QTRY_COMPARE_WITH_TIMEOUT(keptRecordings(), QStringList(), wait);
    }
};

QTEST_MAIN(KeepingE2eTest)
#include "tst_keeping_e2e.moc"
