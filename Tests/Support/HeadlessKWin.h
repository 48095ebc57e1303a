#pragma once

// KDE Plasma's compositor for the tests: the real `kwin_wayland --virtual` with XWayland,
// on a session bus of its own where the desktop portal (xdg-desktop-portal with its KDE
// backend) starts on demand, as in a Plasma session. Its Wayland clients and ours connect
// through clientEnvironment() and bus().
//
// The packaged binary carries a file capability that a container refuses to exec: a copy
// is run (its name still ends in kwin_wayland, which KWin looks at). It runs as the user
// running the tests; XWayland needs /tmp/.X11-unix open to everyone (mode 1777).

#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace sorvane::testing {

class HeadlessKWin {
public:
    HeadlessKWin();
    ~HeadlessKWin();
    HeadlessKWin(const HeadlessKWin &) = delete;
    HeadlessKWin &operator=(const HeadlessKWin &) = delete;

    // Starts the bus and KWin, and waits until XWayland is up. Empty when it runs; else
    // why it cannot run here. `kwinEnvironment` ("NAME=value") is added to KWin's;
    // `configFiles` (name, contents) are in the session's configuration folder from the
    // start, as a user's desktop has them.
    QString start(const QStringList &kwinEnvironment = {},
                  const QList<std::pair<QString, QByteArray>> &configFiles = {});
    void stop();
    // Starts the session's accessibility bus, switched on, where its programs' windows
    // are read. Empty when it runs; else why not.
    QString startAccessibilityBus();

    // The bus's address, and a connection to it of this process.
    QString busAddress() const { return m_busAddress; }
    QDBusConnection bus() const;
    // The Wayland socket's full path, and XWayland's display (":1").
    QString waylandSocket() const;
    QString xDisplay() const { return m_xDisplay; }
    // The session's configuration folder (KWin keeps kglobalshortcutsrc there).
    QString configHome() const;
    // For a client of the compositor: its Wayland socket, XWayland, the bus, and Qt's
    // Wayland platform.
    QProcessEnvironment clientEnvironment() const;
    // What KWin wrote, and what the services the bus started wrote (the portal), for a
    // failure's message.
    QByteArray log() const;
    QByteArray servicesLog() const;

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<QProcess> m_bus;
    std::unique_ptr<QProcess> m_kwin;
    std::unique_ptr<QProcess> m_accessibility;
    QString m_busAddress;
    QString m_connectionName;
    QString m_socketName;
    QString m_xDisplay;
};

} // namespace sorvane::testing
