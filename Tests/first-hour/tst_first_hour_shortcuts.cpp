// The built program on a desktop whose window manager keeps its default key bindings
// (openbox holds Alt+Space for its window menu): the welcome page and Home say that the
// Dictation shortcut is not available, Home's "Change" leads to its recorder, and
// another combination recorded there clears it at once. Driven through the
// accessibility bus and the pointer, as a user with assistive technology would.
#include "../real-apps/RealApps.h"
#include "Shared/KeyboardShortcutSetting.h"
#include "../e2e/WindowManagerKeyBindings.h"

using namespace sorvane;
using namespace sorvane::testing;

namespace {

constexpr int wait = 30000;
const QString refusal = QStringLiteral("In use by another program");

// A shortcut of the settings file, as the recorder shows it.
QString storedShortcut(const QString &configHome, const char *key)
{
    const JsonFileSettingsStore settings(configHome + QStringLiteral("/Sorvane/settings.json"),
                                         JsonFileSettingsStore::Mode::ReadOnly);
    return KeyboardShortcutSetting::load(settings, QLatin1String(key), {}).displayName();
}

} // namespace

class FirstHourShortcutsTest : public QObject {
    Q_OBJECT

    AtSpiDriver m_atspi;
    DefaultKeyBindings m_bindings;
    // The bus name of the copy the test before started, which may linger in the registry.
    QString m_lastService;

    // The program in a home of its own, on the accessibility bus.
    std::optional<AtSpiNode> start(SorvaneProgram &sorvane)
    {
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        if (!sorvane.start(QStringLiteral("Hello."), false, extra))
            return std::nullopt;
        std::optional<AtSpiNode> application;
        QDeadlineTimer deadline(wait);
        while ((!(application = m_atspi.application(QStringLiteral("Sorvane"), 1000))
                || application->service == m_lastService)
               && !deadline.hasExpired())
            QTest::qWait(100);
        if (!application || application->service == m_lastService)
            return std::nullopt;
        m_lastService = application->service;
        return application;
    }

    bool shows(const AtSpiNode &application, const QString &text)
    {
        if (m_atspi.waitFor(application, m_atspi.named(text), wait))
            return true;
        qWarning().noquote() << "not shown:" << text << "among:\n" << m_atspi.dump(application);
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!displayAndMicrophoneProvided())
            return;
        QVERIFY(accessibilityBusOn());
        QVERIFY2(m_atspi.connect(), "no accessibility bus");
        QVERIFY2(m_bindings.use(wait), "the window manager does not hold Alt+Space");
    }
    void cleanupTestCase() { QVERIFY(m_bindings.restore(wait)); }

    // A new user's first page promises no shortcut the desktop took.
    void theWelcomePageSaysTheShortcutIsNotAvailable()
    {
        QTemporaryDir home;
        SorvaneProgram sorvane(home);
        const auto application = start(sorvane);
        QVERIFY2(application, "the program never appeared on the accessibility bus");
        QVERIFY(shows(*application, QStringLiteral("Alt+Space \u00b7 Toggle")));
        QVERIFY(shows(*application, QStringLiteral("Not available: in use by another program")));
        QVERIFY(shows(*application, QStringLiteral("Change it later in Settings \u203a Shortcuts.")));
    }

    // Home: the readiness and the headline say the shortcut is not available, "Needs you"
    // has its item; "Change" starts its recorder, and Ctrl+Alt+D recorded there takes
    // the item away and makes Home ready.
    void homeSaysSoUntilAnotherShortcutIsRecorded()
    {
        QTemporaryDir home;
        SorvaneProgram sorvane(home);
        QVERIFY(sorvane.prepare());
        const auto application = start(sorvane);
        QVERIFY2(application, "the program never appeared on the accessibility bus");
        // The readiness line and the headline.
        QVERIFY(shows(*application, QStringLiteral("Shortcut needed")));
        QVERIFY(shows(*application, QStringLiteral("Shortcut unavailable")));
        QVERIFY(shows(*application, QStringLiteral("Alt+Space: in use by another program. Change it below, or start "
                                                   "dictation with the button.")));
        const auto item = m_atspi.waitFor(*application, m_atspi.named(QStringLiteral("Dictate shortcut Alt+Space")), wait);
        QVERIFY(item);
        QCOMPARE(m_atspi.description(*item), refusal);

        QVERIFY(m_atspi.clickButton(*application, QStringLiteral("Change"), wait));
        QVERIFY(shows(*application, QStringLiteral("Press keys\u2026")));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+d")}));
        QTRY_COMPARE_WITH_TIMEOUT(storedShortcut(sorvane.configHome(), "toggleShortcut"), QStringLiteral("Ctrl+Alt+D"), wait);
        QTRY_VERIFY_WITH_TIMEOUT(!m_atspi.find(*application, m_atspi.named(refusal)), wait);

        QVERIFY(m_atspi.clickButton(*application, QStringLiteral("Home"), wait));
        QVERIFY(shows(*application, QStringLiteral("Ctrl+Alt+D")));
        QVERIFY(shows(*application, QStringLiteral("Ready")));
        QVERIFY(!m_atspi.find(*application, m_atspi.named(QStringLiteral("Shortcut unavailable"))));
        QVERIFY(!m_atspi.find(*application, m_atspi.named(QStringLiteral("Dictate shortcut Alt+Space"))));
        QVERIFY(!m_atspi.find(*application, m_atspi.named(QStringLiteral("Change"))));
    }
};

QTEST_GUILESS_MAIN(FirstHourShortcutsTest)
#include "tst_first_hour_shortcuts.moc"
