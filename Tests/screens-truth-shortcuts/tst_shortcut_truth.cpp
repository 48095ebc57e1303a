/*
 * Checks that what the screens say about global shortcuts matches what registration did, through
 * ShortcutStanding, AppState, HomeAttentionModel, QML scenes and the overlay model. Helpers in the
 * anonymous namespace build slot lists: defaults() gives the base list, and with() and refused()
 * return edited copies at an index. Other helpers build a one-area QML scene and read the hint
 * under a recorder or Home's shortcut items. Scene tests build their own TestAppState, whose
 * fakes.hotKeys decides which keys the system refuses, then change a setting and wait with QTRY
 * until the bound texts follow. Only the const shortcut values are shared between tests.
 */
#include "../command-panels/PanelHarness.h"
#include "FakeHotKeyBackend.h"
#include "FakeShellControllers.h"
#include "Kit/Palette.h"
#include "Main/HomeAttentionModel.h"
#include "MainWindow/HistoryEntry.h"
#include "Overlay/OverlayClock.h"
#include "Overlay/OverlayViewModel.h"
#include "QmlScene.h"
#include "Services/Shell/HotKeyManager.h"
#include "Shared/ShortcutStanding.h"
#include "TestAppState.h"

#include <QQuickItem>
#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;
using sorvane::test::QmlScene;

namespace {

using Kind = HotKeyError::Kind;

// Fills a KeyboardShortcutSetting field by field; option, control and shift are the modifier
// flags. keyCode defaults to 49, which the three Space shortcuts below share, so their keys differ
// only in their modifiers.
KeyboardShortcutSetting keys(const char *label, bool option, bool control, bool shift, quint32 keyCode = 49)
{
    KeyboardShortcutSetting value;
    value.keyCode = keyCode;
    value.keyLabel = QString::fromLatin1(label);
    value.option = option;
    value.control = control;
    value.shift = shift;
    return value;
}
// altSpace, ctrlAltSpace and altShiftSpace differ only in modifiers; esc is the only one with
// another key code, 53.
const KeyboardShortcutSetting altSpace = keys("Space", true, false, false);
const KeyboardShortcutSetting ctrlAltSpace = keys("Space", true, true, false);
const KeyboardShortcutSetting altShiftSpace = keys("Space", true, false, true);
const KeyboardShortcutSetting esc = keys("esc", false, false, false, 53);

// A ShortcutSlot of recorder id, shown name, keys and the system's answer; nullopt stands for keys
// the system accepted.
ShortcutSlot slot(const char *recorder, const char *name, const KeyboardShortcutSetting &shortcut,
                  std::optional<HotKeyError> refusal = std::nullopt)
{
    return {QString::fromLatin1(recorder), QString::fromLatin1(name), shortcut, refusal};
}

// The settings' shortcuts in their order of registration, the defaults.
QList<ShortcutSlot> defaults()
{
    // The order is the registration order the rows rely on: index 0 toggle, 1 pushToTalk, 2 agent,
    // 3 cancel. Rows address slots by these indexes.
    return {slot("toggle", "Dictate", altSpace), slot("pushToTalk", "Push to talk", ctrlAltSpace),
            slot("agent", "Command", altShiftSpace), slot("cancel", "Cancel", esc)};
}
// Takes the list by value, so base stays as it was. It also overwrites the refusal (none by
// default), so refused() on the same index must wrap with(), not come before it.
QList<ShortcutSlot> with(QList<ShortcutSlot> slots, qsizetype index, const KeyboardShortcutSetting &shortcut,
                         std::optional<HotKeyError> refusal = std::nullopt)
{
    slots[index].shortcut = shortcut;
    slots[index].systemRefusal = refusal;
    return slots;
}
// Changes only the system's answer and keeps the slot's keys.
QList<ShortcutSlot> refused(QList<ShortcutSlot> slots, qsizetype index, HotKeyError refusal)
{
    slots[index].systemRefusal = refusal;
    return slots;
}

// Builds QML source placing the named area, width 700, in an Item 720 wide and 2000 tall; for
// example "ShortcutsArea" yields an Item holding "ShortcutsArea { width: 700 }".
QByteArray areaScene(const char *area)
{
    return QByteArray("import QtQuick\nimport Sorvane\nItem { width: 720; height: 2000\n    ") + area
        + " { width: 700 }\n}\n";
}

// Returns an empty string when the recorder is missing, has no recorderHint child, or its hint is
// hidden. An expected QString() therefore accepts any of these three cases.
QString hintUnder(const QmlScene &scene, const QString &recorder)
{
    QQuickItem *item = scene.find(recorder);
    QQuickItem *hint = item ? item->findChild<QQuickItem *>(QStringLiteral("recorderHint")) : nullptr;
    if (!hint || !hint->isVisible())
        return {};
    return hint->property("text").toString();
}

// Home's "Needs you" items for shortcuts, by id.
QStringList shortcutItems(const HomeAttentionModel &home)
{
    // Walks every row in model order and keeps only ids with the "shortcut-" prefix, so other
    // attention items never reach the comparisons.
    QStringList ids;
    for (int row = 0; row < home.rowCount(); ++row) {
        const QString id = home.data(home.index(row, 0), HomeAttentionModel::ItemIdRole).toString();
        if (id.startsWith(QLatin1String("shortcut-")))
            ids.append(id);
    }
    return ids;
}

// Any recorder name starting with "profile" writes the first prompt profile. It copies
// agentSettings, edits the copy and sets it back, since the setting is read and written whole.
void setShortcut(AppState &state, const QString &recorder, const KeyboardShortcutSetting &value)
{
    if (recorder.startsWith(QLatin1String("profile"))) {
        AgentSettings settings = state.agentSettings();
        settings.promptProfiles.first().shortcut = value;
        state.setAgentSettings(settings);
        return;
    }
    // Other recorders go through the property named recorder plus "Shortcut", e.g. "agent" sets
    // agentShortcut. QObject::setProperty returns false when no such declared property exists,
    // which QVERIFY reports.
    QVERIFY(state.setProperty((recorder + QStringLiteral("Shortcut")).toLatin1(), QVariant::fromValue(value)));
}

} // namespace

