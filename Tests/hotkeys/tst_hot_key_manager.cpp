/*
 * Tests HotKeyManager against FakeHotKeyBackend, which records each registration the manager asks
 * for, logs every add and removal as "+id" or "-id", can refuse chosen key combinations, and can
 * send presses back. Each test builds a fresh backend and manager, calls registerShortcuts,
 * registerCancel, unregisterCancel or unregister, then compares what the backend holds with what
 * the manager reports. Presses are sent through the backend and reach the callbacks only after
 * runPendingDeliveries, because the manager posts each delivery to a later turn of the event loop.
 * The calls list gathers the callback words so a test can check their order.
 */
#include "FakeHotKeyBackend.h"
#include "Services/Shell/HotKeyManager.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

// Builds a shortcut whose modifier flags follow the parameter order command, option, control,
// shift; the data rows below depend on that order.
KeyboardShortcutSetting shortcut(quint32 keyCode, const char *label, bool command, bool option, bool control,
                                 bool shift)
{
    return {keyCode, QString::fromUtf8(label), command, option, control, shift};
}

// The four Space shortcuts share key 49 and differ only in modifiers. With option 0x800, control
// 0x1000 and shift 0x200, they reach the system as 0x800, 0x1800, 0xA00 and 0x1A00.
const KeyboardShortcutSetting toggle = shortcut(49, "Space", false, true, false, false);
const KeyboardShortcutSetting pushToTalk = shortcut(49, "Space", false, true, true, false);
const KeyboardShortcutSetting agent = shortcut(49, "Space", false, true, false, true);
const KeyboardShortcutSetting agentScreenshot = shortcut(49, "Space", false, true, true, true);
// The profile shortcuts use option and control like push-to-talk, but on keys 0x12 to 0x14.
// Profile A therefore shows up as "100 18 1800" in the expected registrations.
const KeyboardShortcutSetting profileA = shortcut(0x12, "1", false, true, true, false);
const KeyboardShortcutSetting profileB = shortcut(0x13, "2", false, true, true, false);
const KeyboardShortcutSetting profileC = shortcut(0x14, "3", false, true, true, false);
// Key 53 with no modifier; the expected rows show it as "3 53 0".
const KeyboardShortcutSetting cancel = shortcut(53, "Esc", false, false, false, false);

// Runs the calls the manager queued for a later turn of the main loop.
void runPendingDeliveries()
{
    // With no arguments, this dispatches every event already posted for objects on this thread,
    // which is where the manager's deliveries wait.
    QCoreApplication::sendPostedEvents();
}

} // namespace

// Each test function starts with an empty calls list because init clears it; the helpers render
// manager and backend state as sortable strings so the two can be compared.
class HotKeyManagerTest : public QObject {
    Q_OBJECT

    // What each callback was called with, in order.
    QStringList calls;

    // Every callback appends its own word, and the profile callback also appends the index it was
    // given. A test can then tell which callback ran, how often it ran, and in what order.
    void connectCallbacks(HotKeyManager &manager)
    {
        manager.onToggle = [this] { calls << QStringLiteral("toggle"); };
        manager.onPushToTalkBegan = [this] { calls << QStringLiteral("began"); };
        manager.onPushToTalkEnded = [this] { calls << QStringLiteral("ended"); };
        manager.onAgentToggle = [this] { calls << QStringLiteral("agent"); };
        manager.onAgentScreenshotToggle = [this] { calls << QStringLiteral("screenshot"); };
        manager.onAgentProfileToggle = [this](int index) { calls << QStringLiteral("profile %1").arg(index); };
        manager.onCancel = [this] { calls << QStringLiteral("cancel"); };
    }

