// What the screens say of the shortcuts where the desktop holds the keys: Settings ›
// Shortcuts shows the desktop's keys and its settings with the portal, the command to
// bind (selectable, with "Copy") without it, and records only where Sorvane grabs keys
// itself; and the rules the screens bind to.
#include "Main/HomeAttentionModel.h"
#include "Overlay/OverlayViewModel.h"
#include "MainWindow/HistoryEntry.h"
#include "MainWindow/OnboardingRules.h"
#include "Shell/ShellMenus.h"
#include "State/ShellMenuInputs.h"
#include "QmlScene.h"
#include "Services/Shell/HotKeyManager.h"
#include "Shell/ControlCommand.h"
#include "TestAppState.h"
#include "Kit/Fonts.h"
#include "Settings/SettingsAreaRules.h"

#include <QProcess>
#include <QQuickItem>
#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;
using sorvane::test::QmlScene;

namespace {

// A fixed profile id shared by the data row and its expected line. The recorder name carries it
// upper-case without braces, while the expected argument uses QUuid's own lower-case form, so
// requestsForRecorder must match either case.
const QUuid profileId = QUuid::fromString(QStringLiteral("{0b6a8f4e-2c1d-4e5f-9a7b-3c2d1e0f9a8b}"));

} // namespace

// Each private slot is a test, and each slot ending in _data feeds rows to the slot of the same
// name. Data columns hold HotKeyService as an int, so the rules that take an int can be called
// directly.
class WaylandScreensTest : public QObject {
    Q_OBJECT

    struct Screen {
        // The fakes in t must be set before t.build(), because the AppState built there reads the
        // hot-key service and triggers from them.
        TestAppState t;
        std::unique_ptr<QmlScene> scene;
        // Before any state is built, this sets the fake's service and has the desktop report
        // "Meta+D" for the toggle. A test that wants other triggers must clear or change them
        // before building.
        explicit Screen(HotKeyService service)
        {
            t.fakes.hotKeys->serviceValue = service;
            t.fakes.hotKeys->triggers.insert(HotKeyManager::ToggleId, QStringLiteral("Meta+D"));
        }
        // Builds the AppState, marks onboarding complete so the settings area is reachable, and
        // loads ShortcutsArea 900 wide in a 900×1400 scene. It returns false when the QML fails to
        // load, with the reason in scene->errors().
        bool show()
        {
            AppState &state = t.build();
            state.setOnboardingComplete(true);
            scene = std::make_unique<QmlScene>(&state);
            return scene->load("import Sorvane\nShortcutsArea { width: 900 }", QSize(900, 1400));
        }
        // Finds the named part only inside the named recorder, since several recorders hold parts
        // with the same names. It gives null when the recorder is absent or the part is not a
        // QQuickItem.
        QQuickItem *in(const QString &recorder, const QString &part) const
        {
            QQuickItem *under = scene->find(recorder);
            return under ? qobject_cast<QQuickItem *>(QmlScene::findObject(under, part)) : nullptr;
        }
    };

private Q_SLOTS:
    // A failed QVERIFY here stops the whole run, so no scene is loaded without the fonts.
    void initTestCase() { QVERIFY(Fonts::load()); }

    void rules_data()
    {
        QTest::addColumn<int>("service");
        QTest::addColumn<bool>("records");
        QTest::addColumn<QStringList>("noteSays");
        // Only the key grab records shortcuts itself, and it is the one service whose note is
        // empty.
        QTest::newRow("X11: Sorvane grabs the keys") << int(HotKeyService::KeyGrab) << true << QStringList();
        QTest::newRow("the desktop's portal") << int(HotKeyService::DesktopPortal) << false
                                              << QStringList{QStringLiteral("keyboard settings")};
        // The control command's note must say what to do and name the binding forms each desktop
        // needs. These are sway's press and release flags, bindr, and GNOME.
        QTest::newRow("the control command")
            << int(HotKeyService::ControlCommand) << false
            << QStringList{QStringLiteral("Bind it in your desktop\u2019s keyboard settings"),
                           QStringLiteral("bindsym --no-repeat"), QStringLiteral("bindsym --release"),
                           QStringLiteral("bindr"), QStringLiteral("GNOME")};
    }

