/*
 * Plays an HTTP/1.1 server on the loopback interface. Each accepted socket's bytes are buffered
 * per socket until a whole request (head plus Content-Length body) has arrived. That request is
 * recorded, announced by requestReceived, and passed to the handler. The handler's Reply is
 * written back as a chunked body, one chunk per entry of writes, each on its own timer or queued
 * event-loop turn. The static helpers build the server-sent event texts that handlers usually
 * script. The server owns the sockets, which are deleted on disconnect or in the destructor, while
 * m_pending and m_written are shared by all connections.
 */
#include "FakeChatServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>

namespace sorvane::testing {

QJsonObject FakeChatServer::Request::json() const
{
    // A body that is not a JSON object gives an empty object here, so callers get {} rather than
    // an error.
    return QJsonDocument::fromJson(body).object();
}

FakeChatServer::FakeChatServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeChatServer::accept);
    // A server whose handler is never replaced still answers every request with "Hello", a "stop"
    // finish event and "[DONE]".
    m_handler = [](const Request &) { return streamOf({QStringLiteral("Hello")}); };
}

bool FakeChatServer::listen(quint16 port)
{
    // With port 0 the system picks a free port, and port() reads back the one actually bound.
    return m_server.listen(QHostAddress::LocalHost, port);
}

QUrl FakeChatServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

QList<FakeChatServer::Request> FakeChatServer::requestsTo(const QByteArray &path) const
{
    QList<Request> found;
    for (const Request &request : m_requests) {
        // Exact byte comparison with the raw request target, so a query string makes a path not
        // match.
        if (request.path == path)
            found.append(request);
    }
    return found;
}

QByteArray FakeChatServer::contentEvent(const QString &content, const QByteArray &finishReason)
{
    // finish_reason is JSON null for an empty reason, as in the middle of a stream, and the given
    // string otherwise.
    const QJsonObject choice{{QStringLiteral("index"), 0},
                             {QStringLiteral("delta"), QJsonObject{{QStringLiteral("content"), content}}},
                             {QStringLiteral("finish_reason"),
                              finishReason.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(QString::fromLatin1(finishReason))}};
    const QJsonObject chunk{{QStringLiteral("id"), QStringLiteral("chatcmpl-1")},
                            {QStringLiteral("object"), QStringLiteral("chat.completion.chunk")},
                            {QStringLiteral("choices"), QJsonArray{choice}}};
    // The blank line after the "data:" line ends one server-sent event.
    return "data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) + "\n\n";
}

QByteArray FakeChatServer::finishEvent(const QByteArray &reason)
{
    // The delta is empty, so this event carries only the finish reason.
    return "data: {\"id\":\"chatcmpl-1\",\"object\":\"chat.completion.chunk\",\"choices\":[{\"index\":0,"
           "\"delta\":{},\"finish_reason\":\"" +
           reason + "\"}]}\n\n";
}

QByteArray FakeChatServer::doneEvent()
{
    return "data: [DONE]\n\n";
}

FakeChatServer::Reply FakeChatServer::streamOf(const QStringList &pieces)
{
    // Content events first, then the finish event and the end marker; streamOf({}) gives only the
    // last two.
    Reply reply;
    for (const QString &piece : pieces)
        reply.writes.append(contentEvent(piece));
    reply.writes.append(finishEvent());
    reply.writes.append(doneEvent());
    return reply;
}

FakeChatServer::Reply FakeChatServer::error(int status, const QByteArray &json)
{
    Reply reply;
    // The JSON goes out as a single chunk of the usual chunked body; the fake llama server also
    // uses this for its 200 health answer.
    reply.status = status;
    reply.contentType = "application/json";
    reply.writes = {json};
    return reply;
}

FakeChatServer::~FakeChatServer()
{
    // A connection still open (a reply that never came) goes first: closing it signals
    // a handler that uses this object's members, which are gone once the server deletes it.
    for (QTcpSocket *socket : m_server.findChildren<QTcpSocket *>()) {
        socket->disconnect(this);
        delete socket;
    }
}

