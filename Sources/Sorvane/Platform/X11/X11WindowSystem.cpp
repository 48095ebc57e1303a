/*
 * Finds the front application and window, lists windows front to back and activates applications
 * on X11 through the shared connection. Where hasWindowManager finds a live EWMH manager, it reads
 * root properties and sends activation requests to the manager. Otherwise it falls back to input
 * focus, the root's child order, XRaiseWindow and XSetInputFocus. The constructor subscribes to
 * XFixes PRIMARY ownership events and XInput 2 raw button presses, and x11Event records their
 * server times. ownsPrimarySelection compares those times after handling pending events. Process
 * ids, class hints and desktop ids are read anew on each call.
 */
#include "X11WindowSystem.h"
#include "X11Connection.h"

#include <QGuiApplication>
#include <QLocale>
#include <QStandardPaths>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>

namespace sorvane {

namespace {
} // namespace

X11WindowSystem::X11WindowSystem(std::shared_ptr<X11Connection> connection) : m_x(std::move(connection))
{
    // Without a connection nothing is watched, and the public methods that check m_x return
    // nothing.
    if (m_x)
        watchSelectionAndPointer();
}

X11WindowSystem::~X11WindowSystem()
{
    if (m_x)
        m_x->removeEventListener(this);
}

void X11WindowSystem::watchSelectionAndPointer()
{
    Display *display = m_x->display();
    // Each extension on its own: a server without one still gets the other watched.
    {
        X11Connection::ErrorTrap trap(*m_x);
        int fixesError = 0;
        if (XFixesQueryExtension(display, &m_fixesEventBase, &fixesError)) {
            int major = 5, minor = 0;
            // XFixes requires this version exchange before any other XFixes request on the
            // connection.
            XFixesQueryVersion(display, &major, &minor);
            // All three kinds of change to PRIMARY reach x11Event: a new owner, the owner's window
            // being destroyed, and the owning client closing.
            XFixesSelectSelectionInput(display, Window(m_x->root()), XA_PRIMARY,
                                       XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask
                                           | XFixesSelectionClientCloseNotifyMask);
        } else {
            m_fixesEventBase = -1;
        }
        if (trap.failed())
            m_fixesEventBase = -1;
    }
    {
        X11Connection::ErrorTrap trap(*m_x);
        int event = 0, error = 0;
        // XI 2.2 is requested, and XIQueryVersion must succeed before XISelectEvents is used.
        int major = 2, minor = 2;
        if (XQueryExtension(display, "XInputExtension", &m_inputOpcode, &event, &error)
            && XIQueryVersion(display, &major, &minor) == Success) {
            // The mask is sized for every XI event, but only raw button presses are set. These are
            // selected for all master devices on the root window.
            unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
            XISetMask(bits, XI_RawButtonPress);
            XIEventMask mask{XIAllMasterDevices, int(sizeof(bits)), bits};
            XISelectEvents(display, Window(m_x->root()), &mask, 1);
        } else {
            m_inputOpcode = -1;
        }
        // An X error from any of these requests counts as no XInput support.
        if (trap.failed())
            m_inputOpcode = -1;
    }
    // Without XFixes nothing says when PRIMARY was taken, and it is never taken as current.
    if (m_fixesEventBase >= 0 || m_inputOpcode >= 0)
        m_x->addEventListener(this);
}

void X11WindowSystem::x11Event(XEvent &event)
{
    if (m_fixesEventBase >= 0 && event.type == m_fixesEventBase + XFixesSelectionNotify) {
        const auto &notify = reinterpret_cast<const XFixesSelectionNotifyEvent &>(event);
        if (notify.selection != XA_PRIMARY)
            return;
        // Only a real new owner records a time; a destroyed owner window, a closed client or a
        // None owner clears it, so ownsPrimarySelection then returns false.
        if (notify.subtype == XFixesSetSelectionOwnerNotify && notify.owner != None)
            m_primaryTakenAt = notify.selection_timestamp;
        else
            m_primaryTakenAt.reset();
        return;
    }
    // XInput 2 events arrive as GenericEvent cookies tagged with the extension's opcode; their
    // payload is only available between XGetEventData and XFreeEventData.
    if (m_inputOpcode >= 0 && event.type == GenericEvent && event.xcookie.extension == m_inputOpcode
        && event.xcookie.evtype == XI_RawButtonPress) {
        Display *display = m_x->display();
        if (!XGetEventData(display, &event.xcookie))
            return;
        const auto *raw = static_cast<const XIRawEvent *>(event.xcookie.data);
        // The wheel's "buttons" (4 and up) scroll; they deselect nothing.
        if (raw->detail >= 1 && raw->detail <= 3)
            m_lastButtonPressAt = raw->time;
        XFreeEventData(display, &event.xcookie);
    }
}

bool X11WindowSystem::hasWindowManager()
{
    // The root property names the manager's check window, and 0 or an empty value means no
    // manager.
    const auto check = m_x->cardinals(m_x->root(), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (!check || check->isEmpty() || check->first() == 0)
        return false;
    // A manager that died leaves the root property behind; its own window says it is alive.
    const auto self = m_x->cardinals(Window(check->first()), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (!self || self->isEmpty() || self->first() != check->first())
        return false;
    const auto supported = m_x->cardinals(m_x->root(), "_NET_SUPPORTED", XA_ATOM);
    // A manager that does not list _NET_ACTIVE_WINDOW is treated as absent, so the focus path is
    // used.
    return supported && supported->contains(m_x->atom("_NET_ACTIVE_WINDOW"));
}

quint64 X11WindowSystem::activeWindow()
{
    m_x->processPendingEvents();
    if (hasWindowManager()) {
        const auto active = m_x->cardinals(m_x->root(), "_NET_ACTIVE_WINDOW", XA_WINDOW);
        // A missing or empty property yields 0, which frontmostApplication treats as no front
        // window.
        return active && !active->isEmpty() ? active->first() : 0;
    }
    // No manager: the focus window, climbed up to its top-level window.
    Display *display = m_x->display();
    X11Connection::ErrorTrap trap(*m_x);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // None, PointerRoot and the root itself mean that no particular window has focus.
    if (focus == None || focus == PointerRoot || focus == m_x->root())
        return 0;
    Window current = focus;
    // The loop climbs parents until the parent is the root, giving the top-level window. After 64
    // steps it stops and returns the window reached at that point.
    for (int depth = 0; depth < 64; ++depth) {
        Window root = None, parent = None;
        Window *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, current, &root, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        if (parent == root || parent == None)
            break;
        current = parent;
    }
    // Any X error raised during the climb yields 0 instead of a partial answer.
    return trap.failed() ? 0 : current;
}

QList<quint64> X11WindowSystem::clientWindowsFrontToBack()
{
    QList<quint64> windows;
    if (hasWindowManager()) {
        const auto stacking = m_x->cardinals(m_x->root(), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
        if (stacking) {
            // The stacking list runs bottom to top, so it is read backwards.
            for (auto it = stacking->crbegin(); it != stacking->crend(); ++it)
                windows.append(*it);
            return windows;
        }
    }
    Display *display = m_x->display();
    X11Connection::ErrorTrap trap(*m_x);
    Window root = None, parent = None;
    Window *children = nullptr;
    unsigned int count = 0;
    // XQueryTree also lists children bottom to top, so they are walked from the end.
    // Override-redirect windows and InputOnly windows are left out.
    if (XQueryTree(display, m_x->root(), &root, &parent, &children, &count) && children) {
        for (unsigned int i = count; i > 0; --i) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, children[i - 1], &attributes) && !attributes.override_redirect
                && attributes.c_class == InputOutput)
                windows.append(children[i - 1]);
        }
    }
    if (children)
        XFree(children);
    return windows;
}

qint64 X11WindowSystem::processOf(quint64 window)
{
    const auto pid = m_x->cardinals(Window(window), "_NET_WM_PID", XA_CARDINAL);
    // A window without _NET_WM_PID gives 0, which callers treat as an unknown process.
    return pid && !pid->isEmpty() ? qint64(pid->first()) : 0;
}

bool X11WindowSystem::windowExists(quint64 window)
{
    if (!m_x || window == 0)
        return false;
    X11Connection::ErrorTrap trap(*m_x);
    XWindowAttributes attributes;
    // The window counts as existing only if the call succeeded and the trap saw no error.
    const bool got = XGetWindowAttributes(m_x->display(), Window(window), &attributes);
    return !trap.failed() && got;
}

RunningApplication X11WindowSystem::applicationOf(quint64 window)
{
    RunningApplication application;
    application.window = window;
    application.processId = processOf(window);
    {
        X11Connection::ErrorTrap trap(*m_x);
        XClassHint hint{nullptr, nullptr};
        // Both class hint strings are owned by Xlib and freed here after being copied.
        if (XGetClassHint(m_x->display(), Window(window), &hint)) {
            application.windowInstance = QString::fromLocal8Bit(hint.res_name);
            application.windowClass = QString::fromLocal8Bit(hint.res_class);
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
    }
    WindowNameHints hints;
    hints.windowClass = application.windowClass;
    hints.windowInstance = application.windowInstance;
    // The first non-empty property, in this order, supplies the desktop id, and the value is
    // trimmed.
    for (const char *property : {"_GTK_APPLICATION_ID", "_KDE_NET_WM_DESKTOP_FILE", "_BAMF_DESKTOP_FILE"}) {
        const auto value = m_x->bytes(Window(window), property);
        if (value && !value->isEmpty()) {
            hints.desktopId = QString::fromUtf8(*value).trimmed();
            break;
        }
    }
    application.name = m_names.nameFor(hints);
    return application;
}

std::optional<RunningApplication> X11WindowSystem::frontmostApplication()
{
    if (!m_x)
        return std::nullopt;
    const quint64 window = activeWindow();
    // The active property can still name a destroyed window, so its existence is checked again.
    if (window == 0 || !windowExists(window))
        return std::nullopt;
    return applicationOf(window);
}

std::optional<RunningApplication> X11WindowSystem::applicationForProcess(qint64 processId)
{
    if (!m_x || processId <= 0)
        return std::nullopt;
    const quint64 active = activeWindow();
    // The active window wins when it belongs to the process.
    if (active != 0 && processOf(active) == processId)
        return applicationOf(active);
    // Its frontmost window on screen, else its frontmost window at all.
    std::optional<quint64> hidden;
    // For example, with a minimized window A and a mapped window B of the same process, A is
    // remembered but B is returned. With only A, A is returned. Desktops and docks are never
    // chosen.
    for (const WindowInfo &window : windowsFrontToBack()) {
        if (window.processId != processId || window.isDesktop)
            continue;
        if (window.isViewable)
            return applicationOf(window.id);
        if (!hidden)
            hidden = window.id;
    }
    if (hidden)
        return applicationOf(*hidden);
    return std::nullopt;
}

std::optional<RunningApplication> X11WindowSystem::applicationForWindow(quint64 window)
{
    if (!m_x || !windowExists(window))
        return std::nullopt;
    return applicationOf(window);
}

bool X11WindowSystem::isRunning(const RunningApplication &application)
{
    if (application.processId > 0) {
        // Signal 0 checks only that the process exists; EPERM means it exists but belongs to
        // another user.
        if (::kill(pid_t(application.processId), 0) == 0 || errno == EPERM)
            return true;
        return false;
    }
    // Without a process id, the application counts as running while its window exists.
    return windowExists(application.window);
}

void X11WindowSystem::requestActivation(const RunningApplication &application)
{
    if (!m_x)
        return;
    quint64 window = application.window;
    // For a window that has gone or now has another process, another window of the same process is
    // used. A process id of 0 finds none, and the call does nothing.
    if (!windowExists(window) || (application.processId > 0 && processOf(window) != application.processId)) {
        const auto other = applicationForProcess(application.processId);
        if (!other)
            return;
        window = other->window;
    }
    Display *display = m_x->display();
    if (hasWindowManager()) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = Window(window);
        event.xclient.message_type = m_x->atom("_NET_ACTIVE_WINDOW");
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2; // source: a pager, which managers obey without focus-stealing checks
        event.xclient.data.l[1] = CurrentTime;
        event.xclient.data.l[2] = 0;
        X11Connection::ErrorTrap trap(*m_x);
        // EWMH activation requests go to the root window with these masks, where the manager
        // receives them.
        XSendEvent(display, m_x->root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        return;
    }
    X11Connection::ErrorTrap trap(*m_x);
    // Without a manager the window is raised and given focus directly, and focus returns to its
    // parent if it goes away.
    XRaiseWindow(display, Window(window));
    XSetInputFocus(display, Window(window), RevertToParent, CurrentTime);
}

QList<WindowInfo> X11WindowSystem::windowsFrontToBack()
{
    QList<WindowInfo> windows;
    if (!m_x)
        return windows;
    // The atoms are looked up once and compared with every window's state and type lists.
    const unsigned long hiddenState = m_x->atom("_NET_WM_STATE_HIDDEN");
    const unsigned long desktopType = m_x->atom("_NET_WM_WINDOW_TYPE_DESKTOP");
    const unsigned long dockType = m_x->atom("_NET_WM_WINDOW_TYPE_DOCK");
    Display *display = m_x->display();
    for (quint64 id : clientWindowsFrontToBack()) {
        X11Connection::ErrorTrap trap(*m_x);
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, Window(id), &attributes))
            continue;
        int x = 0, y = 0;
        Window child = None;
        XTranslateCoordinates(display, Window(id), m_x->root(), 0, 0, &x, &y, &child);
        if (trap.failed())
            continue; // gone while we looked
        WindowInfo info;
        info.id = id;
        info.processId = processOf(id);
        info.geometry = QRect(x, y, attributes.width, attributes.height);
        const auto state = m_x->cardinals(Window(id), "_NET_WM_STATE", XA_ATOM);
        // A mapped window that the manager marks hidden (_NET_WM_STATE_HIDDEN) does not count as
        // viewable.
        info.isViewable = attributes.map_state == IsViewable && !(state && state->contains(hiddenState));
        const auto type = m_x->cardinals(Window(id), "_NET_WM_WINDOW_TYPE", XA_ATOM);
        // Docks are counted together with desktops, so applicationForProcess skips both.
        info.isDesktop = type && (type->contains(desktopType) || type->contains(dockType));
        windows.append(info);
    }
    return windows;
}

