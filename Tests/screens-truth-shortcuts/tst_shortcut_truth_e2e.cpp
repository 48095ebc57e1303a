// The built program on the test desktop, driven as a user with assistive technology
// drives it (the accessibility bus, the pointer, the keyboard): a combination recorded
// for Dictate that Command held is told under Dictate's recorder and counted on Home;
// with the window manager holding Alt+Space, History's empty line does not offer it, and
// Home's "Change" of a refused profile shortcut shows its recorder before it captures;
// "Allow" with the desktop's accessibility off brings the program's windows onto the
// accessibility bus without a restart.
#include "../e2e/WindowManagerKeyBindings.h"
#include "../real-apps/RealApps.h"
#include "Command/AgentSettings.h"
#include "Shared/KeyboardShortcutSetting.h"
#include "Support/StoredJson.h"

using namespace sorvane;
using namespace sorvane::testing;

namespace {

constexpr int wait = 30000;

QString settingsFile(const SorvaneProgram &sorvane)
{
    return sorvane.configHome() + QStringLiteral("/Sorvane/settings.json");
}

KeyboardShortcutSetting keys(quint32 keyCode, const char *label, bool option, bool control, bool shift)
{
    KeyboardShortcutSetting value;
    value.keyCode = keyCode;
    value.keyLabel = QString::fromLatin1(label);
    value.option = option;
    value.control = control;
    value.shift = shift;
    return value;
}

// The desktop's accessibility switch (org.a11y.Status.IsEnabled), as a fresh desktop has
// it off and "Allow" turns it on.
bool setAccessibilityStatus(bool on)
{
    return runTool(QStringLiteral("dbus-send"),
                   {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.a11y.Bus"),
                    QStringLiteral("/org/a11y/bus"), QStringLiteral("org.freedesktop.DBus.Properties.Set"),
                    QStringLiteral("string:org.a11y.Status"), QStringLiteral("string:IsEnabled"),
                    QStringLiteral("variant:boolean:") + (on ? QStringLiteral("true") : QStringLiteral("false"))})
        .has_value();
}
bool accessibilityStatusOn()
{
    const auto reply = runTool(QStringLiteral("dbus-send"),
                               {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                                QStringLiteral("string:org.a11y.Status"), QStringLiteral("string:IsEnabled")});
    return reply && reply->contains("boolean true");
}

// Where the X server has a window on the screen.
std::optional<QRect> windowRect(quint64 window)
{
    const auto geometry = runTool(QStringLiteral("xdotool"),
                                  {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)});
    if (!geometry)
        return std::nullopt;
    QHash<QByteArray, int> values;
    for (const QByteArray &line : geometry->split('\n'))
        if (const QList<QByteArray> pair = line.trimmed().split('='); pair.size() == 2)
            values.insert(pair[0], pair[1].toInt());
    for (const char *key : {"X", "Y", "WIDTH", "HEIGHT"})
        if (!values.contains(key))
            return std::nullopt;
    return QRect(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]);
}

} // namespace

class ShortcutTruthE2eTest : public QObject {
    Q_OBJECT

    AtSpiDriver m_atspi;
    // The bus name of the copy the test before started, which may linger in the registry.
    QString m_lastService;

    // The program on the accessibility bus, read however the desktop's switch stands
    // (QT_LINUX_ACCESSIBILITY_ALWAYS_ON).
    std::optional<AtSpiNode> start(SorvaneProgram &sorvane)
    {
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        if (!sorvane.start(QStringLiteral("Hello."), false, extra))
            return std::nullopt;
        return joined(wait);
    }
    // The program's entry on the accessibility bus, a new one (not the last copy's).
    std::optional<AtSpiNode> joined(int timeoutMs)
    {
        std::optional<AtSpiNode> application;
        QDeadlineTimer deadline(timeoutMs);
        while ((!(application = m_atspi.application(QStringLiteral("Sorvane"), 500))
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
        QVERIFY(setAccessibilityStatus(true));
        QVERIFY2(m_atspi.connect(), "no accessibility bus");
    }
    // The session's switch as the other tests expect it.
    void cleanup() { QVERIFY(setAccessibilityStatus(true)); }

    // Dictate recorded on Command's keys: Dictate holds them, Command has none, and the
    // recorder that took them says so, naming Command; Home counts Command's shortcut as
    // refused, and "Change" there leads back to Command's recorder.
    void aClashIsToldUnderTheRecorderThatTookIt()
    {
        QTemporaryDir home;
        SorvaneProgram sorvane(home);
        QVERIFY(sorvane.prepare());
        const auto application = start(sorvane);
        QVERIFY2(application, "the program never appeared on the accessibility bus");
        QVERIFY(m_atspi.clickButton(*application, QStringLiteral("Settings"), wait));
        QVERIFY(m_atspi.clickButton(*application, QStringLiteral("Dictate shortcut"), wait));
        QVERIFY(shows(*application, QStringLiteral("Press keys\u2026")));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("alt+shift+space")}));

