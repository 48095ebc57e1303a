/*
 * Checks the rules in AgentCommandRules that decide whether a Command may start, what status text
 * it shows, where a capture failure sends the user, and how a run request, progress value and
 * moved attachment list are built. Most checks are data-driven: each `_data` slot declares QTest
 * columns and adds rows, and the matching slot of the same name reads each row back with QFETCH.
 * Helpers in the anonymous namespace build the fixtures. `ready()` gives a state with nothing
 * missing, and rows then switch off one or two fields to reach one refusal. Only `moveAttachments`
 * touches the file system, and it does so inside a QTemporaryDir.
 */
#include "Command/AgentCommandRules.h"
#include "Command/AgentCaptureError.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace sorvane;
using namespace sorvane::AgentCommandRules;

// Registering these types with QMetaType lets QTest::addColumn and QFETCH carry StartConditions
// and an optional Refusal as row values; without it the startRefusal rows would not compile.
Q_DECLARE_METATYPE(sorvane::AgentCommandRules::StartConditions)
Q_DECLARE_METATYPE(std::optional<sorvane::AgentCommandRules::Refusal>)

namespace {

// Every descriptor gets id "tiny" and name "Tiny", so messages such as "Download Tiny before using
// it." and "Loading Tiny" come from this name. The images and projector flags are independent,
// which lets runRequest build a model that ships a projector but cannot take images.
AgentModelDescriptor model(AgentModelProvider provider, bool images = false, bool projector = false)
{
    AgentModelDescriptor descriptor;
    descriptor.id = QStringLiteral("tiny");
    descriptor.name = QStringLiteral("Tiny");
    descriptor.provider = provider;
    descriptor.capabilities.images = images;
    // Only LlamaCPP descriptors get files: the weights file always, and the projector only when
    // asked. Cloud and on-device descriptors have no artifacts, so runRequest expects no modelPath
    // for them.
    if (provider == AgentModelProvider::LlamaCPP) {
        AgentModelArtifact weights;
        weights.fileName = QStringLiteral("tiny.gguf");
        descriptor.artifacts.append(weights);
        if (projector) {
            AgentModelArtifact vision;
            vision.fileName = QStringLiteral("mmproj.gguf");
            vision.role = AgentModelArtifact::Role::VisionProjector;
            descriptor.artifacts.append(vision);
        }
    }
    return descriptor;
}

// Everything in place for a Command with a local model.
StartConditions ready()
{
    // The model is local, so cloudKeyConfigured being false must not cause a refusal; each
    // startRefusal row starts from this state.
    StartConditions c;
    c.microphoneGranted = true;
    c.accessibilityGranted = true;
    c.model = model(AgentModelProvider::LlamaCPP);
    c.cloudKeyConfigured = false;
    c.modelAvailable = true;
    c.speechModelAvailable = true;
    return c;
}

// Builds the expected refusal from a UTF-8 literal, so rows can be compared by message text and
// destination.
Refusal refusal(const char *message, ErrorResolutionDestination destination)
{
    return Refusal{QString::fromUtf8(message), destination};
}

RunLocations locations()
{
    // The model folder is the prefix of the expected "/data/AgentModels/tiny/tiny.gguf", and the
    // session folder is what runRequest expects to find in sessionPath.
    return RunLocations{QStringLiteral("/data/AgentModels/tiny"), QStringLiteral("/lib/llama-server"), std::nullopt,
                        QStringLiteral("/data/Sessions")};
}

} // namespace

class CommandRulesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // `c` is reused from row to row on purpose. Rows that do not reset it with `ready()` inherit
    // the changes made by the rows before them, so the row order matters.
    void startRefusal_data()
    {
        QTest::addColumn<StartConditions>("conditions");
        QTest::addColumn<std::optional<Refusal>>("expected");

        QTest::newRow("ready") << ready() << std::optional<Refusal>();
        StartConditions c = ready();
        c.microphoneGranted = false;
        c.accessibilityGranted = false;
        // Both permissions are denied, yet only the microphone message is expected. This shows the
        // microphone is checked before accessibility.
        QTest::newRow("microphone first")
            << c << std::optional(refusal("Microphone access is required.", ErrorResolutionDestination::permissions()));

        c = ready();
        c.accessibilityGranted = false;
        // With both settings switches at their defaults, the accessibility message names both
        // selected text and paste. The rows that follow turn one switch off at a time to get each
        // narrower message.
        QTest::newRow("accessibility, both switches")
            << c
            << std::optional(refusal("Accessibility access is required for selected-text context and automatic paste.",
                                     ErrorResolutionDestination::permissions()));
        // accessibilityGranted is still false from the row above. Only automaticPaste changes
        // here, leaving includeSelectedText on.
        c.settings.automaticPaste = false;
        QTest::newRow("accessibility, selected text")
            << c
            << std::optional(refusal("Accessibility access is required to send selected text to Command.",
                                     ErrorResolutionDestination::permissions()));
        c.settings.automaticPaste = true;
        c.settings.includeSelectedText = false;
        QTest::newRow("accessibility, paste")
            << c
            << std::optional(refusal("Accessibility access is required for automatic paste.",
                                     ErrorResolutionDestination::permissions()));
        // Both switches are now off, so missing accessibility no longer blocks the start and the
        // row expects no refusal.
        c.settings.automaticPaste = false;
        QTest::newRow("accessibility not needed") << c << std::optional<Refusal>();

        // A desktop where no keystroke can paste: automatic paste only copies, so it asks
        // nothing; selected text still needs the accessibility bus.
        c = ready();
        c.accessibilityGranted = false;
        // With pasteKeystrokes false, automatic paste alone asks for nothing. That is why the
        // message drops to the selected-text wording even though both switches are on.
        c.pasteKeystrokes = false;
        QTest::newRow("no keystroke path, both switches")
            << c
            << std::optional(refusal("Accessibility access is required to send selected text to Command.",
                                     ErrorResolutionDestination::permissions()));
        c.settings.includeSelectedText = false;
        QTest::newRow("no keystroke path, paste") << c << std::optional<Refusal>();

        c = ready();
        // The model is optional; clearing it gives the "Choose a writing model." refusal before
        // any later check can run.
        c.model.reset();
        QTest::newRow("no writing model")
            << c << std::optional(refusal("Choose a writing model.", ErrorResolutionDestination::commandModels()));

        c = ready();
        // Asking for a screenshot with a model whose capabilities.images is false is refused. The
        // next row passes `images = true` to show that the same state is then accepted.
        c.includeScreenshot = true;
        QTest::newRow("screenshot with a text model")
            << c
            << std::optional(refusal("Switch to an image-capable model to include a screenshot.",
                                     ErrorResolutionDestination::commandModels()));
        c.model = model(AgentModelProvider::LlamaCPP, true);
        QTest::newRow("screenshot with an image model") << c << std::optional<Refusal>();

        c = ready();
        // Each cloud provider gets its own message, and an apiKeys destination for the matching
        // AgentWritingProvider. `cloudKeyConfigured` stays false across these three rows until the
        // key row sets it.
        c.model = model(AgentModelProvider::Gemini);
        QTest::newRow("gemini without key")
            << c
            << std::optional(refusal("Add your Gemini API key before using this model.",
                                     ErrorResolutionDestination::apiKeys(AgentWritingProvider::Gemini)));
        c.model = model(AgentModelProvider::OpenAI);
        QTest::newRow("openai without key")
            << c
            << std::optional(refusal("Add your OpenAI API key before using this model.",
                                     ErrorResolutionDestination::apiKeys(AgentWritingProvider::OpenAI)));
        c.model = model(AgentModelProvider::Mistral);
        QTest::newRow("mistral without key")
            << c
            << std::optional(refusal("Add your Mistral API key before using this model.",
                                     ErrorResolutionDestination::apiKeys(AgentWritingProvider::Mistral)));
        c.cloudKeyConfigured = true;
        QTest::newRow("mistral with key") << c << std::optional<Refusal>();

        c = ready();
        // A local model that is not downloaded is refused with its descriptor name in the text and
        // sent to the Command models.
        c.cloudKeyConfigured = false;
        c.modelAvailable = false;
        QTest::newRow("local model not downloaded")
            << c << std::optional(refusal("Download Tiny before using it.", ErrorResolutionDestination::commandModels()));

        c = ready();
        // Every other condition is met, so this isolates the speech-model check and its
        // dictation-models destination.
        c.speechModelAvailable = false;
        QTest::newRow("speech model missing")
            << c
            << std::optional(refusal("Download the selected speech model first.",
                                     ErrorResolutionDestination::dictationModels()));
    }
    void startRefusal()
    {
        QFETCH(StartConditions, conditions);
        QFETCH(std::optional<Refusal>, expected);
        const auto refused = AgentCommandRules::startRefusal(conditions);
        // If the presence does not match, QCOMPARE leaves the test here. That keeps the
        // dereferences below from running on an empty optional.
        QCOMPARE(refused.has_value(), expected.has_value());
        if (expected) {
            QCOMPARE(refused->message, expected->message);
            QVERIFY(refused->destination == expected->destination);
        }
    }

    // A profile whose name is only whitespace counts as having no name. For it, an attached window
    // wins over the default prompt text. A named profile wins over the attached window and is
    // returned untrimmed, with its spaces kept. An unknown id or nullopt falls back just like the
    // blank profile.
    void listeningDetail()
    {
        AgentSettings settings;
        AgentPromptProfile blank{QUuid::createUuid(), QStringLiteral("  \n"), {}, {}};
        AgentPromptProfile email{QUuid::createUuid(), QStringLiteral(" Email "), {}, {}};
        settings.promptProfiles = {blank, email};
        QCOMPARE(AgentCommandRules::listeningDetail(settings, blank.id, false), QStringLiteral("Speak your writing instruction"));
        QCOMPARE(AgentCommandRules::listeningDetail(settings, blank.id, true), QStringLiteral("Window attached"));
        QCOMPARE(AgentCommandRules::listeningDetail(settings, email.id, true), QStringLiteral(" Email "));
        QCOMPARE(AgentCommandRules::listeningDetail(settings, QUuid::createUuid(), false),
                 QStringLiteral("Speak your writing instruction"));
        QCOMPARE(AgentCommandRules::listeningDetail(settings, std::nullopt, true), QStringLiteral("Window attached"));
    }

    // The on-device model gets fixed text that does not include its name. A local model shows
    // "Loading" with its name. Cloud models show "Connecting to", the provider, a middle dot and
    // the model name.
    void loadingDetail_data()
    {
        QTest::addColumn<AgentModelDescriptor>("descriptor");
        QTest::addColumn<QString>("expected");
        QTest::newRow("on-device") << model(AgentModelProvider::AppleSystem) << "Checking the on-device model";
        QTest::newRow("local") << model(AgentModelProvider::LlamaCPP) << "Loading Tiny";
        QTest::newRow("openai") << model(AgentModelProvider::OpenAI) << "Connecting to OpenAI · Tiny";
        QTest::newRow("gemini") << model(AgentModelProvider::Gemini) << "Connecting to Gemini · Tiny";
        QTest::newRow("mistral") << model(AgentModelProvider::Mistral) << "Connecting to Mistral · Tiny";
    }
    void loadingDetail()
    {
        QFETCH(AgentModelDescriptor, descriptor);
        QFETCH(QString, expected);
        QCOMPARE(AgentCommandRules::loadingDetail(descriptor), expected);
    }

    void captureFailureDestination()
    {
        // Only a denied screen recording leads to the permissions destination. Every other capture
        // error in the loop below, including those carrying a path or a reason, leads to the
        // Command settings.
        QVERIFY(AgentCommandRules::captureFailureDestination(AgentCaptureError::screenRecordingDenied())
                == ErrorResolutionDestination::permissions());
        for (const AgentCaptureError &error :
             {AgentCaptureError::noQualifyingWindow(), AgentCaptureError::imageCaptureFailed(),
              AgentCaptureError::encodingFailed(), AgentCaptureError::folderCreationFailed(QStringLiteral("/x")),
              AgentCaptureError::writeFailed(QStringLiteral("disk full"))})
            QVERIFY(AgentCommandRules::captureFailureDestination(error) == ErrorResolutionDestination::commandSettings());
    }

    // In the string columns, an empty string means the request field is expected to be absent, not
    // present and empty.
    void runRequest_data()
    {
        QTest::addColumn<AgentModelDescriptor>("descriptor");
        QTest::addColumn<bool>("continuation");
        QTest::addColumn<QString>("modelPath");
        QTest::addColumn<QString>("projectorPath");
        QTest::addColumn<QString>("cloudKey");
        QTest::addColumn<QString>("effort");

        QTest::newRow("local run") << model(AgentModelProvider::LlamaCPP) << false << "/data/AgentModels/tiny/tiny.gguf"
                                   << "" << "" << "";
        QTest::newRow("local image model, continued")
            << model(AgentModelProvider::LlamaCPP, true, true) << true << "/data/AgentModels/tiny/tiny.gguf"
            << "/data/AgentModels/tiny/mmproj.gguf" << "" << "";
        // The descriptor ships a projector file but images is false, so no projectorPath is
        // expected. The projector is sent only for image-capable models.
        QTest::newRow("projector of a text-only model unused")
            << model(AgentModelProvider::LlamaCPP, false, true) << false << "/data/AgentModels/tiny/tiny.gguf" << ""
            << "" << "";
        QTest::newRow("on-device") << model(AgentModelProvider::AppleSystem) << false << "" << "" << "" << "";
        QTest::newRow("openai") << model(AgentModelProvider::OpenAI) << false << "" << "" << "sk-test-key" << "high";
        QTest::newRow("gemini continued") << model(AgentModelProvider::Gemini) << true << "" << "" << "AIza-key" << "low";
        // Mistral expects "automatic" even though the test sets no Mistral effort in the settings.
        QTest::newRow("mistral") << model(AgentModelProvider::Mistral) << false << "" << "" << "m-key" << "automatic";
    }
    void runRequest()
    {
        QFETCH(AgentModelDescriptor, descriptor);
        QFETCH(bool, continuation);
        QFETCH(QString, modelPath);
        QFETCH(QString, projectorPath);
        QFETCH(QString, cloudKey);
        QFETCH(QString, effort);

        AgentSettings settings;
        // OpenAI and Gemini get different effort values, so each row shows which provider's
        // setting the request read.
        settings.openAIReasoningEffort = AgentReasoningEffort::High;
        settings.geminiReasoningEffort = AgentReasoningEffort::Low;
        settings.personalContext = QString();
        const AgentPromptProfile profile{QUuid::createUuid(), QStringLiteral("Email"),
                                         QStringLiteral("Write as an email."), {}};
        settings.promptProfiles = {profile};

        RunInput input;
        input.requestID = QUuid::createUuid();
        input.conversationID = QUuid::createUuid();
        input.isContinuation = continuation;
        input.instruction = QStringLiteral("Shorter");
        AgentContextAttachment selected;
        selected.id = QUuid::createUuid();
        selected.text = QStringLiteral("the text");
        input.attachments = {selected};
        input.profileID = profile.id;
        // A key offered for a local model is never sent.
        input.cloudKey = cloudKey.isEmpty() ? QStringLiteral("stray-key") : cloudKey;

        const AgentRuntimeRequest request = AgentCommandRules::runRequest(input, descriptor, settings, locations());
        QCOMPARE(request.version, 1);
        QCOMPARE(request.requestID, input.requestID);
        // A continuation swaps the protocol command from Run to Continue. The conversationID is
        // sent in both cases.
        QCOMPARE(request.command, continuation ? AgentProtocolCommand::Continue : AgentProtocolCommand::Run);
        QCOMPARE(request.conversationID, std::optional(input.conversationID));
        QVERIFY(request.model == descriptor);
        QCOMPARE(request.instruction, std::optional(QStringLiteral("Shorter")));
        // The trusted instructions must equal what the settings compose for the chosen profile,
        // and must contain that profile's prompt text.
        QCOMPARE(request.trustedInstructions, std::optional(settings.composedTrustedInstructions(profile.id)));
        QVERIFY(request.trustedInstructions->contains(QStringLiteral("Write as an email.")));
        QVERIFY(request.attachments == input.attachments);
        QCOMPARE(request.modelPath.value_or(QString()), modelPath);
        // The check for presence stops a request that holds an empty string from passing where an
        // absent path is expected.
        QCOMPARE(request.modelPath.has_value(), !modelPath.isEmpty());
        QCOMPARE(request.projectorPath.value_or(QString()), projectorPath);
        QCOMPARE(request.projectorPath.has_value(), !projectorPath.isEmpty());
        // The llama-server path from locations() is expected on every row, including cloud and
        // on-device rows.
        QCOMPARE(request.llamaServerPath, std::optional(QStringLiteral("/lib/llama-server")));
        QVERIFY(!request.appleBridgePath);
        QCOMPARE(request.sessionPath, std::optional(QStringLiteral("/data/Sessions")));
        QCOMPARE(request.cloudAPIKey.value_or(QString()), cloudKey);
        QCOMPARE(request.cloudAPIKey.has_value(), !cloudKey.isEmpty());
        // The personal context goes even when empty.
        QCOMPARE(request.personalContext, std::optional(QString()));
        // An empty personal context must still be written into the JSON by `toJson`, not left out.
        QVERIFY(request.toJson().contains(QStringLiteral("personalContext")));
        // toText turns the effort enum into the strings used by the rows, such as "high" or
        // "automatic".
        QCOMPARE(request.reasoningEffort ? toText(*request.reasoningEffort) : QString(), effort);
        QVERIFY(!request.ephemeralSession);
    }

    // With no profileID set, the instructions are composed for nullopt and still carry
    // regularCommandPrompt.
    void regularPromptWithoutProfile()
    {
        AgentSettings settings;
        settings.regularCommandPrompt = QStringLiteral("Be brief.");
        RunInput input;
        input.requestID = QUuid::createUuid();
        input.conversationID = QUuid::createUuid();
        const auto request = AgentCommandRules::runRequest(input, model(AgentModelProvider::AppleSystem), settings, locations());
        QCOMPARE(request.trustedInstructions, std::optional(settings.composedTrustedInstructions(std::nullopt)));
        QVERIFY(request.trustedInstructions->contains(QStringLiteral("Be brief.")));
    }

    // These phases only raise the progress value and never lower it. Generating raises it to at
    // least 0.38, so 0.2 becomes 0.38 while 0.5 stays 0.5. LoadingModel raises it to at least
    // 0.08, so 0.04 becomes 0.08 while 0.2 stays 0.2. Completed always gives 1.0, and other phases
    // leave the value as it is.
    void progressAfterPhase_data()
    {
        QTest::addColumn<double>("before");
        QTest::addColumn<AgentPhase>("phase");
        QTest::addColumn<double>("after");
        QTest::newRow("generating raises") << 0.2 << AgentPhase::Generating << 0.38;
        QTest::newRow("generating keeps more") << 0.5 << AgentPhase::Generating << 0.5;
        QTest::newRow("loading raises") << 0.04 << AgentPhase::LoadingModel << 0.08;
        QTest::newRow("loading keeps more") << 0.2 << AgentPhase::LoadingModel << 0.2;
        QTest::newRow("completed") << 0.4 << AgentPhase::Completed << 1.0;
        QTest::newRow("other phases") << 0.3 << AgentPhase::Transcribing << 0.3;
    }
    void progressAfterPhase()
    {
        QFETCH(double, before);
        QFETCH(AgentPhase, phase);
        QFETCH(double, after);
        // QCOMPARE on doubles uses a fuzzy comparison, so 0.38 may match a value computed with
        // rounding error.
        QCOMPARE(AgentCommandRules::progressAfterPhase(before, phase), after);
    }

    // Builds four attachments: selected text with no file, a screenshot inside the pending folder,
    // one whose pending file does not exist, and one pointing at a file outside the pending
    // folder.
    void moveAttachments()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString pending = dir.filePath(QStringLiteral("pending/shot.png"));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("pending"))));
        QFile file(pending);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("png");
        file.close();

        AgentContextAttachment text;
        text.id = QUuid::createUuid();
        text.text = QStringLiteral("selected");
        AgentContextAttachment shot;
        shot.id = QUuid::createUuid();
        shot.kind = AgentAttachmentKind::Screenshot;
        shot.displayName = QStringLiteral("Window");
        shot.filePath = pending;
        // The copy keeps the Screenshot kind and displayName of `shot`, and changes only its id
        // and path.
        AgentContextAttachment missing = shot;
        missing.id = QUuid::createUuid();
        missing.filePath = dir.filePath(QStringLiteral("pending/gone.png"));

        // A file of the user's own, elsewhere, named by an attachment.
        const QString own = dir.filePath(QStringLiteral("Documents/own.png"));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("Documents"))));
        QFile ownFile(own);
        QVERIFY(ownFile.open(QIODevice::WriteOnly));
        ownFile.close();
        AgentContextAttachment foreign = shot;
        foreign.id = QUuid::createUuid();
        foreign.filePath = own;

        const QString pendingFolder = dir.filePath(QStringLiteral("pending"));
        // This target folder is not created beforehand, yet the moved file is expected to exist in
        // it, so moveAttachments must create it.
        const QString folder = dir.filePath(QStringLiteral("Attachments/conversation"));
        const auto moved = AgentCommandRules::moveAttachments({text, shot, missing, foreign}, folder, pendingFolder);
        // The output keeps the same count and order as the input.
        QCOMPARE(moved.size(), 4);
        QVERIFY(moved[0] == text);
        QCOMPARE(moved[1].id, shot.id);
        QCOMPARE(moved[1].displayName, shot.displayName);
        // A moved file keeps its file name under the target folder, and the pending copy is gone
        // afterwards.
        QCOMPARE(moved[1].filePath, std::optional(QDir(folder).absoluteFilePath(QStringLiteral("shot.png"))));
        QVERIFY(QFile::exists(*moved[1].filePath));
        QVERIFY(!QFile::exists(pending));
        // A file that could not be moved is still pointed at its place in the folder.
        QCOMPARE(moved[2].filePath, std::optional(QDir(folder).absoluteFilePath(QStringLiteral("gone.png"))));
        // Never moved, so never deleted with the conversation.
        QVERIFY(moved[3] == foreign);
        // The outside file stays where it is, and its attachment comes back unchanged.
        QVERIFY(QFile::exists(own));
        // An empty list gives an empty result.
        QVERIFY(AgentCommandRules::moveAttachments({}, folder, pendingFolder).isEmpty());
    }
};

// Runs the tests under a QCoreApplication, because none of them needs a GUI.
QTEST_GUILESS_MAIN(CommandRulesTest)
#include "tst_command_rules.moc"
