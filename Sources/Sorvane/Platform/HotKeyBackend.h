#pragma once

#include "Support/Result.h"

#include <QFlags>
#include <QLoggingCategory>
#include <QObject>
#include <memory>

namespace sorvane {

Q_DECLARE_LOGGING_CATEGORY(lcHotKeys)

// The modifier bits of a hot key. The values are the ones stored shortcuts were
// designed around; each backend turns them into its own system's masks.
enum class HotKeyModifier : quint32 {
    Command = 0x0100, // Super
    Shift = 0x0200,
    Option = 0x0800, // Alt
    Control = 0x1000,
};
Q_DECLARE_FLAGS(HotKeyModifiers, HotKeyModifier)
Q_DECLARE_OPERATORS_FOR_FLAGS(HotKeyModifiers)

enum class HotKeyEventKind { Pressed, Released };

// Why the system refused a hot key.
class HotKeyError {
public:
    enum class Kind {
        Unavailable,         // no X11 connection (a Wayland session, no display)
        UnknownKey,          // the key code names no key of this keyboard
        AlreadyRegistered,   // this program holds the same combination already
        TakenByAnotherClient, // another program grabbed the combination first
        NotBound,            // the desktop's shortcut service refused it or left it without keys
    };

    HotKeyError(Kind kind, QString holder = {}) : m_kind(kind), m_holder(std::move(holder)) {}
    Kind kind() const { return m_kind; }
    // Who holds the keys instead, as the desktop names it ("KRunner"); empty when it does
    // not say.
    const QString &holder() const { return m_holder; }
    QString message() const;
    friend bool operator==(const HotKeyError &, const HotKeyError &) = default;

private:
    Kind m_kind;
    QString m_holder;
};

// A registration held by a backend; only meaningful to the backend that made it.
struct HotKeyReference {
    quint64 value = 0;
    friend bool operator==(const HotKeyReference &, const HotKeyReference &) = default;
};

// How this session's global shortcuts reach the program.
enum class HotKeyService {
    KeyGrab,        // the program holds the keys itself (an X11 session)
    DesktopPortal,  // the desktop holds them for it (the GlobalShortcuts portal) and says which keys
    ControlCommand, // nothing holds them: the user binds the control command in the desktop's settings
};

// What a desktop that holds the keys shows of a shortcut: a name that stays the same
// from run to run (the desktop keeps the user's own keys under it) and a description.
struct HotKeyDescription {
    QString name;
    QString description;
    friend bool operator==(const HotKeyDescription &, const HotKeyDescription &) = default;
};

// System-wide hot keys. A registered hot key reports its presses and releases
// with the identifier it was registered under. Presses of a key that is still
// down are not reported again, and a release belongs to the press of the same key
// whatever modifiers are still held by then.
class HotKeyBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual Result<HotKeyReference, HotKeyError> registerHotKey(quint32 keyCode, HotKeyModifiers modifiers,
                                                                quint32 id) = 0;
    // The same, with what a desktop that holds the keys shows; a backend that grabs keys
    // itself ignores the description.
    virtual Result<HotKeyReference, HotKeyError> registerHotKey(quint32 keyCode, HotKeyModifiers modifiers, quint32 id,
                                                                const HotKeyDescription &description)
    {
        Q_UNUSED(description);
        return registerHotKey(keyCode, modifiers, id);
    }
    // Unknown or already removed references are ignored.
    virtual void unregisterHotKey(HotKeyReference reference) = 0;

    virtual HotKeyService service() const { return HotKeyService::KeyGrab; }
    // The keys the desktop reports for the registration `id` ("Ctrl+Alt+D"), where the
    // desktop holds them; empty otherwise and until it has answered.
    virtual QString triggerDescription(quint32 id) const
    {
        Q_UNUSED(id);
        return {};
    }

Q_SIGNALS:
    // Emitted while the backend reads the system's events.
    void hotKeyEvent(quint32 id, sorvane::HotKeyEventKind kind);
    // A registration that was taken and then refused, where the system answers later
    // (a desktop portal): the reference is void until registrationBound().
    void registrationRefused(sorvane::HotKeyReference reference, sorvane::HotKeyError error);
    // A registration refused that way which the system now holds (the user bound it in
    // the desktop's settings): the reference is valid again.
    void registrationBound(sorvane::HotKeyReference reference);
    // The desktop's trigger descriptions changed.
    void triggersChanged();
};

class X11Connection;

// Whether this is a Wayland session (`WAYLAND_DISPLAY` set, or `XDG_SESSION_TYPE` wayland),
// where an X11 key grab would only see keys typed into X11 windows.
bool isWaylandSession();

// The backend of this desktop session: in an X11 session grabs on the program's X11
// connection (refusing every registration without one); in a Wayland session the desktop
// portal's GlobalShortcuts where the session bus offers it, else one that refuses every
// registration, leaving the control command. Owned by the caller alone, so it has no parent.
std::unique_ptr<HotKeyBackend> createSystemHotKeyBackend(std::shared_ptr<X11Connection> connection);
// The service of the backend createSystemHotKeyBackend() chose; before it chose, what the
// session promises (the control command in a Wayland session, key grabs otherwise).
HotKeyService sessionHotKeyService();

} // namespace sorvane
