/*
 * Tests AppState and HotKeyManager directly, without QML, around shortcut recording. It covers
 * suspension holding back registrations, refusal reasons, deferred grabbing while a prompt
 * profile's text is typed, overlay reset and the beep. The fake backend records registrations, and
 * TestAppState's log holds both settings writes and hot-key calls, which hotKeyCalls separates.
 */
#include "FakeHotKeyBackend.h"
#include "Services/Shell/HotKeyManager.h"
#include "TestAppState.h"

#include <QSignalSpy>
#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

// Three Space shortcuts that differ only in their flags, so each registers as its own combination,
// and a bare Esc used as the cancel shortcut.
const KeyboardShortcutSetting toggle{49, QStringLiteral("Space"), false, true, false, false};
const KeyboardShortcutSetting pushToTalk{49, QStringLiteral("Space"), false, true, true, false};
const KeyboardShortcutSetting agent{49, QStringLiteral("Space"), false, true, false, true};
const KeyboardShortcutSetting cancel{53, QStringLiteral("Esc"), false, false, false, false};

// Keeps only the log lines starting with "hotkey", dropping the "set ..." settings writes.
QStringList hotKeyCalls(const QStringList &log)
{
    QStringList calls;
    for (const QString &line : log)
        if (line.startsWith(QLatin1String("hotkey")))
            calls << line;
    return calls;
}

} // namespace

// What the state and the hot-key manager do around a shortcut recording and the
// settings that go with it.
class ShortcutSettingsStateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A Dictation or Command started (from the menu) while a shortcut is being recorded
    // asks for the cancel shortcut: it must wait until the recording ends, or Esc could
    // not be recorded.
    void theCancelShortcutWaitsWhileSuspended()
    {
        FakeHotKeyBackend backend;
        HotKeyManager manager(backend);
        // Only three registrations: the cancel shortcut passed here is registered later, by
        // registerCancel.
        manager.registerShortcuts(toggle, pushToTalk, agent, std::nullopt, {}, cancel);
        QCOMPARE(backend.registrations.size(), 3);
        manager.setSuspended(true);
        QVERIFY(backend.registrations.isEmpty());
        // While suspended, both the cancel request and a repeated registerShortcuts leave the
        // backend empty.
        manager.registerCancel();
        manager.registerShortcuts(toggle, pushToTalk, agent, std::nullopt, {}, cancel);
        QVERIFY(backend.registrations.isEmpty());
        QVERIFY(!manager.cancelHotKey());
        manager.setSuspended(false);
        // After resuming, the cancel request goes through.
        manager.registerCancel();
        QVERIFY(manager.cancelHotKey());
    }

    void resumingTheStateRegistersAgain()
    {
        TestAppState t;
        AppState &state = t.build();
        state.setHotKeysSuspended(true);
        QVERIFY(t.fakes.hotKeys->registrations.isEmpty());
        // A recorded shortcut is stored at once and grabbed when the recording ends.
        state.setToggleShortcut({2, QStringLiteral("D"), false, true, true, false});
        QVERIFY(t.fakes.hotKeys->registrations.isEmpty());
        // Resuming registers the shortcut stored while suspended: keyCode 2 with Option and
        // Control.
        state.setHotKeysSuspended(false);
        QVERIFY(t.fakes.hotKeys->key(2, HotKeyModifier::Option | HotKeyModifier::Control));
    }

    void refusedShortcutsSayWhy()
    {
        TestAppState t;
        t.fakes.hotKeys->takenElsewhere.append({49, HotKeyModifier::Option});
        AppState &state = t.build();
        const KeyboardShortcutSetting dictate = state.toggleShortcut();
        QCOMPARE(dictate.displayName(), QStringLiteral("Alt+Space"));
        QVERIFY(state.refusedShortcuts().contains(dictate));
        QCOMPARE(state.shortcutRefusalReason(dictate), QStringLiteral("In use by another program"));
        // Only refused combinations have a reason; the agent shortcut gets an empty one.
        QCOMPARE(state.shortcutRefusalReason(state.agentShortcut()), QString());

        // Another combination is taken, and the refusal goes.
        QSignalSpy refused(&state, &AppState::refusedShortcutsChanged);
        state.setToggleShortcut({2, QStringLiteral("D"), false, true, true, false});
        // One refusedShortcutsChanged signal as the list empties.
        QCOMPARE(refused.count(), 1);
        QVERIFY(state.refusedShortcuts().isEmpty());
        QCOMPARE(state.shortcutRefusalReason(dictate), QString());
    }

    void aProfilesTypedNameAndPromptPersistWithoutGrabbingUntilTheTypingEnds()
    {
        TestAppState t;
        AppState &state = t.build();
        state.addPromptProfile();
        QCOMPARE(state.agentSettings().promptProfiles.size(), 1);
        t.log.clear();
        AgentSettings settings = state.agentSettings();
        settings.promptProfiles[0].name = QStringLiteral("Slack");
        // Each typed change is stored at once as one "set agentSettings" line, with no hot-key
        // call.
        state.typeAgentSettings(settings);
        settings.promptProfiles[0].prompt = QStringLiteral("Short sentences.");
        state.typeAgentSettings(settings);
        QCOMPARE(t.log, (QStringList{QStringLiteral("set agentSettings"), QStringLiteral("set agentSettings")}));
        QCOMPARE(state.agentSettings().promptProfiles[0].name, QStringLiteral("Slack"));
        // The typing ended: registered once; ending it again does nothing more.
        state.finishTypingAgentSettings();
        // Finishing the typing makes the registration.
        QVERIFY(hotKeyCalls(t.log).contains(QStringLiteral("hotkey +100")));
        t.log.clear();
        state.finishTypingAgentSettings();
        // A second finish with nothing typed since makes no hot-key call.
        QVERIFY(hotKeyCalls(t.log).isEmpty());

        // Its shortcut changed: now the keys are registered again.
        settings.promptProfiles[0].shortcut = {3, QStringLiteral("F"), false, true, true, false};
        // A changed profile shortcut through setAgentSettings registers at once, with no finish
        // needed.
        state.setAgentSettings(settings);
        QVERIFY(hotKeyCalls(t.log).contains(QStringLiteral("hotkey +100")));
        QVERIFY(t.fakes.hotKeys->key(3, HotKeyModifier::Option | HotKeyModifier::Control));
    }

    void resetBeforeTheOverlayWasEverShown()
    {
        TestAppState t;
        AppState &state = t.build();
        QVERIFY(!t.overlay);
        // Creates the overlay on demand and calls resetPosition without presenting it.
        state.resetOverlayPosition();
        QVERIFY(t.overlay);
        QCOMPARE(t.overlay->calls, QStringList{QStringLiteral("resetPosition")});
        QVERIFY(!t.overlay->isPresented());
    }

    void theRecorderBeepsThroughTheDesktopBell()
    {
        TestAppState t;
        AppState &state = t.build();
        state.beep();
        QCOMPARE(t.sounds.calls, QStringList{QStringLiteral("beep")});
    }
};

// No window is needed, since every test here works on the state objects alone.
QTEST_GUILESS_MAIN(ShortcutSettingsStateTest)
#include "tst_shortcut_settings_state.moc"
