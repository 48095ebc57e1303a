// The window system and the window screenshot under a headless sway of the test's own,
// with XWayland: the front application of a Wayland client (foot) and of an X11 client
// (xterm), activation, the windows front to back, PRIMARY's owner by the focus, a
// screenshot of a window with a window of this test process lying over it, a
// compositor that is gone or does not answer, and the AT-SPI fallback naming a GTK
// application on Wayland.
#include "../e2e/E2eTools.h"
#include "AwaitTask.h"
#include "HeadlessSway.h"
#include "Platform/Accessibility.h"
#include "Platform/DBus/AtSpiAccessibility.h"
#include "Platform/DBus/AtSpiWindowSystem.h"
#include "Platform/Wayland/GrimWindowCapture.h"
#include "Platform/Wayland/SwayIpc.h"
#include "Platform/Wayland/SwayWindowSystem.h"
#include "TestPaths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QLocalServer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <pwd.h>
#include <unistd.h>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

// A plain X11 window of this process on sway's XWayland, filled with one colour: stands
// for the overlay or the conversation window lying over the target.
class OwnX11Window {
public:
    bool open(const QString &display, unsigned long rgb)
    {
        m_display = XOpenDisplay(display.toLocal8Bit().constData());
        if (!m_display)
            return false;
        const int screen = DefaultScreen(m_display);
        XSetWindowAttributes attributes{};
        attributes.background_pixel = rgb; // TrueColor 24-bit: 0xRRGGBB
        m_window = XCreateWindow(m_display, RootWindow(m_display, screen), 0, 0, 400, 300, 0, CopyFromParent,
                                 InputOutput, CopyFromParent, CWBackPixel, &attributes);
        const long pid = long(getpid());
        XChangeProperty(m_display, m_window, XInternAtom(m_display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char *>(&pid), 1);
        XClassHint hint{const_cast<char *>("sorvane-test"), const_cast<char *>("SorvaneTest")};
        XSetClassHint(m_display, m_window, &hint);
        XMapWindow(m_display, m_window);
        XFlush(m_display);
        return true;
    }
    ~OwnX11Window()
    {
        if (m_display) {
            XDestroyWindow(m_display, m_window);
            XCloseDisplay(m_display);
        }
    }

private:
    Display *m_display = nullptr;
    Window m_window = 0;
};

QColor pixelAt(const QImage &image, QPoint point)
{
    return image.pixelColor(point);
}

bool isColour(const QColor &colour, const QColor &wanted)
{
    return qAbs(colour.red() - wanted.red()) < 16 && qAbs(colour.green() - wanted.green()) < 16
        && qAbs(colour.blue() - wanted.blue()) < 16;
}

} // namespace

class SwayWindowSystemTest : public QObject {
    Q_OBJECT

    std::unique_ptr<HeadlessSway> session;
    std::unique_ptr<QTemporaryDir> home;
    QList<std::shared_ptr<QProcess>> clients;
    QString swaySocket;
    QString xDisplay;

    std::shared_ptr<QProcess> startClient(const QString &program, const QStringList &arguments,
                                          const QProcessEnvironment &extra = {})
    {
        auto process = std::make_shared<QProcess>();
        QProcessEnvironment environment = session->clientEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), xDisplay);
        environment.insert(QStringLiteral("HOME"), home->path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home->path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home->filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        for (const QString &key : extra.keys())
            environment.insert(key, extra.value(key));
        process->setProcessEnvironment(environment);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->start(program, arguments);
        process->waitForStarted(10000);
        clients.append(process);
        return process;
    }

    // A client's window, once sway shows it.
    static std::optional<RunningApplication> waitForWindow(SwayWindowSystem &windows, const QProcess &process)
    {
        std::optional<RunningApplication> application;
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && process.state() == QProcess::Running) {
            application = windows.applicationForProcess(process.processId());
            if (application)
                return application;
            QTest::qWait(50);
        }
        return std::nullopt;
    }

    std::optional<QImage> grim(const QRect &region)
    {
        const auto bytes = runTool(QStringLiteral("grim"),
                                   {QStringLiteral("-g"), QStringLiteral("%1,%2 %3x%4")
                                                              .arg(region.x())
                                                              .arg(region.y())
                                                              .arg(region.width())
                                                              .arg(region.height()),
                                    QStringLiteral("-t"), QStringLiteral("ppm"), QStringLiteral("-")});
        if (!bytes)
            return std::nullopt;
        QImage image = QImage::fromData(*bytes, "PPM");
        return image.isNull() ? std::nullopt : std::optional(image);
    }

