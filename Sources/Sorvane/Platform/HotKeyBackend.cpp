/*
 * Decides whether the session is Wayland, and words each hot key error for the user.
 */
#include "Platform/HotKeyBackend.h"

namespace sorvane {

Q_LOGGING_CATEGORY(lcHotKeys, "sorvane.hotkeys")

bool isWaylandSession()
{
    // Either sign is enough: a non-empty WAYLAND_DISPLAY, or XDG_SESSION_TYPE equal to "wayland"
    // in any letter case.
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
}

QString HotKeyError::message() const
{
    switch (m_kind) {
    case Kind::Unavailable:
        return QStringLiteral("Nothing here holds keys for Sorvane: bind its command in the desktop\u2019s keyboard "
                              "settings (sorvane --help).");
    case Kind::UnknownKey:
        return QStringLiteral("This key is not on the keyboard.");
    case Kind::AlreadyRegistered:
        return QStringLiteral("This shortcut is already in use by Sorvane.");
    case Kind::TakenByAnotherClient:
        return QStringLiteral("Another application already uses this shortcut.");
    case Kind::NotBound:
        // The name of the program holding the keys is appended only when it is known.
        return m_holder.isEmpty() ? QStringLiteral("The desktop did not bind this shortcut.")
                                  : QStringLiteral("The desktop did not bind this shortcut: ") + m_holder
                + QStringLiteral(" uses its keys.");
    }
    // Reached only for a value outside the listed kinds.
    return {};
}

} // namespace sorvane