bool X11WindowSystem::ownsPrimarySelection(const RunningApplication &application)
{
    if (!m_x || application.window == 0)
        return false;
    Display *display = m_x->display();
    const Window owner = XGetSelectionOwner(display, XA_PRIMARY);
    if (owner == None)
        return false;
    // The server hands every client a range of ids: the bits above the mask, which is the
    // same for every client, name the client. Qt's connection says what the mask is.
    const auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return false;
    // For example, with mask 0x1FFFFF, owner 0x04A00012 and window 0x04A00003 both leave
    // 0x04A00000, so they are taken as the same client.
    const quint64 mask = xcb_get_setup(x11->connection())->resource_id_mask;
    if ((quint64(owner) & ~mask) != (application.window & ~mask))
        return false;
    // What the server sent before its answer above: the last taking of PRIMARY, the last
    // press of a button.
    m_x->processPendingEvents();
    if (!m_primaryTakenAt)
        return false; // taken before we watched: nothing says it is still selected
    // When no button press has been seen, the selection counts as current. For example, taken at
    // 4294967290 with a press at 5 after the wrap: the difference as a signed 32-bit number is
    // -11, so the press came later and the method returns false.
    if (!m_lastButtonPressAt)
        return true;
    // Server times count milliseconds and wrap around: compared by their difference.
    return qint32(quint32(*m_primaryTakenAt) - quint32(*m_lastButtonPressAt)) >= 0;
}

} // namespace sorvane
