#pragma once

#include "Platform/WindowCapture.h"
#include "Platform/X11/X11Connection.h"

#include <QHash>
#include <QRegion>
#include <chrono>
#include <memory>

namespace sorvane {

// Window images read from the X server through the toolkit's own connection. X11
// asks no permission: access is there whenever the program runs on an X display.
//
// Reading a window copies what the screen shows there, so a window of ours lying over it
// (the overlay, the result toast, the conversation window) would be in the picture. Then
// the window is redirected to storage of its own for the moment of the grab (Composite):
// its program paints its whole window there, unhindered by what lies above (Damage tells
// when), and the grab reads that. Nothing of ours moves or blinks meanwhile.
class X11WindowCapture final : public WindowCapture, private X11EventListener {
public:
    // Without a connection (or without the extensions) a window is read as the screen
    // shows it.
    explicit X11WindowCapture(std::shared_ptr<X11Connection> connection = nullptr);
    ~X11WindowCapture() override;

    bool isAccessGranted() override;
    bool requestAccess() override;
    QCoro::Task<std::optional<QImage>> grab(quint64 window, QSize size) override;

    // How long the window's program has to paint itself anew, and how long its painting
    // must have rested before it counts as done.
    static constexpr std::chrono::milliseconds repaintWait{2000};
    static constexpr std::chrono::milliseconds repaintSettle{80};

private:
    struct Repaint {
        QRegion painted;
        qint64 lastPaintMs = 0;
    };

    void x11Event(XEvent &event) override;
    // Whether a shown window of this program lies over the window's rectangle.
    bool coveredByOurWindows(quint64 window, QSize *windowSize);
    std::optional<QImage> grabNow(quint64 window, QSize size);
    std::optional<QImage> grabOwnPixels(quint64 window, QSize windowSize, QSize size);

    std::shared_ptr<X11Connection> m_x;
    int m_damageEventBase = -1;
    bool m_composite = false;
    // The damage objects being waited on, with what was painted under each.
    QHash<unsigned long, std::shared_ptr<Repaint>> m_repaints;
};

} // namespace sorvane
