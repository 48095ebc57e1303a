// The built program over an interrupted copy of the chosen speech model: Home and Models
// say the file is not a model, with its size, and offer to get it; nothing says Ready.
#include "../models/AtSpiDriver.h"
#include "../real-apps/RealApps.h"
#include "SpeechModelFiles.h"

using namespace sorvane;
using namespace sorvane::testing;

namespace {

constexpr int wait = 60000;
const QString transcript = QStringLiteral("Hello from the test microphone.");

} // namespace

class DepthCutOffModelTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<SorvaneProgram> sorvane;
    AtSpiDriver atspi;

private Q_SLOTS:
    void initTestCase()
    {
        if (!displayAndMicrophoneProvided())
            return;
        QVERIFY(accessibilityBusOn());
        QVERIFY2(atspi.connect(), "no accessibility bus");
    }

    void init()
    {
        home = std::make_unique<QTemporaryDir>();
        QVERIFY(home->isValid());
        sorvane = std::make_unique<SorvaneProgram>(*home);
    }

    void cleanup() { sorvane.reset(); }

    void anInterruptedCopyIsNotReady()
    {
        QDir().mkpath(sorvane->configHome() + QStringLiteral("/Sorvane"));
        {
            JsonFileSettingsStore settings(sorvane->configHome() + QStringLiteral("/Sorvane/settings.json"));
            settings.setValue(QStringLiteral("onboardingComplete"), true);
            settings.setValue(QStringLiteral("selectedModelID"), QStringLiteral("swift"));
            settings.setValue(QStringLiteral("completionSoundEnabled"), false);
        }
        useDataHome(sorvane->dataHome());
        QVERIFY(AppPaths::prepare());
        const QString file = SpeechModel::find(QStringLiteral("swift"))->fileName;
        // The model's header and its first 8 KiB, as a copy stopped early leaves it.
        QVERIFY(writeFile(AppPaths::models() + QLatin1Char('/') + file, asSpeechModelFile(QByteArray(8192, 'm'))));

        QProcessEnvironment extra;
        extra.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        // The catalogue's real sizes, not the stand-in the other tests give every model.
        extra.insert(QStringLiteral("SORVANE_SPEECH_MODEL_BYTES"), QString());
        QVERIFY(sorvane->start(transcript, false, extra));
        const auto app = atspi.application(QStringLiteral("Sorvane"), wait);
        QVERIFY2(app, "the program never appeared on the accessibility bus");

        QVERIFY(atspi.describedAs(*app, QStringLiteral("Speech model is missing"),
                            QStringLiteral("Not a speech model file (8 kB)"), wait));
        QVERIFY(!atspi.find(*app, atspi.named(QStringLiteral("Ready"))));

        QVERIFY(atspi.clickButton(*app, QStringLiteral("Models"), wait));
        QVERIFY(atspi.clickButton(*app, QStringLiteral("Change speech model"), wait));
        QVERIFY(atspi.describedAs(*app, QStringLiteral("Swift"), QStringLiteral("Not a speech model file (8 kB)"), wait));
        QVERIFY(atspi.waitFor(*app, atspi.named(QStringLiteral("Get Swift")), wait));
        // The file is kept as it is until Get replaces it.
        QCOMPARE(QFileInfo(AppPaths::models() + QLatin1Char('/') + file).size(), qint64(8192));
    }
};

QTEST_MAIN(DepthCutOffModelTest)
#include "tst_depth_cut_off_model_e2e.moc"
