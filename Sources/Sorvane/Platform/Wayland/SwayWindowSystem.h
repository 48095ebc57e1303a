#pragma once

#include "Platform/DesktopEntries.h"
#include "Platform/WindowSystem.h"
#include "Platform/Wayland/SwayIpc.h"

#include <QJsonObject>
#include <QObject>
#include <QRect>
#include <memory>

namespace sorvane {


// One window (a "view") in sway's tree, as its IPC describes it.
struct SwayView {
    quint64 id = 0;         // the container's id
    qint64 processId = 0;
    QString shell;          // "xdg_shell" or "xwayland"
    QString appId;          // xdg_shell: the application id
    QString windowClass;    // xwayland: WM_CLASS
    QString windowInstance;
    QRect logicalRect;      // the window's content in layout coordinates
    double scale = 1.0;     // of the output it is on
    bool visible = false;
    bool focused = false;
    bool floating = false;
    friend bool operator==(const SwayView &, const SwayView &) = default;
};

// Every view of a get_tree reply, front to back: the focused view, then floating views
// above tiled ones, each group in the order its parents last focused them.
QList<SwayView> swayViewsFrontToBack(const QJsonObject &tree);

// The front application and activation under sway, through its IPC: the focused view
// of the tree (its pid, its app_id or, for an X11 window on XWayland, its WM_CLASS), the
// windows in the order sway stacks them, and `focus` to activate one. Window ids are
// sway's container ids. Without a socket, or with a compositor that does not answer,
// it finds nothing.
//
// Wayland tells no one who owns PRIMARY, nor when a pointer button is pressed: a click
// that deselects inside the focused window changes nothing anyone else can see, so
// whether PRIMARY still holds the window's current selection cannot be known. PRIMARY is
// nobody's selection here; what the accessibility bus reports decides, as on KDE and GNOME.
class SwayWindowSystem final : public QObject, public WindowSystem {
    Q_OBJECT
public:
    explicit SwayWindowSystem(const QString &socketPath = SwayIpc::locateSocket());
    ~SwayWindowSystem() override;

    SwayIpc &ipc() { return *m_ipc; }

    std::optional<RunningApplication> frontmostApplication() override;
    std::optional<RunningApplication> applicationForProcess(qint64 processId) override;
    std::optional<RunningApplication> applicationForWindow(quint64 window) override;
    bool isRunning(const RunningApplication &application) override;
    void requestActivation(const RunningApplication &application) override;
    QList<WindowInfo> windowsFrontToBack() override;
    bool ownsPrimarySelection(const RunningApplication &application) override;

    // Every view now, front to back; empty without an answer.
    QList<SwayView> views();

private:
    RunningApplication applicationOf(const SwayView &view);

    std::unique_ptr<SwayIpc> m_ipc;
    InstalledApplicationNames m_names;
};

} // namespace sorvane
