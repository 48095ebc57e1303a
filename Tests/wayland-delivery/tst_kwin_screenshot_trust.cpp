// KDE Plasma's window screenshot as KWin grants it: against the real kwin_wayland, with its
// permission check on, a program named by the desktop file the build installs gets a
// window's own pixels without a prompt. KWin trusts the program whose executable an
// installed desktop file's Exec names and whose X-KDE-DBUS-Restricted-Interfaces lists the
// interface: the built file names the built program by its absolute path, and the same
// file naming this test program instead makes KWin serve this test.
#include "AwaitTask.h"
#include "HeadlessKWin.h"
#include "Platform/DBus/KWinWindowCapture.h"
#include "Platform/DBus/KWinWindowSystem.h"
#include "TestPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

const QString desktopFileName = QStringLiteral("com.sorvane.local.desktop");

QStringList lines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}

} // namespace

class KWinScreenshotTrustTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    QStringList builtEntry;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        builtEntry = lines(buildDirectory() + QStringLiteral("/share/applications/") + desktopFileName);
        QVERIFY(!builtEntry.isEmpty());
    }

    // The built desktop file names the built program by its absolute path, and the
    // interface KWin restricts.
    void theDesktopFileNamesTheProgramAndTheInterface()
    {
        const QString program = QFileInfo(buildDirectory() + QStringLiteral("/bin/sorvane")).canonicalFilePath();
        QVERIFY(!program.isEmpty());
        QVERIFY(builtEntry.contains(QStringLiteral("Exec=") + program));
        QVERIFY(builtEntry.contains(QStringLiteral("X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2")));
    }

    void kwinServesTheProgramItsDesktopFileNames()
    {
        // The built file, as installed, for this program: only its Exec differs.
        QStringList entry;
        for (const QString &line : std::as_const(builtEntry))
            entry.append(line.startsWith(QLatin1String("Exec="))
                             ? QStringLiteral("Exec=") + QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath()
                             : line);
        const QString applications = folder.filePath(QStringLiteral("share/applications"));
        QVERIFY(QDir().mkpath(applications));
        QFile installed(applications + QLatin1Char('/') + desktopFileName);
        QVERIFY(installed.open(QIODevice::WriteOnly));
        QVERIFY(installed.write(entry.join(QLatin1Char('\n')).toUtf8()) > 0);
        installed.close();

        HeadlessKWin kwin;
        const QString reason =
            kwin.start({QStringLiteral("XDG_DATA_DIRS=") + folder.filePath(QStringLiteral("share"))
                        + QStringLiteral(":/usr/local/share:/usr/share")});
        if (!reason.isEmpty())
            QSKIP(qPrintable(QStringLiteral("kwin_wayland cannot run here: ") + reason));
        QTRY_VERIFY_WITH_TIMEOUT(KWinWindowSystem::isOffered(kwin.bus(), 2000), 30000);
        KWinWindowSystem windows(kwin.bus());
        QTRY_VERIFY_WITH_TIMEOUT(windows.hasReport(), 30000);

        QProcess window;
        QProcessEnvironment environment = kwin.clientEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        environment.insert(QStringLiteral("KWIN_TEST_WINDOW_COLOR"), QStringLiteral("#00c000"));
        window.setProcessEnvironment(environment);
        window.setProcessChannelMode(QProcess::ForwardedChannels);
        window.start(testProgram(QStringLiteral("kwin-test-window")),
                     {folder.filePath(QStringLiteral("green.txt")), QStringLiteral("Green"), QStringLiteral("org.sorvane.green")});
        QVERIFY(window.waitForStarted(10000));
        std::optional<WindowInfo> green;
        QTRY_VERIFY_WITH_TIMEOUT((green = [&]() -> std::optional<WindowInfo> {
                                     for (const WindowInfo &info : windows.windowsFrontToBack())
                                         if (info.processId == window.processId())
                                             return info;
                                     return std::nullopt;
                                 }()).has_value(),
                                 30000);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder.filePath(QStringLiteral("green.txt.focus"))), 30000);

        KWinWindowCapture capture(kwin.bus(), windows);
        if (!capture.isAccessGranted())
            qWarning().noquote() << "KWin wrote:\n" << kwin.log().right(3000);
        QVERIFY(capture.isAccessGranted());
        QVERIFY(capture.isAvailable());
        const QSize size(160, 100);
        const std::optional<QImage> image = awaitTask(capture.grab(green->id, size));
        QVERIFY(image);
        QCOMPARE(image->size(), size);
        const QColor colour = image->pixelColor(80, 50);
        QVERIFY2(colour.green() > 150 && colour.red() < 80 && colour.blue() < 80, qPrintable(colour.name()));

        window.terminate();
        if (!window.waitForFinished(10000))
            window.kill();
        window.waitForFinished(10000);
    }
};

QTEST_GUILESS_MAIN(KWinScreenshotTrustTest)
#include "tst_kwin_screenshot_trust.moc"
