// The main window at its default size: home, history and the vocabulary editor, over
// the real application state with fake desktop services.
#include "FakeShellControllers.h"
#include "ScreenshotScenes.h"
#include "Support/StoredJson.h"
#include "TestAppState.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>

using namespace sorvane;
using namespace sorvane::test;
using namespace sorvane::testing;

namespace {

// The window at its default size, less its menu bar.
const QSize windowSize(1160, 700 - 30);
// The smallest window, less its menu bar.
const QSize minimumContentSize(640, 480 - 30);

// Everything a picture keeps alive: the state and its private folders.
struct MainWindowPicture {
    // Removed together with its contents when the picture is destroyed; the XDG variables set in
    // the constructor point into it.
    QTemporaryDir home;
    // Held by pointer so that it is made in the constructor body, after the environment variables
    // are set; as a plain member it would be constructed before that body runs.
    std::unique_ptr<TestAppState> t;
    // Exposed to QML as location; the move-prompt scene sets its due flag before show().
    FakeApplicationLocation location;
    // Exposed to QML as updater; one needs-you scene gives it a download label.
    FakeUpdates updates;

    MainWindowPicture()
    {
        // The state prepares its data folders at start: keep them out of the user's.
        qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
        // The config folder is redirected as well, so settings written by the state also stay
        // inside the temporary home.
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
        t = std::make_unique<TestAppState>();
    }

    // With settled, the pocket speech model file is placed before build() and selected after it;
    // build(false) leaves no model file and no selection. Onboarding is marked complete either
    // way. The first-run scene calls t->build() directly to skip all three.
    AppState &build(bool settled = true)
    {
        // Placed before build() so the state finds the file when it starts; the selection can only
        // be made once build() has returned the state.
        if (settled)
            t->placeSpeechModelFile(QStringLiteral("pocket"));
        AppState &state = t->build();
        if (settled)
            state.setSelectedModelID(QStringLiteral("pocket"));
        state.setOnboardingComplete(true);
        return state;
    }

