#include "AccessibilityBusJoin.h"

#include "State/AppState.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMetaObject>

#include <dlfcn.h>

namespace sorvane {

namespace {
Q_LOGGING_CATEGORY(lcBusJoin, "sorvane.accessibility")
}

AccessibilityBusJoin::AccessibilityBusJoin(AppState &state, QObject *parent)
    : QObject(parent), m_state(&state), m_granted(state.accessibilityGranted())
{
    connect(&state, &AppState::accessibilityGrantedChanged, this, &AccessibilityBusJoin::grantChanged);
}

void AccessibilityBusJoin::grantChanged()
{
    // The state reads the grant again on many occasions: the bridge is asked once, when it
    // turns on (a grant seen at start was read by the bridge itself).
    const bool granted = m_state && m_state->accessibilityGranted();
    if (granted && !m_granted)
        qCInfo(lcBusJoin) << "accessibility turned on; the windows join the accessibility bus:" << askBridge();
    m_granted = granted;
}

bool AccessibilityBusJoin::askBridge()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    // The bridge has no public header: it is reached by its exported name, and nothing is
    // done where it is missing.
    using Instance = void *(*)();
    const auto instance = reinterpret_cast<Instance>(dlsym(RTLD_DEFAULT, "_ZN20QSpiAccessibleBridge8instanceEv"));
    if (!instance) {
        qCInfo(lcBusJoin) << "this Qt has no AT-SPI bridge to tell";
        return false;
    }
    // QObject is the bridge's first base: the same address.
    auto *bridge = static_cast<QObject *>(instance());
    if (!bridge || !bridge->inherits("QSpiAccessibleBridge")) {
        qCInfo(lcBusJoin) << "no AT-SPI bridge:" << bridge;
        return false;
    }
    // Its connection object (DBusConnection) is neither exported nor a child of the bridge:
    // it is read from the bridge's member where Qt 6.4.2 keeps it (as the bridge's own
    // dBusConnection() reads it), and only in that Qt.
    // The member's place is known for this Qt built for 64-bit machines alone.
    constexpr bool knownLayout = QT_VERSION == QT_VERSION_CHECK(6, 4, 2) && sizeof(void *) == 8;
    if (!knownLayout || qstrcmp(qVersion(), "6.4.2") != 0) {
        qCInfo(lcBusJoin) << "the AT-SPI bridge of Qt" << qVersion() << "is not known";
        return false;
    }
    QObject *dbus = *reinterpret_cast<QObject *const *>(reinterpret_cast<const char *>(bridge) + 0x38);
    if (!dbus || qstrcmp(dbus->metaObject()->className(), "DBusConnection") != 0
        || dbus->metaObject()->indexOfMethod("connectA11yBus(QString)") < 0
        || bridge->metaObject()->indexOfMethod("enabledChanged(bool)") < 0) {
        qCInfo(lcBusJoin) << "the AT-SPI bridge's connection cannot be asked";
        return false;
    }
    // What the bridge does when the bus appears and says it is on: its connection to the
    // accessibility bus at the address the bus's service names, then the bridge enabled,
    // which registers the application there.
    const QDBusReply<QString> address = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
    if (!address.isValid() || address.value().isEmpty()) {
        qCInfo(lcBusJoin) << "the accessibility bus has no address:" << address.error().message();
        return false;
    }
    return QMetaObject::invokeMethod(dbus, "connectA11yBus", Qt::DirectConnection, Q_ARG(QString, address.value()))
        && QMetaObject::invokeMethod(bridge, "enabledChanged", Qt::DirectConnection, Q_ARG(bool, true));
}

} // namespace sorvane
