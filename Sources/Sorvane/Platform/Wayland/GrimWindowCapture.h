#pragma once

#include "Platform/WindowCapture.h"

#include <chrono>
#include <optional>

namespace sorvane {

class SwayWindowSystem;

// Window images under sway: the window's rectangle from sway's IPC, its pixels through
// the compositor's screencopy protocol with `grim -g`. Access is there when grim is
// installed and the compositor lets it copy the screen, which grim's exit tells.
//
// grim copies what the screen shows, so a window of ours lying over the target (the
// overlay, the result toast, the conversation window: X11 windows on XWayland, which
// sway knows by our process id) would be in the picture. Those are made fully
// transparent through the IPC for the moment of the copy, and given back their full
// opacity after. sway carries out the command before it answers, and the copy is taken
// from a frame drawn after the request for it, so the copy never shows them. The overlay and
// the toast, which go past sway's window manager and so are in no tree of sway's, are moved
// off the screen for the copy instead.
class GrimWindowCapture final : public WindowCapture {
public:
    // `windowSystem` must outlive this.
    explicit GrimWindowCapture(SwayWindowSystem &windowSystem);

    bool isAccessGranted() override;
    bool requestAccess() override;
    QCoro::Task<std::optional<QImage>> grab(quint64 window, QSize size) override;

    // How long grim may take for one copy, and for the probe of access.
    static constexpr std::chrono::milliseconds grimTimeout{5000};
    static constexpr std::chrono::milliseconds probeTimeout{3000};

private:
    bool probe();

    SwayWindowSystem &m_windows;
    std::optional<bool> m_granted;
};

} // namespace sorvane
