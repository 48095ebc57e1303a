/*
 * Builds screenshot scenes of the settings screen's Shortcuts and Behaviour areas drawn alone,
 * outside the main window. Each scene function makes an AreaPicture, builds its TestAppState,
 * adjusts the state, exposes it to QML as appState and loads a small wrapper around the area. The
 * picture is returned as a shared pointer, so the temporary home and the state live as long as the
 * caller keeps it. settingsAreaScenes pairs five scene names with these functions, and the list is
 * passed to SORVANE_SCREENSHOTS.
 */
#include "ScreenshotScenes.h"
#include "TestAppState.h"

#include <QTemporaryDir>

using namespace sorvane;
using namespace sorvane::test;
using namespace sorvane::testing;

namespace {

// The Shortcuts and Behaviour areas as the settings screen scrolls them, over a state.
struct AreaPicture {
    // Declared before t, so it is built first and destroyed after t.
    QTemporaryDir home;
    std::unique_ptr<TestAppState> t;
    AreaPicture()
    {
        // Both variables are set before t is created below, so the state is made with them already
        // pointing into the temporary directory.
        qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
        t = std::make_unique<TestAppState>();
    }
};

// Pastes area verbatim as a QML type name; for example, areaScene("BehaviourArea", 1780) yields a
// 760 by 1780 Rectangle holding BehaviourArea { x: 40; y: 8; width: 680 }.
QByteArray areaScene(const char *area, int height)
{
    return QByteArray(R"(
import QtQuick
import Sorvane
Rectangle {
    width: 760
    height: )") + QByteArray::number(height) + R"(
    color: Colors.windowBackground
    )" + area + R"( { x: 40; y: 8; width: 680 }
}
)";
}

// What the Shortcuts area has to say: two shortcuts alike, one refused by the system,
// or Cancel on the Dictate keys.
enum class ShortcutTrouble { Conflict, Refused, CancelClash };

std::shared_ptr<void> shortcutsScene(QmlScene &scene, ShortcutTrouble trouble)
{
    auto picture = std::make_shared<AreaPicture>();
    const bool refused = trouble == ShortcutTrouble::Refused;
    // The refusal goes into the fake before build(), while no state exists yet; the other two
    // troubles are set on the built state.
    if (refused)
        picture->t->fakes.hotKeys->takenElsewhere.append({49, HotKeyModifier::Option});
    AppState &state = picture->t->build();
    // The copy's profile 0 is edited next, so this relies on a profile existing at index 0 after
    // the call.
    state.addPromptProfile();
    AgentSettings settings = state.agentSettings();
    settings.promptProfiles[0].name = QStringLiteral("Slack");
    settings.promptProfiles[0].prompt = QStringLiteral("Casual tone for the team, short sentences.");
    settings.promptProfiles[0].shortcut = {0x28, QStringLiteral("K"), false, true, true, false};
    // Edits to the copy take effect only through this setter.
    state.setAgentSettings(settings);
    if (trouble == ShortcutTrouble::Conflict)
        state.setPushToTalkShortcut(state.toggleShortcut()); // two alike: the conflict text
    if (trouble == ShortcutTrouble::CancelClash)
        state.setCancelShortcut(state.toggleShortcut());
    // Set before load, so the QML finds appState when it is created.
    scene.setContextProperty(QStringLiteral("appState"), &state);
    scene.load(areaScene("ShortcutsArea", 1240));
    return picture;
}

// provider and appearance are ints turned into enums; callers pass int(AgentWritingProvider::...)
// and 1 or 2, and pasteOff is inverted into automatic paste.
std::shared_ptr<void> behaviourScene(QmlScene &scene, bool pasteOff, int provider, int appearance)
{
    auto picture = std::make_shared<AreaPicture>();
    AppState &state = picture->t->build();
    state.setAutomaticPaste(!pasteOff);
    AgentSettings settings = state.agentSettings();
    settings.writingProvider = AgentWritingProvider(provider);
    settings.openAIReasoningEffort = AgentReasoningEffort::Minimal;
    state.setAgentSettings(settings);
    state.setOverlayAppearance(OverlayAppearance(appearance));
    state.setVocabulary({QStringLiteral("Sorvane"), QStringLiteral("Qt")});
    scene.setContextProperty(QStringLiteral("appState"), &state);
    scene.load(areaScene("BehaviourArea", 1780));
    return picture;
}

QList<ScreenshotScene> settingsAreaScenes()
{
    return {
        {QStringLiteral("shortcuts-area"),
         [](QmlScene &scene) { return shortcutsScene(scene, ShortcutTrouble::Conflict); }},
        {QStringLiteral("shortcuts-area-refused"),
         [](QmlScene &scene) { return shortcutsScene(scene, ShortcutTrouble::Refused); }},
        {QStringLiteral("shortcuts-area-cancel-clash"),
         [](QmlScene &scene) { return shortcutsScene(scene, ShortcutTrouble::CancelClash); }},
        {QStringLiteral("behaviour-area"),
         [](QmlScene &scene) { return behaviourScene(scene, false, int(AgentWritingProvider::OpenAI), 1); }},
        {QStringLiteral("behaviour-area-paste-off-dark"),
         [](QmlScene &scene) { return behaviourScene(scene, true, int(AgentWritingProvider::Local), 2); }},
    };
}

} // namespace

SORVANE_SCREENSHOTS(settingsAreaScenes);
