// The built program in a Wayland session: a headless sway with XWayland, where Sorvane's
// own windows are X windows, its shortcuts are sway bindings that run the control command
// (typed with wtype), and the text goes to real Wayland clients: foot, a GTK 3 window and
// a Qt window. A Dictation of "hello wörld ✓ 日本" arrives at the cursor of each, the
// overlay names the application it goes into, and the clipboard the user had comes back;
// a Command reads the selection of the GTK window and pastes its answer over it; the
// screenshot shortcut's picture holds the target's pixels and none of the overlay's, which
// lies over it; what PRIMARY holds is never sent as selected text (in foot, and in xterm
// after Sorvane's own PRIMARY write); with the main window tiled beside foot, the keyboard
// stays with foot while the overlay comes and goes.
//
// Every client runs as this user on sway's socket; what reads the text back is the
// client itself (a file it writes, or its standard output).
#include "../e2e/E2eTools.h"
#include "HeadlessSway.h"
#include "../models/AtSpiDriver.h"
#include "Dictation/SpeechModel.h"
#include "LocalWritingModel.h"
#include "Platform/SettingsStore.h"
#include "Shared/AppPaths.h"
#include "SpeechModelFiles.h"
#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

const QString transcript = QStringLiteral("hello wörld ✓ 日本");
const QString earlierClipboard = QStringLiteral("what the user had copied ✓");
// The fake runtime answers every request with this.
const QString answer = QStringLiteral("Hello, wörld ✓");
const QString fieldText = QStringLiteral("Dear team, the meeting moves to Friday.");
constexpr int selectionStart = 11;
constexpr int selectionLength = 27; // "the meeting moves to Friday"
constexpr int restoreDelaySeconds = 3;
constexpr int wait = 30000;
// The screenshot's target paints all of itself in this colour.
constexpr QRgb pageColour = 0xff2a7fd4;

// The sway bindings of the test, as a user would write them, and the keys wtype presses.
const QStringList dictationKeys{QStringLiteral("-M"), QStringLiteral("alt"), QStringLiteral("-k"), QStringLiteral("space"),
                                QStringLiteral("-m"), QStringLiteral("alt")};
const QStringList commandKeys{QStringLiteral("-M"), QStringLiteral("ctrl"), QStringLiteral("-M"), QStringLiteral("alt"),
                              QStringLiteral("-k"), QStringLiteral("c"), QStringLiteral("-m"), QStringLiteral("alt"),
                              QStringLiteral("-m"), QStringLiteral("ctrl")};
const QStringList screenshotKeys{QStringLiteral("-M"), QStringLiteral("ctrl"), QStringLiteral("-M"), QStringLiteral("alt"),
                                 QStringLiteral("-k"), QStringLiteral("s"), QStringLiteral("-m"), QStringLiteral("alt"),
                                 QStringLiteral("-m"), QStringLiteral("ctrl")};

QList<QJsonObject> requests(const QString &agentLog)
{
    QList<QJsonObject> found;
    for (const QByteArray &line : readFile(agentLog).split('\n')) {
        const QJsonObject record = QJsonDocument::fromJson(line).object();
        if (record.value(QStringLiteral("record")).toString() == QLatin1String("request"))
            found.append(QJsonDocument::fromJson(record.value(QStringLiteral("line")).toString().toUtf8()).object());
    }
    return found;
}

// The focused node of sway's tree; empty when none is.
QJsonObject focusedNode(const QJsonObject &node)
{
    if (node.value(QStringLiteral("focused")).toBool())
        return node;
    for (const QString &key : {QStringLiteral("nodes"), QStringLiteral("floating_nodes")})
        for (const QJsonValue &child : node.value(key).toArray())
            if (const QJsonObject found = focusedNode(child.toObject()); !found.isEmpty())
                return found;
    return {};
}

