/*
 * Builds the program's one set of system services and owns them. forDesktop() chooses by session.
 * Under Wayland it takes windows, keystrokes and clipboards from waylandCaptureServices and starts
 * the portal keyboard's session early; otherwise it builds them on the shared X11 connection. Hot
 * keys, audio, keyring, notifications and settings are built the same way in both. The portal
 * keyboard, when there is one, is kept as a non-owning pointer so that whenKeystrokesRefused can
 * subscribe to its refusal.
 */
#include "Platform/DesktopPlatform.h"

#include "Platform/DBus/AtSpiAccessibility.h"
#include "Platform/DBus/DBusNotifications.h"
#include "Platform/DBus/PortalRemoteDesktopKeyboard.h"
#include "Platform/HotKeyBackend.h"
#include "Platform/Keyring/QtKeychainSecretStore.h"
#include "Platform/Multimedia/QtAudioInput.h"
#include "Platform/WaylandPlatform.h"
#include "Platform/X11/X11Clipboard.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11WindowCapture.h"
#include "Platform/X11/X11WindowSystem.h"
#include "Platform/X11/XTestKeystrokeSender.h"

#include <QDBusConnection>

namespace sorvane {

// Fakes need no X11 connection, so the private constructor gets none.
DesktopPlatform::DesktopPlatform(Services services) : DesktopPlatform(std::move(services), nullptr) {}

DesktopPlatform::DesktopPlatform(Services services, std::shared_ptr<X11Connection> x11)
    : m_x11(std::move(x11)), m_services(std::move(services))
{
    // This is checked only in debug builds; the accessors dereference each service without a test.
    Q_ASSERT(m_services.accessibility && m_services.windowSystem && m_services.keystrokes && m_services.clipboard
             && m_services.primarySelection && m_services.windowCapture && m_services.hotKeys && m_services.audioInput
             && m_services.secretStore && m_services.settings && m_services.notifications);
}

DesktopPlatform::~DesktopPlatform() = default;

CapturePlatform DesktopPlatform::capture()
{
    return CapturePlatform{accessibility(), windowSystem(), keystrokes(), clipboard(), windowCapture(), primarySelection()};
}

std::unique_ptr<DesktopPlatform> DesktopPlatform::forDesktop()
{
    // The connection is opened in a Wayland session too, because the hot key backend is given it
    // in both branches.
    std::shared_ptr<X11Connection> connection = X11Connection::open();
    Services services;
    // First: the portal keyboard keeps the user's answer with the settings.
    services.settings = std::make_unique<JsonFileSettingsStore>(JsonFileSettingsStore::defaultPath());
    PortalRemoteDesktopKeyboard *portalKeyboard = nullptr;
    if (isWaylandSession()) {
        // XTest, X11 windows and the X clipboard reach only XWayland's windows there. What
        // is asked of accessibility is AT-SPI alone: the keystrokes have their own way.
        auto accessibility = std::make_unique<AtSpiAccessibility>([] { return true; });
        WaylandCaptureServices wayland = waylandCaptureServices(*accessibility, services.settings.get());
        portalKeyboard = wayland.portalKeyboard;
        // The portal's session is started now, so that a desktop that asks the user asks
        // before the first paste, not in the middle of it.
        if (portalKeyboard)
            portalKeyboard->prepare();
        services.accessibility = std::move(accessibility);
        services.windowSystem = std::move(wayland.windowSystem);
        services.keystrokes = std::move(wayland.keystrokes);
        services.clipboard = std::move(wayland.clipboard);
        services.primarySelection = std::move(wayland.primarySelection);
        services.windowCapture = std::move(wayland.windowCapture);
    } else {
        auto keystrokes = std::make_unique<XTestKeystrokeSender>(connection);
        // The pointer is taken before the move; the sender object stays where it is, owned by
        // services.keystrokes.
        KeystrokeSender *sender = keystrokes.get();
        services.accessibility = std::make_unique<AtSpiAccessibility>([sender] { return sender->isAvailable(); });
        services.windowSystem = std::make_unique<X11WindowSystem>(connection);
        services.keystrokes = std::move(keystrokes);
        services.clipboard = std::make_unique<X11Clipboard>();
        // A second clipboard object, bound to the PRIMARY selection rather than to the clipboard.
        services.primarySelection = std::make_unique<X11Clipboard>(QClipboard::Selection);
        services.windowCapture = std::make_unique<X11WindowCapture>(connection);
    }
    services.hotKeys = createSystemHotKeyBackend(connection);
    services.audioInput = std::make_unique<QtAudioInput>();
    services.secretStore = std::make_shared<QtKeychainSecretStore>();
    services.notifications = std::make_unique<DBusNotifications>(QDBusConnection::sessionBus());
    // make_unique cannot reach the private constructor, so plain new is used.
    auto platform = std::unique_ptr<DesktopPlatform>(new DesktopPlatform(std::move(services), std::move(connection)));
    platform->m_portalKeyboard = portalKeyboard;
    return platform;
}

void DesktopPlatform::whenKeystrokesRefused(QObject *context, std::function<void()> tell)
{
    // Without a portal keyboard, `tell` is never connected. The connection ends with `context`,
    // and a refusal emitted before this call is not replayed.
    if (m_portalKeyboard)
        QObject::connect(m_portalKeyboard, &PortalRemoteDesktopKeyboard::refused, context, std::move(tell));
}

} // namespace sorvane
