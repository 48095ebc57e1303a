#pragma once

#include "Platform/Keystrokes.h"
#include "Platform/SystemClipboard.h"
#include "Platform/WindowCapture.h"
#include "Platform/WindowSystem.h"

#include <QDebug>
#include <memory>

namespace sorvane {

class Accessibility;
class PortalRemoteDesktopKeyboard;
class SettingsStore;
class WaylandClient;

// What a Wayland session offers for reaching other programs. Our own windows live on
// XWayland, where the X11 ways reach X windows only; each of these reaches Wayland
// windows too.
struct WaylandSessionOffers {
    bool swayIpc = false;             // $SWAYSOCK names sway's IPC socket
    bool kwinScripting = false;       // org.kde.KWin on the session bus
    bool mutter = false;              // GNOME's compositor (org.gnome.Mutter.* on the session bus)
    bool xwayland = false;            // Qt's windows and clipboard are XWayland's
    bool dataControl = false;         // the compositor offers the data-control protocol
    bool virtualKeyboard = false;     // the compositor offers the virtual-keyboard protocol
    bool remoteDesktopPortal = false; // the desktop portal's RemoteDesktop, with a keyboard
    uint remoteDesktopPortalVersion = 0; // its interface's version (2 keeps the user's answer)
    bool grimProgram = false;         // `grim` is installed
    friend bool operator==(const WaylandSessionOffers &, const WaylandSessionOffers &) = default;
};

enum class WaylandWindowSource { SwayIpc, KWinScripting, AtSpi };
enum class WaylandClipboardPath {
    DataControl,
    // Qt's X11 clipboard on XWayland, which mutter hands to Wayland programs (and theirs
    // to us) whatever window has the focus.
    XWaylandBridge,
    None,
};
enum class WaylandKeystrokePath { VirtualKeyboard, RemoteDesktopPortal, None };
// KWin draws one window alone for a program it trusts; the portal's Screenshot would ask
// the user each time and show whatever lies over the window.
enum class WaylandScreenshotPath { Grim, KWinScreenshot, None };

struct WaylandServiceChoice {
    WaylandWindowSource windows = WaylandWindowSource::AtSpi;
    WaylandClipboardPath clipboard = WaylandClipboardPath::None;
    WaylandKeystrokePath keystrokes = WaylandKeystrokePath::None;
    WaylandScreenshotPath screenshots = WaylandScreenshotPath::None;
    // No keystroke path only because the desktop's portal would ask the user at every run.
    bool keystrokesAskEachTime = false;
    friend bool operator==(const WaylandServiceChoice &, const WaylandServiceChoice &) = default;
};

// The services a session gets by what it offers: its compositor's own interface first,
// the desktop portal next, nothing where nothing reaches other programs (the flows then
// say what they could not do).
WaylandServiceChoice chooseWaylandServices(const WaylandSessionOffers &offers);

// What this session offers: the environment, the session bus, the globals of the
// compositor that `client` (absent: none could be reached) is connected to. Needs the
// QGuiApplication.
WaylandSessionOffers detectWaylandSessionOffers(const WaylandClient *client);

// The services of one choice, each working or saying it cannot.
struct WaylandCaptureServices {
    std::unique_ptr<WindowSystem> windowSystem;
    std::unique_ptr<KeystrokeSender> keystrokes;
    std::unique_ptr<SystemClipboard> clipboard;
    std::unique_ptr<SystemClipboard> primarySelection;
    std::unique_ptr<WindowCapture> windowCapture;
    // The keystrokes when they go through the portal, whose refusal the program tells once.
    PortalRemoteDesktopKeyboard *portalKeyboard = nullptr;
};
// Builds the services of the choice, the Wayland ones over `client` (which they keep).
// `accessibility` and `answers` (where the portal keyboard keeps the user's answer; absent:
// nowhere) must outlive them.
WaylandCaptureServices waylandCaptureServices(const WaylandServiceChoice &choice,
                                              const std::shared_ptr<WaylandClient> &client,
                                              Accessibility &accessibility, SettingsStore *answers = nullptr);
// What this session offers, chosen and built (and the choice logged).
WaylandCaptureServices waylandCaptureServices(Accessibility &accessibility, SettingsStore *answers = nullptr);

QDebug operator<<(QDebug debug, const WaylandServiceChoice &choice);

} // namespace sorvane
