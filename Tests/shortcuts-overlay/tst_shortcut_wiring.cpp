/*
 * Tests how the global shortcuts are registered and reported. It checks Cancel's clashes as the
 * Shortcuts area shows them, the note chosen by ShortcutStanding::refusal, and re-registration
 * after setAgentSettings or a Behaviour switch click. It also checks that typed prompt text is
 * stored key by key but registered only on focus loss, and that a recorder given up restores its
 * shortcut. init() makes a fresh TestAppState for every row. load() builds it at most once and
 * puts one settings area in a QmlScene over it. cleanup() destroys the scene before the state it
 * was built over.
 */
#include "FakeHotKeyBackend.h"
#include "QmlScene.h"
#include "Services/Shell/HotKeyManager.h"
#include "Settings/SettingsAreaRules.h"
#include "Shared/ShortcutStanding.h"
#include "ShortcutCapture.h"
#include "TestAppState.h"

#include <QQuickItem>
#include <QTest>
#include <functional>

using namespace sorvane;
using namespace sorvane::testing;
using sorvane::test::QmlScene;

namespace {

// The note expected under the other shortcut's recorder once Cancel takes its keys.
const QString cancelLost = QStringLiteral("Also set for Cancel, which no longer works");

// For example, "ShortcutsArea" gives a root Item 720 by 2000 that holds "ShortcutsArea { width:
// 700 }", after the QtQuick and Sorvane imports.
QByteArray areaScene(const char *area)
{
    return QByteArray("import QtQuick\nimport Sorvane\nItem { width: 720; height: 2000\n    ") + area
        + " { width: 700 }\n}\n";
}

// Clicks the centre of the item, mapped into scene coordinates for its window; a null item fails
// the check here.
void click(QQuickItem *item)
{
    QVERIFY(item);
    QTest::mouseClick(item->window(), Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

using SettingsChange = std::function<void(AgentSettings &)>;

} // namespace

// Registered so a lambda that edits AgentSettings can be a data column.
Q_DECLARE_METATYPE(SettingsChange)

// The global shortcuts as the Shortcuts and Behaviour areas set them: Cancel's clashes,
// the registration after every change of the Command settings, and the recorder given
// up on.
class ShortcutWiringTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestAppState> t;
    // Reset before t in cleanup(), because the scene is given a pointer to t's state.
    std::unique_ptr<QmlScene> scene;

    // A test that already built the state, for example after setting takenElsewhere, keeps it;
    // load errors are only warned about, and callers check root() themselves.
    AppState &load(const char *area)
    {
        // Building only once keeps any setup a test made before load().
        AppState &state = t->isBuilt() ? t->state() : t->build();
        scene = std::make_unique<QmlScene>(&state);
        if (!scene->load(areaScene(area)))
            qWarning("%s", scene->errors());
        // The activation result is ignored here; the recorder test waits for it again and checks
        // it.
        scene->window()->requestActivate();
        (void)QTest::qWaitForWindowActive(scene->window());
        return state;
    }
    // Returns null when the recorder is not in the scene, as profileEditor_0 is until a profile
    // exists.
    QQuickItem *recorderHint(const char *recorder) const
    {
        QQuickItem *item = scene->find(QString::fromLatin1(recorder));
        return item ? item->findChild<QQuickItem *>(QStringLiteral("recorderHint")) : nullptr;
    }
    bool toggleGrabbed() const { return t->fakes.hotKeys->registration(HotKeyManager::ToggleId) != nullptr; }
    // Another program holds the Dictate keys (Alt+Space) at start, and lets go of them.
    void takeTheToggleElsewhere() { t->fakes.hotKeys->takenElsewhere.append({49, HotKeyModifier::Option}); }
    // After this, the next registration attempt is no longer refused; each test then checks that
    // the toggle is grabbed.
    void letTheToggleGo() { t->fakes.hotKeys->takenElsewhere.clear(); }

private Q_SLOTS:
    // A fresh state per data row, so a grab or setting from one row never carries into the next.
    void init() { t = std::make_unique<TestAppState>(); }
    void cleanup()
    {
        scene.reset();
        t.reset();
    }

    // "other" is the prefix of a state property, e.g. "toggle" reads toggleShortcut; "profile"
    // instead stands for the first prompt profile.
    void cancelOnAnotherShortcutsKeysIsAClashShownUnderItsRecorder_data()
    {
        QTest::addColumn<QString>("other");
        QTest::addColumn<QString>("otherRecorder");
        QTest::addColumn<QString>("note");
        QTest::newRow("Dictate") << "toggle" << "toggleRecorder" << "Already used by Dictate";
        QTest::newRow("Push to talk") << "pushToTalk" << "pushToTalkRecorder" << "Already used by Push to talk";
        QTest::newRow("Command") << "agent" << "agentRecorder" << "Already used by Command";
        QTest::newRow("a Command profile") << "profile" << "profileEditor_0" << "Already used by Profile 1";
    }
    void cancelOnAnotherShortcutsKeysIsAClashShownUnderItsRecorder()
    {
        QFETCH(QString, other);
        QFETCH(QString, otherRecorder);
        QFETCH(QString, note);
        AppState &state = load("ShortcutsArea");
        QVERIFY2(scene->root(), scene->errors());
        const KeyboardShortcutSetting esc = state.cancelShortcut();
        QVERIFY(!scene->isShown(QStringLiteral("conflictText")));
        QVERIFY(!recorderHint("cancelRecorder")->isVisible());
        // The profile row needs a profile before its keys can be read from promptProfiles.first().
        if (other == QLatin1String("profile"))
            state.addPromptProfile();
        // The non-profile rows read the keys through the Qt property system, so the name built
        // here must match a property of the state.
        const KeyboardShortcutSetting keys = other == QLatin1String("profile")
            ? state.agentSettings().promptProfiles.first().shortcut
            : state.property((other + QStringLiteral("Shortcut")).toLatin1()).value<KeyboardShortcutSetting>();

        state.setCancelShortcut(keys);
        // The clash set holds exactly the one shortcut Cancel now shares.
        QCOMPARE(state.agentShortcutConflicts(), QSet<KeyboardShortcutSetting>{keys});
        QVERIFY(scene->isShown(QStringLiteral("conflictText")));
        QVERIFY(recorderHint("cancelRecorder")->isVisible());
        QCOMPARE(recorderHint("cancelRecorder")->property("text").toString(), note);
        // The other keeps its keys and works: its row names the shortcut that lost them.
        for (const char *recorder : {"toggleRecorder", "pushToTalkRecorder", "agentRecorder", "profileEditor_0"}) {
            QQuickItem *hint = recorderHint(recorder);
            if (!hint)
                continue;
            QCOMPARE(hint->isVisible(), otherRecorder == QLatin1String(recorder));
            if (hint->isVisible())
                QCOMPARE(hint->property("text").toString(), cancelLost);
        }

        // Giving Cancel back its own keys must clear both the area's line and the hint.
        state.setCancelShortcut(esc);
        QVERIFY(!scene->isShown(QStringLiteral("conflictText")));
        QVERIFY(!recorderHint("cancelRecorder")->isVisible());
    }

    // An empty refusal means the system grants Cancel's grab; when both a refusal and a clash
    // apply, the system's reason is the note.
    void cancelsNoteUnderItsRecorder_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<bool>("clashes");
        QTest::addColumn<QString>("note");
        QTest::newRow("neither") << "" << false << "";
        QTest::newRow("a clash") << "" << true << "Already used by Dictate";
        QTest::newRow("refused by the system") << "In use by another program" << false << "In use by another program";
        QTest::newRow("both: the system's reason") << "In use by another program" << true
                                                    << "In use by another program";
    }
    void cancelsNoteUnderItsRecorder()
    {
        QFETCH(QString, refusal);
        QFETCH(bool, clashes);
        QFETCH(QString, note);
        // Cancel after Dictate, as they are registered; the system's answer to Cancel's grab.
        const KeyboardShortcutSetting altSpace = t->build().toggleShortcut();
        const KeyboardShortcutSetting esc = t->state().cancelShortcut();
        std::optional<HotKeyError> systemRefusal;
        if (!refusal.isEmpty())
            systemRefusal = HotKeyError(HotKeyError::Kind::TakenByAnotherClient);
        // Cancel comes second, as the slots are registered; giving it Dictate's keys makes the
        // clash.
        const QList<ShortcutSlot> slots{{QStringLiteral("toggle"), QStringLiteral("Dictate"), altSpace, std::nullopt},
                                        {QStringLiteral("cancel"), QStringLiteral("Cancel"), clashes ? altSpace : esc,
                                         systemRefusal}};
        // Index 1 asks for Cancel's note.
        QCOMPARE(ShortcutStanding::refusal(slots, 1), note);
    }

