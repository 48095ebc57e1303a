// A new user whose window manager keeps Alt+Space: the built program says the Dictation
// shortcut was refused, the user records Ctrl+Alt+D in the Shortcuts area and dictates
// with it into another window. The screens are driven as an assistive tool drives them,
// over the session's accessibility bus.
#include "Shared/AppPaths.h"
#include "SpeechModelFiles.h"
#include "Platform/SettingsStore.h"
#include "Dictation/SpeechModel.h"
#include "Shared/KeyboardShortcutSetting.h"
#include "TestPaths.h"
#include "E2eTools.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <X11/Xlib.h>
#include <memory>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

// Handed to sorvaneEnvironment with the data and config homes, and compared at the end with the
// text that reaches the target window.
const QString transcript = QStringLiteral("Dictated with a shortcut of my own.");
// The space bar's X keycode under the usual evdev keymap; the grabs and the ungrab in
// cleanupTestCase use this number directly instead of looking it up.
constexpr unsigned spaceKeyCode = 65;

// One element of the accessibility tree: its bus name and object path.
struct Element {
    QString service;
    QString path;
};

// AT-SPI passes an element reference as a (so) structure, a bus name and an object path. Reading
// it this way is what lets QDBusReply<QList<Element>> decode a GetChildren reply.
const QDBusArgument &operator>>(const QDBusArgument &argument, Element &element)
{
    QDBusObjectPath path;
    argument.beginStructure();
    argument >> element.service >> path;
    argument.endStructure();
    element.path = path.path();
    return argument;
}

// The inverse of operator>>; qDBusRegisterMetaType needs both operators even though the test only
// reads Elements.
QDBusArgument &operator<<(QDBusArgument &argument, const Element &element)
{
    argument.beginStructure();
    argument << element.service << QDBusObjectPath(element.path);
    argument.endStructure();
    return argument;
}

} // namespace

// Kept at global scope, where the macro has to stand, so QVariant and QDBusArgument can carry
// Element.
Q_DECLARE_METATYPE(Element)

