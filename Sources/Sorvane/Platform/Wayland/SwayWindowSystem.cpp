/*
 * Turns sway's layout tree into a flat list of views, ordered so the focused view comes first and,
 * behind it, floating windows precede tiled ones and siblings follow their parent's focus history.
 * Each query of SwayWindowSystem fetches the tree anew through its own SwayIpc and walks that
 * list, so an IPC failure makes every lookup find nothing. Views are mapped to RunningApplication
 * with names from the name resolver, focused through a con_id command, and reported with geometry
 * converted to device pixels by their output's scale.
 */
#include "SwayWindowSystem.h"


#include <QJsonArray>
#include <QLocale>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>

namespace sorvane {

namespace {

QRect rectOf(const QJsonValue &value)
{
    const QJsonObject rect = value.toObject();
    return QRect(rect.value(QLatin1String("x")).toInt(), rect.value(QLatin1String("y")).toInt(),
                 rect.value(QLatin1String("width")).toInt(), rect.value(QLatin1String("height")).toInt());
}

QString stringOf(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // A missing key or any non-string value gives an empty string.
    return value.isString() ? value.toString() : QString();
}

// A node's children in the order their parent last focused them; the ones the focus
// list does not name keep their order, behind.
QList<QJsonObject> inFocusOrder(const QJsonArray &children, const QJsonArray &focus)
{
    QList<QJsonObject> ordered;
    for (const QJsonValue &child : children)
        ordered.append(child.toObject());
    // A child's rank is its index in the focus list, or the list's length when unnamed; ids are
    // compared as JSON numbers. For example, children [4, 7, 9] with focus [9, 4] come out as [9,
    // 4, 7].
    const auto rank = [&focus](const QJsonObject &node) {
        const double id = node.value(QLatin1String("id")).toDouble();
        for (qsizetype i = 0; i < focus.size(); ++i)
            if (focus.at(i).toDouble() == id)
                return i;
        return focus.size();
    };
    // stable_sort keeps the unnamed children, which all share the last rank, in their tree order.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&rank](const QJsonObject &a, const QJsonObject &b) { return rank(a) < rank(b); });
    return ordered;
}

SwayView viewOf(const QJsonObject &node, double scale, bool floating)
{
    SwayView view;
    view.id = quint64(node.value(QLatin1String("id")).toDouble());
    view.processId = qint64(node.value(QLatin1String("pid")).toDouble());
    view.shell = stringOf(node, "shell");
    view.appId = stringOf(node, "app_id");
    const QJsonObject properties = node.value(QLatin1String("window_properties")).toObject();
    view.windowClass = stringOf(properties, "class");
    view.windowInstance = stringOf(properties, "instance");
    // The window's content lies at window_rect inside the container's rect (which holds
    // its borders).
    const QRect container = rectOf(node.value(QLatin1String("rect")));
    const QRect content = rectOf(node.value(QLatin1String("window_rect")));
    // The content rect is relative to the container: a container at (100, 50) with window_rect (2,
    // 20, 800, 600) gives logicalRect (102, 70, 800, 600).
    view.logicalRect = content.translated(container.topLeft());
    view.scale = scale;
    view.visible = node.value(QLatin1String("visible")).toBool();
    view.focused = node.value(QLatin1String("focused")).toBool();
    view.floating = floating;
    return view;
}

void collectViews(const QJsonObject &node, double scale, bool floating, QList<SwayView> &views)
{
    const QString type = stringOf(node, "type");
    if (type == QLatin1String("output")) {
        const QJsonValue outputScale = node.value(QLatin1String("scale"));
        // An output's scale passes down to everything below it; a missing, non-numeric or
        // non-positive scale counts as 1.0.
        scale = outputScale.isDouble() && outputScale.toDouble() > 0 ? outputScale.toDouble() : 1.0;
    }
    // A node with a "shell" key is a window, and its children are not walked.
    if (node.contains(QLatin1String("shell"))) {
        views.append(viewOf(node, scale, floating));
        return;
    }
    // Floating and tiled children are both ranked against this node's one focus list.
    const QJsonArray focus = node.value(QLatin1String("focus")).toArray();
    // Floating windows lie above the tiled ones of their workspace.
    for (const QJsonObject &child : inFocusOrder(node.value(QLatin1String("floating_nodes")).toArray(), focus))
        collectViews(child, scale, true, views);
    for (const QJsonObject &child : inFocusOrder(node.value(QLatin1String("nodes")).toArray(), focus))
        collectViews(child, scale, floating, views);
}

QRect devicePixels(const SwayView &view)
{
    const QRect &r = view.logicalRect;
    // Each coordinate is rounded on its own: at scale 1.5 the rect (101, 70, 800, 600) becomes
    // (152, 105, 1200, 900).
    const auto scaled = [&view](int value) { return int(std::lround(value * view.scale)); };
    return QRect(scaled(r.x()), scaled(r.y()), scaled(r.width()), scaled(r.height()));
}

} // namespace

QList<SwayView> swayViewsFrontToBack(const QJsonObject &tree)
{
    QList<SwayView> views;
    collectViews(tree, 1.0, false, views);
    const auto focused = std::find_if(views.begin(), views.end(), [](const SwayView &view) { return view.focused; });
    // Only the focused view moves to the front; the rest keep their tree order, so [A, B, F, C]
    // becomes [F, A, B, C].
    if (focused != views.end() && focused != views.begin())
        std::rotate(views.begin(), focused, focused + 1);
    return views;
}

SwayWindowSystem::SwayWindowSystem(const QString &socketPath)
    : m_ipc(std::make_unique<SwayIpc>(socketPath))
{
}

SwayWindowSystem::~SwayWindowSystem() = default;

bool SwayWindowSystem::ownsPrimarySelection(const RunningApplication &)
{
    // Under sway this always answers false, whatever the application.
    return false;
}

QList<SwayView> SwayWindowSystem::views()
{
    const auto tree = m_ipc->tree();
    // Without a tree every caller sees an empty list, so lookups report nothing rather than stale
    // data.
    return tree ? swayViewsFrontToBack(*tree) : QList<SwayView>{};
}

RunningApplication SwayWindowSystem::applicationOf(const SwayView &view)
{
    RunningApplication application;
    application.processId = view.processId;
    application.window = view.id;
    WindowNameHints hints;
    // XWayland windows carry their X class and instance; native Wayland ones use app_id as both
    // class and desktop id and set no instance.
    if (view.shell == QLatin1String("xwayland")) {
        application.windowClass = view.windowClass;
        application.windowInstance = view.windowInstance;
    } else {
        // A Wayland application's id is the name of its desktop file, by convention.
        application.windowClass = view.appId;
        hints.desktopId = view.appId;
    }
    hints.windowClass = application.windowClass;
    hints.windowInstance = application.windowInstance;
    application.name = m_names.nameFor(hints);
    return application;
}

std::optional<RunningApplication> SwayWindowSystem::frontmostApplication()
{
    for (const SwayView &view : views())
        if (view.focused)
            return applicationOf(view);
    return std::nullopt;
}

std::optional<RunningApplication> SwayWindowSystem::applicationForProcess(qint64 processId)
{
    if (processId <= 0)
        return std::nullopt;
    // Its focused window, else its frontmost window on screen, else its frontmost at all
    // (the list starts with the focused view).
    std::optional<SwayView> hidden;
    for (const SwayView &view : views()) {
        if (view.processId != processId)
            continue;
        if (view.visible || view.focused)
            return applicationOf(view);
        // Only the first view that is neither visible nor focused is remembered, and it is used
        // only when no better view turns up.
        if (!hidden)
            hidden = view;
    }
    if (hidden)
        return applicationOf(*hidden);
    return std::nullopt;
}

std::optional<RunningApplication> SwayWindowSystem::applicationForWindow(quint64 window)
{
    if (window == 0)
        return std::nullopt;
    for (const SwayView &view : views())
        if (view.id == window)
            return applicationOf(view);
    return std::nullopt;
}

bool SwayWindowSystem::isRunning(const RunningApplication &application)
{
    // Signal 0 only tests that the process exists; EPERM means it exists but belongs to another
    // user. The window lookup runs only when no process id is known.
    if (application.processId > 0)
        return ::kill(pid_t(application.processId), 0) == 0 || errno == EPERM;
    if (application.window == 0)
        return false;
    const QList<SwayView> all = views();
    return std::any_of(all.cbegin(), all.cend(), [&](const SwayView &view) { return view.id == application.window; });
}

void SwayWindowSystem::requestActivation(const RunningApplication &application)
{
    quint64 window = 0;
    const QList<SwayView> all = views();
    for (const SwayView &view : all) {
        // With a known process id, a view whose id matches but whose process differs is not taken.
        if (view.id == application.window
            && (application.processId <= 0 || view.processId == application.processId)) {
            window = view.id;
            break;
        }
    }
    if (window == 0) {
        // The window is gone: another of the same process.
        const auto other = applicationForProcess(application.processId);
        if (!other)
            return;
        window = other->window;
    }
    m_ipc->runCommand(QStringLiteral("[con_id=%1] focus").arg(window));
}

QList<WindowInfo> SwayWindowSystem::windowsFrontToBack()
{
    QList<WindowInfo> windows;
    for (const SwayView &view : views()) {
        WindowInfo info;
        info.id = view.id;
        info.processId = view.processId;
        // Geometry is in device pixels, unlike logicalRect, and isViewable follows sway's visible
        // flag.
        info.geometry = devicePixels(view);
        info.isViewable = view.visible;
        windows.append(info);
    }
    return windows;
}

} // namespace sorvane
