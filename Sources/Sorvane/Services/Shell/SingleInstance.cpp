/*
 * Keeps one running copy per session, first through a well-known D-Bus name and, without a session
 * bus, through a lock file plus a local socket in the runtime folder. claim() picks the route: the
 * winner exports Activate and Shortcut (over the bus) or listens on the socket; a loser asks the
 * winner to come forward and reports HandedOff. send() reaches the winner by the same route to
 * pass a control request and turns its answer into a Result. The socket speaks one newline-ended
 * line each way: "activate" or "shortcut <text>" in, "ok" or "refused <sentence>" out.
 */
#include "Services/Shell/SingleInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTimer>

namespace sorvane {

Q_LOGGING_CATEGORY(singleInstanceLog, "sorvane.instance")

namespace {

const QByteArray activateLine = QByteArrayLiteral("activate\n");
const QByteArray answerLine = QByteArrayLiteral("ok\n");
// Followed by the sentence saying why the request could not act.
const QByteArray refusedPrefix = QByteArrayLiteral("refused ");
const QByteArray shortcutPrefix = QByteArrayLiteral("shortcut ");
const QString notRunning = QStringLiteral("Sorvane is not running.");
const QString unknownAction = QStringLiteral("The running Sorvane does not know this action; it may be an older version.");
// Milliseconds allowed for each connect, write and read on the socket, and for each bus call in
// send().
constexpr int answerWait = 5000;

} // namespace

SingleInstance::SingleInstance(const QDBusConnection &bus, QString runtimeFolder, QObject *parent)
    : QObject(parent), m_bus(bus), m_runtimeFolder(std::move(runtimeFolder))
{
    // An empty folder still counts as "no runtime folder" afterwards: claimByLock and
    // sendOverSocket check for it.
    if (m_runtimeFolder.isEmpty())
        m_runtimeFolder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

SingleInstance::~SingleInstance()
{
    // Only an owner that won through the bus has no lock, so only that one gives the name and the
    // object back.
    if (m_owner && !m_lock) {
        m_bus.unregisterService(QLatin1String(serviceName));
        m_bus.unregisterObject(QLatin1String(objectPath));
    }
    if (m_server) {
        m_server->close();
        m_server.reset();
    }
    // The lock goes last: a copy that takes it next finds the socket closed.
    m_lock.reset();
}

QString SingleInstance::lockPath() const
{
    // The lock and socket names differ only by suffix: "<folder>/<serviceName>.lock" and
    // "<folder>/<serviceName>.socket".
    return m_runtimeFolder + QLatin1Char('/') + QLatin1String(serviceName) + QStringLiteral(".lock");
}

QString SingleInstance::socketPath() const
{
    return m_runtimeFolder + QLatin1Char('/') + QLatin1String(serviceName) + QStringLiteral(".socket");
}

SingleInstance::Claim SingleInstance::claim()
{
    if (!m_bus.isConnected() || !m_bus.interface())
        return claimByLock();
    // Exported before the name is requested, so once the name is ours a later copy's Activate call
    // already finds the object.
    if (!m_bus.registerObject(QLatin1String(objectPath), this, QDBusConnection::ExportScriptableSlots))
        qCWarning(singleInstanceLog) << "could not export the activation object";
    // Twice: the owner may end between our failed request and our call to it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // DontQueueService makes a taken name fail at once instead of waiting in the bus's queue
        // for it.
        const auto reply = m_bus.interface()->registerService(QLatin1String(serviceName),
                                                              QDBusConnectionInterface::DontQueueService,
                                                              QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            m_owner = true;
            return Claim::First;
        }
        if (askOwnerToActivate())
            return Claim::HandedOff;
    }
    qCWarning(singleInstanceLog) << "another copy holds" << serviceName << "but does not answer";
    // The object is withdrawn because this copy will not serve; it still ends as HandedOff so two
    // copies never run side by side.
    m_bus.unregisterObject(QLatin1String(objectPath));
    return Claim::HandedOff;
}

bool SingleInstance::askOwnerToActivate()
{
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(serviceName), QLatin1String(objectPath),
                                                       QLatin1String(serviceName), QStringLiteral("Activate"));
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

SingleInstance::Claim SingleInstance::claimByLock()
{
    if (m_runtimeFolder.isEmpty() || !QDir().mkpath(m_runtimeFolder)) {
        qCWarning(singleInstanceLog) << "no session bus and no runtime folder: another copy cannot be found";
        return Claim::NoBus;
    }
    // A few rounds: the owner may have taken the lock and not yet listen, or may end
    // between our failed lock and our call.
    for (int attempt = 0; attempt < 5; ++attempt) {
        auto lock = std::make_unique<QLockFile>(lockPath());
        // Only a lock whose process is gone is stale, however old it is.
        lock->setStaleLockTime(0);
        // The first round does not wait; later rounds wait up to 200 ms each for a lock that is
        // about to be freed.
        if (lock->tryLock(attempt == 0 ? 0 : 200)) {
            m_lock = std::move(lock);
            answerLocalConnections();
            m_owner = true;
            return Claim::First;
        }
        // Any other failure, such as a folder without write permission, means no copy can be
        // found; the program runs alone.
        if (lock->error() != QLockFile::LockFailedError) {
            qCWarning(singleInstanceLog) << "the lock" << lockPath() << "cannot be written: run anyway";
            return Claim::NoBus;
        }
        if (askLockOwnerToActivate())
            return Claim::HandedOff;
    }
    qCWarning(singleInstanceLog) << "another copy holds" << lockPath() << "but does not answer";
    return Claim::HandedOff;
}

void SingleInstance::answerLocalConnections()
{
    // A socket left by a copy that crashed would keep the name taken.
    QLocalServer::removeServer(socketPath());
    m_server = std::make_unique<QLocalServer>();
    // Only the same user may connect.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath())) {
        qCWarning(singleInstanceLog) << "could not listen on" << socketPath() << m_server->errorString();
        return;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection())
            answerLocalConnection(socket);
    });
}

