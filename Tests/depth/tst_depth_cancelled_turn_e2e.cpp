// The built program's conversation window under a turn the user cancelled: opened from
// History, it says under that turn that a follow-up sends it again, before the new one.
#include "../models/AtSpiDriver.h"
#include "../real-apps/RealApps.h"
#include "Command/AgentConversation.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

// One minute, in milliseconds: the longest any step below waits for the program or the bus.
constexpr int wait = 60000;

// Each message gets a fresh id; the caller passes one time for all three.
AgentMessage turn(AgentMessageRole role, const QString &text, const QDateTime &at)
{
    AgentMessage message;
    message.id = QUuid::createUuid();
    message.role = role;
    message.text = text;
    message.createdAt = at;
    return message;
}

// "Translate to German" answered, then "Translate to French" cancelled by Esc.
AgentConversation cancelledFollowUp()
{
    const QDateTime at = QDateTime::currentDateTimeUtc().addSecs(-60);
    AgentConversation conversation;
    conversation.id = QUuid::createUuid();
    conversation.title = QStringLiteral("Translate to German");
    // Both times are cut to whole seconds, so 10:00:05.734 becomes 10:00:05, and the three
    // messages reuse this rounded time.
    conversation.createdAt = conversation.updatedAt = QDateTime::fromSecsSinceEpoch(at.toSecsSinceEpoch(), QTimeZone::utc());
    conversation.targetApplicationName = QStringLiteral("Editor");
    // The last message is a user turn with nothing after it: the unanswered turn the window marks
    // with the failure set below.
    conversation.messages = {turn(AgentMessageRole::User, QStringLiteral("Translate to German"), conversation.createdAt),
                             turn(AgentMessageRole::Assistant, QStringLiteral("Liebes Team"), conversation.createdAt),
                             turn(AgentMessageRole::User, QStringLiteral("Translate to French"), conversation.createdAt)};
    conversation.failure = QStringLiteral("Cancelled");
    // The kind picks the note the test waits for; the failure text shows in the row's name, "No
    // answer: Cancelled".
    conversation.failureKind = AgentTurnFailureKind::Cancelled;
    return conversation;
}

} // namespace

class DepthCancelledTurnTest : public QObject {
    Q_OBJECT

    AtSpiDriver atspi;

private Q_SLOTS:
    void initTestCase()
    {
        if (!displayAndMicrophoneProvided())
            return;
        QVERIFY(accessibilityBusOn());
        QVERIFY2(atspi.connect(), "no accessibility bus");
    }

    void theCancelledTurnSaysAFollowUpSendsItAgain()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        SorvaneProgram sorvane(home);
        QVERIFY(sorvane.prepare());
        QVERIFY(AppPaths::prepare());
        // Written before start, so the program finds this one conversation, a JSON array of one,
        // among its saved ones when it launches.
        QVERIFY(writeFile(AppPaths::agentConversations(),
                          QJsonDocument(QJsonArray{cancelledFollowUp().toJson()}).toJson()));
        QProcessEnvironment extra;
        // Forces Qt to expose the program's widgets to AT-SPI.
        extra.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        QVERIFY(sorvane.start(QStringLiteral("unused"), false, extra));
        const auto app = atspi.application(QStringLiteral("Sorvane"), wait);
        QVERIFY2(app, "the program never appeared on the accessibility bus");

        // History's row, opened as a user opens it: a double click.
        QList<AtSpiNode> rows;
        // Each try clicks History again and rereads the list; QTRY repeats it until exactly one
        // row shows, and rows keeps that last read.
        const auto historyRows = [&] {
            atspi.clickButton(*app, QStringLiteral("History"), 2000);
            rows = atspi.listItems(*app);
            return rows.size();
        };
        QTRY_COMPARE_WITH_TIMEOUT(historyRows(), 1, wait);
        // Empty or absent extents leave nowhere to click.
        const std::optional<QRect> row = atspi.extents(rows.first());
        QVERIFY(row && !row->isEmpty());
        // Moves the pointer to the row's centre and presses button 1 twice, 80 ms apart.
        QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(row->center().x()), QString::number(row->center().y()),
                         QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
                         QStringLiteral("80"), QStringLiteral("1")}));

        const QString note = QStringLiteral("No answer. A follow-up sends this instruction again, before yours.");
        // Name and description must both match on one node; on timeout the accessibility tree is
        // dumped.
        const auto shown = atspi.waitFor(*app, [&](const AtSpiNode &node) {
            return atspi.name(node) == QStringLiteral("No answer: Cancelled") && atspi.description(node) == note;
        }, wait);
        QVERIFY2(shown, qPrintable(atspi.dump(*app)));
        // The cancelled instruction still shows.
        QVERIFY(atspi.find(*app, atspi.named(QStringLiteral("Translate to French"))));
    }
};

QTEST_MAIN(DepthCancelledTurnTest)
#include "tst_depth_cancelled_turn_e2e.moc"
