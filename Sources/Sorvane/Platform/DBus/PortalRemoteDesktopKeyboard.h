#pragma once

#include "Platform/Keystrokes.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <chrono>
#include <optional>

namespace sorvane {

class SettingsStore;

// Synthetic keystrokes through the desktop portal's RemoteDesktop keyboard (a Wayland
// session of KDE Plasma or GNOME, where no program may type into another through the
// display server). One portal session with a keyboard is made at the first need and kept
// for the program's run; the desktop may ask the user before it starts. A chord is sent
// as Linux input key codes (Ctrl 29, Shift 42, Alt 56, the key) pressed and released.
//
// Where the portal can keep the user's answer across runs (version 2 of the interface) and
// a settings store is given, the session asks to keep it, and the restore token the portal
// hands back with each start is kept in the settings for the next run's session: the
// desktop asks at most once.
//
// When the user refuses (or grants no keyboard), or the desktop closes the session, that
// is remembered for the run: the user is not asked again, isAvailable() answers false, and
// refused() is emitted once so that the program can say so once. A start that failed
// otherwise is tried again at the next send.
class PortalRemoteDesktopKeyboard final : public QObject, public KeystrokeSender {
    Q_OBJECT
public:
    static constexpr auto interface = "org.freedesktop.portal.RemoteDesktop";
    // How long a send waits for the session to start (the desktop may be asking the user).
    static constexpr std::chrono::milliseconds sessionStartWait{30000};
    // The first version of the interface whose sessions can keep the user's answer.
    static constexpr uint firstVersionKeepingAnswer = 2;
    // Where the restore token is kept in the settings.
    static constexpr auto restoreTokenKey = "remoteDesktopRestoreToken";

    // Whether the portal on the bus offers a keyboard. The portal may be started on
    // demand: waits at most `timeoutMs` for its answer.
    static bool isOffered(const QDBusConnection &bus, int timeoutMs = 5000);
    // The version of the portal's interface (its `version` property); 0 where none answers.
    static uint interfaceVersion(const QDBusConnection &bus, int timeoutMs = 5000);
    // The Linux input key code of a key named by its X keysym name ("v", "V", "Insert",
    // "Control_L"); absent for a key not on the usual keyboard.
    static std::optional<int> evdevKeyCode(const QString &keyName);

    // `answers` (absent: the answer is never kept) must outlive the keyboard.
    explicit PortalRemoteDesktopKeyboard(QDBusConnection bus, SettingsStore *answers = nullptr,
                                         QObject *parent = nullptr);
    // Closes the portal session.
    ~PortalRemoteDesktopKeyboard() override;

    // The portal offers a keyboard (asked once) and the desktop has not refused it.
    bool isAvailable() override;
    // Waits (at most sessionStartWait; a start that failed without a refusal is tried
    // again) for the session when it has not started yet. Keys
    // the user still holds cannot be seen through the portal: they are not waited for.
    QCoro::Task<bool> send(KeyChord chord) override;

    // Starts the session now, so that the desktop's question (if any) comes before the
    // first paste; does nothing once started, while starting, or after a refusal.
    void prepare();
    bool isStarted() const { return m_state == State::Started; }
    bool isRefused() const { return m_state == State::Refused; }
    // Whether the sessions ask the portal to keep the user's answer (asked of the portal once).
    bool keepsAnswer();

Q_SIGNALS:
    // The user refused the keyboard or the desktop closed the session: emitted once.
    void refused();
    // The session started, or the attempt to start it ended (see isStarted()).
    void sessionAnswered();

private Q_SLOTS:
    void sessionClosed(const QDBusMessage &message);

private:
    enum class State { Idle, Starting, Started, Refused };

    void createSession();
    void selectDevices();
    void start();
    void failed(const char *step, uint response, const QVariantMap &results);
    void refuse(const QString &why);
    void closeSession();

    QDBusConnection m_bus;
    SettingsStore *m_answers = nullptr;
    State m_state = State::Idle;
    std::optional<bool> m_offered;
    std::optional<uint> m_version;
    QString m_session; // the portal's session object, once made
};

} // namespace sorvane
