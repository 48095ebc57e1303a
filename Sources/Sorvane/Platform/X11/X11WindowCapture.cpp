/*
 * Takes an image of one X window for grab. When Composite 0.2 or later and Damage are present and
 * a visible top-level window of this program overlaps the target, it redirects the target and
 * registers a Damage object in m_repaints. It then asks the whole window tree to repaint and waits
 * while x11Event gathers the painted rectangles. It reads the window's own pixels once the
 * painting covers the window and has paused, or once time runs out. In every other case, and
 * whenever reading the window's own pixels fails, Qt's screen grab of the window is used.
 */
#include "X11WindowCapture.h"

#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>

namespace sorvane {

namespace {

// The static timer starts on the first call, so its values are only meaningful compared with each
// other, as lastPaintMs is compared with the current time in grab.
qint64 monotonicMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

// The window and every window inside it: each is asked to paint itself anew.
void exposeWindowTree(Display *display, Window window, int depth = 0)
{
    // A width and height of 0 clear the whole window, and exposures=True makes the server send
    // Expose events, so the owning program repaints and Damage reports it.
    XClearArea(display, window, 0, 0, 0, 0, True);
    // The window at depth 9 is still cleared, but its children are not visited, which bounds the
    // recursion.
    if (depth > 8)
        return;
    Window root = None, parent = None;
    Window *children = nullptr;
    unsigned int count = 0;
    // A failed query, for example on a window that has just gone, returns before anything needs
    // freeing.
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return;
    for (unsigned int i = 0; i < count; ++i)
        exposeWindowTree(display, children[i], depth + 1);
    if (children)
        XFree(children);
}

} // namespace

X11WindowCapture::X11WindowCapture(std::shared_ptr<X11Connection> connection) : m_x(std::move(connection))
{
    if (!m_x)
        return;
    Display *display = m_x->display();
    X11Connection::ErrorTrap trap(*m_x);
    int compositeEvent = 0, compositeError = 0, damageError = 0;
    // Before the call these hold the Composite version this client asks for (0.2); afterwards they
    // hold the server's answer, which must be at least 0.2.
    int major = 0, minor = 2;
    m_composite = XCompositeQueryExtension(display, &compositeEvent, &compositeError)
        && XCompositeQueryVersion(display, &major, &minor) && (major > 0 || minor >= 2);
    if (!XDamageQueryExtension(display, &m_damageEventBase, &damageError))
        m_damageEventBase = -1;
    // An X error during any of the queries turns off the redirected path, and grab then always
    // reads the screen.
    if (trap.failed())
        m_composite = false;
    // The listener is added under the same condition that grab checks before it waits for Damage
    // events.
    if (m_composite && m_damageEventBase >= 0)
        m_x->addEventListener(this);
}

X11WindowCapture::~X11WindowCapture()
{
    if (m_x)
        m_x->removeEventListener(this);
}

bool X11WindowCapture::isAccessGranted()
{
    // Access here only means Qt runs on the xcb platform with a primary screen; grabNow relies on
    // that screen existing.
    return QGuiApplication::platformName() == QLatin1String("xcb") && QGuiApplication::primaryScreen();
}

bool X11WindowCapture::requestAccess()
{
    return isAccessGranted();
}

void X11WindowCapture::x11Event(XEvent &event)
{
    if (event.type != m_damageEventBase + XDamageNotify)
        return;
    const auto &notify = reinterpret_cast<const XDamageNotifyEvent &>(event);
    // A damage object absent from m_repaints belongs to no grab in progress, so its event is
    // dropped.
    const auto found = m_repaints.constFind(notify.damage);
    if (found == m_repaints.cend())
        return;
    (*found)->painted += QRect(notify.area.x, notify.area.y, notify.area.width, notify.area.height);
    (*found)->lastPaintMs = monotonicMs();
}

bool X11WindowCapture::coveredByOurWindows(quint64 window, QSize *windowSize)
{
    Display *display = m_x->display();
    X11Connection::ErrorTrap trap(*m_x);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, Window(window), &attributes))
        return false;
    int x = 0, y = 0;
    Window child = None;
    // The window's origin is translated into root coordinates so it can be compared with this
    // program's windows on screen.
    XTranslateCoordinates(display, Window(window), Window(m_x->root()), 0, 0, &x, &y, &child);
    if (trap.failed())
        return false;
    *windowSize = QSize(attributes.width, attributes.height);
    const QRect area(x, y, attributes.width, attributes.height);
    for (QWindow *ours : QGuiApplication::topLevelWindows()) {
        if (!ours->isVisible() || ours->winId() == WId(window))
            continue;
        // Qt's frame geometry is in device-independent units and is scaled to pixels, for example
        // ratio 2 turns frame (100,50 300x200) into (200,100 600x400).
        const qreal ratio = ours->devicePixelRatio();
        const QRect frame = ours->frameGeometry();
        const QRect pixels(QPoint(qRound(frame.x() * ratio), qRound(frame.y() * ratio)),
                           QSize(qRound(frame.width() * ratio), qRound(frame.height() * ratio)));
        if (pixels.intersects(area))
            return true;
    }
    return false;
}

