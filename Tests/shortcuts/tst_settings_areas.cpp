/*
 * Loads one settings area (BehaviourArea or ShortcutsArea) into a QML scene bound to a freshly
 * built AppState, then checks that its controls follow the state and write back only what the user
 * changes. For most tests, init makes a new TestAppState and load() builds the AppState, wraps the
 * named area in a root Item via areaScene and waits for the window to activate. cleanup destroys
 * the scene before the state it was built on. Assertions read item properties by object name
 * through QmlScene and drive input with centre clicks or sent key events. Persisted writes are
 * counted from the state's log lines of the form "set <key>".
 */
#include "QmlScene.h"
#include "ShortcutCapture.h"
#include "TestAppState.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;
using sorvane::test::QmlScene;

namespace {

// Bit values passed as the key events' native modifiers; the capture test gives the same values as
// X's Control and Mod1 bits, and the recorder below reads them as Ctrl and Alt.
constexpr quint32 ControlMask = 4, Mod1Mask = 8;

// Builds QML source that imports the app module and places the named area type, with id area and
// width 700, inside a 720 by 2000 Item; for example, "ShortcutsArea" yields an Item holding
// ShortcutsArea { id: area; width: 700 }.
QByteArray areaScene(const char *area)
{
    return QByteArray("import QtQuick\nimport Sorvane\nItem { width: 720; height: 2000\n") + "    " + area
        + " { id: area; width: 700 }\n}\n";
}

// Clicks the centre of the named item, mapped into scene coordinates. If the item is missing,
// QVERIFY2 records a failure naming it and returns before the click, but the calling test keeps
// running.
void click(QmlScene &scene, const QString &objectName)
{
    QQuickItem *item = scene.find(objectName);
    QVERIFY2(item, qPrintable(objectName));
    QTest::mouseClick(scene.window(), Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

} // namespace

class SettingsAreasTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestAppState> t;
    // Built on the AppState that t owns, so it must be destroyed first.
    std::unique_ptr<QmlScene> scene;

    // A failed load only logs the errors, and each caller checks scene->root() itself. The
    // activation result is discarded, so an inactive window shows up later as failed input checks.
    AppState &load(const char *area)
    {
        AppState &state = t->build();
        scene = std::make_unique<QmlScene>(&state);
        if (!scene->load(areaScene(area)))
            qWarning("%s", scene->errors());
        scene->window()->requestActivate();
        (void)QTest::qWaitForWindowActive(scene->window());
        return state;
    }

    // Counts how many times the state persisted the given key; tests clear the log first so the
    // count covers only their own actions.
    int settingsWrites(const QString &key) const
    {
        return int(t->log.count(QStringLiteral("set ") + key));
    }

private Q_SLOTS:
    void init() { t = std::make_unique<TestAppState>(); }
    // Scene first: its QML still refers to the AppState held by t.
    void cleanup()
    {
        scene.reset();
        t.reset();
    }

    // The restore switch depends only on paste, while the delay stepper needs both flags. For
    // example, "paste on, restore off" leaves the switch enabled and the stepper disabled.
    void theDimmingTable_data()
    {
        QTest::addColumn<bool>("paste");
        QTest::addColumn<bool>("restore");
        QTest::addColumn<bool>("switchEnabled");
        QTest::addColumn<bool>("stepperEnabled");
        QTest::newRow("paste off") << false << true << false << false;
        QTest::newRow("paste on, restore off") << true << false << true << false;
        QTest::newRow("both on") << true << true << true << true;
    }
    void theDimmingTable()
    {
        QFETCH(bool, paste);
        QFETCH(bool, restore);
        QFETCH(bool, switchEnabled);
        QFETCH(bool, stepperEnabled);
        AppState &state = load("BehaviourArea");
        QVERIFY2(scene->root(), scene->errors());
        state.setAutomaticPaste(paste);
        state.setClipboardRestoreEnabled(restore);
        QCOMPARE(scene->read("restoreSwitch", "enabled").toBool(), switchEnabled);
        // Disabled controls are drawn at opacity 0.46 and enabled ones at 1.0; the comparison is
        // exact, so the QML value must match.
        QCOMPARE(scene->read("restoreSwitch", "opacity").toDouble(), switchEnabled ? 1.0 : 0.46);
        QCOMPARE(scene->read("restoreDelayStepper", "enabled").toBool(), stepperEnabled);
        QCOMPARE(scene->read("restoreDelayStepper", "opacity").toDouble(), stepperEnabled ? 1.0 : 0.46);
        // The rows' texts are never dimmed.
        QCOMPARE(scene->find("restoreDelayRow")->opacity(), 1.0);
        // The delay range stays 1 to 60 seconds' worth of steps whatever the flags are.
        QCOMPARE(scene->read("restoreDelayStepper", "from").toInt(), 1);
        QCOMPARE(scene->read("restoreDelayStepper", "to").toInt(), 60);
    }

    void reasoningRowsFollowTheProviderWithoutWriting()
    {
        AppState &state = load("BehaviourArea");
        QVERIFY2(scene->root(), scene->errors());
        // Hidden for the provider the default state starts with.
        QVERIFY(!scene->isShown("reasoningRow"));
        AgentSettings settings = state.agentSettings();
        settings.writingProvider = AgentWritingProvider::OpenAI;
        settings.openAIReasoningEffort = AgentReasoningEffort::Minimal;
        // Cleared here so the count at the end covers only the two setAgentSettings calls below.
        t->log.clear();
        state.setAgentSettings(settings);
        QVERIFY(scene->isShown("reasoningRow"));
        QCOMPARE(scene->read("reasoningPicker", "count").toInt(), 7);
        QCOMPARE(scene->read("reasoningPicker", "currentIndex").toInt(), -1);
        QCOMPARE(scene->read("reasoningRow", "detail").toString(),
                 QStringLiteral("No extra thinking \u2014 the fastest responses"));
        settings.writingProvider = AgentWritingProvider::Mistral;
        state.setAgentSettings(settings);
        // Mistral narrows the picker to three entries and retitles the row.
        QCOMPARE(scene->read("reasoningPicker", "count").toInt(), 3);
        QCOMPARE(scene->read("reasoningRow", "title").toString(), QStringLiteral("Mistral thinking level"));
        // Only the two assignments above were stored: the picker wrote nothing back.
        QCoreApplication::processEvents();
        // processEvents runs first so that any write queued by the picker reacting to the new
        // model would have landed before counting.
        QCOMPARE(settingsWrites(QStringLiteral("agentSettings")), 2);
    }

    // The two overlay-size tiles mirror overlaySize, with tile 0 for Classic and tile 1 for Mini,
    // and clicking a tile stores its size.
    void exactlyOneTileIsSelected()
    {
        AppState &state = load("BehaviourArea");
        QVERIFY2(scene->root(), scene->errors());
        auto selected = [&] {
            return QList<bool>{scene->read("sizeTile_0", "selected").toBool(),
                               scene->read("sizeTile_1", "selected").toBool()};
        };
        QCOMPARE(selected(), (QList<bool>{state.overlaySize() == OverlaySize::Classic,
                                          state.overlaySize() == OverlaySize::Mini}));
        // Classic is set explicitly so the click below is a real change whatever the default was.
        state.setOverlaySize(OverlaySize::Classic);
        QCOMPARE(selected(), (QList<bool>{true, false}));
        click(*scene, QStringLiteral("sizeTile_1"));
        QCOMPARE(state.overlaySize(), OverlaySize::Mini);
        QCOMPARE(selected(), (QList<bool>{false, true}));
    }

    void resetWorksBeforeTheOverlayWasEverShown()
    {
        load("BehaviourArea");
        QVERIFY2(scene->root(), scene->errors());
        QVERIFY(!t->overlay);
        // Emits the button's clicked signal directly, so no hit-testing is involved; the overlay
        // object is created on demand by this reset.
        QVERIFY(QMetaObject::invokeMethod(scene->find("resetOverlay"), "clicked"));
        QVERIFY(t->overlay);
        QCOMPARE(t->overlay->calls, QStringList{QStringLiteral("resetPosition")});
    }

    void aRefusedShortcutSaysWhyAndANewOneIsRecorded()
    {
        // Registered as held elsewhere before build, so the default toggle shortcut, which
        // displays as Alt+Space in the state test, is refused at startup.
        t->fakes.hotKeys->takenElsewhere.append({49, HotKeyModifier::Option});
        AppState &state = load("ShortcutsArea");
        QVERIFY2(scene->root(), scene->errors());
        QCOMPARE(scene->find("toggleRecorder")->findChild<QQuickItem *>("recorderHint")->property("text").toString(),
                 QStringLiteral("In use by another program"));
        // Four rows: no writing model that takes images.
        QVERIFY(!scene->isShown("agentScreenshotRow"));

        auto *capture = scene->find("toggleRecorder")->findChild<ShortcutCapture *>("recorderButton");
        QVERIFY(capture);
        click(*scene, QStringLiteral("toggleRecorder"));
        QTRY_VERIFY(capture->isCapturing());
        QVERIFY(state.hotKeysSuspended());
        // While capturing, every hot-key registration is released.
        QVERIFY(t->fakes.hotKeys->registrations.isEmpty());
        QCOMPARE(capture->findChild<QQuickItem *>("recorderTitle")->property("text").toString(),
                 QStringLiteral("Press keys\u2026"));
        // X keycode 40, which the capture table maps to keyCode 2 labelled D, with the Control and
        // Mod1 bits.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier, 40, 0,
                        ControlMask | Mod1Mask);
        QCoreApplication::sendEvent(scene->window(), &press);
        QCOMPARE(state.toggleShortcut().displayName(), QStringLiteral("Ctrl+Alt+D"));
        QVERIFY(!state.hotKeysSuspended());
        // The fake backend now holds keyCode 2 with Control and Option; Alt is registered as
        // Option.
        QVERIFY(t->fakes.hotKeys->key(2, HotKeyModifier::Control | HotKeyModifier::Option));
        QCOMPARE(scene->find("toggleRecorder")->findChild<QQuickItem *>("recorderHint")->property("text").toString(),
                 QString());
    }

