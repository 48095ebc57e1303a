// The built program as a user meets it: with the shipped speech model laid in by the set-up,
// a fresh home can dictate before any download; a model file put in by hand after a failed
// download clears Home's item at once, without a restart.
#include "../models/AtSpiDriver.h"
#include "../real-apps/RealApps.h"
#include "SpeechModelFiles.h"

#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

constexpr int wait = 60000;
const QString transcript = QStringLiteral("Hello from the test microphone.");

// A model host that drops every connection unanswered, as a network that is down does.
class UnreachableModelHost : public QObject {
public:
    bool listen()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++attempts;
                socket->abort();
                socket->deleteLater();
            }
        });
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    int attempts = 0;

private:
    QTcpServer m_server;
};

} // namespace

class ScreensTruthEndToEndTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<SorvaneProgram> sorvane;
    AtSpiDriver atspi;

    std::optional<AtSpiNode> application()
    {
        const auto app = atspi.application(QStringLiteral("Sorvane"), wait);
        if (!app)
            qWarning("the program never appeared on the accessibility bus");
        return app;
    }

    // Waits until no showing element is named `name`.
    bool gone(const AtSpiNode &app, const QString &name)
    {
        QDeadlineTimer deadline(wait);
        while (!deadline.hasExpired()) {
            if (!atspi.find(app, atspi.named(name)))
                return true;
            QTest::qWait(150);
        }
        qWarning().noquote() << name << "still shown among:\n" << atspi.dump(app);
        return false;
    }

    QProcessEnvironment readable(const QString &modelHost = {}, const QString &shipped = {})
    {
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        if (!modelHost.isEmpty())
            extra.insert(QStringLiteral("SORVANE_MODEL_HOST"), modelHost);
        if (!shipped.isEmpty())
            extra.insert(QStringLiteral("SORVANE_SHIPPED_SPEECH_MODEL"), shipped);
        return extra;
    }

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

    // A fresh home, offline, with the model the set-up laid in: the set-up's page and Home
    // say Dictation is ready, and no download was tried.
    void aFreshHomeDictatesBeforeAnyDownload()
    {
        UnreachableModelHost host;
        QVERIFY(host.listen());
        const QString shipped = home->filePath(QStringLiteral("share/ggml-tiny.en-q5_1.bin"));
        // A whisper.cpp file's magic and vocabulary count, in the size of the real one.
        QByteArray model(SpeechModel::find(QStringLiteral("pocket"))->byteSize, '\0');
        model.replace(0, 4, "lmgg");
        qToLittleEndian<qint32>(51864, model.data() + 4);
        QDir().mkpath(QFileInfo(shipped).absolutePath());
        QVERIFY(writeFile(shipped, model));
        QDir().mkpath(sorvane->configHome());
        useDataHome(sorvane->dataHome());
        QVERIFY(sorvane->start(transcript, false, readable(host.url(), shipped)));
        const auto app = application();
        QVERIFY(app);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(AppPaths::models() + QStringLiteral("/ggml-tiny.en-q5_1.bin")), wait);

        const QList<QStringList> pages{{QStringLiteral("Allow microphone"), QStringLiteral("Microphone ready")},
                                       {QStringLiteral("Allow auto-paste"), QStringLiteral("Auto-paste ready")},
                                       {QStringLiteral("Finish setup")}};
        for (const QStringList &page : pages) {
            QVERIFY2(atspi.clickButton(*app, QStringLiteral("Continue"), wait), "no Continue");
            QVERIFY2(atspi.waitFor(*app, [&](const AtSpiNode &node) { return page.contains(atspi.name(node)); }, wait),
                     qPrintable(page.first()));
        }
        QVERIFY(atspi.waitFor(*app, atspi.named(QStringLiteral("You can switch or download more models later in Models.")),
                              wait));
        QVERIFY(atspi.clickButton(*app, QStringLiteral("Finish setup"), wait));
        QVERIFY(atspi.waitFor(*app, atspi.named(QStringLiteral("Ready")), wait));
        QVERIFY(!atspi.find(*app, atspi.named(QStringLiteral("Speech model is missing"))));
        QCOMPARE(host.attempts, 0);
    }

    // The selected model's download fails; the user puts its file in by hand: Home's item
    // goes and Home says Ready, without a restart, and the sheet's row shows no failure.
    void aModelPutInByHandClearsHome()
    {
        UnreachableModelHost host;
        QVERIFY(host.listen());
        QDir().mkpath(sorvane->configHome() + QStringLiteral("/Sorvane"));
        {
            JsonFileSettingsStore settings(sorvane->configHome() + QStringLiteral("/Sorvane/settings.json"));
            settings.setValue(QStringLiteral("onboardingComplete"), true);
            settings.setValue(QStringLiteral("selectedModelID"), QStringLiteral("swift"));
            settings.setValue(QStringLiteral("completionSoundEnabled"), false);
        }
        useDataHome(sorvane->dataHome());
        QVERIFY(sorvane->start(transcript, false, readable(host.url())));
        const auto app = application();
        QVERIFY(app);

        QVERIFY(atspi.clickButton(*app, QStringLiteral("Get"), wait));
        QTRY_VERIFY_WITH_TIMEOUT(host.attempts > 0, wait);
        QVERIFY(atspi.describedAs(*app, QStringLiteral("Speech model is missing"), QStringLiteral("Download failed: "), wait));
        // The hint names the folder and the file.
        const QString file = SpeechModel::find(QStringLiteral("swift"))->fileName;
        const QString hint = QStringLiteral("Put ") + file + QStringLiteral(" into the models folder by hand: ")
            + AppPaths::models();
        QVERIFY(atspi.describedAs(*app, QStringLiteral("Speech model is missing"), hint, wait));

        QVERIFY(writeFile(AppPaths::models() + QLatin1Char('/') + file, asSpeechModelFile()));
        QVERIFY(gone(*app, QStringLiteral("Speech model is missing")));
        QVERIFY(atspi.waitFor(*app, atspi.named(QStringLiteral("Ready")), wait));

        QVERIFY(atspi.clickButton(*app, QStringLiteral("Models"), wait));
        QVERIFY(atspi.clickButton(*app, QStringLiteral("Change speech model"), wait));
        const auto row = atspi.waitFor(*app, atspi.named(QStringLiteral("Swift")), wait);
        QVERIFY(row);
        QVERIFY2(!atspi.description(*row).contains(QStringLiteral("failed")), qPrintable(atspi.description(*row)));
    }
};

QTEST_MAIN(ScreensTruthEndToEndTest)
#include "tst_screens_truth_e2e.moc"
