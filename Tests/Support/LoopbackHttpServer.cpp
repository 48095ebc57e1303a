/*
 * Serves fixed HTTP answers on the loopback address. accept() gathers each connection's request
 * until the blank line that ends its head, then serve() looks up the path, writes the status line
 * and headers, and streams the body through a sender that schedules itself. The sender is driven
 * by bytesWritten when there is no delay, or by single-shot timers when chunkDelay is set. A held
 * route parks its start function in m_heldBodies until release() names it. The per-path request
 * counts are the only state read under the mutex.
 */
#include "LoopbackHttpServer.h"

#include <QMutexLocker>
#include <QPointer>
#include <QSslServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <memory>

namespace sorvane::testing {

namespace {

// Any status not listed here gets the phrase "Status", so 418 goes out as "HTTP/1.1 418 Status".
QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

} // namespace

// listenSecure() deletes this plain server and replaces it, and it calls listen() itself, so a TLS
// server needs only that one call.
LoopbackHttpServer::LoopbackHttpServer(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackHttpServer::accept);
}

// Port 0 lets the system pick a free port, which is kept for port() and url().
bool LoopbackHttpServer::listen()
{
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        return false;
    m_port = m_server->serverPort();
    return true;
}

bool LoopbackHttpServer::listenSecure(const QSslConfiguration &configuration)
{
    auto *server = new QSslServer(this);
    server->setSslConfiguration(configuration);
    // Deleting the plain server also removes its newConnection connection; the secure server is
    // wired to pendingConnectionAvailable below instead.
    delete m_server;
    m_server = server;
    m_secure = true;
    // A TLS connection is announced when it arrives but can be taken only once its
    // handshake is done.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &LoopbackHttpServer::accept);
    return listen();
}

QUrl LoopbackHttpServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                    .arg(m_secure ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(m_port)
                    .arg(path));
}

void LoopbackHttpServer::route(const QString &path, const Response &response)
{
    m_routes.insert(path, response);
}

void LoopbackHttpServer::release(const QString &path)
{
    // Recording the path makes later requests for it start at once in serve(); take() empties the
    // waiting list, so no body is sent twice.
    m_released.insert(path);
    for (const std::function<void()> &send : m_heldBodies.take(path))
        send();
}

int LoopbackHttpServer::requestCount(const QString &path) const
{
    QMutexLocker lock(&m_mutex);
    return m_counts.value(path);
}

void LoopbackHttpServer::accept()
{
    // Every pending connection is drained. Each socket frees itself on disconnect and has its own
    // shared buffer, which gathers the head across readyRead calls.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto head = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, head] {
            // A socket is answered once; bytes that arrive after its head is complete are ignored.
            if (head->endsWith("\r\n\r\n"))
                return; // already answering
            head->append(socket->readAll());
            const qsizetype end = head->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // Anything after the blank line is cut off, so only the head reaches serve().
            head->truncate(end + 4);
            serve(socket, *head);
        });
    }
}

void LoopbackHttpServer::serve(QTcpSocket *socket, const QByteArray &requestHead)
{
    // "GET /f.bin?x=1 HTTP/1.1" gives "/f.bin". A request line with no space gives an empty path,
    // which is counted and answered 404 unless it was routed.
    const QList<QByteArray> requestLine = requestHead.left(requestHead.indexOf("\r\n")).split(' ');
    QString path = requestLine.size() >= 2 ? QString::fromLatin1(requestLine.at(1)) : QString();
    path = path.section(QLatin1Char('?'), 0, 0);
    {
        QMutexLocker lock(&m_mutex);
        ++m_counts[path];
    }
    const auto found = m_routes.constFind(path);
    Response response;
    if (found == m_routes.constEnd()) {
        response.status = 404;
        response.body = "no such file";
    } else {
        response = *found;
    }

    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
    head += "Connection: close\r\nContent-Type: application/octet-stream\r\n";
    // With announcedLength 10 and a 4-byte body, the head promises six bytes more than are sent.
    if (response.sendLength)
        head += "Content-Length: "
            + QByteArray::number(response.announcedLength >= 0 ? response.announcedLength : response.body.size())
            + "\r\n";
    if (!response.location.isEmpty())
        head += "Location: " + response.location + "\r\n";
    head += "\r\n";
    socket->write(head);

    // The body goes out a chunk at a time as the socket drains, so large bodies
    // are not copied into the socket's buffer whole.
    const QByteArray body = response.stallAfter >= 0 ? response.body.left(response.stallAfter) : response.body;
    // A stalled body is cut to stallAfter bytes and its connection is left open; any other body
    // closes the connection after its last byte.
    const bool closeAtEnd = response.stallAfter < 0;
    auto offset = std::make_shared<qint64>(0);
    auto sendNext = std::make_shared<std::function<void()>>();
    QPointer<QTcpSocket> guard(socket);
    *sendNext = [guard, body, offset, closeAtEnd, response, sendNext] {
        if (!guard || guard->state() != QAbstractSocket::ConnectedState)
            return;
        if (*offset >= body.size()) {
            if (closeAtEnd)
                guard->disconnectFromHost(); // after what is still buffered
            return;
        }
        if (response.chunkDelay == 0 && guard->bytesToWrite() > response.chunkSize)
            return; // bytesWritten calls again
        // A 600 KiB body in 256 KiB chunks goes out as 256, 256 and 88 KiB.
        const qint64 size = std::min<qint64>(response.chunkSize, body.size() - *offset);
        guard->write(body.constData() + *offset, size);
        *offset += size;
        // With a delay, only timers drive the sender; they are parented to the socket, so none
        // fires once the socket is destroyed.
        if (response.chunkDelay > 0)
            QTimer::singleShot(response.chunkDelay, guard, [sendNext] {
                if (*sendNext)
                    (*sendNext)();
            });
    };
    // A held body starts only when released (the head's bytesWritten must not start it).
    auto started = std::make_shared<bool>(false);
    // bytesWritten fires for the head as well, and `started` keeps a held body from starting on
    // it.
    connect(socket, &QTcpSocket::bytesWritten, socket, [sendNext, response, started] {
        if (*started && response.chunkDelay == 0 && *sendNext)
            (*sendNext)();
    });
    // Break the function's reference to itself when the socket goes.
    connect(socket, &QObject::destroyed, [sendNext] { *sendNext = nullptr; });
    const auto start = [sendNext, started] {
        *started = true;
        if (*sendNext)
            (*sendNext)();
    };
    // An unreleased held path queues its start for release(); its head has already gone out.
    if (response.held && !m_released.contains(path))
        m_heldBodies[path].append(start);
    else
        start();
}

} // namespace sorvane::testing
