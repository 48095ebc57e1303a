#pragma once

#include "Platform/DesktopEntries.h"
#include "Platform/WindowSystem.h"
#include "Platform/X11/X11Connection.h"

#include <memory>

namespace sorvane {

class X11Connection;

// The front application and activation on X11. With a window manager (EWMH) the
// active window is _NET_ACTIVE_WINDOW and activation asks the manager for it;
// without one, the window with input focus counts and activation sets the focus.
// Without an X display it finds nothing. It follows who takes PRIMARY (XFixes) and the
// presses of pointer buttons (XInput 2's raw events, which every client may have), so
// that a selection a click has taken away is not read as the current one.
class X11WindowSystem final : public WindowSystem, private X11EventListener {
public:
    explicit X11WindowSystem(std::shared_ptr<X11Connection> connection);
    ~X11WindowSystem() override;

    std::optional<RunningApplication> frontmostApplication() override;
    std::optional<RunningApplication> applicationForProcess(qint64 processId) override;
    std::optional<RunningApplication> applicationForWindow(quint64 window) override;
    bool isRunning(const RunningApplication &application) override;
    void requestActivation(const RunningApplication &application) override;
    QList<WindowInfo> windowsFrontToBack() override;
    bool ownsPrimarySelection(const RunningApplication &application) override;

private:
    void x11Event(XEvent &event) override;
    void watchSelectionAndPointer();
    bool hasWindowManager();
    quint64 activeWindow();
    QList<quint64> clientWindowsFrontToBack();
    qint64 processOf(quint64 window);
    bool windowExists(quint64 window);
    RunningApplication applicationOf(quint64 window);

    std::shared_ptr<X11Connection> m_x;
    InstalledApplicationNames m_names;
    int m_fixesEventBase = -1;
    int m_inputOpcode = -1;
    // Server times: when PRIMARY was last taken (unknown for a selection taken before we
    // watched), and when a pointer button (left, middle, right) was last pressed.
    std::optional<unsigned long> m_primaryTakenAt;
    std::optional<unsigned long> m_lastButtonPressAt;
};

} // namespace sorvane
