// The Command flow's decisions behind what is sent and shown: which instructions a
// follow-up carries, which refusals still hold, and texts drawn on one line.
#include "Command/AgentCommandRules.h"

#include <QTest>

using namespace sorvane;
using namespace sorvane::AgentCommandRules;

// Registers these two types with Qt's metatype system so the data tables below can hold them in
// QTest columns and QFETCH can read them back.
Q_DECLARE_METATYPE(sorvane::AgentCommandRules::StartConditions)
Q_DECLARE_METATYPE(sorvane::AgentCommandRules::Refusal)

namespace {

// Each call makes a screenshot attachment with a fresh id, named after the given text and filed
// under /attachments/. The tests compare only the display names, through namesOf.
AgentContextAttachment attachment(const QString &name)
{
    AgentContextAttachment a;
    a.id = QUuid::createUuid();
    a.kind = AgentAttachmentKind::Screenshot;
    a.displayName = name;
    a.filePath = QStringLiteral("/attachments/") + name;
    return a;
}

// A conversation from turns written "user: text [shot]" and "assistant: text".
AgentConversation conversationOf(const QStringList &turns)
{
    AgentConversation conversation;
    conversation.id = QUuid::createUuid();
    for (const QString &turn : turns) {
        AgentMessage message;
        message.id = QUuid::createUuid();
        // Any turn not starting with "user: " becomes an assistant message.
        const bool user = turn.startsWith(QLatin1String("user: "));
        message.role = user ? AgentMessageRole::User : AgentMessageRole::Assistant;
        // The text is what follows the first ": ". For example, "user: Make it formal [shot]"
        // gives "Make it formal [shot]".
        message.text = turn.mid(turn.indexOf(QLatin1String(": ")) + 2);
        // The seven characters " [shot]" are chopped off, and the rest names an attached
        // screenshot. "Make it formal [shot]" becomes the text "Make it formal" with the
        // attachment "Make it formal.png".
        if (message.text.endsWith(QLatin1String(" [shot]"))) {
            message.text.chop(7);
            message.attachments.append(attachment(message.text + QStringLiteral(".png")));
        }
        conversation.messages.append(message);
    }
    return conversation;
}

QStringList namesOf(const QList<AgentContextAttachment> &attachments)
{
    QStringList names;
    for (const AgentContextAttachment &a : attachments)
        names.append(a.displayName);
    return names;
}

// This is the baseline the refusal rows start from: microphone and accessibility granted, an
// OpenAI model chosen with its key configured, and both the writing model and the speech model
// available.
StartConditions ready()
{
    StartConditions c;
    c.microphoneGranted = true;
    c.accessibilityGranted = true;
    AgentModelDescriptor model;
    model.id = QStringLiteral("openai-luna");
    model.name = QStringLiteral("Luna");
    model.provider = AgentModelProvider::OpenAI;
    c.model = model;
    c.cloudKeyConfigured = true;
    c.modelAvailable = true;
    c.speechModelAvailable = true;
    return c;
}

} // namespace

class TruthRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The follow-up (stored already, last) carries every instruction since the last
    // answer with their screenshots; without any answer it runs afresh.
    void aFollowUpCarriesTheTurnsSinceTheLastAnswer_data()
    {
        QTest::addColumn<QStringList>("turns");
        QTest::addColumn<bool>("isContinuation");
        QTest::addColumn<QString>("instruction");
        QTest::addColumn<QStringList>("attachments");
        QTest::addColumn<bool>("continues");
        // The last answer is "Dear team". The two user turns after it are joined with a blank
        // line, only the first one's screenshot is carried, and the run stays a continuation.
        QTest::newRow("a failed turn after an answer")
            << QStringList{"user: Draft an email", "assistant: Dear team", "user: Make it formal [shot]", "user: Try again"}
            << true << "Make it formal\n\nTry again" << QStringList{"Make it formal.png"} << true;
        QTest::newRow("two failed turns after an answer")
            << QStringList{"user: Draft [shot]", "assistant: Hi", "user: Formal [shot]", "user: Shorter", "user: Again [shot]"}
            << true << "Formal\n\nShorter\n\nAgain" << QStringList{"Formal.png", "Again.png"} << true;
        QTest::newRow("every turn answered")
            << QStringList{"user: Draft [shot]", "assistant: Hi", "user: Formal", "assistant: Dear", "user: Shorter"}
            << true << "Shorter" << QStringList{} << true;
        // With no assistant turn at all, every user turn is carried. The input asked for
        // continuation, but it comes out as a fresh run because the runtime holds no turns.
        QTest::newRow("no answer yet: afresh")
            << QStringList{"user: Translate [shot]", "user: Shorter"} << true << "Translate\n\nShorter"
            << QStringList{"Translate.png"} << false;
        QTest::newRow("a new conversation") << QStringList{"user: Translate"} << false << "Translate" << QStringList{}
                                            << false;
    }
    void aFollowUpCarriesTheTurnsSinceTheLastAnswer()
    {
        QFETCH(QStringList, turns);
        QFETCH(bool, isContinuation);
        QFETCH(QString, instruction);
        QFETCH(QStringList, attachments);
        QFETCH(bool, continues);
        const AgentConversation conversation = conversationOf(turns);
        RunInput input;
        input.conversationID = conversation.id;
        input.isContinuation = isContinuation;
        // The input starts as the stored follow-up alone: the last message's text and screenshots.
        // carryUnansweredTurns then adds the earlier unanswered turns in front of it and may clear
        // isContinuation.
        input.instruction = conversation.messages.last().text;
        input.attachments = conversation.messages.last().attachments;
        carryUnansweredTurns(input, conversation);
        QCOMPARE(input.instruction, instruction);
        QCOMPARE(namesOf(input.attachments), attachments);
        QCOMPARE(input.isContinuation, continues);
        // The request keeps its protocol: "continue" only where the runtime has turns.
        const AgentRuntimeRequest request = runRequest(input, *ready().model, AgentSettings(), RunLocations{});
        QCOMPARE(request.command, continues ? AgentProtocolCommand::Continue : AgentProtocolCommand::Run);
        QCOMPARE(request.instruction, instruction);
    }

    // A refusal holds while its own check still fails, whichever check comes first now.
    void aRefusalHoldsWhileItsCheckFails_data()
    {
        QTest::addColumn<StartConditions>("conditions");
        QTest::addColumn<Refusal>("shown");
        QTest::addColumn<bool>("holds");
        const Refusal noModel{QStringLiteral("Choose a writing model."), ErrorResolutionDestination::commandModels()};
        const Refusal noMicrophone{QStringLiteral("Microphone access is required."), ErrorResolutionDestination::permissions()};
        const Refusal noKey{QStringLiteral("Add your OpenAI API key before using this model."),
                            ErrorResolutionDestination::apiKeys(AgentWritingProvider::OpenAI)};
        const Refusal noSpeech{QStringLiteral("Download the selected speech model first."),
                               ErrorResolutionDestination::dictationModels()};

        // All the rows share one StartConditions value, changed step by step, so the order of rows
        // matters. Each newRow copies c as it is at that moment.
        StartConditions c = ready();
        // ready() has a model chosen, so the no-model refusal must be absent.
        QTest::newRow("no model, one chosen") << c << noModel << false;
        c.model.reset();
        QTest::newRow("no model still") << c << noModel << true;
        c.microphoneGranted = false;
        // With the microphone lost as well, the no-model refusal is still in the list, whatever
        // order the checks now take, and the microphone refusal is listed beside it.
        QTest::newRow("no model, behind a lost microphone") << c << noModel << true;
        QTest::newRow("no microphone, behind nothing") << c << noMicrophone << true;
        c = ready();
        c.cloudKeyConfigured = false;
        c.speechModelAvailable = false;
        QTest::newRow("no key, the speech model missing too") << c << noKey << true;
        QTest::newRow("the speech model, behind a missing key") << c << noSpeech << true;
        c.cloudKeyConfigured = true;
        // The key is now saved, but the speech model is still missing, so only the key refusal
        // goes away.
        QTest::newRow("no key, saved") << c << noKey << false;
        // This changes the provider of the model set by ready(). With a LlamaCPP model chosen, a
        // missing cloud key no longer refuses.
        c.model->provider = AgentModelProvider::LlamaCPP;
        c.cloudKeyConfigured = false;
        QTest::newRow("no key, a local model chosen") << c << noKey << false;
    }
    void aRefusalHoldsWhileItsCheckFails()
    {
        QFETCH(StartConditions, conditions);
        QFETCH(Refusal, shown);
        QFETCH(bool, holds);
        const QList<Refusal> refusals = startRefusals(conditions);
        QCOMPARE(refusals.contains(shown), holds);
        // The first of them is what a Command is refused with now.
        QCOMPARE(startRefusal(conditions), refusals.isEmpty() ? std::nullopt : std::optional(refusals.first()));
    }

    void oneLine_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("line");
        QTest::newRow("one text") << QStringList{"Command failed."} << "Command failed.";
        QTest::newRow("a failure and a warning") << QStringList{"Command failed.", "The store was moved aside."}
                                                 << "Command failed. The store was moved aside.";
        // Each kind of break or tab inside a piece becomes one space, and trailing ones are
        // dropped. The literal is split after \x85 so that the hex escape does not swallow the "F"
        // of "Fifth".
        QTest::newRow("breaks inside") << QStringList{"First.\nSecond.\r\n", "\tThird.\u2028Fourth.\xc2\x85" "Fifth.\x0b"}
                                       << "First. Second. Third. Fourth. Fifth.";
        // Empty and break-only pieces add nothing, not even a separating space.
        QTest::newRow("empty pieces") << QStringList{"", "\n\n", "Only this."} << "Only this.";
        QTest::newRow("nothing") << QStringList{} << "";
    }
    void oneLine()
    {
        QFETCH(QStringList, texts);
        QFETCH(QString, line);
        QCOMPARE(AgentCommandRules::oneLine(texts), line);
    }
};

// The rules under test need no application object, so the test runs without one.
QTEST_APPLESS_MAIN(TruthRulesTest)
#include "tst_truth_rules.moc"
