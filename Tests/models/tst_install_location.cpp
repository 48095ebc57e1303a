// Where the move prompt says the program runs, and its "Open Applications".
#include "Services/Shell/ApplicationLocationController.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

using namespace sorvane;

class InstallLocationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives an executable path, whether it counts as installed under the home passed in
    // the test, and the sentence the move prompt shows. The "/optical", "ApplicationsX" and
    // "/mediaX" rows require matching by whole path component, so a plain string prefix would make
    // them fail.
    void locationTable_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("sentence");
        // locationSentence picks between only these two sentences. Even installed paths get the
        // "outside" one, so only a path under /media or /run/media produces the removable-drive
        // sentence.
        const QString outside = QStringLiteral("Sorvane is currently running outside Applications.");
        const QString drive = QStringLiteral("Sorvane is currently running from a removable drive.");
        QTest::newRow("~/Applications") << "/home/ann/Applications/Sorvane.AppImage" << true << outside;
        QTest::newRow("/opt") << "/opt/Sorvane.AppImage" << true << outside;
        QTest::newRow("downloads") << "/home/ann/Downloads/Sorvane.AppImage" << false << outside;
        QTest::newRow("/optical is not /opt") << "/optical/x" << false << outside;
        QTest::newRow("~/ApplicationsX is not ~/Applications") << "/home/ann/ApplicationsX/x" << false << outside;
        QTest::newRow("a USB stick") << "/media/ann/STICK/Sorvane.AppImage" << false << drive;
        QTest::newRow("a drive under /run/media") << "/run/media/ann/disk/Sorvane.AppImage" << false << drive;
        QTest::newRow("/mediaX is no drive") << "/mediaX/Sorvane.AppImage" << false << outside;
        // The ".." is resolved before the path is compared: Downloads/.. leaves the home, so the
        // path counts as under ~/Applications.
        QTest::newRow("dots cleaned") << "/home/ann/Downloads/../Applications/Sorvane.AppImage" << true << outside;
    }
    void locationTable()
    {
        QFETCH(QString, path);
        QFETCH(bool, installed);
        QFETCH(QString, sentence);
        // The home is passed explicitly, so the table never depends on the real home of the user
        // who runs the tests.
        QCOMPARE(ApplicationLocationController::isInstalledApplication(path, QStringLiteral("/home/ann")), installed);
        QCOMPARE(ApplicationLocationController::locationSentence(path), sentence);
    }

    // Real files and symbolic links in a temporary home are used because the check follows a link
    // to its target. Where the link itself lies does not count.
    void linksAreFollowed()
    {
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("Applications")));
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("Downloads")));
        QFile image(home.filePath(QStringLiteral("Applications/Sorvane.AppImage")));
        QVERIFY(image.open(QIODevice::WriteOnly));
        image.close();
        // A link elsewhere to the installed copy runs the installed copy...
        const QString toInstalled = home.filePath(QStringLiteral("Downloads/Sorvane.AppImage"));
        // QFile::link makes a symbolic link, so Downloads/Sorvane.AppImage resolves into
        // Applications.
        QVERIFY(QFile::link(image.fileName(), toInstalled));
        QVERIFY(ApplicationLocationController::isInstalledApplication(toInstalled, home.path()));
        // ...and a link inside ~/Applications to a copy in Downloads does not.
        QFile loose(home.filePath(QStringLiteral("Downloads/Loose.AppImage")));
        QVERIFY(loose.open(QIODevice::WriteOnly));
        loose.close();
        const QString fromApplications = home.filePath(QStringLiteral("Applications/Loose.AppImage"));
        QVERIFY(QFile::link(loose.fileName(), fromApplications));
        // The link's own place under Applications is not enough: its target lies in Downloads.
        QVERIFY(!ApplicationLocationController::isInstalledApplication(fromApplications, home.path()));
    }

    // The controller is built from an explicit environment and home. APPIMAGE points at a file at
    // the top of the temporary home, outside Applications, and APPDIR points at the test binary's
    // own folder.
    void openApplicationsMakesTheFolder()
    {
        QTemporaryDir home;
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("APPIMAGE"), home.filePath(QStringLiteral("Sorvane.AppImage")));
        environment.insert(QStringLiteral("APPDIR"), QCoreApplication::applicationDirPath());
        ApplicationLocationController location(environment, home.path());
        // This precondition makes the later isDir check prove that openApplicationsFolder created
        // the folder itself.
        QVERIFY(!QFileInfo::exists(home.filePath(QStringLiteral("Applications"))));
        QVERIFY(location.openApplicationsFolder());
        QVERIFY(QFileInfo(home.filePath(QStringLiteral("Applications"))).isDir());
        // The instance form reads the path from the APPIMAGE given at construction.
        QCOMPARE(location.locationSentence(), QStringLiteral("Sorvane is currently running outside Applications."));
    }
};

QTEST_MAIN(InstallLocationTest)
#include "tst_install_location.moc"
