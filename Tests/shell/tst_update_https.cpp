/*
 * Drives the update controller end to end against the fixture's loopback HTTPS server. Each test
 * routes a feed path and an image path to canned responses, then builds a controller aimed at that
 * feed with the fixture's key and target file. It then steps the controller through its window's
 * buttons and checks the presentation, the window stage, the server's request counts and the
 * target file. The fixture's trust() runs once, start() runs before every test and stop() after
 * it. The last test checks the relaunch waiter against a real child process instead of the server.
 */
#include "TestPaths.h"
#include "UpdateServerFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;

// The updater against an HTTPS server on the loopback interface whose certificate
// comes from a certificate authority this test makes and trusts.
class UpdateHttpsTest : public QObject, UpdateServerFixture {
    Q_OBJECT

    QByteArray newImage;

    // Serves a feed whose enclosure URL, length and signature all match the image bytes, signed
    // with the fixture's key; the tests expect this feed to offer 2.0, which is newer than the
    // controller's default 1.0.
    void serveValidFeed()
    {
        server->route(QStringLiteral("/Sorvane.AppImage"), {200, newImage});
        // The URL comes from server->url, so it carries the server's real port. The announced
        // length is newImage.size(): 25 header bytes plus 307200 padding bytes, so 307225.
        server->route(QStringLiteral("/appcast.xml"),
                      {200, updateFeed(server->url(QStringLiteral("/Sorvane.AppImage")).toString(), newImage.size(),
                                       key.signBase64(newImage))});
    }

    // Defaults give a controller at version 1.0 reading the valid feed path; tests pass another
    // path or version to change what a check finds.
    std::unique_ptr<UpdateController> controller(const QString &feedPath = QStringLiteral("/appcast.xml"),
                                                 const QString &version = QStringLiteral("1.0"))
    {
        UpdateController::Configuration configuration;
        configuration.feedUrl = server->url(feedPath).toString();
        // The controller only knows this public key, so signatures made by any other key must fail
        // verification.
        configuration.publicKey = QString::fromLatin1(key.publicKeyBase64());
        configuration.currentVersion = version;
        configuration.targetPath = target;
        configuration.firstCheckDelay = std::chrono::hours(1); // no automatic check during a test
        auto made = std::make_unique<UpdateController>(configuration);
        // qFatal ends the whole test run rather than one test, since a controller that cannot
        // check would make every later wait time out.
        if (!made->canCheckForUpdates())
            qFatal("the updater did not start");
        return made;
    }