    // "id key modifiers" of every registration the system holds, by id.
    static QStringList held(const FakeHotKeyBackend &backend)
    {
        QStringList list;
        for (const auto &r : backend.registrations)
            list << QStringLiteral("%1 %2 %3").arg(r.id).arg(r.keyCode).arg(r.modifiers.toInt(), 0, 16);
        // The list is sorted by the numeric id in the first field, because a plain string sort
        // would put "100" before "2".
        std::sort(list.begin(), list.end(), [](const QString &a, const QString &b) {
            return a.section(' ', 0, 0).toUInt() < b.section(' ', 0, 0).toUInt();
        });
        return list;
    }

    // The manager's slots, as "id reference", against what the system holds.
    static QStringList slotsOf(const HotKeyManager &manager)
    {
        QStringList list;
        // An empty optional adds nothing, so a slot that was never registered or was refused drops
        // out instead of showing up as a blank entry.
        const auto add = [&](quint32 id, std::optional<HotKeyReference> reference) {
            if (reference)
                list << QStringLiteral("%1 %2").arg(id).arg(reference->value);
        };
        add(1, manager.toggleHotKey());
        add(2, manager.pushToTalkHotKey());
        add(3, manager.cancelHotKey());
        add(4, manager.agentHotKey());
        add(5, manager.agentScreenshotHotKey());
        // Profiles are listed by reference only, because profileHotKeys returns references without
        // ids; slotsHeldBy renders backend profiles the same way so the two lists match.
        for (const HotKeyReference &reference : manager.profileHotKeys())
            list << QStringLiteral("profile %1").arg(reference.value);
        list.sort();
        return list;
    }
    static QStringList slotsHeldBy(const FakeHotKeyBackend &backend)
    {
        QStringList list;
        // Ids of 100 and above are profile slots, so they are written in the same "profile
        // reference" form that slotsOf uses.
        for (const auto &r : backend.registrations)
            list << (r.id >= 100 ? QStringLiteral("profile %1").arg(r.reference)
                                 : QStringLiteral("%1 %2").arg(r.id).arg(r.reference));
        list.sort();
        return list;
    }

private Q_SLOTS:
    // Qt Test calls init before every test function and every data row, so recorded calls never
    // carry over between them.
    void init() { calls.clear(); }

    void operationSequences_data()
    {
        QTest::addColumn<QStringList>("operations");
        QTest::addColumn<QStringList>("expected");

        // Cancel, id 3, is missing here: a plain register does not arm it. Only the rows that call
        // registerCancel expect it.
        const QStringList all{"1 49 800", "2 49 1800", "4 49 a00", "5 49 1a00", "100 18 1800"};
        const QStringList allAndCancel{"1 49 800", "2 49 1800", "3 53 0", "4 49 a00", "5 49 1a00", "100 18 1800"};
        QTest::newRow("register") << QStringList{"register"} << all;
        // Registering the same shortcuts twice must leave exactly one registration per slot.
        QTest::newRow("register twice") << QStringList{"register", "register"} << all;
        QTest::newRow("screenshot shortcut dropped")
            << QStringList{"register", "register without screenshot"}
            << QStringList{"1 49 800", "2 49 1800", "4 49 a00", "100 18 1800"};
        QTest::newRow("cancel") << QStringList{"register", "registerCancel"} << allAndCancel;
        QTest::newRow("cancel twice") << QStringList{"register", "registerCancel", "registerCancel"} << allAndCancel;
        // registerShortcuts after registerCancel leaves cancel out, so a fresh registration drops
        // an armed cancel.
        QTest::newRow("register drops cancel") << QStringList{"register", "registerCancel", "register"} << all;
        QTest::newRow("unregister cancel") << QStringList{"register", "registerCancel", "unregisterCancel"} << all;
        // unregisterCancel with no cancel armed must change nothing and must not ask the backend
        // to remove anything.
        QTest::newRow("unregister cancel without one") << QStringList{"register", "unregisterCancel"} << all;
        QTest::newRow("unregister all") << QStringList{"register", "registerCancel", "unregister"} << QStringList{};
        QTest::newRow("unregister empty, repeated") << QStringList{"unregister", "unregister"} << QStringList{};
        // registerCancel works even before registerShortcuts, and registers key 53 with no
        // modifiers. After unregister it still knows that shortcut.
        QTest::newRow("cancel before any register") << QStringList{"registerCancel"} << QStringList{"3 53 0"};
        QTest::newRow("cancel after unregister")
            << QStringList{"register", "unregister", "registerCancel"} << QStringList{"3 53 0"};
    }

