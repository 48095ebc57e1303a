/*
 * Checks the pure menu builders mainMenu and statusMenu against fixed MenuInputs, and checks that
 * menuInputs reads those inputs from an AppState and an UpdateController. The helper inputs fills
 * a MenuInputs with fixed shortcut names, so expected titles can be written out literally. The
 * helper describe flattens a MenuGroup into "title|on/off|hidden" strings, so a whole group is
 * compared in one QCOMPARE. mainMenu_data has one row per combination of recording, listening,
 * image-taking model, open conversation and update check, plus rows for missing screenshots and
 * missing global shortcuts; mainMenu then checks the group order, titles and entries, and the
 * actions at fixed positions. The last test builds a fake-backed state and follows how changes to
 * it change the inputs.
 */
#include "Services/Shell/UpdateController.h"
#include "State/ShellMenuInputs.h"
#include "TestAppState.h"

#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

// Sets the five given flags and fixed shortcut names, which the expected titles in mainMenu_data
// spell out. screenshotsAvailable and globalShortcutsAvailable keep MenuInputs' defaults; rows
// that need them false override them afterwards.
MenuInputs inputs(bool recording, bool listening, bool images, bool conversation, bool canCheck)
{
    MenuInputs in;
    in.recording = recording;
    in.agentListening = listening;
    in.toggleShortcut = QStringLiteral("Alt+Space");
    in.cancelShortcut = QStringLiteral("Esc");
    in.agentShortcut = QStringLiteral("Ctrl+Alt+Space");
    in.agentScreenshotShortcut = QStringLiteral("Ctrl+Alt+Shift+Space");
    // Works together with screenshotsAvailable to decide whether the Command group shows its
    // screenshot entry. It is false in the idle rows, which is why idleCommand expects "|hidden".
    in.selectedAgentModelTakesImages = images;
    in.hasActiveConversation = conversation;
    in.canCheckForUpdates = canCheck;
    return in;
}

// "title|enabled|shown" of each entry, separators as "-".
QStringList describe(const MenuGroup &group)
{
    QStringList out;
    // Separators become "-", so their positions are checked too. A disabled, hidden entry reads,
    // for example, "Title|off|hidden"; an enabled, shown one reads "Title|on".
    for (const MenuEntry &e : group.entries)
        out << (e.isSeparator() ? QStringLiteral("-")
                                : e.title + (e.enabled ? QStringLiteral("|on") : QStringLiteral("|off"))
                      + (e.shown ? QString() : QStringLiteral("|hidden")));
    return out;
}

} // namespace

class ShellMenusTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the inputs and the described entries expected in the Sorvane, Dictation and
    // Command groups, in that order.
    void mainMenu_data()
    {
        QTest::addColumn<MenuInputs>("in");
        QTest::addColumn<QStringList>("application");
        QTest::addColumn<QStringList>("dictation");
        QTest::addColumn<QStringList>("command");
        // appOn and appOff differ only in whether Check for Updates is enabled, which follows
        // canCheckForUpdates. About and Quit are enabled in every row.
        const QStringList appOn{"About Sorvane|on", "Check for Updates\u2026|on", "-", "Quit Sorvane|on"};
        const QStringList appOff{"About Sorvane|on", "Check for Updates\u2026|off", "-", "Quit Sorvane|on"};
        // While idle only Start is enabled. Recording turns Start into Finish and enables both
        // cancel entries.
        const QStringList idleDictation{"Start Dictation (Alt+Space)|on", "Cancel Dictation (Esc)|off",
                                        "Cancel Recording|off"};
        const QStringList recordingDictation{"Finish Dictation (Alt+Space)|on", "Cancel Dictation (Esc)|on",
                                             "Cancel Recording|on"};
        // The screenshot entry is still listed while hidden, so it stays at index 1 of the Command
        // group whether or not it shows; mainMenu checks its action at that index.
        const QStringList idleCommand{"Start Command (Ctrl+Alt+Space)|on",
                                      "Start Command with Screenshot (Ctrl+Alt+Shift+Space)|on|hidden",
                                      "Open Current Conversation|off"};
        QTest::newRow("idle, no update feed") << inputs(false, false, false, false, false) << appOff << idleDictation
                                              << idleCommand;
        QTest::newRow("updates can be checked") << inputs(false, false, false, false, true) << appOn << idleDictation
                                                << idleCommand;
        QTest::newRow("recording") << inputs(true, false, false, false, false) << appOff << recordingDictation
                                   << idleCommand;
        // Listening replaces the start title with "Finish Command Recording", which names no
        // shortcut. The open conversation enables the last entry.
        QTest::newRow("listening, model takes images, conversation open")
            << inputs(false, true, true, true, false) << appOff << idleDictation
            << QStringList{"Finish Command Recording|on", "Start Command with Screenshot (Ctrl+Alt+Shift+Space)|on",
                           "Open Current Conversation|on"};
        QTest::newRow("model takes images") << inputs(false, false, true, false, false) << appOff << idleDictation
                                            << QStringList{"Start Command (Ctrl+Alt+Space)|on",
                                                           "Start Command with Screenshot (Ctrl+Alt+Shift+Space)|on",
                                                           "Open Current Conversation|off"};
        // A desktop that takes no window screenshots offers none, whatever the model takes.
        MenuInputs noScreenshots = inputs(false, false, true, false, false);
        noScreenshots.screenshotsAvailable = false;
        QTest::newRow("no window screenshots on this desktop") << noScreenshots << appOff << idleDictation << idleCommand;
        MenuInputs noShortcuts = inputs(false, false, true, false, false);
        noShortcuts.globalShortcutsAvailable = false;
        // Without global shortcuts, each title that would name a shortcut points to the desktop's
        // keyboard settings instead, while enabled states stay as in the idle rows. The screenshot
        // entry shows because the model takes images.
        QTest::newRow("no global shortcuts in this session")
            << noShortcuts << appOff
            << QStringList{"Start Dictation (bind it in your desktop\u2019s keyboard settings)|on",
                           "Cancel Dictation (bind it in your desktop\u2019s keyboard settings)|off", "Cancel Recording|off"}
            << QStringList{"Start Command (bind it in your desktop\u2019s keyboard settings)|on",
                           "Start Command with Screenshot (bind it in your desktop\u2019s keyboard settings)|on",
                           "Open Current Conversation|off"};
    }
    void mainMenu()
    {
        QFETCH(MenuInputs, in);
        QFETCH(QStringList, application);
        QFETCH(QStringList, dictation);
        QFETCH(QStringList, command);
        // Comparing the describe output below also checks each group's entry count.
        const QList<MenuGroup> groups = sorvane::mainMenu(in);
        QCOMPARE(groups.size(), 3);
        QCOMPARE(groups.at(0).title, QStringLiteral("Sorvane"));
        QCOMPARE(groups.at(1).title, QStringLiteral("Dictation"));
        QCOMPARE(groups.at(2).title, QStringLiteral("Command"));
        QCOMPARE(describe(groups.at(0)), application);
        QCOMPARE(describe(groups.at(1)), dictation);
        QCOMPARE(describe(groups.at(2)), command);
        // Quit is the last entry of the first group in every row and carries Ctrl+Q, not one of
        // the configurable shortcuts.
        QCOMPARE(groups.at(0).entries.last().shortcut, QStringLiteral("Ctrl+Q"));
        // Both cancel entries of the Dictation group trigger the same action.
        QCOMPARE(groups.at(1).entries.at(1).action, MenuAction::CancelRecording);
        QCOMPARE(groups.at(1).entries.at(2).action, MenuAction::CancelRecording);
        QCOMPARE(groups.at(2).entries.at(1).action, MenuAction::ToggleAgentWithScreenshot);
    }

    // statusMenu takes only whether updates are configured; both values are tried.
    void statusMenu_data()
    {
        QTest::addColumn<bool>("configured");
        QTest::newRow("configured") << true;
        QTest::newRow("not configured") << false;
    }
    void statusMenu()
    {
        QFETCH(bool, configured);
        const QList<MenuEntry> entries = sorvane::statusMenu(configured);
        QStringList titles;
        for (const MenuEntry &e : entries)
            titles << (e.isSeparator() ? QStringLiteral("-") : e.title);
        // The titles are the same in both rows. Separators sit at indexes 3 and 5, which is why
        // the action checks skip those indexes.
        QCOMPARE(titles, (QStringList{"Start or stop dictation", "Start or stop Command", "Open Sorvane", "-",
                                      "Check for Updates\u2026", "-", "Quit Sorvane"}));
        QCOMPARE(entries.at(0).action, MenuAction::ToggleRecording);
        QCOMPARE(entries.at(1).action, MenuAction::ToggleAgent);
        QCOMPARE(entries.at(2).action, MenuAction::OpenApp);
        QCOMPARE(entries.at(4).action, MenuAction::CheckForUpdates);
        // Only the update entry's enabled state depends on the argument; the loop below checks
        // that the other four action entries are enabled either way.
        QCOMPARE(entries.at(4).enabled, configured);
        QCOMPARE(entries.at(6).action, MenuAction::Quit);
        QCOMPARE(entries.at(6).shortcut, QStringLiteral("Ctrl+Q"));
        for (int i : {0, 1, 2, 6})
            QVERIFY(entries.at(i).enabled);
    }

    // The inputs follow the state at once: its shortcuts, status and selected model.
    void inputsFollowTheState()
    {
        // build() returns a state backed by fakes, which stay reachable through t.fakes.
        TestAppState t;
        AppState &state = t.build();
        // With empty feed fields, canCheckForUpdates comes out false below.
        UpdateController updates({QString(), QString(), QStringLiteral("1.0"), {}}, false);
        MenuInputs in = menuInputs(state, &updates);
        QVERIFY(!in.recording);
        QVERIFY(!in.agentListening);
        QVERIFY(!in.hasActiveConversation);
        QVERIFY(!in.canCheckForUpdates);
        // The expected strings are the state's display names, not fixed text, so the check holds
        // whatever shortcuts the fake state starts with.
        QCOMPARE(in.toggleShortcut, state.toggleShortcut().displayName());
        QCOMPARE(in.cancelShortcut, state.cancelShortcut().displayName());
        QCOMPARE(in.agentShortcut, state.agentShortcut().displayName());
        // Held only while the selected model takes images, which no model here does.
        QVERIFY(!state.screenshotShortcutRegistered());
        QCOMPARE(in.agentScreenshotShortcut, QString());
        QVERIFY(!in.toggleShortcut.isEmpty());

        // Changes the toggle shortcut's key and reads the inputs again, showing that menuInputs
        // reads the state on each call.
        KeyboardShortcutSetting changed = state.toggleShortcut();
        changed.keyCode = 0x28; // K
        changed.keyLabel = QStringLiteral("K");
        state.setToggleShortcut(changed);
        in = menuInputs(state, &updates);
        QCOMPARE(in.toggleShortcut, changed.displayName());
        // The new name also reaches the first Dictation title in parentheses, e.g. "Start
        // Dictation (" + name + ")".
        QVERIFY(sorvane::mainMenu(in).at(1).entries.at(0).title.endsWith(QLatin1String("(") + changed.displayName()
                                                                          + QLatin1String(")")));

        state.setActiveAgentConversationID(QUuid::createUuid());
        QVERIFY(menuInputs(state, &updates).hasActiveConversation);
        // The flag equals the selected model's takesImages, and is false when no model is
        // selected.
        QCOMPARE(menuInputs(state, &updates).selectedAgentModelTakesImages,
                 state.selectedAgentModel() && state.selectedAgentModel()->takesImages());
        // A null UpdateController is accepted and gives no update check.
        QVERIFY(!menuInputs(state, nullptr).canCheckForUpdates);

        // What holds the keys decides whether the entries name them, not the session's variables.
        QVERIFY(menuInputs(state, &updates).globalShortcutsAvailable);
        // The session type is saved, overridden for a single read, and put back before the result
        // is checked. A failing check therefore still leaves the variable as it was for later
        // tests.
        const QByteArray session = qgetenv("XDG_SESSION_TYPE");
        qputenv("XDG_SESSION_TYPE", "wayland");
        const bool onWaylandWithKeys = menuInputs(state, &updates).globalShortcutsAvailable;
        qputenv("XDG_SESSION_TYPE", session);
        QVERIFY(onWaylandWithKeys);
        // Once the fake hot key service reports ControlCommand, globalShortcutsAvailable turns
        // false: the flag follows that service, not the session type.
        t.fakes.hotKeys->serviceValue = HotKeyService::ControlCommand;
        QVERIFY(!menuInputs(state, &updates).globalShortcutsAvailable);
    }
};

// Runs without a GUI application, since only menu data is built here.
QTEST_GUILESS_MAIN(ShellMenusTest)
#include "tst_shell_menus.moc"
