// The built program on the test desktop: a Command refused right after a Dictation shows
// its refusal on the overlay, and a click on the pill opens where it is mended; a typed
// follow-up after a later turn that failed asks the model for that turn too (as the
// loopback provider receives it, through the built runtime), and its answer takes the
// place of the one pasted before.
#include "../real-apps/RealApps.h"
#include "SpeechModelFiles.h"
#include "FakeChatServer.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

constexpr int wait = 60000;
const QString transcript = QStringLiteral("Draft an email.");
const QString openAIService = QStringLiteral("com.sorvane.local.openai-api");
const QString openAIAccount = QStringLiteral("OPENAI_API_KEY");
const QString openAIKey = QStringLiteral("sk-test-0123456789abcdefghij");
const QByteArray chatPath = "/v1/chat/completions";

bool storeKey()
{
    QProcess store;
    store.start(QStringLiteral("secret-tool"),
                {QStringLiteral("store"), QStringLiteral("--label=") + openAIService, QStringLiteral("server"),
                 openAIService, QStringLiteral("user"), openAIAccount, QStringLiteral("type"),
                 QStringLiteral("plaintext"), QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain")});
    if (!store.waitForStarted(10000))
        return false;
    store.write(openAIKey.toUtf8());
    store.closeWriteChannel();
    return store.waitForFinished(30000) && store.exitStatus() == QProcess::NormalExit && store.exitCode() == 0;
}

void clearKey()
{
    runTool(QStringLiteral("secret-tool"),
            {QStringLiteral("clear"), QStringLiteral("server"), openAIService, QStringLiteral("user"), openAIAccount});
}

QJsonArray conversations() { return QJsonDocument::fromJson(readFile(AppPaths::agentConversations())).array(); }

// The chat messages of one request without the system message, as "role: text" lines.
QStringList turnsOf(const FakeChatServer::Request &request)
{
    QStringList turns;
    for (const QJsonValue &value : request.json().value(QStringLiteral("messages")).toArray()) {
        const QJsonObject message = value.toObject();
        const QString role = message.value(QStringLiteral("role")).toString();
        if (role != QLatin1String("system"))
            turns.append(role + QStringLiteral(": ") + message.value(QStringLiteral("content")).toString());
    }
    return turns;
}

} // namespace

class TruthDesktopTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<SorvaneProgram> sorvane;
    AtSpiDriver atspi;
    QString tone;

    // A home whose set-up is done, with Pocket in place and no writing model chosen.
    JsonFileSettingsStore setUpHome()
    {
        QDir().mkpath(sorvane->configHome() + QStringLiteral("/Sorvane"));
        JsonFileSettingsStore settings(sorvane->configHome() + QStringLiteral("/Sorvane/settings.json"));
        settings.setValue(QStringLiteral("onboardingComplete"), true);
        settings.setValue(QStringLiteral("selectedModelID"), QStringLiteral("pocket"));
        settings.setValue(QStringLiteral("automaticPaste"), true);
        settings.setValue(QStringLiteral("completionSoundEnabled"), false);
        useDataHome(sorvane->dataHome());
        writeFile(AppPaths::models() + QLatin1Char('/') + SpeechModel::find(QStringLiteral("pocket"))->fileName, testing::asSpeechModelFile());
        return settings;
    }

    static QProcessEnvironment readable(const QProcessEnvironment &more = {})
    {
        QProcessEnvironment extra = more;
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

    // The overlay's pill once its name and description match: looked for in the overlay's
    // window alone, which is made anew at each showing. `seen` gets the last pill read.
    std::optional<AtSpiNode> overlayPill(const AtSpiNode &app,
                                         const std::function<bool(const QString &, const QString &)> &matches,
                                         QString *seen = nullptr, int timeout = wait)
    {
        QDeadlineTimer deadline(timeout);
        do {
            for (const AtSpiNode &window : atspi.children(app)) {
                if (atspi.name(window) != QLatin1String("Sorvane overlay"))
                    continue;
                const auto pill = atspi.find(window, [&](const AtSpiNode &node) {
                    const QString name = atspi.name(node);
                    const QString description = atspi.description(node);
                    if (seen && !name.isEmpty())
                        *seen = name + QStringLiteral(" / ") + description;
                    return matches(name, description);
                });
                if (pill)
                    return pill;
            }
            QTest::qWait(20);
        } while (!deadline.hasExpired());
        return std::nullopt;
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
        for (const char *tool : {"xdotool", "sox", "paplay", "pactl", "secret-tool"})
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
        clearKey();
        for (const char *keys : {"alt+space", "alt+shift+space"})
            runTool(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QString::fromLatin1(keys)});
    }

    // A new user on this computer (no on-device model, none chosen) dictates, and presses
    // the Command shortcut while the Dictation's "Pasted" is still on the overlay.
    void aCommandRefusedRightAfterADictationShowsItsRefusal()
    {
        setUpHome();
        QVERIFY(sorvane->start(transcript, false, readable()));
        const auto app = application();
        QVERIFY(app);
        TargetWindow target;
        QVERIFY(target.start(QString(), 0, 0, true));
        const auto selected = [&](const QString &section) {
            const auto row = atspi.find(*app, atspi.named(section));
            return row && atspi.selected(*row);
        };
        QTRY_VERIFY_WITH_TIMEOUT(selected(QStringLiteral("Home")), wait);

        // The press has to come while the Dictation's result shows; on a machine too busy
        // for that the Dictation is simply tried again.
        bool pressedOverResult = false;
        for (int attempt = 1; attempt <= 3 && !pressedOverResult; ++attempt) {
            QTRY_VERIFY_WITH_TIMEOUT(!overlayShown(), wait);
            QVERIFY(bringWindowToFront(target.window));
            QVERIFY(speakBetweenPresses(QStringLiteral("alt+space"), tone));
            QTRY_COMPARE_WITH_TIMEOUT(target.text.count(transcript), attempt, wait);
            // Pressed once the overlay says the Dictation is done: a press while it
            // still pastes is ignored, as a Command during a Dictation always is.
            pressedOverResult = overlayPill(*app, [](const QString &name, const QString &) {
                return name.startsWith(QLatin1String("Pasted."));
            }, nullptr, 5000).has_value();
            QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("alt+shift+space")}));
        }
        QVERIFY2(pressedOverResult, "every Command was pressed after the Dictation's result had gone");

        // The pill says the refusal (not "Pasted") while it shows.
        QString seen;
        const auto pill = overlayPill(*app, [](const QString &, const QString &description) {
            return description == QLatin1String("Choose a writing model.");
        }, &seen);
        QVERIFY2(pill, qPrintable(QStringLiteral("the overlay does not show the refusal; it showed: ") + seen));
        QVERIFY2(atspi.name(*pill).startsWith(QStringLiteral("Needs attention.")), qPrintable(atspi.name(*pill)));

        // A click on it leads to the Models screen, where a writing model is chosen.
        QVERIFY(atspi.click(*pill));
        QTRY_VERIFY_WITH_TIMEOUT(selected(QStringLiteral("Models")), wait);
        QTRY_VERIFY_WITH_TIMEOUT(!overlayShown(), wait);
        QVERIFY(atspi.waitFor(*app, atspi.named(QStringLiteral("Writing model: No on-device model")), wait));
    }

    // "Draft" is answered and pasted; the typed "Make it formal" fails at the provider;
    // "Try again" asks for both after the first exchange, and its answer replaces the first.
    void aFollowUpAfterAFailedTurnAsksForIt()
    {
        FakeChatServer provider;
        int asked = 0;
        provider.setHandler([&](const FakeChatServer::Request &) {
            ++asked;
            if (asked == 2)
                return FakeChatServer::error(500, R"({"error":{"message":"The server is overloaded."}})");
            return FakeChatServer::streamOf({QStringLiteral("Answer "), QString::number(asked)});
        });
        QVERIFY(provider.listen());
        QVERIFY(storeKey());
        JsonFileSettingsStore settings = setUpHome();
        AgentSettings command = AgentSettings::defaults();
        command.writingProvider = AgentWritingProvider::OpenAI;
        settings.setValue(QStringLiteral("agentSettings"), storedjson::encode(command.toJson()));
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("SORVANE_AGENT_OPENAI_BASE_URL"), provider.url(QStringLiteral("/v1")).toString());
        QVERIFY(sorvane->start(transcript, true, readable(environment)));
        const auto app = application();
        QVERIFY(app);

        TargetWindow target;
        QVERIFY(target.start(QStringLiteral("Dear team, the meeting moves."), 11, 17, true));
        QVERIFY(bringWindowToFront(target.window));
        QVERIFY(speakBetweenPresses(QStringLiteral("alt+shift+space"), tone));
        QTRY_COMPARE_WITH_TIMEOUT(target.text, QStringLiteral("Dear team, Answer 1."), wait);
        QTRY_VERIFY_WITH_TIMEOUT(conversations().size() == 1
                                     && conversations().at(0).toObject().contains(QStringLiteral("lastPastedText")),
                                 wait);

        // The conversation, opened from History.
        QTRY_VERIFY_WITH_TIMEOUT(!overlayShown(), wait);
        bringMainWindowForward();
        QVERIFY(atspi.clickButton(*app, QStringLiteral("History"), wait));
        // History names a Command by its answer.
        const auto entry = atspi.waitFor(*app, atspi.named(QStringLiteral("Answer 1")), wait);
        QVERIFY2(entry, qPrintable(atspi.dump(*app)));
        QVERIFY(atspi.click(*entry));
        QVERIFY(atspi.click(*entry));
        const auto send = atspi.waitFor(*app, atspi.named(QStringLiteral("Send")), wait);
        QVERIFY2(send, "the conversation window did not open");
        // The follow-up field lies left of the window's buttons, on their line.
        const auto sendPlace = atspi.extents(*send);
        QVERIFY(sendPlace && !sendPlace->isEmpty());
        QVERIFY(clickOnScreen(QPoint(sendPlace->left() - 150, sendPlace->center().y()), 1));

        const auto typeAndSend = [](const QString &text) {
            return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text})
                && xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Return")});
        };
        QVERIFY(typeAndSend(QStringLiteral("Make it formal")));
        QTRY_VERIFY_WITH_TIMEOUT(
            !conversations().at(0).toObject().value(QStringLiteral("failure")).toString().isEmpty(), wait);
        QCOMPARE(provider.requestsTo(chatPath).size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!overlayShown(), wait);

        QVERIFY(typeAndSend(QStringLiteral("Try again")));
        QTRY_COMPARE_WITH_TIMEOUT(target.text, QStringLiteral("Dear team, Answer 3."), wait);
        const QStringList turns = turnsOf(provider.requestsTo(chatPath).last());
        QCOMPARE(turns.size(), 3);
        QVERIFY2(turns.at(0).startsWith(QStringLiteral("user: ") + transcript), qPrintable(turns.at(0)));
        QCOMPARE(turns.at(1), QStringLiteral("assistant: Answer 1"));
        QCOMPARE(turns.at(2), QStringLiteral("user: Make it formal\n\nTry again"));
        QTRY_COMPARE_WITH_TIMEOUT(conversations().at(0).toObject().value(QStringLiteral("lastPastedText")).toString(),
                                  QStringLiteral("Answer 3"), wait);
    }
};

QTEST_MAIN(TruthDesktopTest)
#include "tst_truth_desktop_e2e.moc"
