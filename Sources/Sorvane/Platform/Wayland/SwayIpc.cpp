/*
 * Speaks sway's IPC over a local socket: swayIpcFrame builds a 14-byte header plus payload, and
 * takeSwayIpcMessage peels whole messages off a growing buffer, so the blocking request path and
 * the event path parse bytes the same way. request() keeps one socket, drops stale bytes, writes,
 * then waits for a reply of the same type within one shared deadline, aborting the socket on any
 * failure so a late reply cannot answer the next call. Events use a second socket that subscribes
 * once connected and is read on readyRead, turning each window message into windowChanged and any
 * loss or garbage into eventsLost.
 */
#include "SwayIpc.h"

#include "Platform/ChildProcess.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <cstring>

namespace sorvane {

namespace {

// The literal carries a terminating NUL, so its size is given separately; only these six bytes go
// on the wire.
constexpr char magic[] = "i3-ipc";
constexpr qsizetype magicSize = 6;
// The header is the magic, then a 32-bit length and a 32-bit type: 6 + 4 + 4 = 14 bytes.
constexpr qsizetype headerSize = magicSize + 8;
// A reply longer than this is not sway's (a big tree is a few hundred kilobytes).
constexpr quint32 largestPayload = 64u * 1024 * 1024;
// How long `sway --get-socketpath` may take.
constexpr int socketPathProbeMs = 1000;

} // namespace

QByteArray swayIpcFrame(quint32 type, const QByteArray &payload)
{
    // For example, a 10-byte payload gives a 24-byte frame: the magic, length 10 and the type in
    // host byte order, then the payload.
    QByteArray frame(magic, magicSize);
    const quint32 length = quint32(payload.size());
    frame.append(reinterpret_cast<const char *>(&length), sizeof length);
    frame.append(reinterpret_cast<const char *>(&type), sizeof type);
    frame.append(payload);
    return frame;
}

std::optional<SwayIpcMessage> takeSwayIpcMessage(QByteArray &buffer, bool *corrupt)
{
    *corrupt = false;
    // A short buffer is only incomplete while its bytes so far are a prefix of the magic: "i3-"
    // waits for more, "xy" is corrupt, and an empty buffer is not corrupt.
    if (buffer.size() < headerSize) {
        *corrupt = !QByteArray(magic, magicSize).startsWith(buffer.left(magicSize));
        return std::nullopt;
    }
    if (std::memcmp(buffer.constData(), magic, magicSize) != 0) {
        *corrupt = true;
        return std::nullopt;
    }
    quint32 length = 0;
    quint32 type = 0;
    std::memcpy(&length, buffer.constData() + magicSize, sizeof length);
    std::memcpy(&type, buffer.constData() + magicSize + 4, sizeof type);
    // The length is checked before waiting for the body, so a garbage length never makes the
    // caller buffer up to 4 GiB.
    if (length > largestPayload) {
        *corrupt = true;
        return std::nullopt;
    }
    if (buffer.size() < headerSize + qsizetype(length))
        return std::nullopt;
    SwayIpcMessage message{type, buffer.mid(headerSize, length)};
    // Only this message is removed; bytes of a following message stay in the buffer for the next
    // call.
    buffer.remove(0, headerSize + length);
    return message;
}

QString SwayIpc::locateSocket()
{
    const QString fromEnvironment = qEnvironmentVariable("SWAYSOCK");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QString sway = QStandardPaths::findExecutable(QStringLiteral("sway"));
    if (sway.isEmpty())
        return {};
    QProcess probe;
    probe.setProcessEnvironment(childEnvironment());
    probe.start(sway, {QStringLiteral("--get-socketpath")});
    // On timeout the child is killed and waited for again so it is reaped before the QProcess goes
    // out of scope, and no socket is reported.
    if (!probe.waitForFinished(socketPathProbeMs)) {
        probe.kill();
        probe.waitForFinished(socketPathProbeMs);
        return {};
    }
    if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return {};
    const QString path = QString::fromLocal8Bit(probe.readAllStandardOutput()).trimmed();
    // A printed path that does not exist on disk counts as no socket, the same as empty output.
    return !path.isEmpty() && QFileInfo(path).exists() ? path : QString();
}

SwayIpc::SwayIpc(QString socketPath, QObject *parent) : QObject(parent), m_socketPath(std::move(socketPath)) {}

SwayIpc::~SwayIpc()
{
    if (m_events)
        m_events->disconnect(this);
}

bool SwayIpc::ensureConnected(QLocalSocket &socket, std::chrono::milliseconds timeout)
{
    if (socket.state() == QLocalSocket::ConnectedState)
        return true;
    // Clears any half-open or failed state so each attempt starts a fresh connection.
    socket.abort();
    socket.connectToServer(m_socketPath);
    return socket.waitForConnected(int(timeout.count()));
}

std::optional<QJsonDocument> SwayIpc::request(quint32 type, const QByteArray &payload)
{
    if (m_socketPath.isEmpty())
        return std::nullopt;
    // One deadline covers connecting, writing and reading together, so the whole request takes at
    // most requestTimeout.
    QDeadlineTimer deadline(requestTimeout);
    if (!m_requests)
        m_requests = std::make_unique<QLocalSocket>();
    QLocalSocket &socket = *m_requests;
    const auto fail = [&socket]() -> std::optional<QJsonDocument> {
        // A reply still on its way would answer the next request: start that one afresh.
        socket.abort();
        return std::nullopt;
    };
    if (!ensureConnected(socket, std::chrono::milliseconds(deadline.remainingTime())))
        return fail();
    socket.readAll(); // nothing is owed to us between requests
    socket.write(swayIpcFrame(type, payload));
    // The write is flushed here because the caller blocks anyway; each wait is limited to what
    // remains of the deadline.
    while (socket.bytesToWrite() > 0) {
        if (deadline.hasExpired() || !socket.waitForBytesWritten(int(deadline.remainingTime())))
            return fail();
    }
    QByteArray buffer;
    for (;;) {
        buffer += socket.readAll();
        bool corrupt = false;
        if (auto message = takeSwayIpcMessage(buffer, &corrupt)) {
            // A message of another type is dropped, and the loop first looks at what else the
            // buffer holds before waiting for more bytes.
            if (message->type != type)
                continue; // not the answer to this request
            QJsonParseError error{};
            QJsonDocument document = QJsonDocument::fromJson(message->payload, &error);
            if (error.error != QJsonParseError::NoError)
                return fail();
            return document;
        }
        // A corrupt buffer gives up at once rather than waiting, since later bytes cannot put the
        // stream back in step.
        if (corrupt || deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return fail();
    }
}

std::optional<QJsonObject> SwayIpc::tree()
{
    const auto reply = request(GetTree);
    if (!reply || !reply->isObject())
        return std::nullopt;
    return reply->object();
}

bool SwayIpc::runCommand(const QString &command)
{
    const auto reply = request(RunCommand, command.toUtf8());
    // sway answers with one result object per command; an empty array counts as failure, so true
    // needs at least one reported success.
    if (!reply || !reply->isArray() || reply->array().isEmpty())
        return false;
    for (const QJsonValue &result : reply->array())
        if (!result.toObject().value(QLatin1String("success")).toBool())
            return false;
    return true;
}

void SwayIpc::subscribeToWindowEvents()
{
    if (m_socketPath.isEmpty())
        return;
    // A socket that is connecting or connected is kept; only an unconnected one is replaced.
    if (m_events && m_events->state() != QLocalSocket::UnconnectedState)
        return;
    // State from the old connection is reset so its leftover bytes are never parsed as part of the
    // new stream.
    m_subscribed = false;
    m_eventBuffer.clear();
    m_events = std::make_unique<QLocalSocket>();
    // The subscribe request goes out only once the connection is up; its reply arrives as a
    // Subscribe message in readEvents.
    connect(m_events.get(), &QLocalSocket::connected, this,
            [this] { m_events->write(swayIpcFrame(Subscribe, QByteArrayLiteral("[\"window\"]"))); });
    connect(m_events.get(), &QLocalSocket::readyRead, this, &SwayIpc::readEvents);
    // eventsLost is emitted only when the connection had been subscribed, so a connect that never
    // succeeded stays silent.
    connect(m_events.get(), &QLocalSocket::disconnected, this, [this] {
        const bool was = m_subscribed;
        m_subscribed = false;
        if (was)
            Q_EMIT eventsLost();
    });
    connect(m_events.get(), &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError error) {
        // A look for what has arrived that finds nothing times out: the connection stays.
        if (error == QLocalSocket::SocketTimeoutError && m_events->state() == QLocalSocket::ConnectedState)
            return;
        const bool was = m_subscribed;
        m_subscribed = false;
        if (was)
            Q_EMIT eventsLost();
    });
    m_events->connectToServer(m_socketPath);
}

void SwayIpc::readPendingEvents()
{
    if (m_events && m_events->state() == QLocalSocket::ConnectedState) {
        // What the kernel holds for us is read without waiting.
        m_events->waitForReadyRead(0);
        readEvents();
    }
}

void SwayIpc::readEvents()
{
    if (!m_events)
        return;
    m_eventBuffer += m_events->readAll();
    for (;;) {
        bool corrupt = false;
        const auto message = takeSwayIpcMessage(m_eventBuffer, &corrupt);
        // Garbage cannot be resynchronised: the connection is dropped and listeners told, and a
        // later subscribeToWindowEvents starts over.
        if (corrupt) {
            m_subscribed = false;
            m_events->abort();
            Q_EMIT eventsLost();
            return;
        }
        if (!message)
            return;
        // The subscribe reply shares the stream with events; subscribed is emitted only when sway
        // reports success.
        if (message->type == Subscribe) {
            const QJsonObject reply = QJsonDocument::fromJson(message->payload).object();
            m_subscribed = reply.value(QLatin1String("success")).toBool();
            if (m_subscribed)
                Q_EMIT subscribed();
            continue;
        }
        // Any other message type is skipped, so only window events (eventBit | 3) reach
        // windowChanged.
        if (message->type != windowEvent)
            continue;
        const QJsonObject event = QJsonDocument::fromJson(message->payload).object();
        Q_EMIT windowChanged(event.value(QLatin1String("change")).toString(),
                             event.value(QLatin1String("container")).toObject());
    }
}

} // namespace sorvane
