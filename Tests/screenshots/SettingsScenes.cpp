// The settings screen in the main window: each tab, and the Account area's rows in each
// of their states, over the real application state with fake desktop services.
#include "FakeShellControllers.h"
#include "ScreenshotScenes.h"
#include "State/APIKeyOperations.h"
#include "TestAppState.h"

#include <QEventLoop>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTimer>

using namespace sorvane;
using namespace sorvane::test;
using namespace sorvane::testing;

namespace {

// The window at its default size, less its menu bar.
const QSize windowSize(1160, 700 - 30);
// Tall enough for the whole Account area.
const QSize tallSize(1160, 1240);
// The smallest window (as a tiling window manager may give it), less its menu bar.
const QSize smallSize(640, 480 - 30);
// Shared by the rows, saved and removal-dialog scenes, typed as a draft or stored in the fake
// secret store as UTF-8.
const QString openAIKey = QStringLiteral("sk-test-0123456789abcdef");

// Besides the temporary home and state, it owns the fake location and updates objects handed to
// RootView, so they live as long as the returned pointer.
struct SettingsPicture {
    QTemporaryDir home;
    std::unique_ptr<TestAppState> t;
    FakeApplicationLocation location;
    FakeUpdates updates;

    SettingsPicture()
    {
        qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
        t = std::make_unique<TestAppState>();
    }

    // Places the speech model file before t->build() creates the state, then selects that model,
    // marks onboarding complete and selects the area before the Settings section.
    AppState &build(SettingsArea area)
    {
        t->placeSpeechModelFile(QStringLiteral("pocket"));
        AppState &state = t->build();
        state.setSelectedModelID(QStringLiteral("pocket"));
        state.setOnboardingComplete(true);
        state.setSelectedSettingsArea(area);
        state.setSelectedSection(AppSection::Settings);
        return state;
    }

    // Reads t->state(), so build must have run first; the context properties are set before load
    // so RootView's bindings find them.
    void show(QmlScene &scene, QSize size = windowSize)
    {
        scene.setContextProperty(QStringLiteral("appState"), &t->state());
        scene.setContextProperty(QStringLiteral("location"), &location);
        scene.setContextProperty(QStringLiteral("updater"), &updates);
        scene.load("import Sorvane\nRootView { applicationLocation: location; updates: updater }", size);
    }

