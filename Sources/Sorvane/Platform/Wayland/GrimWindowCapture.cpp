#include "GrimWindowCapture.h"

#include "Platform/ChildProcess.h"
#include "Platform/Wayland/SwayWindowSystem.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>
#include <QCoroProcess>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <memory>

#include <X11/Xlib.h>

namespace sorvane {

namespace {

QString grimProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("grim"));
}

QStringList grimArguments(const QRect &region)
{
    // PPM: no compression to spend time on, and Qt reads it.
    return {QStringLiteral("-g"),
            QStringLiteral("%1,%2 %3x%4").arg(region.x()).arg(region.y()).arg(region.width()).arg(region.height()),
            QStringLiteral("-t"), QStringLiteral("ppm"), QStringLiteral("-")};
}

std::optional<QImage> imageFrom(const QByteArray &bytes, QSize size)
{
    QImage image = QImage::fromData(bytes, "PPM");
    if (image.isNull())
        return std::nullopt;
    image.setDevicePixelRatio(1.0);
    if (size.isValid() && image.size() != size)
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

// Our windows made transparent for the moment of a copy, and given their opacity back
// however the copy ends (the grab's coroutine may be dropped while it waits).
class HiddenWindows {
public:
    HiddenWindows(SwayIpc &ipc, const QList<quint64> &windows) : m_ipc(ipc), m_windows(windows) {}
    HiddenWindows(const HiddenWindows &) = delete;
    HiddenWindows &operator=(const HiddenWindows &) = delete;
    ~HiddenWindows()
    {
        if (!m_windows.isEmpty())
            m_ipc.runCommand(command(QStringLiteral("1")));
    }

    bool hide() { return m_windows.isEmpty() || m_ipc.runCommand(command(QStringLiteral("0"))); }

private:
    QString command(const QString &opacity) const
    {
        QStringList commands;
        for (quint64 window : m_windows)
            commands.append(QStringLiteral("[con_id=%1] opacity %2").arg(window).arg(opacity));
        return commands.join(QStringLiteral("; "));
    }

    SwayIpc &m_ipc;
    QList<quint64> m_windows;
};

// Our windows that go past sway's window manager (the overlay, the toast) are in no tree
// of sway's: they are moved off the screen for the moment of a copy, and put back however
// the copy ends. The X server has taken the move when this returns (a round trip on Qt's
// own connection), so the frame grim copies no longer shows them.
class MovedAside {
public:
    explicit MovedAside(const QRect &region)
    {
        if (!qGuiApp)
            return;
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            if (!window->isVisible() || !window->flags().testFlag(Qt::BypassWindowManagerHint)
                || !window->geometry().intersects(region))
                continue;
            m_windows.append({window, window->position()});
            window->setPosition(QPoint(-window->width() - 10000, -window->height() - 10000));
        }
        if (!m_windows.isEmpty())
            roundTrip();
    }
    MovedAside(const MovedAside &) = delete;
    MovedAside &operator=(const MovedAside &) = delete;
    ~MovedAside()
    {
        for (const auto &[window, place] : m_windows)
            if (window)
                window->setPosition(place);
    }

private:
    static void roundTrip()
    {
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (x11 && x11->display())
            XSync(x11->display(), False);
    }

    QList<std::pair<QPointer<QWindow>, QPoint>> m_windows;
};

} // namespace

GrimWindowCapture::GrimWindowCapture(SwayWindowSystem &windowSystem) : m_windows(windowSystem) {}

bool GrimWindowCapture::probe()
{
    const QString grim = grimProgram();
    if (grim.isEmpty())
        return false;
    // One pixel of the first output: grim fails when the compositor offers no screencopy.
    const auto tree = m_windows.ipc().tree();
    if (!tree)
        return false;
    std::optional<QRect> pixel;
    for (const QJsonValue &node : tree->value(QLatin1String("nodes")).toArray()) {
        const QJsonObject output = node.toObject();
        if (output.value(QLatin1String("type")).toString() != QLatin1String("output")
            || output.value(QLatin1String("name")).toString().startsWith(QLatin1String("__")))
            continue;
        const QJsonObject rect = output.value(QLatin1String("rect")).toObject();
        pixel = QRect(rect.value(QLatin1String("x")).toInt(), rect.value(QLatin1String("y")).toInt(), 1, 1);
        break;
    }
    if (!pixel)
        return false;
    QProcess process;
    process.setProcessEnvironment(childEnvironment());
    process.start(grim, grimArguments(*pixel));
    if (!process.waitForFinished(int(probeTimeout.count()))) {
        process.kill();
        process.waitForFinished(int(probeTimeout.count()));
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
        && imageFrom(process.readAllStandardOutput(), {}).has_value();
}

bool GrimWindowCapture::isAccessGranted()
{
    if (!m_granted)
        m_granted = probe();
    return *m_granted;
}

bool GrimWindowCapture::requestAccess()
{
    m_granted = probe();
    return *m_granted;
}

QCoro::Task<std::optional<QImage>> GrimWindowCapture::grab(quint64 window, QSize size)
{
    const QString grim = grimProgram();
    if (window == 0 || grim.isEmpty())
        co_return std::nullopt;
    const QList<SwayView> views = m_windows.views();
    std::optional<QRect> region;
    for (const SwayView &view : views)
        if (view.id == window && view.visible)
            region = view.logicalRect;
    if (!region || region->width() < 1 || region->height() < 1)
        co_return std::nullopt;

    // Ours that lie over it, made transparent: never over it in the picture.
    const qint64 ownProcess = QCoreApplication::applicationPid();
    QList<quint64> ours;
    for (const SwayView &view : views)
        if (view.processId == ownProcess && view.id != window && view.visible && view.logicalRect.intersects(*region))
            ours.append(view.id);
    HiddenWindows hidden(m_windows.ipc(), ours);
    if (!hidden.hide())
        co_return std::nullopt; // ours might be in the picture
    const MovedAside aside(*region);

    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(childEnvironment());
    endWithThisProgram(*process);
    process->start(grim, grimArguments(*region));
    const bool finished = co_await qCoro(*process).waitForFinished(grimTimeout);
    if (!finished) {
        process->kill();
        co_return std::nullopt;
    }
    if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0)
        co_return std::nullopt;
    co_return imageFrom(process->readAllStandardOutput(), size);
}

} // namespace sorvane
