/*
 * Answers window-system queries from lists that the test fills in, and records activation
 * requests. Lookups by process or by window return the first matching entry in `applications`, or
 * nothing. An application counts as running unless its process id is in `quitProcesses`.
 */
#pragma once

#include "Platform/WindowSystem.h"

namespace sorvane::testing {

// The running applications and windows as the test sets them.
class FakeWindowSystem final : public WindowSystem {
public:
    std::optional<RunningApplication> frontmostApplication() override { return frontmost; }
    std::optional<RunningApplication> applicationForProcess(qint64 processId) override
    {
        for (const RunningApplication &application : applications)
            if (application.processId == processId)
                return application;
        return std::nullopt;
    }
    std::optional<RunningApplication> applicationForWindow(quint64 window) override
    {
        for (const RunningApplication &application : applications)
            if (application.window == window)
                return application;
        return std::nullopt;
    }
    bool isRunning(const RunningApplication &application) override
    {
        return !quitProcesses.contains(application.processId);
    }
    void requestActivation(const RunningApplication &application) override
    {
        activationRequests.append(application);
        // Each request is logged whether or not it works. Only with `activationWorks` set does the
        // application become frontmost, so a test can act out a desktop that refuses focus.
        if (activationWorks)
            frontmost = application;
    }
    QList<WindowInfo> windowsFrontToBack() override { return windows; }
    bool ownsPrimarySelection(const RunningApplication &application) override
    {
        // Only the application's window is compared. The answer is false while no owner is set.
        return primaryOwner && *primaryOwner == application.window;
    }

    QList<RunningApplication> applications;
    std::optional<RunningApplication> frontmost;
    QList<qint64> quitProcesses;
    bool activationWorks = true;
    QList<RunningApplication> activationRequests;
    QList<WindowInfo> windows;
    // The window whose client holds the PRIMARY selection.
    std::optional<quint64> primaryOwner;
};

} // namespace sorvane::testing
