// Our own Wayland client against a real headless sway: the clipboard and PRIMARY through
// data control, read and written by wl-clipboard as another program, and the virtual
// keyboard's paste chord typed into foot. sway refuses to run as root: it runs as the
// session's unprivileged user (SORVANE_TEST_WAYLAND_USER) and we connect by its socket's
// full path.
#include "Platform/Wayland/DataControlClipboard.h"
#include "Platform/Wayland/VirtualKeyboardSender.h"
#include "Platform/Wayland/WaylandClient.h"
#include "AwaitTask.h"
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
#include <pwd.h>
#include <unistd.h>

using namespace sorvane;
using namespace sorvane::testing;
using Selection = DataControlClipboard::Selection;

Q_DECLARE_METATYPE(DataControlClipboard::Selection)
Q_DECLARE_METATYPE(sorvane::KeyChord)

namespace {

constexpr auto everyone = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                        | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                        | QFileDevice::ExeOther;

// A headless sway of the test's own, without XWayland.
struct Sway {
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<QProcess> process;
    QString socket;

    bool start()
    {
        folder = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/sorvane-wl-XXXXXX"));
        if (!folder->isValid() || !QFile::setPermissions(folder->path(), everyone))
            return false;
        const QString config = folder->filePath(QStringLiteral("sway.conf"));
        if (!writeFile(config, "output HEADLESS-1 resolution 1280x800\nxwayland disable\n")
            || !QFile::setPermissions(config, everyone))
            return false;
        const QString runtime = folder->filePath(QStringLiteral("runtime"));
        if (!QDir().mkpath(runtime)
            || !QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            return false;
        QString program = QStringLiteral("sway");
        QStringList arguments{QStringLiteral("-c"), config};
        if (geteuid() == 0) {
            const QByteArray user = qgetenv("SORVANE_TEST_WAYLAND_USER");
            const passwd *account = user.isEmpty() ? nullptr : getpwnam(user.constData());
            if (!account) {
                qWarning("no unprivileged user for sway: run through scripts/test.sh");
                return false;
            }
            if (chown(QFile::encodeName(runtime).constData(), account->pw_uid, account->pw_gid) != 0)
                return false;
            arguments = QStringList{QStringLiteral("--reuid=%1").arg(account->pw_uid),
                                    QStringLiteral("--regid=%1").arg(account->pw_gid), QStringLiteral("--clear-groups"),
                                    QStringLiteral("--"), program}
                      + arguments;
            program = QStringLiteral("setpriv");
        }
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        environment.insert(QStringLiteral("HOME"), runtime);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
        environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        process = std::make_unique<QProcess>();
        process->setWorkingDirectory(QStringLiteral("/"));
        process->setProcessEnvironment(environment);
        process->setStandardOutputFile(folder->filePath(QStringLiteral("sway.log")));
        process->setStandardErrorFile(folder->filePath(QStringLiteral("sway.log")), QIODevice::Append);
        process->start(program, arguments);
        if (!process->waitForStarted(10000))
            return false;
        socket = runtime + QStringLiteral("/wayland-1");
        QDeadlineTimer ready(30000);
        while (!QFile::exists(socket) && process->state() == QProcess::Running && !ready.hasExpired())
            QTest::qWait(50);
        if (!QFile::exists(socket) || process->state() != QProcess::Running) {
            qWarning("%s", readFile(folder->filePath(QStringLiteral("sway.log"))).constData());
            return false;
        }
        return true;
    }

    void stop()
    {
        if (!process)
            return;
        process->terminate();
        if (!process->waitForFinished(10000)) {
            process->kill();
            process->waitForFinished(10000);
        }
        process.reset();
    }
    ~Sway() { stop(); }

    // The app_id of the focused window, from sway's IPC.
    QString focusedAppId() const
    {
        const QStringList sockets = QDir(folder->filePath(QStringLiteral("runtime")))
                                        .entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
        if (sockets.isEmpty())
            return {};
        QProcess swaymsg;
        swaymsg.start(QStringLiteral("swaymsg"),
                      {QStringLiteral("-s"), folder->filePath(QStringLiteral("runtime/") + sockets.first()),
                       QStringLiteral("-t"), QStringLiteral("get_tree"), QStringLiteral("-r")});
        if (!swaymsg.waitForFinished(10000))
            return {};
        QList<QJsonObject> nodes{QJsonDocument::fromJson(swaymsg.readAllStandardOutput()).object()};
        while (!nodes.isEmpty()) {
            const QJsonObject node = nodes.takeLast();
            if (node.value(QStringLiteral("focused")).toBool())
                return node.value(QStringLiteral("app_id")).toString();
            for (const QString &key : {QStringLiteral("nodes"), QStringLiteral("floating_nodes")})
                for (const QJsonValue &child : node.value(key).toArray())
                    nodes.append(child.toObject());
        }
        return {};
    }

    // A client of this compositor, started beside the test (as this user).
    std::unique_ptr<QProcess> client(const QString &program, const QStringList &arguments, const QByteArray &input = {})
    {
        auto started = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
        environment.remove(QStringLiteral("DISPLAY"));
        started->setProcessEnvironment(environment);
        started->start(program, arguments);
        if (!input.isNull()) {
            started->write(input);
            started->closeWriteChannel();
        }
        return started;
    }
};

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