        QVERIFY(shows(*application, QStringLiteral("Also set for Command, which no longer works")));
        QVERIFY(shows(*application, QStringLiteral("Already used by Dictate")));
        // Told next to the recorder that took the clash, not only at the foot of the area.
        const auto recorder = m_atspi.waitFor(*application, m_atspi.named(QStringLiteral("Dictate shortcut")), wait);
        const auto note = m_atspi.waitFor(
            *application, m_atspi.named(QStringLiteral("Also set for Command, which no longer works")), wait);
        QVERIFY(recorder && note);
        const auto recorderRect = m_atspi.extents(*recorder);
        const auto noteRect = m_atspi.extents(*note);
        QVERIFY(recorderRect && noteRect);
        QVERIFY2(noteRect->top() >= recorderRect->bottom() && noteRect->top() - recorderRect->bottom() < 20,
                 qPrintable(QStringLiteral("recorder ends at %1, the note starts at %2")
                                .arg(recorderRect->bottom()).arg(noteRect->top())));

        QVERIFY(m_atspi.clickButton(*application, QStringLiteral("Home"), wait));
        const auto item = m_atspi.waitFor(*application, m_atspi.named(QStringLiteral("Command shortcut Alt+Shift+Space")),
                                          wait);
        QVERIFY2(item, qPrintable(m_atspi.dump(*application)));
        QCOMPARE(m_atspi.description(*item), QStringLiteral("Already used by Dictate"));
        QVERIFY(m_atspi.clickButton(*application, QStringLiteral("Change"), wait));
        QVERIFY(shows(*application, QStringLiteral("Press keys\u2026")));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+c")}));
        QTRY_VERIFY_WITH_TIMEOUT(!m_atspi.find(*application, m_atspi.named(QStringLiteral("Already used by Dictate"))),
                                 wait);
        QVERIFY(!m_atspi.find(*application, m_atspi.named(QStringLiteral("Also set for Command, which no longer works"))));
    }

    // With the window manager holding Alt+Space: History's empty line offers Home and the
    // tray menu instead; a Command profile on Alt+Space far down the Shortcuts area has
    // its recorder shown by Home's "Change" while it waits for the keys.
    void withAltSpaceHeldElsewhere()
    {
        DefaultKeyBindings bindings;
        QVERIFY2(bindings.use(wait), "the window manager does not hold Alt+Space");
        QTemporaryDir home;
        SorvaneProgram sorvane(home);
        QVERIFY(sorvane.prepare());
        {
            JsonFileSettingsStore settings(settingsFile(sorvane));
            AgentSettings command = AgentSettings::defaults();
            command.writingProvider = AgentWritingProvider::Local;
            command.selectedModelID = localWritingModelID;
            const QList<KeyboardShortcutSetting> shortcuts{keys(18, "1", true, true, false),
                                                           keys(19, "2", true, true, false),
                                                           keys(49, "Space", true, false, false)};
            for (int i = 0; i < shortcuts.size(); ++i)
                command.promptProfiles.append({QUuid::createUuid(), QStringLiteral("Profile %1").arg(i + 1),
                                               QString(), shortcuts[i]});
            settings.setValue(QStringLiteral("agentSettings"), storedjson::encode(command.toJson()));
            // Dictate on keys the desktop leaves free: only the profile is refused.
            keys(2, "D", true, true, false).save(settings, QStringLiteral("toggleShortcut"));
        }
        const auto application = start(sorvane);
        QVERIFY2(application, "the program never appeared on the accessibility bus");

        QVERIFY(m_atspi.clickButton(*application, QStringLiteral("History"), wait));
        QVERIFY(shows(*application, QStringLiteral("Press Ctrl+Alt+D from any app to capture your first thought.")));
        QVERIFY(m_atspi.clickButton(*application, QStringLiteral("Home"), wait));
        const auto item = m_atspi.waitFor(*application, m_atspi.named(QStringLiteral("Profile 3 shortcut Alt+Space")),
                                          wait);
        QVERIFY2(item, qPrintable(m_atspi.dump(*application)));
        QCOMPARE(m_atspi.description(*item), QStringLiteral("In use by another program"));
        QVERIFY(m_atspi.clickButton(*application, QStringLiteral("Change"), wait));
        const auto capturing = m_atspi.waitFor(*application, m_atspi.named(QStringLiteral("Press keys\u2026")), wait);
        QVERIFY(capturing);
        // In the window, where the user sees it.
        const quint64 window = sorvaneMainWindow();
        QVERIFY(window);
        const auto shown = windowRect(window);
        QVERIFY(shown);
        QTRY_VERIFY_WITH_TIMEOUT(m_atspi.extents(*capturing) && shown->contains(*m_atspi.extents(*capturing)), wait);
        // The keys recorded there are the profile's.
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+3")}));
        QTRY_VERIFY_WITH_TIMEOUT(!m_atspi.find(*application, m_atspi.named(QStringLiteral("In use by another program"))),
                                 wait);
        QVERIFY(sorvane.process.state() == QProcess::Running);
        stopProgram(sorvane.process);

        // Dictate on Alt+Space again: History names no shortcut that does not work.
        {
            JsonFileSettingsStore settings(settingsFile(sorvane));
            keys(49, "Space", true, false, false).save(settings, QStringLiteral("toggleShortcut"));
        }
        const auto again = start(sorvane);
        QVERIFY2(again, "the program never appeared on the accessibility bus");
        QVERIFY(m_atspi.clickButton(*again, QStringLiteral("History"), wait));
        QVERIFY(shows(*again, QStringLiteral("The Dictate shortcut is unavailable (in use by another program): start "
                                             "dictation on Home or from the tray menu to capture your first thought, "
                                             "or record another shortcut in Settings \u203a Shortcuts.")));
        QVERIFY(!m_atspi.find(*again, [&](const AtSpiNode &node) {
            return m_atspi.name(node).contains(QLatin1String("Press Alt+Space"));
        }));
        QVERIFY(bindings.restore(wait));
    }

    // The desktop's accessibility off, as on a fresh desktop: the program is not on the
    // bus; "Allow" on Home switches it on, and the program's windows are there at once.
    void allowBringsTheWindowsOntoTheBusAtOnce()
    {
        QTemporaryDir home;
        SorvaneProgram sorvane(home);
        QVERIFY(sorvane.prepare());
        QVERIFY(setAccessibilityStatus(false));
        QVERIFY(!accessibilityStatusOn());

        // Where Home's "Allow" is in its window, read over the bus from a copy that is read
        // whatever the switch says.
        QPoint allowInWindow;
        {
            const auto application = start(sorvane);
            QVERIFY2(application, "the program never appeared on the accessibility bus");
            QVERIFY(shows(*application, QStringLiteral("Accessibility access is off")));
            const auto allow = m_atspi.waitFor(*application, m_atspi.named(QStringLiteral("Allow")), wait);
            QVERIFY(allow);
            const auto rect = m_atspi.extents(*allow);
            const quint64 window = sorvaneMainWindow();
            const auto placed = windowRect(window);
            QVERIFY(rect && placed);
            allowInWindow = rect->center() - placed->topLeft();
            stopProgram(sorvane.process);
        }

        // The same home, read only when the desktop says so.
        QProcessEnvironment told;
        told.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("sorvane.accessibility.info=true"));
        QVERIFY(sorvane.start(QStringLiteral("Hello."), false, told));
        quint64 window = 0;
        QTRY_VERIFY_WITH_TIMEOUT((window = sorvaneMainWindow()) != 0, wait);
        QVERIFY(!joined(2000));
        QVERIFY(bringWindowToFront(window));
        const auto placed = windowRect(window);
        QVERIFY(placed);
        QVERIFY(clickOnScreen(placed->topLeft() + allowInWindow, 1));
        QTRY_VERIFY_WITH_TIMEOUT(accessibilityStatusOn(), wait);

        const auto application = joined(wait);
        if (!application)
            qWarning().noquote() << "the program said:\n" << sorvane.output;
        QVERIFY2(application, "the program's windows did not join the accessibility bus after \"Allow\"");
        // Its window is read as before: Home, without the item "Allow" answered.
        QVERIFY(shows(*application, QStringLiteral("Start dictation")));
        QTRY_VERIFY_WITH_TIMEOUT(!m_atspi.find(*application, m_atspi.named(QStringLiteral("Accessibility access is off"))),
                                 wait);
        QVERIFY(m_atspi.clickButton(*application, QStringLiteral("History"), wait));
        QVERIFY(shows(*application, QStringLiteral("Nothing here yet.")));
    }
};

QTEST_GUILESS_MAIN(ShortcutTruthE2eTest)
#include "tst_shortcut_truth_e2e.moc"
