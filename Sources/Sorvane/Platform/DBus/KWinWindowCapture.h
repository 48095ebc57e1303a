#pragma once

#include "Platform/WindowCapture.h"

#include <QDBusConnection>
#include <chrono>
#include <optional>

namespace sorvane {

class KWinWindowSystem;

// Window images in a KDE Plasma Wayland session through KWin's own screenshot interface
// (org.kde.KWin.ScreenShot2): KWin draws the one window by itself, so nothing lying over
// it (our overlay, toast or conversation window) is in the picture, and nobody is asked.
// KWin serves only programs it trusts: an installed program whose desktop file names the
// interface in X-KDE-DBUS-Restricted-Interfaces. Whether it trusts us is asked once; a
// refusal is kept for the run (isAccessGranted() false).
class KWinWindowCapture final : public WindowCapture {
public:
    static constexpr auto screenshotPath = "/org/kde/KWin/ScreenShot2";
    static constexpr auto screenshotInterface = "org.kde.KWin.ScreenShot2";
    // How long a grab waits for KWin's answer and its pixels.
    static constexpr std::chrono::milliseconds grabWait{5000};

    KWinWindowCapture(QDBusConnection bus, KWinWindowSystem &windows);

    // KWin offers the interface and serves us (asked once, without a picture).
    bool isAccessGranted() override;
    bool requestAccess() override;
    // Nobody can grant what KWin refuses: a program it does not trust has no screenshot
    // on this desktop, which a Command is told before it records.
    bool isAvailable() override { return isAccessGranted(); }
    QCoro::Task<std::optional<QImage>> grab(quint64 window, QSize size) override;

private:
    QDBusConnection m_bus;
    KWinWindowSystem &m_windows;
    std::optional<bool> m_granted;
};

} // namespace sorvane
