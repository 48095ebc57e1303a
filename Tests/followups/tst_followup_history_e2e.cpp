// The built program on the test desktop, read and pressed as a screen reader does: while
// a Command answers in a conversation, History's delete button of that conversation says
// why it waits, and pressing it deletes nothing; once the answer is in, the button works
// again and deletes the conversation.
#include "../real-apps/RealApps.h"

#include <QStandardPaths>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

constexpr int wait = 30000;
const QString fieldText = QStringLiteral("Dear team, the meeting moves to Friday.");
const QString whyItWaits = QStringLiteral("Command is still working on this conversation.");

// The messages of the one stored conversation; none while there is not exactly one.
QJsonArray storedMessages()
{
    const QJsonArray conversations = QJsonDocument::fromJson(readFile(AppPaths::agentConversations())).array();
    return conversations.size() == 1 ? conversations.first().toObject().value(QStringLiteral("messages")).toArray()
                                     : QJsonArray();
}

} // namespace

class FollowUpHistoryTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    AtSpiDriver m_atspi;
    AtSpiClient m_screenReader;
    std::unique_ptr<SorvaneProgram> m_sorvane;
    // The Command's answer comes once this process has ended.
    QProcess m_holder;

    std::optional<AtSpiNode> deleteButton(const AtSpiNode &application)
    {
        return m_atspi.waitFor(application, [&](const AtSpiNode &node) {
            return m_atspi.role(node) == AtSpiDriver::rolePushButton && m_atspi.name(node) == QLatin1String("Delete");
        }, wait);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!displayAndMicrophoneProvided())
            return;
        for (const char *tool : {"xdotool", "sox", "paplay", "pactl", "dbus-send", "cat"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
        QVERIFY(m_home.isValid());
        QVERIFY(m_atspi.connect());
        QVERIFY(m_screenReader.connect());
        // Command reads the selection through the accessibility bus.
        QVERIFY(accessibilityBusOn());
    }

    void cleanup()
    {
        m_sorvane.reset();
        m_holder.kill();
        m_holder.waitForFinished(5000);
        xdotool({QStringLiteral("keyup"), QStringLiteral("alt+shift+space")});
    }

    void deletingWaitsForTheCommand()
    {
        m_holder.start(QStringLiteral("cat"), {});
        QVERIFY(m_holder.waitForStarted(10000));
        m_sorvane = std::make_unique<SorvaneProgram>(m_home);
        QVERIFY(m_sorvane->prepare());
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        // The fake runtime answers "waited" once the holder has ended.
        QVERIFY2(m_sorvane->start(QStringLiteral("wait-exit pid=%1").arg(m_holder.processId()), false, extra),
                 "the program did not start");
        const auto application = m_atspi.application(QStringLiteral("Sorvane"), wait);
        QVERIFY2(application, "the program never appeared on the accessibility bus");

        TargetWindow target;
        QVERIFY2(target.start(fieldText, 11, 27, true), "the text field's window did not open");
        QVERIFY(bringWindowToFront(target.window));
        const QString tone = m_home.filePath(QStringLiteral("tone.wav"));
        QVERIFY(writeTone(tone));
        QVERIFY(speakBetweenPresses(QStringLiteral("alt+shift+space"), tone));
        // Heard and stored; the runtime holds the answer back.
        QTRY_COMPARE_WITH_TIMEOUT(storedMessages().size(), 1, wait);

        const auto history = m_atspi.waitFor(*application, [&](const AtSpiNode &node) {
            return m_atspi.role(node) == AtSpiDriver::rolePushButton && m_atspi.name(node) == QLatin1String("History");
        }, wait);
        QVERIFY2(history, qPrintable(m_atspi.dump(*application)));
        QVERIFY(m_screenReader.press(*history));

        auto trash = deleteButton(*application);
        QVERIFY2(trash, qPrintable(m_atspi.dump(*application)));
        QTRY_COMPARE_WITH_TIMEOUT(m_atspi.description(*trash), whyItWaits, wait);
        // Pressed anyway (Qt 6.4 does not tell the accessibility bus that it is disabled),
        // it deletes nothing, then or later.
        m_screenReader.press(*trash);

        // The answer comes and is kept; the button works again.
        m_holder.closeWriteChannel();
        QVERIFY(m_holder.waitForFinished(wait));
        QTRY_COMPARE_WITH_TIMEOUT(storedMessages().size(), 2, wait);
        QCOMPARE(storedMessages().last().toObject().value(QStringLiteral("text")).toString(), QStringLiteral("waited"));
        trash = deleteButton(*application);
        QVERIFY(trash);
        QTRY_COMPARE_WITH_TIMEOUT(m_atspi.description(*trash), QString(), wait);
        QVERIFY(m_screenReader.press(*trash));
        QTRY_COMPARE_WITH_TIMEOUT(storedIds(AppPaths::agentConversations()).value_or(QSet<QString>{QString()}).size(), 0,
                                  wait);
    }
};

QTEST_GUILESS_MAIN(FollowUpHistoryTest)
#include "tst_followup_history_e2e.moc"