// Whether a view of the process is in the tree.
bool holdsView(const QJsonObject &node, qint64 processId)
{
    if (node.value(QStringLiteral("pid")).toInteger() == processId)
        return true;
    for (const QString &key : {QStringLiteral("nodes"), QStringLiteral("floating_nodes")})
        for (const QJsonValue &child : node.value(key).toArray())
            if (holdsView(child.toObject(), processId))
                return true;
    return false;
}

} // namespace

// A Wayland client that Sorvane writes into, and what it holds now.
class Client {
public:
    // Xterm: an X terminal on sway's XWayland, which pastes PRIMARY (Shift+Insert).
    enum class Kind { Foot, Gtk, Qt, Xterm };

    Client(Kind kind, const QString &folder) : kind(kind), file(folder + QStringLiteral("/client-text")) {}
    ~Client()
    {
        process.kill();
        process.waitForFinished(5000);
    }

    bool start(const QProcessEnvironment &session, const QString &text = {}, int start = 0, int length = 0,
               const QString &fill = {})
    {
        QFile::remove(file);
        QProcessEnvironment environment = session;
        QString program;
        QStringList arguments;
        switch (kind) {
        case Kind::Foot:
        case Kind::Xterm:
            // Without a line discipline's buffer, every byte pasted reaches the file at once.
            program = kind == Kind::Foot ? QStringLiteral("foot") : QStringLiteral("xterm");
            arguments = {QStringLiteral("sh"), QStringLiteral("-c"),
                         QStringLiteral("stty -icanon -echo; exec cat > '%1'").arg(file)};
            if (kind == Kind::Xterm)
                arguments.prepend(QStringLiteral("-e"));
            break;
        case Kind::Gtk:
            environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
            program = QStringLiteral("/usr/bin/python3");
            arguments = {testDataFile(QStringLiteral("wayland-delivery/gtk_text_window.py")), file, text,
                         QString::number(start), QString::number(length)};
            if (!fill.isEmpty())
                arguments += {QStringLiteral("--fill"), fill};
            break;
        case Kind::Qt:
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
            environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
            program = testProgram(QStringLiteral("capture-fixture"));
            arguments = {text, QString::number(start), QString::number(length)};
            process.setStandardOutputFile(file);
            break;
        }
        process.setProcessEnvironment(environment);
        if (kind != Kind::Qt)
            process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(program, arguments);
        return process.waitForStarted(10000);
    }

    // The client's whole text as it stands.
    QString text() const
    {
        const QByteArray bytes = readFile(file);
        if (kind != Kind::Qt)
            return QString::fromUtf8(bytes);
        // capture-fixture reports "text <JSON string>" on every change.
        QString last;
        for (const QByteArray &line : bytes.split('\n'))
            if (line.startsWith("text "))
                last = QJsonDocument::fromJson("[" + line.mid(5) + "]").array().at(0).toString();
        return last;
    }

    const Kind kind;
    const QString file;
    QProcess process;
};

Q_DECLARE_METATYPE(Client::Kind)

class SwayDeliveryTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<HeadlessSway> session;
    QTemporaryDir clientRuntime;
    std::unique_ptr<QProcess> sorvane;
    QString agentLog;
    QString tone;
    AtSpiDriver screenReader;
    std::optional<AtSpiNode> application;

    QString dataHome() const { return home->filePath(QStringLiteral("data")); }
    QString configHome() const { return home->filePath(QStringLiteral("config")); }

    // A client of the session: GTK needs a runtime folder of its own.
    QProcessEnvironment clientEnvironment() const
    {
        QProcessEnvironment environment = session->clientEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), clientRuntime.path());
        return environment;
    }
    std::optional<QByteArray> run(const QString &program, const QStringList &arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(clientEnvironment());
        process.start(program, arguments);
        if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return std::nullopt;
        return process.readAllStandardOutput();
    }
    QJsonObject tree() const
    {
        const auto reply = session->swaymsg({QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_tree")});
        return reply ? QJsonDocument::fromJson(*reply).object() : QJsonObject();
    }
    QString clipboard() const
    {
        const auto text = run(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")});
        return text ? QString::fromUtf8(*text) : QString();
    }
    // The clipboard, or PRIMARY, as another Wayland program sets it.
    bool setClipboard(const QString &text, bool primary = false) const
    {
        // wl-copy leaves a process behind that serves the text; its output is not waited for.
        QProcess copy;
        copy.setProcessEnvironment(clientEnvironment());
        copy.setStandardOutputFile(QProcess::nullDevice());
        copy.setStandardErrorFile(QProcess::nullDevice());
        copy.start(QStringLiteral("wl-copy"), primary ? QStringList{QStringLiteral("--primary"), text} : QStringList{text});
        return copy.waitForFinished(20000) && copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0;
    }

    void startSorvane()
    {
        sorvane = std::make_unique<QProcess>();
        QProcessEnvironment environment =
            sorvaneEnvironment(dataHome(), configHome(), transcript, agentLog);
        // A Wayland session; the program's own windows on sway's XWayland.
        const QProcessEnvironment wayland = session->clientEnvironment();
        for (const QString &name : {QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("SWAYSOCK"),
                                    QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("XDG_SESSION_TYPE"),
                                    QStringLiteral("DISPLAY")})
            environment.insert(name, wayland.value(name));
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("sway"));
        environment.insert(QStringLiteral("SORVANE_FAKE_AGENT_ANSWER"), answer);
        // Its overlay read as a screen reader reads it.
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        sorvane->setProcessEnvironment(environment);
        sorvane->setProcessChannelMode(QProcess::ForwardedChannels);
        sorvane->start(buildDirectory() + QStringLiteral("/bin/sorvane"), {});
        QVERIFY(sorvane->waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(readFile(agentLog).contains("\"start\""), wait);
        QTRY_VERIFY_WITH_TIMEOUT((application = screenReader.application(QStringLiteral("Sorvane"), 1000)).has_value(), wait);
    }

    // Waits until the client's window is the one sway gives the keyboard to.
    bool focused(const Client &client)
    {
        QDeadlineTimer deadline(wait);
        const auto focusedProcess = [this] { return focusedNode(tree()).value(QStringLiteral("pid")).toInteger(); };
        while (focusedProcess() != client.process.processId() && !deadline.hasExpired())
            QTest::qWait(50);
        return focusedProcess() == client.process.processId();
    }

    // What PRIMARY holds now, as another Wayland program reads it.
    QString primarySelection() const
    {
        const auto text = run(QStringLiteral("wl-paste"), {QStringLiteral("--primary"), QStringLiteral("--no-newline")});
        return text ? QString::fromUtf8(*text) : QString();
    }

    // Whether the main window and the client's are tiled side by side on the screen.
    bool tiledBeside(const Client &client) const
    {
        QList<QJsonObject> tiled;
        std::function<void(const QJsonObject &)> walk = [&](const QJsonObject &node) {
            if (node.value(QStringLiteral("type")).toString() == QLatin1String("con")
                && node.contains(QStringLiteral("pid")))
                tiled.append(node);
            for (const QJsonValue &child : node.value(QStringLiteral("nodes")).toArray())
                walk(child.toObject());
        };
        walk(tree());
        const auto of = [&](qint64 processId) -> std::optional<QJsonObject> {
            for (const QJsonObject &node : std::as_const(tiled))
                if (node.value(QStringLiteral("pid")).toInteger() == processId && node.value(QStringLiteral("visible")).toBool())
                    return node;
            return std::nullopt;
        };
        const auto ours = of(sorvane->processId());
        const auto theirs = of(client.process.processId());
        if (!ours || !theirs)
            return false;
        const auto rect = [](const QJsonObject &node) {
            const QJsonObject r = node.value(QStringLiteral("rect")).toObject();
            return QRect(r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt(),
                         r.value(QStringLiteral("width")).toInt(), r.value(QStringLiteral("height")).toInt());
        };
        return !rect(*ours).intersects(rect(*theirs));
    }

    // The overlay, as a screen reader finds it, once its text starts with one of `prefixes`.
    std::optional<AtSpiNode> overlayStartingWith(const QStringList &prefixes)
    {
        return screenReader.waitFor(*application, [&](const AtSpiNode &node) {
            const QString name = screenReader.name(node);
            return std::any_of(prefixes.begin(), prefixes.end(), [&](const QString &prefix) { return name.startsWith(prefix); });
        }, wait);
    }

    // One press of the binding, a tone into the test microphone, the second press; what
    // the overlay said while it listened.
    void speak(const QStringList &keys, std::optional<AtSpiNode> *overlay, QString *listening = nullptr)
    {
        const int idle = recordingStreams();
        QVERIFY(idle >= 0);
        QVERIFY(session->typed(keys));
        QTRY_VERIFY_WITH_TIMEOUT(recordingStreams() > idle, wait);
        *overlay = overlayStartingWith({QStringLiteral("Listening. "), QStringLiteral("Command listening. ")});
        QVERIFY2(*overlay, qPrintable(QStringLiteral("no overlay among:\n") + screenReader.dump(*application)));
        if (listening)
            *listening = screenReader.name(**overlay);
        QCOMPARE(QProcess::execute(QStringLiteral("paplay"),
                                   {QStringLiteral("--device=") + qEnvironmentVariable("SORVANE_TEST_PULSE_SINK"), tone}),
                 0);
        QVERIFY(session->typed(keys));
    }

    // The overlay's result, read again and again: it shows only briefly.
    QString result(const AtSpiNode &overlay)
    {
        QString said;
        QDeadlineTimer deadline(wait);
        while (!said.startsWith(QLatin1String("Copied")) && !said.startsWith(QLatin1String("Pasted"))
               && !deadline.hasExpired()) {
            QTest::qWait(20);
            said = screenReader.name(overlay);
        }
        return said;
    }

    // The next walk starts once this one's overlay is gone: until then a new Dictation is refused.
    void overlayGone(const AtSpiNode &overlay)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!screenReader.showing(overlay), wait);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!displayAndMicrophoneProvided())
            return;
        for (const char *tool : {"foot", "wl-copy", "wl-paste", "grim", "xhost", "paplay", "pactl", "sox"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
        QVERIFY(QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable());

        home = std::make_unique<QTemporaryDir>();
        QVERIFY(home->isValid());
        agentLog = home->filePath(QStringLiteral("agent.log"));
        tone = home->filePath(QStringLiteral("tone.wav"));
        QVERIFY(writeTone(tone));
        QDir().mkpath(configHome() + QStringLiteral("/Sorvane"));
        JsonFileSettingsStore settings(configHome() + QStringLiteral("/Sorvane/settings.json"));
        settings.setValue(QStringLiteral("onboardingComplete"), true);
        settings.setValue(QStringLiteral("selectedModelID"), QStringLiteral("pocket"));
        settings.setValue(QStringLiteral("automaticPaste"), true);
        settings.setValue(QStringLiteral("clipboardRestoreEnabled"), true);
        settings.setValue(QStringLiteral("clipboardRestoreDelay"), qint64(restoreDelaySeconds));
        settings.setValue(QStringLiteral("completionSoundEnabled"), false);
        useDataHome(dataHome());
        // A model that sees, so that the screenshot shortcut takes its picture.
        QVERIFY(chooseLocalWritingModel(settings, localVisionModelID));
        const SpeechModel *model = SpeechModel::find(QStringLiteral("pocket"));
        QVERIFY(model);
        QVERIFY(writeFile(AppPaths::models() + QLatin1Char('/') + model->fileName, asSpeechModelFile()));

        HeadlessSway::Options options;
        options.xwayland = true;
        options.sharedCopies = {{buildDirectory() + QStringLiteral("/bin/sorvane"), QStringLiteral("sorvane")}};
        options.extraConfig = QStringLiteral("bindsym Mod1+space exec {shared}/sorvane --toggle-dictation\n"
                                             "bindsym Ctrl+Mod1+c exec {shared}/sorvane --toggle-command\n"
                                             "bindsym Ctrl+Mod1+s exec {shared}/sorvane --toggle-command-screenshot\n"
                                             // Sorvane's main window (it opens at every start) out of
                                             // the way: the clients have the screen, and only the
                                             // overlay lies over them. The rule names the main window
                                             // alone: a window of ours that sway manages is not hidden.
                                             "for_window [shell=\"xwayland\" title=\"^Sorvane$\"] move scratchpad\n");
        session = std::make_unique<HeadlessSway>(options);
        const QString error = session->start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(clientRuntime.isValid());
        // This process reads the overlay on the session's accessibility bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", session->busAddress().toUtf8());
        QVERIFY2(screenReader.connect(), "no accessibility bus");
        startSorvane();
    }

    void cleanupTestCase()
    {
        if (sorvane)
            stopProgram(*sorvane);
        sorvane.reset();
        session.reset();
    }

    void dictationArrivesAtTheCursor_data()
    {
        QTest::addColumn<Client::Kind>("kind");
        QTest::addColumn<QString>("applicationName");
        // foot's desktop file names it; the others have none, and go by their app_id.
        QTest::newRow("foot") << Client::Kind::Foot << QStringLiteral("Foot");
        QTest::newRow("GTK 3") << Client::Kind::Gtk << QStringLiteral("sorvane-gtk-target");
        QTest::newRow("Qt") << Client::Kind::Qt << QStringLiteral("capture-fixture");
    }

    // The overlay names the application while it listens; the text arrives at the cursor,
    // "Pasted" is said, and the clipboard the user had is back after the delay.
    void dictationArrivesAtTheCursor()
    {
        QFETCH(Client::Kind, kind);
        QFETCH(QString, applicationName);
        QVERIFY(setClipboard(earlierClipboard));
        QTRY_COMPARE_WITH_TIMEOUT(clipboard(), earlierClipboard, wait);

        Client client(kind, home->path());
        QVERIFY(client.start(clientEnvironment()));
        QVERIFY2(focused(client), "the client's window never had the focus");

        std::optional<AtSpiNode> overlay;
        QString listening;
        speak(dictationKeys, &overlay, &listening);
        if (QTest::currentTestFailed())
            return;
        // At the top centre of the 1280 × 800 screen, where it goes when nobody moved it,
        // not in the middle, where sway centres a floating window it manages.
        const std::optional<QRect> place = screenReader.extents(*overlay);
        QVERIFY(place);
        QVERIFY2(place->top() < 160 && qAbs(place->center().x() - 640) < 40,
                 qPrintable(QStringLiteral("the overlay is at %1,%2").arg(place->x()).arg(place->y())));
        const QString said = result(*overlay);
        QCOMPARE(listening, QStringLiteral("Listening. Into ") + applicationName);
        QTRY_COMPARE_WITH_TIMEOUT(client.text(), transcript, wait);
        QCOMPARE(said, QStringLiteral("Pasted. Copied and inserted"));
        // The overlay came and went without taking the keyboard: what the user types next
        // arrives in the target.
        QVERIFY(session->typed({QStringLiteral("ok")}));
        QTRY_COMPARE_WITH_TIMEOUT(client.text(), transcript + QStringLiteral("ok"), wait);
        QTRY_COMPARE_WITH_TIMEOUT(clipboard(), earlierClipboard, (restoreDelaySeconds + 30) * 1000);
        overlayGone(*overlay);
    }

    // A Command reads the GTK window's selection over the accessibility bus and pastes its
    // answer over it.
    void commandReplacesTheGtkSelection()
    {
        const int before = requests(agentLog).size();
        Client client(Client::Kind::Gtk, home->path());
        QVERIFY(client.start(clientEnvironment(), fieldText, selectionStart, selectionLength));
        QVERIFY2(focused(client), "the client's window never had the focus");
        QTRY_COMPARE_WITH_TIMEOUT(client.text(), fieldText, wait);

        std::optional<AtSpiNode> overlay;
        speak(commandKeys, &overlay);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(client.text(), fieldText.left(selectionStart) + answer + fieldText.mid(selectionStart + selectionLength),
                                  wait);
        const QList<QJsonObject> sent = requests(agentLog);
        QCOMPARE(sent.size(), before + 1);
        const QJsonArray attachments = sent.last().value(QStringLiteral("attachments")).toArray();
        QCOMPARE(attachments.size(), 1);
        QCOMPARE(attachments.at(0).toObject().value(QStringLiteral("text")).toString(),
                 fieldText.mid(selectionStart, selectionLength));
        overlayGone(*overlay);
    }

    // The screenshot shortcut's picture: the target's pixels, with the overlay over it.
    void screenshotHoldsTheTargetAlone()
    {
        const int before = requests(agentLog).size();
        Client client(Client::Kind::Gtk, home->path());
        QVERIFY(client.start(clientEnvironment(), {}, 0, 0, QString::number(pageColour & 0xffffff, 16)));
        QVERIFY2(focused(client), "the client's window never had the focus");

        std::optional<AtSpiNode> overlay;
        speak(screenshotKeys, &overlay);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(requests(agentLog).size(), before + 1, wait);
        QStringList pictures;
        for (const QJsonValue &attachment : requests(agentLog).last().value(QStringLiteral("attachments")).toArray())
            if (attachment.toObject().contains(QStringLiteral("filePath")))
                pictures.append(attachment.toObject().value(QStringLiteral("filePath")).toString());
        QCOMPARE(pictures.size(), 1);
        const QImage picture(pictures.first());
        // The window fills the screen but for sway's border.
        QVERIFY2(picture.width() > 1000 && picture.height() > 600,
                 qPrintable(QStringLiteral("%1x%2").arg(picture.width()).arg(picture.height())));
        QCOMPARE(foreignPixels(pictures.first(), pageColour), QString());
        overlayGone(*overlay);
    }

    // PRIMARY under sway is nobody's selection: a Command sends as "Selected text" only
    // what the accessibility bus reports, never what PRIMARY holds. PRIMARY set as a
    // Wayland client sets it while the target (foot, which has no accessibility) has the
    // focus; and in xterm after a Dictation pasted there with Shift+Insert through
    // Sorvane's own PRIMARY write, which gives the earlier text back.
    void primarySelectionNeverSentAsSelectedText_data()
    {
        QTest::addColumn<Client::Kind>("kind");
        QTest::addColumn<bool>("dictationFirst");
        QTest::newRow("foot") << Client::Kind::Foot << false;
        QTest::newRow("xterm after a Dictation there") << Client::Kind::Xterm << true;
    }
    void primarySelectionNeverSentAsSelectedText()
    {
        QFETCH(Client::Kind, kind);
        QFETCH(bool, dictationFirst);
        Client target(kind, home->path());
        QVERIFY(target.start(clientEnvironment()));
        QVERIFY2(focused(target), "the target's window never had the focus");
        const QString selected = QStringLiteral("PRIMARY's wörld ✓");
        QVERIFY(setClipboard(selected, true));
        QTRY_COMPARE_WITH_TIMEOUT(primarySelection(), selected, wait);
        if (dictationFirst) {
            std::optional<AtSpiNode> overlay;
            speak(dictationKeys, &overlay);
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(result(*overlay), QStringLiteral("Pasted. Copied and inserted"));
            // xterm pasted PRIMARY: it held Sorvane's text for the keystroke.
            QTRY_COMPARE_WITH_TIMEOUT(target.text(), transcript, wait);
            overlayGone(*overlay);
            QTRY_COMPARE_WITH_TIMEOUT(primarySelection(), selected, wait);
        }

        const int before = requests(agentLog).size();
        const QString typedBefore = target.text();
        std::optional<AtSpiNode> overlay;
        speak(commandKeys, &overlay);
        if (QTest::currentTestFailed())
            return;
        // The answer is inserted at the cursor, over nothing.
        QTRY_COMPARE_WITH_TIMEOUT(target.text(), typedBefore + answer, wait);
        const QList<QJsonObject> sent = requests(agentLog);
        QCOMPARE(sent.size(), before + 1);
        for (const QJsonValue &attachment : sent.last().value(QStringLiteral("attachments")).toArray())
            QVERIFY2(!attachment.toObject().contains(QStringLiteral("text")),
                     qPrintable(QStringLiteral("sent as selected text: ")
                                + attachment.toObject().value(QStringLiteral("text")).toString()));
        overlayGone(*overlay);
    }

    // With Sorvane's main window open and foot opened beside it (sway tiles the two), the
    // overlay comes and goes without taking the keyboard: the text arrives in foot, and
    // what the user types while the overlay shows and after it has gone too.
    void dictationBesideTheMainWindow()
    {
        // A second start of the program brings its main window forward; out of the
        // scratchpad and tiled, it has the screen until foot opens beside it.
        QProcess second;
        second.setProcessEnvironment(sorvane->processEnvironment());
        second.start(buildDirectory() + QStringLiteral("/bin/sorvane"), {});
        QVERIFY(second.waitForFinished(wait));
        QTRY_VERIFY_WITH_TIMEOUT(holdsView(tree(), sorvane->processId()), wait);
        const QString mainWindow = QStringLiteral("[pid=%1 title=\"^Sorvane$\"] ").arg(sorvane->processId());
        const auto hideMainWindow = qScopeGuard([&] { session->swaymsg({mainWindow + QStringLiteral("move scratchpad")}); });
        QVERIFY(session->swaymsg({mainWindow + QStringLiteral("scratchpad show")}));
        QVERIFY(session->swaymsg({mainWindow + QStringLiteral("floating disable")}));
        Client client(Client::Kind::Foot, home->path());
        QVERIFY(client.start(clientEnvironment()));
        QVERIFY2(focused(client), "the client's window never had the focus");
        QTRY_VERIFY2_WITH_TIMEOUT(tiledBeside(client), qPrintable(QString::fromUtf8(QJsonDocument(tree()).toJson())), wait);

        // While the overlay shows, sway keeps the keyboard with foot: a window sway managed
        // would be given it as it maps.
        const auto footHasTheKeyboard = [&] {
            const QJsonObject focusedWindow = focusedNode(tree());
            return focusedWindow.value(QStringLiteral("pid")).toInteger() == client.process.processId()
                ? QString()
                : QStringLiteral("sway gave the keyboard to ") + focusedWindow.value(QStringLiteral("name")).toString();
        };
        std::optional<AtSpiNode> overlay;
        speak(dictationKeys, &overlay);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(footHasTheKeyboard(), QString());
        QCOMPARE(result(*overlay), QStringLiteral("Pasted. Copied and inserted"));
        QTRY_COMPARE_WITH_TIMEOUT(client.text(), transcript, wait);
        QVERIFY(session->typed({QStringLiteral("ok")}));
        QTRY_COMPARE_WITH_TIMEOUT(client.text(), transcript + QStringLiteral("ok"), wait);
        overlayGone(*overlay);
        // And once it has gone.
        QCOMPARE(footHasTheKeyboard(), QString());
        QVERIFY(session->typed({QStringLiteral("go")}));
        QTRY_COMPARE_WITH_TIMEOUT(client.text(), transcript + QStringLiteral("okgo"), wait);
    }
};

QTEST_GUILESS_MAIN(SwayDeliveryTest)
#include "tst_sway_delivery_e2e.moc"