    // Home's "Change" of a refused shortcut: the Shortcuts area, made by it or already
    // shown, starts that recorder, which waits for a new combination.
    void aRequestedRecorderWaitsForANewCombination()
    {
        // The request is made before the scene exists, so the area must pick it up when it is
        // created.
        AppState &state = t->build();
        state.openShortcutSettings(QStringLiteral("pushToTalk"));
        scene = std::make_unique<QmlScene>(&state);
        QVERIFY2(scene->load(areaScene("ShortcutsArea")), scene->errors());
        scene->window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(scene->window()));
        const auto capture = [this](const char *recorder) {
            return scene->find(recorder)->findChild<ShortcutCapture *>("recorderButton");
        };
        QTRY_VERIFY(capture("pushToTalkRecorder")->isCapturing());
        QVERIFY(state.hotKeysSuspended());
        // The area consumed the request, so taking it again yields an empty string.
        QCOMPARE(state.takeShortcutRecorderRequest(), QString());

        // A second request while the area is shown moves the capture to the agent recorder and
        // stops the first one.
        state.openShortcutSettings(QStringLiteral("agent"));
        QTRY_VERIFY(capture("agentRecorder")->isCapturing());
        QVERIFY(!capture("pushToTalkRecorder")->isCapturing());
        QKeyEvent press(QEvent::KeyPress, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier, 40, 0,
                        ControlMask | Mod1Mask);
        QCoreApplication::sendEvent(scene->window(), &press);
        QCOMPARE(state.agentShortcut().displayName(), QStringLiteral("Ctrl+Alt+D"));
    }

    // Typing a profile name updates the stored name on each key without rebuilding the editor,
    // moving its focus or touching hot keys.
    void typingAProfileNameKeepsItsEditor()
    {
        AppState &state = load("ShortcutsArea");
        QVERIFY2(scene->root(), scene->errors());
        QVERIFY(!scene->isShown("profileEditors"));
        click(*scene, QStringLiteral("addProfile"));
        QTRY_VERIFY(scene->isShown("profileEditor_0"));
        QQuickItem *field = scene->find("profileEditor_0")->findChild<QQuickItem *>("profileName");
        QVERIFY(field);
        field->forceActiveFocus();
        // Emptied first so the typed letters make exactly "Mail"; the log is cleared after this so
        // its write is not counted.
        field->setProperty("text", QString());
        t->log.clear();
        for (char c : {'M', 'a', 'i', 'l'})
            QTest::keyClick(scene->window(), c);
        QCOMPARE(state.agentSettings().promptProfiles.first().name, QStringLiteral("Mail"));
        // The same editor, still focused; nothing was grabbed again.
        QCOMPARE(scene->find("profileEditor_0")->findChild<QQuickItem *>("profileName"), field);
        QVERIFY(field->hasActiveFocus());
        QVERIFY(!t->log.join(' ').contains(QLatin1String("hotkey")));
        // One write per typed character: M, a, i and l.
        QCOMPARE(settingsWrites(QStringLiteral("agentSettings")), 4);
    }
};

QTEST_MAIN(SettingsAreasTest)
#include "tst_settings_areas.moc"
