/*
 * Exercises UpdateController against a loopback HTTPS server from UpdateServerFixture. The server
 * is started fresh in init and stopped in cleanup. serveRelease routes a signed image and a feed
 * that points at it. controller builds a version 1.0 copy whose update target is the fixture's
 * image path, or no path when the copy is installed by the system. The slots cover whether checks
 * run, how the automatic-download choice is stored and read back through a settings store, and
 * what happens to a verified download after Later.
 */
#include "MemorySettingsStore.h"
#include "Settings/SettingsTexts.h"
#include "TestPaths.h"
#include "UpdateServerFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

// Settings key read by the tests to see what the controller stored for the automatic-download
// switch.
const QString automaticDownloadsKey = QStringLiteral("SUAutomaticallyUpdate");

} // namespace

// Which copies are offered updates, the automatic-download switch kept over a restart,
// and what becomes of a verified download the user puts off. The feed and the images
// are served over HTTPS on the loopback interface.
class UpdateOffersTest : public QObject, UpdateServerFixture {
    Q_OBJECT

    void serveRelease(const QByteArray &version, const QByteArray &image)
    {
        // Routing the feed again replaces the earlier one, so a later check sees the newer
        // version. The feed carries the image's URL, size and a signature from the fixture's key.
        const QString path = QStringLiteral("/Sorvane-%1.AppImage").arg(QString::fromLatin1(version));
        server->route(path, {200, image});
        server->route(QStringLiteral("/appcast.xml"),
                      {200, updateFeed(server->url(path).toString(), image.size(), key.signBase64(image), version)});
    }

    // A copy of version 1.0 with the test's feed; `portable`: it runs as the image in `folder`.
    std::unique_ptr<UpdateController> controller(bool portable = true, bool withFeed = true)
    {
        UpdateController::Configuration configuration;
        // Without a feed, the URL and public key stay empty. A copy that is not portable gets an
        // empty target path, and the tests expect such a copy to report being updated by the
        // system.
        if (withFeed) {
            configuration.feedUrl = server->url(QStringLiteral("/appcast.xml")).toString();
            configuration.publicKey = QString::fromLatin1(key.publicKeyBase64());
        }
        configuration.currentVersion = QStringLiteral("1.0");
        configuration.targetPath = portable ? target : QString();
        configuration.firstCheckDelay = std::chrono::hours(1); // no automatic check during a test
        return std::make_unique<UpdateController>(configuration);
    }

    QStringList filesBesideTheImage() const
    {
        // Hidden files are included, so a downloaded update kept beside the image is counted as
        // well.
        return QDir(folder->path()).entryList(QDir::Files | QDir::Hidden);
    }

