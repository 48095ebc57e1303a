// Our own Wayland client against a real headless sway (Tests/Support/HeadlessSway): the
// clipboard and PRIMARY through data control, read and written by wl-clipboard as another
// program, and the virtual keyboard's paste chords typed into foot.
#include "Platform/Wayland/DataControlClipboard.h"
#include "Platform/Wayland/VirtualKeyboardSender.h"
#include "Platform/Wayland/WaylandClient.h"
#include "AwaitTask.h"
#include "HeadlessSway.h"
#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace sorvane;
using namespace sorvane::testing;
using Selection = DataControlClipboard::Selection;

Q_DECLARE_METATYPE(DataControlClipboard::Selection)
Q_DECLARE_METATYPE(sorvane::KeyChord)

namespace {

// A client of the session, started beside the test (as this user).
std::unique_ptr<QProcess> startClient(const HeadlessSway &sway, const QString &program, const QStringList &arguments,
                                      const QByteArray &input = {})
{
    auto started = std::make_unique<QProcess>();
    started->setProcessEnvironment(sway.clientEnvironment());
    started->start(program, arguments);
    if (!input.isNull()) {
        started->write(input);
        started->closeWriteChannel();
    }
    return started;
}

// The focused window's app_id ("foot"), or "xwayland" for an X window, from sway's IPC.
QString focusedAppId(const HeadlessSway &sway)
{
    const auto tree = sway.swaymsg({QStringLiteral("-t"), QStringLiteral("get_tree"), QStringLiteral("-r")});
    if (!tree)
        return {};
    QList<QJsonObject> nodes{QJsonDocument::fromJson(*tree).object()};
    while (!nodes.isEmpty()) {
        const QJsonObject node = nodes.takeLast();
        if (node.value(QStringLiteral("focused")).toBool())
            return node.value(QStringLiteral("shell")).toString() == QStringLiteral("xwayland")
                       ? QStringLiteral("xwayland")
                       : node.value(QStringLiteral("app_id")).toString();
        for (const QString &key : {QStringLiteral("nodes"), QStringLiteral("floating_nodes")})
            for (const QJsonValue &child : node.value(key).toArray())
                nodes.append(child.toObject());
    }
    return {};
}

HeadlessSway::Options swayOnly()
{
    HeadlessSway::Options options;
    options.accessibilityBus = false;
    return options;
}

QString selectionName(Selection selection)
{
    return selection == Selection::Primary ? QStringLiteral("PRIMARY") : QStringLiteral("clipboard");
}

QStringList selectionArguments(Selection selection)
{
    return selection == Selection::Primary ? QStringList{QStringLiteral("--primary")} : QStringList{};
}

// A PNG's signature and a chunk header: bytes no text decoder may touch.
const QByteArray pngBytes = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489")
                          + QByteArray(300, '\0') + QByteArray("\xff\xfe\x00\x01", 4);

} // namespace

class WaylandClientTest : public QObject {
    Q_OBJECT

    HeadlessSway sway{swayOnly()};
    std::shared_ptr<WaylandClient> client;
    std::unique_ptr<DataControlClipboard> clipboard;
    std::unique_ptr<DataControlClipboard> primary;
    std::unique_ptr<VirtualKeyboardSender> keyboard;
    std::unique_ptr<QTemporaryDir> scratch;
    std::unique_ptr<QProcess> foot;

    QString typed() const { return scratch->filePath(QStringLiteral("typed.txt")); }

    DataControlClipboard &board(Selection selection) { return selection == Selection::Primary ? *primary : *clipboard; }

    // Another program runs to its end while our event loop serves what it asks of us.
    std::optional<QByteArray> run(const QString &program, const QStringList &arguments, const QByteArray &input = {})
    {
        return runIn(sway, program, arguments, input);
    }
    static std::optional<QByteArray> runIn(const HeadlessSway &session, const QString &program,
                                           const QStringList &arguments, const QByteArray &input = {})
    {
        auto process = startClient(session, program, arguments, input);
        if (!QTest::qWaitFor([&] { return process->state() == QProcess::NotRunning; }, 20000))
            return std::nullopt;
        if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0)
            return std::nullopt;
        return process->readAllStandardOutput();
    }
    std::optional<QByteArray> paste(Selection selection, const QString &format = {})
    {
        QStringList arguments = selectionArguments(selection) + QStringList{QStringLiteral("--no-newline")};
        if (!format.isEmpty())
            arguments += {QStringLiteral("--type"), format};
        return run(QStringLiteral("wl-paste"), arguments);
    }
    bool copy(Selection selection, const QByteArray &bytes, const QString &format = {})
    {
        QStringList arguments = selectionArguments(selection);
        if (!format.isEmpty())
            arguments += {QStringLiteral("--type"), format};
        // wl-copy stays behind to serve its data and ends once another selection replaces it.
        return run(QStringLiteral("wl-copy"), arguments, bytes).has_value();
    }
    // Every event of our requests so far has been handled.
    void settle() { QVERIFY(client->roundtrip(std::chrono::seconds(5))); }

