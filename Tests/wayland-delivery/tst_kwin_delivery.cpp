// KDE Plasma's path against the real kwin_wayland (headless, with XWayland) and its desktop
// portal: KWin's scripting names the active window's application and activates another,
// the portal's RemoteDesktop keyboard pastes with Ctrl+V what wl-copy put on the clipboard
// into a Qt window (a native Wayland client), text beyond ASCII included, and KWin's
// screenshot interface gives a window's own pixels to a program it trusts, and none to
// one it does not.
#include "AwaitTask.h"
#include "HeadlessKWin.h"
#include "Platform/DBus/KWinWindowCapture.h"
#include "Platform/DBus/KWinWindowSystem.h"
#include "Platform/DBus/PortalRemoteDesktopKeyboard.h"
#include "TestPaths.h"

#include <QDBusMessage>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace sorvane;
using namespace sorvane::testing;

class KWinDeliveryTest : public QObject {
    Q_OBJECT

    HeadlessKWin kwin;
    QTemporaryDir folder;
    std::unique_ptr<KWinWindowSystem> windows;
    std::unique_ptr<PortalRemoteDesktopKeyboard> keyboard;
    std::vector<std::unique_ptr<QProcess>> clients;

    // A window of kwin-test-window, on KWin's Wayland or (platform "xcb") on its XWayland,
    // once KWin has reported it.
    QProcess *openWindow(const QString &title, const QString &appId, const QString &platform = QStringLiteral("wayland"),
                         const QString &colour = QString(), HeadlessKWin *compositor = nullptr)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = (compositor ? compositor : &kwin)->clientEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        if (!colour.isEmpty())
            environment.insert(QStringLiteral("KWIN_TEST_WINDOW_COLOR"), colour);
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(testProgram(QStringLiteral("kwin-test-window")),
                       {folder.filePath(title + QStringLiteral(".txt")), title, appId});
        if (!process->waitForStarted(10000))
            return nullptr;
        QProcess *started = process.get();
        clients.push_back(std::move(process));
        return started;
    }

    std::optional<WindowInfo> windowOf(qint64 pid, KWinWindowSystem *system = nullptr)
    {
        for (const WindowInfo &window : (system ? system : windows.get())->windowsFrontToBack())
            if (window.processId == pid)
                return window;
        return std::nullopt;
    }

    qint64 frontPid()
    {
        const auto front = windows->frontmostApplication();
        return front ? front->processId : -1;
    }

    QDBusMessage scripting(const QString &method, const QVariantList &arguments)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                                           QStringLiteral("org.kde.kwin.Scripting"), method);
        call.setArguments(arguments);
        return kwin.bus().call(call, QDBus::Block, 10000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        const QString reason = kwin.start();
        if (!reason.isEmpty())
            QSKIP(qPrintable(QStringLiteral("kwin_wayland cannot run here: ") + reason));
        QVERIFY(kwin.bus().isConnected());
        QTRY_VERIFY_WITH_TIMEOUT(KWinWindowSystem::isOffered(kwin.bus(), 2000), 30000);
        windows = std::make_unique<KWinWindowSystem>(kwin.bus());
        QTRY_VERIFY_WITH_TIMEOUT(windows->hasReport(), 30000);
        QVERIFY(windows->desktopGeometry().width() == 1280 && windows->desktopGeometry().height() == 800);
        keyboard = std::make_unique<PortalRemoteDesktopKeyboard>(kwin.bus());

    }

    void cleanup()
    {
        for (auto &client : clients) {
            client->terminate();
            if (!client->waitForFinished(10000)) {
                client->kill();
                client->waitForFinished(10000);
            }
        }
        clients.clear();
    }

    void cleanupTestCase()
    {
        keyboard.reset();
        windows.reset();
        kwin.stop();
    }

    // The new window is the active one; its application is named by its process and
    // class; another window of the user's is brought to the front, by its own id.
    void namesAndActivates()
    {
        // One on XWayland, as our own windows are, one a Wayland client.
        QProcess *first = openWindow(QStringLiteral("First window"), QStringLiteral("org.sorvane.first"),
                                     QStringLiteral("xcb"));
        QVERIFY(first);
        QTRY_COMPARE_WITH_TIMEOUT(frontPid(), first->processId(), 30000);
        QProcess *second = openWindow(QStringLiteral("Second window"), QStringLiteral("org.sorvane.second"));
        QVERIFY(second);
        QTRY_COMPARE_WITH_TIMEOUT(frontPid(), second->processId(), 30000);

        const RunningApplication front = *windows->frontmostApplication();
        QCOMPARE(front.windowClass, QStringLiteral("org.sorvane.second"));
        QCOMPARE(windows->caption(front.window), QStringLiteral("Second window"));
        QVERIFY(front.window != 0);
        QCOMPARE(windows->windowsFrontToBack().value(0).id, front.window);
        QCOMPARE(windows->applicationForWindow(front.window), front);
        QVERIFY(windows->isRunning(front));
        QVERIFY(!windows->ownsPrimarySelection(front));

        const auto behind = windows->applicationForProcess(first->processId());
        QVERIFY(behind);
        QCOMPARE(windows->caption(behind->window), QStringLiteral("First window"));
        QVERIFY(behind->window != front.window);
        const auto frame = windows->frameGeometry(behind->window);
        QVERIFY(frame && frame->width() > 1 && frame->height() > 1);

        windows->requestActivation(*behind);
        QTRY_COMPARE_WITH_TIMEOUT(frontPid(), first->processId(), 30000);
        QCOMPARE(windows->frontmostApplication()->window, behind->window); // its number kept
        QTRY_COMPARE_WITH_TIMEOUT(windows->windowsFrontToBack().value(0).id, behind->window, 30000);

        // A window gone is gone from the reports.
        const qint64 secondPid = second->processId();
        second->terminate();
        QVERIFY(second->waitForFinished(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!windowOf(secondPid), 30000);
        QVERIFY(!windows->applicationForWindow(front.window));
    }

    void pasteIntoQtWindow_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("ASCII") << QStringLiteral("Hello from the desktop");
        QTest::newRow("beyond ASCII") << QStringLiteral("wörld ✓ 日本");
    }

    void pasteIntoQtWindow()
    {
        QFETCH(QString, text);
        const QString title = QStringLiteral("Paste %1").arg(QString::fromLatin1(QTest::currentDataTag()));
        QProcess *target = openWindow(title, QStringLiteral("org.sorvane.pastetarget"));
        QVERIFY(target);
        QTRY_COMPARE_WITH_TIMEOUT(frontPid(), target->processId(), 30000);
        const QString file = folder.filePath(title + QStringLiteral(".txt"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file + QStringLiteral(".focus")), 30000);

        // The clipboard is set from outside, as the program sets it.
        auto copy = std::make_unique<QProcess>();
        copy->setProcessEnvironment(kwin.clientEnvironment());
        copy->setProcessChannelMode(QProcess::ForwardedChannels);
        copy->start(QStringLiteral("wl-copy"), {QStringLiteral("--foreground"), QStringLiteral("--"), text});
        QVERIFY(copy->waitForStarted(10000));
        const auto pasted = [&] {
            QProcess paste;
            paste.setProcessEnvironment(kwin.clientEnvironment());
            paste.start(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")});
            return paste.waitForFinished(10000) ? QString::fromUtf8(paste.readAllStandardOutput()) : QString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(pasted(), text, 30000);

        QVERIFY(keyboard->isAvailable());
        KeyChord paste;
        paste.key = QStringLiteral("v");
        paste.control = true;
        // The first waits for the session (no dialog for a program outside a sandbox).
        if (!awaitTask(keyboard->send(paste))) {
            qWarning().noquote() << "The desktop portal wrote:\n" << kwin.servicesLog();
            QFAIL("the desktop's remote keyboard took no keys");
        }
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(readFile(file)), text, 30000);
        QVERIFY(!keyboard->isRefused());
        clients.push_back(std::move(copy));
    }

    // KWin serves its screenshots only to programs whose installed desktop file names the
    // interface; this test program has none.
    void noScreenshotWithoutKWinsTrust()
    {
        QProcess *target = openWindow(QStringLiteral("Untrusted"), QStringLiteral("org.sorvane.untrusted"));
        QVERIFY(target);
        QTRY_VERIFY_WITH_TIMEOUT(windowOf(target->processId()).has_value(), 30000);
        KWinWindowCapture capture(kwin.bus(), *windows);
        QVERIFY(!capture.isAccessGranted());
        // Nothing the user can grant: a screenshot Command is refused before it records.
        QVERIFY(!capture.isAvailable());
        QVERIFY(!awaitTask(capture.grab(windowOf(target->processId())->id, QSize(100, 100))));
    }

    // A program KWin trusts (here: KWin told not to check) gets the window's own pixels at
    // the size asked, and nothing of a window lying over it, as our overlay would.
    void screenshotOfAWindowUnderAnother()
    {
        HeadlessKWin trusting;
        const QString reason = trusting.start({QStringLiteral("KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1")});
        QVERIFY2(reason.isEmpty(), qPrintable(reason));
        KWinWindowSystem system(trusting.bus());
        QTRY_VERIFY_WITH_TIMEOUT(system.hasReport(), 30000);

        QProcess *target = openWindow(QStringLiteral("Green"), QStringLiteral("org.sorvane.green"),
                                      QStringLiteral("wayland"), QStringLiteral("#00c000"), &trusting);
        QVERIFY(target);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder.filePath(QStringLiteral("Green.txt.focus"))), 30000);
        QProcess *above = openWindow(QStringLiteral("Red"), QStringLiteral("org.sorvane.red"), QStringLiteral("xcb"),
                                     QStringLiteral("#e00000"), &trusting);
        QVERIFY(above);
        QTRY_VERIFY_WITH_TIMEOUT(windowOf(above->processId(), &system).has_value()
                                     && system.windowsFrontToBack().value(0).processId == above->processId(),
                                 30000);
        const WindowInfo green = *windowOf(target->processId(), &system);
        const WindowInfo red = *windowOf(above->processId(), &system);
        QVERIFY(green.geometry.intersects(red.geometry));

        KWinWindowCapture capture(trusting.bus(), system);
        QVERIFY(capture.isAccessGranted());
        QVERIFY(capture.isAvailable());
        const QSize size(200, 120);
        const std::optional<QImage> image = awaitTask(capture.grab(green.id, size));
        QVERIFY(image);
        QCOMPARE(image->size(), size);
        // Everywhere green: the red window over it is not in the picture.
        for (const QPoint point : {QPoint(100, 60), QPoint(20, 20), QPoint(180, 100), QPoint(20, 100), QPoint(180, 20)}) {
            const QColor colour = image->pixelColor(point);
            QVERIFY2(colour.green() > 150 && colour.red() < 80 && colour.blue() < 80,
                     qPrintable(QStringLiteral("%1 at %2,%3").arg(colour.name()).arg(point.x()).arg(point.y())));
        }
        // A window gone has no picture.
        QVERIFY(!awaitTask(capture.grab(9999, size)));
        cleanup(); // its windows end before their compositor
    }

    // Our script is KWin's only while we run.
    void scriptUnloadedAtTheEnd()
    {
        const QString connection = QStringLiteral("second-window-system");
        QString name;
        {
            KWinWindowSystem other(QDBusConnection::connectToBus(kwin.busAddress(), connection));
            QTRY_VERIFY_WITH_TIMEOUT(other.hasReport(), 30000);
            name = other.scriptName();
            QCOMPARE(scripting(QStringLiteral("isScriptLoaded"), {name}).arguments().value(0).toBool(), true);
        }
        QCOMPARE(scripting(QStringLiteral("isScriptLoaded"), {name}).arguments().value(0).toBool(), false);
        QDBusConnection::disconnectFromBus(connection);
    }
};

QTEST_GUILESS_MAIN(KWinDeliveryTest)
#include "tst_kwin_delivery.moc"
