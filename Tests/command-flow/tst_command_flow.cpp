// The Command flow end to end inside the application state: the shortcut, the capture
// on a fake desktop, the spoken instruction through the fake speech engine, the run on
// the scripted fake runtime, the delivery, the follow-ups and the result actions.
#include "CommandHarness.h"

#include "Command/AgentRuntimeError.h"
#include "Command/AgentCompletionNotice.h"
#include "Shared/AppPaths.h"
#include "Services/Dictation/WavFileWriter.h"
#include "AwaitTask.h"
#include "../runtime/FakeAgent.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sorvane;
using namespace sorvane::testing;
using namespace std::chrono_literals;

// Registers the type so it can be a QTest data column in refusals and instructionFailures.
Q_DECLARE_METATYPE(sorvane::ErrorResolutionDestination)

namespace {

// Milliseconds allowed for each QTRY wait; runs go through real processes.
constexpr int runWait = 20000;
// An empty list for follow-ups that attach nothing.
const QList<AgentContextAttachment> noAttachments;

// The secret-store service and account under which the cloud key is looked up;
// legacyKeyIsCarriedOverAndUsed stores under a different service.
const QString openAIService = QStringLiteral("com.sorvane.local.openai-api");
const QString openAIAccount = QStringLiteral("OPENAI_API_KEY");
// The key that cloudKeyOnlyInRequest searches for in the request, the stored files, the settings
// and the shown text.
const QString openAIKey = QStringLiteral("sk-test-0123456789abcdefghij");

// The request lines the fake runtime received, oldest first.
QList<QJsonObject> requestLines(const QString &logPath)
{
    // Each line the log calls a request is parsed as a JSON object; a line that is not valid JSON
    // becomes an empty object.
    QList<QJsonObject> lines;
    for (const QString &line : FakeAgentLog(logPath).requestLines())
        lines.append(QJsonDocument::fromJson(line.toUtf8()).object());
    return lines;
}

// A file whose reader waits until the test lets it read: a named pipe at its path, which
// a reader's open() waits on until this end opens it, writes the content and closes it.
class HeldFile {
public:
    // The FIFO has mode 0600; if the path already exists, mkfifo fails and isMade() says so.
    explicit HeldFile(QString path) : m_path(std::move(path))
    {
        m_made = ::mkfifo(QFile::encodeName(m_path).constData(), 0600) == 0;
    }
    ~HeldFile() { release({}); } // a failed test must not leave its reader waiting
    // Copying would let two objects each open and close the same pipe.
    HeldFile(const HeldFile &) = delete;
    HeldFile &operator=(const HeldFile &) = delete;

