// The main window where a shortcut does not work: a clash told under the recorder that
// took it, Home counting the shortcut that lost, and History's empty line while the
// window manager holds the Dictation shortcut.
#include "FakeShellControllers.h"
#include "ScreenshotScenes.h"
#include "TestAppState.h"

#include <QTemporaryDir>

using namespace sorvane;
using namespace sorvane::test;
using namespace sorvane::testing;

namespace {

// The window at its default size, less its menu bar.
const QSize windowSize(1160, 700 - 30);

struct TruthPicture {
    QTemporaryDir home;
    std::unique_ptr<TestAppState> t;
    FakeApplicationLocation location;
    FakeUpdates updates;

    TruthPicture()
    {
        qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
        t = std::make_unique<TestAppState>();
    }
    AppState &build()
    {
        t->placeSpeechModelFile(QStringLiteral("pocket"));
        AppState &state = t->build();
        state.setSelectedModelID(QStringLiteral("pocket"));
        state.setOnboardingComplete(true);
        return state;
    }
    void show(QmlScene &scene)
    {
        scene.setContextProperty(QStringLiteral("appState"), &t->state());
        scene.setContextProperty(QStringLiteral("location"), &location);
        scene.setContextProperty(QStringLiteral("updater"), &updates);
        scene.load("import Sorvane\nRootView { applicationLocation: location; updates: updater }", windowSize);
    }
};

// Dictate recorded on Command's keys (Alt+Shift+Space).
std::shared_ptr<void> clashScene(QmlScene &scene, AppSection section)
{
    auto picture = std::make_shared<TruthPicture>();
    AppState &state = picture->build();
    state.setToggleShortcut(state.agentShortcut());
    state.setSelectedSettingsArea(SettingsArea::Shortcuts);
    state.setSelectedSection(section);
    picture->show(scene);
    return picture;
}

QList<ScreenshotScene> shortcutTruthScenes()
{
    return {
        {QStringLiteral("shortcut-clash-settings"),
         [](QmlScene &scene) { return clashScene(scene, AppSection::Settings); }},
        {QStringLiteral("shortcut-clash-home"), [](QmlScene &scene) { return clashScene(scene, AppSection::Home); }},
        // The window manager holds Alt+Space.
        {QStringLiteral("history-empty-shortcut-refused"), [](QmlScene &scene) -> std::shared_ptr<void> {
             auto picture = std::make_shared<TruthPicture>();
             picture->t->fakes.hotKeys->takenElsewhere.append({49, HotKeyModifier::Option});
             picture->build().setSelectedSection(AppSection::History);
             picture->show(scene);
             return picture;
         }},
    };
}

} // namespace

SORVANE_SCREENSHOTS(shortcutTruthScenes);