std::optional<QImage> X11WindowCapture::grabNow(quint64 window, QSize size)
{
    QImage image = QGuiApplication::primaryScreen()->grabWindow(WId(window)).toImage();
    if (image.isNull())
        return std::nullopt;
    // The ratio is reset so that size and the later scaling count plain pixels.
    image.setDevicePixelRatio(1.0);
    if (size.isValid() && image.size() != size)
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

std::optional<QImage> X11WindowCapture::grabOwnPixels(quint64 window, QSize windowSize, QSize size)
{
    // The toolkit's grab reads the screen (the root window) where the window lies; the
    // window itself is read here, which for a redirected window is its own storage.
    Display *display = m_x->display();
    X11Connection::ErrorTrap trap(*m_x);
    XImage *pixels = XGetImage(display, Window(window), 0, 0, uint(windowSize.width()), uint(windowSize.height()),
                               AllPlanes, ZPixmap);
    if (trap.failed() || !pixels)
        return std::nullopt;
    std::optional<QImage> image;
    // Only a 32-bit little-endian layout with these masks matches Format_RGB32 in memory; any
    // other visual returns nullopt, and grab falls back to grabNow.
    if (pixels->bits_per_pixel == 32 && pixels->red_mask == 0xff0000 && pixels->green_mask == 0xff00
        && pixels->blue_mask == 0xff && pixels->byte_order == LSBFirst) {
        // The copy is needed because XDestroyImage frees the data that this QImage only wraps.
        image = QImage(reinterpret_cast<const uchar *>(pixels->data), pixels->width, pixels->height,
                       pixels->bytes_per_line, QImage::Format_RGB32)
                    .copy();
    }
    XDestroyImage(pixels);
    if (!image)
        return std::nullopt;
    if (size.isValid() && image->size() != size)
        image = image->scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

QCoro::Task<std::optional<QImage>> X11WindowCapture::grab(quint64 window, QSize size)
{
    if (!isAccessGranted() || window == 0)
        co_return std::nullopt;
    QSize windowSize;
    if (!m_x || !m_composite || m_damageEventBase < 0 || !coveredByOurWindows(window, &windowSize))
        co_return grabNow(window, size);

    // The window in storage of its own, painted whole by its program.
    Display *display = m_x->display();
    Damage damage = 0;
    {
        X11Connection::ErrorTrap trap(*m_x);
        // Automatic redirection leaves the server drawing the window on screen as before, so
        // nothing visible changes during the grab.
        XCompositeRedirectWindow(display, Window(window), CompositeRedirectAutomatic);
        damage = XDamageCreate(display, Window(window), XDamageReportRawRectangles);
        // A partial failure is undone by destroying the damage object, if it was made, and
        // removing the redirect, and then the screen grab is used.
        if (trap.failed()) {
            if (damage)
                XDamageDestroy(display, damage);
            XCompositeUnredirectWindow(display, Window(window), CompositeRedirectAutomatic);
            co_return grabNow(window, size);
        }
    }
    // The shared Repaint lets x11Event fill in what grab reads after each await.
    const auto repaint = std::make_shared<Repaint>();
    m_repaints.insert(damage, repaint);
    {
        X11Connection::ErrorTrap trap(*m_x);
        exposeWindowTree(display, Window(window));
    }
    // Damage areas are relative to the window, so the whole region starts at (0,0).
    const QRegion whole(QRect(QPoint(0, 0), windowSize));
    QDeadlineTimer deadline(repaintWait);
    while (!deadline.hasExpired()) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        m_x->processPendingEvents();
        // For example, with the last paint at 1000 ms and a check at 1090 ms, 90 is at least 80
        // and the loop ends. If the painting never covers the window within repaintWait, the
        // window is read anyway.
        if ((whole - repaint->painted).isEmpty() && monotonicMs() - repaint->lastPaintMs >= repaintSettle.count())
            break;
    }

    std::optional<QImage> image = grabOwnPixels(window, windowSize, size);
    if (!image)
        image = grabNow(window, size); // a visual this does not read
    // The damage object is dropped from m_repaints before it is destroyed, so no later event
    // reaches this Repaint; the trap keeps errors from a window that has vanished from spreading.
    m_repaints.remove(damage);
    X11Connection::ErrorTrap trap(*m_x);
    XDamageDestroy(display, damage);
    XCompositeUnredirectWindow(display, Window(window), CompositeRedirectAutomatic);
    co_return image;
}

} // namespace sorvane
