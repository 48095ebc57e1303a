#pragma once

#include "Platform/DesktopEntries.h"
#include "Platform/WindowSystem.h"
#include "Platform/Wayland/SwayIpc.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QRect>
#include <memory>

namespace sorvane {

class SystemClipboard;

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
// Wayland tells no one who owns PRIMARY, nor when a pointer button is pressed. What it
// tells is when PRIMARY changes (the data-control clipboard for PRIMARY) and, through
// the IPC's window events, which window has the focus. PRIMARY counts as the
// application's selection when its last change came while the application had the
// focus, and the application has not got the focus again since: a selection is made in
// the focused window, and a click that comes back to the window (which may deselect) is
// taken as having deselected. A change that put our own content there (a paste into a
// window that pastes PRIMARY) is nobody's selection.
class SwayWindowSystem final : public QObject, public WindowSystem {
    Q_OBJECT
public:
    // `primarySelection` is the PRIMARY clipboard; it must outlive this.
    SwayWindowSystem(SystemClipboard &primarySelection, const QString &socketPath = SwayIpc::locateSocket());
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
    struct PrimaryChange {
        qint64 processId = 0;
        quint64 window = 0;
        quint64 focusSerial = 0;
    };

    RunningApplication applicationOf(const SwayView &view);
    void focusMoved(const QJsonObject &container);
    void primaryChanged();
    void resubscribe();
    static qint64 ownerKey(qint64 processId, quint64 window);

    std::unique_ptr<SwayIpc> m_ipc;
    SystemClipboard &m_primary;
    InstalledApplicationNames m_names;

    // Focus as the events tell it: the focused view, and a serial counted up at every move.
    bool m_focusKnown = false;
    qint64 m_focusedProcess = 0;
    quint64 m_focusedWindow = 0;
    quint64 m_focusSerial = 0;
    // The serial at which each application (by process, else by window) last got the focus.
    QHash<qint64, quint64> m_focusGainedAt;
    std::optional<PrimaryChange> m_lastPrimaryChange;
};

} // namespace sorvane
