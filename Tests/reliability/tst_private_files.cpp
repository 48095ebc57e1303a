/*
 * Checks that the program's folders and files stay readable only by their owner, even under a
 * umask of 022 that would otherwise leave them readable by everyone. Each test gets a fresh data
 * home from temporaryDataHome and a fresh config home through XDG_CONFIG_HOME in init, and cleanup
 * puts the umask back. One group writes through the real stores (history, conversations, settings,
 * the WAV writer and storedjson's atomic write) and checks their modes. The other loosens modes by
 * hand, or drops stray save copies, and then checks what AppPaths::secureAtStart tightens, removes
 * and leaves alone.
 */
#include "Platform/SettingsStore.h"
#include "Services/Command/AgentConversationStore.h"
#include "Services/Dictation/HistoryStore.h"
#include "Services/Dictation/WavFileWriter.h"
#include "Shared/AppPaths.h"
#include "Support/StoredJson.h"
#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

// Reads a path's permission bits, including setuid, setgid and sticky but not the file-type bits:
// a regular file with st_mode 0100600 gives 0600. Returns -1 when the path cannot be stat'ed.
int modeOf(const QString &path)
{
    // lstat, not stat, so a symbolic link's own mode is read and its target is not followed.
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

// Formats the mode in base 8 so failures read as "600" rather than 384. A missing path shows as
// "-1", which never matches.
QString octal(int mode)
{
    return QString::number(mode, 8);
}

} // namespace

class PrivateFilesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // umask returns the previous mask, which is kept so that cleanup can restore it for later
    // tests.
    void init()
    {
        // What a desktop session usually has: files readable by everyone unless we say otherwise.
        m_umask = ::umask(022);
        m_home = temporaryDataHome();
        m_config.reset(new QTemporaryDir);
        // Points the configuration folder into a temporary directory, so settings files land there
        // and not in the user's real configuration.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config->path()));
    }

    void cleanup()
    {
        ::umask(m_umask);
    }

    // Every path is made new here, so each 700 or 600 comes from the code that created it and not
    // from any later tightening.
    void newFoldersAndFilesAreTheOwnersOnly()
    {
        QVERIFY(AppPaths::prepare().ok());
        const QStringList folders{AppPaths::root(), AppPaths::models(), AppPaths::agentModels(), AppPaths::agentData(),
                                  AppPaths::agentAttachments(), AppPaths::recordings(), AppPaths::temporaryRecordings()};
        for (const QString &folder : folders)
            QCOMPARE(octal(modeOf(folder)), QStringLiteral("700"));

        HistoryStore history(HistoryStore::defaultOptions());
        history.insert(HistoryItem::make(QDateTime::currentDateTimeUtc(), QStringLiteral("every word"), 2, QStringLiteral("pocket")));
        AgentConversationStore conversations(AgentConversationStore::defaultOptions());
        conversations.createConversation(QUuid::createUuid(), QStringLiteral("Shorter"), {}, QStringLiteral("Editor"));
        JsonFileSettingsStore settings(JsonFileSettingsStore::defaultPath());
        settings.setValue(QStringLiteral("overlaySize"), QStringLiteral("Mini"));
        WavFileWriter recording;
        const QString recordingPath = AppPaths::temporaryRecordings() + QStringLiteral("/take.wav");
        QVERIFY(recording.open(recordingPath));
        QVERIFY(recording.finish());
        const QString screenshot = AppPaths::agentAttachments() + QStringLiteral("/screen.png");
        QVERIFY(storedjson::writeFileAtomically(screenshot, "png"));

        const QStringList files{AppPaths::history(), AppPaths::agentConversations(), JsonFileSettingsStore::defaultPath(),
                                recordingPath, screenshot};
        for (const QString &file : files)
            QCOMPARE(octal(modeOf(file)), QStringLiteral("600"));
        // The configuration root is made by the settings store, not by AppPaths::prepare, so it is
        // checked apart from the data folders.
        QCOMPARE(octal(modeOf(AppPaths::configRoot())), QStringLiteral("700"));
    }

    // The history file starts at 644. A single insert, which rewrites it, must leave it at 600.
    void aRewrittenFileIsTightened()
    {
        QVERIFY(writeFile(AppPaths::history(), "[]"));
        QVERIFY(QFile::setPermissions(AppPaths::history(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                               | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        HistoryStore history(HistoryStore::defaultOptions());
        history.insert(HistoryItem::make(QDateTime::currentDateTimeUtc(), QStringLiteral("text"), 1, QStringLiteral("pocket")));
        QCOMPARE(octal(modeOf(AppPaths::history())), QStringLiteral("600"));
    }

    void existingFoldersAndFilesAreTightenedAtStart()
    {
        const QString outside = m_home->filePath(QStringLiteral("shared.txt"));
        QVERIFY(writeFile(outside, "not ours"));
        QVERIFY(::chmod(QFile::encodeName(outside).constData(), 0644) == 0);
        QVERIFY(writeFile(AppPaths::history(), "[]"));
        QVERIFY(writeFile(AppPaths::agentAttachments() + QStringLiteral("/A/screen.png"), "png"));
        QVERIFY(writeFile(AppPaths::configRoot() + QStringLiteral("/settings.json"), "{}"));
        QVERIFY(QFile::link(outside, AppPaths::root() + QStringLiteral("/link")));
        const QStringList folders{AppPaths::root(), AppPaths::agentData(), AppPaths::agentAttachments(),
                                  AppPaths::agentAttachments() + QStringLiteral("/A"), AppPaths::configRoot()};
        const QStringList files{AppPaths::history(), AppPaths::agentAttachments() + QStringLiteral("/A/screen.png"),
                                AppPaths::configRoot() + QStringLiteral("/settings.json")};
        // Folders are opened to 755 and files to 644 first, so that secureAtStart has something to
        // change.
        for (const QString &path : folders)
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0755) == 0);
        for (const QString &path : files)
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);

        AppPaths::secureAtStart();

        for (const QString &path : folders)
            QCOMPARE(octal(modeOf(path)), QStringLiteral("700"));
        for (const QString &path : files)
            QCOMPARE(octal(modeOf(path)), QStringLiteral("600"));
        // A link is left as it is, and what it points to too.
        QCOMPARE(octal(modeOf(outside)), QStringLiteral("644"));
    }

    // A name counts as a left-over only with a non-empty file name, then ".sorvane-save-", then
    // exactly six characters. Five or seven characters fail, and so does a bare suffix.
    void leftOverSaveCopiesAreRecognised_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("leftOver");
        QTest::newRow("history") << "history.json.sorvane-save-AbCdEf" << true;
        QTest::newRow("conversations") << "conversations.json.sorvane-save-qWeRtY" << true;
        QTest::newRow("custom models") << "custom-models.json.sorvane-save-ZZZZZZ" << true;
        QTest::newRow("settings") << "settings.json.sorvane-save-abc123" << true;
        QTest::newRow("a screenshot") << "2B0C.png.sorvane-save-abc123" << true;
        QTest::newRow("the file itself") << "history.json" << false;
        QTest::newRow("a file set aside") << "history.json.unreadable-20260131-091500" << false;
        QTest::newRow("five characters") << "history.json.sorvane-save-AbCdE" << false;
        QTest::newRow("seven characters") << "history.json.sorvane-save-AbCdEfG" << false;
        QTest::newRow("no file name") << ".sorvane-save-AbCdEf" << false;
        // Copies a user could have made keep their names, six characters or not.
        QTest::newRow("a user's backup") << "history.json.backup" << false;
        QTest::newRow("a user's copy of the settings") << "settings.json.bak001" << false;
        QTest::newRow("a user's copy of the conversations") << "conversations.json.before" << false;
    }

    void leftOverSaveCopiesAreRecognised()
    {
        QFETCH(QString, name);
        QFETCH(bool, leftOver);
        QCOMPARE(AppPaths::isLeftOverSaveCopy(name), leftOver);
    }

    // The kept list holds names that would match, placed in the temporary homes outside the
    // program's folders, as well as names that do not match inside them. Removal must depend on
    // both the folder and the name.
    void leftOverSaveCopiesAreRemovedAtStartOnlyInOurFolders()
    {
        const QStringList removed{AppPaths::root() + QStringLiteral("/history.json.sorvane-save-AbCdEf"),
                                  AppPaths::agentData() + QStringLiteral("/conversations.json.sorvane-save-GhIjKl"),
                                  AppPaths::agentData() + QStringLiteral("/custom-models.json.sorvane-save-MnOpQr"),
                                  AppPaths::configRoot() + QStringLiteral("/settings.json.sorvane-save-StUvWx")};
        const QStringList kept{AppPaths::history(), AppPaths::root() + QStringLiteral("/history.json.unreadable-20260131-091500"),
                               AppPaths::root() + QStringLiteral("/notes.json.AbCdEf"),
                               m_home->filePath(QStringLiteral("history.json.sorvane-save-AbCdEf")),
                               m_config->filePath(QStringLiteral("settings.json.sorvane-save-AbCdEf"))};
        for (const QString &path : removed + kept)
            QVERIFY(writeFile(path, "[]"));

        AppPaths::secureAtStart();

        for (const QString &path : removed)
            QVERIFY2(!QFile::exists(path), qPrintable(path));
        for (const QString &path : kept)
            QVERIFY2(QFile::exists(path), qPrintable(path));
    }

private:
    // Holds the umask that was in place before init, restored in cleanup. The 022 is only a
    // starting value until init runs.
    mode_t m_umask = 022;
    // The data home, replaced in each init. It also serves as the outside location for the link
    // target and for stray copies that must be kept.
    std::unique_ptr<QTemporaryDir> m_home;
    // The configuration home, replaced in each init, whose path is exported as XDG_CONFIG_HOME.
    std::unique_ptr<QTemporaryDir> m_config;
};

QTEST_GUILESS_MAIN(PrivateFilesTest)
#include "tst_private_files.moc"
