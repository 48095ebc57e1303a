#pragma once

// A GNOME Wayland session of a test's own (gnome-session.sh): the real mutter, headless
// with XWayland, run as the unprivileged user in a bus of its own (one of the tests' bus
// configurations), which the test may join; and the built program started in it.
#include "../e2e/E2eTools.h"
#include "../models/AtSpiDriver.h"
#include "Dictation/SpeechModel.h"
#include "Platform/SettingsStore.h"
#include "Shared/AppPaths.h"
#include "SpeechModelFiles.h"
#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvane::testing {

class GnomeSession {
public:
    static constexpr int wait = 30000;
    // What the GTK window puts on the clipboard, what the probe puts there, and what the
    // fake speech engine hears.
    inline static const QString fromGtk = QStringLiteral("from GTK: wörld ✓ 日本");
    inline static const QString ours = QStringLiteral("from Sorvane: wörld ✓ 日本");
    inline static const QString transcript = QStringLiteral("hello wörld ✓ 日本");

    // The session's files, in a folder mutter's user can read, and the command that runs
    // gnome-session.sh as that user in a bus of its own, which the test may join too.
    std::unique_ptr<QTemporaryDir> shared;
    QString runtime;
    QStringList command;

    // What a program joining a held session needs; filled by holdSession().
    QHash<QString, QString> joined;

