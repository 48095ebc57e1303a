// The README's run command, scripts/run.sh, in a copy of the scripts folder whose
// install and build steps are stand-ins that note that they ran: started as root
// through sudo it refuses before installing or building anything and says how to run
// it; started by a user (root's own login included) it goes on to start the program.
#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace sorvane::testing;

class FirstHourRunScriptTest : public QObject {
    Q_OBJECT

    // A clone's layout: scripts/run.sh as shipped, stand-ins for the rest.
    static bool makeClone(const QTemporaryDir &clone)
    {
        const QString scripts = clone.filePath(QStringLiteral("scripts"));
        const QString bin = clone.filePath(QStringLiteral("build/bin"));
        if (!QDir().mkpath(scripts) || !QDir().mkpath(bin))
            return false;
        const QString source = testDataFile(QStringLiteral("../scripts/run.sh"));
        if (!QFile::copy(source, scripts + QStringLiteral("/run.sh")))
            return false;
        const QByteArray ran = clone.filePath(QStringLiteral("ran")).toUtf8();
        const auto standIn = [&](const QString &path, const char *name) {
            return writeFile(path, QByteArray("#!/bin/sh\necho ") + name + " >> '" + ran + "'\n")
                && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        };
        return standIn(scripts + QStringLiteral("/install-packages.sh"), "install")
            && standIn(scripts + QStringLiteral("/build.sh"), "build")
            && standIn(bin + QStringLiteral("/sorvane"), "sorvane");
    }

private Q_SLOTS:
    void initTestCase()
    {
        // As root (CI runs so), or as root of a user namespace of its own.
        if (geteuid() != 0 && QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-r"), QStringLiteral("true")}) != 0)
            QSKIP("needs root, or user namespaces to be root in");
    }

    void rootThroughSudoIsRefused_data()
    {
        QTest::addColumn<QString>("sudoUser");
        QTest::addColumn<bool>("refused");
        QTest::newRow("through sudo") << "alice" << true;
        QTest::newRow("root's own session") << "" << false;
        QTest::newRow("root through sudo as root") << "root" << false;
    }
    void rootThroughSudoIsRefused()
    {
        QFETCH(QString, sudoUser);
        QFETCH(bool, refused);
        QTemporaryDir clone;
        QVERIFY(makeClone(clone));
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("SUDO_USER"));
        if (!sudoUser.isEmpty())
            environment.insert(QStringLiteral("SUDO_USER"), sudoUser);
        run.setProcessEnvironment(environment);
        const QString script = clone.filePath(QStringLiteral("scripts/run.sh"));
        if (geteuid() == 0)
            run.start(QStringLiteral("bash"), {script});
        else
            run.start(QStringLiteral("unshare"), {QStringLiteral("-r"), QStringLiteral("bash"), script});
        QVERIFY(run.waitForFinished(60000));
        const QString said = QString::fromUtf8(run.readAllStandardError());
        const QByteArray ran = readFile(clone.filePath(QStringLiteral("ran")));
        if (refused) {
            QVERIFY(run.exitCode() != 0);
            QVERIFY2(said.contains(QLatin1String("run it as alice")) && said.contains(QLatin1String("bash scripts/run.sh")),
                     qPrintable(said));
            QCOMPARE(ran, QByteArray());
        } else {
            QCOMPARE(run.exitCode(), 0);
            QCOMPARE(ran, QByteArray("install\nbuild\nsorvane\n"));
        }
    }
};

QTEST_GUILESS_MAIN(FirstHourRunScriptTest)
#include "tst_first_hour_run_script.moc"