    void rules()
    {
        QFETCH(int, service);
        QFETCH(bool, records);
        QFETCH(QStringList, noteSays);
        QCOMPARE(SettingsAreaRules::recordsShortcuts(service), records);
        const QString note = SettingsAreaRules::desktopShortcutsNote(service);
        // Each service has a note exactly when the row lists fragments, and then every fragment
        // must appear somewhere in it.
        QCOMPARE(note.isEmpty(), noteSays.isEmpty());
        for (const QString &part : std::as_const(noteSays))
            QVERIFY2(note.contains(part), qPrintable(note));
    }

    // Each row maps a recorder's name to the command lines it needs, in order. An unknown or
    // incomplete recorder maps to none.
    void requestsOfEachRecorder_data()
    {
        QTest::addColumn<QString>("recorder");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("toggle") << "toggle" << QStringList{"sorvane --toggle-dictation"};
        // Push-to-talk needs two bindings, and the comparison is ordered: the press comes first,
        // then the release.
        QTest::newRow("push-to-talk: press, then release")
            << "pushToTalk" << QStringList{"sorvane --push-to-talk-press", "sorvane --push-to-talk-release"};
        QTest::newRow("Command") << "agent" << QStringList{"sorvane --toggle-command"};
        QTest::newRow("with screenshot") << "agentScreenshot" << QStringList{"sorvane --toggle-command-screenshot"};
        QTest::newRow("cancel") << "cancel" << QStringList{"sorvane --cancel"};
        // For example, a recorder named "profile:" plus the upper-case id must yield
        // "--toggle-command-profile=" plus the same id in lower case.
        QTest::newRow("a profile, by its id (as the screens write it)")
            << QStringLiteral("profile:") + profileId.toString(QUuid::WithoutBraces).toUpper()
            << QStringList{QStringLiteral("sorvane --toggle-command-profile=") + profileId.toString(QUuid::WithoutBraces)};
        QTest::newRow("unknown") << "volume" << QStringList();
        // "profile:" with nothing after it is treated like an unknown recorder and yields no
        // lines.
        QTest::newRow("a profile without an id") << "profile:" << QStringList();
    }

    void requestsOfEachRecorder()
    {
        QFETCH(QString, recorder);
        QFETCH(QStringList, lines);
        QStringList made;
        // Without a program argument, commandLine writes the bare "sorvane", as every expected
        // line shows.
        for (const ControlRequest &request : controlcommand::requestsForRecorder(recorder))
            made.append(controlcommand::commandLine(request));
        QCOMPARE(made, lines);
    }

    // bindingProgram chooses between the portable image and the executable from APPIMAGE, APPDIR
    // and the executable's path.
    void programABindingNames_data()
    {
        QTest::addColumn<QString>("appImage");
        QTest::addColumn<QString>("appDir");
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("program");
        QTest::newRow("installed") << "" << "" << "/usr/bin/sorvane" << "/usr/bin/sorvane";
        QTest::newRow("a build from a clone") << "" << "" << "/home/u/build/bin/sorvane" << "/home/u/build/bin/sorvane";
        // The image is named only when the executable lies under the mount: here
        // "/tmp/.mount_x/usr/bin/sorvane" is under "/tmp/.mount_x", so the binding runs the image.
        QTest::newRow("the portable image it runs from")
            << "/home/u/Sorvane.AppImage" << "/tmp/.mount_x" << "/tmp/.mount_x/usr/bin/sorvane" << "/home/u/Sorvane.AppImage";
        // An image path inherited from another program does not apply, because this executable is
        // not under that program's mount.
        QTest::newRow("another program's image, inherited")
            << "/home/u/Other.AppImage" << "/tmp/.mount_y" << "/home/u/build/bin/sorvane" << "/home/u/build/bin/sorvane";
        // With no mount given, nothing ties the executable to the image, so the executable is
        // named.
        QTest::newRow("an image named without its mount")
            << "/home/u/Sorvane.AppImage" << "" << "/tmp/.mount_x/usr/bin/sorvane" << "/tmp/.mount_x/usr/bin/sorvane";
        // The match is by folder, not by text: "/tmp/.mount_xy/…" begins with "/tmp/.mount_x" but
        // does not lie in it.
        QTest::newRow("a mount whose name only begins the same")
            << "/home/u/Other.AppImage" << "/tmp/.mount_x" << "/tmp/.mount_xy/usr/bin/sorvane"
            << "/tmp/.mount_xy/usr/bin/sorvane";
        // "/" as the mount would contain every path, yet it must not turn an installed program
        // into another program's image.
        QTest::newRow("the root as the mount") << "/home/u/Other.AppImage" << "/" << "/usr/bin/sorvane" << "/usr/bin/sorvane";
    }

