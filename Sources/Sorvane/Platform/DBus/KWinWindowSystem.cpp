/*
 * Keeps a picture of KWin's windows by loading a JavaScript script into KWin over the session bus;
 * the script calls this object's exported Report slot with a JSON snapshot whenever windows
 * change. Report parses the snapshot, gives each KWin internal id a number that stays the same
 * across reports, and stores the windows front to back with the active one and the desktop
 * rectangle, so the queries read that stored list instead of asking KWin. Activation loads a
 * separate one-shot script, which is unloaded when it calls Done or when a timer runs out. Script
 * files stay in m_scriptFiles because KWin reads them after loadScript has returned, and calls
 * into the slots are accepted only from KWin's current bus owner.
 */
#include "Platform/DBus/KWinWindowSystem.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QLoggingCategory>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace sorvane {

namespace {

Q_LOGGING_CATEGORY(lcKWin, "sorvane.windows")

const QString scriptingPath = QStringLiteral("/Scripting");
const QString scriptingInterface = QStringLiteral("org.kde.kwin.Scripting");
// A one-shot script that never says it is done is unloaded after this.
constexpr int oneShotLimitMs = 10'000;

// Reports the windows and the active one whenever something about them changes. KWin 5
// names windows "clients" (activeClient, clientList, clientActivated); KWin 6 names them
// windows: both are read.
const char *const reportScript = R"JS(
function windowList() {
    return workspace.windowList ? workspace.windowList() : workspace.clientList();
}
function activeWindow() {
    return workspace.activeWindow !== undefined ? workspace.activeWindow : workspace.activeClient;
}
var gone = null;
function describe(w) {
    var g = w.frameGeometry;
    return {
        id: String(w.internalId), pid: w.pid, resourceClass: String(w.resourceClass),
        resourceName: String(w.resourceName), caption: String(w.caption),
        desktopFile: w.desktopFileName ? String(w.desktopFileName) : "",
        x: g.x, y: g.y, width: g.width, height: g.height, minimized: !!w.minimized,
        desktop: !!(w.desktopWindow || w.dock), stacking: w.stackingOrder
    };
}
function report() {
    var list = windowList(), windows = [];
    for (var i = 0; i < list.length; ++i)
        if (list[i] !== gone && !list[i].deleted)
            windows.push(describe(list[i]));
    var active = activeWindow();
    var screen = workspace.virtualScreenGeometry;
    callDBus(service, path, iface, "Report", JSON.stringify({
        active: active && active !== gone ? String(active.internalId) : "",
        screen: {x: screen.x, y: screen.y, width: screen.width, height: screen.height},
        windows: windows
    }));
}
function watch(w) {
    var signals = ["frameGeometryChanged", "stackingOrderChanged", "captionChanged", "minimizedChanged"];
    for (var i = 0; i < signals.length; ++i)
        if (w[signals[i]])
            w[signals[i]].connect(report);
}
function removed(w) {
    gone = w;
    report();
    gone = null;
}
var list = windowList();
for (var i = 0; i < list.length; ++i)
    watch(list[i]);
var added = workspace.windowAdded || workspace.clientAdded;
added.connect(function (w) { watch(w); report(); });
(workspace.windowRemoved || workspace.clientRemoved).connect(removed);
(workspace.windowActivated || workspace.clientActivated).connect(report);
if (workspace.clientMinimized) {
    workspace.clientMinimized.connect(report);
    workspace.clientUnminimized.connect(report);
}
report();
)JS";

// Makes one window active, then says it is done.
const char *const activateScript = R"JS(
var list = workspace.windowList ? workspace.windowList() : workspace.clientList();
for (var i = 0; i < list.length; ++i) {
    var w = list[i];
    if (String(w.internalId) !== target)
        continue;
    if (w.minimized)
        w.minimized = false;
    if (workspace.activeWindow !== undefined)
        workspace.activeWindow = w;
    else
        workspace.activeClient = w;
}
callDBus(service, path, iface, "Done", scriptName);
)JS";

// Wraps the text in a one-element JSON array and strips the brackets, leaving a quoted, escaped
// literal: a"b becomes ["a\"b"], then "a\"b". Quotes and backslashes in the value therefore cannot
// end the literal early when it is pasted into script source.
QString jsString(const QString &text)
{
    // A JSON string is a JavaScript string.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Every scripting call goes to KWin's service and its /Scripting object; "start" takes no
// arguments, hence the empty default.
QDBusMessage scriptingCall(const QString &method, const QVariantList &arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(QLatin1String(KWinWindowSystem::kwinService), scriptingPath,
                                                          scriptingInterface, method);
    message.setArguments(arguments);
    return message;
}

} // namespace

