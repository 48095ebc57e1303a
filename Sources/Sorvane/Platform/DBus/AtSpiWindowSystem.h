#pragma once

#include "Platform/DesktopEntries.h"
#include "Platform/WindowSystem.h"


namespace sorvane {

class Accessibility;

// The front application on a Wayland desktop whose compositor has no interface of its
// own for it (GNOME): the application of the element that has the keyboard focus on the
// accessibility bus, by the process behind its bus name. Named from its desktop file by
// the process's name (/proc/<pid>/comm) and the program it runs, else that name. No
// window is known: there are no windows to list or to activate, and PRIMARY's owner is
// never known.
class AtSpiWindowSystem final : public WindowSystem {
public:
    // `accessibility` must outlive this.
    explicit AtSpiWindowSystem(Accessibility &accessibility);

    std::optional<RunningApplication> frontmostApplication() override;
    std::optional<RunningApplication> applicationForProcess(qint64 processId) override;
    std::optional<RunningApplication> applicationForWindow(quint64 window) override;
    bool isRunning(const RunningApplication &application) override;
    void requestActivation(const RunningApplication &application) override;
    QList<WindowInfo> windowsFrontToBack() override;
    bool ownsPrimarySelection(const RunningApplication &application) override;

private:

    Accessibility &m_accessibility;
    InstalledApplicationNames m_names;
};

} // namespace sorvane
