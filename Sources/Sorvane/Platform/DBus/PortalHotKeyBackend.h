#pragma once

#include "Platform/HotKeyBackend.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <map>

class QDBusMessage;

namespace sorvane {

// Global shortcuts held by the desktop through the portal's GlobalShortcuts interface (a
// Wayland session of KDE Plasma, GNOME 48 and later, Hyprland). Every shortcut of the run
// is in one portal session, under a token that is the same in every run: the desktop
// keeps its entry for Sorvane by it (KDE names a component after it), with the keys the
// user gave there. A session binds its shortcuts once only, so the registrations made in
// one turn of the event loop are asked for together, with their preferred triggers both
// at CreateSession (KDE Plasma 5.27 reads them only there) and at BindShortcuts; when
// they change, the session is closed and made anew, and one asked for again exactly as
// before is kept, so a refresh that changes nothing leaves the desktop's keys (and a held
// key) alone. The desktop answers later: what it leaves without keys is reported by
// registrationRefused() and stays in the session; when the user binds it later in the
// desktop's settings, registrationBound() says it works from then on. `Activated` is a
// press and `Deactivated` a release; an `Activated` repeated while the key is held is
// dropped.
class PortalHotKeyBackend final : public HotKeyBackend {
    Q_OBJECT
public:
    static constexpr auto interface = "org.freedesktop.portal.GlobalShortcuts";
    static constexpr auto sessionToken = "sorvane";

    // The version of the GlobalShortcuts portal on the bus, 0 when none offers it. The
    // portal may be started on demand: waits at most `timeoutMs` for its answer.
    static uint portalVersion(const QDBusConnection &bus, int timeoutMs = 5000);
    // The trigger asked of the desktop, in the freedesktop shortcut notation
    // ("CTRL+ALT+d", "LOGO+space"); empty for a key without a known symbol.
    static QString preferredTrigger(quint32 keyCode, HotKeyModifiers modifiers);
    // Whether the desktop (`desktop`, as $XDG_CURRENT_DESKTOP names it) keeps the trigger
    // for itself, so that it would never fire for Sorvane: KRunner's Alt+Space and KWin's
    // Ctrl+Alt+F1…F12 on KDE Plasma.
    static bool keptByDesktop(const QString &trigger, const QString &desktop);

    explicit PortalHotKeyBackend(QDBusConnection bus, QObject *parent = nullptr);
    // Closes its sessions, which frees the keys at the desktop.
    ~PortalHotKeyBackend() override;

    Result<HotKeyReference, HotKeyError> registerHotKey(quint32 keyCode, HotKeyModifiers modifiers,
                                                        quint32 id) override;
    Result<HotKeyReference, HotKeyError> registerHotKey(quint32 keyCode, HotKeyModifiers modifiers, quint32 id,
                                                        const HotKeyDescription &description) override;
    void unregisterHotKey(HotKeyReference reference) override;
    // The control command's, once the portal could not make a session: a portal that is
    // not the desktop's own (xdg-desktop-portal falls back to any installed backend)
    // answers, yet holds nothing.
    HotKeyService service() const override
    {
        return m_unusable ? HotKeyService::ControlCommand : HotKeyService::DesktopPortal;
    }
    QString triggerDescription(quint32 id) const override;

    // Portal sessions open or being opened (one at most), for the tests.
    int sessionCount() const { return int(m_sessions.size()); }

private Q_SLOTS:
    void activated(const QDBusMessage &message);
    void deactivated(const QDBusMessage &message);
    void shortcutsChanged(const QDBusMessage &message);

private:
    struct Registration {
        quint32 id = 0;
        QString name;
        QString description;
        QString trigger;   // asked of the desktop; empty for none
        QString preferred; // the keys wanted, even where the desktop is known to keep them
        int session = 0;   // 0 until the next flush puts it into one
    };
    struct Session {
        QString handle; // the portal's object path, once created
        QList<quint64> references;
        QStringList signature; // what was asked for, sorted
        bool answered = false;
        bool failed = false;
        QHash<QString, QString> triggers; // bound name -> trigger description
        QSet<QString> held;               // names pressed and not yet released
        QHash<QString, QString> holders;  // unbound name -> who holds its preferred keys instead
    };

    void scheduleFlush();
    void flush();
    QStringList signatureOf(const QList<quint64> &references) const;
    void open(int serial);
    void bind(int serial);
    void answered(int serial, uint response, const QVariantMap &results);
    QCoro::Task<> settleWithKdeKeys(int serial, QHash<QString, QString> triggers);
    // Who KDE's global shortcuts give the preferred keys of the shortcuts left without keys.
    QCoro::Task<QHash<QString, QString>> kdeHolders(int serial, QString service, QString component,
                                                    QHash<QString, QString> triggers);
    void settle(int serial, bool failed, const QHash<QString, QString> &triggers,
                const QHash<QString, QString> &holders = {});
    void refuseUnbound(int serial);
    // Which shortcuts the desktop holds keys for now, for the log.
    static void logHeld(const Session &session);
    void close(int serial);
    std::optional<std::pair<int, quint64>> find(const QDBusMessage &message);

    QDBusConnection m_bus;
    std::map<quint64, Registration> m_registrations;
    std::map<int, Session> m_sessions;
    quint64 m_nextReference = 1;
    int m_nextSession = 1;
    bool m_flushPending = false;
    bool m_flushAfterAnswer = false; // a change waits for the session being made
    bool m_unusable = false;
};

} // namespace sorvane
