// A plain X window whose accessibility tree is large, and as slow as asked: it exposes
// a window of `--objects` labels in panels of a hundred, the last of them a focused text
// entry, on the session's accessibility bus. Nothing else in it is accessible (it draws
// no widgets), so every question the capture services ask of it reaches this code.
// It reports on standard output, one line each:
//   ready <window id>          once the window is mapped and the tree is on the bus
//   call <interface>.<member> <path>  for every accessibility question it receives
// With `--silent` it never answers a question (an application that hangs), so a caller
// waits for its own time-out. With `--web` the panels are web documents (the entry is a
// text entry of a web page, as a browser tab's or an editor's terminal shows itself);
// with `--no-text` the entry answers nothing of the text interface. Every key pressed in
// its window (but a modifier) is told as
//   key <modifiers+>key name         ("key ctrl+c")
// `--geometry WxH+X+Y` places and sizes the window; `--fill RRGGBB` has it paint itself
// in that colour whenever it is exposed (the server paints nothing of it), so that a
// picture of it holds that colour alone.
#include <QCoreApplication>
#include <QRect>
#include <QRegularExpression>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSocketNotifier>
#include <cstdio>
#include <optional>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

namespace {

struct ObjectRef {
    QString service;
    QDBusObjectPath path;
};

QDBusArgument &operator<<(QDBusArgument &argument, const ObjectRef &ref)
{
    argument.beginStructure();
    argument << ref.service << ref.path;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, ObjectRef &ref)
{
    argument.beginStructure();
    argument >> ref.service >> ref.path;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(ObjectRef)

namespace {

const QString prefix = QStringLiteral("/org/a11y/atspi/accessible");
const QString rootPath = prefix + QStringLiteral("/root");
const QString windowPath = prefix + QStringLiteral("/window");

// AT-SPI roles and state bits.
constexpr uint roleFrame = 23, roleLabel = 29, rolePanel = 39, roleEntry = 79, roleApplication = 75,
               roleDocumentWeb = 95;
constexpr int stateActive = 1, stateEditable = 7, stateFocusable = 11, stateFocused = 12, stateShowing = 25,
              stateVisible = 30;

void say(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QList<uint> stateWords(std::initializer_list<int> bits)
{
    quint64 value = 0;
    for (int bit : bits)
        value |= quint64(1) << bit;
    return {uint(value & 0xffffffffu), uint(value >> 32)};
}

// Paths: root, window, panel/<p>, label/<n>; the last label is the entry.
class Crowd final : public QDBusVirtualObject {
public:
    Crowd(int objects, bool silent, bool web, bool text)
        : m_objects(objects), m_silent(silent), m_web(web), m_text(text)
    {
    }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        say("call " + message.interface().toUtf8() + '.' + message.member().toUtf8() + ' ' + message.path().toUtf8());
        if (m_silent) {
            message.setDelayedReply(true); // never answered
            return true;
        }
        const QString path = message.path();
        const QString member = message.member();
        const bool textCall = message.interface() == QLatin1String("org.a11y.atspi.Text")
            || (member == QLatin1String("Get")
                && message.arguments().value(0).toString() == QLatin1String("org.a11y.atspi.Text"));
        QVariantList reply;
        if (textCall && !m_text) {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, member));
            return true;
        }
        if (member == QLatin1String("Get")) {
            const QString name = message.arguments().value(1).toString();
            if (name == QLatin1String("Parent"))
                reply << QVariant::fromValue(QDBusVariant(QVariant::fromValue(parent(path, connection.baseService()))));
            else if (name == QLatin1String("CaretOffset") || name == QLatin1String("CharacterCount"))
                reply << QVariant::fromValue(QDBusVariant(0));
            else {
                connection.send(message.createErrorReply(QDBusError::UnknownProperty, name));
                return true;
            }
        } else if (member == QLatin1String("GetChildren"))
            reply << QVariant::fromValue(children(path, connection.baseService()));
        else if (member == QLatin1String("GetState"))
            reply << QVariant::fromValue(states(path));
        else if (member == QLatin1String("GetRole"))
            reply << role(path);
        else if (member == QLatin1String("GetNSelections"))
            reply << 0;
        else if (member == QLatin1String("GetText"))
            reply << QString();
        else {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, member));
            return true;
        }
        connection.send(message.createReply(reply));
        return true;
    }

private:
    int panels() const { return (m_objects + 99) / 100; }

    ObjectRef parent(const QString &path, const QString &service) const
    {
        if (path == windowPath)
            return {service, QDBusObjectPath(rootPath)};
        if (path.startsWith(prefix + QStringLiteral("/panel/")))
            return {service, QDBusObjectPath(windowPath)};
        if (path.startsWith(prefix + QStringLiteral("/label/"))) {
            const int n = path.section(QLatin1Char('/'), -1).toInt();
            return {service, QDBusObjectPath(prefix + QStringLiteral("/panel/%1").arg(n / 100))};
        }
        return {QStringLiteral("org.a11y.atspi.Registry"), QDBusObjectPath(QStringLiteral("/org/a11y/atspi/null"))};
    }

    QList<ObjectRef> children(const QString &path, const QString &service) const
    {
        QList<ObjectRef> list;
        if (path == rootPath) {
            list.append({service, QDBusObjectPath(windowPath)});
        } else if (path == windowPath) {
            for (int p = 0; p < panels(); ++p)
                list.append({service, QDBusObjectPath(prefix + QStringLiteral("/panel/%1").arg(p))});
        } else if (path.startsWith(prefix + QStringLiteral("/panel/"))) {
            const int p = path.section(QLatin1Char('/'), -1).toInt();
            for (int n = p * 100; n < std::min(m_objects, (p + 1) * 100); ++n)
                list.append({service, QDBusObjectPath(prefix + QStringLiteral("/label/%1").arg(n))});
        }
        return list;
    }

    bool isEntry(const QString &path) const
    {
        return path == prefix + QStringLiteral("/label/%1").arg(m_objects - 1);
    }

    QList<uint> states(const QString &path) const
    {
        if (path == windowPath)
            return stateWords({stateActive, stateShowing, stateVisible});
        if (isEntry(path))
            return stateWords({stateEditable, stateFocusable, stateFocused, stateShowing, stateVisible});
        return stateWords({stateShowing, stateVisible});
    }

    uint role(const QString &path) const
    {
        if (path == rootPath)
            return roleApplication;
        if (path == windowPath)
            return roleFrame;
        if (isEntry(path))
            return roleEntry;
        if (path.contains(QStringLiteral("/panel/")))
            return m_web ? roleDocumentWeb : rolePanel;
        return roleLabel;
    }

    int m_objects;
    bool m_silent;
    bool m_web;
    bool m_text;
};

