/*
 * Table-driven Qt tests for the shell updater. They cover the label text of each
 * UpdatePresentation state, the ordering of version strings by compareVersions, parsing and
 * rejection of appcast feeds, and the choice of the newest applicable item. They also cover the
 * rule that decides whether UpdateController is configured, the presentation a controller reaches
 * as updater callbacks arrive, the update window's texts per stage, and Ed25519 signature and key
 * checks. Feed XML is built by the feed and item helpers, while appcastItem builds items in memory
 * so selection is tested without parsing. Where only callback handling matters, controllers get an
 * empty feed and key.
 */
#include "Ed25519TestKey.h"
#include "Services/Shell/UpdateController.h"
#include "Services/Shell/Updater/Appcast.h"
#include "Services/Shell/Updater/Ed25519Signature.h"
#include "Services/Shell/Updater/UpdatePresentation.h"
#include "Services/Shell/Updater/UpdateWindowModel.h"
#include "Services/Shell/Updater/VersionComparison.h"

#include <QSignalSpy>
#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;

using Presentation = UpdatePresentation;
Q_DECLARE_METATYPE(std::optional<AppcastItem>)

namespace {

// Wraps the given item elements in an RSS 2.0 channel that binds the s prefix used by item() for
// its enclosure attributes; the bytes are concatenated as given, with nothing escaped.
QByteArray feed(const QByteArray &items)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:s=\"urn:sorvane:updates\">"
           "<channel><title>Sorvane</title>"
        + items + "</channel></rss>";
}

// Builds one item whose enclosure points at an AppImage named after version, with a fixed length
// of 1234 and a fixed signature attribute; extra is pasted verbatim before the closing "/>" so a
// caller can add attributes.
QByteArray item(const QByteArray &version, const QByteArray &shortVersion = {}, const QByteArray &extra = {})
{
    QByteArray enclosure = "<enclosure url=\"https://updates.example.com/Sorvane-" + version
        + ".AppImage\" length=\"1234\" type=\"application/octet-stream\" s:edSignature=\"c2ln\""
        + " s:version=\"" + version + "\"";
    // Leaving the attribute out lets displayVersionFallsBackToVersion see the display version
    // taken from s:version.
    if (!shortVersion.isEmpty())
        enclosure += " s:shortVersionString=\"" + shortVersion + "\"";
    enclosure += extra + "/>";
    return "<item><title>Version " + version + "</title>" + enclosure + "</item>";
}

// The portable image a configured copy replaces (nothing is written there here).
const QString portableImage = QStringLiteral("/nowhere/Sorvane.AppImage");

// Builds an item in memory for the newestUpdate rows; version doubles as display version and URL
// suffix, and os stays empty unless given.
AppcastItem appcastItem(const QString &version, const QString &os = {})
{
    AppcastItem item;
    item.version = version;
    item.displayVersion = version;
    item.url = QUrl(QStringLiteral("https://updates.example.com/") + version);
    item.length = 10;
    item.os = os;
    return item;
}

} // namespace

class UpdateTablesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Downloading rows show the fraction times 100 rounded half away from zero: 0.125 gives 12.5
    // and then 13%, 0.994 gives 99%, and 0.995 must already reach 100%; a missing fraction gives
    // the label without a percentage, and idle has an empty label.
    void labels_data()
    {
        QTest::addColumn<Presentation>("presentation");
        QTest::addColumn<QString>("label");
        QTest::newRow("idle") << Presentation::idle() << QString();
        QTest::newRow("checking") << Presentation::checking() << QStringLiteral("Checking for updates");
        // Available shows its version in the label, while the downloading rows pass a version or
        // none and the label stays the same either way.
        QTest::newRow("available") << Presentation::available(QStringLiteral("1.4.2")) << QStringLiteral("Update 1.4.2");
        QTest::newRow("downloading, no progress")
            << Presentation::downloading(QStringLiteral("1.4"), std::nullopt) << QStringLiteral("Downloading update");
        QTest::newRow("downloading 0") << Presentation::downloading({}, 0.0) << QStringLiteral("Downloading 0%");
        QTest::newRow("half rounds away from zero") << Presentation::downloading({}, 0.125) << QStringLiteral("Downloading 13%");
        QTest::newRow("0.994") << Presentation::downloading({}, 0.994) << QStringLiteral("Downloading 99%");
        QTest::newRow("0.995") << Presentation::downloading({}, 0.995) << QStringLiteral("Downloading 100%");
        QTest::newRow("complete") << Presentation::downloading({}, 1.0) << QStringLiteral("Downloading 100%");
        QTest::newRow("preparing") << Presentation::preparing(QStringLiteral("2")) << QStringLiteral("Preparing update");
        QTest::newRow("ready") << Presentation::readyToInstall({}) << QStringLiteral("Restart to update");
        QTest::newRow("installing") << Presentation::installing() << QStringLiteral("Installing update");
        QTest::newRow("restarting") << Presentation::restarting() << QStringLiteral("Restarting");
        QTest::newRow("failed") << Presentation::failed() << QStringLiteral("Update failed");
    }
    void labels()
    {
        // QFETCH reads the current row by column name and type, so both must match addColumn in
        // labels_data exactly.
        QFETCH(Presentation, presentation);
        QFETCH(QString, label);
        QCOMPARE(presentation.label(), label);
    }

    // Each row gives the expected sign of compareVersions(a, b); the versions slot also checks the
    // swapped pair, so each row covers both directions.
    void versions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        QTest::newRow("equal") << "1.2.3" << "1.2.3" << 0;
        // An extra trailing zero component does not make a version newer, unlike the extra 1 in
        // "longer is newer".
        QTest::newRow("trailing zero") << "1.2" << "1.2.0" << 0;
        // Components compare as numbers: 10 > 9 here, though "1.10" sorts before "1.9" as text.
        QTest::newRow("numbers, not letters") << "1.10" << "1.9" << 1;
        QTest::newRow("older patch") << "1.2.3" << "1.2.4" << -1;
        QTest::newRow("longer is newer") << "1.2.1" << "1.2" << 1;
        QTest::newRow("leading zeros") << "1.02" << "1.2" << 0;
        // Letter suffixes mark pre-releases that sort below the bare release, and beta sorts below
        // rc, as the next rows require.
        QTest::newRow("beta before release") << "1.2b1" << "1.2" << -1;
        QTest::newRow("rc before release") << "2.0-rc1" << "2.0" << -1;
        QTest::newRow("beta before rc") << "2.0beta" << "2.0rc" << -1;
        QTest::newRow("later beta") << "2.0b2" << "2.0b1" << 1;
        QTest::newRow("build numbers") << "120" << "99" << 1;
        // These components have 21 digits, beyond the range of a 64-bit integer, so the comparison
        // must not depend on parsing each part into a fixed-width number; only the last digit
        // differs.
        QTest::newRow("huge numbers") << "1.123456789012345678901" << "1.123456789012345678900" << 1;
        // Blanks around a version are ignored.
        QTest::newRow("blank around") << " 1.3 " << "1.3" << 0;
    }
    void versions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        // Only the sign of compareVersions is specified, so any negative or positive magnitude is
        // folded to -1 or 1 before comparing.
        const auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
        QCOMPARE(sign(compareVersions(a, b)), order);
        // Swapping the arguments must flip the sign, which catches an ordering that is not
        // antisymmetric.
        QCOMPARE(sign(compareVersions(b, a)), -order);
    }

    void parsesFeed()
    {
        // The middle item has no enclosure and must be dropped; the third gives version and short
        // version as s: child elements instead of enclosure attributes and marks its enclosure
        // with s:os, so both places must be read.
        const QByteArray xml = feed(item("101", "1.1") + "<item><title>No enclosure</title></item>"
                                    + "<item><s:version>102</s:version>"
                                      "<s:shortVersionString>1.2</s:shortVersionString>"
                                      "<enclosure url=\"https://u.example.com/b\" length=\"77\" "
                                      "s:edSignature=\"AAAA\" s:os=\"linux\"/></item>");
        auto parsed = parseAppcast(xml);
        // On failure the parse error is printed; the ternary keeps error() from being read on a
        // successful result.
        QVERIFY2(parsed, parsed ? "" : qPrintable(parsed.error()));
        // Two of the three items remain, because the one without an enclosure is skipped without
        // failing the whole feed.
        QCOMPARE(parsed.value().size(), 2);
        const AppcastItem first = parsed.value().at(0);
        QCOMPARE(first.title, QStringLiteral("Version 101"));
        QCOMPARE(first.version, QStringLiteral("101"));
        QCOMPARE(first.displayVersion, QStringLiteral("1.1"));
        // URL, length and signature come straight from the enclosure attributes written by item().
        QCOMPARE(first.url, QUrl(QStringLiteral("https://updates.example.com/Sorvane-101.AppImage")));
        QCOMPARE(first.length, 1234);
        // The signature is kept as the attribute's text, not decoded.
        QCOMPARE(first.edSignature, QByteArray("c2ln"));
        const AppcastItem second = parsed.value().at(1);
        QCOMPARE(second.version, QStringLiteral("102"));
        QCOMPARE(second.displayVersion, QStringLiteral("1.2"));
        QCOMPARE(second.length, 77);
        QCOMPARE(second.os, QStringLiteral("linux"));
    }

    void displayVersionFallsBackToVersion()
    {
        // item("3.0") writes no short version string, so the display version must come from
        // s:version.
        auto parsed = parseAppcast(feed(item("3.0")));
        QVERIFY(parsed);
        QCOMPARE(parsed.value().at(0).displayVersion, QStringLiteral("3.0"));
    }

    void refusesBadFeeds_data()
    {
        // Each row is input parseAppcast must reject: text that is not XML, XML that ends
        // mid-element, a well-formed page with no RSS channel, and no bytes at all.
        QTest::addColumn<QByteArray>("xml");
        QTest::newRow("not xml") << QByteArray("this is no feed");
        QTest::newRow("unclosed") << QByteArray("<rss><channel><item>");
        QTest::newRow("no channel") << QByteArray("<html><body>Sign in</body></html>");
        QTest::newRow("empty") << QByteArray();
    }
    void refusesBadFeeds()
    {
        QFETCH(QByteArray, xml);
        // A failed parse converts to false; the error text is not checked here.
        QVERIFY(!parseAppcast(xml));
    }

    void chooseUpdate_data()
    {
        // current is the running version; chosen names the version newestUpdate should return, or
        // is empty when it should return nothing.
        QTest::addColumn<QList<AppcastItem>>("items");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("chosen"); // empty: none
        // Neither item is newer than 1.0, and an equal version is not offered.
        QTest::newRow("none newer") << QList{appcastItem("1.0"), appcastItem("0.9")} << "1.0" << QString();
        QTest::newRow("newest of several") << QList{appcastItem("1.1"), appcastItem("1.3"), appcastItem("1.2")} << "1.0"
                                           << "1.3";
        // 1.10 wins by numeric comparison, not by feed order or text order.
        QTest::newRow("numeric order") << QList{appcastItem("1.9"), appcastItem("1.10")} << "1.0" << "1.10";
        // 2.0 is newer but is marked macos and is skipped, so the linux item is taken; items with
        // an empty os are taken in the other rows.
        QTest::newRow("other system left out") << QList{appcastItem("2.0", "macos"), appcastItem("1.5", "linux")}
                                               << "1.0" << "1.5";
        QTest::newRow("empty feed") << QList<AppcastItem>{} << "1.0" << QString();
        // A pre-release of the running version sorts below it, so 1.0b3 is no update from 1.0.
        QTest::newRow("pre-release of ours is older") << QList{appcastItem("1.0b3")} << "1.0" << QString();
    }
    void chooseUpdate()
    {
        QFETCH(QList<AppcastItem>, items);
        QFETCH(QString, current);
        QFETCH(QString, chosen);
        const auto update = newestUpdate(items, current);
        // An empty result is mapped to an empty string so one column covers both outcomes.
        QCOMPARE(update ? update->version : QString(), chosen);
    }

    void configured_data()
    {
        // Configured means, after surrounding whitespace is trimmed, an https URL in any letter
        // case that has a host, together with a key that is not blank.
        QTest::addColumn<QString>("feed");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("configured");
        // The rule only checks that a key is present; its content is checked when the updater
        // starts, as badKeyFailsTheStart shows.
        const QString key = QStringLiteral("dGhpcyBpcyBub3QgY2hlY2tlZCBoZXJl");
        QTest::newRow("default build") << QString() << QString() << false;
        QTest::newRow("https") << "https://updates.example.com/appcast.xml" << key << true;
        QTest::newRow("blanks and line break") << " \n https://updates.example.com/appcast.xml\n " << key << true;
        QTest::newRow("upper-case scheme") << "HTTPS://updates.example.com/appcast.xml" << key << true;
        QTest::newRow("http") << "http://updates.example.com/appcast.xml" << key << false;
        QTest::newRow("no scheme") << "updates.example.com/appcast.xml" << key << false;
        // A host is required, so https with an empty host is refused, as is the bare scheme in the
        // next row.
        QTest::newRow("https without host") << "https:///appcast.xml" << key << false;
        QTest::newRow("https: alone") << "https:" << key << false;
        // A key of whitespace alone counts as no key.
        QTest::newRow("blank key") << "https://updates.example.com/appcast.xml" << " \t " << false;
        QTest::newRow("no key") << "https://updates.example.com/appcast.xml" << QString() << false;
    }
    void configured()
    {
        QFETCH(QString, feed);
        QFETCH(QString, key);
        QFETCH(bool, configured);
        // The static rule and the controller's own answer must agree on the same inputs.
        QCOMPARE(UpdateController::isConfiguredBy(feed, key), configured);
        // The braced fields are feed, key, running version and portable image path; with false as
        // the second argument the updater is never started, so no row, configured or not, can
        // check.
        UpdateController controller({feed, key, QStringLiteral("1.0"), portableImage}, false);
        QCOMPARE(controller.isConfigured(), configured);
        QVERIFY(!controller.canCheckForUpdates()); // never started
    }

    void notConfiguredDoesNothing()
    {
        // Built without the false argument, as in normal use, yet with no feed or key the updater
        // is not started.
        UpdateController controller({QString(), QString(), QStringLiteral("1.0"), {}});
        QVERIFY(!controller.isConfigured());
        QVERIFY(!controller.canCheckForUpdates());
        QVERIFY(!controller.updater()->isStarted());
        QSignalSpy presentation(&controller, &UpdateController::presentationChanged);
        QSignalSpy window(controller.window(), &UpdateWindowModel::focusRequested);
        // Both entry points must do nothing: no presentation change signal, no focus request to
        // the window, and no session begun.
        controller.checkForUpdatesFromMenu();
        controller.presentCurrentUpdate();
        QCOMPARE(controller.presentation(), Presentation::idle());
        QCOMPARE(presentation.count(), 0);
        QCOMPARE(window.count(), 0);
        QVERIFY(!controller.updater()->sessionInProgress());
        // The setting is refused while unconfigured, so the getter still reports false.
        controller.setAutomaticallyDownloadsUpdates(true);
        QVERIFY(!controller.automaticallyDownloadsUpdates());
    }

    void badKeyFailsTheStart()
    {
        // Configured by the rule (a key is there) but the key is no Ed25519 key.
        UpdateController controller({QStringLiteral("https://updates.example.com/a.xml"), QStringLiteral("c2hvcnQ="),
                                     QStringLiteral("1.0"), portableImage});
        // isConfigured follows the rule alone, so it stays true even though the start failed.
        QVERIFY(controller.isConfigured());
        // The failed start shows as the failed presentation, and checking stays unavailable.
        QCOMPARE(controller.presentation(), Presentation::failed());
        QVERIFY(!controller.canCheckForUpdates());
    }

    void startedUpdaterCanCheck()
    {
        // Ed25519TestKey supplies a real public key in base64, so the start succeeds; this
        // controller also gets a fifth field, a one-hour duration.
        Ed25519TestKey key;
        UpdateController controller({QStringLiteral("https://updates.example.com/a.xml"),
                                     QString::fromLatin1(key.publicKeyBase64()), QStringLiteral("1.0"), portableImage,
                                     std::chrono::hours(1)});
        QVERIFY(controller.updater()->isStarted());
        QVERIFY(controller.canCheckForUpdates());
        // Once started, the updater has automatic checks on, and the presentation stays idle until
        // a callback arrives.
        QVERIFY(controller.updater()->automaticallyChecksForUpdates());
        QCOMPARE(controller.presentation(), Presentation::idle());
    }

    // Each event of an update, applied in turn to one controller.
    void events()
    {
        // The updater callbacks are called directly on an unstarted, unconfigured controller; the
        // presentation follows them regardless of configuration.
        UpdateController c({QString(), QString(), QStringLiteral("1.0"), {}}, false);
        AppcastItem item = appcastItem(QStringLiteral("7"));
        // Display version and version differ so the checks prove the presentation uses 1.7, not 7.
        item.displayVersion = QStringLiteral("1.7");

        c.updaterDidFindValidUpdate(item);
        QCOMPARE(c.presentation(), Presentation::available(QStringLiteral("1.7")));
        c.updateDriverStartedDownloading();
        QCOMPARE(c.presentation(), Presentation::downloading(QStringLiteral("1.7"), std::nullopt));
        QCOMPARE(c.presentationLabel(), QStringLiteral("Downloading update"));
        // No length announced yet: data alone leaves the label as it is.
        c.updateDriverReceivedData(500);
        QCOMPARE(c.presentationLabel(), QStringLiteral("Downloading update"));
        // Once 4000 bytes are announced, the 500 already received count: 500 / 4000 = 0.125, shown
        // as 13%.
        c.updateDriverReceivedExpectedContentLength(4000);
        QCOMPARE(c.presentationLabel(), QStringLiteral("Downloading 13%"));
        // The received total now passes 4000, and the fraction is held at 1.0 rather than going
        // above 100%.
        c.updateDriverReceivedData(5000); // beyond the announced length
        QCOMPARE(c.presentation(), Presentation::downloading(QStringLiteral("1.7"), 1.0));
        QCOMPARE(c.presentationLabel(), QStringLiteral("Downloading 100%"));
        c.updateDriverStartedExtracting();
        QCOMPARE(c.presentation(), Presentation::preparing(QStringLiteral("1.7")));
        // Extraction progress adds no fraction to the preparing state.
        c.updateDriverExtractionProgress(0.5);
        QCOMPARE(c.presentation(), Presentation::preparing(QStringLiteral("1.7")));
        c.updateDriverReadyToInstall();
        QCOMPARE(c.presentation(), Presentation::readyToInstall(QStringLiteral("1.7")));
        // The version is dropped once installing begins; the later installing and dismissal
        // callbacks leave installing and restarting as they are.
        c.updaterWillInstallUpdate(item);
        QCOMPARE(c.presentation(), Presentation::installing());
        c.updateDriverStartedInstalling();
        QCOMPARE(c.presentation(), Presentation::installing());
        c.updaterWillRelaunchApplication();
        QCOMPARE(c.presentation(), Presentation::restarting());
        c.updateDriverDismissed();
        QCOMPARE(c.presentation(), Presentation::restarting());
        // Finishing the install returns to idle, so the same controller can take the next session
        // below.
        c.updateDriverFinishedInstalling();
        QCOMPARE(c.presentation(), Presentation::idle());

        // A found update that is already downloaded goes straight to ready to install, and the
        // Installing stage is shown the same way.
        c.updateDriverFoundUpdate(QStringLiteral("1.8"), UpdateStage::Downloaded);
        QCOMPARE(c.presentation(), Presentation::readyToInstall(QStringLiteral("1.8")));
        QCOMPARE(c.presentationLabel(), QStringLiteral("Restart to update"));
        c.updateDriverFoundUpdate(QStringLiteral("1.8"), UpdateStage::Installing);
        QCOMPARE(c.presentation(), Presentation::readyToInstall(QStringLiteral("1.8")));
        // A find that is not yet downloaded offers the version as available.
        c.updateDriverFoundUpdate(QStringLiteral("1.9"), UpdateStage::NotDownloaded);
        QCOMPARE(c.presentation(), Presentation::available(QStringLiteral("1.9")));
        c.updateDriverFailed();
        QCOMPARE(c.presentation(), Presentation::failed());
        c.updateDriverDismissed();
        QCOMPARE(c.presentation(), Presentation::failed()); // a failure stays until the next event
        // A download failure also shows failed; only a not-found result clears it back to idle.
        c.updaterFailedToDownloadUpdate(item, QStringLiteral("x"));
        QCOMPARE(c.presentation(), Presentation::failed());
        c.updateDriverDidNotFindUpdate();
        QCOMPARE(c.presentation(), Presentation::idle());
    }

    // A session put off or cancelled part-way leaves the version on offer (a
    // dismissed check is covered with a real check in the HTTPS test).
    void dismissalReturnsToAvailable_data()
    {
        // step counts how many of downloading, extracting and ready to install were reached after
        // the find.
        QTest::addColumn<int>("step"); // how far the session went before it was dismissed
        QTest::newRow("available") << 0;
        QTest::newRow("downloading") << 1;
        QTest::newRow("preparing") << 2;
        QTest::newRow("ready to install") << 3;
    }
    void dismissalReturnsToAvailable()
    {
        QFETCH(int, step);
        UpdateController c({QString(), QString(), QStringLiteral("1.0"), {}}, false);
        c.updateDriverFoundUpdate(QStringLiteral("2.0"), UpdateStage::NotDownloaded);
        // Steps are cumulative, so step 3 runs all three callbacks in order before the dismissal.
        if (step >= 1)
            c.updateDriverStartedDownloading();
        if (step >= 2)
            c.updateDriverStartedExtracting();
        if (step >= 3)
            c.updateDriverReadyToInstall();
        c.updateDriverDismissed();
        // Whatever the step, dismissal drops the progress and offers 2.0 again.
        QCOMPARE(c.presentation(), Presentation::available(QStringLiteral("2.0")));
    }

    void windowTexts_data()
    {
        using Stage = UpdateWindowModel::Stage;
        // Stages are stored as int columns and cast back in windowTexts; empty strings mean the
        // button is absent.
        QTest::addColumn<int>("stage");
        QTest::addColumn<int>("foundStage");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("primary");
        QTest::addColumn<QString>("secondary");
        QTest::addColumn<bool>("progress");
        const int notDownloaded = int(UpdateStage::NotDownloaded);
        QTest::newRow("hidden") << int(Stage::Hidden) << notDownloaded << QString() << QString() << QString() << false;
        // Checking, downloading, extracting and installing show progress, and of these only
        // checking and downloading offer Cancel.
        QTest::newRow("checking") << int(Stage::Checking) << notDownloaded << "Checking for updates\u2026" << QString()
                                  << "Cancel" << true;
        QTest::newRow("found") << int(Stage::Found) << notDownloaded << "A new version of Sorvane is available"
                               << "Install Update" << "Remind Me Later" << false;
        // foundStage only matters for Found: an already downloaded update gets a "ready" title and
        // an install-and-relaunch button.
        QTest::newRow("found, downloaded") << int(Stage::Found) << int(UpdateStage::Downloaded)
                                           << "A new version of Sorvane is ready" << "Install and Relaunch"
                                           << "Remind Me Later" << false;
        // Titles use a typographic apostrophe and an ellipsis character, so plain ASCII text would
        // not match.
        QTest::newRow("not found") << int(Stage::NotFound) << notDownloaded << "You\u2019re up to date" << "OK"
                                   << QString() << false;
        QTest::newRow("error") << int(Stage::Error) << notDownloaded << "Update failed" << "OK" << QString() << false;
        QTest::newRow("downloading") << int(Stage::Downloading) << notDownloaded << "Downloading update\u2026"
                                     << QString() << "Cancel" << true;
        QTest::newRow("extracting") << int(Stage::Extracting) << notDownloaded << "Preparing update\u2026" << QString()
                                    << QString() << true;
        QTest::newRow("ready") << int(Stage::ReadyToInstall) << notDownloaded << "Ready to install"
                               << "Install and Relaunch" << "Later" << false;
        QTest::newRow("installing") << int(Stage::Installing) << notDownloaded << "Installing update\u2026" << QString()
                                    << QString() << true;
    }
    void windowTexts()
    {
        QFETCH(int, stage);
        QFETCH(int, foundStage);
        QFETCH(QString, title);
        QFETCH(QString, primary);
        QFETCH(QString, secondary);
        QFETCH(bool, progress);
        // Every row passes versions 2.0 and 1.0 and an error text; only title, buttons and
        // progress flag are compared here, the messages in the next test.
        const UpdateWindowTexts texts = UpdateWindowModel::textsFor(UpdateWindowModel::Stage(stage),
                                                                    UpdateStage(foundStage), QStringLiteral("2.0"),
                                                                    QStringLiteral("1.0"), QStringLiteral("why"));
        QCOMPARE(texts.title, title);
        QCOMPARE(texts.primaryButton, primary);
        QCOMPARE(texts.secondaryButton, secondary);
        QCOMPARE(texts.showsProgress, progress);
    }

    void windowMessagesNameTheVersions()
    {
        using Stage = UpdateWindowModel::Stage;
        // The Found message names the new version with the product name, and the running version.
        const auto found = UpdateWindowModel::textsFor(Stage::Found, UpdateStage::NotDownloaded, QStringLiteral("2.0"),
                                                       QStringLiteral("1.0"), {});
        QVERIFY(found.message.contains(QLatin1String("Sorvane 2.0")));
        QVERIFY(found.message.contains(QLatin1String("you have 1.0")));
        // The Error message is the given error text, unchanged.
        const auto error = UpdateWindowModel::textsFor(Stage::Error, UpdateStage::NotDownloaded, {}, {},
                                                       QStringLiteral("The update feed has no channel."));
        QCOMPARE(error.message, QStringLiteral("The update feed has no channel."));
    }

    void signatures_data()
    {
        // Each row pairs a key size with a signature variant; the named variants are rewritten in
        // signatures from one real signature over "portable image", and other values are used as
        // given.
        QTest::addColumn<int>("keySize");
        QTest::addColumn<QByteArray>("signature"); // "good" for the real one
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("valid");
        QTest::newRow("good") << 32 << QByteArray("good") << QByteArray("portable image") << true;
        // One changed letter in the data must invalidate a good signature.
        QTest::newRow("other data") << 32 << QByteArray("good") << QByteArray("portable imagE") << false;
        QTest::newRow("short signature") << 32 << QByteArray("short") << QByteArray("portable image") << false;
        QTest::newRow("long signature") << 32 << QByteArray("long") << QByteArray("portable image") << false;
        // Characters outside the base64 alphabet.
        QTest::newRow("not base64") << 32 << QByteArray("!!!!") << QByteArray("portable image") << false;
        QTest::newRow("empty signature") << 32 << QByteArray() << QByteArray("portable image") << false;
        // The public key is cut to 31 bytes or padded to 33 with zero bytes; any size but 32 must
        // be refused.
        QTest::newRow("short key") << 31 << QByteArray("good") << QByteArray("portable image") << false;
        QTest::newRow("long key") << 33 << QByteArray("good") << QByteArray("portable image") << false;
    }
    void signatures()
    {
        QFETCH(int, keySize);
        QFETCH(QByteArray, signature);
        QFETCH(QByteArray, data);
        QFETCH(bool, valid);
        Ed25519TestKey key;
        QVERIFY(key.isValid());
        const QByteArray good = key.sign(QByteArrayLiteral("portable image"));
        // An Ed25519 signature is 64 bytes, which the short and long variants miss by one byte
        // each way.
        QCOMPARE(good.size(), 64);
        QByteArray encoded = signature;
        if (signature == "good")
            encoded = good.toBase64();
        else if (signature == "short")
            encoded = good.left(63).toBase64();
        else if (signature == "long")
            encoded = QByteArray(good + 'x').toBase64();
        QByteArray publicKey = key.publicKey();
        if (keySize < 32)
            publicKey.chop(32 - keySize);
        else if (keySize > 32)
            publicKey.append(QByteArray(keySize - 32, '\0'));
        // verify takes the raw key bytes but the signature as base64 text; decodePublicKey takes
        // the key as base64 and succeeds only for 32 bytes.
        QCOMPARE(bool(Ed25519Signature::verify(publicKey, encoded, data)), valid);
        QCOMPARE(bool(Ed25519Signature::decodePublicKey(publicKey.toBase64())), keySize == 32);
    }
};

// Runs under a QCoreApplication; none of these tests needs a window.
QTEST_GUILESS_MAIN(UpdateTablesTest)
#include "tst_update_tables.moc"