    // Returns nullptr when no settingsView exists or its screen property holds no QObject; callers
    // pass the result on without checking.
    static QObject *screen(QmlScene &scene)
    {
        QObject *view = QmlScene::findObject(scene.root(), QStringLiteral("settingsView"));
        return view ? view->property("screen").value<QObject *>() : nullptr;
    }
};

// Lets animations (the highlight's fade, a row opening) reach their end.
void letAnimationsEnd()
{
    // Spins a local event loop for 450 ms, letting timers and animations run while blocking the
    // caller.
    QEventLoop loop;
    QTimer::singleShot(450, &loop, &QEventLoop::quit);
    loop.exec();
}

// prepare runs before build, so it can change the fakes and permissions the state is built over;
// after runs once the QML is loaded, so it can drive the screen or set state the window reacts to;
// both default to empty and are skipped.
ScreenshotScene settingsScene(const char *name, SettingsArea area, QSize size,
                              std::function<void(SettingsPicture &, QmlScene &)> prepare = {},
                              std::function<void(SettingsPicture &, QmlScene &)> after = {})
{
    // Captures area, size, prepare and after by value, since the closure outlives this call.
    return {QString::fromLatin1(name), [=](QmlScene &scene) -> std::shared_ptr<void> {
                auto picture = std::make_shared<SettingsPicture>();
                if (prepare)
                    prepare(*picture, scene);
                picture->build(area);
                picture->show(scene, size);
                if (after)
                    after(*picture, scene);
                letAnimationsEnd();
                return picture;
            }};
}

QList<ScreenshotScene> settingsScenes()
{
    return {
        settingsScene("settings-shortcuts", SettingsArea::Shortcuts, windowSize),
        // A Wayland session without the desktop's portal: the command to bind for each.
        settingsScene("settings-shortcuts-wayland-command", SettingsArea::Shortcuts, windowSize,
                      [](SettingsPicture &p, QmlScene &) {
                          // Set in prepare, before the state is built over the fake.
                          p.t->fakes.hotKeys->serviceValue = HotKeyService::ControlCommand;
                      }),
        // A Wayland session whose portal holds the keys: what the desktop reports.
        settingsScene("settings-shortcuts-wayland-portal", SettingsArea::Shortcuts, windowSize,
                      [](SettingsPicture &p, QmlScene &) {
                          p.t->fakes.hotKeys->serviceValue = HotKeyService::DesktopPortal;
                          // The trigger list is what the fake portal reports, as number and
                          // key-text pairs.
                          p.t->fakes.hotKeys->triggers = {{1, QStringLiteral("Meta+D")},
                                                          {2, QStringLiteral("Ctrl+Alt+D")},
                                                          {4, QStringLiteral("Meta+C")}};
                      }),
        // The desktop left Dictate without keys: KRunner holds Alt+Space.
        settingsScene("settings-shortcuts-wayland-portal-held-elsewhere", SettingsArea::Shortcuts, windowSize,
                      [](SettingsPicture &p, QmlScene &) {
                          p.t->fakes.hotKeys->serviceValue = HotKeyService::DesktopPortal;
                          // Unlike the previous scene, this list has no entry numbered 1.
                          p.t->fakes.hotKeys->triggers = {{2, QStringLiteral("Ctrl+Alt+Space")},
                                                          {4, QStringLiteral("Meta+C")}};
                      },
                      [](SettingsPicture &p, QmlScene &) {
                          // Queued only after the window is shown, for the entry absent from the
                          // trigger list above.
                          p.t->fakes.hotKeys->refuseLater(1, HotKeyError(HotKeyError::Kind::NotBound,
                                                                         QStringLiteral("KRunner")));
                      }),
        settingsScene("settings-shortcuts-wayland-command-small", SettingsArea::Shortcuts, smallSize,
                      [](SettingsPicture &p, QmlScene &) {
                          p.t->fakes.hotKeys->serviceValue = HotKeyService::ControlCommand;
                      }),
        settingsScene("settings-shortcuts-small", SettingsArea::Shortcuts, smallSize),
        settingsScene("settings-behaviour", SettingsArea::Behaviour, windowSize),
        settingsScene("settings-behaviour-small", SettingsArea::Behaviour, smallSize),
        // A desktop where no keystroke can paste: the paste switches say so.
        settingsScene("settings-behaviour-copy-only", SettingsArea::Behaviour, tallSize, [](SettingsPicture &p, QmlScene &) {
            // Set before build, so the Behaviour area is drawn over a keystroke service reporting
            // no availability.
            p.t->fakes.keystrokes->available = false;
        }),
        // GNOME's portal that cannot keep the user's answer: it would ask every time.
        settingsScene("settings-behaviour-asks-each-time", SettingsArea::Behaviour, tallSize,
                      [](SettingsPicture &p, QmlScene &) {
                          p.t->fakes.keystrokes->available = false;
                          // Added to the unavailable case above, not alone.
                          p.t->fakes.keystrokes->wouldAskEachTime = true;
                      }),
        settingsScene("settings-account-small", SettingsArea::Account, smallSize),
        // A conversations file that could not be read: its notice leads here.
        settingsScene("settings-behaviour-notice", SettingsArea::Behaviour, windowSize, {},
                      [](SettingsPicture &p, QmlScene &) {
                          // Set after the window is shown; its destination is commandSettings.
                          p.t->state().setErrorResolution(ErrorResolution(
                              QStringLiteral("The conversations file could not be read. It was set aside as "
                                             "\u201c/home/user/.local/share/Sorvane/Agent/conversations.json.unreadable-"
                                             "20261211T071500Z\u201d."),
                              ErrorResolutionDestination::commandSettings()));
                      }),
        settingsScene("settings-account", SettingsArea::Account, windowSize),
        // No key yet, the microphone and screen recording not granted.
        settingsScene("settings-account-full", SettingsArea::Account, tallSize, [](SettingsPicture &p, QmlScene &) {
            // Both permissions are turned off before the state is built.
            p.t->permissions.microphone = false;
            p.t->permissions.screenRecording = false;
        }),
        // A Wayland desktop that takes no window screenshots: nothing to allow there.
        settingsScene("settings-account-no-screenshots", SettingsArea::Account, tallSize, [](SettingsPicture &p, QmlScene &) {
            p.t->permissions.screenRecording = false;
            // Pairs the refused screen-recording permission with an unavailable window capture.
            p.t->fakes.windowCapture->available = false;
        }),
        // A desktop where no keystroke can paste: auto-paste is not available, nothing to allow.
        settingsScene("settings-account-copy-only", SettingsArea::Account, tallSize, [](SettingsPicture &p, QmlScene &) {
            // Accessibility refused together with no keystroke service.
            p.t->permissions.accessibility = false;
            p.t->fakes.keystrokes->available = false;
        }),
        settingsScene("settings-account-asks-each-time", SettingsArea::Account, tallSize, [](SettingsPicture &p, QmlScene &) {
            p.t->permissions.accessibility = false;
            p.t->fakes.keystrokes->available = false;
            // The same as the copy-only case plus the ask-each-time flag.
            p.t->fakes.keystrokes->wouldAskEachTime = true;
        }),
        // The OpenAI row open with a key typed; Gemini saved; a refused Mistral key's message.
        settingsScene(
            "settings-account-rows", SettingsArea::Account, tallSize,
            [](SettingsPicture &p, QmlScene &) {
                // Stored under a service and account pair before build, so the Gemini row is drawn
                // as saved.
                p.t->fakes.secretStore->items.insert(
                    {QStringLiteral("com.sorvane.local.gemini-api"), QStringLiteral("GEMINI_API_KEY")},
                    QByteArray("AIza-test-0123456789abcdef"));
            },
            [](SettingsPicture &p, QmlScene &scene) {
                QObject *screen = SettingsPicture::screen(scene);
                // Screen methods are invoked by name with the provider's enum value as an int; a
                // wrong name or argument type makes invokeMethod return false, which is ignored
                // here.
                QMetaObject::invokeMethod(screen, "toggleRow", Q_ARG(int, int(AgentWritingProvider::OpenAI)));
                QMetaObject::invokeMethod(screen, "setDraft", Q_ARG(int, int(AgentWritingProvider::OpenAI)),
                                          Q_ARG(QString, openAIKey));
                (void)p;
            }),
        settingsScene("settings-account-saved", SettingsArea::Account, tallSize, {},
                      [](SettingsPicture &p, QmlScene &scene) {
                          // The resolution is set before the row is opened, drafted and saved
                          // below.
                          p.t->state().setErrorResolution(
                              ErrorResolution(QStringLiteral("Add an OpenAI API key in the Account settings, then try the Command again."),
                                              ErrorResolutionDestination::apiKeys(AgentWritingProvider::OpenAI)));
                          QObject *screen = SettingsPicture::screen(scene);
                          QMetaObject::invokeMethod(screen, "toggleRow", Q_ARG(int, int(AgentWritingProvider::OpenAI)));
                          QMetaObject::invokeMethod(screen, "setDraft", Q_ARG(int, int(AgentWritingProvider::OpenAI)),
                                                    Q_ARG(QString, openAIKey));
                          // Runs after setDraft, so it saves the draft typed just above.
                          QMetaObject::invokeMethod(screen, "saveKey", Q_ARG(int, int(AgentWritingProvider::OpenAI)));
                      }),
        settingsScene("settings-account-refused", SettingsArea::Account, tallSize, {},
                      [](SettingsPicture &, QmlScene &scene) {
                          QObject *screen = SettingsPicture::screen(scene);
                          // The draft "short" is the key this scene expects to be refused.
                          const int mistral = int(AgentWritingProvider::Mistral);
                          QMetaObject::invokeMethod(screen, "toggleRow", Q_ARG(int, mistral));
                          QMetaObject::invokeMethod(screen, "setDraft", Q_ARG(int, mistral), Q_ARG(QString, QStringLiteral("short")));
                          QMetaObject::invokeMethod(screen, "saveKey", Q_ARG(int, mistral));
                      }),
        // The keyring has not answered yet, and a permission banner waits.
        settingsScene(
            "settings-account-waiting", SettingsArea::Account, tallSize,
            [](SettingsPicture &p, QmlScene &) { p.t->lockKeyring(); },
            [](SettingsPicture &p, QmlScene &) {
                // lockKeyring ran in prepare, before build; this banner is added once the window
                // is shown.
                p.t->state().setErrorResolution(ErrorResolution(
                    QStringLiteral("Sorvane needs the microphone to record. Allow it below, then try again."),
                    ErrorResolutionDestination::permissions()));
            }),
        settingsScene("settings-account-keyring-error", SettingsArea::Account, tallSize, [](SettingsPicture &p, QmlScene &) {
            // The failure is keyed by the operation text "read " followed by the OpenAI service
            // name.
            p.t->fakes.secretStore->failures.insert(QStringLiteral("read com.sorvane.local.openai-api"),
                                                    SecretStore::Status::failed(9, QStringLiteral("No keyring is running.")));
        }),
        settingsScene("settings-account-highlight", SettingsArea::Shortcuts, windowSize, {},
                      [](SettingsPicture &p, QmlScene &) { p.t->state().requestPermissionAttention(); }),
        settingsScene("settings-removal-dialog", SettingsArea::Account, windowSize,
                      [](SettingsPicture &p, QmlScene &) {
                          // The key is stored before build, so the OpenAI row has a saved key to
                          // remove.
                          p.t->fakes.secretStore->items.insert(
                              {QStringLiteral("com.sorvane.local.openai-api"), QStringLiteral("OPENAI_API_KEY")}, openAIKey.toUtf8());
                      },
                      [](SettingsPicture &, QmlScene &scene) {
                          QObject *screen = SettingsPicture::screen(scene);
                          QMetaObject::invokeMethod(screen, "toggleRow", Q_ARG(int, int(AgentWritingProvider::OpenAI)));
                          // The row is opened first, then removal is requested for the same
                          // provider.
                          QMetaObject::invokeMethod(screen, "requestRemoval", Q_ARG(int, int(AgentWritingProvider::OpenAI)));
                      }),
        {QStringLiteral("settings-rows-kit"), [](QmlScene &scene) -> std::shared_ptr<void> {
             // Loads a standalone layout of settings-row controls with no app state and no picture
             // behind it.
             scene.load(R"qml(
import QtQuick
import QtQuick.Layouts
import Sorvane

Rectangle {
    width: 760
    height: 940
    color: Colors.sorvaneBrightPaper
    ColumnLayout {
        x: 40; y: 24; width: 680
        spacing: 0
        SettingsRow { Layout.fillWidth: true; title: "Paste automatically"; detail: "Pastes the text where the cursor was."; KitSwitch { value: true } }
        SettingsRow { Layout.fillWidth: true; title: "Restore the clipboard"; detail: "Puts back what the clipboard held before."; KitSwitch { value: false } }
        SettingsRow { Layout.fillWidth: true; title: "Not available"; detail: "A switch that cannot change now."; KitSwitch { value: true; enabled: false } }
        SettingsRow {
            Layout.fillWidth: true; title: "Reasoning effort"
            detail: "How hard the cloud model thinks before it answers. A long detail line wraps onto as many lines as it needs and never pushes the control out of the row."
            KitPicker { model: ["Automatic", "Low", "Medium", "High"]; selectedIndex: 2 }
        }
        SettingsRow { Layout.fillWidth: true; title: "Restore after"; detail: "Seconds before the clipboard is put back."; KitStepper { from: 1; to: 30; current: 3; suffix: "s" } }
        SettingsRow { Layout.fillWidth: true; title: "At the lower bound"; detail: "The minus fades at the smallest value."; KitStepper { from: 1; to: 30; current: 1; suffix: "s" } }
        SettingsRow { Layout.fillWidth: true; title: "Vocabulary"; detail: "No spelling hints yet"
            BorderedRowButton { title: "Edit"; buttonHeight: 40; horizontalPadding: 18; cornerRadius: 11; fontSize: 14 } }
        SettingsRow { Layout.fillWidth: true; title: "Version"; detail: "0.1.0 (1)" }
        KitMaskedField { Layout.fillWidth: true; Layout.topMargin: 16; placeholder: "Paste your OpenAI API key (sk-…)" }
        KitMaskedField { Layout.fillWidth: true; Layout.topMargin: 12; text: "sk-test-0123456789" }
    }
}
)qml");
             // Nothing needs to outlive the scene, so no owner is returned.
             return nullptr;
         }},
    };
}

} // namespace

// Hands this file's scene list to the screenshot macro.
SORVANE_SCREENSHOTS(settingsScenes);