// Every global shortcut does what its screens show: a clash is told under the recorder
// that took it and counted as refused on Home, Home's "Change" brings its recorder into
// view, History names no shortcut that does not work; the conversation window's buttons
// are reached by Tab, and the overlay's Cancelled badge keeps its colour's opacity.
class ShortcutTruthTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Of two shortcuts on the same keys the earlier registered holds them: the other is
    // refused, naming it, and the holder's recorder names the ones that lost.
    void whetherAShortcutWorks_data()
    {
        // Each row gives the slots and, slot by slot in order, the refusal text and the clash note
        // expected; none, the empty string, means nothing is said.
        QTest::addColumn<QList<ShortcutSlot>>("slots");
        QTest::addColumn<QStringList>("refusals");
        QTest::addColumn<QStringList>("clashNotes");
        const QString none;
        const QList<ShortcutSlot> base = defaults();
        QTest::newRow("the defaults") << base << QStringList{none, none, none, none}
                                      << QStringList{none, none, none, none};
        // Slot 0 moves onto altShiftSpace, slot 2's keys. Slot 0 registers first, so slot 2 is the
        // one marked AlreadyRegistered. Slot 2 names Dictate, and Dictate's note names Command.
        QTest::newRow("Dictate on Command's keys")
            << refused(with(base, 0, altShiftSpace), 2, Kind::AlreadyRegistered)
            << QStringList{none, none, "Already used by Dictate", none}
            << QStringList{"Also set for Command, which no longer works", none, none, none};
        // The same keys, whichever of the two was recorded last.
        QTest::newRow("Command on Dictate's keys")
            << refused(with(base, 2, altSpace), 2, Kind::AlreadyRegistered)
            << QStringList{none, none, "Already used by Dictate", none}
            << QStringList{"Also set for Command, which no longer works", none, none, none};
        // Push to talk and Command both move to Dictate's altSpace and both are refused. Each
        // names Dictate, and Dictate's one note joins the two losers with "and", using the plural
        // "work".
        QTest::newRow("three on the same keys")
            << refused(refused(with(with(base, 1, altSpace), 2, altSpace), 1, Kind::AlreadyRegistered), 2,
                       Kind::AlreadyRegistered)
            << QStringList{none, "Already used by Dictate", "Already used by Dictate", none}
            << QStringList{"Also set for Push to talk and Command, which no longer work", none, none, none};
        // Cancel is grabbed only while something runs, over the others: it loses, even
        // before the system was asked.
        QTest::newRow("Cancel on Push to talk's keys")
            << with(base, 3, ctrlAltSpace) << QStringList{none, none, none, "Already used by Push to talk"}
            << QStringList{none, "Also set for Cancel, which no longer works", none, none};
        // Where another program holds the keys, it is the reason for both.
        QTest::newRow("the keys another program holds")
            << refused(refused(with(base, 2, altSpace), 0, Kind::TakenByAnotherClient), 2, Kind::TakenByAnotherClient)
            << QStringList{"In use by another program", none, "In use by another program", none}
            << QStringList{none, none, none, none};
        // A refusal with no other slot on the same keys: the text comes from the kind alone, and
        // no slot gets a clash note.
        QTest::newRow("a system refusal without a clash")
            << refused(base, 1, Kind::UnknownKey) << QStringList{none, "Not a key of this keyboard", none, none}
            << QStringList{none, none, none, none};
        // Two records for the same key (its label differs) that the system holds as one.
        KeyboardShortcutSetting relabelled = altShiftSpace;
        // Only the label differs from altShiftSpace, and no other slot has those keys. The row
        // expects a refusal with no holder in the list, so the text falls back to "another
        // shortcut", and no note appears anywhere.
        relabelled.keyLabel = QStringLiteral("space");
        QTest::newRow("held as one by the system")
            << refused(with(base, 2, relabelled), 2, Kind::AlreadyRegistered)
            << QStringList{none, none, "Already used by another shortcut", none} << QStringList{none, none, none, none};
    }
    // Runs refusal and clashNote on the whole list for each index and compares complete lists, so
    // a failure shows every slot's text at once.
    void whetherAShortcutWorks()
    {
        QFETCH(QList<ShortcutSlot>, slots);
        QFETCH(QStringList, refusals);
        QFETCH(QStringList, clashNotes);
        QStringList actualRefusals, actualNotes;
        for (qsizetype i = 0; i < slots.size(); ++i) {
            actualRefusals.append(ShortcutStanding::refusal(slots, i));
            actualNotes.append(ShortcutStanding::clashNote(slots, i));
        }
        QCOMPARE(actualRefusals, refusals);
        QCOMPARE(actualNotes, clashNotes);
    }

    // Recorded in Settings › Shortcuts: the recorder that took the clash names the other,
    // the other says whose keys they are, and Home's "Needs you" and its Command value
    // count the one that lost as any refused shortcut, as the system indeed refused it.
    void aClashIsToldUnderItsRecorderAndCountedOnHome_data()
    {
        // recorded is where the keys are set, and otherKeysOf is whose current keys are copied.
        // loserId is the hot key id expected to lose its registration on the fake backend.
        QTest::addColumn<QString>("recorded");
        QTest::addColumn<QString>("otherKeysOf");
        QTest::addColumn<QString>("holder");
        QTest::addColumn<QString>("loser");
        QTest::addColumn<QString>("holderNote");
        QTest::addColumn<QString>("loserNote");
        QTest::addColumn<quint32>("loserId");
        // This row and the next end the same way whichever recorder was set: registration order,
        // not the last recording, decides the holder.
        QTest::newRow("Dictate recorded on Command's keys")
            << "toggle" << "agent" << "toggle" << "agent" << "Also set for Command, which no longer works"
            << "Already used by Dictate" << quint32(HotKeyManager::AgentId);
        QTest::newRow("Command recorded on Dictate's keys")
            << "agent" << "toggle" << "toggle" << "agent" << "Also set for Command, which no longer works"
            << "Already used by Dictate" << quint32(HotKeyManager::AgentId);
        // "profile" is a placeholder, mapped to the real recorder id and object name inside the
        // test. The row expects the single profile to register as HotKeyManager::ProfileIdBase.
        QTest::newRow("a profile recorded on Push to talk's keys")
            << "profile" << "pushToTalk" << "pushToTalk" << "profile"
            << "Also set for Casual, which no longer works" << "Already used by Push to talk"
            << quint32(HotKeyManager::ProfileIdBase);
    }
    void aClashIsToldUnderItsRecorderAndCountedOnHome()
    {
        QFETCH(QString, recorded);
        QFETCH(QString, otherKeysOf);
        QFETCH(QString, holder);
        QFETCH(QString, loser);
        QFETCH(QString, holderNote);
        QFETCH(QString, loserNote);
        QFETCH(quint32, loserId);
        // A placed and selected speech model, so that Home starts at "Ready", as checked below.
        TestAppState t;
        t.placeSpeechModelFile(QStringLiteral("pocket"));
        AppState &state = t.build();
        state.setSelectedModelID(QStringLiteral("pocket"));
        // One profile, named Casual, which is the name the holder's note gives in the profile row.
        state.addPromptProfile();
        AgentSettings settings = state.agentSettings();
        settings.promptProfiles.first().name = QStringLiteral("Casual");
        state.setAgentSettings(settings);
        // The profile's recorder id is "profile:" followed by its id text; setShortcut only looks
        // at the "profile" prefix.
        const QString profileRecorder = QStringLiteral("profile:") + settings.promptProfiles.first().idText();
        const auto recorderOf = [&](const QString &name) {
            return name == QLatin1String("profile") ? profileRecorder : name;
        };
        // Maps a name to its QML objectName. The only profile is editor index 0; other recorders
        // are "<name>Recorder".
        const auto objectOf = [&](const QString &name) {
            return name == QLatin1String("profile") ? QStringLiteral("profileEditor_0") : name + QStringLiteral("Recorder");
        };
        QmlScene scene(&state);
        QVERIFY2(scene.load(areaScene("ShortcutsArea")), scene.errors());
        HomeAttentionModel home;
        home.setState(&state);
        // The starting point: no shortcut items, Command on its default keys, and ready.
        QCOMPARE(shortcutItems(home), QStringList());
        QCOMPARE(home.commandShortcut(), QStringLiteral("Alt+Shift+Space"));
        QCOMPARE(home.readinessLabel(), QStringLiteral("Ready"));

        // Copies the current keys of otherKeysOf. For "Dictate recorded on Command's keys" this is
        // Alt+Shift+Space, which is then set on toggle.
        const KeyboardShortcutSetting taken = otherKeysOf == QLatin1String("pushToTalk") ? state.pushToTalkShortcut()
            : otherKeysOf == QLatin1String("agent")                                      ? state.agentShortcut()
                                                                                         : state.toggleShortcut();
        setShortcut(state, recorded, taken);
        // The system's answer: the keys are the holder's, the other has none.
        QVERIFY(!t.fakes.hotKeys->registration(loserId));
        QCOMPARE(state.shortcutRefusal(recorderOf(loser)), loserNote);
        QCOMPARE(state.shortcutRefusal(recorderOf(holder)), QString());

        // QTRY because QML bindings may update after the setting changes. Once this wait has
        // passed, the reads that follow compare at once.
        QTRY_COMPARE(hintUnder(scene, objectOf(holder)), holderNote);
        QCOMPARE(hintUnder(scene, objectOf(loser)), loserNote);
        // The area's own conflict text at its foot is shown as well as the per-recorder hints.
        QVERIFY(scene.isShown(QStringLiteral("conflictText")));

        // Exactly one shortcut item, for the loser only; the holder is never counted.
        QCOMPARE(shortcutItems(home), QStringList{QStringLiteral("shortcut-") + recorderOf(loser)});
        // Reads the last row, so the shortcut item must be the model's final row.
        const QModelIndex item = home.index(home.rowCount() - 1, 0);
        QCOMPARE(home.data(item, HomeAttentionModel::ItemIdRole).toString(),
                 QStringLiteral("shortcut-") + recorderOf(loser));
        QCOMPARE(home.data(item, HomeAttentionModel::DetailRole).toString(), loserNote);
        QCOMPARE(home.data(item, HomeAttentionModel::ActionTitleRole).toString(), QStringLiteral("Change"));
        // Command's value turns "Unavailable" only when Command itself lost its keys; in the
        // profile row it keeps Alt+Shift+Space.
        QCOMPARE(home.commandShortcut(),
                 loser == QLatin1String("agent") ? QStringLiteral("Unavailable") : QStringLiteral("Alt+Shift+Space"));
        // Dictate holds its keys whenever it is in a clash: Home stays ready.
        QCOMPARE(home.readinessLabel(), QStringLiteral("Ready"));

        // Other keys for the one that was recorded: both work, nothing is said.
        setShortcut(state, recorded, keys("D", true, true, false, 2));
        // After new keys (Ctrl+Alt+D, key code 2) are set on the recorded one, both hints clear
        // and the loser is registered again, with no refresh call made by the test.
        QTRY_COMPARE(hintUnder(scene, objectOf(holder)), QString());
        QCOMPARE(hintUnder(scene, objectOf(loser)), QString());
        QVERIFY(t.fakes.hotKeys->registration(loserId));
        QCOMPARE(shortcutItems(home), QStringList());
    }

    // The empty History tells how to make a first entry without naming a shortcut that
    // does not work.
    void historysEmptyLine_data()
    {
        // Feeds historyEmptyLine directly: search text, whether global shortcuts exist in the
        // session, and the refusal text.
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("globalShortcuts");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("line");
        // With no refusal, the line names the shortcut's keys.
        QTest::newRow("a working shortcut") << "" << true << ""
                                            << "Press Alt+Space from any app to capture your first thought.";
        QTest::newRow("taken by another program")
            << "" << true << "In use by another program"
            << "The Dictate shortcut is unavailable (in use by another program): start dictation on Home or from the "
               "tray menu to capture your first thought, or record another shortcut in Settings \u203a Shortcuts.";
        // Without global shortcuts, the refusal text leads the line and the toggle command is put
        // in parentheses after it.
        QTest::newRow("no global shortcuts in this session")
            << "" << false << "Bind it in your desktop\u2019s keyboard settings"
            << "Bind it in your desktop\u2019s keyboard settings (/opt/sorvane/bin/sorvane --toggle-dictation), or start dictation on "
               "Home or from the tray menu, to capture your first thought.";
        QTest::newRow("left unbound by the desktop")
            << "" << true << "Not bound by the desktop"
            << "The Dictate shortcut is unavailable (not bound by the desktop): start dictation on Home or from the "
               "tray menu to capture your first thought, or bind it in your desktop\u2019s keyboard settings.";
        // A search that finds nothing overrides every shortcut case.
        QTest::newRow("while searching") << "ana" << true << "In use by another program" << "Try a different word.";
    }
    void historysEmptyLine()
    {
        QFETCH(QString, search);
        QFETCH(bool, globalShortcuts);
        QFETCH(QString, refusal);
        QFETCH(QString, line);
        // The keys text and the toggle command are fixed here; only the row's values vary.
        QCOMPARE(historyEmptyLine(search, QStringLiteral("Alt+Space"), globalShortcuts, refusal,
                                  QStringLiteral("/opt/sorvane/bin/sorvane --toggle-dictation")),
                 line);
    }

    // On the screen, with the window manager holding Alt+Space, and once it lets go.
    void historyFollowsTheRefusal()
    {
        TestAppState t;
        // Option with key code 49 is altSpace, Dictate's default. It is set before build, so the
        // first registration already meets it.
        t.fakes.hotKeys->takenElsewhere.append({49, HotKeyModifier::Option});
        AppState &state = t.build();
        QmlScene scene(&state);
        QVERIFY2(scene.load(areaScene("HistoryView")), scene.errors());
        QTRY_VERIFY(scene.isShown(QStringLiteral("emptyLine")));
        const QString line = scene.read(QStringLiteral("emptyLine"), "text").toString();
        // The line must neither offer Alt+Space nor hide the reason it is refused.
        QVERIFY2(!line.contains(QLatin1String("Alt+Space")), qPrintable(line));
        QVERIFY2(line.contains(QLatin1String("in use by another program")), qPrintable(line));

        // Clearing takenElsewhere alone changes nothing; refreshHotKeys asks the backend again,
        // and QTRY waits for the text to follow.
        t.fakes.hotKeys->takenElsewhere.clear();
        state.refreshHotKeys();
        QTRY_COMPARE(scene.read(QStringLiteral("emptyLine"), "text").toString(),
                     QStringLiteral("Press Alt+Space from any app to capture your first thought."));
    }

    // "Change" of a profile's refused shortcut, in the main window at its default size:
    // the recorder is in view when it starts capturing, since every other shortcut is off.
    void homesChangeBringsTheRecorderIntoView()
    {
        TestAppState t;
        // Option with Control on key code 49 is ctrlAltSpace.
        t.fakes.hotKeys->takenElsewhere.append({49, HotKeyModifier::Option | HotKeyModifier::Control});
        AppState &state = t.build();
        state.setOnboardingComplete(true);
        // Three profiles: the last is far below the fold.
        for (int i = 0; i < 3; ++i)
            state.addPromptProfile();
        AgentSettings settings = state.agentSettings();
        // Push to talk moves to Ctrl+Alt+P, so the last profile is the only slot on ctrlAltSpace.
        // Its refusal therefore comes from the other program, not from a clash, as checked next.
        settings.promptProfiles.last().shortcut = ctrlAltSpace;
        state.setPushToTalkShortcut(keys("P", true, true, false, 35));
        state.setAgentSettings(settings);
        // Recorder id of the last of the three profiles, which editor profileEditor_2 shows.
        const QString recorder = QStringLiteral("profile:") + settings.promptProfiles.last().idText();
        QCOMPARE(state.shortcutRefusal(recorder), QStringLiteral("In use by another program"));

        FakeUpdates updater;
        QmlScene scene(&state);
        scene.setContextProperty("updater", &updater);
        // The main window's default size, less the menu bar.
        QVERIFY2(scene.load("import Sorvane\nMainShell { updates: updater }", QSize(1160, 670)), scene.errors());
        // Waits until Home lists the item whose objectName is "attention_" plus the item id.
        QTRY_VERIFY(scene.find(QStringLiteral("attention_shortcut-") + recorder));
        // Activating through Home's model stands in for pressing "Change".
        auto *home = qobject_cast<HomeAttentionModel *>(scene.read("homeView", "attention").value<QObject *>());
        QVERIFY(home);
        home->activate(QStringLiteral("shortcut-") + recorder);

        QTRY_VERIFY(scene.find("profileEditor_2"));
        QQuickItem *button = scene.find("profileEditor_2")->findChild<QQuickItem *>(QStringLiteral("recorderButton"));
        QVERIFY(button);
        // Capturing starts with the other hot keys suspended, which the next check confirms.
        QTRY_VERIFY(button->property("capturing").toBool());
        QVERIFY(state.hotKeysSuspended());
        QQuickItem *scroller = scene.find("settingsScroller");
        QVERIFY(scroller);
        // Recomputed on each try because scrolling may still be moving the button; QTRY retries
        // until it lies between 0 and the scroller's height.
        const auto placed = [&] { return button->mapRectToItem(scroller, button->boundingRect()); };
        QTRY_VERIFY2(placed().top() >= 0 && placed().bottom() <= scroller->height(),
                     qPrintable(QStringLiteral("recorder from %1 to %2 in %3")
                                    .arg(placed().top()).arg(placed().bottom()).arg(scroller->height())));
    }

    // Tab goes from the follow-up field through the buttons beside and below it, each with
    // its ring while the keyboard is on it; Space presses the one in focus.
    void theConversationWindowsButtonsAreReachedByTab()
    {
        PanelHarness h;
        AppState &state = h.build();
        AgentSettings settings = state.agentSettings();
        // A writing provider with a model selected before the conversation is added and opened.
        settings.writingProvider = AgentWritingProvider::OpenAI;
        settings.selectedOpenAIModelID = QStringLiteral("openai-luna");
        state.setAgentSettings(settings);
        const QUuid id = h.addConversation(QStringLiteral("Reply to Ana"), QStringLiteral("Dear Ana, thank you."));
        state.openAgentConversation(id);
        QQuickWindow *window = h.panel->conversationWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QQuickItem *field = h.conversationItem(QStringLiteral("followUpField"));
        // A long timeout, as the window's first focus may take a while.
        QTRY_VERIFY_WITH_TIMEOUT(field->hasActiveFocus(), 10000);
        QTRY_VERIFY(PanelHarness::isShown(h.conversationItem(QStringLiteral("cameraButton"))));

        // The send button waits for text: Tab passes it by.
        for (const char *name : {"cameraButton", "micButton", "copyLatestButton", "pasteButton"}) {
            // The names above are the expected Tab order; the send button is left out because the
            // field is empty, as checked after the loop.
            QTest::keyClick(window, Qt::Key_Tab);
            QQuickItem *button = h.conversationItem(QString::fromLatin1(name));
            QVERIFY(button);
            QTRY_VERIFY2(button->hasActiveFocus(), name);
            QVERIFY2(button->property("visualFocus").toBool(), name);
            const auto *background = button->property("background").value<QQuickItem *>();
            QVERIFY2(background, name);
            // The ring is the background itself when it has a stroke property, otherwise its first
            // child. A stroke alpha above zero means the ring is drawn.
            QQuickItem *ring = background->property("stroke").isValid()
                ? const_cast<QQuickItem *>(background)
                : background->childItems().value(0);
            QVERIFY2(ring && ring->property("stroke").value<QColor>().alpha() > 0, name);
        }
        QVERIFY(field->property("text").toString().isEmpty());

        // Back to "Copy latest", and Space copies the answer.
        QTest::keyClick(window, Qt::Key_Backtab);
        // Backtab from the paste button lands on "Copy latest".
        QTRY_VERIFY(h.conversationItem(QStringLiteral("copyLatestButton"))->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_Space);
        // The fake clipboard must hold the conversation's answer after Space.
        QTRY_COMPARE(h.t.fakes.clipboard->text(), std::optional<QString>(QStringLiteral("Dear Ana, thank you.")));
    }

    // The Cancelled badge is the phase colour (the ink at 0.55) at 0.16 of its own opacity.
    void theCancelledBadgeKeepsItsColoursOpacity_data()
    {
        QTest::addColumn<bool>("dark");
        // The same check in the light and the dark overlay appearance.
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void theCancelledBadgeKeepsItsColoursOpacity()
    {
        QFETCH(bool, dark);
        // A clock reading the current UTC time, which the model takes at construction.
        OverlayClock clock([] { return QDateTime::currentDateTimeUtc(); });
        OverlayViewModel model(clock);
        // Inputs that put the overlay in the Cancelled agent phase with a named cancel shortcut.
        OverlayInputs in;
        in.cancelShortcutName = QStringLiteral("Esc");
        in.agentPhase = AgentPhase::Cancelled;
        in.overlayAppearance = dark ? OverlayAppearance::Dark : OverlayAppearance::Light;
        model.setInputs(in);
        QmlScene scene;
        scene.setContextProperty(QStringLiteral("overlayModel"), &model);
        QVERIFY2(scene.load("import Sorvane\nOverlayView { overlay: overlayModel }"), scene.errors());
        QTRY_VERIFY(scene.isShown(QStringLiteral("phaseBadgeFill")));
        // The phase colour itself carries about 0.55 alpha.
        const QColor phase = model.agentColor();
        QVERIFY(qAbs(phase.alphaF() - 0.55) < 0.01);
        const QColor fill = scene.read(QStringLiteral("phaseBadgeFill"), "fill").value<QColor>();
        QCOMPARE(fill.rgb(), phase.rgb());
        // Same RGB as the phase colour, alpha about 0.55 × 0.16 = 0.088; the tolerance of 0.005
        // accepts 0.083 to 0.093.
        QVERIFY2(qAbs(fill.alphaF() - 0.55 * 0.16) < 0.005, qPrintable(QString::number(fill.alphaF())));
    }
};

// Creates the application and runs each private slot. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(ShortcutTruthTest)
#include "tst_shortcut_truth.moc"