// A mapped top-level window of this process, named and classed as a window manager wants.
Window openWindow(Display *display, QRect geometry, bool paintsItself)
{
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), geometry.x(), geometry.y(),
                                              uint(geometry.width()), uint(geometry.height()), 0,
                                              BlackPixel(display, screen), WhitePixel(display, screen));
    if (paintsItself)
        XSetWindowBackgroundPixmap(display, window, None);
    XSizeHints size{};
    size.flags = USPosition | USSize;
    size.x = geometry.x();
    size.y = geometry.y();
    size.width = geometry.width();
    size.height = geometry.height();
    XSetWMNormalHints(display, window, &size);
    XStoreName(display, window, "Accessible crowd");
    XClassHint hint{const_cast<char *>("accessible-crowd"), const_cast<char *>("Accessible-crowd")};
    XSetClassHint(display, window, &hint);
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(display, window, &hints);
    const long pid = getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&pid), 1);
    XSelectInput(display, window, ExposureMask | KeyPressMask | FocusChangeMask);
    XMapWindow(display, window);
    XFlush(display);
    return window;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int objects = std::max(2, args.contains(QStringLiteral("--objects"))
                                        ? args.value(args.indexOf(QStringLiteral("--objects")) + 1).toInt()
                                        : 5000);
    const bool silent = args.contains(QStringLiteral("--silent"));
    const bool web = args.contains(QStringLiteral("--web"));
    const bool text = !args.contains(QStringLiteral("--no-text"));
    QRect geometry(40, 40, 480, 320);
    if (args.contains(QStringLiteral("--geometry"))) {
        const QStringList parts =
            args.value(args.indexOf(QStringLiteral("--geometry")) + 1).split(QRegularExpression(QStringLiteral("[x+]")));
        if (parts.size() == 4)
            geometry = QRect(parts[2].toInt(), parts[3].toInt(), parts[0].toInt(), parts[1].toInt());
    }
    std::optional<unsigned long> fill;
    if (args.contains(QStringLiteral("--fill")))
        fill = args.value(args.indexOf(QStringLiteral("--fill")) + 1).toULong(nullptr, 16);

    qDBusRegisterMetaType<ObjectRef>();
    qDBusRegisterMetaType<QList<ObjectRef>>();
    const QDBusMessage address = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
        QStringLiteral("GetAddress")));
    if (address.type() != QDBusMessage::ReplyMessage || address.arguments().isEmpty()) {
        std::fprintf(stderr, "no accessibility bus\n");
        return 1;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(address.arguments().first().toString(), QStringLiteral("crowd"));
    Crowd crowd(objects, silent, web, text);
    if (!bus.isConnected() || !bus.registerVirtualObject(prefix, &crowd, QDBusConnection::SubPath)) {
        std::fprintf(stderr, "could not serve the accessibility bus\n");
        return 1;
    }
    // Known to the registry as an application, as a toolkit's bridge makes itself known.
    QDBusMessage embed = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"), rootPath,
                                                        QStringLiteral("org.a11y.atspi.Socket"), QStringLiteral("Embed"));
    embed << QVariant::fromValue(ObjectRef{bus.baseService(), QDBusObjectPath(rootPath)});
    if (bus.call(embed).type() != QDBusMessage::ReplyMessage) {
        std::fprintf(stderr, "the registry did not take the application\n");
        return 1;
    }

    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    const Window window = openWindow(display, geometry, fill.has_value());
    GC paint = XCreateGC(display, window, 0, nullptr);
    if (fill)
        XSetForeground(display, paint, *fill); // a TrueColor visual's pixel is its colour
    QSocketNotifier events(ConnectionNumber(display), QSocketNotifier::Read);
    QObject::connect(&events, &QSocketNotifier::activated, [display, window, paint, fill] {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == Expose && fill) {
                XFillRectangle(display, window, paint, event.xexpose.x, event.xexpose.y, uint(event.xexpose.width),
                               uint(event.xexpose.height));
                XFlush(display);
                continue;
            }
            if (event.type != KeyPress)
                continue;
            const KeySym symbol = XLookupKeysym(&event.xkey, 0);
            if (IsModifierKey(symbol) || symbol == NoSymbol)
                continue;
            QByteArray line = "key ";
            if (event.xkey.state & ControlMask)
                line += "ctrl+";
            if (event.xkey.state & Mod1Mask)
                line += "alt+";
            if (event.xkey.state & ShiftMask)
                line += "shift+";
            say(line + XKeysymToString(symbol));
        }
    });
    say("ready " + QByteArray::number(quint64(window)));
    return app.exec();
}
