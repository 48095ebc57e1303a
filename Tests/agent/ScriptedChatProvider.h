#pragma once

#include "FakeChatServer.h"

#include <QJsonArray>
#include <QJsonObject>

namespace sorvane::testing {

// The OpenAI chat provider of the application's Command tests, on the loopback: it gives
// the queued replies in order, then "Answer <n>" for the n-th chat request, and the
// runtime is pointed at it (SORVANE_AGENT_OPENAI_BASE_URL).
class ScriptedChatProvider {
public:
    static constexpr const char *chatPath = "/v1/chat/completions";

    bool start()
    {
        server.setHandler([this](const FakeChatServer::Request &) {
            if (!replies.isEmpty())
                return replies.takeFirst();
            return FakeChatServer::streamOf({QStringLiteral("Answer "), QString::number(chats().size())});
        });
        if (!server.listen())
            return false;
        qputenv("SORVANE_AGENT_OPENAI_BASE_URL", server.url(QStringLiteral("/v1")).toString().toUtf8());
        return true;
    }
    void reset()
    {
        replies.clear();
        server.clearRequests();
    }
    QList<FakeChatServer::Request> chats() const { return server.requestsTo(chatPath); }

    // One chat message as the provider got it: its role, its text and how many images it held.
    struct Turn {
        QString role;
        QString text;
        int images = 0;
    };
    // The request's messages but the system's, in order.
    static QList<Turn> turnsOf(const FakeChatServer::Request &request)
    {
        QList<Turn> turns;
        for (const QJsonValue &value : request.json().value(QStringLiteral("messages")).toArray()) {
            const QJsonObject message = value.toObject();
            Turn turn{message.value(QStringLiteral("role")).toString(), {}, 0};
            if (turn.role == QLatin1String("system"))
                continue;
            const QJsonValue content = message.value(QStringLiteral("content"));
            if (content.isString())
                turn.text = content.toString();
            for (const QJsonValue &part : content.toArray()) {
                if (part.toObject().value(QStringLiteral("type")).toString() == QLatin1String("image_url"))
                    ++turn.images;
                else
                    turn.text += part.toObject().value(QStringLiteral("text")).toString();
            }
            turns.append(turn);
        }
        return turns;
    }

    FakeChatServer server;
    QList<FakeChatServer::Reply> replies;
};

} // namespace sorvane::testing