namespace {

// Reads the accessibility bus as a screen reader does.
class AccessibilityBus {
public:
    // Asks org.a11y.Bus on the session bus for the address of the separate accessibility bus, then
    // opens a private connection to it. The metatypes are registered first so that a(so) replies
    // decode. Returns false when the session has no such service or the connection fails.
    bool connect()
    {
        qDBusRegisterMetaType<Element>();
        qDBusRegisterMetaType<QList<Element>>();
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                           QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
        const QDBusReply<QString> address = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
        if (!address.isValid())
            return false;
        m_bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address.value(), QStringLiteral("e2e-accessibility")));
        return m_bus->isConnected();
    }

    // On an error or timeout this returns an empty list, so an element that stops answering just
    // ends that branch of a search.
    QList<Element> children(const Element &element) const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(element.service, element.path,
                                                           QStringLiteral("org.a11y.atspi.Accessible"),
                                                           QStringLiteral("GetChildren"));
        const QDBusReply<QList<Element>> reply = m_bus->call(call, QDBus::Block, 5000);
        return reply.isValid() ? reply.value() : QList<Element>();
    }

    // Reads the Accessible Name property through Properties.Get; a failed call gives an empty
    // string.
    QString name(const Element &element) const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(element.service, element.path,
                                                           QStringLiteral("org.freedesktop.DBus.Properties"),
                                                           QStringLiteral("Get"));
        call << QStringLiteral("org.a11y.atspi.Accessible") << QStringLiteral("Name");
        const QDBusReply<QDBusVariant> reply = m_bus->call(call, QDBus::Block, 5000);
        return reply.isValid() ? reply.value().variant().toString() : QString();
    }

    // The first element named so in the application's tree, depth first.
    std::optional<Element> find(const QString &application, const QString &wanted) const
    {
        // The registry's root, whose children are the running applications.
        const Element registry{QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")};
        for (const Element &app : children(registry)) {
            if (name(app).compare(application, Qt::CaseInsensitive) != 0)
                continue;
            // Depth first because each element's children are put in front of pending; with
            // children A and B, and A1 under A, the visit order is app, A, A1, B. The budget caps
            // each application's walk at 4000 elements, so a huge tree cannot stall the test.
            QList<Element> pending{app};
            int budget = 4000;
            while (!pending.isEmpty() && budget-- > 0) {
                const Element element = pending.takeFirst();
                if (name(element) == wanted)
                    return element;
                pending = children(element) + pending;
            }
        }
        return std::nullopt;
    }

    // Every name in the application's tree, for a failure's message.
    QStringList names(const QString &application) const
    {
        QStringList all;
        const Element registry{QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")};
        for (const Element &app : children(registry)) {
            if (name(app).compare(application, Qt::CaseInsensitive) != 0)
                continue;
            // Same walk and the same 4000 cap as find, but it keeps every name, empty ones
            // included.
            QList<Element> pending{app};
            int budget = 4000;
            while (!pending.isEmpty() && budget-- > 0) {
                const Element element = pending.takeFirst();
                all << name(element);
                pending = children(element) + pending;
            }
        }
        return all;
    }

    // The element's place on the screen.
    std::optional<QRect> extents(const Element &element) const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(element.service, element.path,
                                                           QStringLiteral("org.a11y.atspi.Component"),
                                                           QStringLiteral("GetExtents"));
        call << uint(0); // screen coordinates
        const QDBusMessage reply = m_bus->call(call, QDBus::Block, 5000);
        // Checked first so that an error reply is never parsed as a rectangle.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return std::nullopt;
        const QDBusArgument argument = reply.arguments().first().value<QDBusArgument>();
        int x = 0, y = 0, width = 0, height = 0;
        argument.beginStructure();
        // The reply's first argument is an (iiii) structure: x, y, width, height.
        argument >> x >> y >> width >> height;
        argument.endStructure();
        return QRect(x, y, width, height);
    }

    // Clicks the middle of the element with the pointer, as the user would.
    bool click(const Element &element) const
    {
        // Fails when the element reports no extents or an empty rectangle. For x=100, y=50,
        // width=40, height=20, QRect::center gives (119, 59), because right is 139 and bottom is
        // 69.
        const auto rect = extents(element);
        if (!rect || rect->isEmpty())
            return false;
        const QPoint centre = rect->center();
        // The move and the click run in a single xdotool call; the result is whether runTool
        // returned a value.
        return runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(centre.x()),
                                                   QString::number(centre.y()), QStringLiteral("click"),
                                                   QStringLiteral("1")})
            .has_value();
    }

private:
    // Null until connect succeeds, and children, name and extents dereference it, so connect must
    // come first, as initTestCase does.
    std::unique_ptr<QDBusConnection> m_bus;
};

// Kept at file scope because an Xlib error handler is a bare function pointer with no context to
// write to.
int s_lastError = 0;
// Returning 0 records the code and lets the program go on; Xlib's default handler would end the
// process on the error.
int recordError(Display *, XErrorEvent *event)
{
    s_lastError = event->error_code;
    return 0;
}

} // namespace

class ShortcutSetupEndToEndTest : public QObject {
    Q_OBJECT

    Display *display = nullptr;
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<QProcess> sorvane;
    // Collects the program's merged output, which is searched for the refusal and shown when the
    // Settings section is not found.
    QByteArray errors;
    AccessibilityBus accessibility;

    QString configHome() const { return home->filePath(QStringLiteral("config")); }
    QString dataHome() const { return home->filePath(QStringLiteral("data")); }

