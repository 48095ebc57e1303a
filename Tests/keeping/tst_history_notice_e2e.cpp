// The built program on the test desktop, read as a screen reader does: a damaged history
// and conversations file are told on History as soon as the program has read them, with
// where each damaged copy was kept, and the copies the user keeps beside them survive the
// start; the earlier product's settings are not read once migrated; a Dictation whose history save meets a full disk
// (the preloaded ENOSPC shim) is told there too, with the system's reason.
#include "../real-apps/RealApps.h"
#include "Dictation/HistoryItem.h"
#include "Support/StoredFile.h"

#include <QStandardPaths>

#include <sys/stat.h>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

constexpr int wait = 30000;
const QString heard = QStringLiteral("Kept in memory");
const QString noticeName = QStringLiteral("History's files");
const QByteArray damage = "[{\"id\": \"half a record";

QStringList setAside(const QString &file)
{
    const QFileInfo info(file);
    QStringList found;
    for (const QString &name : info.dir().entryList({info.fileName() + QStringLiteral(".unreadable-*")}, QDir::Files))
        found.append(info.dir().filePath(name));
    return found;
}

} // namespace

class HistoryNoticeEndToEndTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    AtSpiDriver m_atspi;
    AtSpiClient m_screenReader;
    std::unique_ptr<SorvaneProgram> m_sorvane;
    std::optional<AtSpiNode> m_application;

    bool startSorvane(const QProcessEnvironment &extra = {})
    {
        QProcessEnvironment environment = extra;
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        if (!m_sorvane->start(heard, false, environment))
            return false;
        m_application = m_atspi.application(QStringLiteral("Sorvane"), wait);
        return m_application.has_value();
    }

    bool openHistory()
    {
        const auto history = m_atspi.waitFor(*m_application, [&](const AtSpiNode &node) {
            return m_atspi.role(node) == AtSpiDriver::rolePushButton && m_atspi.name(node) == QLatin1String("History");
        }, wait);
        return history && m_screenReader.press(*history);
    }

    // What History's notice says once it says `expected`; what it last said otherwise.
    QString noticeOnHistory(const QString &expected)
    {
        QString said;
        const auto found = m_atspi.waitFor(*m_application, [&](const AtSpiNode &node) {
            if (m_atspi.name(node) != noticeName)
                return false;
            said = m_atspi.description(node);
            return said == expected;
        }, wait);
        if (!found)
            qWarning().noquote() << "History's notice reads" << said << "among:\n" << m_atspi.dump(*m_application);
        return said;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!displayAndMicrophoneProvided())
            return;
        for (const char *tool : {"xdotool", "sox", "paplay", "pactl"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
        QVERIFY(m_atspi.connect());
        QVERIFY(m_screenReader.connect());
        // A Dictation pastes through the accessibility bus.
        QVERIFY(accessibilityBusOn());
    }

    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        m_sorvane = std::make_unique<SorvaneProgram>(*m_home);
        QVERIFY(m_sorvane->prepare());
    }

    void cleanup()
    {
        m_sorvane.reset();
        m_application.reset();
        xdotool({QStringLiteral("keyup"), QStringLiteral("alt+space")});
    }

    void damagedFilesAreToldOnHistoryWhenRead()
    {
        QVERIFY(writeFile(AppPaths::history(), damage));
        QVERIFY(writeFile(AppPaths::agentConversations(), damage));
        // Copies the user keeps beside the files, one with six letters after the name.
        const QStringList users{AppPaths::history() + QStringLiteral(".backup"),
                                AppPaths::agentConversations() + QStringLiteral(".before"),
                                m_sorvane->configHome() + QStringLiteral("/Sorvane/settings.json.bak001"),
                                AppPaths::history() + QStringLiteral(".AbCdEf")};
        for (const QString &path : users)
            QVERIFY(writeFile(path, "the user's own copy"));
        QVERIFY2(startSorvane(), "the program did not start");

        // Set aside on reading, before anything is saved.
        QTRY_COMPARE_WITH_TIMEOUT(setAside(AppPaths::history()).size(), 1, wait);
        QTRY_COMPARE_WITH_TIMEOUT(setAside(AppPaths::agentConversations()).size(), 1, wait);
        const QString history = setAside(AppPaths::history()).first();
        const QString conversations = setAside(AppPaths::agentConversations()).first();
        QCOMPARE(readFile(history), damage);
        QCOMPARE(readFile(conversations), damage);

        QVERIFY(openHistory());
        const QString expected = StoredFile::setAsideMessage(QStringLiteral("history"), history) + QLatin1Char('\n')
            + StoredFile::setAsideMessage(QStringLiteral("conversations"), conversations);
        QCOMPARE(noticeOnHistory(expected), expected);

        // The start kept every copy the user made.
        for (const QString &path : users)
            QCOMPARE(readFile(path), QByteArray("the user's own copy"));
    }

    // Once migrated, the earlier product's settings file is never read again: here it is a
    // pipe that no one writes, which would hold up a start that opened it.
    void theEarlierSettingsAreNotReadOnceMigrated()
    {
        {
            JsonFileSettingsStore settings(m_sorvane->configHome() + QStringLiteral("/Sorvane/settings.json"));
            settings.setValue(QStringLiteral("didMigrateProductIdentityToSorvane"), true);
        }
        const QString legacy = m_sorvane->configHome() + QStringLiteral("/Brivel Plus/settings.json");
        QVERIFY(QDir().mkpath(QFileInfo(legacy).path()));
        QCOMPARE(::mkfifo(QFile::encodeName(legacy).constData(), 0600), 0);
        QVERIFY2(startSorvane(), "the program did not start: it read the earlier settings");
        QVERIFY(m_atspi.waitFor(*m_application, m_atspi.named(QStringLiteral("History")), wait));
    }

    void aFullDiskIsToldOnHistory()
    {
        // A long history, whose next copy needs more room than a recording does.
        QJsonArray records;
        for (int i = 0; i < 600; ++i)
            records.append(HistoryItem::make(QDateTime::currentDateTimeUtc().addDays(-30).addSecs(-i),
                                             QString(4000, QLatin1Char('w')), 1, QStringLiteral("pocket"))
                               .toJson());
        const QByteArray before = QJsonDocument(records).toJson();
        QVERIFY(writeFile(AppPaths::history(), before));
        // The shim's disk is the data folder: room until the test takes it away.
        const QString budget = m_home->filePath(QStringLiteral("disk-budget"));
        QVERIFY(writeFile(budget, "unlimited"));
        QProcessEnvironment disk;
        disk.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(SORVANE_ENOSPC_SHIM));
        disk.insert(QStringLiteral("SORVANE_ENOSPC_FOLDER"), AppPaths::root());
        disk.insert(QStringLiteral("SORVANE_ENOSPC_BUDGET_FILE"), budget);
        QVERIFY2(startSorvane(disk), "the program did not start");

        // Room for the recording, not for the history's new copy.
        QVERIFY(writeFile(budget, QByteArray::number(before.size() / 2)));
        {
            TargetWindow target;
            QVERIFY2(target.start(), "the text field's window did not open");
            QVERIFY(bringWindowToFront(target.window));
            const QString tone = m_home->filePath(QStringLiteral("tone.wav"));
            QVERIFY(writeTone(tone));
            QVERIFY(speakBetweenPresses(QStringLiteral("alt+space"), tone));
            QTRY_COMPARE_WITH_TIMEOUT(target.text, heard, wait);
        }
        QVERIFY(openHistory());
        const QString expected = StoredFile::writeFailureMessage(QStringLiteral("history"),
                                                                 QStringLiteral("No space left on device"));
        QCOMPARE(noticeOnHistory(expected), expected);
        // The dictation is listed all the same, and the file on disk is the earlier one, whole.
        QVERIFY(m_atspi.waitFor(*m_application, m_atspi.named(heard), wait));
        QCOMPARE(readFile(AppPaths::history()), before);
    }
};

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication application(argc, argv);
    HistoryNoticeEndToEndTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_history_notice_e2e.moc"
