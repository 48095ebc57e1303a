#pragma once

// KWin's global shortcuts service (kglobalaccel) as KDE's own tools see it over D-Bus:
// the components it keeps for Sorvane's portal sessions, the keys an action holds, and
// keys given to an action the way System Settings gives them.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QStringList>

namespace sorvane::testing {

inline QDBusMessage callGlobalAccel(const QDBusConnection &bus, const QString &path, const QString &interface,
                                    const QString &method, const QVariantList &arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.kde.kglobalaccel"), path, interface, method);
    call.setArguments(arguments);
    return bus.call(call, QDBus::Block, 10000);
}

// The object paths of the components whose name holds "sorvane"; the error when the
// service did not answer.
inline QStringList sorvaneComponents(const QDBusConnection &bus)
{
    const QDBusMessage reply = callGlobalAccel(bus, QStringLiteral("/kglobalaccel"), QStringLiteral("org.kde.KGlobalAccel"),
                                               QStringLiteral("allComponents"));
    if (reply.type() != QDBusMessage::ReplyMessage)
        return {reply.errorMessage()};
    QStringList components;
    const QDBusArgument paths = reply.arguments().value(0).value<QDBusArgument>();
    paths.beginArray();
    while (!paths.atEnd()) {
        QDBusObjectPath path;
        paths >> path;
        if (path.path().contains(QLatin1String("sorvane"), Qt::CaseInsensitive))
            components.append(path.path());
    }
    paths.endArray();
    return components;
}

// A component's name, by its object path.
inline QString componentName(const QDBusConnection &bus, const QString &path)
{
    const QDBusMessage reply = callGlobalAccel(bus, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                               QStringLiteral("Get"),
                                               {QStringLiteral("org.kde.kglobalaccel.Component"), QStringLiteral("uniqueName")});
    return reply.arguments().value(0).value<QDBusVariant>().variant().toString();
}

// The keys (Qt key combinations, 0 for none) an action of a component holds.
inline QList<int> heldKeys(const QDBusConnection &bus, const QString &component, const QString &action)
{
    const QDBusMessage reply = callGlobalAccel(bus, QStringLiteral("/kglobalaccel"), QStringLiteral("org.kde.KGlobalAccel"),
                                               QStringLiteral("shortcut"),
                                               {QStringList{component, action, QString(), QString()}});
    QList<int> keys;
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        reply.arguments().constFirst().value<QDBusArgument>() >> keys;
    return keys;
}

// Gives an action of a component its keys as KDE's System Settings does; the error, empty
// when it took them.
inline QString bindInKde(const QDBusConnection &bus, const QString &component, const QString &action,
                         const QString &description, int keys)
{
    const QDBusMessage bound = callGlobalAccel(
        bus, QStringLiteral("/kglobalaccel"), QStringLiteral("org.kde.KGlobalAccel"), QStringLiteral("setForeignShortcut"),
        {QStringList{component, action, component, description}, QVariant::fromValue(QList<int>{keys})});
    return bound.type() == QDBusMessage::ReplyMessage ? QString() : bound.errorName() + QStringLiteral(": ") + bound.errorMessage();
}

} // namespace sorvane::testing