    // Checks, accepts the download and puts the verified update off with "Later".
    void downloadAndPutOff(UpdateController &c)
    {
        // The expected stages run in order: found, then readyToInstall after the primary choice,
        // then hidden after Later.
        c.checkForUpdatesFromMenu();
        QVERIFY(waitForStage(c, QStringLiteral("found")));
        c.window()->choosePrimary(); // Install Update
        QVERIFY(waitForStage(c, QStringLiteral("readyToInstall")));
        QCOMPARE(c.window()->message(), QStringLiteral("Sorvane 2.0 is ready. It is installed when Sorvane relaunches."));
        c.window()->chooseSecondary(); // Later
        QCOMPARE(c.window()->stageText(), QStringLiteral("hidden"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Runs once before any slot. The feed and images are served over HTTPS, so this must
        // succeed first.
        QVERIFY(trust());
    }

    void init()
    {
        QVERIFY(start());
    }

    void cleanup() { stop(); }

    void onlyAPortableImageIsOfferedUpdates_data()
    {
        QTest::addColumn<bool>("portable");
        QTest::addColumn<bool>("withFeed");
        QTest::addColumn<QString>("detail"); // the settings' automatic-updates row
        QTest::newRow("portable image") << true << true << "Sorvane checks once a day and downloads verified updates";
        QTest::newRow("installed by the system")
            << false << true << "This copy of Sorvane is updated the way it was installed, by the system.";
        QTest::newRow("build without a feed")
            << true << false << "The update feed URL still needs to be added for the public release.";
    }
    void onlyAPortableImageIsOfferedUpdates()
    {
        QFETCH(bool, portable);
        QFETCH(bool, withFeed);
        QFETCH(QString, detail);
        serveRelease("2.0", QByteArray("#!/bin/sh\necho new image\n"));
        auto c = controller(portable, withFeed);
        // Updates are offered only to a portable copy that has a feed.
        const bool offered = portable && withFeed;
        QCOMPARE(c->isConfigured(), offered);
        QCOMPARE(c->updatedBySystem(), withFeed && !portable);
        QCOMPARE(SettingsTexts::updatesDetail(c->isConfigured(), c->updatedBySystem()), detail);
        QCOMPARE(c->updater()->isStarted(), offered); // no automatic check either
        QCOMPARE(c->canCheckForUpdates(), offered);

        // A copy that is not offered updates must fetch nothing, show nothing, and refuse the
        // automatic-download switch.
        c->checkForUpdatesFromMenu();
        if (offered) {
            QVERIFY(waitForStage(*c, QStringLiteral("found")));
            QCOMPARE(c->presentation(), UpdatePresentation::available(QStringLiteral("2.0")));
            return;
        }
        c->presentCurrentUpdate();
        QCOMPARE(c->presentation(), UpdatePresentation::idle());
        QCOMPARE(c->window()->stageText(), QStringLiteral("hidden"));
        QVERIFY(!c->updater()->sessionInProgress());
        c->setAutomaticallyDownloadsUpdates(true);
        QVERIFY(!c->automaticallyDownloadsUpdates());
        QCOMPARE(server->requestCount(QStringLiteral("/appcast.xml")), 0);
    }

    void automaticDownloadSwitchIsKept_data()
    {
        QTest::addColumn<bool>("portable");
        QTest::newRow("portable image") << true;
        QTest::newRow("installed by the system") << false;
    }
    void automaticDownloadSwitchIsKept()
    {
        QFETCH(bool, portable);
        MemorySettingsStore settings;
        {
            auto c = controller(portable);
            c->keepSettingsIn(settings);
            QVERIFY(!c->automaticallyDownloadsUpdates());
            // writes counts the store's writes. Reading the preference when the store is attached
            // must not add one.
            QCOMPARE(settings.writes, 0); // reading it back stores nothing
            c->setAutomaticallyDownloadsUpdates(true);
            QCOMPARE(c->automaticallyDownloadsUpdates(), portable);
            // A copy updated by the system keeps the switch off and stores nothing under the key.
            QCOMPARE(settings.boolValue(automaticDownloadsKey), portable ? std::optional(true) : std::nullopt);
        }
        // The next start reads it back: the updater downloads by itself again.
        if (!portable)
            settings.setValue(automaticDownloadsKey, true);
        auto c = controller(portable);
        // Before a settings store is attached, the switch reads off.
        QVERIFY(!c->automaticallyDownloadsUpdates());
        const int writes = settings.writes;
        c->keepSettingsIn(settings);
        QCOMPARE(c->automaticallyDownloadsUpdates(), portable);
        QCOMPARE(c->updater()->automaticallyDownloadsUpdates(), portable);
        // Reading the stored choice back on attach writes nothing.
        QCOMPARE(settings.writes, writes);
        if (!portable)
            return;
        c->setAutomaticallyDownloadsUpdates(false);
        QCOMPARE(settings.boolValue(automaticDownloadsKey), std::optional(false));
    }

    void putOffUpdateIsKeptUntilInstalled()
    {
        // 64 KB of padding makes the new image clearly larger than a few bytes.
        const QByteArray newImage = QByteArray("#!/bin/sh\necho new image\n") + QByteArray(64 * 1024, 'n');
        serveRelease("2.0", newImage);
        auto c = controller();
        downloadAndPutOff(*c);
        // Still there, verified, and said to be: restarting installs it.
        QVERIFY(c->updater()->hasReadyUpdate());
        QCOMPARE(c->presentation(), UpdatePresentation::readyToInstall(QStringLiteral("2.0")));
        // Two files sit beside each other: the current image, which is still unchanged, and the
        // kept download.
        QCOMPARE(filesBesideTheImage().size(), 2);
        QCOMPARE(readFile(target), oldImage);

        // Offered again without a second download.
        c->presentCurrentUpdate();
        QVERIFY(waitForStage(*c, QStringLiteral("found")));
        QCOMPARE(c->window()->primaryButton(), QStringLiteral("Install and Relaunch"));
        // The update is offered again from the kept file, so the image was requested only once.
        QCOMPARE(server->requestCount(QStringLiteral("/Sorvane-2.0.AppImage")), 1);
        c->window()->closeWindow();
        QVERIFY(c->updater()->hasReadyUpdate());

        // The program ends: the image is replaced for the next start.
        QVERIFY(c->updater()->installReadyUpdateAtExit());
        QCOMPARE(readFile(target), newImage);
        QVERIFY(QFileInfo(target).isExecutable());
        QCOMPARE(filesBesideTheImage(), QStringList{QStringLiteral("Sorvane.AppImage")});
        QVERIFY(!c->updater()->hasReadyUpdate());
    }

    void putOffUpdateGoesWhenANewerOneReplacesIt()
    {
        serveRelease("2.0", QByteArray("#!/bin/sh\necho 2.0\n"));
        auto c = controller();
        downloadAndPutOff(*c);
        QVERIFY(c->updater()->hasReadyUpdate());

        serveRelease("3.0", QByteArray("#!/bin/sh\necho 3.0\n"));
        // A newer release on the feed discards the put-off 2.0 download. The offer goes back to
        // Install Update, which means 3.0 still has to be downloaded.
        c->checkForUpdatesFromMenu();
        QVERIFY(waitForStage(*c, QStringLiteral("found")));
        QCOMPARE(c->presentation(), UpdatePresentation::available(QStringLiteral("3.0")));
        QCOMPARE(c->window()->primaryButton(), QStringLiteral("Install Update")); // to be downloaded
        QVERIFY(!c->updater()->hasReadyUpdate());
        QCOMPARE(filesBesideTheImage(), QStringList{QStringLiteral("Sorvane.AppImage")});

        // Nothing is left to put in place at the end.
        c->window()->chooseSecondary(); // Remind Me Later
        // With no update kept, the exit step still succeeds and leaves the old image in place.
        QVERIFY(c->updater()->installReadyUpdateAtExit());
        QCOMPARE(readFile(target), oldImage);
    }
};

QTEST_GUILESS_MAIN(UpdateOffersTest)
#include "tst_update_offers.moc"