private Q_SLOTS:
    void initTestCase()
    {
        for (const char *tool : {"sway", "setpriv", "wl-copy", "wl-paste", "wtype", "foot", "xclip", "xterm", "Xwayland"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
        const QString failed = sway.start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        scratch = std::make_unique<QTemporaryDir>();
        QVERIFY(scratch->isValid());
        client = WaylandClient::connect(sway.waylandSocket());
        QVERIFY(client);
        QVERIFY(client->isConnected());
        QVERIFY(client->seat());
        QVERIFY(client->dataControlManager());
        QCOMPARE(client->dataControlVersion(), 2u);
        QVERIFY(client->virtualKeyboardManager());
        clipboard = std::make_unique<DataControlClipboard>(client, Selection::Clipboard);
        primary = std::make_unique<DataControlClipboard>(client, Selection::Primary);
        keyboard = std::make_unique<VirtualKeyboardSender>(client);
        QVERIFY(clipboard->isWritable());
        QVERIFY(primary->isWritable());
        QVERIFY(keyboard->isAvailable());
    }

    void cleanupTestCase()
    {
        if (foot) {
            foot->kill();
            foot->waitForFinished(10000);
        }
        keyboard.reset();
        primary.reset();
        clipboard.reset();
        client.reset();
        sway.stop();
    }

    void ourTextIsReadByOthers_data()
    {
        QTest::addColumn<Selection>("selection");
        QTest::addColumn<QString>("text");
        for (Selection selection : {Selection::Clipboard, Selection::Primary}) {
            QTest::addRow("%s, ASCII", qPrintable(selectionName(selection))) << selection << QStringLiteral("hello");
            QTest::addRow("%s, beyond ASCII", qPrintable(selectionName(selection)))
                << selection << QStringLiteral("wörld ✓ 日本");
            QTest::addRow("%s, lines", qPrintable(selectionName(selection)))
                << selection << QStringLiteral("one\ntwo\n");
        }
    }
    // Under every name text goes by, and each read is a fetch told from the event loop.
    void ourTextIsReadByOthers()
    {
        QFETCH(Selection, selection);
        QFETCH(QString, text);
        DataControlClipboard &ours = board(selection);
        ours.setText(text);
        QCOMPARE(ours.text(), std::optional<QString>(text));
        for (const QString &format : DataControlClipboard::textFormats()) {
            QSignalSpy fetched(&ours, &SystemClipboard::fetched);
            const qint64 fetches = ours.fetchCount();
            QCOMPARE(paste(selection, format), std::optional<QByteArray>(text.toUtf8()));
            QTRY_COMPARE(fetched.count(), 1);
            QCOMPARE(ours.fetchCount(), fetches + 1);
        }
    }

    void everyFormatRoundTrips_data()
    {
        QTest::addColumn<Selection>("selection");
        QTest::newRow("clipboard") << Selection::Clipboard;
        QTest::newRow("PRIMARY") << Selection::Primary;
    }
    void everyFormatRoundTrips()
    {
        QFETCH(Selection, selection);
        DataControlClipboard &ours = board(selection);
        const ClipboardItem item{{QStringLiteral("text/html"), QByteArray("<b>wörld</b> ✓")},
                                 {QStringLiteral("text/plain"), QByteArray("wörld ✓")},
                                 {QStringLiteral("image/png"), pngBytes}};
        ours.write({item});
        QCOMPARE(ours.items(), QList<ClipboardItem>{item});
        for (auto it = item.constBegin(); it != item.constEnd(); ++it)
            QCOMPARE(paste(selection, it.key()), std::optional<QByteArray>(it.value()));
        const auto formats = run(QStringLiteral("wl-paste"), selectionArguments(selection) + QStringList{QStringLiteral("--list-types")});
        QVERIFY(formats);
        for (const QString &format : item.keys() + DataControlClipboard::textFormats())
            QVERIFY2(formats->split('\n').contains(format.toUtf8()), qPrintable(format));

        // And back from another program: our snapshot of its selection holds each format's bytes.
        QVERIFY(copy(selection, pngBytes, QStringLiteral("image/png")));
        QTRY_COMPARE(ours.items(), (QList<ClipboardItem>{{{QStringLiteral("image/png"), pngBytes}}}));
        QVERIFY(!ours.text());
        QVERIFY(copy(selection, "wörld ✓ 日本"));
        QTRY_COMPARE(ours.text(), std::optional<QString>(QStringLiteral("wörld ✓ 日本")));
        const QList<ClipboardItem> items = ours.items();
        QCOMPARE(items.size(), 1);
        for (const QString &format : DataControlClipboard::textFormats())
            QCOMPARE(items.first().value(format), QByteArray("wörld ✓ 日本"));
    }

    void changesAreCounted_data() { everyFormatRoundTrips_data(); }
    // Each change once: another program's when the compositor tells us, ours when made
    // (the compositor's echo of it is not a second change).
    void changesAreCounted()
    {
        QFETCH(Selection, selection);
        DataControlClipboard &ours = board(selection);
        DataControlClipboard &other = board(selection == Selection::Primary ? Selection::Clipboard : Selection::Primary);
        settle();
        QSignalSpy changed(&ours, &SystemClipboard::changed);
        const qint64 start = ours.changeCount();
        const qint64 otherStart = other.changeCount();

        QVERIFY(copy(selection, "theirs"));
        QTRY_COMPARE(ours.changeCount(), start + 1);
        QTRY_COMPARE(changed.count(), 1);

        ours.setText(QStringLiteral("ours"));
        QCOMPARE(ours.changeCount(), start + 2);
        QCOMPARE(changed.count(), 2);
        settle();
        QCoreApplication::processEvents();
        QCOMPARE(ours.changeCount(), start + 2);
        QCOMPARE(changed.count(), 2);

        ours.clear();
        QCOMPARE(ours.changeCount(), start + 3);
        settle();
        QCoreApplication::processEvents();
        QCOMPARE(ours.changeCount(), start + 3);
        QCOMPARE(ours.items(), QList<ClipboardItem>{});
        QVERIFY(!ours.text());
        QVERIFY(!paste(selection)); // wl-paste: nothing is copied

        QVERIFY(copy(selection, "theirs again"));
        QTRY_COMPARE(ours.changeCount(), start + 4);
        QCOMPARE(ours.text(), std::optional<QString>(QStringLiteral("theirs again")));
        // The other selection never moved.
        QCOMPARE(other.changeCount(), otherStart);
    }

    // Several of our changes before the compositor has answered any (a restore clears,
    // then writes): each counted once, and the last one is what the selection holds.
    void ourChangesInARow_data()
    {
        QTest::addColumn<Selection>("selection");
        QTest::addColumn<QStringList>("steps"); // a text to write, or "" to clear
        for (Selection selection : {Selection::Clipboard, Selection::Primary}) {
            const QString name = selectionName(selection);
            QTest::addRow("%s: clear, write", qPrintable(name)) << selection << QStringList{{}, QStringLiteral("back")};
            QTest::addRow("%s: write, clear", qPrintable(name)) << selection << QStringList{QStringLiteral("gone"), {}};
            QTest::addRow("%s: write, write", qPrintable(name))
                << selection << QStringList{QStringLiteral("first"), QStringLiteral("second")};
        }
    }
    void ourChangesInARow()
    {
        QFETCH(Selection, selection);
        QFETCH(QStringList, steps);
        DataControlClipboard &ours = board(selection);
        QVERIFY(copy(selection, "theirs"));
        QTRY_COMPARE(ours.text(), std::optional<QString>(QStringLiteral("theirs")));
        const qint64 start = ours.changeCount();
        for (const QString &step : steps) {
            if (step.isEmpty())
                ours.clear();
            else
                ours.setText(step);
        }
        settle();
        QCoreApplication::processEvents();
        QCOMPARE(ours.changeCount(), start + steps.size());
        const QString last = steps.last();
        if (last.isEmpty()) {
            QVERIFY(ours.items().isEmpty());
            QVERIFY(!paste(selection));
        } else {
            QCOMPARE(ours.items(), (QList<ClipboardItem>{{{QStringLiteral("text/plain"), last.toUtf8()}}}));
            QCOMPARE(paste(selection), std::optional<QByteArray>(last.toUtf8()));
        }
    }

    // X programs on XWayland read our text under their own names for it. sway hands the
    // selection over to X only while an X window has the focus, as it has when the paste
    // goes into one.
    void xProgramsReadOurText()
    {
        HeadlessSway::Options options = swayOnly();
        options.xwayland = true;
        HeadlessSway withX(options);
        const QString failed = withX.start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QVERIFY(!withX.xDisplay().isEmpty());
        auto own = WaylandClient::connect(withX.waylandSocket());
        QVERIFY(own);
        auto xterm = startClient(withX, QStringLiteral("xterm"), {});
        QVERIFY(xterm->waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(focusedAppId(withX) == QStringLiteral("xwayland"), 30000);
        const QString text = QStringLiteral("wörld ✓ 日本");
        for (Selection selection : {Selection::Clipboard, Selection::Primary}) {
            DataControlClipboard board(own, selection);
            board.setText(text);
            const QString name = selection == Selection::Primary ? QStringLiteral("primary") : QStringLiteral("clipboard");
            for (const QString &target : {QStringLiteral("UTF8_STRING"), QStringLiteral("TEXT")}) {
                // XWayland takes the selection over from the compositor a moment later.
                QTRY_COMPARE_WITH_TIMEOUT(runIn(withX, QStringLiteral("xclip"),
                                                {QStringLiteral("-o"), QStringLiteral("-selection"), name,
                                                 QStringLiteral("-target"), target}),
                                          std::optional<QByteArray>(text.toUtf8()), 20000);
            }
        }
        xterm->kill();
        xterm->waitForFinished(10000);
    }

    // Megabytes are handed over as the reader takes them, the event loop running on.
    void largeDataIsServedFromTheEventLoop()
    {
        QByteArray large(8 * 1024 * 1024, 'x');
        for (int i = 0; i < large.size(); i += 4096)
            large[i] = char('a' + (i / 4096) % 26);
        clipboard->write({ClipboardItem{{QStringLiteral("application/octet-stream"), large}}});
        auto reader = startClient(sway, QStringLiteral("wl-paste"), {QStringLiteral("--type"), QStringLiteral("application/octet-stream")});
        bool loopRan = false;
        QTimer::singleShot(0, this, [&] { loopRan = true; });
        QTRY_VERIFY_WITH_TIMEOUT(reader->state() == QProcess::NotRunning, 30000);
        QVERIFY(loopRan);
        QCOMPARE(reader->exitCode(), 0);
        QCOMPARE(reader->readAllStandardOutput(), large);
    }

    // An owner that never answers (here: another connection of this very thread, which
    // cannot serve while we wait) costs a bounded wait and gives nothing, never a hang;
    // its late answer into the closed pipe ends nothing either.
    void anOwnerThatDoesNotAnswerIsGivenUp()
    {
        auto otherClient = WaylandClient::connect(sway.waylandSocket());
        QVERIFY(otherClient);
        DataControlClipboard silent(otherClient, Selection::Clipboard);
        silent.write({ClipboardItem{{QStringLiteral("text/plain"), QByteArray("never read")},
                                    {QStringLiteral("image/png"), pngBytes}}});
        const qint64 count = clipboard->changeCount();
        QTRY_COMPARE(clipboard->changeCount(), count + 1);
        QCOMPARE(clipboard->items(), QList<ClipboardItem>{});
        QVERIFY(!clipboard->text());
        // The late requests reach the silent owner, who writes into pipes nobody reads.
        QTRY_VERIFY(silent.fetchCount() > 0);
        settle();
        QVERIFY(client->isConnected());
    }

    // The paste chords reach the focused window through our keyboard, also right after
    // another program's keyboard (wtype's) typed; the text travels on the selection.
    void pasteChordsReachFoot_data()
    {
        QTest::addColumn<Selection>("selection");
        QTest::addColumn<KeyChord>("chord");
        QTest::addColumn<bool>("wtypeFirst");
        const KeyChord terminalPaste{QStringLiteral("v"), true, true, false};
        const KeyChord primaryPaste{QStringLiteral("Insert"), false, true, false};
        QTest::newRow("Ctrl+Shift+V") << Selection::Clipboard << terminalPaste << false;
        QTest::newRow("Shift+Insert, PRIMARY") << Selection::Primary << primaryPaste << false;
        QTest::newRow("Ctrl+Shift+V after wtype") << Selection::Clipboard << terminalPaste << true;
    }
    void pasteChordsReachFoot()
    {
        QFETCH(Selection, selection);
        QFETCH(KeyChord, chord);
        QFETCH(bool, wtypeFirst);
        if (!foot) {
            foot = startClient(sway, QStringLiteral("foot"),
                               {QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("cat > '%1'").arg(typed())});
            QVERIFY(foot->waitForStarted(10000));
            QTRY_VERIFY_WITH_TIMEOUT(focusedAppId(sway) == QStringLiteral("foot"), 30000);
        }
        QByteArray expected = readFile(typed());
        if (wtypeFirst) {
            QVERIFY(run(QStringLiteral("wtype"), {QStringLiteral("typed\n")}));
            expected += "typed\n";
            QTRY_COMPARE(readFile(typed()), expected);
        }
        const QString text = QStringLiteral("wörld ✓ 日本 %1\n").arg(QString::fromLatin1(QTest::currentDataTag()));
        DataControlClipboard &ours = board(selection);
        ours.setText(text);
        const qint64 fetches = ours.fetchCount();
        QVERIFY(awaitTask(keyboard->send(chord)));
        QTRY_VERIFY(ours.fetchCount() > fetches);
        expected += text.toUtf8();
        QTRY_COMPARE(readFile(typed()), expected);
    }

    // A key no keymap has is not sent.
    void unknownKeyIsNotSent() { QVERIFY(!awaitTask(keyboard->send(KeyChord{QStringLiteral("NoSuchKey"), true}))); }

    // On a seat without any keyboard ours is the first: the focused program learns of it
    // only then, and the first chord still arrives.
    void firstKeyboardOfTheSeat()
    {
        HeadlessSway fresh{swayOnly()};
        const QString failed = fresh.start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const QString typed = scratch->filePath(QStringLiteral("first.txt"));
        auto foot = startClient(fresh, QStringLiteral("foot"),
                                {QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("cat > '%1'").arg(typed)});
        QVERIFY(foot->waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(focusedAppId(fresh) == QStringLiteral("foot"), 30000);
        auto own = WaylandClient::connect(fresh.waylandSocket());
        QVERIFY(own);
        QVERIFY(!own->seatHasKeyboard());
        DataControlClipboard board(own, Selection::Clipboard);
        board.setText(QStringLiteral("first\n"));
        VirtualKeyboardSender keys(own);
        QVERIFY(awaitTask(keys.send(KeyChord{QStringLiteral("v"), true, true, false})));
        QTRY_COMPARE(readFile(typed), QByteArray("first\n"));
        foot->kill();
        foot->waitForFinished(10000);
    }

    // By $WAYLAND_DISPLAY, a full path or a name in $XDG_RUNTIME_DIR; without it, nothing
    // (libwayland's own default must not be taken in an X11 session).
    void connectsByTheEnvironment()
    {
        // The socket also under libwayland's default name, where it would look by itself.
        QTemporaryDir runtimeFolder;
        QVERIFY(runtimeFolder.isValid());
        QVERIFY(QFile::link(sway.waylandSocket(), runtimeFolder.filePath(QStringLiteral("wayland-0"))));
        const QByteArray display = qgetenv("WAYLAND_DISPLAY");
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeFolder.path()));
        qputenv("WAYLAND_DISPLAY", QFile::encodeName(sway.waylandSocket()));
        const bool byPath = WaylandClient::connect() != nullptr;
        qputenv("WAYLAND_DISPLAY", "wayland-0");
        const bool byName = WaylandClient::connect() != nullptr;
        qunsetenv("WAYLAND_DISPLAY");
        const bool without = WaylandClient::connect() != nullptr;
        qputenv("WAYLAND_DISPLAY", display);
        qputenv("XDG_RUNTIME_DIR", runtime);
        QVERIFY(byPath);
        QVERIFY(byName);
        QVERIFY(!without);
    }

    // The compositor goes away under every service: nothing hangs or ends the program,
    // and each says it is not available.
    void compositorGoingAway()
    {
        HeadlessSway doomed{swayOnly()};
        const QString failed = doomed.start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        auto lost = WaylandClient::connect(doomed.waylandSocket());
        QVERIFY(lost);
        DataControlClipboard board(lost, Selection::Clipboard);
        DataControlClipboard selection(lost, Selection::Primary);
        VirtualKeyboardSender keys(lost);
        QVERIFY(board.isWritable());
        QVERIFY(keys.isAvailable());
        board.setText(QStringLiteral("held"));
        QSignalSpy connectionLost(lost.get(), &WaylandClient::connectionLost);

        doomed.stop();
        QTRY_COMPARE(connectionLost.count(), 1);
        QVERIFY(!lost->isConnected());
        QVERIFY(!lost->roundtrip());
        QVERIFY(!board.isWritable());
        QVERIFY(!selection.isWritable());
        QVERIFY(!keys.isAvailable());
        QCOMPARE(board.items(), QList<ClipboardItem>{});
        QVERIFY(!board.text());
        const qint64 count = board.changeCount();
        board.setText(QStringLiteral("nowhere"));
        board.clear();
        QCOMPARE(board.changeCount(), count);
        QVERIFY(!awaitTask(keys.send(KeyChord{QStringLiteral("v"), true})));
    }
};

QTEST_GUILESS_MAIN(WaylandClientTest)
#include "tst_wayland_client.moc"
