// Copies the user made beside our stored files are theirs: the start removes only the
// copies our own saves leave behind, and a save leaves nothing but the file.

#include "Platform/SettingsStore.h"
#include "Services/Command/AgentConversationStore.h"
#include "Services/Dictation/HistoryStore.h"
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

// Returns the permission bits of the path itself, since lstat does not follow a link, or -1 when
// the path cannot be examined. The 0777 mask drops the file-type bits.
int modeOf(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 0777);
}

} // namespace

class UserCopiesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        m_home = temporaryDataHome();
        m_config.reset(new QTemporaryDir);
        // Points the standard config home at a fresh folder, so anything placed under it stays
        // inside this test's space.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config->path()));
        // prepare() must succeed before any test writes under the app's paths.
        QVERIFY(AppPaths::prepare().ok());
    }

    void theStartKeepsTheUsersCopiesAndRemovesOnlyOurs()
    {
        // What a user keeps beside the files: any name, six letters or digits included.
        const QStringList users{AppPaths::root() + QStringLiteral("/history.json.backup"),
                                AppPaths::root() + QStringLiteral("/history.json.old123"),
                                AppPaths::agentData() + QStringLiteral("/conversations.json.before"),
                                AppPaths::agentData() + QStringLiteral("/custom-models.json.AbCdEf"),
                                AppPaths::configRoot() + QStringLiteral("/settings.json.bak001")};
        // What a save of ours cut short leaves: the name the save gives its copy.
        QStringList ours;
        // Each leftover is named the way a save names its copy: the file name, saveCopyMark, then
        // six characters. The user's names above also end in six letters or digits but lack the
        // mark, so only the mark tells the two apart.
        for (const QString &file : QStringList{AppPaths::history(), AppPaths::agentConversations(),
                                               AppPaths::configRoot() + QStringLiteral("/settings.json")})
            ours.append(file + QString::fromLatin1(storedjson::saveCopyMark) + QStringLiteral("Xy12Ab"));
        for (const QString &path : users)
            QVERIFY(writeFile(path, "kept by the user: " + QFile::encodeName(path)));
        for (const QString &path : ours)
            QVERIFY(writeFile(path, "[half a save"));

        // Runs after both sets of files exist, so this single cleanup call has to tell them apart.
        AppPaths::secureAtStart();

        for (const QString &path : users) {
            QVERIFY2(QFile::exists(path), qPrintable(path));
            // The contents are compared too, so a user's copy that was rewritten instead of kept
            // would fail.
            QCOMPARE(readFile(path), "kept by the user: " + QFile::encodeName(path));
        }
        for (const QString &path : ours)
            QVERIFY2(!QFile::exists(path), qPrintable(path));
    }

    void everySaveLeavesOnlyItsFileOwnerOnly()
    {
        ::umask(022);
        {
            HistoryStore history(HistoryStore::defaultOptions());
            HistoryItem item;
            item.id = QUuid::createUuid();
            item.createdAt = QDateTime::currentDateTimeUtc();
            item.text = QStringLiteral("a dictation");
            item.modelID = QStringLiteral("pocket");
            history.insert(item, HistoryStore::Write::Now);
            AgentConversationStore conversations(AgentConversationStore::defaultOptions());
            conversations.createConversation(QUuid::createUuid(), QStringLiteral("Shorter"), {}, QStringLiteral("Editor"));
            JsonFileSettingsStore settings(JsonFileSettingsStore::defaultPath());
            settings.setValue(QStringLiteral("overlaySize"), QStringLiteral("Mini"));
            // Two saves of the same key, so a copy left by either save would show up among the
            // folder's files.
            settings.setValue(QStringLiteral("overlaySize"), QStringLiteral("Classic"));
        }
        const QStringList files{AppPaths::history(), AppPaths::agentConversations(), JsonFileSettingsStore::defaultPath()};
        for (const QString &file : files) {
            QCOMPARE(modeOf(file), 0600);
            // Hidden is included so dot-files are listed as well. The file itself must be the only
            // entry.
            const QStringList beside = QDir(QFileInfo(file).path()).entryList(QDir::Files | QDir::Hidden);
            QCOMPARE(beside, QStringList{QFileInfo(file).fileName()});
        }
        // What the settings file holds is the last save, whole.
        const JsonFileSettingsStore reread(JsonFileSettingsStore::defaultPath(), JsonFileSettingsStore::Mode::ReadOnly);
        // The value from the second save, not the first, must be the one stored.
        QCOMPARE(reread.stringValue(QStringLiteral("overlaySize")), QStringLiteral("Classic"));
    }

    void aSaveThatCannotTakeTheNameLeavesNoCopy()
    {
        // A folder where the file should be: the rename fails, with the system's reason,
        // and the copy written for it goes.
        const QString path = AppPaths::root() + QStringLiteral("/blocked.json");
        // A folder with a child in it occupies the target name, so renaming the written copy onto
        // that name fails.
        QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
        QString error;
        QVERIFY(!storedjson::writeFileAtomically(path, "content", &error));
        QVERIFY2(!error.isEmpty(), "no reason given");
        const QStringList beside = QDir(AppPaths::root()).entryList(QDir::Files | QDir::Hidden);
        // The filter matches any name that contains blocked.json, which catches the copy whatever
        // suffix it got. QDir::Files leaves the folder itself out of the list.
        QVERIFY2(beside.filter(QStringLiteral("blocked.json")).isEmpty(), qPrintable(beside.join(u' ')));
    }

private:
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QTemporaryDir> m_config;
};

QTEST_GUILESS_MAIN(UserCopiesTest)
#include "tst_user_copies.moc"