    // The folder holds the target alone: nothing half-downloaded is left behind.
    void verifyTargetUntouched()
    {
        // A failed QCOMPARE here returns from this helper only; the failure is still recorded
        // against the calling test.
        QCOMPARE(readFile(target), oldImage);
        // Listing hidden files as well makes dot-prefixed temporaries count, so any leftover next
        // to the target fails this comparison.
        QCOMPARE(QDir(folder->path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Sorvane.AppImage")});
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(trust());
        // 25 bytes of shell script plus 300 KiB of padding, so the stall points used below (20 and
        // 1000 bytes) fall well inside the body.
        newImage = QByteArray("#!/bin/sh\necho new image\n") + QByteArray(300 * 1024, 'n');
    }

    void init()
    {
        QVERIFY(start());
    }

    void cleanup() { stop(); }

    // The user path from offer to relaunch: the first primary choice only downloads and prepares,
    // and only the second replaces the file, emits relaunchRequested and hides the window.
    void validSignatureReplacesTheImage()
    {
        serveValidFeed();
        auto c = controller();
        QSignalSpy relaunch(c.get(), &UpdateController::relaunchRequested);
        QSignalSpy focus(c->window(), &UpdateWindowModel::focusRequested);
        c->checkForUpdatesFromMenu();
        QCOMPARE(c->presentation(), UpdatePresentation::checking());
        QVERIFY(!c->canCheckForUpdates()); // one session at a time
        QVERIFY(waitForStage(*c, QStringLiteral("found")));
        QCOMPARE(c->presentation(), UpdatePresentation::available(QStringLiteral("2.0")));
        QVERIFY(c->window()->message().contains(QLatin1String("Sorvane 2.0")));
        // At least one, not exactly one, because the window may ask for focus more than once while
        // the check runs.
        QVERIFY(focus.count() >= 1);

        QList<QString> labels;
        // Connected only after the offer appears, so the list records just the download and
        // preparation labels.
        connect(c.get(), &UpdateController::presentationChanged, this, [&] { labels.append(c->presentationLabel()); });
        c->window()->choosePrimary(); // Install Update
        QVERIFY(waitForStage(*c, QStringLiteral("readyToInstall")));
        QCOMPARE(c->presentation(), UpdatePresentation::readyToInstall(QStringLiteral("2.0")));
        QVERIFY(labels.contains(QStringLiteral("Downloading update")));
        QVERIFY(labels.contains(QStringLiteral("Downloading 100%")));
        QVERIFY(labels.contains(QStringLiteral("Preparing update")));
        QCOMPARE(readFile(target), oldImage); // nothing replaced before the user says so

        c->window()->choosePrimary(); // Install and Relaunch
        // Polled with a timeout because the install finishes after choosePrimary returns.
        QTRY_COMPARE_WITH_TIMEOUT(relaunch.count(), 1, wait);
        // The signal's first argument is the path to relaunch, which must be the replaced target.
        QCOMPARE(relaunch.first().first().toString(), target);
        QCOMPARE(readFile(target), newImage);
        // The replacement must be runnable, not just hold the right bytes.
        QVERIFY(QFileInfo(target).isExecutable());
        QCOMPARE(c->presentation(), UpdatePresentation::restarting());
        QCOMPARE(QDir(folder->path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Sorvane.AppImage")});
        QCOMPARE(c->window()->stageText(), QStringLiteral("hidden"));
    }

    // Each row names one fault and says whether it fails while checking (no offer to accept) or
    // after Install is chosen. It also gives a substring the error message must contain.
    void failuresLeaveTheImageAlone_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("failsBeforeOffer");
        QTest::addColumn<QString>("reason"); // part of the window's message
        QTest::newRow("bad signature") << "bad signature" << false << "improperly signed";
        QTest::newRow("signature of another key") << "other key" << false << "improperly signed";
        QTest::newRow("truncated body") << "truncated" << false << "ended early";
        QTest::newRow("shorter than announced") << "shorter" << false << "but the feed announced";
        QTest::newRow("oversized") << "oversized" << false << "larger than the feed announced";
        QTest::newRow("image 404") << "image 404" << false << "HTTP status 404";
        QTest::newRow("http enclosure") << "http enclosure" << false << "not offered over a secure connection";
        QTest::newRow("feed 404") << "feed 404" << true << "feed could not be loaded (HTTP status 404)";
        QTest::newRow("malformed feed") << "malformed" << true << "feed could not be read";
    }
    // Starts from a valid feed and image and applies exactly one change per row. The "feed 404"
    // row changes nothing here; it leaves the feed path unrouted, and its expected message shows
    // that answers 404.
    void failuresLeaveTheImageAlone()
    {
        QFETCH(QString, failure);
        QFETCH(bool, failsBeforeOffer);
        QFETCH(QString, reason);
        const QString imageUrl = server->url(QStringLiteral("/Sorvane.AppImage")).toString();
        const QByteArray good = key.signBase64(newImage);
        QByteArray feed = updateFeed(imageUrl, newImage.size(), good);
        LoopbackHttpServer::Response image{200, newImage};
        if (failure == QLatin1String("bad signature")) {
            // Right key, wrong bytes: the signature covers the image plus a suffix.
            feed = updateFeed(imageUrl, newImage.size(), key.signBase64(newImage + "tampered"));
        } else if (failure == QLatin1String("other key")) {
            // A fresh key whose public half the controller was never given.
            Ed25519TestKey other;
            feed = updateFeed(imageUrl, newImage.size(), other.signBase64(newImage));
        } else if (failure == QLatin1String("truncated")) {
            // The headers promise 308225 bytes but only 307225 arrive, so the connection ends
            // early.
            image.announcedLength = newImage.size() + 1000; // the server stops early
        } else if (failure == QLatin1String("shorter")) {
            // The server sends the full 307225 bytes while the feed promises 308225.
            feed = updateFeed(imageUrl, newImage.size() + 1000, good);
        } else if (failure == QLatin1String("oversized")) {
            // 307225 + 65536 = 372761 bytes, more than the feed's 307225.
            image.body = newImage + QByteArray(64 * 1024, 'x');
        } else if (failure == QLatin1String("image 404")) {
            image = {404, "gone"};
        } else if (failure == QLatin1String("http enclosure")) {
            // Plain http on the same server. The check below asserts the image is never requested,
            // so this is rejected before any download starts.
            feed = updateFeed(QStringLiteral("http://127.0.0.1:%1/Sorvane.AppImage").arg(server->port()), newImage.size(), good);
        } else if (failure == QLatin1String("malformed")) {
            // Cut off inside an attribute, so it cannot be parsed as a feed.
            feed = "<rss><channel><item><enclosure url=";
        }
        server->route(QStringLiteral("/Sorvane.AppImage"), image);
        if (failure != QLatin1String("feed 404"))
            server->route(QStringLiteral("/appcast.xml"), {200, feed});

        auto c = controller();
        QSignalSpy relaunch(c.get(), &UpdateController::relaunchRequested);
        c->checkForUpdatesFromMenu();
        // Feed failures go straight to the error stage, so there is no offer to accept first.
        if (!failsBeforeOffer) {
            QVERIFY(waitForStage(*c, QStringLiteral("found")));
            c->window()->choosePrimary();
        }
        QVERIFY(waitForStage(*c, QStringLiteral("error")));
        QCOMPARE(c->presentation(), UpdatePresentation::failed());
        // On a mismatch, the actual message is printed so the failing row can be diagnosed.
        QVERIFY2(c->window()->message().contains(reason), qPrintable(c->window()->message()));
        verifyTargetUntouched();
        if (failure == QLatin1String("http enclosure"))
            QCOMPARE(server->requestCount(QStringLiteral("/Sorvane.AppImage")), 0);

        c->window()->choosePrimary(); // OK
        QCOMPARE(c->window()->stageText(), QStringLiteral("hidden"));
        QCOMPARE(c->presentation(), UpdatePresentation::failed()); // until the next event
        // Dismissing the error ends the session, so a new check is allowed again.
        QVERIFY(c->canCheckForUpdates());
        QCOMPARE(relaunch.count(), 0);
        verifyTargetUntouched();
    }

    // The current version equals the feed's, so the check ends in notFound, the presentation stays
    // idle and the image is never fetched.
    void upToDate()
    {
        serveValidFeed();
        auto c = controller(QStringLiteral("/appcast.xml"), QStringLiteral("2.0"));
        c->checkForUpdatesFromMenu();
        QVERIFY(waitForStage(*c, QStringLiteral("notFound")));
        QCOMPARE(c->presentation(), UpdatePresentation::idle());
        c->window()->choosePrimary();
        QCOMPARE(c->window()->stageText(), QStringLiteral("hidden"));
        QCOMPARE(server->requestCount(QStringLiteral("/Sorvane.AppImage")), 0);
        verifyTargetUntouched();
    }

    void cancelledCheckReturnsToIdle()
    {
        // The feed never finishes arriving, so the check is still running when cancelled.
        LoopbackHttpServer::Response slow{200, updateFeed(QStringLiteral("https://127.0.0.1/x"), 10, "AAAA")};
        // Set so the feed never completes; the check stays in flight until cancelled.
        slow.stallAfter = 20;
        server->route(QStringLiteral("/appcast.xml"), slow);
        auto c = controller();
        c->checkForUpdatesFromMenu();
        QCOMPARE(c->window()->stageText(), QStringLiteral("checking"));
        QCOMPARE(c->presentationLabel(), QStringLiteral("Checking for updates"));
        // Waiting until the server has received the request ensures the cancel hits a request in
        // flight, not one not yet sent.
        QTRY_COMPARE_WITH_TIMEOUT(server->requestCount(QStringLiteral("/appcast.xml")), 1, wait);
        c->window()->closeWindow(); // the window's close button cancels
        // Checked right after closing, with no wait, so the cancel must take effect at once.
        QCOMPARE(c->presentation(), UpdatePresentation::idle());
        QCOMPARE(c->window()->stageText(), QStringLiteral("hidden"));
        QVERIFY(c->canCheckForUpdates());
    }

    // Cancelling mid-download withdraws only the download: the offer stands, so the presentation
    // goes back to available, not idle.
    void cancelledDownloadReturnsToAvailable()
    {
        LoopbackHttpServer::Response stalled{200, newImage};
        stalled.stallAfter = 1000;
        server->route(QStringLiteral("/Sorvane.AppImage"), stalled);
        server->route(QStringLiteral("/appcast.xml"),
                      {200, updateFeed(server->url(QStringLiteral("/Sorvane.AppImage")).toString(), newImage.size(),
                                       key.signBase64(newImage))});
        auto c = controller();
        c->checkForUpdatesFromMenu();
        QVERIFY(waitForStage(*c, QStringLiteral("found")));
        c->window()->choosePrimary();
        QVERIFY(waitForStage(*c, QStringLiteral("downloading")));
        // The 0% label shows the download has begun and reported progress before it is cancelled.
        QTRY_VERIFY_WITH_TIMEOUT(c->presentationLabel() == QLatin1String("Downloading 0%"), wait);
        c->window()->chooseSecondary(); // Cancel
        QCOMPARE(c->presentation(), UpdatePresentation::available(QStringLiteral("2.0")));
        QCOMPARE(c->presentationLabel(), QStringLiteral("Update 2.0"));
        QCOMPARE(c->window()->stageText(), QStringLiteral("hidden"));
        verifyTargetUntouched();
    }

    void presentingWithNoSessionChecksAgain()
    {
        serveValidFeed();
        auto c = controller();
        // Idle: presenting starts a check the user asked for.
        c->presentCurrentUpdate();
        QVERIFY(waitForStage(*c, QStringLiteral("found")));
        // The feed request count shows whether presenting started a new check.
        QCOMPARE(server->requestCount(QStringLiteral("/appcast.xml")), 1);
        c->window()->chooseSecondary(); // Remind Me Later
        QCOMPARE(c->presentation(), UpdatePresentation::available(QStringLiteral("2.0")));
        QCOMPARE(c->window()->stageText(), QStringLiteral("hidden"));

        // Nothing on show now: presenting brings the update back instead of doing nothing.
        c->presentCurrentUpdate();
        QVERIFY(waitForStage(*c, QStringLiteral("found")));
        QCOMPARE(server->requestCount(QStringLiteral("/appcast.xml")), 2);

        // While the offer is on show, presenting only brings the window forward.
        QSignalSpy focus(c->window(), &UpdateWindowModel::focusRequested);
        c->presentCurrentUpdate();
        // Exactly one focus request and no extra feed request: presenting only brings the open
        // window forward.
        QCOMPARE(focus.count(), 1);
        QCOMPARE(server->requestCount(QStringLiteral("/appcast.xml")), 2);
    }

    void menuCheckActsOnlyWhenACheckIsPossible()
    {
        serveValidFeed();
        auto c = controller();
        c->checkForUpdatesFromMenu();
        QVERIFY(waitForStage(*c, QStringLiteral("found")));
        QCOMPARE(c->presentation(), UpdatePresentation::available(QStringLiteral("2.0")));
        // The offer is still open: choosing the menu entry again changes nothing.
        QVERIFY(!c->canCheckForUpdates());
        // Ignored while a session is open: the stage stays "found" and the feed count stays at 1.
        c->checkForUpdatesFromMenu();
        QCOMPARE(c->presentation(), UpdatePresentation::available(QStringLiteral("2.0")));
        QCOMPARE(c->presentationLabel(), QStringLiteral("Update 2.0"));
        QCOMPARE(c->window()->stageText(), QStringLiteral("found"));
        QCOMPARE(server->requestCount(QStringLiteral("/appcast.xml")), 1);
    }

    // With automatic downloads on, a background check downloads before showing anything. The first
    // visible "found" stage therefore already reports readyToInstall and offers install directly.
    void automaticDownloadOffersAFinishedUpdate()
    {
        serveValidFeed();
        auto c = controller();
        c->setAutomaticallyDownloadsUpdates(true);
        QVERIFY(c->automaticallyDownloadsUpdates());
        // Starts through the updater's background path, not the menu, since that is the path that
        // downloads automatically.
        c->updater()->checkForUpdatesInBackground();
        QVERIFY(waitForStage(*c, QStringLiteral("found")));
        QCOMPARE(c->presentation(), UpdatePresentation::readyToInstall(QStringLiteral("2.0")));
        QCOMPARE(c->window()->primaryButton(), QStringLiteral("Install and Relaunch"));
        QSignalSpy relaunch(c.get(), &UpdateController::relaunchRequested);
        c->window()->choosePrimary();
        QTRY_COMPARE_WITH_TIMEOUT(relaunch.count(), 1, wait);
        QCOMPARE(readFile(target), newImage);
    }

    void backgroundCheckWithNothingNewShowsNothing()
    {
        serveValidFeed();
        // Version 3.0 is newer than the feed's, so there is nothing to offer.
        auto c = controller(QStringLiteral("/appcast.xml"), QStringLiteral("3.0"));
        QSignalSpy focus(c->window(), &UpdateWindowModel::focusRequested);
        c->updater()->checkForUpdatesInBackground();
        // canCheckForUpdates turning true again is the sign that the background session has ended.
        QTRY_VERIFY_WITH_TIMEOUT(c->canCheckForUpdates(), wait);
        QCOMPARE(focus.count(), 0);
        QCOMPARE(c->presentation(), UpdatePresentation::idle());
    }

    // relaunchAfterExit gets the program and the pid of a live process. It must start the program
    // only after that process ends.
    void relaunchWaitsForTheProcessToEnd()
    {
        const QString marker = folder->path() + QStringLiteral("/relaunched");
        const QString program = folder->path() + QStringLiteral("/program");
        // Running the script creates the marker file, so whether and when it ran can be seen from
        // the file system.
        QVERIFY(writeFile(program, "#!/bin/sh\ntouch '" + marker.toUtf8() + "'\n"));
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcess running;
        running.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(running.waitForStarted());
        QVERIFY(Updater::relaunchAfterExit(program, running.processId()));
        // Still running: the waiter must not have started the program. Give it a chance to be wrong.
        QProcess probe;
        // A half-second child sleep gives the waiter time in which an early launch would create
        // the marker.
        probe.start(QStringLiteral("sleep"), {QStringLiteral("0.5")});
        QVERIFY(probe.waitForFinished(wait));
        QVERIFY(!QFileInfo::exists(marker));
        // Ending the watched process is what should let the waiter start the program; the marker
        // is then polled for.
        running.kill();
        QVERIFY(running.waitForFinished(wait));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), wait);
    }
};

// Runs without a GUI. The moc include is needed because the Q_OBJECT class is declared in this
// .cpp file.
QTEST_GUILESS_MAIN(UpdateHttpsTest)
#include "tst_update_https.moc"