    bool isMade() const { return m_made; }
    // Whether the pipe is still there, not replaced by a file written in its place.
    bool isUntouched() const
    {
        // lstat, so a link put at the path is not followed; S_ISFIFO holds only while the path
        // itself is still the pipe.
        struct stat info {};
        return ::lstat(QFile::encodeName(m_path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
    }

    // Hands the content to the reader, once it has come to the pipe.
    bool release(const QByteArray &content)
    {
        // Released once only: a second call, including the destructor's after a release, does
        // nothing.
        if (!m_made)
            return false;
        // Cleared before the wait, so even a release that fails is not tried again by the
        // destructor.
        m_made = false;
        int fd = -1;
        // Without a reader at the other end, a writer's open fails at once (ENXIO).
        (void)QTest::qWaitFor([&] {
            // O_NONBLOCK makes the open fail at once while no reader is waiting, so qWaitFor can
            // keep polling and processing events until the reader arrives.
            fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_NONBLOCK);
            return fd >= 0;
        }, 20000);
        // No reader arrived within 20 s.
        if (fd < 0)
            return false;
        // A single write, counted as success only when every byte went through; the close then
        // gives the reader end-of-file.
        const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
        ::close(fd);
        return written;
    }

private:
    QString m_path;
    bool m_made = false;
};

QString readAll(const QString &path)
{
    // An unreadable or missing file reads as an empty string.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A local catalogue model that takes images, with its vision projector.
AgentModelDescriptor imageModel()
{
    // The first catalogue model served locally by LlamaCPP that takes images and has a projector
    // artifact; catalogue order decides which one.
    for (const AgentModelDescriptor &model : AgentModelDescriptor::catalog())
        if (model.provider == AgentModelProvider::LlamaCPP && model.capabilities.images && model.projectorArtifact())
            return model;
    // qFatal ends the test program, since every image test depends on such a model.
    qFatal("The catalogue has no local image model");
}

// Puts the files of a local model in place, as a finished download leaves them.
bool installModelFiles(const AgentModelStore &store, const AgentModelDescriptor &model)
{
    const QDir folder(store.modelFolder(model));
    // Creates the model's folder and any missing parents.
    if (!folder.mkpath(QStringLiteral(".")))
        return false;
    for (const AgentModelArtifact &artifact : model.artifacts) {
        // Each artifact becomes an empty file at its name, and the first one that cannot be opened
        // fails the whole call.
        QFile file(folder.filePath(artifact.fileName));
        if (!file.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}

QString settingText(const SettingValue &value)
{
    // Flattens a stored setting to text so the key can be searched in it; any other kind of value
    // gives an empty string and is never searched.
    if (const auto *text = std::get_if<QString>(&value))
        return *text;
    if (const auto *bytes = std::get_if<QByteArray>(&value))
        return QString::fromUtf8(*bytes);
    if (const auto *list = std::get_if<QStringList>(&value))
        return list->join(QLatin1Char('\n'));
    return QString();
}

} // namespace

class CommandFlowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_logFolder;
    // Passed to the fake runtime through SORVANE_FAKE_AGENT_LOG in init(); requestLines and
    // FakeAgentLog read it.
    QString m_agentLog;

    // A Command from the first press of its shortcut to the second, with what the
    // engine hears.
    static void runCommand(CommandHarness &h, const QByteArray &transcript, bool screenshot = false)
    {
        // The first toggle opens the microphone; the wait makes sure willHear pushes its samples
        // into a running recorder.
        AppState &state = h.t.state();
        state.toggleAgentRecording(screenshot, std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Listening, runWait);
        h.willHear(transcript);
        // The second toggle stops the recording, and the Command goes on to transcription.
        state.toggleAgentRecording(screenshot, std::nullopt);
    }

private Q_SLOTS:
    void init()
    {
        // A new folder for each test, so the log holds only this test's requests.
        m_logFolder = std::make_unique<QTemporaryDir>();
        m_agentLog = m_logFolder->filePath(QStringLiteral("fake-agent.log"));
        // Set before any harness starts the runtime, so it knows where to write.
        qputenv("SORVANE_FAKE_AGENT_LOG", m_agentLog.toUtf8());
    }

    void refusals_data()
    {
        // A key into the setup branches of refusals().
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("screenshot");
        QTest::addColumn<QString>("message");
        QTest::addColumn<ErrorResolutionDestination>("destination");

        // The microphone is refused and the user is sent to the permissions settings.
        QTest::newRow("microphone") << "microphone" << false << "Microphone access is required."
                                    << ErrorResolutionDestination::permissions();
        // Accessibility is needed even for a Command without a screenshot.
        QTest::newRow("accessibility")
            << "accessibility" << false
            << "Accessibility access is required for selected-text context and automatic paste."
            << ErrorResolutionDestination::permissions();
        // A model ID that matches nothing in the catalogue.
        QTest::newRow("no writing model") << "no model" << false << "Choose a writing model."
                                          << ErrorResolutionDestination::commandModels();
        // A new user's default, where this computer has no on-device model.
        QTest::newRow("no on-device model") << "no on-device model" << false << "Choose a writing model."
                                            << ErrorResolutionDestination::commandModels();
        // No setup: the default text model cannot take the screenshot asked for.
        QTest::newRow("screenshot with a text model")
            << "" << true << "Switch to an image-capable model to include a screenshot."
            << ErrorResolutionDestination::commandModels();
        // The provider is chosen after start without any stored key.
        QTest::newRow("cloud model without key")
            << "gemini" << false << "Add your Gemini API key before using this model."
            << ErrorResolutionDestination::apiKeys(AgentWritingProvider::Gemini);
        // %1 is filled in with the image model's name in refusals().
        QTest::newRow("local model not downloaded") << "not downloaded" << false << "Download %1 before using it."
                                                    << ErrorResolutionDestination::commandModels();
        // The speech model file that the harness placed is removed.
        QTest::newRow("speech model missing") << "speech model" << false << "Download the selected speech model first."
                                              << ErrorResolutionDestination::dictationModels();
    }
    void refusals()
    {
        QFETCH(QString, setup);
        QFETCH(bool, screenshot);
        QFETCH(QString, message);
        QFETCH(ErrorResolutionDestination, destination);

        // A fresh harness for each row; settings are stored before start().
        CommandHarness h;
        AgentSettings settings;
        if (setup == QLatin1String("microphone"))
            h.t.permissions.microphone = false;
        if (setup == QLatin1String("accessibility"))
            h.t.permissions.accessibility = false;
        if (setup == QLatin1String("no model"))
            settings.selectedModelID = QStringLiteral("no-such-model");
        // The state is told that this computer has no on-device model.
        if (setup == QLatin1String("no on-device model"))
            h.t.onDeviceModel = false;
        if (setup == QLatin1String("not downloaded")) {
            settings.selectedModelID = imageModel().id;
            // The message is built from the same catalogue entry the settings name.
            message = message.arg(imageModel().name);
        }
        if (setup == QLatin1String("speech model"))
            QVERIFY(QFile::remove(QDir(h.t.modelsFolder()).filePath(SpeechModel::find(QStringLiteral("pocket"))->fileName)));
        h.setAgentSettings(settings);
        AppState &state = h.start();
        if (setup == QLatin1String("gemini")) {
            // Chosen after start: without a key the start falls back to the local models.
            settings.writingProvider = AgentWritingProvider::Gemini;
            state.setAgentSettings(settings);
        }

        // The refusal happens at the press itself, with no wait.
        state.startAgentRecording(screenshot, std::nullopt, std::nullopt);
        QCOMPARE(state.agentPhase(), AgentPhase::Error);
        QCOMPARE(state.agentPhaseDetail(), message);
        QVERIFY(state.errorResolution());
        QCOMPARE(state.errorResolution()->message, message);
        // Each refusal leads to its own settings destination.
        QVERIFY(state.errorResolution()->destination == destination);
        // Nothing was captured or recorded.
        QCOMPARE(h.recorderStarts(), 0);
        // No copy chord was sent, because the context was never captured.
        QVERIFY(h.desktop.keystrokes->sent.isEmpty());
        QVERIFY(h.overlayPresented());
        // The error overlay hides after a 3000 ms timer on the fake timers.
        QVERIFY(h.t.timers.pendingDelays().contains(3000));
        // Advancing the fake clock by that delay hides it.
        h.t.timers.advance(3000ms);
        QVERIFY(!h.overlayPresented());
        // The settings keep the model they name.
        QCOMPARE(state.agentSettings().selectedModelID, settings.selectedModelID);
    }

    // Heard as white space only, or a recording without samples (the engine is not run).
    void noInstruction_data()
    {
        // true: the engine hears only white space; false: the recording ends with no samples.
        QTest::addColumn<bool>("spoken");
        QTest::newRow("white space heard") << true;
        QTest::newRow("no samples recorded") << false;
    }
    void noInstruction()
    {
        QFETCH(bool, spoken);
        CommandHarness h;
        AppState &state = h.start();
        if (spoken) {
            // Heard as spaces, a newline and a tab.
            runCommand(h, " \n\t ");
        } else {
            // Pushed before the recording starts, so none of it is recorded.
            h.willHear("never heard");
            state.toggleAgentRecording(false, std::nullopt);
            // Listening follows the press at once, with no wait.
            QCOMPARE(state.agentPhase(), AgentPhase::Listening);
            state.toggleAgentRecording(false, std::nullopt);
        }
        // Both cases end in the same error.
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Error, runWait);
        QCOMPARE(state.agentPhaseDetail(), QStringLiteral("No instruction was detected."));
        QVERIFY(state.errorResolution()->destination == ErrorResolutionDestination::commandModels());
        // The temporary recording is deleted when the Command ends in an error.
        QVERIFY(QDir(AppPaths::temporaryRecordings()).entryList(QDir::Files).isEmpty());
        // No conversation is made without an instruction.
        QVERIFY(h.t.agentConversationStore->conversations().isEmpty());
    }

    void newCommandEndToEnd()
    {
        CommandHarness h;
        AppState &state = h.start();

        // "stream" and then enough words for a title longer than its limit.
        const QString instruction = QStringLiteral("stream ") + QString(93, QLatin1Char('w'));
        runCommand(h, instruction.toUtf8());
        // Right after the second press the state shows transcription, with the speech model's name
        // as its detail.
        QCOMPARE(state.agentPhase(), AgentPhase::Transcribing);
        QCOMPARE(state.agentPhaseDetail(), SpeechModel::find(QStringLiteral("pocket"))->name);
        // An instruction that begins with "stream" is answered "Hello, world" by the runtime in
        // these tests.
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);

        QCOMPARE(state.agentResultText(), QStringLiteral("Hello, world"));
        QCOMPARE(state.agentStreamedText(), QStringLiteral("Hello, world"));
        QCOMPARE(state.agentPhaseDetail(), QStringLiteral("Ready"));
        QCOMPARE(state.agentProgress(), 1.0);
        // Pasted into the target, so nothing waits for a manual paste.
        QVERIFY(!state.agentResultNeedsPaste());
        // Pasted over the selection of the target, and copied (copy is on by default).
        QCOMPARE(h.desktop.field.value, QStringLiteral("Hello Hello, world new world"));
        QCOMPARE(h.desktop.clipboard->text(), std::optional(QStringLiteral("Hello, world")));
        // The name of the captured target's application.
        QCOMPARE(state.targetApplicationName(), QStringLiteral("Fixture"));

        QCOMPARE(h.t.agentConversationStore->conversations().size(), 1);
        const AgentConversation conversation = h.t.agentConversationStore->conversations().first();
        QCOMPARE(state.activeAgentConversationID(), std::optional(conversation.id));
        // The title is the instruction cut to 72 characters.
        QCOMPARE(conversation.title, instruction.left(72));
        QCOMPARE(conversation.targetApplicationName, QStringLiteral("Fixture"));
        QCOMPARE(conversation.messages.size(), 2);
        QCOMPARE(conversation.messages[0].text, instruction);
        QCOMPARE(conversation.messages[0].attachments.size(), 1);
        // The selected "brave" travels with the user's message.
        QCOMPARE(conversation.messages[0].attachments[0].text, std::optional(QStringLiteral("brave")));
        QCOMPARE(conversation.messages[1].text, QStringLiteral("Hello, world"));
        // The pasted text is recorded, so the conversation knows what was put into the target.
        QCOMPARE(conversation.lastPastedText, std::optional(QStringLiteral("Hello, world")));
        // Saved to the store's file on disk, not only held in memory.
        QVERIFY(readAll(h.t.agentConversationStore->filePath()).contains(QStringLiteral("Hello, world")));

        const auto requests = requestLines(m_agentLog);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].value(QStringLiteral("command")).toString(), QStringLiteral("run"));
        // The conversation ID goes to the runtime as an upper-case UUID without braces.
        QCOMPARE(requests[0].value(QStringLiteral("conversationID")).toString(),
                 conversation.id.toString(QUuid::WithoutBraces).toUpper());

        // One sound for the whole Command.
        QCOMPARE(h.soundsPlayed(), 1);
        // The result panel is shown once, for this conversation.
        QCOMPARE(h.panelCalls().filter(QStringLiteral("showResult")),
                 QStringList{QStringLiteral("showResult ") + conversation.id.toString(QUuid::WithoutBraces).toUpper()});
        // The notification arrives later than the phase change, so it is waited for.
        QTRY_COMPARE_WITH_TIMEOUT(h.t.fakes.notifications->shown.size(), 1, runWait);
        QCOMPARE(h.t.fakes.notifications->shown.first().body, AgentCompletionNotice::body(true, true, QStringLiteral("Fixture")));
        // The cancel shortcut is held only while a run is going.
        QVERIFY(!h.cancelRegistered());
        // The temporary recording is deleted once it has been transcribed.
        QVERIFY(QDir(AppPaths::temporaryRecordings()).entryList(QDir::Files).isEmpty());

