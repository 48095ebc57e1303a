// Which backend serves the session's global shortcuts, chosen once when the platform is built.
#include "Platform/DBus/PortalHotKeyBackend.h"
#include "Platform/HotKeyBackend.h"
#include "Platform/X11/X11HotKeyBackend.h"

#include <optional>

namespace sorvane {

namespace {

// A Wayland session whose desktop offers no shortcuts portal: nothing can hold a key for
// the program, so every registration is refused and the user binds the control command.
class ControlCommandHotKeyBackend final : public HotKeyBackend {
public:
    Result<HotKeyReference, HotKeyError> registerHotKey(quint32, HotKeyModifiers, quint32) override
    {
        return HotKeyError(HotKeyError::Kind::Unavailable);
    }
    void unregisterHotKey(HotKeyReference) override {}
    HotKeyService service() const override { return HotKeyService::ControlCommand; }
};

std::optional<HotKeyService> s_chosen;

std::unique_ptr<HotKeyBackend> chooseBackend(std::shared_ptr<X11Connection> connection)
{
    if (!isWaylandSession())
        return std::make_unique<X11HotKeyBackend>(std::move(connection));
    // Under XWayland an X11 grab would fire only while an X11 window has the focus: never used here.
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (const uint version = PortalHotKeyBackend::portalVersion(bus)) {
        qCInfo(lcHotKeys) << "Wayland session: global shortcuts through the desktop portal, version" << version;
        auto portal = std::make_unique<PortalHotKeyBackend>(bus);
        // A portal that makes no session turns out to hold nothing: the session's way is
        // the control command from then on.
        QObject::connect(portal.get(), &HotKeyBackend::triggersChanged, portal.get(),
                         [backend = portal.get()] { s_chosen = backend->service(); });
        return portal;
    }
    qCInfo(lcHotKeys) << "Wayland session without a shortcuts portal: bind the control command (sorvane --help)";
    return std::make_unique<ControlCommandHotKeyBackend>();
}

} // namespace

HotKeyService sessionHotKeyService()
{
    if (s_chosen)
        return *s_chosen;
    return isWaylandSession() ? HotKeyService::ControlCommand : HotKeyService::KeyGrab;
}

std::unique_ptr<HotKeyBackend> createSystemHotKeyBackend(std::shared_ptr<X11Connection> connection)
{
    std::unique_ptr<HotKeyBackend> backend = chooseBackend(std::move(connection));
    s_chosen = backend->service();
    return backend;
}

} // namespace sorvane
