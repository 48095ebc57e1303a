#include "AccessibilityBusJoin.h"

#include "State/AppState.h"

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
    // The bridge has no public header; it is reached by its exported names, and nothing
    // is done where they are missing. Its connection's `serviceRegistered()` is what Qt
    // runs itself when the bus appears: it reads org.a11y.Status and, when it is on,
    // connects to the accessibility bus and registers the application there.
    using Instance = void *(*)();
    using Connection = QObject *(*)(const void *bridge);
    const auto instance = reinterpret_cast<Instance>(dlsym(RTLD_DEFAULT, "_ZN20QSpiAccessibleBridge8instanceEv"));
    const auto connection =
        reinterpret_cast<Connection>(dlsym(RTLD_DEFAULT, "_ZNK20QSpiAccessibleBridge14dBusConnectionEv"));
    if (!instance || !connection)
        return false;
    // QObject is the bridge's first base: the same address.
    auto *bridge = static_cast<QObject *>(instance());
    if (!bridge || !bridge->inherits("QSpiAccessibleBridge"))
        return false;
    QObject *dbus = connection(bridge);
    if (!dbus || dbus->metaObject()->indexOfMethod("serviceRegistered()") < 0)
        return false;
    return QMetaObject::invokeMethod(dbus, "serviceRegistered", Qt::DirectConnection);
}

} // namespace sorvane
