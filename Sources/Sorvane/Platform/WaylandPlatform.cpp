// Which services reach other programs in a Wayland session, chosen once when the platform is built.
#include "Platform/WaylandPlatform.h"

#include "Platform/DBus/AtSpiWindowSystem.h"
#include "Platform/DBus/KWinWindowCapture.h"
#include "Platform/DBus/KWinWindowSystem.h"
#include "Platform/DBus/PortalRemoteDesktopKeyboard.h"
#include "Platform/HotKeyBackend.h"
#include "Platform/UnavailableServices.h"
#include "Platform/Wayland/DataControlClipboard.h"
#include "Platform/Wayland/GrimWindowCapture.h"
#include "Platform/Wayland/SwayWindowSystem.h"
#include "Platform/Wayland/VirtualKeyboardSender.h"
#include "Platform/Wayland/WaylandClient.h"
#include "Platform/X11/X11Clipboard.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QDBusConnectionInterface>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcWayland, "sorvane.wayland")

namespace sorvane {

WaylandServiceChoice chooseWaylandServices(const WaylandSessionOffers &offers)
{
    WaylandServiceChoice choice;
    if (offers.swayIpc)
        choice.windows = WaylandWindowSource::SwayIpc;
    else if (offers.kwinScripting)
        choice.windows = WaylandWindowSource::KWinScripting;

    if (offers.dataControl)
        choice.clipboard = WaylandClipboardPath::DataControl;
    else if (offers.mutter && offers.xwayland)
        choice.clipboard = WaylandClipboardPath::XWaylandBridge;

    // A paste keystroke without our text on the clipboard would insert whatever was there.
    if (choice.clipboard != WaylandClipboardPath::None) {
        if (offers.virtualKeyboard)
            choice.keystrokes = WaylandKeystrokePath::VirtualKeyboard;
        // KDE's portal starts a session at once. GNOME's asks the user at every session
        // unless it can keep the answer: a dialog at every run is no paste.
        else if (offers.kwinScripting && offers.remoteDesktopPortal)
            choice.keystrokes = WaylandKeystrokePath::RemoteDesktopPortal;
        else if (offers.mutter && offers.remoteDesktopPortal) {
            if (offers.remoteDesktopPortalVersion >= PortalRemoteDesktopKeyboard::firstVersionKeepingAnswer)
                choice.keystrokes = WaylandKeystrokePath::RemoteDesktopPortal;
            else
                choice.keystrokesAskEachTime = true;
        }
    }

    // grim needs the window's rectangle, which only sway's IPC tells.
    if (offers.swayIpc && offers.grimProgram)
        choice.screenshots = WaylandScreenshotPath::Grim;
    else if (offers.kwinScripting)
        choice.screenshots = WaylandScreenshotPath::KWinScreenshot;
    return choice;
}

namespace {

bool busHasName(const QDBusConnection &bus, const QString &name)
{
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(name).value();
}

} // namespace

WaylandSessionOffers detectWaylandSessionOffers(const WaylandClient *client)
{
    WaylandSessionOffers offers;
    if (client && client->isConnected()) {
        offers.dataControl = client->dataControlManager() != nullptr;
        offers.virtualKeyboard = client->virtualKeyboardManager() != nullptr;
    }
    offers.xwayland = QGuiApplication::platformName() == QLatin1String("xcb");
    const QString swaySocket = qEnvironmentVariable("SWAYSOCK");
    offers.swayIpc = !swaySocket.isEmpty() && QFileInfo(swaySocket).exists();
    offers.grimProgram = !QStandardPaths::findExecutable(QStringLiteral("grim")).isEmpty();
    const QDBusConnection bus = QDBusConnection::sessionBus();
    offers.kwinScripting = KWinWindowSystem::isOffered(bus, 2000);
    offers.mutter = busHasName(bus, QStringLiteral("org.gnome.Mutter.DisplayConfig"));
    // Only KDE's and GNOME's are ever used (see chooseWaylandServices).
    if (offers.kwinScripting || offers.mutter) {
        offers.remoteDesktopPortal = PortalRemoteDesktopKeyboard::isOffered(bus, 2000);
        if (offers.remoteDesktopPortal)
            offers.remoteDesktopPortalVersion = PortalRemoteDesktopKeyboard::interfaceVersion(bus, 2000);
    }
    return offers;
}

WaylandCaptureServices waylandCaptureServices(const WaylandServiceChoice &choice,
                                              const std::shared_ptr<WaylandClient> &client,
                                              Accessibility &accessibility, SettingsStore *answers)
{
    WaylandCaptureServices services;
    // Chosen only where the compositor offered them, which needs the client.
    const bool dataControl = choice.clipboard == WaylandClipboardPath::DataControl && client;
    const bool virtualKeyboard = choice.keystrokes == WaylandKeystrokePath::VirtualKeyboard && client;
    switch (choice.clipboard) {
    case WaylandClipboardPath::DataControl:
        if (dataControl) {
            // Without version 2 PRIMARY is not offered: its clipboard says it cannot be written.
            services.clipboard = std::make_unique<DataControlClipboard>(client, DataControlClipboard::Selection::Clipboard);
            services.primarySelection =
                std::make_unique<DataControlClipboard>(client, DataControlClipboard::Selection::Primary);
            break;
        }
        [[fallthrough]];
    case WaylandClipboardPath::None:
        services.clipboard = std::make_unique<UnwritableClipboard>();
        services.primarySelection = std::make_unique<UnwritableClipboard>();
        break;
    case WaylandClipboardPath::XWaylandBridge:
        services.clipboard = std::make_unique<X11Clipboard>();
        services.primarySelection = std::make_unique<X11Clipboard>(QClipboard::Selection);
        break;
    }

    SwayWindowSystem *sway = nullptr;
    KWinWindowSystem *kwin = nullptr;
    switch (choice.windows) {
    case WaylandWindowSource::SwayIpc: {
        auto windows = std::make_unique<SwayWindowSystem>();
        sway = windows.get();
        services.windowSystem = std::move(windows);
        break;
    }
    case WaylandWindowSource::KWinScripting: {
        auto windows = std::make_unique<KWinWindowSystem>(QDBusConnection::sessionBus());
        kwin = windows.get();
        services.windowSystem = std::move(windows);
        break;
    }
    case WaylandWindowSource::AtSpi:
        services.windowSystem = std::make_unique<AtSpiWindowSystem>(accessibility);
        break;
    }

    switch (choice.keystrokes) {
    case WaylandKeystrokePath::RemoteDesktopPortal: {
        auto keyboard = std::make_unique<PortalRemoteDesktopKeyboard>(QDBusConnection::sessionBus(), answers);
        services.portalKeyboard = keyboard.get();
        services.keystrokes = std::move(keyboard);
        break;
    }
    case WaylandKeystrokePath::VirtualKeyboard:
        if (virtualKeyboard) {
            services.keystrokes = std::make_unique<VirtualKeyboardSender>(client);
            break;
        }
        [[fallthrough]];
    case WaylandKeystrokePath::None:
        services.keystrokes = std::make_unique<UnavailableKeystrokeSender>(choice.keystrokesAskEachTime);
        break;
    }

    if (choice.screenshots == WaylandScreenshotPath::Grim && sway)
        services.windowCapture = std::make_unique<GrimWindowCapture>(*sway);
    else if (choice.screenshots == WaylandScreenshotPath::KWinScreenshot && kwin)
        services.windowCapture = std::make_unique<KWinWindowCapture>(QDBusConnection::sessionBus(), *kwin);
    else
        services.windowCapture = std::make_unique<UnavailableWindowCapture>();
    return services;
}

WaylandCaptureServices waylandCaptureServices(Accessibility &accessibility, SettingsStore *answers)
{
    const std::shared_ptr<WaylandClient> client = WaylandClient::connect();
    if (!client)
        qCWarning(lcWayland) << "Wayland session, but no compositor answered at WAYLAND_DISPLAY";
    const WaylandSessionOffers offers = detectWaylandSessionOffers(client.get());
    const WaylandServiceChoice choice = chooseWaylandServices(offers);
    qCInfo(lcWayland) << "Wayland session:" << choice;
    return waylandCaptureServices(choice, client, accessibility, answers);
}

QDebug operator<<(QDebug debug, const WaylandServiceChoice &choice)
{
    const QDebugStateSaver saver(debug);
    static const char *const windows[] = {"sway IPC", "KWin scripting", "AT-SPI"};
    static const char *const clipboards[] = {"data-control", "XWayland's", "none"};
    static const char *const keystrokes[] = {"virtual keyboard", "RemoteDesktop portal", "none"};
    static const char *const screenshots[] = {"grim", "KWin", "none"};
    debug.nospace() << "front window: " << windows[int(choice.windows)]
                    << ", clipboard: " << clipboards[int(choice.clipboard)]
                    << ", paste keystroke: " << keystrokes[int(choice.keystrokes)]
                    << (choice.keystrokesAskEachTime ? " (the desktop would ask every time)" : "")
                    << ", window screenshot: " << screenshots[int(choice.screenshots)];
    return debug;
}

} // namespace sorvane