void FakeChatServer::accept()
{
    // One newConnection signal can stand for several queued connections, so the loop drains them
    // all.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_pending.remove(socket);
            // deleteLater, because this runs inside a signal emitted by the same socket.
            socket->deleteLater();
        });
    }
}

void FakeChatServer::readFrom(QTcpSocket *socket)
{
    // operator[] creates an empty buffer on a socket's first read.
    QByteArray &buffer = m_pending[socket];
    buffer += socket->readAll();
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    // Without the blank line the head is incomplete, so the method waits for the next readyRead.
    if (headEnd < 0)
        return;
    Request request;
    // Splitting on '\n' leaves a '\r' at the end of each line, and the trimmed() calls below
    // remove it.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    // "POST /v1/chat/completions HTTP/1.1" gives method "POST" and path "/v1/chat/completions".
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // A request without Content-Length, such as GET /health, counts as having an empty body.
    const qint64 length = request.headers.value("content-length").toLongLong();
    // Example: with headEnd 100, a 150-byte buffer and length 80, 150 - 104 = 46 < 80, so the
    // method waits.
    if (buffer.size() - (headEnd + 4) < length)
        return; // the rest of the body is still on its way
    request.body = buffer.mid(headEnd + 4, length);
    // Only this request's bytes are dropped; anything after them stays buffered for the socket.
    buffer.remove(0, headEnd + 4 + length);
    m_requests.append(request);
    // The request is recorded and signalled before the handler runs, so a listener sees it even
    // when the reply is silent.
    Q_EMIT requestReceived();
    answer(socket, request);
}

void FakeChatServer::answer(QTcpSocket *socket, const Request &request)
{
    const Reply reply = m_handler(request);
    // A silent reply writes nothing, and the socket stays open until the peer closes it.
    if (reply.silent)
        return;
    // The reason phrase is "OK" only for 200; for every other code it is "Status".
    const QByteArray reason = reply.status == 200 ? "OK" : "Status";
    QByteArray extra;
    for (const auto &[name, value] : reply.headers)
        extra += "\r\n" + name + ": " + value;
    // The body is chunked because its length is not known in advance, and "Connection: close"
    // matches the disconnect after the last write.
    socket->write("HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason +
                  "\r\nContent-Type: " + reply.contentType + extra +
                  "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
    socket->flush();
    if (reply.firstDelay > 0) {
        // The QPointer lets writeNext notice a socket deleted during the wait, and the reply is
        // captured by value so it outlives this call.
        QTimer::singleShot(reply.firstDelay, this,
                           [this, socket = QPointer<QTcpSocket>(socket), reply] { writeNext(socket, reply, 0); });
        return;
    }
    writeNext(socket, reply, 0);
}

void FakeChatServer::writeNext(QPointer<QTcpSocket> socket, Reply reply, int index)
{
    if (!socket)
        return;
    if (index >= reply.writes.size()) {
        // A stalling reply sends no terminating chunk and leaves the connection open.
        if (reply.stall) {
            socket->flush();
            Q_EMIT stalled();
            return;
        }
        if (!reply.cutOff)
            socket->write("0\r\n\r\n");
        socket->flush();
        socket->disconnectFromHost();
        return;
    }
    const QByteArray &bytes = reply.writes[index];
    // The chunk size is in hex: a 28-byte event goes out as "1c\r\n", the bytes, then "\r\n".
    socket->write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
    socket->flush();
    // m_written counts only event bytes, never chunk framing, and it adds up over every reply
    // since the server was created.
    m_written += bytes.size();
    Q_EMIT wrote(m_written);
    const auto next = [this, socket, reply, index] { writeNext(socket, reply, index + 1); };
    // Even without a delay the next write is queued rather than called directly, so each chunk
    // leaves in its own event-loop turn and a reply of many thousand writes does not recurse.
    if (reply.delay > 0)
        QTimer::singleShot(reply.delay, this, next);
    else
        QMetaObject::invokeMethod(this, next, Qt::QueuedConnection);
}

} // namespace sorvane::testing