// Blocks for up to timeoutMs and looks for the interface name in the introspection XML of
// /Scripting. It is false when the bus is down, when the reply is an error, or when the reply has
// no argument.
bool KWinWindowSystem::isOffered(const QDBusConnection &bus, int timeoutMs)
{
    if (!bus.isConnected())
        return false;
    QDBusMessage introspect = QDBusMessage::createMethodCall(QLatin1String(kwinService), scriptingPath,
                                                             QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                                             QStringLiteral("Introspect"));
    const QDBusMessage reply = bus.call(introspect, QDBus::Block, timeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().constFirst().toString().contains(scriptingInterface);
}

// If registering the slots fails, m_registered stays false and no script is loaded;
// requestActivation then does nothing and the destructor unloads nothing.
KWinWindowSystem::KWinWindowSystem(QDBusConnection bus, QObject *parent) : QObject(parent), m_bus(std::move(bus))
{
    if (!m_bus.isConnected())
        return;
    m_registered = m_bus.registerObject(QLatin1String(reportPath), this, QDBusConnection::ExportScriptableSlots);
    if (!m_registered) {
        qCWarning(lcKWin) << "Cannot receive KWin's window reports:" << m_bus.lastError().message();
        return;
    }
    // The unique bus name becomes part of the script name, so two running instances get distinct
    // names in KWin: ":1.42" turns into "1_42" and then "sorvane_windows_1_42".
    QString unique = m_bus.baseService();
    unique.remove(QLatin1Char(':')).replace(QLatin1Char('.'), QLatin1Char('_'));
    m_scriptName = QStringLiteral("sorvane_windows_") + unique;
    // The preamble defines service, path and iface, which the script's callDBus calls need before
    // the report code runs.
    loadScript(m_scriptName, scriptPreamble() + QLatin1String(reportScript), nullptr);
}

// One-shot activation scripts still loaded are unloaded first and the report script last, each
// call blocking for at most two seconds.
KWinWindowSystem::~KWinWindowSystem()
{
    if (!m_registered)
        return;
    m_bus.unregisterObject(QLatin1String(reportPath));
    // Waited for (briefly): the program may end right after, and the script must not stay.
    for (const QString &name : m_scriptFiles.keys())
        if (name != m_scriptName)
            m_bus.call(scriptingCall(QStringLiteral("unloadScript"), {name}), QDBus::Block, 2000);
    m_bus.call(scriptingCall(QStringLiteral("unloadScript"), {m_scriptName}), QDBus::Block, 2000);
}

// Produces a line such as var service = ":1.42", path = "/com/sorvane/KWinWindows", iface =
// "com.sorvane.KWinWindows"; with each value escaped through jsString.
QString KWinWindowSystem::scriptPreamble() const
{
    return QStringLiteral("var service = %1, path = %2, iface = %3;\n")
        .arg(jsString(m_bus.baseService()), jsString(QLatin1String(reportPath)), jsString(QLatin1String(reportInterface)));
}

// A null file gets a fresh temporary file under the temp directory. If writing fails, the failure
// is logged and nothing is recorded or sent. Once the file is written, its shared pointer is kept
// in m_scriptFiles so the file lives while KWin reads it.
void KWinWindowSystem::loadScript(const QString &name, const QString &source, std::shared_ptr<QTemporaryFile> file)
{
    if (!file)
        file = std::make_shared<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/sorvane-kwin-XXXXXX.js"));
    if (!file->open() || file->write(source.toUtf8()) < 0 || !file->flush()) {
        qCWarning(lcKWin) << "Cannot write a KWin script:" << file->errorString();
        return;
    }
    m_scriptFiles.insert(name, file);
    auto *watcher = new QDBusPendingCallWatcher(
        m_bus.asyncCall(scriptingCall(QStringLiteral("loadScript"), {file->fileName(), name})), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, name] {
        watcher->deleteLater();
        const QDBusPendingReply<int> reply = *watcher;
        // A negative script id or an error reply means KWin did not load it. A failed one-shot
        // script is forgotten, but the report script's file stays registered, so the destructor
        // still asks KWin to unload that name.
        if (reply.isError() || reply.value() < 0) {
            qCWarning(lcKWin) << "KWin did not load our script" << name
                              << (reply.isError() ? reply.error().message() : QStringLiteral("(already loaded)"));
            if (name != m_scriptName)
                m_scriptFiles.remove(name);
            return;
        }
        // Starts every script loaded and not yet running, ours among them.
        m_bus.call(scriptingCall(QStringLiteral("start")), QDBus::NoBlock);
    });
}