    Sway sway;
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
        auto process = sway.client(program, arguments, input);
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
        for (const char *tool : {"sway", "setpriv", "wl-copy", "wl-paste", "wtype", "foot"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
        QVERIFY(sway.start());
        scratch = std::make_unique<QTemporaryDir>();
        QVERIFY(scratch->isValid());
        client = WaylandClient::connect(sway.socket);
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

    // Megabytes are handed over as the reader takes them, the event loop running on.
    void largeDataIsServedFromTheEventLoop()
    {
        QByteArray large(8 * 1024 * 1024, 'x');
        for (int i = 0; i < large.size(); i += 4096)
            large[i] = char('a' + (i / 4096) % 26);
        clipboard->write({ClipboardItem{{QStringLiteral("application/octet-stream"), large}}});
        auto reader = sway.client(QStringLiteral("wl-paste"), {QStringLiteral("--type"), QStringLiteral("application/octet-stream")});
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
        auto otherClient = WaylandClient::connect(sway.socket);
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
            foot = sway.client(QStringLiteral("foot"),
                               {QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("cat > '%1'").arg(typed())});
            QVERIFY(foot->waitForStarted(10000));
            QTRY_VERIFY_WITH_TIMEOUT(sway.focusedAppId() == QStringLiteral("foot"), 30000);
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
        Sway fresh;
        QVERIFY(fresh.start());
        const QString typed = scratch->filePath(QStringLiteral("first.txt"));
        auto foot = fresh.client(QStringLiteral("foot"),
                                 {QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("cat > '%1'").arg(typed)});
        QVERIFY(foot->waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(fresh.focusedAppId() == QStringLiteral("foot"), 30000);
        auto own = WaylandClient::connect(fresh.socket);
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

    // The compositor goes away under every service: nothing hangs or ends the program,
    // and each says it is not available.
    void compositorGoingAway()
    {
        Sway doomed;
        QVERIFY(doomed.start());
        auto lost = WaylandClient::connect(doomed.socket);
        QVERIFY(lost);
        DataControlClipboard board(lost, Selection::Clipboard);
        DataControlClipboard selection(lost, Selection::Primary);
        VirtualKeyboardSender keys(lost);
        QVERIFY(board.isWritable());
        QVERIFY(keys.isAvailable());
        board.setText(QStringLiteral("held"));
        QSignalSpy connectionLost(lost.get(), &WaylandClient::connectionLost);

        doomed.process->kill();
        QVERIFY(doomed.process->waitForFinished(10000));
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