    // Each row changes a different field, and the last changes nothing: any call to
    // setAgentSettings must retry the freed shortcut.
    void aFreedShortcutIsTakenAtAnyChangeOfTheCommandSettings_data()
    {
        QTest::addColumn<SettingsChange>("change");
        QTest::newRow("paste of Command answers")
            << SettingsChange([](AgentSettings &s) { s.automaticPaste = !s.automaticPaste; });
        QTest::newRow("selected text included")
            << SettingsChange([](AgentSettings &s) { s.includeSelectedText = !s.includeSelectedText; });
        QTest::newRow("writing provider") << SettingsChange([](AgentSettings &s) {
            s.writingProvider = AgentWritingProvider::Mistral;
        });
        QTest::newRow("regular prompt, whole") << SettingsChange([](AgentSettings &s) {
            s.regularCommandPrompt = QStringLiteral("Be brief.");
        });
        QTest::newRow("the same record again") << SettingsChange([](AgentSettings &) {});
    }
    // The toggle is refused at build, then freed; only the settings change that follows may grab
    // it.
    void aFreedShortcutIsTakenAtAnyChangeOfTheCommandSettings()
    {
        QFETCH(SettingsChange, change);
        takeTheToggleElsewhere();
        AppState &state = t->build();
        QVERIFY(!toggleGrabbed());
        // The refusal is also reported as text while the keys are held elsewhere.
        QCOMPARE(state.shortcutRefusalReason(state.toggleShortcut()), QStringLiteral("In use by another program"));
        letTheToggleGo();

        AgentSettings settings = state.agentSettings();
        change(settings);
        state.setAgentSettings(settings);
        QVERIFY(toggleGrabbed());
        // Once grabbed, the reason is an empty string.
        QCOMPARE(state.shortcutRefusalReason(state.toggleShortcut()), QString());
    }