// Only names still held in m_scriptFiles are unloaded. For a one-shot script both Done and the
// timer call this, and whichever comes second finds nothing and sends nothing.
void KWinWindowSystem::unloadScript(const QString &name)
{
    if (!m_scriptFiles.remove(name))
        return;
    m_bus.call(scriptingCall(QStringLiteral("unloadScript"), {name}), QDBus::NoBlock);
}

// Direct C++ calls, not arriving over D-Bus, pass. A D-Bus caller is first compared with the
// cached owner of KWin's name. On a mismatch, for example after KWin restarted under a new unique
// name, the owner is looked up again and the cache replaced, and an empty owner rejects everyone.
bool KWinWindowSystem::fromKWin()
{
    if (!calledFromDBus())
        return true;
    const QString sender = message().service();
    if (!m_kwinOwner.isEmpty() && sender == m_kwinOwner)
        return true;
    // Asked again only for a caller that is not the owner we knew (KWin restarted).
    const QDBusReply<QString> owner = m_bus.interface()->serviceOwner(QLatin1String(kwinService));
    m_kwinOwner = owner.isValid() ? owner.value() : QString();
    return !m_kwinOwner.isEmpty() && sender == m_kwinOwner;
}

void KWinWindowSystem::Report(const QString &snapshot)
{
    if (!fromKWin())
        return;
    // A snapshot that does not parse leaves the previous windows, ids and active window untouched,
    // and windowsChanged is not emitted.
    QJsonParseError error;
    const QJsonObject report = QJsonDocument::fromJson(snapshot.toUtf8(), &error).object();
    if (error.error != QJsonParseError::NoError) {
        qCWarning(lcKWin) << "KWin's window report does not read:" << error.errorString();
        return;
    }
    const auto rect = [](const QJsonObject &object) {
        // Coordinates are read as doubles and rounded, so 10.6 becomes 11, and a missing key
        // becomes 0.
        return QRect(qRound(object.value(QLatin1String("x")).toDouble()), qRound(object.value(QLatin1String("y")).toDouble()),
                     qRound(object.value(QLatin1String("width")).toDouble()),
                     qRound(object.value(QLatin1String("height")).toDouble()));
    };
    QList<std::pair<int, KWinWindow>> windows;
    QHash<QString, quint64> ids;
    for (const QJsonValue &value : report.value(QLatin1String("windows")).toArray()) {
        const QJsonObject object = value.toObject();
        const QString internalId = object.value(QLatin1String("id")).toString();
        // A window without an internal id cannot be matched across reports and is skipped.
        if (internalId.isEmpty())
            continue;
        // A known internal id keeps its number; a new one takes m_nextId, which only grows.
        quint64 id = m_ids.value(internalId);
        if (id == 0)
            id = m_nextId++;
        ids.insert(internalId, id);
        KWinWindow window;
        window.id = id;
        // The pid is a JSON number read as a double; a missing pid becomes 0.
        window.processId = qint64(object.value(QLatin1String("pid")).toDouble());
        window.resourceClass = object.value(QLatin1String("resourceClass")).toString();
        window.resourceName = object.value(QLatin1String("resourceName")).toString();
        window.caption = object.value(QLatin1String("caption")).toString();
        window.desktopFile = object.value(QLatin1String("desktopFile")).toString();
        window.frame = rect(object);
        window.minimized = object.value(QLatin1String("minimized")).toBool();
        window.desktop = object.value(QLatin1String("desktop")).toBool();
        windows.append({object.value(QLatin1String("stacking")).toInt(), window});
    }
    // KWin counts its stacking order from the bottom.
    std::stable_sort(windows.begin(), windows.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    m_windows.clear();
    for (const auto &[stacking, window] : std::as_const(windows))
        m_windows.append(window);
    m_ids = ids; // a window gone keeps its number unused
    // An empty or unknown active id maps to 0, which find never matches because numbers start at
    // 1.
    m_active = ids.value(report.value(QLatin1String("active")).toString());
    m_desktop = rect(report.value(QLatin1String("screen")).toObject());
    m_reported = true;
    Q_EMIT windowsChanged();
}

void KWinWindowSystem::Done(const QString &scriptName)
{
    // The report script's own name is ignored, so a Done call can never unload it.
    if (!fromKWin() || scriptName == m_scriptName)
        return;
    unloadScript(scriptName);
}

// Linear search over the last report. The pointer stays valid only until the next Report rebuilds
// m_windows.
const KWinWindowSystem::KWinWindow *KWinWindowSystem::find(quint64 window) const
{
    for (const KWinWindow &candidate : m_windows)
        if (candidate.id == window)
            return &candidate;
    return nullptr;
}

std::optional<QRect> KWinWindowSystem::frameGeometry(quint64 window) const
{
    if (const KWinWindow *found = find(window))
        return found->frame;
    return std::nullopt;
}

QString KWinWindowSystem::caption(quint64 window) const
{
    const KWinWindow *found = find(window);
    return found ? found->caption : QString();
}

RunningApplication KWinWindowSystem::applicationOf(const KWinWindow &window)
{
    RunningApplication application;
    // A pid that is zero or negative is passed on as 0, so isRunning falls back to the window
    // check.
    application.processId = window.processId > 0 ? window.processId : 0;
    application.window = window.id;
    application.windowClass = window.resourceClass;
    application.windowInstance = window.resourceName;
    WindowNameHints hints;
    hints.desktopId = window.desktopFile;
    hints.windowClass = window.resourceClass;
    hints.windowInstance = window.resourceName;
    // The display name comes from installed applications, matched through the desktop file name
    // and the window's class and instance.
    application.name = m_names.nameFor(hints);
    return application;
}

std::optional<RunningApplication> KWinWindowSystem::frontmostApplication()
{
    if (const KWinWindow *active = find(m_active))
        return applicationOf(*active);
    return std::nullopt;
}

std::optional<RunningApplication> KWinWindowSystem::applicationForProcess(qint64 processId)
{
    if (processId <= 0)
        return std::nullopt;
    // The process's active window is preferred before the stacking order is walked.
    if (const KWinWindow *active = find(m_active); active && active->processId == processId)
        return applicationOf(*active);
    // Its frontmost window on screen, else its frontmost window at all.
    const KWinWindow *hidden = nullptr;
    for (const KWinWindow &window : std::as_const(m_windows)) {
        // Desktop and dock windows never stand for a process.
        if (window.processId != processId || window.desktop)
            continue;
        if (!window.minimized)
            return applicationOf(window);
        if (!hidden)
            hidden = &window;
    }
    if (hidden)
        return applicationOf(*hidden);
    return std::nullopt;
}

std::optional<RunningApplication> KWinWindowSystem::applicationForWindow(quint64 window)
{
    if (const KWinWindow *found = find(window))
        return applicationOf(*found);
    return std::nullopt;
}

bool KWinWindowSystem::isRunning(const RunningApplication &application)
{
    // Signal 0 only tests whether the process exists. EPERM means it exists but belongs to another
    // user, so it still counts as running.
    if (application.processId > 0)
        return ::kill(pid_t(application.processId), 0) == 0 || errno == EPERM;
    return find(application.window) != nullptr;
}

void KWinWindowSystem::requestActivation(const RunningApplication &application)
{
    if (!m_registered)
        return;
    const KWinWindow *window = find(application.window);
    // If the window is gone, or its process differs from the application's, the process's best
    // window is used instead. With no pid, applicationForProcess(0) gives nothing and activation
    // is dropped.
    if (!window || (application.processId > 0 && window->processId != application.processId)) {
        const auto other = applicationForProcess(application.processId);
        window = other ? find(other->window) : nullptr;
    }
    if (!window)
        return;
    // Reverse lookup from our number to KWin's internal id, which the script compares against.
    const QString internalId = m_ids.key(window->id);
    // One-shot names are unique for the run, for example sorvane_windows_1_42_activate_3.
    const QString name = m_scriptName + QStringLiteral("_activate_%1").arg(m_nextOneShot++);
    loadScript(name,
               scriptPreamble()
                   + QStringLiteral("var target = %1, scriptName = %2;\n").arg(jsString(internalId), jsString(name))
                   + QLatin1String(activateScript),
               nullptr);
    // Unloaded when it says it is done; one that never says so, after a while.
    QTimer::singleShot(oneShotLimitMs, this, [this, name] { unloadScript(name); });
}

QList<WindowInfo> KWinWindowSystem::windowsFrontToBack()
{
    QList<WindowInfo> windows;
    for (const KWinWindow &window : std::as_const(m_windows)) {
        WindowInfo info;
        info.id = window.id;
        info.processId = window.processId;
        info.geometry = window.frame;
        // A minimized window counts as not viewable; the order is the one Report produced.
        info.isViewable = !window.minimized;
        info.isDesktop = window.desktop;
        windows.append(info);
    }
    return windows;
}

bool KWinWindowSystem::ownsPrimarySelection(const RunningApplication &)
{
    return false;
}

} // namespace sorvane
