#pragma once

#include "Platform/DesktopEntries.h"
#include "Platform/WindowSystem.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QHash>
#include <QObject>
#include <QRect>
#include <memory>

class QTemporaryFile;

namespace sorvane {

// The front application and activation in a KDE Plasma Wayland session, where only the
// compositor knows which window is active. A KWin script of ours, loaded once, reports
// the windows (their process, class, caption, frame and stacking) and the active one to
// this object on the session bus whenever they change, so the questions are answered at
// once from the last report. Activation is a one-shot script that makes the window
// active. A window's id is a number given here to each KWin window, stable while it
// lives. Our own windows are XWayland windows of this process and are reported like any.
//
// Wayland has no selection owner anyone may ask: ownsPrimarySelection() is always false.
class KWinWindowSystem final : public QObject, public WindowSystem, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.sorvane.KWinWindows")
public:
    static constexpr auto kwinService = "org.kde.KWin";
    // Where our script reports to, on our own connection.
    static constexpr auto reportPath = "/com/sorvane/KWinWindows";
    static constexpr auto reportInterface = "com.sorvane.KWinWindows";

    // Whether KWin's scripting is on the bus (waits at most `timeoutMs`).
    static bool isOffered(const QDBusConnection &bus, int timeoutMs = 5000);

    // Loads and starts the script; the first report follows shortly (windowsChanged()).
    explicit KWinWindowSystem(QDBusConnection bus, QObject *parent = nullptr);
    // Unloads the script.
    ~KWinWindowSystem() override;

    std::optional<RunningApplication> frontmostApplication() override;
    std::optional<RunningApplication> applicationForProcess(qint64 processId) override;
    std::optional<RunningApplication> applicationForWindow(quint64 window) override;
    bool isRunning(const RunningApplication &application) override;
    void requestActivation(const RunningApplication &application) override;
    QList<WindowInfo> windowsFrontToBack() override;
    bool ownsPrimarySelection(const RunningApplication &application) override;

    // The name KWin knows our script by.
    QString scriptName() const { return m_scriptName; }
    // Whether the script has reported at all.
    bool hasReport() const { return m_reported; }
    // The whole desktop (every screen), in the coordinates of the windows' frames.
    QRect desktopGeometry() const { return m_desktop; }
    // The window's frame, in those coordinates.
    std::optional<QRect> frameGeometry(quint64 window) const;
    // KWin's own id of the window ("{uuid}"); empty for a window not reported.
    QString internalId(quint64 window) const { return find(window) ? m_ids.key(window) : QString(); }
    // The window's title, for the tests and the logs.
    QString caption(quint64 window) const;

public Q_SLOTS:
    // Called by our scripts in KWin; from anyone else, ignored.
    Q_SCRIPTABLE void Report(const QString &snapshot);
    Q_SCRIPTABLE void Done(const QString &scriptName);

Q_SIGNALS:
    // A report arrived: the windows, their order or the active one may have changed.
    void windowsChanged();

private:
    struct KWinWindow {
        quint64 id = 0;
        qint64 processId = 0;
        QString resourceClass;
        QString resourceName;
        QString caption;
        QString desktopFile;
        QRect frame;
        bool minimized = false;
        bool desktop = false;
    };

    bool fromKWin();
    void loadScript(const QString &name, const QString &source, std::shared_ptr<QTemporaryFile> file);
    void unloadScript(const QString &name);
    QString scriptPreamble() const;
    const KWinWindow *find(quint64 window) const;
    RunningApplication applicationOf(const KWinWindow &window);

    QDBusConnection m_bus;
    bool m_registered = false;
    bool m_reported = false;
    QString m_kwinOwner; // KWin's unique name on the bus
    QString m_scriptName;
    // The scripts' files, kept until KWin has read them (it reads them later).
    QHash<QString, std::shared_ptr<QTemporaryFile>> m_scriptFiles;
    QHash<QString, quint64> m_ids; // KWin's internal id -> our number
    quint64 m_nextId = 1;
    QList<KWinWindow> m_windows;   // front to back
    quint64 m_active = 0;
    QRect m_desktop;
    InstalledApplicationNames m_names;
    int m_nextOneShot = 1;
};

} // namespace sorvane
