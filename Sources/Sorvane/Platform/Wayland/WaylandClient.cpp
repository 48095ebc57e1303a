#include "WaylandClient.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <wayland-client.h>

namespace sorvane {

namespace {

constexpr uint32_t dataControlVersionWanted = 2;
constexpr std::chrono::milliseconds globalsWait{2000};

} // namespace

const wl_registry_listener WaylandClient::registryListener = {
    .global = &WaylandClient::registryGlobal,
    .global_remove = &WaylandClient::registryGlobalRemove,
};

std::shared_ptr<WaylandClient> WaylandClient::connect(const QString &socket)
{
    // libwayland would try "wayland-0" when nothing names a compositor; an X11 session
    // must not find one that way.
    if (socket.isEmpty() && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_SOCKET"))
        return nullptr;
    const QByteArray name = QFile::encodeName(socket);
    wl_display *display = wl_display_connect(socket.isEmpty() ? nullptr : name.constData());
    if (!display)
        return nullptr;
    std::shared_ptr<WaylandClient> client(new WaylandClient(display));
    if (!client->bindGlobals())
        return nullptr;
    return client;
}

WaylandClient::WaylandClient(wl_display *display) : m_display(display)
{
    const int fd = wl_display_get_fd(display);
    m_readNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(m_readNotifier.get(), &QSocketNotifier::activated, this, [this] { processPendingEvents(); });
    m_writeNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    m_writeNotifier->setEnabled(false);
    QObject::connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, [this] { flush(); });
}

WaylandClient::~WaylandClient()
{
    m_readNotifier.reset();
    m_writeNotifier.reset();
    if (m_virtualKeyboard)
        zwp_virtual_keyboard_manager_v1_destroy(m_virtualKeyboard); // no request: the proxy alone
    if (m_dataControl)
        zwlr_data_control_manager_v1_destroy(m_dataControl);
    if (m_seat)
        wl_seat_destroy(m_seat);
    if (m_registry)
        wl_registry_destroy(m_registry);
    if (!m_lost)
        wl_display_flush(m_display);
    wl_display_disconnect(m_display);
}

bool WaylandClient::bindGlobals()
{
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &registryListener, this);
    // The globals arrive in answer to the registry request; a second round trip lets the
    // ones bound meanwhile send their first events.
    return roundtrip(globalsWait) && roundtrip(globalsWait);
}

void WaylandClient::registryGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface,
                                   uint32_t version)
{
    auto *self = static_cast<WaylandClient *>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->m_seat) {
        // The first seat: the one the desktop's keyboard and selections belong to.
        self->m_seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        self->m_seatName = name;
        static const wl_seat_listener seatListener = {
            .capabilities = [](void *data, wl_seat *, uint32_t capabilities) {
                static_cast<WaylandClient *>(data)->m_seatCapabilities = capabilities;
            },
            .name = [](void *, wl_seat *, const char *) {},
        };
        wl_seat_add_listener(self->m_seat, &seatListener, self);
    } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 && !self->m_dataControl) {
        self->m_dataControlVersion = std::min(version, dataControlVersionWanted);
        self->m_dataControl = static_cast<zwlr_data_control_manager_v1 *>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, self->m_dataControlVersion));
    } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0
               && !self->m_virtualKeyboard) {
        self->m_virtualKeyboard = static_cast<zwp_virtual_keyboard_manager_v1 *>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    }
}

bool WaylandClient::seatHasKeyboard() const
{
    return isConnected() && (m_seatCapabilities & WL_SEAT_CAPABILITY_KEYBOARD);
}

void WaylandClient::registryGlobalRemove(void *data, wl_registry *, uint32_t name)
{
    // A seat that goes away takes its keyboard and selections along: the services stop.
    auto *self = static_cast<WaylandClient *>(data);
    if (self->m_seat && name == self->m_seatName)
        self->fail();
}

void WaylandClient::fail()
{
    if (m_lost)
        return;
    m_lost = true;
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    Q_EMIT connectionLost();
}

void WaylandClient::flush()
{
    if (!isConnected())
        return;
    if (wl_display_flush(m_display) >= 0) {
        m_writeNotifier->setEnabled(false);
        return;
    }
    if (errno == EAGAIN)
        m_writeNotifier->setEnabled(true);
    else
        fail();
}

bool WaylandClient::readAndDispatch(int waitMs)
{
    while (wl_display_prepare_read(m_display) != 0) {
        if (wl_display_dispatch_pending(m_display) < 0) {
            fail();
            return false;
        }
    }
    if (wl_display_flush(m_display) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(m_display);
        fail();
        return false;
    }
    pollfd descriptor{wl_display_get_fd(m_display), POLLIN, 0};
    const int ready = ::poll(&descriptor, 1, waitMs);
    if (ready <= 0) {
        wl_display_cancel_read(m_display);
        return ready == 0 || errno == EINTR;
    }
    if (wl_display_read_events(m_display) < 0 || wl_display_dispatch_pending(m_display) < 0) {
        fail();
        return false;
    }
    return true;
}

void WaylandClient::processPendingEvents()
{
    if (!isConnected() || m_reading)
        return;
    m_reading = true;
    readAndDispatch(0);
    m_reading = false;
}

bool WaylandClient::roundtrip(std::chrono::milliseconds bound)
{
    if (!isConnected())
        return false;
    bool done = false;
    static const wl_callback_listener doneListener = {
        .done = [](void *data, wl_callback *, uint32_t) { *static_cast<bool *>(data) = true; },
    };
    wl_callback *callback = wl_display_sync(m_display);
    wl_callback_add_listener(callback, &doneListener, &done);
    const QDeadlineTimer deadline(bound);
    const bool wasReading = m_reading;
    m_reading = true;
    while (!done && isConnected() && !deadline.hasExpired()) {
        if (!readAndDispatch(int(std::max<qint64>(deadline.remainingTime(), 0))))
            break;
    }
    m_reading = wasReading;
    // On time or not, the answer is no longer awaited.
    wl_callback_destroy(callback);
    return done && isConnected();
}

} // namespace sorvane
