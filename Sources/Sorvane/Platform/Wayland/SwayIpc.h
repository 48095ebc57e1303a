#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

namespace sorvane {

// One framed message of sway's IPC (the i3 protocol): "i3-ipc", the payload's length and
// the message type (both 32-bit, the machine's byte order), then the JSON payload.
struct SwayIpcMessage {
    quint32 type = 0;
    QByteArray payload;
};

// Frames a message for the socket.
QByteArray swayIpcFrame(quint32 type, const QByteArray &payload);
// Takes one whole message off the front of `buffer`; absent while it is incomplete.
// A buffer that does not start with the magic is garbage: `corrupt` is set.
std::optional<SwayIpcMessage> takeSwayIpcMessage(QByteArray &buffer, bool *corrupt);

// sway's IPC socket. Requests are synchronous, because the window system's calls are, and
// each is bounded in time: a compositor that does not answer costs a moment, never the
// program. Events ("window": focus changes, new and closed windows) come on a second
// connection read on the main loop.
class SwayIpc final : public QObject {
    Q_OBJECT
public:
    enum MessageType : quint32 {
        RunCommand = 0,
        Subscribe = 2,
        GetTree = 4,
        GetVersion = 7,
    };
    static constexpr quint32 eventBit = 0x80000000u;
    static constexpr quint32 windowEvent = eventBit | 3u;

    static constexpr std::chrono::milliseconds requestTimeout{300};

    // The session's socket: $SWAYSOCK, else what `sway --get-socketpath` says, else none.
    static QString locateSocket();

    explicit SwayIpc(QString socketPath, QObject *parent = nullptr);
    ~SwayIpc() override;

    QString socketPath() const { return m_socketPath; }

    // The reply's JSON; absent when there is no socket, it does not answer in time, or
    // the reply is not JSON.
    std::optional<QJsonDocument> request(quint32 type, const QByteArray &payload = {});
    std::optional<QJsonObject> tree();
    // Runs sway commands ("[con_id=5] focus"); true when every one succeeded.
    bool runCommand(const QString &command);

    // Opens the event connection and subscribes to "window" events (asynchronously).
    // Safe to call again: it reconnects only when the connection is gone.
    void subscribeToWindowEvents();
    // Whether window events are being delivered now.
    bool isSubscribed() const { return m_subscribed; }
    // Reads what has already arrived on the event connection, so that a caller that is
    // about to act on the focus first sees the events sway sent before.
    void readPendingEvents();

Q_SIGNALS:
    // A "window" event: `change` ("focus", "new", "close", …) and the container.
    void windowChanged(const QString &change, const QJsonObject &container);
    // The event connection was lost (sway quit); events are no longer delivered.
    void eventsLost();
    // The subscription was accepted.
    void subscribed();

private:
    bool ensureConnected(QLocalSocket &socket, std::chrono::milliseconds timeout);
    void readEvents();

    QString m_socketPath;
    std::unique_ptr<QLocalSocket> m_requests;
    std::unique_ptr<QLocalSocket> m_events;
    QByteArray m_eventBuffer;
    bool m_subscribed = false;
};

} // namespace sorvane