    void programABindingNames()
    {
        QFETCH(QString, appImage);
        QFETCH(QString, appDir);
        QFETCH(QString, executable);
        QFETCH(QString, program);
        QCOMPARE(controlcommand::bindingProgram(appImage, appDir, executable), program);
    }

    // The line runs in a shell as written, whatever the folder is called.
    void commandLinesQuoteTheProgram_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("line");
        // A path with no characters a shell treats specially is written bare.
        QTest::newRow("a plain path") << "/usr/bin/sorvane" << "/usr/bin/sorvane --cancel";
        QTest::newRow("a space") << "/home/u/my build/bin/sorvane" << "'/home/u/my build/bin/sorvane' --cancel";
        // Inside single quotes a quote cannot be escaped, so it becomes close-quote, an escaped
        // quote, and reopen: o'\''neil.
        QTest::newRow("a quote") << "/home/o'neil/sorvane" << "'/home/o'\\''neil/sorvane' --cancel";
        // Single quotes also stop the shell from expanding $HOME, so the folder named "$HOME"
        // stays literal.
        QTest::newRow("a shell's variable") << "/tmp/$HOME/sorvane" << "'/tmp/$HOME/sorvane' --cancel";
        // Non-ASCII letters are quoted too, so only plain characters go unquoted.
        QTest::newRow("letters beyond ASCII") << "/home/zoë/sorvane" << "'/home/zoë/sorvane' --cancel";
    }

    void commandLinesQuoteTheProgram()
    {
        QFETCH(QString, program);
        QFETCH(QString, line);
        // Here the program is passed explicitly, so the line starts with the row's path, quoted as
        // that row expects.
        QCOMPARE(controlcommand::commandLine({ShortcutAction::Cancel, {}}, program), line);
        // What a shell makes of the line is the program's path and the action.
        QProcess shell;
        // printf '%s\n' prints each word the shell splits out on its own line. The output shows
        // that the line parses to exactly two words, the path and the action.
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("printf '%s\\n' ") + line});
        QVERIFY(shell.waitForFinished(10000));
        QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()), program + QStringLiteral("\n--cancel\n"));
    }

    // The running program names itself: this test's own path, as nothing else is here.
    void theRunningProgramsLine()
    {
        // Without an explicit program, bindingCommand names the running executable, quoted the
        // same way as any other path.
        QCOMPARE(controlcommand::bindingCommand({ShortcutAction::ToggleDictation, {}}),
                 controlcommand::shellQuoted(QCoreApplication::applicationFilePath()) + QStringLiteral(" --toggle-dictation"));
    }

    // Nothing holds the keys: the reason is what to do, not "not available".
    void refusalsSayWhatToDo()
    {
        // When nothing can hold the keys, the reason is the instruction to bind them in the
        // desktop.
        const QString bind = HotKeyManager::refusalReason(HotKeyError(HotKeyError::Kind::Unavailable));
        QCOMPARE(bind, QStringLiteral("Bind it in your desktop\u2019s keyboard settings"));
        // shortcutRefusalNote passes that instruction through unchanged. Other reasons get the
        // "Not available: " prefix, and their first letter is lowered: "In use" becomes "in use".
        QCOMPARE(OnboardingRules::shortcutRefusalNote(bind), bind);
        QCOMPARE(OnboardingRules::shortcutRefusalNote(QStringLiteral("In use by another program")),
                 QStringLiteral("Not available: in use by another program"));
        // With the portal, a shortcut the desktop left unbound gets its own reason rather than the
        // instruction.
        QCOMPARE(HotKeyManager::refusalReason(HotKeyError(HotKeyError::Kind::NotBound)),
                 QStringLiteral("Not bound by the desktop"));
    }

    // With the control command, the row shows the command to bind instead of a recorder button or
    // the desktop's keys.
    void withoutThePortalTheCommandToBind()
    {
        Screen s(HotKeyService::ControlCommand);
        QVERIFY2(s.show(), s.scene->errors());
        QmlScene &scene = *s.scene;
        QVERIFY(scene.isShown(QStringLiteral("desktopShortcutsNote")));
        // `in` returns null when a part is missing, so these checks assume each recorder contains
        // every named part.
        QVERIFY(!s.in(QStringLiteral("toggleRecorder"), QStringLiteral("recorderButton"))->isVisible());
        QVERIFY(!s.in(QStringLiteral("toggleRecorder"), QStringLiteral("desktopShortcut"))->isVisible());
        QQuickItem *command = s.in(QStringLiteral("toggleRecorder"), QStringLiteral("controlCommand"));
        QVERIFY(command && command->isVisible());
        QCOMPARE(command->property("text").toString(),
                 controlcommand::bindingCommand({ShortcutAction::ToggleDictation, {}}));
        // The command is read-only but selectable by mouse, so the user can copy it without
        // editing it.
        QCOMPARE(command->property("readOnly").toBool(), true);
        QCOMPARE(command->property("selectByMouse").toBool(), true);
        // Push-to-talk: the press and the release on lines of their own, each copied alone.
        QQuickItem *pushToTalk = s.scene->find(QStringLiteral("pushToTalkRecorder"));
        // Push-to-talk's two lines are named by index: 0 is the press and 1 is the release.
        const QList<std::pair<QString, ControlRequest>> lines{
            {QStringLiteral("controlCommandLine0"), {ShortcutAction::PushToTalkPress, {}}},
            {QStringLiteral("controlCommandLine1"), {ShortcutAction::PushToTalkRelease, {}}}};
        for (const auto &[name, request] : lines) {
            auto *line = qobject_cast<QQuickItem *>(QmlScene::findObject(pushToTalk, name));
            QVERIFY2(line && line->isVisible(), qPrintable(name));
            auto *text = qobject_cast<QQuickItem *>(QmlScene::findObject(line, QStringLiteral("controlCommand")));
            QCOMPARE(text->property("text").toString(), controlcommand::bindingCommand(request));
            auto *copyLine = qobject_cast<QQuickItem *>(QmlScene::findObject(line, QStringLiteral("copyControlCommand")));
            QVERIFY(copyLine && copyLine->isVisible());
            // Invoking "clicked" emits the button's signal as a click would. QTRY waits in case
            // the copy to the fake clipboard happens later.
            QVERIFY(QMetaObject::invokeMethod(copyLine, "clicked"));
            QTRY_COMPARE(s.t.fakes.clipboard->text().value_or(QString()), controlcommand::bindingCommand(request));
        }
        // There is no third line: push-to-talk needs exactly the press and the release.
        QVERIFY(!QmlScene::findObject(pushToTalk, QStringLiteral("controlCommandLine2")));
        // No refusal in the error colour under it: the command is what to do.
        QVERIFY(!s.in(QStringLiteral("toggleRecorder"), QStringLiteral("recorderHint"))->isVisible());

        QQuickItem *copy = s.in(QStringLiteral("cancelRecorder"), QStringLiteral("copyControlCommand"));
        QVERIFY(copy && copy->isVisible());
        QVERIFY(QMetaObject::invokeMethod(copy, "clicked"));
        // Only the ending is checked, because the program at the start is this test's own path.
        QTRY_VERIFY(s.t.fakes.clipboard->text().value_or(QString()).endsWith(QLatin1String(" --cancel")));
    }

    // With the portal, each row shows the keys the desktop reports, with no recorder and no
    // command to copy.
    void withThePortalTheDesktopsKeys()
    {
        Screen s(HotKeyService::DesktopPortal);
        QVERIFY2(s.show(), s.scene->errors());
        QVERIFY(!s.in(QStringLiteral("toggleRecorder"), QStringLiteral("recorderButton"))->isVisible());
        QVERIFY(!s.in(QStringLiteral("toggleRecorder"), QStringLiteral("controlCommandRow"))->isVisible());
        // Meta+D is the toggle trigger that the Screen constructor gave the fake.
        QCOMPARE(s.in(QStringLiteral("toggleRecorder"), QStringLiteral("desktopTrigger"))->property("text").toString(),
                 QStringLiteral("Meta+D"));
        // The agent has no trigger in the fake, so its row shows the NotBound reason.
        QCOMPARE(s.in(QStringLiteral("agentRecorder"), QStringLiteral("desktopTrigger"))->property("text").toString(),
                 QStringLiteral("Not bound by the desktop"));
        // Cancel is held only while a recording runs: before the first, its keys are not known.
        QCOMPARE(s.in(QStringLiteral("cancelRecorder"), QStringLiteral("desktopTrigger"))->property("text").toString(),
                 QStringLiteral("Asked of the desktop while recording"));
        // The desktop gives it keys of its own; they stay named once it lets go of them.
        s.t.fakes.hotKeys->triggers.insert(HotKeyManager::CancelId, QStringLiteral("Meta+Esc"));
        // The insert and the removal each emit the signal, so the state sees the keys granted and
        // then released.
        Q_EMIT s.t.fakes.hotKeys->triggersChanged();
        s.t.fakes.hotKeys->triggers.remove(HotKeyManager::CancelId);
        Q_EMIT s.t.fakes.hotKeys->triggersChanged();
        // The row keeps naming the keys after the removal, so the last keys the desktop granted
        // are remembered rather than read live.
        QTRY_COMPARE(s.in(QStringLiteral("cancelRecorder"), QStringLiteral("desktopTrigger"))->property("text").toString(),
                     QStringLiteral("Meta+Esc while recording"));
        // The remembered keys live in the AppState, not only in the row's text.
        QCOMPARE(s.t.state().cancelKeys(), QStringLiteral("Meta+Esc"));
        // The desktop reports other keys: the row follows.
        s.t.fakes.hotKeys->triggers.insert(HotKeyManager::AgentId, QStringLiteral("Meta+C"));
        Q_EMIT s.t.fakes.hotKeys->triggersChanged();
        QTRY_COMPARE(s.in(QStringLiteral("agentRecorder"), QStringLiteral("desktopTrigger"))->property("text").toString(),
                     QStringLiteral("Meta+C"));
        QQuickItem *open = s.in(QStringLiteral("toggleRecorder"), QStringLiteral("openDesktopSettings"));
        QVERIFY(open->isVisible());
        QVERIFY(QMetaObject::invokeMethod(open, "clicked"));
        // A successful open records exactly one request, for the keyboard-shortcuts page.
        QCOMPARE(s.t.links.opened, QList<SystemLinks::Page>{SystemLinks::Page::KeyboardShortcuts});
        QVERIFY(!s.in(QStringLiteral("toggleRecorder"), QStringLiteral("desktopSettingsFailure"))->isVisible());
        // It could not be started: said under the row, and the button stays for another try.
        s.t.links.available = false;
        QVERIFY(QMetaObject::invokeMethod(open, "clicked"));
        QQuickItem *failure = s.in(QStringLiteral("toggleRecorder"), QStringLiteral("desktopSettingsFailure"));
        QTRY_VERIFY(failure->isVisible());
        QCOMPARE(failure->property("text").toString(),
                 QStringLiteral("Your desktop\u2019s keyboard settings could not be opened: open them from its menu."));
    }

    // A desktop with no keyboard settings to open shows no button.
    void noKeyboardSettingsNoButton()
    {
        // Here available is false before show, so the button is hidden from the start, unlike the
        // failure after showing above.
        Screen s(HotKeyService::DesktopPortal);
        s.t.links.available = false;
        QVERIFY2(s.show(), s.scene->errors());
        QVERIFY(!s.in(QStringLiteral("toggleRecorder"), QStringLiteral("openDesktopSettings"))->isVisible());
    }

    // Home names the keys the desktop reports, which the user may have changed there.
    void homeNamesTheDesktopsKeys()
    {
        TestAppState t;
        t.fakes.hotKeys->serviceValue = HotKeyService::DesktopPortal;
        AppState &state = t.build();
        HomeAttentionModel home;
        home.setState(&state);
        // Before the desktop reports any keys, the headline names the app's own toggle shortcut.
        QCOMPARE(home.headline(), state.toggleShortcut().displayName());
        t.fakes.hotKeys->triggers.insert(HotKeyManager::ToggleId, QStringLiteral("Meta+D"));
        t.fakes.hotKeys->triggers.insert(HotKeyManager::AgentId, QStringLiteral("Meta+C"));
        Q_EMIT t.fakes.hotKeys->triggersChanged();
        // Once triggers change, the headline and the command shortcut follow the desktop's keys.
        QTRY_COMPARE(home.headline(), QStringLiteral("Meta+D"));
        QCOMPARE(home.commandShortcut(), QStringLiteral("Meta+C"));
    }

    // The overlay names a cancel key only where one cancels: the cancel shortcut Sorvane
    // holds, the keys the desktop gave it, none where the user binds the command.
    void theOverlaysCancelKey_data()
    {
        QTest::addColumn<int>("service");
        QTest::addColumn<QString>("desktopKeys");
        QTest::addColumn<bool>("takenElsewhere");
        QTest::addColumn<QString>("keyCap");
        QTest::newRow("X11, held by Sorvane") << int(HotKeyService::KeyGrab) << "" << false << "Esc";
        // Another program holds the cancel combination, so Sorvane holds no cancel and the overlay
        // names none.
        QTest::newRow("X11, held by another program") << int(HotKeyService::KeyGrab) << "" << true << "";
        QTest::newRow("the portal gave it other keys") << int(HotKeyService::DesktopPortal) << "Meta+Esc" << false
                                                       << "Meta+Esc";
        // An empty key string from the portal counts as unbound, so there is no key cap.
        QTest::newRow("the portal left it unbound") << int(HotKeyService::DesktopPortal) << "" << false << "";
        QTest::newRow("the control command") << int(HotKeyService::ControlCommand) << "" << false << "";
    }

    void theOverlaysCancelKey()
    {
        QFETCH(int, service);
        QFETCH(QString, desktopKeys);
        QFETCH(bool, takenElsewhere);
        QFETCH(QString, keyCap);
        TestAppState t;
        // Turns the row's int back into the enum that the fake holds.
        t.fakes.hotKeys->serviceValue = HotKeyService(service);
        if (takenElsewhere)
            t.fakes.hotKeys->takenElsewhere.append(FakeHotKeyBackend::Combination{53, {}});
        AppState &state = t.build();
        OverlayViewModel overlay;
        overlay.setState(&state);
        // The cancel is registered as a recording starts.
        state.setStatus(CaptureStatus::recording());
        t.fakes.hotKeys->triggers.insert(HotKeyManager::CancelId, desktopKeys);
        Q_EMIT t.fakes.hotKeys->triggersChanged();
        state.hotKey().registerCancel();
        QTRY_COMPARE(overlay.keyCap(), keyCap);
        // Without a key cap, the hint falls back to the privacy line. With one, it reads "<keys>
        // to cancel", for example "Meta+Esc to cancel".
        QCOMPARE(overlay.hint(), keyCap.isEmpty() ? QStringLiteral("Your voice stays on this computer")
                                                  : keyCap + QStringLiteral(" to cancel"));
    }

    // The menus, History's empty line and the welcome page name the keys that fire now,
    // read where Home reads them.
    void titlesFromWhatHoldsTheKeys_data()
    {
        QTest::addColumn<int>("service");
        QTest::addColumn<QString>("desktopKeys");
        QTest::addColumn<bool>("takenElsewhere");
        QTest::addColumn<QString>("menuTitle");
        QTest::addColumn<QString>("emptyLine");
        QTest::addColumn<QString>("welcomeHint");
        QTest::newRow("X11, held by Sorvane")
            << int(HotKeyService::KeyGrab) << "" << false << "Start Dictation (Alt+Space)"
            << "Press Alt+Space from any app to capture your first thought." << "";
        // When another program holds the toggle, the menu drops the keys and the empty line
        // explains the refusal. Only here does the welcome page add a hint.
        QTest::newRow("X11, held by the window manager")
            << int(HotKeyService::KeyGrab) << "" << true << "Start Dictation"
            << "The Dictate shortcut is unavailable (in use by another program): start dictation on Home or from the "
               "tray menu to capture your first thought, or record another shortcut in Settings \u203a Shortcuts."
            << "Change it later in Settings \u203a Shortcuts.";
        QTest::newRow("the portal, with the desktop's keys")
            << int(HotKeyService::DesktopPortal) << "Meta+D" << false << "Start Dictation (Meta+D)"
            << "Press Meta+D from any app to capture your first thought." << "";
        // With the control command, the empty line embeds the same binding command that Settings
        // shows.
        QTest::newRow("the control command")
            << int(HotKeyService::ControlCommand) << "" << false
            << "Start Dictation (bind it in your desktop\u2019s keyboard settings)"
            << "Bind it in your desktop\u2019s keyboard settings ("
                   + controlcommand::bindingCommand({ShortcutAction::ToggleDictation, {}})
                   + "), or start dictation on Home or from the tray menu, to capture your first thought."
            << "";
    }

    void titlesFromWhatHoldsTheKeys()
    {
        QFETCH(int, service);
        QFETCH(QString, desktopKeys);
        QFETCH(bool, takenElsewhere);
        QFETCH(QString, menuTitle);
        QFETCH(QString, emptyLine);
        QFETCH(QString, welcomeHint);
        Screen s{HotKeyService(service)};
        // Clears the constructor's Meta+D so that only the row's desktop keys apply.
        s.t.fakes.hotKeys->triggers.clear();
        if (!desktopKeys.isEmpty())
            s.t.fakes.hotKeys->triggers.insert(HotKeyManager::ToggleId, desktopKeys);
        if (takenElsewhere)
            s.t.fakes.hotKeys->takenElsewhere.append(FakeHotKeyBackend::Combination{49, HotKeyModifier::Option});
        // Only the AppState is built here, not the scene, since these titles come from plain
        // functions.
        AppState &state = s.t.build();
        // The Start Dictation entry is the first entry of the main menu's second section.
        QCOMPARE(mainMenu(menuInputs(state, nullptr)).at(1).entries.at(0).title, menuTitle);
        // A refusal from the key grab may arrive after build, so the empty line is polled until it
        // settles.
        QVERIFY(QTest::qWaitFor([&] {
            return historyEmptyLine({}, state.workingShortcutKeys(QStringLiteral("toggle")),
                                    state.hotKeyService() != HotKeyService::ControlCommand,
                                    state.shortcutRefusal(QStringLiteral("toggle")),
                                    controlcommand::bindingCommand({ShortcutAction::ToggleDictation, {}}))
                == emptyLine;
        }));
        // The welcome hint depends only on whether the toggle was refused and on which service
        // holds the keys.
        QCOMPARE(OnboardingRules::shortcutRefusalHint(!state.shortcutRefusal(QStringLiteral("toggle")).isEmpty(),
                                                      state.hotKeyService()),
                 welcomeHint);
    }

    void onX11TheRecorders()
    {
        // With the key grab, Sorvane records shortcuts itself, so there is no note, no desktop
        // keys and no command row.
        Screen s(HotKeyService::KeyGrab);
        QVERIFY2(s.show(), s.scene->errors());
        QVERIFY(!s.scene->isShown(QStringLiteral("desktopShortcutsNote")));
        QVERIFY(s.in(QStringLiteral("toggleRecorder"), QStringLiteral("recorderButton"))->isVisible());
        QVERIFY(!s.in(QStringLiteral("toggleRecorder"), QStringLiteral("desktopShortcut"))->isVisible());
        QVERIFY(!s.in(QStringLiteral("toggleRecorder"), QStringLiteral("controlCommandRow"))->isVisible());
    }
};

// QTEST_MAIN provides the GUI application that the QML scenes need; the sway test gets by without
// one.
QTEST_MAIN(WaylandScreensTest)
#include "tst_wayland_screens.moc"