    // What the window manager's default bindings do: Alt+Space is its window menu.
    bool holdAltSpaceLikeTheWindowManager()
    {
        // Cleared so that only errors from these grabs count.
        s_lastError = 0;
        // A refused XGrabKey, such as BadAccess when another client holds the key, arrives later
        // as an error event, hence the temporary handler.
        XErrorHandler previous = XSetErrorHandler(recordError);
        // X matches a grab against the exact modifier state, so Alt+Space is grabbed four times:
        // plain, with Caps Lock, with Mod2 (usually Num Lock), and with both.
        for (unsigned locks : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
            XGrabKey(display, int(spaceKeyCode), Mod1Mask | locks, DefaultRootWindow(display), False, GrabModeAsync,
                     GrabModeAsync);
        // Makes the server handle the grabs and deliver any error before the old handler is
        // restored.
        XSync(display, False);
        XSetErrorHandler(previous);
        return s_lastError == 0;
    }

    quint64 activeWindow()
    {
        const auto window = runTool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
        // Zero when xdotool fails or its output is not a number.
        return window ? window->trimmed().toULongLong() : 0;
    }

    std::optional<Element> findInProgram(const QString &name)
    {
        std::optional<Element> found;
        // Polls for up to 20 s, since the program builds its screens after it starts; the
        // assignment inside the lambda keeps the last search, which stays nullopt on a timeout.
        QTest::qWaitFor([&] { return (found = accessibility.find(QStringLiteral("sorvane"), name)).has_value(); }, 20000);
        return found;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // When displayAndMicrophoneProvided is false, this returns early with nothing checked and
        // display left null.
        if (!displayAndMicrophoneProvided())
            return;
        for (const char *tool : {"xdotool", "sox", "paplay", "pactl"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
        // Opens the display named by DISPLAY; this connection holds the Alt+Space grab for the
        // whole test.
        display = XOpenDisplay(nullptr);
        QVERIFY(display);
        QVERIFY2(accessibility.connect(), "no accessibility bus in this session");
        // Allowed as the user would, so the pastes waited for do not hang on an earlier
        // test having turned the accessibility bus on.
        QVERIFY(accessibilityBusOn());
    }

    void cleanupTestCase()
    {
        if (display) {
            // AnyModifier releases all four grabs made by holdAltSpaceLikeTheWindowManager;
            // skipped when display stayed null.
            XUngrabKey(display, int(spaceKeyCode), AnyModifier, DefaultRootWindow(display));
            XCloseDisplay(display);
        }
    }

    void init()
    {
        // Each test function gets a fresh home, so no settings or models carry over from an
        // earlier one.
        home = std::make_unique<QTemporaryDir>();
        QVERIFY(home->isValid());
        QDir().mkpath(configHome() + QStringLiteral("/Sorvane"));
        JsonFileSettingsStore settings(configHome() + QStringLiteral("/Sorvane/settings.json"));
        settings.setValue(QStringLiteral("onboardingComplete"), true);
        settings.setValue(QStringLiteral("selectedModelID"), QStringLiteral("pocket"));
        settings.setValue(QStringLiteral("completionSoundEnabled"), false);
        // Called before AppPaths::models() is read for the model file's path below.
        useDataHome(dataHome());
        const SpeechModel *model = SpeechModel::find(QStringLiteral("pocket"));
        QVERIFY(model);
        QVERIFY(writeFile(AppPaths::models() + QLatin1Char('/') + model->fileName, asSpeechModelFile()));
    }

    void cleanup()
    {
        if (sorvane)
            stopProgram(*sorvane);
        sorvane.reset();
        // Releases Ctrl+Alt+D in case a failing step left it pressed.
        runTool(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("ctrl+alt+d")});
    }

    void aRefusedToggleIsReplacedAndDictatesWithTheNewKeys()
    {
        // Done before the program starts, so the program's own grab of Alt+Space is the one
        // refused.
        QVERIFY(holdAltSpaceLikeTheWindowManager());

        sorvane = std::make_unique<QProcess>();
        QProcessEnvironment environment = sorvaneEnvironment(dataHome(), configHome(), transcript,
                                                             home->filePath(QStringLiteral("agent.log")));
        // Makes Qt export the program's accessibility tree, which every findInProgram below
        // depends on.
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        sorvane->setProcessEnvironment(environment);
        // Merged so the refusal message is caught whichever stream it is printed on.
        sorvane->setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(sorvane.get(), &QProcess::readyRead, [this] { errors += sorvane->readAll(); });
        sorvane->start(buildDirectory() + QStringLiteral("/bin/sorvane"), {});
        QVERIFY(sorvane->waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(errors.contains("The shortcut Alt+Space was refused"), 20000);

        // A second start brings the first one's window forward; the user opens the settings.
        QProcess again;
        again.setProcessEnvironment(environment);
        again.start(buildDirectory() + QStringLiteral("/bin/sorvane"), {});
        QVERIFY(again.waitForFinished(20000));
        const auto settingsSection = findInProgram(QStringLiteral("Settings"));
        QVERIFY2(settingsSection, errors.constData());
        QVERIFY(accessibility.click(*settingsSection));

        // The Shortcuts area tells why the toggle does nothing.
        QVERIFY2(findInProgram(QStringLiteral("In use by another program")),
                 qPrintable(accessibility.names(QStringLiteral("sorvane")).join(QStringLiteral(" | "))));
        const auto recorder = findInProgram(QStringLiteral("Dictate shortcut"));
        QVERIFY(recorder);
        // xdotool prints one window id per line; only the first visible window of the program is
        // used. A failed call gives an empty string and stops the test at the next check.
        const QString window = QString::fromUtf8(
            runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                QStringLiteral("--pid"), QString::number(sorvane->processId())})
                .value_or(QByteArray())
                .split('\n')
                .first());
        QVERIFY(!window.isEmpty());
        runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), window});
        // The program's window must be active before the recorder is clicked, so the recorded keys
        // go to it.
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), window.toULongLong(), 20000);
        QVERIFY(accessibility.click(*recorder));
        // The recorder shows this text while it waits for keys.
        QVERIFY(findInProgram(QStringLiteral("Press keys\u2026")));
        QVERIFY(runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+d")}));

        // Stored, and grabbed once the recording ended.
        const QString settingsFile = configHome() + QStringLiteral("/Sorvane/settings.json");
        // The expected setting, compared as a whole with what load reads back.
        const KeyboardShortcutSetting ctrlAltD{2, QStringLiteral("D"), false, true, true, false};
        // Builds a new store from the file on each poll, so the comparison sees what the program
        // has written to disk since.
        QTRY_COMPARE_WITH_TIMEOUT(
            KeyboardShortcutSetting::load(JsonFileSettingsStore(settingsFile), QStringLiteral("toggleShortcut"), {}),
            ctrlAltD, 20000);
        QVERIFY2(findInProgram(QStringLiteral("Ctrl+Alt+D")), "the recorder does not show the new shortcut");
        // The refusal went with the old keys.
        QVERIFY(!accessibility.find(QStringLiteral("sorvane"), QStringLiteral("In use by another program")));

        // Dictation with the new keys, into another window.
        TargetWindow target;
        QVERIFY2(target.start(), "the target window did not become active");
        runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QString::number(target.window)});
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), target.window, 20000);
        const QString tone = home->filePath(QStringLiteral("tone.wav"));
        QVERIFY(writeTone(tone));
        // A negative count means the streams could not be counted.
        const int streamsBefore = recordingStreams();
        QVERIFY(streamsBefore >= 0);
        QVERIFY(runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+d")}));
        // Dictation has begun once a new recording stream appears; the tone is played only after
        // that, so none of it is lost.
        QTRY_VERIFY_WITH_TIMEOUT(recordingStreams() > streamsBefore, 20000);
        QCOMPARE(QProcess::execute(QStringLiteral("paplay"),
                                   {QStringLiteral("--device=") + qEnvironmentVariable("SORVANE_TEST_PULSE_SINK"), tone}),
                 0);
        // The second press of the same shortcut ends the recording, and the transcript should then
        // be pasted into the target.
        QVERIFY(runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+d")}));
        QTRY_COMPARE_WITH_TIMEOUT(target.text, transcript, 30000);
    }
};

QTEST_MAIN(ShortcutSetupEndToEndTest)
#include "tst_shortcut_setup_e2e.moc"