        // The overlay goes 1.2 seconds after the answer.
        QVERIFY(h.overlayPresented());
        // 1199 ms is still short of the 1.2 s delay.
        h.t.timers.advance(1199ms);
        QVERIFY(h.overlayPresented());
        // The last millisecond ends the 1200 ms delay.
        h.t.timers.advance(1ms);
        QVERIFY(!h.overlayPresented());
    }

    void screenshotMovesIntoConversationFolder()
    {
        CommandHarness h;
        AgentSettings settings;
        settings.selectedModelID = imageModel().id;
        h.setAgentSettings(settings);
        AppState &state = h.start();
        // Installed after start; without these files the image model would be refused as not
        // downloaded.
        QVERIFY(installModelFiles(*h.t.agentModelStore, imageModel()));

        // With a screenshot, a started recording shows the attached window as its detail.
        state.startAgentRecording(true, std::nullopt, std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Listening, runWait);
        QCOMPARE(state.agentPhaseDetail(), QStringLiteral("Window attached"));
        h.willHear("stream");
        // Stops the recording and runs, the same as a second press.
        state.stopAgentAndRun();
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);

        const AgentConversation conversation = h.t.agentConversationStore->conversations().first();
        const auto attachments = conversation.messages.first().attachments;
        // Selected text first, then the screenshot.
        QCOMPARE(attachments.size(), 2);
        QCOMPARE(attachments[1].kind, AgentAttachmentKind::Screenshot);
        const QString expectedFolder = h.t.agentConversationStore->attachmentFolder(conversation.id);
        QVERIFY(attachments[1].filePath);
        // The picture moved out of the pending folder into this conversation's attachment folder.
        QCOMPARE(QFileInfo(*attachments[1].filePath).absolutePath(), QDir(expectedFolder).absolutePath());
        QVERIFY(QFile::exists(*attachments[1].filePath));

        // The local model's files and its projector go with the request.
        const auto request = requestLines(m_agentLog).first();
        const QDir folder(h.t.agentModelStore->modelFolder(imageModel()));
        // A local model sends the paths of its model file and projector, found in the store's
        // folder for it.
        QCOMPARE(request.value(QStringLiteral("modelPath")).toString(), folder.filePath(imageModel().modelArtifact()->fileName));
        QCOMPARE(request.value(QStringLiteral("projectorPath")).toString(),
                 folder.filePath(imageModel().projectorArtifact()->fileName));
        // No cloud key and no reasoning effort for a local model.
        QVERIFY(!request.contains(QStringLiteral("cloudAPIKey")));
        QVERIFY(!request.contains(QStringLiteral("reasoningEffort")));
        // Both attachments reach the runtime.
        QCOMPARE(request.value(QStringLiteral("attachments")).toArray().size(), 2);
    }

    void cloudKeyOnlyInRequest()
    {
        CommandHarness h;
        // Stored before start, which reads the keys.
        h.storeKey(openAIService, openAIAccount, openAIKey);
        AgentSettings settings;
        settings.writingProvider = AgentWritingProvider::OpenAI;
        settings.openAIReasoningEffort = AgentReasoningEffort::High;
        h.setAgentSettings(settings);
        AppState &state = h.start();
        // The key was read at start.
        QVERIFY(state.isAPIKeyConfigured(AgentWritingProvider::OpenAI));

        runCommand(h, "stream");
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);
        const auto request = requestLines(m_agentLog).first();
        // The key is sent with the request, along with the reasoning effort and the provider.
        QCOMPARE(request.value(QStringLiteral("cloudAPIKey")).toString(), openAIKey);
        QCOMPARE(request.value(QStringLiteral("reasoningEffort")).toString(), QStringLiteral("high"));
        QCOMPARE(request.value(QStringLiteral("model")).toObject().value(QStringLiteral("provider")).toString(),
                 QStringLiteral("openAI"));
        // A cloud model has no local model path.
        QVERIFY(!request.contains(QStringLiteral("modelPath")));

        // Nowhere else: not in the stored conversations, the settings or what is shown.
        QVERIFY(!readAll(h.t.agentConversationStore->filePath()).contains(openAIKey));
        for (const auto &value : std::as_const(h.t.fakes.settings->values))
            QVERIFY(!settingText(value).contains(openAIKey));
        for (const QString &shown : {state.agentPhaseDetail(), state.agentResultText(), state.agentStreamedText()})
            QVERIFY(!shown.contains(openAIKey));
    }

    void legacyKeyIsCarriedOverAndUsed()
    {
        CommandHarness h;
        // The key exists only under an older service name.
        const QString legacyService = QStringLiteral("com.brivel.plus.openai-api");
        h.storeKey(legacyService, openAIAccount, openAIKey);
        AgentSettings settings;
        settings.writingProvider = AgentWritingProvider::OpenAI;
        h.setAgentSettings(settings);
        AppState &state = h.start();

        runCommand(h, "stream");
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);
        // The request still carries the key.
        QCOMPARE(requestLines(m_agentLog).first().value(QStringLiteral("cloudAPIKey")).toString(), openAIKey);
        const auto &items = h.t.fakes.secretStore->items;
        // The key is copied to the current service name.
        QCOMPARE(items.value({openAIService, openAIAccount}), openAIKey.toUtf8());
        // The old entry is left where it was.
        QVERIFY(items.contains({legacyService, openAIAccount}));
    }

    void keyringFailureLeadsToTheKeyRow()
    {
        CommandHarness h;
        h.storeKey(openAIService, openAIAccount, openAIKey);
        AgentSettings settings;
        settings.writingProvider = AgentWritingProvider::OpenAI;
        h.setAgentSettings(settings);
        AppState &state = h.start();
        // The key was readable at start.
        QVERIFY(state.isAPIKeyConfigured(AgentWritingProvider::OpenAI));
        // The keyring fails between the start and the run.
        h.t.fakes.secretStore->failures.insert(QStringLiteral("read ") + openAIService,
                                               SecretStore::Status::failed(-5, QStringLiteral("The keyring is locked.")));

        runCommand(h, "stream");
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Error, runWait);
        // The user is sent to the key settings of that provider.
        QVERIFY(state.errorResolution()->destination == ErrorResolutionDestination::apiKeys(AgentWritingProvider::OpenAI));
        QCOMPARE(state.agentPhaseDetail(), state.errorResolution()->message);
        QVERIFY(!state.agentPhaseDetail().isEmpty());
        // No request reaches the runtime without its key.
        QVERIFY(requestLines(m_agentLog).isEmpty());
        QVERIFY(!h.cancelRegistered());
    }

    void instructionFailures_data()
    {
        // A key into the setup branches of instructionFailures().
        QTest::addColumn<QString>("failure");
        QTest::addColumn<ErrorResolutionDestination>("destination");
        // No speech-engine program is found.
        QTest::newRow("no speech engine") << "engine" << ErrorResolutionDestination::commandModels();
        // The engine runs but exits with a failure status.
        QTest::newRow("engine fails") << "engine fails" << ErrorResolutionDestination::commandModels();
        // The microphone cannot be opened.
        QTest::newRow("microphone refuses to start") << "recorder" << ErrorResolutionDestination::commandSettings();
        // The microphone breaks after recording has begun.
        QTest::newRow("microphone fails while listening")
            << "recorder fails" << ErrorResolutionDestination::commandSettings();
    }
    void instructionFailures()
    {
        QFETCH(QString, failure);
        QFETCH(ErrorResolutionDestination, destination);
        CommandHarness h;
        if (failure == QLatin1String("engine"))
            h.t.engineLocator = [](SpeechEngine) { return std::optional<QString>(); };
        if (failure == QLatin1String("engine fails"))
            qputenv("FAKE_SPEECH_ENGINE_EXIT_STATUS", "3");
        if (failure == QLatin1String("recorder"))
            h.t.fakes.audioInput->startFailure = QStringLiteral("the device is busy");
        AppState &state = h.start();

        state.toggleAgentRecording(false, std::nullopt);
        if (failure == QLatin1String("recorder fails")) {
            // Ended at once: the user is not left speaking to a microphone that hears nothing.
            QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Listening, runWait);
            h.t.fakes.audioInput->breakDown(QStringLiteral("the device is gone"));
            // The break ends the Command at once, without waiting.
            QCOMPARE(state.agentPhase(), AgentPhase::Error);
            QCOMPARE(state.agentPhaseDetail(), QStringLiteral("Sorvane could not access the microphone."));
        } else if (failure != QLatin1String("recorder")) {
            QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Listening, runWait);
            h.willHear("stream");
            state.toggleAgentRecording(false, std::nullopt);
        }
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Error, runWait);
        // Unset here because the harness's destructor unsets only the transcript variable.
        qunsetenv("FAKE_SPEECH_ENGINE_EXIT_STATUS");
        QVERIFY(state.errorResolution());
        QVERIFY(state.errorResolution()->destination == destination);
        QCOMPARE(state.agentPhaseDetail(), state.errorResolution()->message);
        // No shortcut is left registered, and no conversation or request is made.
        QVERIFY(!h.cancelRegistered());
        QVERIFY(h.t.agentConversationStore->conversations().isEmpty());
        QVERIFY(requestLines(m_agentLog).isEmpty());
        // The temporary recording may be deleted a little after the error, so it is waited for.
        QTRY_VERIFY_WITH_TIMEOUT(QDir(AppPaths::temporaryRecordings()).entryList(QDir::Files).isEmpty(), runWait);
    }

    // The microphone lost while the instruction is spoken (a headset unplugged): the Command
    // ends saying what stopped and that the recording is kept, and what was said is kept,
    // finished, as a Dictation's recording is, to be transcribed again.
    void aMicrophoneLostWhileListeningKeepsWhatCameBefore()
    {
        CommandHarness h;
        AppState &state = h.start();
        state.toggleAgentRecording(false, std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Listening, runWait);
        // Pushes 1600 samples into the running recorder.
        h.willHear("Said before the headset went.");
        // The device breaks while the instruction is being spoken.
        h.t.fakes.audioInput->breakDown(QStringLiteral("unplugged"));

        const QString told = QStringLiteral("The microphone stopped working. The recording is kept.");
        QCOMPARE(state.agentPhase(), AgentPhase::Error);
        QCOMPARE(state.agentPhaseDetail(), told);
        QCOMPARE(state.errorResolution()->message, told);
        // The error offers to try again with the kept recording.
        QVERIFY(state.errorOffersRetry());
        QVERIFY(!h.cancelRegistered());
        QVERIFY(state.hasKeptRecording());
        const QString kept = *state.keptRecording();
        const QByteArray bytes = readFile(kept);
        // 1600 samples of two bytes each, since the samples are qint16.
        constexpr qint64 sound = 1600 * 2;
        // The header plus 3200 bytes of sound: everything heard before the break is kept.
        QCOMPARE(bytes.size(), WavFileWriter::headerSize + sound);
        // Offset 40 is where a canonical WAV header keeps the data chunk's length; it must read
        // 3200, showing the header was finished.
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 40), quint32(sound));
        // The kept file lives outside the temporary recordings folder, which is left empty.
        QCOMPARE(QDir(AppPaths::temporaryRecordings()).entryList(QDir::Files), QStringList());
        QVERIFY(h.t.agentConversationStore->conversations().isEmpty());
        QVERIFY(requestLines(m_agentLog).isEmpty());

        // Transcribes the kept recording the way a Dictation does, using what the fake engine
        // hears.
        state.transcribeKeptRecording();
        QTRY_COMPARE_WITH_TIMEOUT(state.status(), CaptureStatus::success(QStringLiteral("Said before the headset went.")),
                                  runWait);
        QVERIFY(!state.hasKeptRecording());
        // The kept file is deleted once its text is out.
        QVERIFY(!QFile::exists(kept));
    }

    void events()
    {
        CommandHarness h;
        AppState &state = h.start();
        // A snapshot of the shown state at each signal, for checking the order afterwards.
        struct Seen {
            AgentPhase phase;
            QString detail;
            QString streamed;
            double progress;
        };
        QList<Seen> seen;
        // Called on every detail or streamed-text change.
        const auto record = [&] {
            seen.append({state.agentPhase(), state.agentPhaseDetail(), state.agentStreamedText(), state.agentProgress()});
        };
        connect(&state, &AppState::agentPhaseDetailChanged, this, record);
        connect(&state, &AppState::agentStreamedTextChanged, this, record);

        // "raw " hands the fake runtime these event lines, separated by " || ". The line with a
        // fixed request ID is not for this request, and the warning has no effect on what is
        // checked.
        runCommand(h, "raw "
                      R"({"version":1,"requestID":"{id}","kind":"phase","phase":"loadingModel"})"
                      " || "
                      R"({"version":1,"requestID":"{id}","kind":"phase","phase":"generating","text":"Thinking it over"})"
                      " || "
                      R"({"version":1,"requestID":"{id}","kind":"delta","text":"0123456789"})"
                      " || "
                      // Of another request: never shown.
                      R"({"version":1,"requestID":"0E3E6C4C-5E4B-4F43-9C55-3D0C8F0B1A11","kind":"delta","text":"WRONG"})"
                      " || "
                      R"({"version":1,"requestID":"{id}","kind":"warning","text":"ignored"})"
                      " || "
                      R"({"version":1,"requestID":"{id}","kind":"completed","text":"0123456789"})");
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);

        // The first snapshot that showed this detail.
        const auto at = [&](const QString &detail) {
            for (const Seen &s : seen)
                if (s.detail == detail)
                    return std::optional(s);
            return std::optional<Seen>();
        };
        const auto thinking = at(QStringLiteral("Thinking it over"));
        QVERIFY(thinking);
        QCOMPARE(thinking->phase, AgentPhase::Generating);
        // The generating phase's progress starts at 0.38 or above.
        QVERIFY(thinking->progress >= 0.38);
        const auto streamed = std::find_if(seen.begin(), seen.end(), [](const Seen &s) { return s.streamed == QLatin1String("0123456789"); });
        QVERIFY(streamed != seen.end());
        // The delta moves progress forward by at least 0.002.
        QVERIFY(streamed->progress >= thinking->progress + 0.002);
        QCOMPARE(state.agentPhaseDetail(), QStringLiteral("Ready"));
        // The delta of the other request never reaches the streamed text.
        QVERIFY(std::none_of(seen.begin(), seen.end(), [](const Seen &s) { return s.streamed.contains(QLatin1String("WRONG")); }));
        // The result is the completed event's text.
        QCOMPARE(state.agentResultText(), QStringLiteral("0123456789"));
    }

    void progressTicksWhileLoading()
    {
        CommandHarness h;
        AppState &state = h.start();
        // "silent" leaves the runtime in the loading phase, so the ticking can be watched.
        runCommand(h, "silent");
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::LoadingModel, runWait);
        QCOMPARE(state.agentPhaseDetail(), QStringLiteral("Checking the on-device model"));
        // Loading starts at 0.04.
        QCOMPARE(state.agentProgress(), 0.04);
        // The cancel shortcut is registered once the run is going.
        QVERIFY(h.cancelRegistered());
        // One tick of the fake timers moves progress forward.
        h.t.timers.advance(180ms);
        const double afterOneTick = state.agentProgress();
        QVERIFY(afterOneTick > 0.04);
        h.t.timers.advance(1800ms);
        QVERIFY(state.agentProgress() > afterOneTick);
        // After 1800 ms more, progress has grown but stays at or below 0.32.
        QVERIFY(state.agentProgress() <= 0.32);
    }

    void completionSettings_data()
    {
        QTest::addColumn<bool>("copy");
        QTest::addColumn<bool>("paste");
        QTest::addColumn<bool>("toast");
        QTest::addColumn<bool>("notify");

        QTest::newRow("copy and paste, toast and notification") << true << true << true << true;
        // Paste only: no toast, but a notification.
        QTest::newRow("paste only") << false << true << false << true;
        // Copy only: no paste, so the result stays only on the clipboard.
        QTest::newRow("copy only") << true << false << true << false;
        QTest::newRow("neither") << false << false << false << false;
    }
    void completionSettings()
    {
        QFETCH(bool, copy);
        QFETCH(bool, paste);
        QFETCH(bool, toast);
        QFETCH(bool, notify);

        CommandHarness h;
        AgentSettings settings;
        settings.copyResult = copy;
        settings.automaticPaste = paste;
        settings.showCompletionNotification = toast;
        settings.notifyOnCompletion = notify;
        h.setAgentSettings(settings);
        const QString before = QStringLiteral("what the user had copied");
        // The user's own clipboard before the Command.
        h.desktop.clipboard->writeByOtherProgram({textItem(before)});
        AppState &state = h.start();

        runCommand(h, "stream");
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);

        const AgentConversation conversation = h.t.agentConversationStore->conversations().first();
        // Pasted into the field only when automatic paste is on.
        QCOMPARE(h.desktop.field.value.contains(QLatin1String("Hello, world")), paste);
        QCOMPARE(conversation.lastPastedText, paste ? std::optional(QStringLiteral("Hello, world")) : std::nullopt);
        // Does not wait for a manual paste even when automatic paste is off.
        QVERIFY(!state.agentResultNeedsPaste());
        // Pasting without copying puts the user's clipboard back.
        QTRY_COMPARE_WITH_TIMEOUT(h.desktop.clipboard->text(), std::optional(copy ? QStringLiteral("Hello, world") : before), runWait);
        // The toast is the result panel's showResult.
        QCOMPARE(!h.panelCalls().filter(QStringLiteral("showResult")).isEmpty(), toast);
        if (notify) {
            QTRY_COMPARE_WITH_TIMEOUT(h.t.fakes.notifications->shown.size(), 1, runWait);
            // Pasted: said as pasted into the target, whether or not it was also copied.
            QCOMPARE(h.t.fakes.notifications->shown.first().body,
                     AgentCompletionNotice::body(paste, copy, paste ? QStringLiteral("Fixture") : QString()));
        } else {
            QVERIFY(h.t.fakes.notifications->shown.isEmpty());
        }
    }

    void runtimeErrorShown()
    {
        CommandHarness h;
        AppState &state = h.start();
        // The program's log keeps the failure with its cause: which writing model failed.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^A Command failed: .*The model ran out of memory\\..* "
                                                               "\\(the writing model .+ \\(.+\\) answered with an error\\)$")));
        // "error" makes the runtime answer with this error.
        runCommand(h, "error");
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Error, runWait);
        QVERIFY(state.agentPhaseDetail().contains(QStringLiteral("The model ran out of memory.")));
        // A runtime error sends the user to the model settings.
        QVERIFY(state.errorResolution()->destination == ErrorResolutionDestination::commandModels());
        QCOMPARE(state.errorResolution()->message, state.agentPhaseDetail());
        // Progress goes back to zero.
        QCOMPARE(state.agentProgress(), 0.0);
        QVERIFY(!h.cancelRegistered());
        // The instruction stays in its conversation with why it has no answer.
        QCOMPARE(h.t.agentConversationStore->conversations().first().messages.size(), 1);
        QCOMPARE(h.t.agentConversationStore->conversations().first().failure, std::optional(state.agentPhaseDetail()));
    }

    // A follow-up, typed or spoken, in a conversation whose turn failed runs again.
    void aFollowUpOfAFailedTurnRunsAgain_data()
    {
        QTest::addColumn<bool>("spoken");
        QTest::newRow("typed") << false;
        QTest::newRow("spoken") << true;
    }
    void aFollowUpOfAFailedTurnRunsAgain()
    {
        QFETCH(bool, spoken);
        CommandHarness h;
        AppState &state = h.start();
        // The failed first turn prints its warning here too.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^A Command failed: ")));
        runCommand(h, "error");
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Error, runWait);
        // The conversation that holds the failed turn.
        const QUuid conversation = *state.activeAgentConversationID();
        QVERIFY(h.t.agentConversationStore->conversation(conversation)->failure);

        if (spoken) {
            // The first call starts the spoken follow-up and the second stops it.
            state.startAgentFollowUpRecording();
            QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Listening, runWait);
            h.willHear("stream");
            state.startAgentFollowUpRecording();
        } else {
            // Typed follow-up into the same conversation.
            state.submitAgentFollowUp(QStringLiteral("stream"), noAttachments);
        }
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);
        const auto stored = *h.t.agentConversationStore->conversation(conversation);
        // The stored failure is cleared once an answer arrives.
        QVERIFY(!stored.failure);
        // The instruction, the follow-up and one answer; the failed turn left no answer.
        QCOMPARE(stored.messages.size(), 3);
        QCOMPARE(stored.messages[1].text, QStringLiteral("stream"));
        QCOMPARE(stored.lastAnswer(), QStringLiteral("Hello, world"));
        const auto requests = requestLines(m_agentLog);
        QCOMPARE(requests.size(), 2);
        // The follow-up continues the same conversation on the runtime.
        QCOMPARE(requests[1].value(QStringLiteral("conversationID")), requests[0].value(QStringLiteral("conversationID")));
    }

    void captureFailureIsNoPermissionMatter_data()
    {
        QTest::addColumn<bool>("denied");
        QTest::newRow("grab failed") << false;
        QTest::newRow("screen capture refused") << true;
    }
    void captureFailureIsNoPermissionMatter()
    {
        QFETCH(bool, denied);
        CommandHarness h;
        AgentSettings settings;
        settings.selectedModelID = imageModel().id;
        h.setAgentSettings(settings);
        if (denied)
            h.desktop.capture->granted = false;
        else
            h.desktop.capture->works = false;
        AppState &state = h.start();
        QVERIFY(installModelFiles(*h.t.agentModelStore, imageModel()));

        // With a screenshot: the capture fails after the microphone opened.
        state.startAgentRecording(true, std::nullopt, std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Error, runWait);
        QVERIFY(state.errorResolution());
        QCOMPARE(state.errorResolution()->message, state.agentPhaseDetail());
        // Only the denial leads to the permissions settings.
        QCOMPARE(state.errorResolution()->destination == ErrorResolutionDestination::permissions(), denied);
        if (denied)
            QCOMPARE(state.agentPhaseDetail(), AgentRuntimeError::screenRecordingDenied().message());
        else
            QVERIFY(state.errorResolution()->destination == ErrorResolutionDestination::commandSettings());
        // The microphone had opened before the capture failed: the recording is dropped.
        QCOMPARE(h.recorderStarts(), 1);
        // The recorder is stopped, not left running.
        QVERIFY(!h.t.fakes.audioInput->running);
        QVERIFY(QDir(AppPaths::temporaryRecordings()).entryList(QDir::Files).isEmpty());
        // No cancel shortcut remains after the failure.
        QVERIFY(!h.cancelRegistered());
    }

    void cancelWhileGeneratingShowsNoLateError()
    {
        CommandHarness h;
        AppState &state = h.start();
        // The runtime answers only once its input closes, late: a delta, an answer
        // and an error that belongs to no request.
        runCommand(h, "linger");
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Generating, runWait);
        QVERIFY(h.cancelRegistered());
        // The runtime's process, to watch it end.
        const qint64 runtime = h.t.runtime->processId();
        QVERIFY(runtime > 0);

        // The cancel takes effect at once.
        state.cancelRecording();
        QCOMPARE(state.agentPhase(), AgentPhase::Cancelled);
        QCOMPARE(state.agentPhaseDetail(), QStringLiteral("Cancelled"));
        QVERIFY(!h.cancelRegistered());
        // The retired runtime says its late piece and goes.
        QTRY_VERIFY_WITH_TIMEOUT(processGone(runtime), runWait);
        QTRY_VERIFY_WITH_TIMEOUT(!h.t.runtime->isBusy(), runWait);
        // Delivers any event still queued from the retired runtime before the checks.
        QCoreApplication::processEvents();
        QCOMPARE(state.agentPhase(), AgentPhase::Cancelled);
        QCOMPARE(state.agentPhaseDetail(), QStringLiteral("Cancelled"));
        QVERIFY(!state.errorResolution());
        // The late delta and answer never reach the state.
        QVERIFY(!state.agentStreamedText().contains(QStringLiteral("late")));
        QVERIFY(state.agentResultText().isEmpty());
        // Only the instruction is kept in the conversation.
        QCOMPARE(h.t.agentConversationStore->conversations().first().messages.size(), 1);
        // A 500 ms timer is left pending after the cancel.
        QVERIFY(h.t.timers.pendingDelays().contains(500));
    }

    // ---- Races and guards ----

    // The microphone opens at the press; the context is gathered while the user speaks,
    // and an instruction spoken before it is complete waits for it.
    void listensWhileTheContextIsGathered()
    {
        CommandHarness h;
        // No accessible selection: the capture falls back to a synthetic copy that the
        // target never answers, and waits for it.
        h.desktop.accessibility->hasText = false;
        h.desktop.targetAnswersCopy = false;
        AppState &state = h.start();

        state.toggleAgentRecording(false, std::nullopt);
        // Listening right after the press, while the capture is still going on.
        QCOMPARE(state.agentPhase(), AgentPhase::Listening);
        QCOMPARE(h.recorderStarts(), 1);
        // Presses of the other shortcuts start nothing meanwhile.
        state.startAgentRecording(false, std::nullopt, QUuid::createUuid());
        state.startRecording();
        QCOMPARE(h.recorderStarts(), 1);
        // Dictation did not start either.
        QCOMPARE(state.status().kind(), CaptureStatus::Kind::Idle);

        h.willHear("stream");
        state.toggleAgentRecording(false, std::nullopt);
        // Transcription starts at once, even though the context is not yet complete.
        QCOMPARE(state.agentPhase(), AgentPhase::Transcribing);
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);
        // Exactly one copy chord: the capture did not run twice.
        QCOMPARE(std::count_if(h.desktop.keystrokes->sent.begin(), h.desktop.keystrokes->sent.end(),
                               [](const KeyChord &chord) { return chord.key == QLatin1String("c"); }),
                 1);
        QCOMPARE(h.t.agentConversationStore->conversations().size(), 1);
        // The target was still captured from the fixture.
        QCOMPARE(h.t.agentConversationStore->conversations().first().targetApplicationName, QStringLiteral("Fixture"));
    }

    // Sorvane's own window in front: no target, and no search of every application's
    // accessibility tree for a focused element that could only be ours.
    void ourOwnWindowInFrontIsNotSearched()
    {
        CommandHarness h;
        // This process's pid in front, named as in the capture tests.
        h.desktop.windows->frontmost =
            RunningApplication{QCoreApplication::applicationPid(), QStringLiteral("Sorvane"), 0x999, {}, {}};
        AppState &state = h.start();

        state.toggleAgentRecording(false, std::nullopt);
        QCOMPARE(state.agentPhase(), AgentPhase::Listening);
        h.willHear("stream");
        state.toggleAgentRecording(false, std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);
        // No accessibility tree was searched.
        QCOMPARE(h.desktop.accessibility->focusSearches, 0);
        // And no copy was tried into our own window.
        QVERIFY(h.desktop.keystrokes->sent.isEmpty());
        // A conversation without a target application.
        QCOMPARE(h.t.agentConversationStore->conversations().first().targetApplicationName, QString());
    }

    void cancelWhileTheContextIsGatheredLeavesNoScreenshot()
    {
        CommandHarness h;
        // The capture waits on an unanswered copy, so the cancel falls within it.
        h.desktop.accessibility->hasText = false;
        h.desktop.targetAnswersCopy = false;
        AgentSettings settings;
        settings.selectedModelID = imageModel().id;
        h.setAgentSettings(settings);
        AppState &state = h.start();
        // Installed so the image model is accepted and a screenshot is requested.
        QVERIFY(installModelFiles(*h.t.agentModelStore, imageModel()));
        const QDir pending(AppPaths::agentAttachments() + QStringLiteral("/pending"));

        state.toggleAgentRecording(true, std::nullopt);
        QCOMPARE(state.agentPhase(), AgentPhase::Listening);
        // Cancelled while the capture still waits.
        state.cancelRecording();
        QCOMPARE(state.agentPhase(), AgentPhase::Cancelled);
        // The capture runs to its end, and its window picture goes: no Command takes it.
        QTRY_VERIFY_WITH_TIMEOUT(h.desktop.capture->grabbedWindow != 0, runWait);
        // The picture is deleted again, so nothing is left in the pending folder.
        QVERIFY(pending.entryList(QDir::Files).isEmpty());
        QCOMPARE(state.agentPhase(), AgentPhase::Cancelled);
        // A cancel shows no error.
        QVERIFY(!state.errorResolution());
    }

    void commandAfterDictationResultShowsCommandLayout_data()
    {
        QTest::addColumn<CaptureStatus>("before");
        QTest::newRow("success") << CaptureStatus::success(QStringLiteral("dictated"));
        QTest::newRow("error") << CaptureStatus::error(QStringLiteral("failed"));
    }
    void commandAfterDictationResultShowsCommandLayout()
    {
        QFETCH(CaptureStatus, before);
        CommandHarness h;
        AppState &state = h.start();
        // A Dictation result or error is showing.
        state.setStatus(before);
        QVERIFY(!state.overlayShowsAgent());
        state.startAgentRecording(false, std::nullopt, std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Listening, runWait);
        // Starting a Command clears the Dictation status.
        QCOMPARE(state.status().kind(), CaptureStatus::Kind::Idle);
        // The overlay switches to the Command's layout.
        QVERIFY(state.overlayShowsAgent());
    }

    void onlyOneRunAtATime()
    {
        CommandHarness h;
        AppState &state = h.start();
        // "generate-then-hang" keeps the run in generation, so the three tries below meet a busy
        // run.
        runCommand(h, "generate-then-hang");
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Generating, runWait);
        // The first run's request has arrived.
        QTRY_COMPARE_WITH_TIMEOUT(requestLines(m_agentLog).size(), 1, runWait);
        const QUuid conversation = *state.activeAgentConversationID();

        // A direct run, a follow-up and a new recording, all while the first run goes on.
        state.runWritingAgent(QStringLiteral("stream"), conversation, {}, true, std::nullopt);
        state.submitAgentFollowUp(QStringLiteral("stream"), noAttachments);
        state.startAgentRecording(false, std::nullopt, std::nullopt);
        QCOMPARE(state.agentPhase(), AgentPhase::Generating);
        // No second recording was started.
        QCOMPARE(h.recorderStarts(), 1);
        // The refused follow-up was not stored.
        QCOMPARE(h.t.agentConversationStore->conversation(conversation)->messages.size(), 1);
        // Give a second request the time to arrive, were one sent.
        QTest::qWait(300);
        // Still only the first request.
        QCOMPARE(requestLines(m_agentLog).size(), 1);
    }

    void deliveryKeepsRunActive()
    {
        CommandHarness h;
        AppState &state = h.start();
        bool refusedDuringDelivery = false;
        // -1 shows whether the handler ran at all.
        int startsDuringDelivery = -1;
        // The moment the answer is in and its delivery begins, the user presses again.
        connect(&state, &AppState::agentResultTextChanged, this, [&] {
            // At that moment the Command is busy and not yet completed, so the presses below are
            // refused.
            refusedDuringDelivery = state.isCommandBusy() && state.agentPhase() != AgentPhase::Completed;
            state.startAgentRecording(false, std::nullopt, std::nullopt);
            state.submitAgentFollowUp(QStringLiteral("stream"), noAttachments);
            startsDuringDelivery = h.recorderStarts();
        });
        runCommand(h, "stream");
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);
        QVERIFY(refusedDuringDelivery);
        // Only the first recording had started.
        QCOMPARE(startsDuringDelivery, 1);
        QCOMPARE(h.recorderStarts(), 1);
        // The delivery went on and pasted.
        QCOMPARE(h.desktop.field.value, QStringLiteral("Hello Hello, world new world"));
        QCOMPARE(h.t.agentConversationStore->conversations().first().messages.size(), 2);
        // The refused follow-up sent no request.
        QCOMPARE(requestLines(m_agentLog).size(), 1);
    }

    void cancelShortcutFollowsTheRun()
    {
        CommandHarness h;
        AppState &state = h.start();
        runCommand(h, "stream");
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);
        // No shortcut once a run is done.
        QVERIFY(!h.cancelRegistered());

        bool registeredWhileRunning = false;
        // Samples the registration while the follow-up is generating.
        connect(&state, &AppState::agentStreamedTextChanged, this, [&] {
            if (state.agentPhase() == AgentPhase::Generating)
                registeredWhileRunning = registeredWhileRunning || h.cancelRegistered();
        });
        state.submitAgentFollowUp(QStringLiteral("stream"), noAttachments);
        // Registered as soon as the follow-up is submitted.
        QVERIFY(h.cancelRegistered());
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);
        QVERIFY(registeredWhileRunning);
        // And released once it completes.
        QVERIFY(!h.cancelRegistered());
    }

    void followUpSetsPhaseAtOnceAndClearsStaleBanner()
    {
        CommandHarness h;
        AppState &state = h.start();
        runCommand(h, "stream");
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);
        const QUuid conversation = *state.activeAgentConversationID();
        // A follow-up that failed leaves its banner.
        state.submitAgentFollowUp(QStringLiteral("error"), noAttachments);
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Error, runWait);
        QVERIFY(state.errorResolution());

        // Padded with spaces; it is stored trimmed.
        state.submitAgentFollowUp(QStringLiteral("  stream  "), noAttachments);
        // The phase changes at the submit, with no wait.
        QCOMPARE(state.agentPhase(), AgentPhase::LoadingModel);
        // A second submit in the same turn of the loop is refused.
        state.submitAgentFollowUp(QStringLiteral("stream"), noAttachments);
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);
        // The new answer clears the old banner.
        QVERIFY(!state.errorResolution());

        const auto messages = h.t.agentConversationStore->conversation(conversation)->messages;
        // Instruction, answer, failed follow-up with no answer, "stream", answer: five messages.
        QCOMPARE(messages.size(), 5);
        QCOMPARE(messages[3].text, QStringLiteral("stream"));
        const auto requests = requestLines(m_agentLog);
        // run, then two continue requests.
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests[2].value(QStringLiteral("command")).toString(), QStringLiteral("continue"));
        // All three in one conversation.
        QCOMPARE(requests[2].value(QStringLiteral("conversationID")), requests[0].value(QStringLiteral("conversationID")));
    }

    // ---- Follow-ups and result actions ----

    void blankFollowUpDoesNothing()
    {
        CommandHarness h;
        AppState &state = h.start();
        runCommand(h, "stream");
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);
        // White space only is ignored.
        state.submitAgentFollowUp(QStringLiteral(" \n "), noAttachments);
        // No phase change and nothing stored.
        QCOMPARE(state.agentPhase(), AgentPhase::Completed);
        QCOMPARE(h.t.agentConversationStore->conversations().first().messages.size(), 2);
    }

    void spokenFollowUpKeepsProfile()
    {
        CommandHarness h;
        AgentSettings settings;
        // One profile with its own instructions.
        settings.promptProfiles = {AgentPromptProfile{QUuid::createUuid(), QStringLiteral("Email"),
                                                      QStringLiteral("Write it as a friendly email."), {}}};
        h.setAgentSettings(settings);
        AppState &state = h.start();

        // The profile is chosen at the press by its ID.
        state.startAgentRecording(false, std::nullopt, state.agentSettings().promptProfiles.first().id);
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Listening, runWait);
        // The profile's name is shown while listening.
        QCOMPARE(state.agentPhaseDetail(), QStringLiteral("Email"));
        h.willHear("stream");
        state.stopAgentAndRun();
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);

        // Started in the same way as in aFollowUpOfAFailedTurnRunsAgain.
        state.startAgentFollowUpRecording();
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Listening, runWait);
        h.willHear("stream again");
        state.startAgentFollowUpRecording();
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);

        const auto requests = requestLines(m_agentLog);
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[1].value(QStringLiteral("command")).toString(), QStringLiteral("continue"));
        // The follow-up carries the profile's instructions, so the profile is kept.
        QVERIFY(requests[1].value(QStringLiteral("trustedInstructions")).toString().contains(QStringLiteral("friendly email")));
        QCOMPARE(h.t.agentConversationStore->conversations().size(), 1);
        // Two turns in one conversation.
        QCOMPARE(h.t.agentConversationStore->conversations().first().messages.size(), 4);
    }

    void typedFollowUpWithoutTargetWaitsForPaste()
    {
        CommandHarness h;
        AppState &state = h.start();
        // A conversation from an earlier session: nothing captured in this one.
        const QUuid id = QUuid::createUuid();
        // Stored directly, as if saved in an earlier session.
        h.t.agentConversationStore->createConversation(id, QStringLiteral("earlier"), {}, QStringLiteral("Fixture"));
        h.t.agentConversationStore->addAssistantMessage(QStringLiteral("earlier answer"), id);
        state.openAgentConversation(id);
        // The follow-up has no target captured in this session.
        state.submitAgentFollowUp(QStringLiteral("stream"), noAttachments);
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);
        // With no target, the answer waits for a manual paste.
        QVERIFY(state.agentResultNeedsPaste());
        QCOMPARE(h.t.agentConversationStore->conversation(id)->lastPastedText, std::nullopt);
        // The answer is copied, and no keystroke is sent.
        QCOMPARE(h.desktop.clipboard->text(), std::optional(QStringLiteral("Hello, world")));
        QVERIFY(h.desktop.keystrokes->sent.isEmpty());
    }

    void copyAndPasteResult()
    {
        CommandHarness h;
        AgentSettings settings;
        settings.automaticPaste = false;
        settings.copyResult = false;
        h.setAgentSettings(settings);
        AppState &state = h.start();

        // Before any answer, copying does nothing.
        state.copyAgentResult(); // nothing to copy yet
        // The clipboard was never written.
        QCOMPARE(h.desktop.clipboard->changeCount(), 0);

        runCommand(h, "stream");
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);
        // Neither pasted nor copied.
        QCOMPARE(h.desktop.field.value, QStringLiteral("Hello brave new world"));

        // Without Accessibility a paste does nothing at all, not even a copy.
        h.t.permissions.accessibility = false;
        const qint64 changes = h.desktop.clipboard->changeCount();
        // Without accessibility, the paste does not even copy.
        state.pasteAgentResult();
        QCOMPARE(h.desktop.clipboard->changeCount(), changes);
        h.t.permissions.accessibility = true;

        // A paste the application never receives leaves the answer waiting to be
        // pasted; one that arrives clears that.
        h.desktop.keystrokes->delivers = false;
        // The keystroke is not delivered, so the answer still needs a paste.
        state.pasteAgentResult();
        QTRY_VERIFY_WITH_TIMEOUT(state.agentResultNeedsPaste(), runWait);
        QCOMPARE(h.desktop.field.value, QStringLiteral("Hello brave new world"));
        h.desktop.keystrokes->delivers = true;
        state.pasteAgentResult();
        // Delivered now: the answer replaces "brave" in the field.
        QTRY_COMPARE_WITH_TIMEOUT(h.desktop.field.value, QStringLiteral("Hello Hello, world new world"), runWait);
        QTRY_VERIFY_WITH_TIMEOUT(!state.agentResultNeedsPaste(), runWait);

        h.desktop.clipboard->writeByOtherProgram({textItem(QStringLiteral("other"))});
        // Copying writes the answer over the other program's text.
        state.copyAgentResult();
        QCOMPARE(h.desktop.clipboard->text(), std::optional(QStringLiteral("Hello, world")));
        // Copying alone does not change whether a paste is waited for.
        QVERIFY(!state.agentResultNeedsPaste());
    }

    void openAndDeleteConversation()
    {
        CommandHarness h;
        AppState &state = h.start();
        runCommand(h, "stream");
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);
        const QUuid id = *state.activeAgentConversationID();
        // The last panel call is the toast for this conversation.
        QCOMPARE(h.panelCalls().last(), QStringLiteral("showResult ") + id.toString(QUuid::WithoutBraces).toUpper());

        h.t.resultPanel->calls.clear();
        state.openAgentConversation(id);
        // A hidden panel is centred before it is presented.
        QCOMPARE(h.panelCalls(), (QStringList{QStringLiteral("hideResult"), QStringLiteral("centre"), QStringLiteral("present")}));
        QVERIFY(state.agentPanelVisible());
        // The window is activated along with the panel.
        QVERIFY(h.t.windows.calls.contains(QStringLiteral("activate")));
        h.t.resultPanel->calls.clear();
        state.openAgentConversation(id);
        // Already visible: it stays where the user put it.
        QCOMPARE(h.panelCalls(), (QStringList{QStringLiteral("hideResult"), QStringLiteral("present")}));

        const QString folder = h.t.agentConversationStore->attachmentFolder(id);
        // Deleting also removes the conversation's attachment folder.
        state.deleteAgentConversation(id);
        QVERIFY(!h.t.agentConversationStore->conversation(id));
        // The active conversation is cleared.
        QCOMPARE(state.activeAgentConversationID(), std::nullopt);
        QVERIFY(!QDir(folder).exists());
        // The runtime is told to remove its turns too (its selected text included).
        const FakeAgentLog log(m_agentLog);
        // The second turns request is the one for this deletion.
        QTRY_COMPARE_WITH_TIMEOUT(log.turnsRequests().size(), 2, runWait);
        const QJsonObject forget = log.turnsRequests().last();
        QCOMPARE(forget.value(QStringLiteral("command")).toString(), QStringLiteral("forgetTurns"));
        QCOMPARE(forget.value(QStringLiteral("sessionPath")).toString(), AppPaths::agentSessions());
        // Only the deleted conversation's ID.
        QCOMPARE(forget.value(QStringLiteral("conversationIDs")).toArray(),
                 QJsonArray{id.toString(QUuid::WithoutBraces).toUpper()});
    }

    void theRuntimeKeepsTheTurnsOfTheStoredConversationsOnly_data()
    {
        // Whether the store reads its file in the background.
        QTest::addColumn<bool>("inBackground");
        QTest::newRow("conversations read at once") << false;
        QTest::newRow("conversations read in the background") << true;
    }

    void theRuntimeKeepsTheTurnsOfTheStoredConversationsOnly()
    {
        // Turns of conversations deleted while the runtime could not hear of it go at start,
        // once the conversations have been read.
        QFETCH(bool, inBackground);
        CommandHarness h;
        h.t.conversationsLoadInBackground = inBackground;
        QUuid kept;
        {
            // A conversation stored before this start.
            AgentConversationStore::Options options = AgentConversationStore::defaultOptions();
            // The same file and attachments folder the harness's store will use.
            options.filePath = h.t.folder.filePath(QStringLiteral("conversations.json"));
            options.attachmentsRoot = h.t.folder.filePath(QStringLiteral("attachments"));
            AgentConversationStore earlier(options);
            // The store goes at the end of this block, so its file is written before start.
            kept = earlier.createConversation(QUuid::createUuid(), QStringLiteral("Kept"), {}, QStringLiteral("Fixture"));
        }
        h.start();
        // The conversation is read at start.
        QTRY_COMPARE_WITH_TIMEOUT(h.t.agentConversationStore->conversations().size(), 1, runWait);
        const FakeAgentLog log(m_agentLog);
        QTRY_COMPARE_WITH_TIMEOUT(log.turnsRequests().size(), 1, runWait);
        const QJsonObject keep = log.turnsRequests().first();
        QCOMPARE(keep.value(QStringLiteral("command")).toString(), QStringLiteral("keepTurns"));
        QCOMPARE(keep.value(QStringLiteral("sessionPath")).toString(), AppPaths::agentSessions());
        // The runtime is told to keep the stored conversation's turns.
        QCOMPARE(keep.value(QStringLiteral("conversationIDs")).toArray(),
                 QJsonArray{kept.toString(QUuid::WithoutBraces).toUpper()});
    }

    void aCommandFinishedBeforeTheConversationsAreReadIsSavedWithThem()
    {
        // The program reads its conversations in the background; here the file is held
        // unread until the Command has finished and its answer is pasted.
        CommandHarness h;
        h.t.conversationsLoadInBackground = true;
        const QString path = h.t.folder.filePath(QStringLiteral("conversations.json"));
        QByteArray stored;
        QUuid earlier;
        {
            AgentConversationStore::Options options = AgentConversationStore::defaultOptions();
            // A different file, so conversations.json is free for the pipe.
            options.filePath = h.t.folder.filePath(QStringLiteral("earlier.json"));
            options.attachmentsRoot = h.t.folder.filePath(QStringLiteral("attachments"));
            AgentConversationStore store(options);
            earlier = store.createConversation(QUuid::createUuid(), QStringLiteral("Earlier"), {}, QStringLiteral("Mail"));
            // The bytes the held pipe will hand over later.
            stored = readAll(options.filePath).toUtf8();
            // Removed so that only the pipe's content reaches the store.
            QVERIFY(QFile::remove(options.filePath));
        }
        // Made before start, so the store's read of conversations.json waits on it.
        HeldFile held(path);
        QVERIFY(held.isMade());
        AppState &state = h.start();
        runCommand(h, "stream");
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);
        AgentConversationStore &conversations = *h.t.agentConversationStore;
        // The Command ended while the file was still unread.
        QVERIFY(!conversations.isLoaded());
        // The Command's conversation is the only one the store holds so far.
        QCOMPARE(conversations.conversations().size(), 1);
        const AgentConversation command = conversations.conversations().first();
        QCOMPARE(command.messages.size(), 2);
        QCOMPARE(command.lastPastedText, std::optional(QStringLiteral("Hello, world")));
        // Nothing is written over the unread file, and the runtime keeps every turn meanwhile.
        QVERIFY(held.isUntouched());
        const FakeAgentLog log(m_agentLog);
        // No turns request yet.
        QVERIFY(log.turnsRequests().isEmpty());

        // The earlier store's bytes reach the waiting reader.
        QVERIFY(held.release(stored));
        QTRY_VERIFY_WITH_TIMEOUT(conversations.isLoaded(), runWait);
        const auto ids = [](const QList<AgentConversation> &list) {
            QList<QUuid> result;
            for (const AgentConversation &conversation : list)
                result.append(conversation.id);
            return result;
        };
        // The Command's conversation first, then the earlier one.
        QCOMPARE(ids(conversations.conversations()), (QList<QUuid>{command.id, earlier}));
        // One file holds both, the Command's as it ended.
        AgentConversationStore::Options options = AgentConversationStore::defaultOptions();
        options.filePath = path;
        options.attachmentsRoot = h.t.folder.filePath(QStringLiteral("attachments"));
        // A new store reads the file from disk.
        AgentConversationStore reread(options);
        QCOMPARE(ids(reread.conversations()), (QList<QUuid>{command.id, earlier}));
        const AgentConversation saved = *reread.conversation(command.id);
        QCOMPARE(saved.messages.size(), 2);
        QCOMPARE(saved.messages.last().text, QStringLiteral("Hello, world"));
        QCOMPARE(saved.lastPastedText, command.lastPastedText);
        // Listed with QDir::System too, so no second conversations file of any type is left beside
        // it.
        QCOMPARE(QDir(h.t.folder.path()).entryList({QStringLiteral("conversations*")}, QDir::Files | QDir::System),
                 QStringList{QStringLiteral("conversations.json")});
        // Now the runtime hears which conversations there are: both.
        QTRY_COMPARE_WITH_TIMEOUT(log.turnsRequests().size(), 1, runWait);
        const QJsonObject keep = log.turnsRequests().first();
        QCOMPARE(keep.value(QStringLiteral("command")).toString(), QStringLiteral("keepTurns"));
        QCOMPARE(keep.value(QStringLiteral("conversationIDs")).toArray(),
                 (QJsonArray{command.id.toString(QUuid::WithoutBraces).toUpper(),
                             earlier.toString(QUuid::WithoutBraces).toUpper()}));
    }

    void theRuntimeKeepsEveryTurnWhileTheConversationsCannotBeRead()
    {
        // Set aside, they may come back; their turns must still be there then.
        CommandHarness h;
        QFile file(h.t.folder.filePath(QStringLiteral("conversations.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // An unterminated JSON array, so the file cannot be read.
        file.write("[{\"not\": \"a conversation\"");
        file.close();
        AppState &state = h.start();
        runCommand(h, "stream");
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);
        // The runtime is never told which turns to keep.
        QVERIFY(FakeAgentLog(m_agentLog).turnsRequests().isEmpty());
    }

    void aRuntimeWarningIsToldWithTheAnswer_data()
    {
        QTest::addColumn<bool>("notify");
        QTest::newRow("with the completion notice") << true;
        QTest::newRow("when no notice is wanted") << false;
    }

    void aRuntimeWarningIsToldWithTheAnswer()
    {
        // A turn the runtime could not keep cannot be continued: the user hears of it.
        QFETCH(bool, notify);
        CommandHarness h;
        AgentSettings settings;
        // Whether a completion notice is wanted.
        settings.notifyOnCompletion = notify;
        h.setAgentSettings(settings);
        AppState &state = h.start();
        // A generating phase, then a warning and the answer.
        runCommand(h, "raw "
                      R"({"version":1,"requestID":"{id}","kind":"phase","phase":"generating"})"
                      " || "
                      R"({"version":1,"requestID":"{id}","kind":"warning","text":"Command could not save this turn."})"
                      " || "
                      R"({"version":1,"requestID":"{id}","kind":"completed","text":"Done"})");
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);
        // In the notification only for a user who wants one.
        QCOMPARE(h.t.fakes.notifications->shown.size(), notify ? 1 : 0);
        if (notify)
            QCOMPARE(h.t.fakes.notifications->shown.first().body,
                     AgentCompletionNotice::body(true, true, QStringLiteral("Fixture")) +
                         QStringLiteral("\nCommand could not save this turn."));
        // And in the banner, for a desktop with no notification server; the next Command keeps it.
        QVERIFY(state.errorResolution().has_value());
        QCOMPARE(state.errorResolution()->message, QStringLiteral("Command could not save this turn."));
        // The banner leads to the Command settings.
        QCOMPARE(state.errorResolution()->destination, ErrorResolutionDestination::commandSettings());
    }

    void aRuntimeWarningIsToldWithTheError()
    {
        CommandHarness h;
        AppState &state = h.start();
        // A warning before an error.
        runCommand(h, "raw "
                      R"({"version":1,"requestID":"{id}","kind":"warning","text":"The store was moved aside."})"
                      " || "
                      R"({"version":1,"requestID":"{id}","kind":"error","text":"The earlier turns are gone."})");
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Error, runWait);
        // On one line: the overlay, the banner and History draw one.
        QCOMPARE(state.agentPhaseDetail(), QStringLiteral("The earlier turns are gone. The store was moved aside."));
    }

    void screenshotAttachmentNeedsImageModel()
    {
        CommandHarness h;
        AppState &state = h.start();
        // Asked directly, with the default text model.
        const auto result = awaitTask(state.captureAgentScreenshotAttachment());
        QVERIFY(!result.ok());
        QCOMPARE(result.error(), QStringLiteral("Switch to an image-capable model to include a screenshot."));
        // Refused before any window was grabbed.
        QCOMPARE(h.desktop.capture->grabbedWindow, quint64(0));
    }
};

// Runs without a GUI application object.
QTEST_GUILESS_MAIN(CommandFlowTest)
#include "tst_command_flow.moc"