    void aFreedShortcutIsTakenWhenASwitchOfTheBehaviourAreaIsClicked()
    {
        takeTheToggleElsewhere();
        AppState &state = load("BehaviourArea");
        QVERIFY2(scene->root(), scene->errors());
        QVERIFY(!toggleGrabbed());
        letTheToggleGo();
        const bool paste = state.agentSettings().automaticPaste;
        // The switch goes through QML, so the stored value is waited for rather than read at once.
        click(scene->find(QStringLiteral("agentPasteSwitch")));
        QTRY_COMPARE(state.agentSettings().automaticPaste, !paste);
        // The click alone, through the stored change, must retry the freed toggle.
        QVERIFY(toggleGrabbed());
    }

    void typedTextRegistersOnlyWhenTheFieldLosesTheFocus_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QString>("field");
        QTest::newRow("regular prompt") << "regularPromptEditor" << "promptText";
        QTest::newRow("profile name") << "profileEditor_0" << "profileName";
        QTest::newRow("profile prompt") << "profileEditor_0" << "promptText";
    }
    void typedTextRegistersOnlyWhenTheFieldLosesTheFocus()
    {
        QFETCH(QString, editor);
        QFETCH(QString, field);
        takeTheToggleElsewhere();
        AppState &state = load("ShortcutsArea");
        QVERIFY2(scene->root(), scene->errors());
        // Added after load, so the profile editor appears in the scene later; hence the wait.
        state.addPromptProfile();
        QTRY_VERIFY(scene->isShown(QStringLiteral("profileEditor_0")));
        QVERIFY(!toggleGrabbed());
        letTheToggleGo();
        QQuickItem *input = scene->find(editor)->findChild<QQuickItem *>(field);
        QVERIFY(input);
        input->forceActiveFocus();
        QTRY_VERIFY(input->hasActiveFocus());
        const QString before = input->property("text").toString();
        // Cleared so that only log entries made while typing are examined.
        t->log.clear();

        // QByteArrayLiteral("Mail") has size 4 and iterates without the terminating null, so four
        // keys are sent; hence the +4 below.
        for (const char key : QByteArrayLiteral("Mail"))
            QTest::keyClick(scene->window(), key);
        const QString shown = input->property("text").toString();
        QCOMPARE(shown.size(), before.size() + 4);
        const AgentSettings typed = state.agentSettings();
        // Picks the stored field the row edited: the profile name, the regular prompt or the
        // profile prompt.
        const QString stored = field == QLatin1String("profileName") ? typed.promptProfiles.first().name
            : editor == QLatin1String("regularPromptEditor")         ? typed.regularCommandPrompt
                                                                     : typed.promptProfiles.first().prompt;
        QCOMPARE(stored, shown);
        // Stored key by key, grabbed nothing meanwhile.
        QVERIFY(!t->log.join(QLatin1Char(' ')).contains(QLatin1String("hotkey")));
        QVERIFY(!toggleGrabbed());

        // Taking the focus away from the field is what must trigger the registration.
        scene->root()->forceActiveFocus();
        QTRY_VERIFY(!input->hasActiveFocus());
        QVERIFY(toggleGrabbed());
    }

    void aRecorderGivenUpSaysNothingButOneThatLostTheKeyboardHints_data()
    {
        QTest::addColumn<bool>("lostTheKeyboard");
        QTest::newRow("clicked again") << false;
        QTest::newRow("the window lost the keyboard") << true;
    }
    // A recorder stopped by a second click shows no hint; one stopped because another window took
    // the keyboard shows the nothing-seen hint.
    void aRecorderGivenUpSaysNothingButOneThatLostTheKeyboardHints()
    {
        QFETCH(bool, lostTheKeyboard);
        AppState &state = load("ShortcutsArea");
        QVERIFY2(scene->root(), scene->errors());
        QVERIFY(QTest::qWaitForWindowActive(scene->window()));
        const KeyboardShortcutSetting before = state.toggleShortcut();
        auto *capture = scene->find(QStringLiteral("toggleRecorder"))->findChild<ShortcutCapture *>(QStringLiteral("recorderButton"));
        QVERIFY(capture);
        // While the recorder captures, the global hot keys are suspended, so the pressed keys
        // reach it.
        click(capture);
        QTRY_VERIFY(capture->isCapturing());
        QVERIFY(state.hotKeysSuspended());

        // Declared outside the branch so the window stays alive, and keeps the keyboard, until the
        // test ends.
        QWindow elsewhere;
        if (lostTheKeyboard) {
            elsewhere.resize(50, 50);
            elsewhere.show();
            elsewhere.requestActivate();
        } else {
            click(capture);
        }
        // Either way capturing stops, the shortcut stays as before, and the toggle is registered
        // again.
        QTRY_VERIFY(!capture->isCapturing());
        QCOMPARE(state.toggleShortcut(), before);
        QVERIFY(!state.hotKeysSuspended());
        QVERIFY(toggleGrabbed());
        QCOMPARE(recorderHint("toggleRecorder")->isVisible(), lostTheKeyboard);
        QCOMPARE(recorderHint("toggleRecorder")->property("text").toString(),
                 lostTheKeyboard ? shortcutrecording::nothingSeenHint : QString());
    }
};

QTEST_MAIN(ShortcutWiringTest)
#include "tst_shortcut_wiring.moc"
