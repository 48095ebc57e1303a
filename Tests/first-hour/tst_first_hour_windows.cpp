// The built program's own window as a new user meets it in the test session: a
// Dictation started from Home copies its text rather than claiming a paste into
// Sorvane itself; every menu of the menu bar opens on a click; a sheet closes with Esc
// and with a click beside it. Driven with the pointer and keys, read over the
// accessibility bus.
#include "../real-apps/RealApps.h"

#include <QStandardPaths>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

constexpr int wait = 30000;
// ATSPI_ROLE_MENU_BAR, which Qt gives the menu bar and its titles alike.
constexpr quint32 menuBarRole = 34;

QString clipboardText()
{
    const auto text = runTool(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                                        QStringLiteral("clipboard")});
    return text ? QString::fromUtf8(*text) : QString();
}

} // namespace

class FirstHourWindowsTest : public QObject {
    Q_OBJECT

    AtSpiDriver m_atspi;
    QTemporaryDir m_home;
    std::unique_ptr<SorvaneProgram> m_sorvane;
    std::optional<AtSpiNode> m_application;
    QString m_tone;
    const QString m_transcript = QStringLiteral("Copied from Home.");

    bool shows(const QString &text)
    {
        if (m_atspi.waitFor(*m_application, m_atspi.named(text), wait))
            return true;
        qWarning().noquote() << "not shown:" << text << "among:\n" << m_atspi.dump(*m_application);
        return false;
    }
    bool gone(const QString &text)
    {
        QDeadlineTimer deadline(wait);
        while (m_atspi.find(*m_application, m_atspi.named(text)) && !deadline.hasExpired())
            QTest::qWait(100);
        return !m_atspi.find(*m_application, m_atspi.named(text));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!displayAndMicrophoneProvided())
            return;
        for (const char *tool : {"xdotool", "xclip", "sox", "paplay", "pactl"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
        QVERIFY(accessibilityBusOn());
        QVERIFY2(m_atspi.connect(), "no accessibility bus");
        m_tone = m_home.filePath(QStringLiteral("tone.wav"));
        QVERIFY(writeTone(m_tone));

        m_sorvane = std::make_unique<SorvaneProgram>(m_home);
        QVERIFY(m_sorvane->prepare());
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        QVERIFY(m_sorvane->start(m_transcript, false, extra));
        m_application = m_atspi.application(QStringLiteral("Sorvane"), wait);
        QVERIFY2(m_application, "the program never appeared on the accessibility bus");
        QVERIFY(bringWindowToFront(shownWindowOf(m_sorvane->process.processId())));
    }
    void cleanupTestCase() { m_sorvane.reset(); }

    // Started and finished with Home's button, Sorvane's own window in front: the text
    // is on the clipboard and the overlay says it was copied, with the key that pastes.
    void startDictationFromHomeIsCopied()
    {
        const int streamsBefore = recordingStreams();
        QVERIFY(streamsBefore >= 0);
        QVERIFY(m_atspi.clickButton(*m_application, QStringLiteral("Start dictation"), wait));
        QTRY_VERIFY_WITH_TIMEOUT(recordingStreams() > streamsBefore, wait);
        // The overlay's text, read again and again from here on: its result shows only briefly.
        const auto overlay = m_atspi.waitFor(*m_application, [&](const AtSpiNode &node) {
            return m_atspi.name(node).startsWith(QLatin1String("Listening. "));
        }, wait);
        QVERIFY(overlay);
        QCOMPARE(QProcess::execute(QStringLiteral("paplay"),
                                   {QStringLiteral("--device=") + qEnvironmentVariable("SORVANE_TEST_PULSE_SINK"), m_tone}),
                 0);
        QVERIFY(m_atspi.clickButton(*m_application, QStringLiteral("Finish dictation"), wait));
        QString said;
        QDeadlineTimer deadline(wait);
        while (!said.startsWith(QLatin1String("Copied")) && !said.startsWith(QLatin1String("Pasted"))
               && !deadline.hasExpired()) {
            QTest::qWait(20);
            said = m_atspi.name(*overlay);
        }
        QCOMPARE(said, QStringLiteral("Copied to clipboard. Press Ctrl+V to paste"));
        QCOMPARE(clipboardText(), m_transcript);
        QTRY_VERIFY_WITH_TIMEOUT(!overlayShown(), wait);
    }

    // Each menu of the menu bar opens under the pointer's click and closes with Esc.
    void everyMenuOpensOnAClick_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("entry");
        QTest::newRow("Sorvane") << "Sorvane" << "About Sorvane";
        QTest::newRow("Dictation") << "Dictation" << "Start Dictation (Alt+Space)";
        QTest::newRow("Command") << "Command" << "Open Current Conversation";
    }
    void everyMenuOpensOnAClick()
    {
        QFETCH(QString, menu);
        QFETCH(QString, entry);
        QVERIFY(bringWindowToFront(shownWindowOf(m_sorvane->process.processId())));
        // The menu bar's title, not the window of the same name.
        const auto title = m_atspi.waitFor(*m_application, [&](const AtSpiNode &node) {
            return m_atspi.role(node) == menuBarRole && m_atspi.name(node) == menu;
        }, wait);
        QVERIFY(title);
        QVERIFY(m_atspi.click(*title));
        QVERIFY(shows(entry));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        QVERIFY(gone(entry));
    }

    // The speech-model sheet closes with Esc, and with a click beside it.
    void aSheetClosesWithEscapeAndAClickOutside()
    {
        QVERIFY(bringWindowToFront(shownWindowOf(m_sorvane->process.processId())));
        QVERIFY(m_atspi.clickButton(*m_application, QStringLiteral("Models"), wait));
        // The sheet's own button.
        const QString done = QStringLiteral("Done");
        QVERIFY(m_atspi.clickButton(*m_application, QStringLiteral("Change speech model"), wait));
        QVERIFY(shows(done));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        QVERIFY(gone(done));

        QVERIFY(m_atspi.clickButton(*m_application, QStringLiteral("Change speech model"), wait));
        QVERIFY(shows(done));
        // Near the window's left edge, halfway down: beside the sheet, which is centred
        // and narrower than the window.
        const auto geometry = runTool(QStringLiteral("xdotool"),
                                      {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                                       QString::number(shownWindowOf(m_sorvane->process.processId()))});
        QVERIFY(geometry);
        QMap<QString, int> values;
        for (const QString &line : QString::fromUtf8(*geometry).split(QLatin1Char('\n')))
            values.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1).toInt());
        QVERIFY(values.value(QStringLiteral("WIDTH")) > 0);
        QVERIFY(clickOnScreen(QPoint(values.value(QStringLiteral("X")) + 20,
                                     values.value(QStringLiteral("Y")) + values.value(QStringLiteral("HEIGHT")) / 2), 1));
        QVERIFY(gone(done));
    }
};

QTEST_GUILESS_MAIN(FirstHourWindowsTest)
#include "tst_first_hour_windows.moc"
