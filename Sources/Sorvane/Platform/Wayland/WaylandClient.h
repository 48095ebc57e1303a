#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

struct wl_display;
struct wl_registry;
struct wl_registry_listener;
struct wl_seat;
struct zwlr_data_control_manager_v1;
struct zwp_virtual_keyboard_manager_v1;
class QSocketNotifier;

namespace sorvane {

// The program's own connection to the Wayland compositor, independent of the toolkit's
// (our windows stay on XWayland): the clipboard, PRIMARY and the virtual keyboard go
// through it. Its events are read on the main loop; nothing here waits longer than the
// bound it is given. When the compositor goes away the connection is marked lost and
// every service over it reports itself unavailable. Main thread only.
class WaylandClient final : public QObject {
    Q_OBJECT
public:
    // The compositor of $WAYLAND_DISPLAY (a name in $XDG_RUNTIME_DIR or a full path), or
    // of `socket` when given. Absent when there is none to connect to (also when neither
    // names one).
    static std::shared_ptr<WaylandClient> connect(const QString &socket = {});
    ~WaylandClient() override;
    WaylandClient(const WaylandClient &) = delete;
    WaylandClient &operator=(const WaylandClient &) = delete;

    // False once the connection has failed (the compositor ended it or went away).
    bool isConnected() const { return m_display && !m_lost; }

    // What the compositor offers (the globals we bind), null when not offered or lost.
    wl_display *display() const { return m_display; }
    wl_seat *seat() const { return isConnected() ? m_seat : nullptr; }
    // Whether the seat has a keyboard (a real one, or anyone's virtual one).
    bool seatHasKeyboard() const;
    zwlr_data_control_manager_v1 *dataControlManager() const { return isConnected() ? m_dataControl : nullptr; }
    // The version bound: 2 and above carry the primary selection.
    uint32_t dataControlVersion() const { return m_dataControlVersion; }
    zwp_virtual_keyboard_manager_v1 *virtualKeyboardManager() const
    {
        return isConnected() ? m_virtualKeyboard : nullptr;
    }

    // Waits until the compositor has handled every request sent so far, reading and
    // dispatching the events that arrive meanwhile. False when the bound passed first or
    // the connection failed.
    bool roundtrip(std::chrono::milliseconds bound = std::chrono::milliseconds(1000));

    // Sends the requests made so far. Call after every batch of requests; a full socket
    // is written later from the event loop.
    void flush();

    // Reads and dispatches whatever the compositor sent, without waiting.
    void processPendingEvents();

Q_SIGNALS:
    // Once, when the connection failed.
    void connectionLost();

private:
    explicit WaylandClient(wl_display *display);
    bool bindGlobals();
    void fail();
    // One read of the socket (it must be readable or `wait` must allow waiting) and the
    // dispatch of what was read. False when the connection failed.
    bool readAndDispatch(int waitMs);

    static const ::wl_registry_listener registryListener;
    static void registryGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface,
                               uint32_t version);
    static void registryGlobalRemove(void *data, wl_registry *registry, uint32_t name);

    wl_display *m_display = nullptr;
    wl_registry *m_registry = nullptr;
    wl_seat *m_seat = nullptr;
    uint32_t m_seatName = 0;
    uint32_t m_seatCapabilities = 0;
    zwlr_data_control_manager_v1 *m_dataControl = nullptr;
    uint32_t m_dataControlVersion = 0;
    zwp_virtual_keyboard_manager_v1 *m_virtualKeyboard = nullptr;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    bool m_lost = false;
    bool m_reading = false;
};

} // namespace sorvane
