/*
 * Stands in for the desktop notification service on a bus connection of its own name, so a test
 * can see what was sent and answer as a user would. start() exports the slots at the standard path
 * and then claims the service name; stop() and the destructor withdraw both, and the destructor
 * also drops the named connection. Notify records each call in `calls` and keeps `onScreen` up to
 * date. click(), close() and CloseNotification send the signals that a listener waits for.
 */
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace sorvane::testing {

// A small notification server on its own bus connection: it keeps the notifications it
// was given, replaces by id as a real server does, and emits the click and close signals.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
    };

    // On the session bus, or on the bus at `address`.
    explicit FakeNotificationServer(const QString &connectionName, const QString &address = {})
        : m_bus(address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)
                                  : QDBusConnection::connectToBus(address, connectionName)),
          m_connectionName(connectionName)
    {
    }
    ~FakeNotificationServer() override
    {
        stop();
        QDBusConnection::disconnectFromBus(m_connectionName);
    }

    bool start()
    {
        // The object is registered before the name is claimed. A client that sees the name then
        // finds the object there. The result is false when the bus could not be reached.
        return m_bus.isConnected()
            && m_bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                    QDBusConnection::ExportAllSlots)
            && m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    void stop()
    {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    }

    QList<Call> calls;
    QMap<uint, QString> onScreen; // id -> body

    void click(uint id, const QString &action = QStringLiteral("default"))
    {
        emitSignal(QStringLiteral("ActionInvoked"), {id, action});
    }
    // The reason is 2 unless given, while CloseNotification passes 3. A test can then tell a
    // user's dismissal from a closing asked for over the bus.
    void close(uint id, uint reason = 2)
    {
        onScreen.remove(id);
        emitSignal(QStringLiteral("NotificationClosed"), {id, reason});
    }

public Q_SLOTS:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout)
    {
        calls.append({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
        // An id is reused only while that notification is still on screen. For example, with
        // m_lastId at 40, Notify(replacesId 0) gives 41 and Notify(replacesId 41) gives 41 again;
        // after close(41), Notify(replacesId 41) gives 42.
        const uint id = replacesId != 0 && onScreen.contains(replacesId) ? replacesId : ++m_lastId;
        onScreen.insert(id, body);
        return id;
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
    void CloseNotification(uint id) { close(id, 3); }

private:
    void emitSignal(const QString &name, const QVariantList &arguments)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"), name);
        signal.setArguments(arguments);
        m_bus.send(signal);
    }

    QDBusConnection m_bus;
    QString m_connectionName;
    uint m_lastId = 40; // not 1, so that ids are not mistaken for counts
};

} // namespace sorvane::testing