private Q_SLOTS:
    void initTestCase()
    {
        for (const char *tool : {"sway", "grim", "foot", "xterm", "mousepad", "wtype"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
        home = std::make_unique<QTemporaryDir>();
        QVERIFY(home->isValid());
        // Windows without borders or title bars: a window's content is its container.
        HeadlessSway::Options options;
        options.xwayland = true;
        // sway tells its own XWayland's display, and lets this test's user in there: with
        // other compositors starting beside it, a new X socket may be another's.
        // foot and this process's own window float at places of the test's, from their
        // first frames.
        options.extraConfig = QStringLiteral("default_border none\ndefault_floating_border none\n"
                                             "for_window [app_id=\"foot\"] floating enable, resize set 400 300, "
                                             "move position 100 50\n"
                                             "for_window [pid=%2] floating enable, resize set 400 300, "
                                             "move position 300 200\n"
                                             "exec sh -c 'xhost +si:localuser:%1 >/dev/null 2>&1; "
                                             "echo \"$DISPLAY\" > {shared}/sway-runtime/display.part && "
                                             "mv {shared}/sway-runtime/display.part {shared}/sway-runtime/display'\n")
                                  .arg(QString::fromLocal8Bit(getpwuid(geteuid())->pw_name))
                                  .arg(QCoreApplication::applicationPid());
        session = std::make_unique<HeadlessSway>(options);
        const QString failed = session->start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        swaySocket = session->swaySocket();
        const QString displayFile = session->sharedPath(QStringLiteral("sway-runtime/display"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(displayFile), 30000);
        xDisplay = QString::fromLocal8Bit(readFile(displayFile)).trimmed();
        QVERIFY(xDisplay.startsWith(QLatin1Char(':')));
        // This process's bus (the accessibility calls) and compositor (grim's).
        qputenv("DBUS_SESSION_BUS_ADDRESS", session->busAddress().toUtf8());
        qputenv("WAYLAND_DISPLAY", session->waylandSocket().toUtf8());
    }

    void cleanupTestCase()
    {
        clients.clear();
        session.reset();
    }

    void cleanup()
    {
        for (const auto &client : clients) {
            client->kill();
            client->waitForFinished(10000);
        }
        clients.clear();
        // Gone from sway's tree before the next test looks at it.
        SwayIpc ipc(swaySocket);
        QTRY_VERIFY_WITH_TIMEOUT(ipc.tree() && swayViewsFrontToBack(*ipc.tree()).isEmpty(), 20000);
    }

    void framing()
    {
        const QByteArray payload = QByteArrayLiteral("[\"window\"]");
        QByteArray buffer = swayIpcFrame(SwayIpc::Subscribe, payload) + swayIpcFrame(SwayIpc::windowEvent, "{}");
        bool corrupt = true;
        // Half a message waits for the rest.
        QByteArray half = buffer.left(10);
        QVERIFY(!takeSwayIpcMessage(half, &corrupt));
        QVERIFY(!corrupt);
        auto first = takeSwayIpcMessage(buffer, &corrupt);
        QVERIFY(first);
        QCOMPARE(first->type, quint32(SwayIpc::Subscribe));
        QCOMPARE(first->payload, payload);
        auto second = takeSwayIpcMessage(buffer, &corrupt);
        QVERIFY(second);
        QCOMPARE(second->type, SwayIpc::windowEvent);
        QVERIFY(buffer.isEmpty());
        QByteArray garbage = QByteArrayLiteral("HTTP/1.1 400 Bad Request\r\n");
        QVERIFY(!takeSwayIpcMessage(garbage, &corrupt));
        QVERIFY(corrupt);
    }

    // The stacking read from a tree: the focused view first, floating views above tiled
    // ones, each parent's children in the order it last focused them; rectangles in the
    // output's pixels.
    void viewsOfTree()
    {
        const auto view = [](int id, bool visible, bool focused = false) {
            return QStringLiteral(R"({"id":%1,"type":"con","shell":"xdg_shell","app_id":"a%1","pid":%1,"visible":%2,)"
                                  R"("focused":%3,"rect":{"x":10,"y":20,"width":100,"height":50},)"
                                  R"("window_rect":{"x":1,"y":2,"width":98,"height":46},"nodes":[],"floating_nodes":[]})")
                .arg(id)
                .arg(visible ? QStringLiteral("true") : QStringLiteral("false"))
                .arg(focused ? QStringLiteral("true") : QStringLiteral("false"));
        };
        const QString tree =
            QStringLiteral(R"({"id":1,"type":"root","focus":[3,2],"nodes":[)"
                           R"({"id":2,"type":"output","name":"__i3","focus":[30],"nodes":[)"
                           R"({"id":30,"type":"workspace","focus":[20],"nodes":[],"floating_nodes":[%1]}]},)"
                           R"({"id":3,"type":"output","name":"HEADLESS-1","scale":2,"focus":[4,10],"nodes":[)"
                           R"({"id":4,"type":"workspace","focus":[9,6,5],"floating_nodes":[%2],"nodes":[)"
                           R"({"id":5,"type":"con","focus":[8,7],"nodes":[%3,%4],"floating_nodes":[]},%5]},)"
                           R"({"id":10,"type":"workspace","focus":[11],"nodes":[%6],"floating_nodes":[]}]}]})")
                .arg(view(20, false), view(9, true), view(7, true), view(8, true, true), view(6, true), view(11, false));
        const QList<SwayView> views = swayViewsFrontToBack(QJsonDocument::fromJson(tree.toUtf8()).object());
        QList<quint64> order;
        for (const SwayView &each : views)
            order.append(each.id);
        QCOMPARE(order, (QList<quint64>{8, 9, 6, 7, 11, 20}));
        QVERIFY(views.at(0).focused);
        QVERIFY(views.at(1).floating && !views.at(2).floating);
        QCOMPARE(views.at(0).logicalRect, QRect(11, 22, 98, 46));
        QCOMPARE(views.at(0).scale, 2.0);
        QCOMPARE(views.at(0).appId, QStringLiteral("a8"));
        QCOMPARE(views.at(0).processId, 8);
        QVERIFY(!views.at(4).visible && !views.at(5).visible);
    }

    void frontmostApplication_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("windowClass");
        QTest::addColumn<QString>("windowInstance");
        QTest::addColumn<QString>("name");
        QTest::newRow("Wayland client") << QStringLiteral("foot") << QStringList{} << QStringLiteral("foot") << QString()
                                        << QStringLiteral("Foot");
        QTest::newRow("X11 client on XWayland") << QStringLiteral("xterm") << QStringList{} << QStringLiteral("XTerm")
                                                << QStringLiteral("xterm") << QStringLiteral("XTerm");
    }

    void frontmostApplication()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, windowClass);
        QFETCH(QString, windowInstance);
        QFETCH(QString, name);
        SwayWindowSystem windows(swaySocket);
        QVERIFY(!windows.frontmostApplication()); // an empty workspace
        const auto client = startClient(program, arguments);
        const auto shown = waitForWindow(windows, *client);
        QVERIFY(shown);
        std::optional<RunningApplication> front;
        QTRY_VERIFY_WITH_TIMEOUT((front = windows.frontmostApplication()) && front->processId == client->processId(),
                                 20000);
        QCOMPARE(front->windowClass, windowClass);
        QCOMPARE(front->windowInstance, windowInstance);
        QCOMPARE(front->name, name);
        QCOMPARE(front->window, shown->window);
        QVERIFY(windows.isRunning(*front));
        QCOMPARE(windows.applicationForWindow(front->window), front);
        client->kill();
        client->waitForFinished(10000);
        QTRY_VERIFY_WITH_TIMEOUT(!windows.isRunning(*front), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!windows.applicationForWindow(front->window), 10000);
    }

    void activationAndOrder()
    {
        SwayWindowSystem windows(swaySocket);
        const auto terminal = startClient(QStringLiteral("xterm"), {});
        const auto xterm = waitForWindow(windows, *terminal);
        QVERIFY(xterm);
        // Its own size is the rule's too: a frame drawn before the rule applied keeps its size.
        const auto waylandClient = startClient(QStringLiteral("foot"), {QStringLiteral("--window-size-pixels=400x300")});
        const auto foot = waitForWindow(windows, *waylandClient);
        QVERIFY(foot);
        // foot floats over xterm, which fills the screen.
        QTRY_COMPARE_WITH_TIMEOUT(windows.frontmostApplication().value_or(RunningApplication{}).processId,
                                  foot->processId, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(windows.windowsFrontToBack().value(0).geometry, QRect(100, 50, 400, 300), 20000);

        const auto order = [&windows] {
            QList<quint64> ids;
            for (const WindowInfo &window : windows.windowsFrontToBack())
                ids.append(window.id);
            return ids;
        };
        QCOMPARE(order(), (QList<quint64>{foot->window, xterm->window}));
        const QList<WindowInfo> listed = windows.windowsFrontToBack();
        QCOMPARE(listed.at(0).geometry, QRect(100, 50, 400, 300));
        QCOMPARE(listed.at(0).processId, foot->processId);
        QCOMPARE(listed.at(1).geometry, QRect(0, 0, 1280, 800));
        QCOMPARE(listed.at(1).processId, xterm->processId);
        QVERIFY(listed.at(0).isViewable && listed.at(1).isViewable);

        // Activation moves the focus, and the focused window comes first.
        windows.requestActivation(*xterm);
        QTRY_COMPARE_WITH_TIMEOUT(windows.frontmostApplication().value_or(RunningApplication{}).processId,
                                  xterm->processId, 20000);
        QCOMPARE(order(), (QList<quint64>{xterm->window, foot->window}));
        windows.requestActivation(*foot);
        QTRY_COMPARE_WITH_TIMEOUT(windows.frontmostApplication().value_or(RunningApplication{}).processId,
                                  foot->processId, 20000);
        QCOMPARE(order(), (QList<quint64>{foot->window, xterm->window}));
    }

    // PRIMARY is nobody's selection under sway: a click that deselects inside the focused
    // window changes nothing the program sees, so PRIMARY may hold a selection that is gone.
    // Right after a selection made in the focused window, after the focus went elsewhere,
    // and after it came back, the accessibility bus alone decides.
    void primarySelectionIsNobodys()
    {
        SwayWindowSystem windows(swaySocket);
        const auto footProcess = startClient(QStringLiteral("foot"), {});
        const auto foot = waitForWindow(windows, *footProcess);
        QVERIFY(foot);
        const auto xtermProcess = startClient(QStringLiteral("xterm"), {});
        const auto xterm = waitForWindow(windows, *xtermProcess);
        QVERIFY(xterm);
        const auto focus = [&windows](const RunningApplication &application) {
            windows.requestActivation(application);
            QDeadlineTimer deadline(20000);
            while (!deadline.hasExpired()) {
                if (windows.frontmostApplication().value_or(RunningApplication{}).processId == application.processId)
                    return true;
                QTest::qWait(20);
            }
            return false;
        };
        // A selection as a Wayland client makes it, while foot has the focus.
        QVERIFY(focus(*foot));
        QProcess select;
        select.start(QStringLiteral("wl-copy"), {QStringLiteral("--primary"), QStringLiteral("in foot")});
        QVERIFY(select.waitForFinished(10000));
        QCOMPARE(select.exitCode(), 0);
        QVERIFY(!windows.ownsPrimarySelection(*foot));
        QVERIFY(!windows.ownsPrimarySelection(*xterm));
        QVERIFY(focus(*xterm));
        QVERIFY(!windows.ownsPrimarySelection(*foot));
        QVERIFY(focus(*foot));
        QVERIFY(!windows.ownsPrimarySelection(*foot));
    }

    // A window of ours lying over the target is not in its screenshot, and is back after.
    void screenshotWithoutOurWindows()
    {
        SwayWindowSystem windows(swaySocket);
        GrimWindowCapture capture(windows);
        QVERIFY(capture.isAccessGranted());
        const auto terminal = startClient(QStringLiteral("xterm"), {QStringLiteral("-bg"), QStringLiteral("red")});
        const auto target = waitForWindow(windows, *terminal);
        QVERIFY(target);

        OwnX11Window ours;
        QVERIFY(ours.open(xDisplay, 0x0000ff));
        std::optional<RunningApplication> own;
        QTRY_VERIFY_WITH_TIMEOUT((own = windows.applicationForProcess(QCoreApplication::applicationPid())).has_value(),
                                 20000);
        const QRect ourRect(300, 200, 400, 300);
        const QPoint inOurs = ourRect.center();
        // Our window is over the target on screen.
        QTRY_VERIFY_WITH_TIMEOUT(grim(ourRect) && isColour(pixelAt(*grim(ourRect), QPoint(200, 150)), Qt::blue), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(grim(QRect(0, 0, 1280, 800))
                                     && isColour(pixelAt(*grim(QRect(0, 0, 1280, 800)), QPoint(1000, 700)), Qt::red),
                                 20000);

        const auto window = chooseCaptureWindow(windows.windowsFrontToBack(), *target);
        QVERIFY(window);
        QCOMPARE(window->geometry, QRect(0, 0, 1280, 800));
        const QSize size = screenshotPixelSize(window->geometry.size());
        const std::optional<QImage> image = awaitTask(capture.grab(window->id, size));
        QVERIFY(image);
        QCOMPARE(image->size(), size);
        QVERIFY2(isColour(pixelAt(*image, inOurs), Qt::red), qPrintable(pixelAt(*image, inOurs).name()));
        QVERIFY(isColour(pixelAt(*image, ourRect.topLeft() + QPoint(2, 2)), Qt::red));
        QVERIFY(isColour(pixelAt(*image, QPoint(1000, 700)), Qt::red));

        // Asked at half the size: scaled.
        const std::optional<QImage> half = awaitTask(capture.grab(window->id, size / 2));
        QVERIFY(half);
        QCOMPARE(half->size(), size / 2);
        QVERIFY(isColour(pixelAt(*half, inOurs / 2), Qt::red));

        // Ours shows again.
        QTRY_VERIFY_WITH_TIMEOUT(grim(ourRect) && isColour(pixelAt(*grim(ourRect), QPoint(200, 150)), Qt::blue), 20000);
    }

    // No compositor, or one that does not answer: nothing found, and nothing waits long.
    void compositorMissingOrHung_data()
    {
        QTest::addColumn<bool>("listening");
        QTest::newRow("socket gone") << false;
        QTest::newRow("compositor not answering") << true;
    }

    void compositorMissingOrHung()
    {
        QFETCH(bool, listening);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("sway-ipc.sock"));
        // Accepts connections (the kernel does, while this thread waits) and never answers.
        QLocalServer server;
        if (listening)
            QVERIFY(server.listen(path));
        SwayWindowSystem windows(path);
        GrimWindowCapture capture(windows);
        RunningApplication ours;
        ours.processId = QCoreApplication::applicationPid();
        ours.window = 1;
        QVERIFY(!windows.frontmostApplication());
        QVERIFY(!windows.applicationForProcess(QCoreApplication::applicationPid()));
        QVERIFY(windows.windowsFrontToBack().isEmpty());
        QVERIFY(!windows.ownsPrimarySelection(ours));
        QVERIFY(!capture.isAccessGranted());
        QVERIFY(!awaitTask(capture.grab(1, QSize(10, 10))));
        windows.requestActivation(ours);
    }

    // A GTK application on Wayland, named through the accessibility bus.
    void atSpiNamesFocusedApplication()
    {
        AtSpiAccessibility accessibility([] { return true; });
        AtSpiWindowSystem windows(accessibility);
        QVERIFY(!windows.frontmostApplication());
        // A keyboard in the seat (a virtual one that waits and types nothing while the test
        // runs): without one no window gets the keyboard focus, and none is active.
        startClient(QStringLiteral("wtype"), {QStringLiteral("-s"), QStringLiteral("600000"), QStringLiteral("-k"),
                                              QStringLiteral("Shift_L")});
        QProcessEnvironment gtk;
        gtk.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
        const auto editor = startClient(QStringLiteral("mousepad"), {}, gtk);
        QVERIFY(editor->waitForStarted(10000));
        std::optional<RunningApplication> front;
        QTRY_VERIFY_WITH_TIMEOUT((front = windows.frontmostApplication()).has_value(), 30000);
        QCOMPARE(front->processId, editor->processId());
        QCOMPARE(front->name, QStringLiteral("Mousepad"));
        QCOMPARE(front->windowClass, QStringLiteral("mousepad"));
        QVERIFY(windows.isRunning(*front));
        QVERIFY(windows.windowsFrontToBack().isEmpty());
        QVERIFY(!windows.ownsPrimarySelection(*front));
    }
};

QTEST_GUILESS_MAIN(SwayWindowSystemTest)
#include "tst_sway_window_system.moc"
