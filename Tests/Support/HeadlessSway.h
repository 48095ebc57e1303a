#pragma once

// A Wayland session of a test's own: a session bus that every user may join, its
// accessibility bus switched on, and a headless sway (with XWayland when asked).
//
// sway refuses to run as root: when the tests run as root it runs as the session's
// unprivileged user (SORVANE_TEST_WAYLAND_USER, made by scripts/test-session.d/wayland-user.sh),
// and the test's own programs connect to its sockets by their full paths. Whatever sway
// runs (its bindings) runs as that user, in folders it can read: sharedPath() is one.

#include <QList>
#include <QPair>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

class QProcess;

namespace sorvane::testing {

class HeadlessSway {
public:
    struct Options {
        // sway's own XWayland, for X11 clients (Sorvane's windows among them).
        bool xwayland = false;
        // Lines added to sway's configuration (bindings, windows' rules); "{shared}" in them
        // stands for the folder of sharedPath().
        QString extraConfig;
        // Files copied into that folder before sway starts (what its bindings run), each
        // to the name given.
        QList<QPair<QString, QString>> sharedCopies;
        // An accessibility bus on the session bus, switched on as "Allow" does.
        bool accessibilityBus = true;
    };

    HeadlessSway();
    explicit HeadlessSway(Options options);
    ~HeadlessSway();
    HeadlessSway(const HeadlessSway &) = delete;
    HeadlessSway &operator=(const HeadlessSway &) = delete;

    // Starts the bus, the accessibility bus and sway; empty when all run, else what failed.
    QString start();
    // Ends what start() started, sway first. Also done by the destructor.
    void stop();

    // A file in a folder every user may read (sway's user too).
    QString sharedPath(const QString &name) const;
    // Copies a file there, readable and executable by every user; the copy's path or empty.
    QString shareCopy(const QString &path, const QString &name);

    QString waylandSocket() const { return m_waylandSocket; } // a full path
    QString swaySocket() const { return m_swaySocket; }       // its IPC socket
    QString busAddress() const { return m_busAddress; }
    QString xDisplay() const { return m_xDisplay; }           // ":N" with XWayland, else empty
    QString log() const;

    // The environment of a client of this session started by the test: the system's with
    // the Wayland socket, sway's socket, the bus, XWayland's display when there is one,
    // and XDG_SESSION_TYPE=wayland.
    QProcessEnvironment clientEnvironment() const;

    // wtype through sway's socket, started; it waits before its first key (sway loses a
    // key that comes with a new keymap).
    std::unique_ptr<QProcess> type(const QStringList &keys, int firstKeyDelayMs = 200) const;
    // The same, run to its end; true when wtype succeeded.
    bool typed(const QStringList &keys) const;
    // swaymsg through sway's socket; its output, or nothing when it failed.
    std::optional<QByteArray> swaymsg(const QStringList &arguments) const;

private:
    QString startBus();
    QString startSway();

    Options m_options;
    std::unique_ptr<QTemporaryDir> m_shared;
    std::unique_ptr<QProcess> m_bus;
    std::unique_ptr<QProcess> m_accessibility;
    std::unique_ptr<QProcess> m_sway;
    QString m_busAddress;
    QString m_waylandSocket;
    QString m_swaySocket;
    QString m_xDisplay;
};

} // namespace sorvane::testing
