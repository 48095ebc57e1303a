/*
 * Checks the values AppState derives from other state: the chosen speech and writing models,
 * whether dictation is possible, shortcut conflicts for the command feature, whether the overlay
 * shows the command, and how optional values look through Qt properties. Each test builds a fresh
 * AppState through the TestAppState harness. Where a stored value matters, the fakes are filled
 * before build(). Tests then drive setters and read both the C++ accessors and the property() view
 * that QML uses. Signal spies count notifications, so a signal is required only when the derived
 * value really moves. Table-driven tests pair a _data slot with the test slot, and QTest runs the
 * test once per row.
 */
#include "TestAppState.h"

#include <QSignalSpy>
#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

// The first catalogue model of the provider whose image capability is as asked.
QString catalogueModel(AgentModelProvider provider, bool images)
{
    // Returns the id of the first match in catalogue order, or an empty QString when no model of
    // that provider has that image capability; callers check isEmpty before relying on it.
    for (const auto &model : AgentModelDescriptor::catalog())
        if (model.provider == provider && model.capabilities.images == images)
            return model.id;
    return {};
}

// Takes the settings by value and returns the altered copy, so callers pass in
// state.agentSettings() and hand the result back to setAgentSettings.
AgentSettings withLocalModel(AgentSettings settings, const QString &id)
{
    settings.writingProvider = AgentWritingProvider::Local;
    settings.selectedModelID = id;
    return settings;
}

} // namespace

class AppStateDerivedTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void selectedSpeechModelAndCanDictate()
    {
        TestAppState t;
        // Stored before build() so AppState reads it at construction; an id absent from the
        // catalogue leaves no selected model and therefore no dictation.
        t.fakes.settings->values.insert(QStringLiteral("selectedModelID"), QStringLiteral("no-such-model"));
        AppState &state = t.build();
        QVERIFY(!state.selectedModel());
        QVERIFY(!state.canDictate());
        // An empty optional reads through property() as a null QVariant, which is what QML sees.
        QVERIFY(state.property("selectedModel").isNull());

        QSignalSpy modelChanged(&state, &AppState::selectedModelChanged);
        QSignalSpy canDictateChanged(&state, &AppState::canDictateChanged);
        // A catalogue model whose file is not in the models folder.
        state.setSelectedModelID(QStringLiteral("balanced"));
        QCOMPARE(state.selectedModel().value().id, QStringLiteral("balanced"));
        QCOMPARE(state.property("selectedModel").value<SpeechModel>().id, QStringLiteral("balanced"));
        QVERIFY(!state.canDictate());
        QCOMPARE(modelChanged.count(), 1);
        // The model changes but canDictate stays false because its file is missing, so
        // canDictateChanged must not fire.
        QCOMPARE(canDictateChanged.count(), 0);

        // The download lands: the store's revision moves and the state follows.
        t.placeSpeechModelFile(QStringLiteral("balanced"));
        // Only now does canDictate turn true, with exactly one notification, without any further
        // setter call on the state.
        QVERIFY(state.canDictate());
        QCOMPARE(canDictateChanged.count(), 1);
        QVERIFY(state.property("canDictate").toBool());
    }

    // expected is the id selectedAgentModel should report; an empty string means no model.
    void selectedWritingModelByProvider_data()
    {
        QTest::addColumn<int>("provider");
        QTest::addColumn<QString>("localID");
        QTest::addColumn<QString>("geminiID");
        QTest::addColumn<QString>("expected"); // empty: none

        const int local = int(AgentWritingProvider::Local);
        const int gemini = int(AgentWritingProvider::Gemini);
        QTest::newRow("local on-device") << local << QStringLiteral("apple-system") << QStringLiteral("gemini-flash")
                                         << QStringLiteral("apple-system");
        QTest::newRow("gemini") << gemini << QStringLiteral("apple-system") << QStringLiteral("gemini-flash")
                                << QStringLiteral("gemini-flash");
        QTest::newRow("unknown local id") << local << QStringLiteral("gone-model") << QStringLiteral("gemini-flash")
                                          << QString();
        // With Gemini chosen and its id unknown nothing is selected, whatever the local id holds.
        QTest::newRow("unknown id of the chosen provider only")
            << gemini << QStringLiteral("gone-model") << QStringLiteral("gemini-gone") << QString();
    }

    void selectedWritingModelByProvider()
    {
        QFETCH(int, provider);
        QFETCH(QString, localID);
        QFETCH(QString, geminiID);
        QFETCH(QString, expected);

        TestAppState t;
        AppState &state = t.build();
        AgentSettings settings = state.agentSettings();
        settings.writingProvider = AgentWritingProvider(provider);
        settings.selectedModelID = localID;
        settings.selectedGeminiModelID = geminiID;
        state.setAgentSettings(settings);

        // The id consulted follows the provider: for example the "gemini" row yields gemini-flash
        // even though the local id names a valid model.
        const auto model = state.selectedAgentModel();
        QCOMPARE(model ? model->id : QString(), expected);
        QCOMPARE(state.property("selectedAgentModel").isNull(), expected.isEmpty());
    }

    void screenshotShortcutConflictsOnlyWithAnImageModel()
    {
        const QString textOnly = catalogueModel(AgentModelProvider::LlamaCPP, false);
        const QString withImages = catalogueModel(AgentModelProvider::LlamaCPP, true);
        // Guards against a catalogue lacking either kind, which would otherwise run the rest with
        // empty ids.
        QVERIFY(!textOnly.isEmpty());
        QVERIFY(!withImages.isEmpty());

        TestAppState t;
        AppState &state = t.build();
        state.setAgentSettings(withLocalModel(state.agentSettings(), textOnly));
        QSignalSpy conflictsChanged(&state, &AppState::agentShortcutConflictsChanged);
        // Registration id 1 holds the toggle and id 5 the screenshot shortcut, as the checks below
        // show. With a text-only model, equal keys are no conflict, and slot 5 stays empty.
        state.setAgentScreenshotShortcut(state.toggleShortcut());
        QVERIFY(state.agentShortcutConflicts().isEmpty());
        QVERIFY(t.fakes.hotKeys->registration(5) == nullptr);
        // No signal, because the conflict set stayed empty.
        QCOMPARE(conflictsChanged.count(), 0);

        // The same keys now clash because the model takes images: the set holds the toggle
        // shortcut and one signal fires.
        state.setAgentSettings(withLocalModel(state.agentSettings(), withImages));
        QCOMPARE(state.agentShortcutConflicts(), QSet<KeyboardShortcutSetting>{state.toggleShortcut()});
        QCOMPARE(conflictsChanged.count(), 1);
        QVERIFY(state.isShortcutConflicting(state.toggleShortcut()));
        QCOMPARE(state.property("agentShortcutConflicts").toList().size(), 1);
        // Both want the same keys: the toggle got them, the screenshot shortcut's slot stays empty.
        QVERIFY(t.fakes.hotKeys->registration(1) != nullptr);
        QVERIFY(t.fakes.hotKeys->registration(5) == nullptr);

        // Different keys again: the image model's screenshot shortcut is registered.
        state.setAgentScreenshotShortcut(shortcut(49, QStringLiteral("Space"), true, true, true));
        QVERIFY(state.agentShortcutConflicts().isEmpty());
        QVERIFY(t.fakes.hotKeys->registration(5) != nullptr);
    }

    void conflictsCoverProfilesAndCancel()
    {
        TestAppState t;
        AppState &state = t.build();
        // Cancel on the push-to-talk keys clashes: push to talk stays grabbed while a
        // recording runs.
        const KeyboardShortcutSetting cancel = state.cancelShortcut();
        // Cancel on the push-to-talk keys is reported under the push-to-talk shortcut.
        state.setCancelShortcut(state.pushToTalkShortcut());
        QCOMPARE(state.agentShortcutConflicts(), QSet<KeyboardShortcutSetting>{state.pushToTalkShortcut()});
        // Restoring the original cancel empties the set again.
        state.setCancelShortcut(cancel);
        QVERIFY(state.agentShortcutConflicts().isEmpty());

        AgentSettings settings = state.agentSettings();
        AgentPromptProfile profile;
        profile.id = QUuid::createUuid();
        profile.name = QStringLiteral("Profile 1");
        // A prompt profile that reuses the command shortcut is a conflict too, reported once under
        // that shortcut.
        profile.shortcut = state.agentShortcut();
        settings.promptProfiles.append(profile);
        state.setAgentSettings(settings);
        QCOMPARE(state.agentShortcutConflicts(), QSet<KeyboardShortcutSetting>{state.agentShortcut()});
    }

    // The rows show the overlay shows the command only while capture status is idle and the agent
    // phase is not Idle; any dictation status hides it.
    void overlayShowsAgent_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("phase");
        QTest::addColumn<bool>("expected");
        const int idle = int(CaptureStatus::Kind::Idle);
        const int recording = int(CaptureStatus::Kind::Recording);
        const int success = int(CaptureStatus::Kind::Success);
        QTest::newRow("nothing") << idle << int(AgentPhase::Idle) << false;
        QTest::newRow("command generating") << idle << int(AgentPhase::Generating) << true;
        QTest::newRow("command finished") << idle << int(AgentPhase::Completed) << true;
        QTest::newRow("dictation recording over a command") << recording << int(AgentPhase::Generating) << false;
        QTest::newRow("dictation success over a finished command") << success << int(AgentPhase::Completed) << false;
        QTest::newRow("dictation only") << recording << int(AgentPhase::Idle) << false;
    }

    void overlayShowsAgent()
    {
        QFETCH(int, status);
        QFETCH(int, phase);
        QFETCH(bool, expected);
        TestAppState t;
        AppState &state = t.build();
        QSignalSpy changed(&state, &AppState::overlayShowsAgentChanged);
        // Idle needs no call because a fresh state starts idle. The status is set before the
        // phase, so only rows ending true ever change the value.
        switch (CaptureStatus::Kind(status)) {
        case CaptureStatus::Kind::Recording: state.setStatus(CaptureStatus::recording()); break;
        case CaptureStatus::Kind::Success: state.setStatus(CaptureStatus::success(QStringLiteral("text"))); break;
        default: break;
        }
        state.setAgentPhase(AgentPhase(phase));
        QCOMPARE(state.overlayShowsAgent(), expected);
        QCOMPARE(state.property("overlayShowsAgent").toBool(), expected);
        // Exactly one signal when the value turns true; rows that stay false emit none.
        QCOMPARE(changed.count(), expected ? 1 : 0);
    }

    void qmlFacingOptionals()
    {
        TestAppState t;
        AppState &state = t.build();
        QVERIFY(state.property("errorResolution").isNull());
        QVERIFY(state.property("activeAgentConversationID").isNull());

        state.setErrorResolution(ErrorResolution(QStringLiteral("Choose a downloaded model."),
                                                 ErrorResolutionDestination::dictationModels()));
        const auto banner = state.property("errorResolution").value<ErrorResolution>();
        QCOMPARE(banner.message, QStringLiteral("Choose a downloaded model."));
        QCOMPARE(banner.destinationKind(), ErrorResolutionDestination::Kind::DictationModels);
        // A screen dismisses the banner by setting it to null.
        QVERIFY(state.setProperty("errorResolution", QVariant()));
        QVERIFY(!state.errorResolution());

        const QUuid id = QUuid::createUuid();
        // Written as a braceless UUID string; the getter parses it back, and reading the property
        // returns the same text in upper case.
        QVERIFY(state.setProperty("activeAgentConversationID", id.toString(QUuid::WithoutBraces)));
        QCOMPARE(state.activeAgentConversationID(), std::optional<QUuid>(id));
        QCOMPARE(state.property("activeAgentConversationID").toString(), id.toString(QUuid::WithoutBraces).toUpper());
        // A null QVariant clears the optional, as with the banner.
        QVERIFY(state.setProperty("activeAgentConversationID", QVariant()));
        QVERIFY(!state.activeAgentConversationID());

        // A fresh state is idle, and the pointer properties hand out the harness's own objects.
        QVERIFY(state.property("status").value<CaptureStatus>() == CaptureStatus::idle());
        QCOMPARE(state.property("recorder").value<AudioRecorder *>(), t.recorder.get());
        QCOMPARE(state.property("hotKey").value<HotKeyManager *>(), t.hotKeys.get());
        QCOMPARE(state.property("historyStore").value<HistoryStore *>(), t.historyStore.get());
    }
};

// Runs every private slot without creating a GUI application.
QTEST_GUILESS_MAIN(AppStateDerivedTest)
#include "tst_app_state_derived.moc"
