#pragma once

#include "Shell/ControlCommand.h"
#include "Support/Result.h"

#include <QDBusConnection>
#include <QObject>
#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace sorvane {

// One running copy per session: the first copy owns the session-bus name
// com.sorvane.local; a later one asks it to bring its main window forward and ends.
// Two copies would register the same global shortcuts and overwrite each other's
// history, settings and conversations. Without a session bus the first copy holds a
// lock file in the runtime folder ($XDG_RUNTIME_DIR) and listens on a local socket
// beside it, and a later one asks over that socket instead. The control command
// (`sorvane --toggle-dictation` …) reaches the first copy the same way.
class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.sorvane.local")

public:
    static constexpr auto serviceName = "com.sorvane.local";
    static constexpr auto objectPath = "/com/sorvane/local";

    enum class Claim {
        First,     // this copy owns the name and answers later copies
        HandedOff, // another copy runs and was asked to come forward: end now
        NoBus,     // neither a session bus nor a runtime folder: nothing can be checked, run anyway
    };

    // `runtimeFolder` empty: the user's runtime folder ($XDG_RUNTIME_DIR).
    explicit SingleInstance(const QDBusConnection &bus = QDBusConnection::sessionBus(), QString runtimeFolder = {},
                            QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the name, or hands over to the copy that has it (waiting at most a few
    // seconds for its answer).
    Claim claim();

    // The lock and the socket of the fallback, in the runtime folder.
    QString lockPath() const;
    QString socketPath() const;

    // What the running copy does with a control request: acts, or says in one sentence
    // why it could not. Without one every request is refused.
    using ControlHandler = std::function<Result<Done, QString>(const ControlRequest &)>;
    void setControlHandler(ControlHandler handler) { m_controlHandler = std::move(handler); }

    // What the fallback socket holds from the commands that reach it: a command's line is
    // short, and a peer that sends nothing or too much must not hold memory or descriptors.
    static constexpr qint64 maxLineLength = 4096;
    static constexpr int maxConnections = 16;
    static constexpr int silentConnectionTimeout = 5000; // ms

    // Hands the request to the running copy, by the way claim() would find it, without
    // claiming anything; fails with a sentence for standard error when no copy runs or
    // it does not answer.
    Result<Done, QString> send(const ControlRequest &request);

public Q_SLOTS:
    // Called over the bus by a later copy.
    Q_SCRIPTABLE void Activate();
    // Called over the bus by the control command: empty when the request was acted on,
    // else the sentence the command prints (a request it does not know, or one that
    // cannot act now).
    Q_SCRIPTABLE QString Shortcut(const QString &request);

Q_SIGNALS:
    void activationRequested();

private:
    bool askOwnerToActivate();
    Claim claimByLock();
    bool askLockOwnerToActivate();
    Result<Done, QString> sendOverSocket(const ControlRequest &request);
    void answerLocalConnections();
    void answerLocalConnection(QLocalSocket *socket);

    QDBusConnection m_bus;
    QString m_runtimeFolder;
    bool m_owner = false;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
    int m_connections = 0;
    ControlHandler m_controlHandler;
};

} // namespace sorvane