    // `bus`: the session bus's configuration (one of the tests' own files).
    void prepareSession(const QString &mode, const QString &bus = QStringLiteral("gnome-session-bus.conf"))
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("mutter")).isEmpty(),
                 "mutter is not installed (scripts/packages-test.txt)");
        QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty());

        // mutter runs as an unprivileged user: the files it and its clients run lie in a
        // folder that user can read, its runtime folder is its own.
        shared = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/gnome-session-XXXXXX"));
        QVERIFY(shared->isValid());
        QVERIFY(::chmod(QFile::encodeName(shared->path()).constData(), 0755) == 0);
        const QList<std::pair<QString, QString>> copies{
            {testProgram(QStringLiteral("gnome-clipboard-probe")), QStringLiteral("gnome-clipboard-probe")},
            {testProgram(QStringLiteral("gnome-session.sh")), QStringLiteral("gnome-session.sh")},
            {testProgram(bus), bus},
            {testProgram(QStringLiteral("mutter-keyboard.py")), QStringLiteral("mutter-keyboard.py")},
            {testProgram(QStringLiteral("gtk-clipboard-window.py")), QStringLiteral("gtk-clipboard-window.py")},
            {buildDirectory() + QStringLiteral("/bin/sorvane"), QStringLiteral("sorvane")}};
        for (const auto &[from, name] : copies) {
            const QString copy = shared->filePath(name);
            QVERIFY2(QFile::copy(from, copy), qPrintable(from));
            QVERIFY(::chmod(QFile::encodeName(copy).constData(), 0755) == 0);
        }
        runtime = shared->filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(runtime));
        QVERIFY(::chmod(QFile::encodeName(runtime).constData(), 0700) == 0);
        QStringList asUser;
        if (geteuid() == 0) {
            const QByteArray user = qgetenv("SORVANE_TEST_WAYLAND_USER");
            QVERIFY2(!user.isEmpty(), "no unprivileged user for mutter: run through scripts/test.sh");
            const passwd *account = getpwnam(user.constData());
            QVERIFY(account);
            QVERIFY(::chown(QFile::encodeName(runtime).constData(), account->pw_uid, account->pw_gid) == 0);
            asUser = {QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(account->pw_uid),
                      QStringLiteral("--regid=%1").arg(account->pw_gid), QStringLiteral("--clear-groups"),
                      QStringLiteral("--")};
        }
        // XWayland needs its socket folder open to every user, and sticky.
        QDir().mkpath(QStringLiteral("/tmp/.X11-unix"));
        ::chmod("/tmp/.X11-unix", 01777);

        command = asUser;
        command << QStringLiteral("env") << QStringLiteral("-i") << QStringLiteral("PATH=/usr/bin:/bin")
                << QStringLiteral("LANG=C.UTF-8")
                // What the bus starts (the accessibility bus, which keeps whether it is on in
                // GSettings) has the session's folders and settings too.
                << QStringLiteral("HOME=") + runtime << QStringLiteral("XDG_RUNTIME_DIR=") + runtime
                << QStringLiteral("GSETTINGS_BACKEND=memory") << QStringLiteral("dbus-run-session")
                << QStringLiteral("--config-file=") + shared->filePath(bus)
                << QStringLiteral("--") << QStringLiteral("/bin/sh") << shared->filePath(QStringLiteral("gnome-session.sh"))
                << shared->path() << runtime << fromGtk << ours << mode;
    }

    // Starts the session in "hold" mode, the test's process joined to its bus; ended by
    // endHeldSession().
    void holdSession(QProcess &session, const QString &bus = QStringLiteral("gnome-session-bus.conf"))
    {
        prepareSession(QStringLiteral("hold"), bus);
        if (QTest::currentTestFailed())
            return;
        session.setProcessChannelMode(QProcess::ForwardedChannels);
        session.start(command.first(), command.mid(1));
        QVERIFY(session.waitForStarted());
        const QString sessionFile = runtime + QStringLiteral("/session");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(sessionFile) || session.state() == QProcess::NotRunning, 60000);
        QVERIFY2(QFile::exists(sessionFile), "the GNOME session did not start");
        joined.clear();
        for (const QString &line : QString::fromUtf8(readFile(sessionFile)).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            joined.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
        qputenv("DBUS_SESSION_BUS_ADDRESS", joined.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")).toUtf8());
    }
    void endHeldSession(QProcess &session)
    {
        if (!shared || session.state() == QProcess::NotRunning)
            return;
        QFile done(shared->filePath(QStringLiteral("done")));
        done.open(QIODevice::WriteOnly);
        done.close();
        if (!session.waitForFinished(20000)) {
            session.kill();
            session.waitForFinished(5000);
        }
    }

    // The built program's settings (set up, automatic paste on), its speech model and the
    // environment that runs it on mutter's XWayland, as root, in the held session; absent
    // where they could not be written.
    std::optional<QProcessEnvironment> prepareProgram(const QString &home)
    {
        const QString dataHome = home + QStringLiteral("/data");
        const QString configHome = home + QStringLiteral("/config");
        if (!QDir().mkpath(configHome + QStringLiteral("/Sorvane")))
            return std::nullopt;
        JsonFileSettingsStore settings(configHome + QStringLiteral("/Sorvane/settings.json"));
        settings.setValue(QStringLiteral("onboardingComplete"), true);
        settings.setValue(QStringLiteral("selectedModelID"), QStringLiteral("pocket"));
        settings.setValue(QStringLiteral("automaticPaste"), true);
        settings.setValue(QStringLiteral("completionSoundEnabled"), false);
        useDataHome(dataHome);
        const SpeechModel *model = SpeechModel::find(QStringLiteral("pocket"));
        if (!model || !writeFile(AppPaths::models() + QLatin1Char('/') + model->fileName, asSpeechModelFile()))
            return std::nullopt;

        QProcessEnvironment environment =
            sorvaneEnvironment(dataHome, configHome, transcript, home + QStringLiteral("/agent.log"));
        for (auto it = joined.cbegin(); it != joined.cend(); ++it)
            environment.insert(it.key(), it.value());
        environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("sorvane.wayland.info=true"));
        return environment;
    }

    // The program on the session's accessibility bus, found by the name it shows, exactly:
    // another "sorvane" on the bus holds no window.
    static std::optional<AtSpiNode> shownProgram(AtSpiDriver &screenReader)
    {
        std::optional<AtSpiNode> found;
        QDeadlineTimer deadline(wait);
        while (!found && !deadline.hasExpired()) {
            for (const AtSpiNode &candidate : screenReader.children(
                     {QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")}))
                if (screenReader.name(candidate) == QLatin1String("Sorvane"))
                    found = candidate;
            if (!found)
                QTest::qWait(150);
        }
        return found;
    }

    // Starts the built program in the held session, its output to `log`.
    static void startProgram(QProcess &sorvane, const QProcessEnvironment &environment, const QString &log)
    {
        sorvane.setProcessEnvironment(environment);
        sorvane.setProcessChannelMode(QProcess::MergedChannels);
        sorvane.setStandardOutputFile(log);
        sorvane.start(buildDirectory() + QStringLiteral("/bin/sorvane"), {});
        QVERIFY(sorvane.waitForStarted(10000));
    }
    // Stops it, and shows what it said where the test failed.
    static void stopProgram(QProcess &sorvane, const QString &log)
    {
        sorvane::testing::stopProgram(sorvane);
        if (QTest::currentTestFailed())
            qInfo().noquote() << "The program said:\n" << readFile(log);
    }

    // What the GTK window logged: the clipboard texts it read, and "typed: " lines.
    QStringList readerLog() const
    {
        return QString::fromUtf8(readFile(runtime + QStringLiteral("/reader.log"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

};

} // namespace sorvane::testing
