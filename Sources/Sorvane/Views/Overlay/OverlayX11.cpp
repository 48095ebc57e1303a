/*
 * Sets X11 window-manager hints and an input shape on the overlay window, and asks the X server
 * about a compositor and the active window's centre, all through Qt's own Xlib display. Each entry
 * point first fetches that display and does nothing, or returns a neutral answer, when there is no
 * application object or Qt is not on X11. Calls that touch a window need its native handle, so
 * they take effect only after Qt has created the window.
 */
#include "OverlayX11.h"

#include <QGuiApplication>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace sorvane::OverlayX11 {

namespace {

// Qt's own connection: requests on it are ordered with Qt's map of the window.
Display *display()
{
    if (!qGuiApp)
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

Atom atom(Display *dpy, const char *name)
{
    // Passing False makes XInternAtom create any name the server does not know yet.
    return XInternAtom(dpy, name, False);
}

void setAtoms(Display *dpy, Window window, const char *property, std::initializer_list<const char *> names)
{
    QVarLengthArray<Atom, 8> atoms;
    for (const char *name : names)
        atoms.append(atom(dpy, name));
    // Format 32 with PropModeReplace writes the whole list at once and replaces any earlier value.
    XChangeProperty(dpy, window, atom(dpy, property), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(atoms.constData()), int(atoms.size()));
}

} // namespace

bool isAvailable()
{
    return display() != nullptr;
}

void applyHints(QWindow &window)
{
    Display *dpy = display();
    // Nothing is set before Qt has created the native window.
    if (!dpy || !window.handle())
        return;
    const Window id = Window(window.winId());
    // Preferred first; a window manager that does not know a notification takes a utility.
    setAtoms(dpy, id, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_UTILITY"});
    // Keeps the pill above other windows, on every workspace, and out of the taskbar and pager.
    setAtoms(dpy, id, "_NET_WM_STATE",
             {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"});
    // The standard value for every desktop. It is passed as a long because Xlib reads format-32
    // data as longs.
    const long allDesktops = 0xFFFFFFFF;
    XChangeProperty(dpy, id, atom(dpy, "_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&allDesktops), 1);
    // Never take the input focus, also not by a window manager's click-to-focus.
    XWMHints *hints = XGetWMHints(dpy, id);
    XWMHints fresh{};
    // Existing hints are edited so that other flags already on the window survive; a zeroed struct
    // is used when the window has none.
    XWMHints *wm = hints ? hints : &fresh;
    wm->flags |= InputHint;
    wm->input = False;
    XSetWMHints(dpy, id, wm);
    if (hints)
        XFree(hints);
    // Sends the requests now rather than with Qt's next request.
    XFlush(dpy);
}

void setInputShape(QWindow &window, const QRegion &region)
{
    Display *dpy = display();
    if (!dpy || !window.handle())
        return;
    // The region is in logical pixels and the X shape in physical ones, so each rectangle is
    // scaled: a 100-wide rectangle at ratio 2 becomes 200.
    const qreal ratio = window.devicePixelRatio();
    QVarLengthArray<XRectangle, 64> rects;
    for (const QRect &rect : region) {
        rects.append(XRectangle{short(rect.x() * ratio), short(rect.y() * ratio),
                                (unsigned short)(rect.width() * ratio), (unsigned short)(rect.height() * ratio)});
    }
    // ShapeSet replaces the whole input shape, so clicks outside these rectangles reach the
    // windows below, and an empty region takes no input at all.
    XShapeCombineRectangles(dpy, Window(window.winId()), ShapeInput, 0, 0, rects.data(), int(rects.size()), ShapeSet,
                            Unsorted);
    XFlush(dpy);
}

bool bypassesWindowManager()
{
    // True only on X11 when both Sway's socket and a Wayland display are set in the environment.
    return isAvailable() && qEnvironmentVariableIsSet("SWAYSOCK") && qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

bool compositorRunning()
{
    Display *dpy = display();
    // Without an X display a compositor is assumed.
    if (!dpy)
        return true;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(dpy));
    // Under the EWMH standard a compositing manager owns the _NET_WM_CM_Sn selection for screen n.
    return XGetSelectionOwner(dpy, atom(dpy, name.constData())) != None;
}

std::optional<QPoint> activeWindowCentre()
{
    Display *dpy = display();
    if (!dpy)
        return std::nullopt;
    const Window root = DefaultRootWindow(dpy);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    // Reads at most one 32-bit item of the root window's active-window property.
    if (XGetWindowProperty(dpy, root, atom(dpy, "_NET_ACTIVE_WINDOW"), 0, 1, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) != Success)
        return std::nullopt;
    Window active = None;
    if (data && count == 1 && format == 32)
        active = *reinterpret_cast<Window *>(data);
    if (data)
        XFree(data);
    if (active == None)
        return std::nullopt;
    // A window that is gone by now must not end the program.
    auto *previous = XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    XWindowAttributes attributes{};
    const bool known = XGetWindowAttributes(dpy, active, &attributes) != 0;
    int x = 0, y = 0;
    Window child = None;
    const bool translated =
        known && XTranslateCoordinates(dpy, active, root, 0, 0, &x, &y, &child) != 0;
    XSync(dpy, False);
    XSetErrorHandler(previous);
    // A failed lookup or an empty window gives no usable centre.
    if (!translated || attributes.width <= 0 || attributes.height <= 0)
        return std::nullopt;
    const qreal ratio = qGuiApp->devicePixelRatio();
    // Example: origin (100, 50) with an 800×600 window at ratio 2 gives (500, 350) / 2, so (250,
    // 175) in logical pixels.
    return QPoint(int((x + attributes.width / 2) / ratio), int((y + attributes.height / 2) / ratio));
}

} // namespace sorvane::OverlayX11
