// What a follow-up carries of the turns that got no answer, how such a turn's failure is
// judged, what the conversation window says under it, and how it is kept in the file.
#include "Command/AgentCommandRules.h"
#include "Command/AgentRuntimeError.h"
#include "Panels/AgentPanelRules.h"

#include <QTest>
#include <QTimeZone>

// Lets QTest store AgentTurnFailureKind in its data columns and QFETCH read it back.
Q_DECLARE_METATYPE(sorvane::AgentTurnFailureKind)

using namespace sorvane;

namespace {

AgentMessage turn(AgentMessageRole role, const QString &text, bool setAside = false)
{
    AgentMessage message;
    message.id = QUuid::createUuid();
    message.role = role;
    message.text = text;
    // A fixed whole-second time, shared by every message.
    message.createdAt = QDateTime::fromSecsSinceEpoch(1767225600, QTimeZone::utc());
    message.setAside = setAside;
    // Each user turn carries one selected-text attachment whose text is the turn's plus "
    // context", so "German" gives "German context"; the contextOf column names turns by these.
    if (role == AgentMessageRole::User) {
        AgentContextAttachment selected;
        selected.id = QUuid::createUuid();
        selected.displayName = QStringLiteral("Selected text");
        selected.text = text + QStringLiteral(" context");
        selected.createdAt = message.createdAt;
        message.attachments = {selected};
    }
    return message;
}

// "u:text", "u!:text" (set aside) and "a:text" turns, oldest first.
AgentConversation conversationOf(const QStringList &turns)
{
    AgentConversation conversation;
    conversation.id = QUuid::createUuid();
    for (const QString &entry : turns) {
        // Section 0 is the marker and section 1 onward everything after the first colon, so
        // "u!:Huge" gives "u!" and "Huge", and a text may hold colons.
        const QString marker = entry.section(QLatin1Char(':'), 0, 0);
        const QString text = entry.section(QLatin1Char(':'), 1);
        // Any marker starting with 'a' is an assistant turn, everything else a user turn; only
        // exactly "u!" sets it aside.
        conversation.messages.append(turn(marker.startsWith(QLatin1Char('a')) ? AgentMessageRole::Assistant
                                                                              : AgentMessageRole::User,
                                          text, marker == QLatin1String("u!")));
    }
    return conversation;
}

} // namespace

class DepthFollowUpRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aFollowUpLeavesOutTheTurnsSetAside_data()
    {
        QTest::addColumn<QStringList>("turns");
        QTest::addColumn<QString>("instruction");
        QTest::addColumn<QStringList>("contextOf");
        QTest::addColumn<bool>("continues");
        // German and French both follow the last answer and neither is set aside, so both are
        // joined with a blank line into the instruction, each with its context.
        QTest::newRow("cancelled turn carried")
            << QStringList{"u:Draft", "a:Hi", "u:German", "u:French"} << "German\n\nFrench"
            << QStringList{"German context", "French context"} << true;
        QTest::newRow("set-aside turn left out")
            << QStringList{"u:Draft", "a:Hi", "u!:Summarise the book", "u:Shorter"} << "Shorter"
            << QStringList{"Shorter context"} << true;
        QTest::newRow("set aside between two carried")
            << QStringList{"u:Draft", "a:Hi", "u:Formal", "u!:With the picture", "u:Again"} << "Formal\n\nAgain"
            << QStringList{"Formal context", "Again context"} << true;
        // With no answer in the conversation, the row expects the follow-up to stop being a
        // continuation.
        QTest::newRow("first turn set aside: a fresh run of the rest")
            << QStringList{"u!:Translate the book", "u:Translate this line"} << "Translate this line"
            << QStringList{"Translate this line context"} << false;
        // Here "Ok" answered the turns before it, so only "Shorter" follows the last answer and
        // the instruction is it alone.
        QTest::newRow("a set-aside turn answered since stays in the runtime's turns")
            << QStringList{"u:Draft", "a:Hi", "u!:Huge", "u:Smaller", "a:Ok", "u:Shorter"} << "Shorter"
            << QStringList{"Shorter context"} << true;
    }
    void aFollowUpLeavesOutTheTurnsSetAside()
    {
        QFETCH(QStringList, turns);
        QFETCH(QString, instruction);
        QFETCH(QStringList, contextOf);
        QFETCH(bool, continues);
        const AgentConversation conversation = conversationOf(turns);
        // The input starts as the newest turn alone, its text and attachments, as a follow-up
        // would be submitted; carryUnansweredTurns then rewrites instruction, attachments and
        // isContinuation in place from the conversation.
        AgentCommandRules::RunInput input;
        input.conversationID = conversation.id;
        input.isContinuation = true;
        input.instruction = conversation.messages.last().text;
        input.attachments = conversation.messages.last().attachments;
        AgentCommandRules::carryUnansweredTurns(input, conversation);
        QCOMPARE(input.instruction, instruction);
        // textOrEmpty gives each attachment's text, so the list reads in the order the turns were
        // carried.
        QStringList context;
        for (const AgentContextAttachment &attachment : std::as_const(input.attachments))
            context.append(attachment.textOrEmpty());
        QCOMPARE(context, contextOf);
        QCOMPARE(input.isContinuation, continues);
    }

    void aTurnsFailureIsJudgedByItsKind_data()
    {
        // row picks an entry of the failures list below by position, so the rows and that list
        // must stay in the same order.
        QTest::addColumn<int>("row");
        QTest::addColumn<AgentTurnFailureKind>("kind");
        QTest::addColumn<QString>("note");
        QTest::newRow("cancelled") << 0 << AgentTurnFailureKind::Cancelled
                                   << "No answer. A follow-up sends this instruction again, before yours.";
        QTest::newRow("too large") << 1 << AgentTurnFailureKind::SetAside
                                   << "No answer. Follow-ups leave this instruction and its context out.";
        QTest::newRow("unreadable screenshot") << 2 << AgentTurnFailureKind::SetAside
                                               << "No answer. Follow-ups leave this instruction and its context out.";
        QTest::newRow("earlier turns gone") << 3 << AgentTurnFailureKind::Final << "No answer.";
        QTest::newRow("provider error") << 4 << AgentTurnFailureKind::Retry << "No answer. A follow-up asks again.";
        QTest::newRow("request not handed over") << 5 << AgentTurnFailureKind::Retry
                                                 << "No answer. A follow-up asks again.";
    }
    void aTurnsFailureIsJudgedByItsKind()
    {
        QFETCH(int, row);
        QFETCH(AgentTurnFailureKind, kind);
        QFETCH(QString, note);
        // One failure per data row: 0 cancelled, 1 context too large, 2 unreadable screenshot, 3
        // earlier turns gone, 4 provider error, 5 write failed.
        const QList<AgentRunFailure> failures{
            AgentRunFailure::cancelled(),
            AgentRuntimeError::contextTooLarge(),
            AgentRuntimeError::attachmentUnreadable(QStringLiteral("The screenshot for this Command could not be read.")),
            AgentRuntimeError::conversationGone(QStringLiteral("The earlier turns of this conversation are gone.")),
            AgentRuntimeError::writingModelUnavailable(QStringLiteral("OpenAI is overloaded.")),
            AgentRunFailure::writeFailed(QStringLiteral("Broken pipe")),
        };
        // Two steps: the failure is judged to a kind, and the note comes from the kind alone, so
        // both content failures share one note and both Retry ones another.
        QCOMPARE(AgentCommandRules::turnFailureKind(failures.at(row)), kind);
        QCOMPARE(AgentPanelRules::failureNote(kind), note);
    }

    void onlyASetAsideUserTurnSaysSo()
    {
        // The note needs both a user turn and setAside; a user turn not set aside and a set-aside
        // assistant turn get none.
        QCOMPARE(AgentPanelRules::setAsideNote(turn(AgentMessageRole::User, QStringLiteral("Huge"), true)),
                 QStringLiteral("Not sent with follow-ups"));
        QCOMPARE(AgentPanelRules::setAsideNote(turn(AgentMessageRole::User, QStringLiteral("Small"))), QString());
        QCOMPARE(AgentPanelRules::setAsideNote(turn(AgentMessageRole::Assistant, QStringLiteral("Hi"), true)), QString());
    }

    // The kind and the set-aside turns outlive a restart; a file without them, or with a
    // kind this version does not know, reads as before: asked again, nothing set aside.
    void theKindAndTheSetAsideTurnsAreKept_data()
    {
        QTest::addColumn<AgentTurnFailureKind>("kind");
        QTest::newRow("retry") << AgentTurnFailureKind::Retry;
        QTest::newRow("cancelled") << AgentTurnFailureKind::Cancelled;
        QTest::newRow("set aside") << AgentTurnFailureKind::SetAside;
        QTest::newRow("final") << AgentTurnFailureKind::Final;
    }
    void theKindAndTheSetAsideTurnsAreKept()
    {
        QFETCH(AgentTurnFailureKind, kind);
        // The last turn is set aside, so the round trip checks setAside as well as the kind.
        AgentConversation conversation = conversationOf({"u:Draft", "a:Hi", "u!:Huge"});
        conversation.title = QStringLiteral("Draft");
        conversation.createdAt = conversation.updatedAt = QDateTime::fromSecsSinceEpoch(1767225600, QTimeZone::utc());
        conversation.failure = QStringLiteral("The selected context is too large for this writing model.");
        conversation.failureKind = kind;
        const QJsonObject json = conversation.toJson();
        // Retry is left out of the JSON and every other kind is written, so a file without the key
        // reads as Retry.
        QCOMPARE(json.contains(QStringLiteral("failureKind")), kind != AgentTurnFailureKind::Retry);
        // fromJson gives an optional; it must read back equal to what was written.
        QCOMPARE(AgentConversation::fromJson(json), conversation);

        QJsonObject unknown = json;
        // An unknown value is still read, as Retry, rather than failing the whole conversation.
        unknown.insert(QStringLiteral("failureKind"), QStringLiteral("somethingNewer"));
        const auto read = AgentConversation::fromJson(unknown);
        QVERIFY(read);
        QCOMPARE(read->failureKind, AgentTurnFailureKind::Retry);
    }
    void anOlderFileReadsAsBefore()
    {
        AgentMessage message = turn(AgentMessageRole::User, QStringLiteral("Draft"));
        const QJsonObject json = message.toJson();
        // A message not set aside writes no setAside key, and reading one without it gives false.
        QVERIFY(!json.contains(QStringLiteral("setAside")));
        const auto read = AgentMessage::fromJson(json);
        QVERIFY(read);
        QVERIFY(!read->setAside);
    }
};

// Runs under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(DepthFollowUpRulesTest)
#include "tst_depth_followup_rules.moc"