    // Binds the three context properties and loads RootView. size defaults to windowSize, the
    // default window less its menu bar.
    void show(QmlScene &scene, QSize size = windowSize)
    {
        scene.setContextProperty(QStringLiteral("appState"), &t->state());
        scene.setContextProperty(QStringLiteral("location"), &location);
        scene.setContextProperty(QStringLiteral("updater"), &updates);
        // The names location and updater in this QML must match the context property names set
        // just above.
        scene.load("import Sorvane\nRootView { applicationLocation: location; updates: updater }", size);
    }
};

// Path of a file in the test state's folder; the history and conversation files are written there
// before build() runs.
QString folderFile(const TestAppState &t, const char *name)
{
    return t.folder.filePath(QString::fromLatin1(name));
}

// 30 entries: dictations and conversations from today back over three weeks.
void writeMixedHistory(TestAppState &t)
{
    const QStringList said = {
        QStringLiteral("Remind Priya that the design review moved to Thursday at ten, and ask whether the new "
                       "onboarding copy is ready for the translators."),
        QStringLiteral("Grocery list: oat milk, two lemons, basil, the good olive oil, and something for Sunday."),
        QStringLiteral("The release notes should say that history search now covers Command conversations too."),
        QStringLiteral("Call the dentist back before five."),
        QStringLiteral("Draft for the team: we are moving the stand-up to 9:45 so that the Berlin office can join "
                       "without skipping breakfast. If that clashes with anything, tell me by Friday and we will "
                       "find another slot. Thanks for your patience while we sort out the calendar; the new rota "
                       "will be in the shared folder by the end of the week."),
    };
    // Four app names, one of them empty, so every fourth conversation has no target application.
    const QStringList apps = {QStringLiteral("Mail"), QStringLiteral("Notes"), QString(), QStringLiteral("Firefox")};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QJsonArray items;
    // Twenty dictations nine hours apart, the newest ten minutes old. Entry i sits at now minus
    // i*9 hours minus 600 s, so entry 19 lies 171 hours and 10 minutes back. The third argument
    // grows by 4.2 from 3.5, and the model is balanced when i is a multiple of 3 and pocket
    // otherwise.
    for (int i = 0; i < 20; ++i) {
        // The text cycles through the five entries of said by i % 5, so each text appears four
        // times.
        HistoryItem item = HistoryItem::make(now.addSecs(-i * 3600 * 9 - 600), said[i % said.size()], 3.5 + i * 4.2,
                                             i % 3 ? QStringLiteral("pocket") : QStringLiteral("balanced"));
        items.append(item.toJson());
    }
    // All twenty items go into one JSON array, written atomically as history.json.
    storedjson::writeFileAtomically(folderFile(t, "history.json"), storedjson::encode(items));

    QJsonArray conversations;
    // Ten conversations seventeen hours apart, the newest twenty minutes old; each one was created
    // five minutes before its last update.
    for (int i = 0; i < 10; ++i) {
        const QDateTime at = now.addSecs(-i * 3600 * 17 - 1200);
        AgentConversation c;
        c.id = QUuid::createUuid();
        c.title = QStringLiteral("Make this friendlier");
        c.createdAt = at.addSecs(-300);
        c.updatedAt = at;
        // The target app cycles through the four names by i % 4.
        c.targetApplicationName = apps[i % apps.size()];
        c.messages.append({QUuid::createUuid(), AgentMessageRole::User, QStringLiteral("Make this friendlier"), at, {}});
        c.messages.append({QUuid::createUuid(), AgentMessageRole::Assistant,
                           QStringLiteral("Hi all, quick heads-up: the stand-up moves to 9:45 from Monday so "
                                          "Berlin can join. Shout if that does not work for you!"),
                           at, {}});
        // True for i equal to 1, 4 and 7, so three conversations end on a user message with no
        // reply.
        if (i % 3 == 1)
            c.messages.append({QUuid::createUuid(), AgentMessageRole::User, QStringLiteral("Shorter"), at, {}});
        conversations.append(c.toJson());
    }
    storedjson::writeFileAtomically(folderFile(t, "conversations.json"), storedjson::encode(conversations));
}

// The mixed history, at `size`.
ScreenshotScene historyScene(const char *name, QSize size)
{
    // size is captured by value, so each scene built here keeps its own size.
    return {QString::fromLatin1(name), [size](QmlScene &scene) -> std::shared_ptr<void> {
                // A new picture on every call, so each run starts with fresh temporary folders and
                // unread files.
                auto picture = std::make_shared<MainWindowPicture>();
                writeMixedHistory(*picture->t);
                // build() returns the state, so the section is chosen before show() loads the
                // window.
                picture->build().setSelectedSection(AppSection::History);
                picture->show(scene, size);
                return picture;
            }};
}

// The vocabulary editor with eight terms, at `size`.
ScreenshotScene vocabularyScene(const char *name, QSize size)
{
    // The vocabulary editor at the given size, over a settled state.
    return {QString::fromLatin1(name), [size](QmlScene &scene) -> std::shared_ptr<void> {
                auto picture = std::make_shared<MainWindowPicture>();
                AppState &state = picture->build();
                // Eight terms, added one at a time through addVocabulary; fromUtf8 keeps the
                // non-ASCII letter in one of them intact.
                for (const char *term : {"Sorvane", "whisper.cpp", "Kubernetes", "Priya Raghunathan", "PostgreSQL",
                                         "K8s", "Zürich office", "OKRs"})
                    state.addVocabulary(QString::fromUtf8(term));
                state.setSelectedSection(AppSection::Settings);
                picture->show(scene, size);
                // The editor is switched on after loading, through the settings view's screen
                // object. If settingsView is not found, the picture shows the settings without the
                // vocabulary editor.
                if (QObject *settings = QmlScene::findObject(scene.root(), QStringLiteral("settingsView")))
                    settings->property("screen").value<QObject *>()->setProperty("showsVocabulary", true);
                return picture;
            }};
}

QList<ScreenshotScene> mainWindowScenes()
{
    return {
        {QStringLiteral("main-home"), [](QmlScene &scene) -> std::shared_ptr<void> {
             auto picture = std::make_shared<MainWindowPicture>();
             picture->build();
             picture->show(scene);
             return picture;
         }},
        {QStringLiteral("main-home-minimum"), [](QmlScene &scene) -> std::shared_ptr<void> {
             auto picture = std::make_shared<MainWindowPicture>();
             picture->build();
             picture->show(scene, minimumContentSize);
             return picture;
         }},
        {QStringLiteral("main-home-needs-you-minimum"), [](QmlScene &scene) -> std::shared_ptr<void> {
             auto picture = std::make_shared<MainWindowPicture>();
             // Both permissions are refused before build(), so the state starts without them.
             picture->t->permissions.microphone = false;
             picture->t->permissions.accessibility = false;
             // With build(false) the speech model is also missing, on top of the refused
             // permissions.
             AppState &state = picture->build(false);
             AgentSettings settings = state.agentSettings();
             // The writing provider is changed on a copy of the settings, then stored back with
             // setAgentSettings.
             settings.writingProvider = AgentWritingProvider::Gemini;
             state.setAgentSettings(settings);
             picture->show(scene, minimumContentSize);
             return picture;
         }},
        {QStringLiteral("main-home-needs-you"), [](QmlScene &scene) -> std::shared_ptr<void> {
             auto picture = std::make_shared<MainWindowPicture>();
             picture->t->permissions.microphone = false;
             picture->t->permissions.accessibility = false;
             AppState &state = picture->build(false);
             AgentSettings settings = state.agentSettings();
             settings.writingProvider = AgentWritingProvider::Gemini;
             state.setAgentSettings(settings);
             // The same state as the minimum scene above, plus an update label, at the default
             // size.
             picture->updates.setLabel(QStringLiteral("Downloading 42%"));
             picture->show(scene);
             return picture;
         }},
        // The window manager holds Alt+Space (the Dictation shortcut) and Ctrl+Alt+Space.
        {QStringLiteral("main-home-shortcut-refused"), [](QmlScene &scene) -> std::shared_ptr<void> {
             auto picture = std::make_shared<MainWindowPicture>();
             // Each entry is a key and modifier pair that the fake reports as taken elsewhere.
             // Both are added before build(), so they are already in place when the state starts.
             picture->t->fakes.hotKeys->takenElsewhere.append({49, HotKeyModifier::Option});
             picture->t->fakes.hotKeys->takenElsewhere.append({49, HotKeyModifier::Option | HotKeyModifier::Control});
             picture->build();
             picture->show(scene);
             return picture;
         }},
        // The desktop holds the keys and left Dictate without them: KRunner holds Alt+Space.
        {QStringLiteral("main-home-shortcut-held-by-the-desktop"), [](QmlScene &scene) -> std::shared_ptr<void> {
             auto picture = std::make_shared<MainWindowPicture>();
             // The fake uses the desktop portal service and lists one trigger before build().
             picture->t->fakes.hotKeys->serviceValue = HotKeyService::DesktopPortal;
             picture->t->fakes.hotKeys->triggers = {{4, QStringLiteral("Meta+C")}};
             picture->build();
             // Arranged after build(), once the state exists over the fake.
             picture->t->fakes.hotKeys->refuseLater(1, HotKeyError(HotKeyError::Kind::NotBound, QStringLiteral("KRunner")));
             picture->show(scene);
             return picture;
         }},
        {QStringLiteral("main-home-shortcut-refused-minimum"), [](QmlScene &scene) -> std::shared_ptr<void> {
             auto picture = std::make_shared<MainWindowPicture>();
             picture->t->fakes.hotKeys->takenElsewhere.append({49, HotKeyModifier::Option});
             picture->build();
             picture->show(scene, minimumContentSize);
             return picture;
         }},
        {QStringLiteral("main-history-empty"), [](QmlScene &scene) -> std::shared_ptr<void> {
             auto picture = std::make_shared<MainWindowPicture>();
             // No history file is written, so the history section opens empty.
             picture->build().setSelectedSection(AppSection::History);
             picture->show(scene);
             return picture;
         }},
        historyScene("main-history", windowSize),
        historyScene("main-history-minimum", minimumContentSize),
        {QStringLiteral("main-history-no-match"), [](QmlScene &scene) -> std::shared_ptr<void> {
             auto picture = std::make_shared<MainWindowPicture>();
             writeMixedHistory(*picture->t);
             picture->build().setSelectedSection(AppSection::History);
             picture->show(scene);
             // The search is set on historyView after loading. No entry's text holds the phrase,
             // so the list filters down to nothing.
             if (QObject *history = QmlScene::findObject(scene.root(), QStringLiteral("historyView")))
                 history->setProperty("search", QStringLiteral("zebra crossing"));
             return picture;
         }},
        // The history and the conversations files could not be read: set aside on reading.
        {QStringLiteral("main-history-files-set-aside"), [](QmlScene &scene) -> std::shared_ptr<void> {
             auto picture = std::make_shared<MainWindowPicture>();
             // Each file holds a truncated JSON array, so reading it fails.
             storedjson::writeFileAtomically(folderFile(*picture->t, "history.json"), "[{\"id\": \"half");
             storedjson::writeFileAtomically(folderFile(*picture->t, "conversations.json"), "[{\"id\": \"half");
             picture->build().setSelectedSection(AppSection::History);
             // Lets events queued during build() be delivered before the window loads.
             QCoreApplication::processEvents();
             picture->show(scene);
             return picture;
         }},
        {QStringLiteral("main-home-history-needs-you"), [](QmlScene &scene) -> std::shared_ptr<void> {
             auto picture = std::make_shared<MainWindowPicture>();
             // Only the history file is broken here, and the window stays on its default section.
             storedjson::writeFileAtomically(folderFile(*picture->t, "history.json"), "[{\"id\": \"half");
             picture->build();
             QCoreApplication::processEvents();
             picture->show(scene);
             return picture;
         }},
        vocabularyScene("main-vocabulary", windowSize),
        vocabularyScene("main-vocabulary-minimum", minimumContentSize),
        {QStringLiteral("main-first-run"), [](QmlScene &scene) -> std::shared_ptr<void> {
             // Calls TestAppState::build() directly, so no model file is placed, no model is
             // selected and setOnboardingComplete is never called.
             auto picture = std::make_shared<MainWindowPicture>();
             picture->t->build();
             picture->show(scene);
             return picture;
         }},
        {QStringLiteral("main-move-prompt"), [](QmlScene &scene) -> std::shared_ptr<void> {
             auto picture = std::make_shared<MainWindowPicture>();
             // due is set before build() and show(), so the location fake reports it from the
             // start.
             picture->location.due = true;
             picture->build();
             picture->show(scene);
             return picture;
         }},
    };
}

} // namespace

// Registers the main window scenes with the screenshot run.
SORVANE_SCREENSHOTS(mainWindowScenes);