    void operationSequences()
    {
        QFETCH(QStringList, operations);
        QFETCH(QStringList, expected);
        FakeHotKeyBackend backend;
        HotKeyManager manager(backend);
        for (const QString &operation : operations) {
            if (operation == QLatin1String("register"))
                manager.registerShortcuts(toggle, pushToTalk, agent, agentScreenshot, {profileA}, cancel);
            else if (operation == QLatin1String("register without screenshot"))
                manager.registerShortcuts(toggle, pushToTalk, agent, std::nullopt, {profileA}, cancel);
            else if (operation == QLatin1String("registerCancel"))
                manager.registerCancel();
            else if (operation == QLatin1String("unregisterCancel"))
                manager.unregisterCancel();
            else if (operation == QLatin1String("unregister"))
                manager.unregister();
            else
                QFAIL(qPrintable(operation));
        }
        QCOMPARE(held(backend), expected);
        // Every reference the manager reports must match a registration the backend holds, with
        // the same id, and nothing extra may exist on either side.
        QCOMPARE(slotsOf(manager), slotsHeldBy(backend));
        QVERIFY(!backend.log.contains(QStringLiteral("-unknown")));
    }

    // A registration asked for again keeps what it holds unless something changed: keys
    // given back and taken again leave a moment in which a press reaches another program.
    // What changed, or was refused, is asked for anew.
    void registeringAgain_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("expectedCalls"); // of the backend, by the second registration

