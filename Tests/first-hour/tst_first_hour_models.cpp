// The built program as a new user meets it on this computer, which has no on-device
// model: a fresh home's Command stopped at its first press with "Choose a writing
// model." and Home and Models saying why, while Smart Dictation, left on by the user,
// asks the runtime for nothing; a speech-model download that cannot reach its host,
// told where each "Get" was pressed (the set-up's model page, Home, the speech-model
// sheet), each press trying again; and a Command whose runtime failed, its reason in
// History and below its turn in the conversation window.
#include "../models/AtSpiDriver.h"
#include "SpeechModelFiles.h"
#include "../real-apps/RealApps.h"
#include "LocalWritingModel.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

constexpr int wait = 60000;
const QString transcript = QStringLiteral("Hello from the test microphone.");

// The request lines the fake runtime received.
int runtimeRequests(const QString &agentLog)
{
    int count = 0;
    for (const QByteArray &line : readFile(agentLog).split('\n'))
        if (QJsonDocument::fromJson(line).object().value(QStringLiteral("record")).toString() == QLatin1String("request"))
            ++count;
    return count;
}

// A model host that takes each connection and drops it unanswered, as a network that is
// down does; it counts them, so each attempt is seen.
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

class FirstHourModelsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<SorvaneProgram> sorvane;
    AtSpiDriver atspi;
    QString tone;

    QString agentLog() const { return home->filePath(QStringLiteral("agent.log")); }

    // The settings of a home whose set-up is done, with Pocket in place.
    JsonFileSettingsStore setUpHome()
    {
        QDir().mkpath(sorvane->configHome() + QStringLiteral("/Sorvane"));
        JsonFileSettingsStore settings(sorvane->configHome() + QStringLiteral("/Sorvane/settings.json"));
        settings.setValue(QStringLiteral("onboardingComplete"), true);
        settings.setValue(QStringLiteral("selectedModelID"), QStringLiteral("pocket"));
        settings.setValue(QStringLiteral("completionSoundEnabled"), false);
        useDataHome(sorvane->dataHome());
        writeFile(AppPaths::models() + QLatin1Char('/') + SpeechModel::find(QStringLiteral("pocket"))->fileName, asSpeechModelFile());
        return settings;
    }

    static QProcessEnvironment readable(const QString &modelHost = {})
    {
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        if (!modelHost.isEmpty())
            extra.insert(QStringLiteral("SORVANE_MODEL_HOST"), modelHost);
        return extra;
    }

    std::optional<AtSpiNode> application()
    {
        const auto app = atspi.application(QStringLiteral("Sorvane"), wait);
        if (!app)
            qWarning("the program never appeared on the accessibility bus");
        return app;
    }

    // A second start hands over to the first, which brings its window forward.
    void bringMainWindowForward()
    {
        QProcess second;
        second.setProcessEnvironment(sorvane->process.processEnvironment());
        second.start(buildDirectory() + QStringLiteral("/bin/sorvane"), QStringList());
        QVERIFY(second.waitForFinished(wait));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!displayAndMicrophoneProvided())
            return;
        for (const char *tool : {"xdotool", "sox", "paplay", "pactl", "dbus-send"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
        // Command needs the selection, read over the accessibility bus.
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
        for (const char *keys : {"alt+space", "alt+shift+space"})
            runTool(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QString::fromLatin1(keys)});
    }

    void aFreshHomesCommandStopsBeforeRecordingAndNoCleanupIsAsked()
    {
        JsonFileSettingsStore settings = setUpHome();
        // Switched on by a user (or a copied settings file): it stays stored, and unused.
        settings.setValue(QStringLiteral("smartDictation"), true);
        settings.setValue(QStringLiteral("automaticPaste"), true);
        QVERIFY(sorvane->start(transcript, false, readable()));
        const auto app = application();
        QVERIFY(app);

        // Home and Models say there is no on-device model, before any Command.
        QVERIFY(atspi.describedAs(*app, QStringLiteral("No on-device model on this computer"),
                            QStringLiteral("Command needs a writing model"), wait));

        TargetWindow target;
        QVERIFY(target.start(QStringLiteral("keep this text"), 0, 4, true));
        QVERIFY(bringWindowToFront(target.window));
        const int streamsBefore = recordingStreams();
        QVERIFY(streamsBefore >= 0);
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("alt+shift+space")}));
        QTRY_VERIFY_WITH_TIMEOUT(sorvane->output.contains("sorvane.command: A Command failed: "), wait);
        // The overlay that says so is on its way to the screen: seen there, its going
        // later is the failure's end, not a check made before it showed.
        QTRY_VERIFY_WITH_TIMEOUT(overlayShown(), wait);
        const QByteArray output = sorvane->output;
        const QByteArray line = output.mid(output.indexOf("sorvane.command: A Command failed: ")).split('\n').first();
        QVERIFY2(line.contains("Choose a writing model."), line.constData());
        // Nothing was recorded, asked or kept.
        QCOMPARE(recordingStreams(), streamsBefore);
        QCOMPARE(runtimeRequests(agentLog()), 0);
        QVERIFY(!QFile::exists(AppPaths::agentConversations()));
        QCOMPARE(target.text, QString()); // it reports each change of its text: none came

        // A Dictation with Smart Dictation stored on: pasted as heard, no request sent.
        QTRY_VERIFY_WITH_TIMEOUT(!overlayShown(), wait);
        QVERIFY(bringWindowToFront(target.window));
        QVERIFY(speakBetweenPresses(QStringLiteral("alt+space"), tone));
        QTRY_VERIFY_WITH_TIMEOUT(target.text.contains(transcript), wait);
        QCOMPARE(runtimeRequests(agentLog()), 0);
        const QJsonObject stored = QJsonDocument::fromJson(readFile(sorvane->configHome()
                                                                    + QStringLiteral("/Sorvane/settings.json")))
                                       .object();
        QVERIFY(stored.value(QStringLiteral("smartDictation")).toObject().begin()->toBool());

        // Models: the writing block says the same, without "Built in".
        bringMainWindowForward();
        QVERIFY(atspi.clickButton(*app, QStringLiteral("Models"), wait));
        const auto block = atspi.waitFor(*app, atspi.named(QStringLiteral("Writing model: No on-device model")), wait);
        if (!block)
            qWarning().noquote() << atspi.dump(*app);
        QVERIFY2(block, "no writing block");
        QVERIFY(atspi.description(*block).startsWith(QStringLiteral("No on-device model on this computer")));
        QVERIFY(!atspi.find(*app, [&](const AtSpiNode &node) {
            return atspi.name(node).contains("Built in") || atspi.description(node).contains("Built in");
        }));
    }

    void aDownloadThatCannotReachItsHostIsToldWhereGetWasPressed()
    {
        UnreachableModelHost host;
        QVERIFY(host.listen());
        QDir().mkpath(sorvane->configHome());
        useDataHome(sorvane->dataHome());
        QVERIFY(sorvane->start(transcript, false, readable(host.url())));
        const auto app = application();
        QVERIFY(app);

        // The set-up to its model page; choosing Pocket fetches it, and its row says why not.
        const QList<QStringList> pages{{QStringLiteral("Allow microphone"), QStringLiteral("Microphone ready")},
                                       {QStringLiteral("Allow auto-paste"), QStringLiteral("Auto-paste ready")},
                                       {QStringLiteral("Finish setup")}};
        for (const QStringList &page : pages) {
            QVERIFY2(atspi.clickButton(*app, QStringLiteral("Continue"), wait), "no Continue");
            QVERIFY2(atspi.waitFor(*app, [&](const AtSpiNode &node) { return page.contains(atspi.name(node)); }, wait),
                     qPrintable(page.first()));
        }
        QVERIFY(atspi.clickButton(*app, QStringLiteral("Choose Pocket"), wait));
        QVERIFY(atspi.describedAs(*app, QStringLiteral("Choose Pocket"), QStringLiteral("Download failed: "), wait));
        QVERIFY(host.attempts > 0);

        // Home: the item says why, and each "Get" tries again and says so again.
        QVERIFY(atspi.clickButton(*app, QStringLiteral("Finish setup"), wait));
        QVERIFY(atspi.describedAs(*app, QStringLiteral("Speech model is missing"), QStringLiteral("Download failed: "), wait));
        QVERIFY(atspi.describedAs(*app, QStringLiteral("Speech model is missing"), QStringLiteral("models folder"), wait));
        QVERIFY(atspi.waitFor(*app, atspi.named(QStringLiteral("Open models folder")), wait));
        const int beforeGet = host.attempts;
        QVERIFY(atspi.clickButton(*app, QStringLiteral("Get"), wait));
        QTRY_VERIFY_WITH_TIMEOUT(host.attempts > beforeGet, wait);
        QVERIFY(atspi.describedAs(*app, QStringLiteral("Speech model is missing"), QStringLiteral("Download failed: "), wait));

        // The speech-model sheet: on the row of the model whose Get was pressed.
        QVERIFY(atspi.clickButton(*app, QStringLiteral("Models"), wait));
        QVERIFY(atspi.clickButton(*app, QStringLiteral("Change speech model"), wait));
        const int beforeSheet = host.attempts;
        QVERIFY(atspi.clickButton(*app, QStringLiteral("Get Swift"), wait));
        QTRY_VERIFY_WITH_TIMEOUT(host.attempts > beforeSheet, wait);
        QVERIFY(atspi.describedAs(*app, QStringLiteral("Swift"), QStringLiteral("Download failed: "), wait));
    }

    void aFailedCommandsConversationTellsWhy()
    {
        JsonFileSettingsStore settings = setUpHome();
        QVERIFY(chooseLocalWritingModel(settings));
        // The fake runtime answers the instruction "error" with a failure.
        QVERIFY(sorvane->start(QStringLiteral("error"), false, readable()));
        const auto app = application();
        QVERIFY(app);
        TargetWindow target;
        QVERIFY(target.start(QStringLiteral("keep this text"), 0, 4, true));
        QVERIFY(bringWindowToFront(target.window));
        QVERIFY(speakBetweenPresses(QStringLiteral("alt+shift+space"), tone));
        QTRY_VERIFY_WITH_TIMEOUT(sorvane->output.contains("sorvane.command: A Command failed: "), wait);
        QJsonArray stored;
        QTRY_VERIFY_WITH_TIMEOUT(
            (stored = QJsonDocument::fromJson(readFile(AppPaths::agentConversations())).array()).size() == 1, wait);
        const QString reason = stored.at(0).toObject().value(QStringLiteral("failure")).toString();
        QVERIFY2(reason.contains(QStringLiteral("The model ran out of memory.")), qPrintable(reason));

        // History says so; opened, the conversation shows it below the turn.
        bringMainWindowForward();
        QVERIFY(atspi.clickButton(*app, QStringLiteral("History"), wait));
        const auto entry = atspi.describedAs(*app, QStringLiteral("error"), QStringLiteral("no answer: ") + reason, wait);
        QVERIFY(entry);
        QVERIFY(atspi.click(*entry));
        QVERIFY(atspi.click(*entry));
        QVERIFY2(atspi.waitFor(*app, atspi.named(QStringLiteral("No answer: ") + reason), wait),
                 "the conversation window does not tell why");
    }
};

QTEST_MAIN(FirstHourModelsTest)
#include "tst_first_hour_models.moc"
