/*
 * Decides whether the user must be told to bind shortcuts in the desktop's own keyboard settings,
 * and posts desktop notifications. shortcutsUnavailableNotice reads the session type and the
 * Wayland display from the given environment. noticeSessionType reuses that test to name the kind
 * of session the notice is about. sessionNoticeDue compares that kind with the list kept under
 * sessionNoticeShownKey(), so the notice is shown once per kind of session. postDesktopNotice
 * stands apart: it calls the notification server's Notify method on the given bus and never waits
 * for the answer.
 */
#include "Shell/SessionNotice.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QVariantMap>

namespace sorvane {

std::optional<QString> shortcutsUnavailableNotice(const QProcessEnvironment &environment, const QString &toggleCommand)
{
    // The comparison ignores case, so "Wayland" or "WAYLAND" counts as well.
    const bool waylandSession =
        environment.value(QStringLiteral("XDG_SESSION_TYPE")).compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
    // The same rule the hot-key backend refuses by: under a Wayland compositor an X
    // display (XWayland) would only see keys typed into X windows.
    const bool waylandDisplay = !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
    // Either sign is enough: a session typed "x11" that has WAYLAND_DISPLAY set still gets the
    // notice.
    if (!waylandSession && !waylandDisplay)
        return std::nullopt;
    return QStringLiteral("In this Wayland session your desktop holds the keyboard shortcuts. Bind it in your "
                          "desktop\u2019s keyboard settings: \u201c")
        + toggleCommand
        + QStringLiteral("\u201d starts and finishes a Dictation. Settings \u203a Shortcuts shows the exact command of "
                         "each shortcut to copy; the tray menu starts them too.");
}

QString noticeSessionType(const QProcessEnvironment &environment)
{
    // The empty command is harmless here, since only whether a notice exists is asked, not its
    // text.
    if (!shortcutsUnavailableNotice(environment, {}))
        return QString();
    const QString type = environment.value(QStringLiteral("XDG_SESSION_TYPE")).toLower();
    // An empty or "x11" type can only get this far through WAYLAND_DISPLAY, so it is recorded as
    // "wayland". Lowercasing makes the stored kinds compare equal whatever case the environment
    // uses; "X11" with WAYLAND_DISPLAY set gives "wayland".
    return type.isEmpty() || type == QLatin1String("x11") ? QStringLiteral("wayland") : type;
}

bool sessionNoticeDue(const QString &sessionType, const QStringList &shownSessionTypes)
{
    // An empty type is what noticeSessionType returns when no notice applies, so it is never due.
    return !sessionType.isEmpty() && !shownSessionTypes.contains(sessionType);
}

QString sessionNoticeShownKey()
{
    return QStringLiteral("shortcutNoticeShownSessionTypes");
}

void postDesktopNotice(const QString &summary, const QString &body, const QDBusConnection &bus)
{
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // These are the Notify arguments in the notification standard's order: application name, 0 to
    // replace no earlier notification, icon, summary, body, no actions, a hint naming the desktop
    // entry, and -1 for the server's own expiry time.
    notify << QStringLiteral("Sorvane") << uint(0) << QStringLiteral("com.sorvane.local") << summary << body
           << QStringList() << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("com.sorvane.local")}}
           << int(-1);
    // The pending call that comes back is dropped, so neither a reply nor an error is ever looked
    // at.
    bus.asyncCall(notify);
}

} // namespace sorvane