        // Any change makes the manager give back all of its slots and take them again, not just
        // the slot that changed. Removals come first, in id order, then the additions.
        const QStringList anew{"-1", "-2", "-4", "-100", "+1", "+2", "+4", "+100"};
        QTest::newRow("nothing changed") << QString() << QStringList{};
        QTest::newRow("a shortcut moved") << QStringLiteral("toggle") << anew;
        QTest::newRow("a profile renamed") << QStringLiteral("profile name") << anew;
        // The screenshot slot had nothing to give back, so it appears only as "+5".
        QTest::newRow("the screenshot shortcut added")
            << QStringLiteral("screenshot") << QStringList{"-1", "-2", "-4", "-100", "+1", "+2", "+4", "+5", "+100"};
        // Profile A was refused the first time, so there is no "-100" to undo, but "+100" is asked
        // for again.
        QTest::newRow("one refused before") << QStringLiteral("refused")
                                            << QStringList{"-1", "-2", "-4", "+1", "+2", "+4", "+100"};
        // The armed cancel is given back as "-3" after the other slots and is not taken again,
        // just as a plain register drops it.
        QTest::newRow("the cancel armed") << QStringLiteral("cancel armed")
                                          << QStringList{"-1", "-2", "-4", "-100", "-3", "+1", "+2", "+4", "+100"};
    }

    void registeringAgain()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, expectedCalls);
        FakeHotKeyBackend backend;
        HotKeyManager manager(backend);
        connectCallbacks(manager);
        if (change == QLatin1String("refused"))
            backend.takenElsewhere.append({profileA.keyCode, HotKeyManager::modifiers(profileA)});
        // The profile description counts as part of what a registration holds, so changing it
        // alone forces the slots to be taken anew.
        manager.setProfileDescriptions({{QStringLiteral("command-profile-a"), QStringLiteral("Command: Letters")}});
        manager.registerShortcuts(toggle, pushToTalk, agent, std::nullopt, {profileA}, cancel);
        if (change == QLatin1String("refused"))
            backend.takenElsewhere.clear();
        if (change == QLatin1String("cancel armed"))
            manager.registerCancel();
        if (change == QLatin1String("profile name"))
            manager.setProfileDescriptions({{QStringLiteral("command-profile-a"), QStringLiteral("Command: Words")}});
        // The log is cleared here, so expectedCalls covers only the second registerShortcuts call.
        backend.log.clear();

        // In the "toggle" row, the toggle moves to key 0x28 with the same option modifier.
        manager.registerShortcuts(change == QLatin1String("toggle") ? shortcut(0x28, "K", false, true, false, false) : toggle,
                                  pushToTalk, agent,
                                  change == QLatin1String("screenshot") ? std::optional(agentScreenshot) : std::nullopt,
                                  {profileA}, cancel);
        QCOMPARE(backend.log, expectedCalls);
        QCOMPARE(slotsOf(manager), slotsHeldBy(backend));
        // Whatever was kept or taken anew still answers, once.
        QVERIFY(backend.key(pushToTalk.keyCode, HotKeyManager::modifiers(pushToTalk)));
        QVERIFY(backend.key(profileA.keyCode, HotKeyManager::modifiers(profileA)));
        runPendingDeliveries();
        // Each press reaches its callback once, including a slot that was kept rather than taken
        // again; profile A reports index 0.
        QCOMPARE(calls, (QStringList{"began", "profile 0"}));
    }

    void registrationAndRemovalOrder()
    {
        FakeHotKeyBackend backend;
        HotKeyManager manager(backend);
        manager.registerShortcuts(toggle, pushToTalk, agent, agentScreenshot, {profileA, profileB}, cancel);
        manager.registerCancel();
        manager.unregister();
        // Slots are added in id order with profiles last, and cancel, registered later, comes
        // after them. Removal follows the same order, so cancel goes last.
        QCOMPARE(backend.log, (QStringList{"+1", "+2", "+4", "+5", "+100", "+101", "+3",
                                           "-1", "-2", "-4", "-5", "-100", "-101", "-3"}));
    }

    void modifiersAndKeyCodeReachTheSystem_data()
    {
        QTest::addColumn<KeyboardShortcutSetting>("shortcut");
        QTest::addColumn<int>("mask");
        QTest::newRow("none") << shortcut(53, "Esc", false, false, false, false) << 0;
        QTest::newRow("command") << shortcut(40, "K", true, false, false, false) << 0x0100;
        QTest::newRow("shift") << shortcut(40, "K", false, false, false, true) << 0x0200;
        QTest::newRow("option") << shortcut(40, "K", false, true, false, false) << 0x0800;
        QTest::newRow("control") << shortcut(40, "K", false, false, true, false) << 0x1000;
        // 0x100 + 0x200 + 0x800 + 0x1000 = 0x1B00, so all four modifiers together form one mask.
        QTest::newRow("all four") << shortcut(40, "K", true, true, true, true) << 0x1B00;
        // A key code above 0xFFFF is passed to the system unchanged; only control's 0x1000 is
        // added as the mask.
        QTest::newRow("key without a virtual code") << shortcut(0x10000 + 107, "PRINT", false, false, true, false)
                                                    << 0x1000;
    }

    void modifiersAndKeyCodeReachTheSystem()
    {
        QFETCH(KeyboardShortcutSetting, shortcut);
        QFETCH(int, mask);
        FakeHotKeyBackend backend;
        HotKeyManager manager(backend);
        // The cancel shortcut is the one registered alone, so it shows what reaches the system.
        manager.registerShortcuts(toggle, pushToTalk, agent, std::nullopt, {}, shortcut);
        manager.registerCancel();
        // The cancel registration is looked up by its id. A refused or missing cancel would make
        // the pointer null and fail the check below.
        const auto *registration = backend.registration(HotKeyManager::CancelId);
        QVERIFY(registration);
        QCOMPARE(registration->keyCode, shortcut.keyCode);
        QCOMPARE(registration->modifiers.toInt(), mask);
        QCOMPARE(manager.cancelShortcut(), shortcut);
    }

    void aRefusedProfileKeepsTheOthersOnTheirIndices()
    {
        FakeHotKeyBackend backend;
        backend.takenElsewhere.append({profileB.keyCode, HotKeyManager::modifiers(profileB)});
        HotKeyManager manager(backend);
        connectCallbacks(manager);
        manager.registerShortcuts(toggle, pushToTalk, agent, agentScreenshot, {profileA, profileB, profileC}, cancel);
        // Profile B was refused, so only A and C hold hot keys.
        QCOMPARE(manager.profileHotKeys().size(), 2);
        // The backend reports that profile B's combination did not answer, because the manager
        // holds no registration for it.
        QVERIFY(!backend.key(profileB.keyCode, HotKeyManager::modifiers(profileB)));
        QVERIFY(backend.key(profileC.keyCode, HotKeyManager::modifiers(profileC)));
        QVERIFY(backend.key(profileA.keyCode, HotKeyManager::modifiers(profileA)));
        runPendingDeliveries();
        // Profile C still reports index 2, its position in the given list, not 1, so a refused
        // profile does not shift the indices after it. The calls appear in the order the keys were
        // pressed: C, then A.
        QCOMPARE(calls, (QStringList{"profile 2", "profile 0"}));
    }

    void aCombinationUsedTwiceRegistersOnce_data()
    {
        QTest::addColumn<KeyboardShortcutSetting>("agentShortcut");
        QTest::newRow("same value") << toggle;
        // The label is ignored: the same key code and modifiers count as the same combination.
        QTest::newRow("same keys, other label") << shortcut(49, "space bar", false, true, false, false);
    }

    void aCombinationUsedTwiceRegistersOnce()
    {
        QFETCH(KeyboardShortcutSetting, agentShortcut);
        FakeHotKeyBackend backend;
        HotKeyManager manager(backend);
        connectCallbacks(manager);
        manager.registerShortcuts(toggle, pushToTalk, agentShortcut, std::nullopt, {}, cancel);
        QVERIFY(manager.toggleHotKey());
        QVERIFY(manager.pushToTalkHotKey());
        // The agent shortcut repeats the toggle's combination, so only the first slot, toggle,
        // gets it and the agent slot stays empty.
        QVERIFY(!manager.agentHotKey());
        QVERIFY(backend.key(toggle.keyCode, HotKeyManager::modifiers(toggle)));
        runPendingDeliveries();
        // The shared combination runs only the toggle callback.
        QCOMPARE(calls, QStringList{"toggle"});
    }

    void delivery_data()
    {
        QTest::addColumn<quint32>("id");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("toggle pressed") << 1u << true << QStringList{"toggle"};
        QTest::newRow("toggle released") << 1u << false << QStringList{};
        QTest::newRow("push-to-talk pressed") << 2u << true << QStringList{"began"};
        // The manager keeps no pressed state.
        QTest::newRow("push-to-talk released without a press") << 2u << false << QStringList{"ended"};
        QTest::newRow("cancel pressed") << 3u << true << QStringList{"cancel"};
        QTest::newRow("cancel released") << 3u << false << QStringList{};
        QTest::newRow("agent pressed") << 4u << true << QStringList{"agent"};
        QTest::newRow("agent released") << 4u << false << QStringList{};
        QTest::newRow("screenshot pressed") << 5u << true << QStringList{"screenshot"};
        QTest::newRow("first profile") << 100u << true << QStringList{"profile 0"};
        // Profile ids start at 100, so id 107 is reported as index 7.
        QTest::newRow("eighth profile") << 107u << true << QStringList{"profile 7"};
        QTest::newRow("profile released") << 100u << false << QStringList{};
        // Ids 0, 6 and 99 belong to no slot, so the manager ignores them and runs no callback.
        QTest::newRow("id 0") << 0u << true << QStringList{};
        QTest::newRow("id 6") << 6u << true << QStringList{};
        QTest::newRow("id 99") << 99u << true << QStringList{};
    }

    void delivery()
    {
        QFETCH(quint32, id);
        QFETCH(bool, pressed);
        QFETCH(QStringList, expected);
        FakeHotKeyBackend backend;
        HotKeyManager manager(backend);
        connectCallbacks(manager);
        manager.registerShortcuts(toggle, pushToTalk, agent, agentScreenshot, {profileA}, cancel);
        backend.send(id, pressed ? HotKeyEventKind::Pressed : HotKeyEventKind::Released);
        // Never inside the system's event dispatch.
        QVERIFY(calls.isEmpty());
        runPendingDeliveries();
        QCOMPARE(calls, expected);
    }

    void callbacksAreReadWhenTheEventIsDelivered()
    {
        FakeHotKeyBackend backend;
        HotKeyManager manager(backend);
        connectCallbacks(manager);
        manager.registerShortcuts(toggle, pushToTalk, agent, std::nullopt, {}, cancel);
        backend.send(HotKeyManager::ToggleId, HotKeyEventKind::Pressed);
        // The callback is replaced after the press was sent but before it was delivered. The new
        // callback runs, which shows the manager reads the callback at delivery time.
        manager.onToggle = [this] { calls << QStringLiteral("replaced toggle"); };
        runPendingDeliveries();
        QCOMPARE(calls, QStringList{"replaced toggle"});

        // An empty callback is skipped.
        manager.onToggle = {};
        manager.onAgentProfileToggle = {};
        backend.send(HotKeyManager::ToggleId, HotKeyEventKind::Pressed);
        // ProfileIdBase is the first profile's id, the 100 seen in the rows above. Its callback is
        // empty, so only the agent press adds a call.
        backend.send(HotKeyManager::ProfileIdBase, HotKeyEventKind::Pressed);
        backend.send(HotKeyManager::AgentId, HotKeyEventKind::Pressed);
        runPendingDeliveries();
        QCOMPARE(calls, (QStringList{"replaced toggle", "agent"}));
    }

    void registeringTwiceDeliversEachPressOnce()
    {
        FakeHotKeyBackend backend;
        HotKeyManager manager(backend);
        connectCallbacks(manager);
        manager.registerShortcuts(toggle, pushToTalk, agent, std::nullopt, {}, cancel);
        // The second identical registration keeps the first one's slots and adds no duplicates, so
        // each press below is delivered once.
        manager.registerShortcuts(toggle, pushToTalk, agent, std::nullopt, {}, cancel);
        manager.registerCancel();
        QVERIFY(backend.key(toggle.keyCode, HotKeyManager::modifiers(toggle)));
        QVERIFY(backend.key(cancel.keyCode, HotKeyManager::modifiers(cancel)));
        runPendingDeliveries();
        QCOMPARE(calls, (QStringList{"toggle", "cancel"}));
    }

    void nothingIsDeliveredAfterUnregister()
    {
        FakeHotKeyBackend backend;
        HotKeyManager manager(backend);
        connectCallbacks(manager);
        manager.registerShortcuts(toggle, pushToTalk, agent, agentScreenshot, {profileA}, cancel);
        manager.unregister();
        // Every slot's id is sent, along with a push-to-talk release. None of them may reach a
        // callback once the manager has unregistered.
        for (quint32 id : {1u, 2u, 3u, 4u, 5u, 100u})
            backend.send(id, HotKeyEventKind::Pressed);
        backend.send(HotKeyManager::PushToTalkId, HotKeyEventKind::Released);
        runPendingDeliveries();
        QCOMPARE(calls, QStringList{});

        // A cancel shortcut registered on its own still works rather than
        // swallowing its key.
        manager.registerCancel();
        QVERIFY(backend.key(cancel.keyCode, HotKeyManager::modifiers(cancel)));
        runPendingDeliveries();
        QCOMPARE(calls, QStringList{"cancel"});
    }

    // What the system refused is on record for the settings screen, with one log line each.
    void refusedShortcutsAreRecorded()
    {
        FakeHotKeyBackend backend;
        backend.takenElsewhere.append({toggle.keyCode, HotKeyManager::modifiers(toggle)});
        backend.takenElsewhere.append({cancel.keyCode, HotKeyManager::modifiers(cancel)});
        HotKeyManager manager(backend);
        // The spy counts refusedShortcutsChanged emissions, and the checks below step that count
        // to 4.
        QSignalSpy changed(&manager, &HotKeyManager::refusedShortcutsChanged);

        QTest::ignoreMessage(QtInfoMsg, "The shortcut Alt+Space was refused: Another application already uses this shortcut.");
        QTest::ignoreMessage(QtInfoMsg, "The shortcut Alt+Shift+2 was refused: This shortcut is already in use by Sorvane.");
        // Profile B repeats profile A's keys.
        const KeyboardShortcutSetting repeated = shortcut(0x12, "2", false, true, false, true);
        const KeyboardShortcutSetting first = shortcut(0x12, "1", false, true, false, true);
        manager.registerShortcuts(toggle, pushToTalk, agent, std::nullopt, {first, repeated}, cancel);
        QCOMPARE(manager.refusedShortcuts(), (QSet<KeyboardShortcutSetting>{toggle, repeated}));
        // One registration that refuses two shortcuts emits the signal once, not once per refusal.
        QCOMPARE(changed.size(), 1);

        // The same outcome again announces nothing new.
        QTest::ignoreMessage(QtInfoMsg, "The shortcut Alt+Space was refused: Another application already uses this shortcut.");
        QTest::ignoreMessage(QtInfoMsg, "The shortcut Alt+Shift+2 was refused: This shortcut is already in use by Sorvane.");
        // The same two refusals come back again, so the record is unchanged and the signal count
        // stays at 1.
        manager.registerShortcuts(toggle, pushToTalk, agent, std::nullopt, {first, repeated}, cancel);
        QCOMPARE(changed.size(), 1);

        QTest::ignoreMessage(QtInfoMsg, "The shortcut Esc was refused: Another application already uses this shortcut.");
        // The refused cancel joins the record, which emits the signal a second time.
        manager.registerCancel();
        QVERIFY(!manager.cancelHotKey());
        QCOMPARE(manager.refusedShortcuts(), (QSet<KeyboardShortcutSetting>{toggle, repeated, cancel}));
        // Removing the cancel drops it from the record, which is the third emission.
        manager.unregisterCancel();
        QCOMPARE(manager.refusedShortcuts(), (QSet<KeyboardShortcutSetting>{toggle, repeated}));

        // Suspended registration keeps the record; a registration that succeeds clears it.
        manager.unregister();
        QCOMPARE(manager.refusedShortcuts(), (QSet<KeyboardShortcutSetting>{toggle, repeated}));
        backend.takenElsewhere.clear();
        // Now nothing is taken elsewhere and only first is given, so every slot succeeds. The
        // record empties, giving the fourth emission.
        manager.registerShortcuts(toggle, pushToTalk, agent, std::nullopt, {first}, cancel);
        QVERIFY(manager.refusedShortcuts().isEmpty());
        QCOMPARE(changed.size(), 4);
    }

    void aDestroyedManagerLeavesNothingBehind()
    {
        FakeHotKeyBackend backend;
        auto manager = std::make_unique<HotKeyManager>(backend);
        bool called = false;
        manager->onToggle = [&called] { called = true; };
        manager->registerShortcuts(toggle, pushToTalk, agent, agentScreenshot, {profileA}, cancel);
        manager->registerCancel();
        // The press is sent while the manager exists, but its delivery is still pending when the
        // manager is destroyed.
        backend.send(HotKeyManager::ToggleId, HotKeyEventKind::Pressed);
        manager.reset();
        runPendingDeliveries();
        // The pending delivery must not run the callback of a manager that no longer exists.
        QVERIFY(!called);
        // Destroying the manager gives back every registration it held, including the armed
        // cancel.
        QVERIFY(backend.registrations.isEmpty());
    }
};

QTEST_GUILESS_MAIN(HotKeyManagerTest)
#include "tst_hot_key_manager.moc"
