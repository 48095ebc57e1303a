// $APPIMAGE names this program's own image only when the image mounted at $APPDIR holds
// the running executable: another portable program that starts Sorvane hands its own
// variables on, and the login item, the move prompt, "Reveal" and the updater must not
// name that program.

#include "Platform/PortableImage.h"
#include "Services/Shell/ApplicationLocationController.h"
#include "Services/Shell/LoginItemController.h"
#include "Services/Shell/UpdateController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace sorvane;

namespace {

const QString ourImage = QStringLiteral("/home/ann/Downloads/Sorvane.AppImage");
const QString otherImage = QStringLiteral("/home/ann/Applications/Editor.AppImage");

} // namespace

class PortableImageTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;
    // A mount of another portable program, and a link to the folder this test runs from.
    QString m_otherMount;
    QString m_linkedMount;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        m_otherMount = m_folder.filePath(QStringLiteral(".mount_EditorAb"));
        QVERIFY(QDir().mkpath(m_otherMount + QStringLiteral("/usr/bin")));
        m_linkedMount = m_folder.filePath(QStringLiteral("linked"));
        QVERIFY(QFile::link(QCoreApplication::applicationDirPath(), m_linkedMount));
    }

    void theImageIsOursOnlyWhenItsMountHoldsTheProgram_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("mount"); // "@self": the running program's folder, "@other": another program's
        QTest::addColumn<bool>("ours");
        QTest::newRow("our own image") << ourImage << "@self" << true;
        QTest::newRow("our mount through a link") << ourImage << "@linked" << true;
        QTest::newRow("the mount's parent") << ourImage << "@parent" << true;
        QTest::newRow("inherited from another program") << otherImage << "@other" << false;
        QTest::newRow("no mount named") << otherImage << "" << false;
        QTest::newRow("a mount that does not exist") << otherImage << "/tmp/.mount_gone" << false;
        QTest::newRow("a name that only begins like ours") << otherImage << "@prefix" << false;
        QTest::newRow("no image") << "" << "@self" << false;
    }
    void theImageIsOursOnlyWhenItsMountHoldsTheProgram()
    {
        QFETCH(QString, image);
        QFETCH(QString, mount);
        QFETCH(bool, ours);
        const QString self = QCoreApplication::applicationDirPath();
        if (mount == QLatin1String("@self"))
            mount = self;
        else if (mount == QLatin1String("@linked"))
            mount = m_linkedMount;
        else if (mount == QLatin1String("@parent"))
            mount = QFileInfo(self).path();
        else if (mount == QLatin1String("@other"))
            mount = m_otherMount;
        else if (mount == QLatin1String("@prefix"))
            mount = self.left(self.size() - 1); // "/x/tests" → "/x/test"

        QProcessEnvironment environment;
        if (!image.isEmpty())
            environment.insert(QStringLiteral("APPIMAGE"), image);
        if (!mount.isEmpty())
            environment.insert(QStringLiteral("APPDIR"), mount);
        const QString expected = ours ? image : QString();
        QCOMPARE(portableImagePath(environment, QCoreApplication::applicationFilePath()), expected);

        // The move prompt and "Reveal" read it from the environment they are given.
        ApplicationLocationController location(environment, QStringLiteral("/home/ann"));
        QCOMPARE(location.applicationPath(), expected);
        location.refresh();
        QCOMPARE(location.shouldShowPrompt(), ours); // our image lies in Downloads

        // The login item and the updater read this process's own.
        qputenv("APPIMAGE", image.toLocal8Bit());
        qputenv("APPDIR", mount.toLocal8Bit());
        QTemporaryDir autostart;
        LoginItemController login(autostart.path());
        QCOMPARE(login.program(), ours ? image : QCoreApplication::applicationFilePath());
        QCOMPARE(UpdateController::buildConfiguration().targetPath, expected);
        qunsetenv("APPIMAGE");
        qunsetenv("APPDIR");
    }
};

QTEST_GUILESS_MAIN(PortableImageTest)
#include "tst_portable_image.moc"
