// The runtime program's turns of a conversation begin anew with each run for it: the
// application runs a conversation afresh when it has no answer of its own, and a
// follow-up must then carry only what that run asked and answered, not an answer of an
// earlier run that the application never took (one cancelled as it arrived).

#include "../agent/AgentProcess.h"
#include "FakeChatServer.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace sorvane::testing;

class FollowUpRuntimeTurnsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aRunBeginsItsConversationsTurnsAnew()
    {
        FakeChatServer server;
        QVERIFY(server.listen());
        // Each answer names the instruction it answers.
        server.setHandler([](const FakeChatServer::Request &request) {
            const QJsonArray messages = request.json().value(QStringLiteral("messages")).toArray();
            return FakeChatServer::streamOf(
                {QStringLiteral("Answer to "), messages.last().toObject().value(QStringLiteral("content")).toString()});
        });
        QTemporaryDir folder;
        const QString conversation = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const auto turn = [&](const QString &command, const QString &instruction) {
            QJsonObject request = requestJson(
                command, modelJson(QStringLiteral("openAI"), QStringLiteral("Luna"), QStringLiteral("gpt-5.6-luna"), true));
            request.insert(QStringLiteral("conversationID"), conversation);
            request.insert(QStringLiteral("instruction"), instruction);
            request.insert(QStringLiteral("cloudAPIKey"), QStringLiteral("sk-session"));
            request.insert(QStringLiteral("sessionPath"), folder.filePath(QStringLiteral("sessions.sqlite")));
            return request;
        };

        AgentProcess agent({{QStringLiteral("SORVANE_AGENT_OPENAI_BASE_URL"), server.url(QStringLiteral("/v1")).toString()}});
        QCOMPARE(textOf(agent.run(turn(QStringLiteral("run"), QStringLiteral("Translate")))),
                 QStringLiteral("Answer to Translate"));
        QCOMPARE(textOf(agent.run(turn(QStringLiteral("run"), QStringLiteral("Translate\n\nInto French")))),
                 QStringLiteral("Answer to Translate\n\nInto French"));
        QCOMPARE(textOf(agent.run(turn(QStringLiteral("continue"), QStringLiteral("Shorter")))),
                 QStringLiteral("Answer to Shorter"));

        QStringList sent;
        for (const QJsonValue &message : server.requests().last().json().value(QStringLiteral("messages")).toArray())
            sent.append(message.toObject().value(QStringLiteral("role")).toString() + QStringLiteral(": ")
                        + message.toObject().value(QStringLiteral("content")).toString());
        QCOMPARE(sent, (QStringList{QStringLiteral("user: Translate\n\nInto French"),
                                    QStringLiteral("assistant: Answer to Translate\n\nInto French"),
                                    QStringLiteral("user: Shorter")}));
    }
};

QTEST_GUILESS_MAIN(FollowUpRuntimeTurnsTest)
#include "tst_followup_runtime_turns.moc"