void SingleInstance::answerLocalConnection(QLocalSocket *socket)
{
    // A 17th peer while 16 are open is dropped at once, so no more descriptors are held.
    if (m_connections >= maxConnections) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    ++m_connections;
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
        --m_connections;
        socket->deleteLater();
    });
    // A peer that says nothing in time is let go; so is one whose line never ends.
    QTimer::singleShot(silentConnectionTimeout, socket, [socket] { socket->abort(); });
    // With the buffer capped at 4097 bytes, a peer that sends 4097 bytes without a newline has
    // bytesAvailable above 4096 and is aborted below.
    socket->setReadBufferSize(maxLineLength + 1);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > maxLineLength)
                socket->abort();
            return;
        }
        const QByteArray line = socket->readLine(maxLineLength + 1);
        if (line == activateLine) {
            socket->write(answerLine);
            socket->flush();
            // The answer is flushed before the window is raised, so the asking copy is not left
            // waiting on our work.
            Activate();
        } else if (line.startsWith(shortcutPrefix) && line.endsWith('\n')) {
            const QString refusal = Shortcut(QString::fromUtf8(line.mid(shortcutPrefix.size()).chopped(1)));
            socket->write(refusal.isEmpty() ? answerLine
                                            : refusedPrefix + refusal.simplified().toUtf8() + '\n');
            socket->flush();
        }
        // Every line, known or not, ends the connection; an unknown line gets no answer, which the
        // asker treats as no answer at all.
        socket->disconnectFromServer();
    });
}

bool SingleInstance::askLockOwnerToActivate()
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(answerWait))
        return false;
    socket.write(activateLine);
    if (!socket.waitForBytesWritten(answerWait))
        return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(answerWait))
            return false;
    }
    // Only the exact "ok" line counts as a hand-off; anything else lets claimByLock try another
    // round.
    return socket.readLine() == answerLine;
}

void SingleInstance::Activate()
{
    Q_EMIT activationRequested();
}

QString SingleInstance::Shortcut(const QString &request)
{
    const auto parsed = controlcommand::requestFromBusText(request);
    if (!parsed) {
        qCWarning(singleInstanceLog).noquote() << "an unknown control request:" << request.left(200);
        return unknownAction;
    }
    // A request can arrive before the main code sets a handler; it is refused with a sentence
    // instead of being dropped.
    if (!m_controlHandler)
        return QStringLiteral("Sorvane is still starting; try again in a moment.");
    const auto done = m_controlHandler(*parsed);
    return done ? QString() : done.error();
}

Result<Done, QString> SingleInstance::send(const ControlRequest &request)
{
    if (!m_bus.isConnected() || !m_bus.interface())
        return sendOverSocket(request);
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(serviceName), QLatin1String(objectPath),
                                                       QLatin1String(serviceName), QStringLiteral("Shortcut"));
    // Nothing is started by the bus on our behalf: a desktop shortcut must not launch a
    // whole program that then does not know what the key meant.
    call.setAutoStartService(false);
    call << controlcommand::busText(request);
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, answerWait);
    if (reply.type() == QDBusMessage::ReplyMessage) {
        const QVariant answer = reply.arguments().value(0);
        // An older running copy answers whether it knew the request.
        if (answer.metaType().id() == QMetaType::Bool)
            return answer.toBool() ? Result<Done, QString>(Done{}) : Result<Done, QString>(unknownAction);
        if (answer.toString().isEmpty())
            return Done{};
        return answer.toString();
    }
    const QString error = reply.errorName();
    // Both errors mean nobody holds the name, which is reported as "not running" rather than as a
    // failed call.
    if (error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
        || error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return notRunning;
    return QString(QStringLiteral("the running Sorvane did not answer: ") + reply.errorMessage());
}

Result<Done, QString> SingleInstance::sendOverSocket(const ControlRequest &request)
{
    if (m_runtimeFolder.isEmpty())
        return QStringLiteral("no session bus and no runtime folder: the running Sorvane cannot be found.");
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(answerWait))
        return notRunning;
    socket.write(shortcutPrefix + controlcommand::busText(request).toUtf8() + '\n');
    if (!socket.waitForBytesWritten(answerWait))
        return notRunning;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(answerWait))
            return QStringLiteral("the running Sorvane did not answer.");
    }
    const QByteArray line = socket.readLine(maxLineLength + 1);
    if (line == answerLine)
        return Done{};
    // A refusal must carry at least one character: "refused \n" is 9 bytes, not more than 8 + 1,
    // so it falls through to the unknown-action sentence, while "refused x\n" yields "x".
    if (line.startsWith(refusedPrefix) && line.size() > refusedPrefix.size() + 1)
        return QString::fromUtf8(line.mid(refusedPrefix.size()).chopped(1));
    return unknownAction;
}

} // namespace sorvane
