// The Models screen, its two picker sheets in each row state, the removal dialog, every
// page of the first-run set-up and the move prompt's removable-drive sentence, over the
// real application state with fake desktop services and a loopback model server.
#include "FakeShellControllers.h"
#include "SpeechModelFiles.h"
#include "LoopbackHttpServer.h"
#include "ScreenshotScenes.h"
#include "TestAppState.h"
#include "TestPaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace sorvane;
using namespace sorvane::test;
using namespace sorvane::testing;

namespace {

// The window at its default size, less its menu bar.
const QSize windowSize(1160, 700 - 30);
// The smallest window, less its menu bar.
const QSize minimumSize(640, 480 - 30);

// Everything a picture keeps alive: the state, its folders and the model server.
struct ModelsPicture {
    // Declared first, so it is destroyed last, after the server and the state that use its
    // folders.
    QTemporaryDir home;
    // Declared before t, so it is destroyed after the state that may still be downloading from it.
    LoopbackHttpServer server;
    // Made in the constructor body, after the XDG variables are set and the server is listening.
    std::unique_ptr<TestAppState> t;
    FakeApplicationLocation location;
    FakeUpdates updates;

    ModelsPicture()
    {
        qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
        // Listens before the catalog is rewritten, because every model URL below is built from
        // server.url().
        server.listen();
        t = std::make_unique<TestAppState>();
        // The speech catalog is rebuilt so that each model's URL is /models/ plus its file name on
        // the loopback server. Every speech model download in these scenes therefore goes to
        // routes the scene sets, or to none.
        t->speechCatalog.clear();
        for (SpeechModel model : SpeechModel::catalog()) {
            model.url = server.url(QStringLiteral("/models/") + model.fileName);
            t->speechCatalog.append(model);
        }
    }

    // A download that stops at `fraction` of its bytes and stays there.
    void serveStalled(const QString &path, double fraction)
    {
        LoopbackHttpServer::Response response;
        // 100 KiB of 'm', wrapped by asSpeechModelFile and sent in 1 KiB chunks.
        response.body = asSpeechModelFile(QByteArray(100 * 1024, 'm'));
        response.chunkSize = 1024;
        // The stall point is fraction times the wrapped body's size, truncated to whole bytes; for
        // example, 0.42 stops the download at 42 percent of those bytes.
        response.stallAfter = qint64(fraction * response.body.size());
        server.route(path, response);
    }

    // present lists the speech models whose files are placed before build(); complete sets
    // onboarding. Every call opens on the Models section.
    AppState &build(const QStringList &present = {QStringLiteral("pocket")}, bool complete = true)
    {
        for (const QString &id : present)
            t->placeSpeechModelFile(id);
        AppState &state = t->build();
        // pocket is selected whether or not its file was placed, so build({}) pictures a selected
        // model that is missing.
        state.setSelectedModelID(QStringLiteral("pocket"));
        state.setOnboardingComplete(complete);
        state.setSelectedSection(AppSection::Models);
        return state;
    }

    // Waits in steps of up to 100 ms, at most 200 steps (about 20 s), until the store's progress
    // for id reaches atLeast; an id absent from the map counts as 0. It returns either way, so the
    // picture may be taken before the target is reached.
    void waitForProgress(ModelDownloadStore &store, const QString &id, double atLeast)
    {
        QSignalSpy progress(&store, &ModelDownloadStore::progressChanged);
        for (int i = 0; i < 200 && store.progress().value(id, 0) < atLeast; ++i)
            progress.wait(100);
    }

    // Binds the state and the two fakes, then loads RootView at the given size, windowSize by
    // default.
    void showRoot(QmlScene &scene, QSize size = windowSize)
    {
        scene.setContextProperty(QStringLiteral("appState"), &t->state());
        scene.setContextProperty(QStringLiteral("fakeLocation"), &location);
        scene.setContextProperty(QStringLiteral("updater"), &updates);
        scene.load("import Sorvane\nRootView { applicationLocation: fakeLocation; updates: updater }", size);
    }

    // Looks up an object by name anywhere under the scene's root; returns null when it is absent.
    QObject *find(QmlScene &scene, const char *name) { return QmlScene::findObject(scene.root(), QString::fromLatin1(name)); }

    // The Models screen with a sheet open.
    void openSheet(QmlScene &scene, const char *sheet, QSize size = windowSize)
    {
        showRoot(scene, size);
        if (QObject *models = find(scene, "modelsView"))
            models->setProperty("sheet", QString::fromLatin1(sheet));
    }

    // The set-up at `step`, once its page has faded in.
    void showStep(QmlScene &scene, int step)
    {
        if (QObject *view = find(scene, "onboardingView"))
            view->setProperty("step", step);
        // Waits for the fade, so the picture is not taken halfway between pages.
        waitForPage(scene);
    }
    // Waits in 100 ms steps, at most 50 of them, while pageFade is running. It returns at once
    // when there is no such object or the fade is not running.
    void waitForPage(QmlScene &scene)
    {
        QObject *fade = find(scene, "pageFade");
        if (!fade)
            return;
        QSignalSpy stopped(fade, SIGNAL(runningChanged(bool)));
        for (int i = 0; i < 50 && fade->property("running").toBool(); ++i)
            stopped.wait(100);
    }

    // Writes an HTML page where pocket's model file belongs, so a file is present but it is not a
    // model.
    void writeWebPageAsPocket()
    {
        // find() is dereferenced straight away, so pocket must be in the catalog.
        writeFile(QDir(t->modelsFolder()).filePath(SpeechModel::find(QStringLiteral("pocket"))->fileName),
                  "<!DOCTYPE html><html><body>Sign in to the network</body></html>");
    }

    // Before build(): a speech engine that cannot load the model.
    void useFailingEngine()
    {
        // A shell script named whisper-cli that prints an initialization error and exits with
        // status 1. It is made owner-executable, and engineLocator returns it for any engine.
        const QString engine = home.filePath(QStringLiteral("whisper-cli"));
        writeFile(engine, "#!/bin/sh\necho 'error: failed to initialize whisper context' >&2\nexit 1\n");
        QFile::setPermissions(engine, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        t->engineLocator = [engine](SpeechEngine) { return std::optional<QString>(engine); };
    }

    // A dictation the engine fails on: its recording is kept.
    void failADictation(AppState &state)
    {
        // Starts recording, pushes 1600 samples of the value 1200 into the fake input, then
        // toggles again to stop.
        state.toggleRecording();
        QVector<qint16> sound(1600, 1200);
        t->fakes.audioInput->pushSamples(sound);
        // The spy is made before the second toggle, so a status change caused by that toggle is
        // not missed.
        QSignalSpy status(&state, &AppState::statusChanged);
        state.toggleRecording();
        // Waits in 100 ms steps, at most 100 of them, while the status stays Processing.
        for (int i = 0; i < 100 && state.status().kind() == CaptureStatus::Kind::Processing; ++i)
            status.wait(100);
    }

    // Asks for an update and waits, up to 2 s, for one frame to be swapped, so the loaded QML has
    // drawn before anything inside it is driven.
    void settle(QmlScene &scene)
    {
        QSignalSpy frame(scene.window(), &QQuickWindow::frameSwapped);
        scene.window()->update();
        frame.wait(2000);
    }
};

// Where the custom writing model's only file lives in the test folder.
QString customWritingModelFile(ModelsPicture &picture)
{
    return picture.t->folder.filePath(QStringLiteral("agent-models/my-writer/model.gguf"));
}

// A local writing model of the test's own, served from the loopback server.
void writeCustomWritingModel(ModelsPicture &picture)
{
    // 100 KiB of 'w' sent in 1 KiB chunks that stall after 63 KiB. That is 63 percent, past the
    // 0.5 the sheet scenes wait for.
    const QByteArray body(100 * 1024, 'w');
    LoopbackHttpServer::Response response;
    response.body = body;
    response.chunkSize = 1024;
    response.stallAfter = 63 * 1024;
    picture.server.route(QStringLiteral("/w/model.gguf"), response);
    AgentModelDescriptor model;
    model.id = QStringLiteral("my-writer");
    model.name = QStringLiteral("House Style Writer");
    model.officialName = QStringLiteral("HouseStyle 7B Q4_K_M");
    model.organization = QStringLiteral("Your team");
    model.detail = QStringLiteral("Fine-tuned on the team's style guide.");
    model.sizeLabel = QStringLiteral("4.4 GB");
    model.license = QStringLiteral("Apache-2.0");
    // Forty 'a' characters fill the revision field.
    model.sourceRevision = QString(40, QLatin1Char('a'));
    model.provider = AgentModelProvider::LlamaCPP;
    model.isCustom = true;
    // The single artifact's URL, byte size and SHA-256 hex all come from the served body, so the
    // bytes that do arrive agree with the descriptor.
    model.artifacts = {{QStringLiteral("model.gguf"), picture.server.url(QStringLiteral("/w/model.gguf")), body.size(),
                        QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex()),
                        AgentModelArtifact::Role::Model}};
    // The descriptor is written as a one-element JSON array; if the file cannot be opened, nothing
    // is written.
    QFile file(picture.t->folder.filePath(QStringLiteral("custom-agent-models.json")));
    if (file.open(QIODevice::WriteOnly))
        file.write(QJsonDocument(QJsonArray{model.toJson()}).toJson());
    // Listed because its file is there at start; lost afterwards (loseCustomWritingModelFile),
    // it can be fetched again.
    writeFile(customWritingModelFile(picture), "lost later");
}

void loseCustomWritingModelFile(ModelsPicture &picture) { QFile::remove(customWritingModelFile(picture)); }

// Makes a listed writing model look present. It creates the model's folder and one empty file per
// artifact, then calls recheck() so the store reads them again. An unknown id does nothing.
void placeWritingModel(AppState &state, const QString &id)
{
    const auto model = state.agentModelStore().descriptor(id);
    if (!model)
        return;
    QDir folder(state.agentModelStore().modelFolder(*model));
    folder.mkpath(QStringLiteral("."));
    for (const AgentModelArtifact &artifact : model->artifacts) {
        QFile part(folder.filePath(artifact.fileName));
        // Opened only to create the file; it closes empty when part goes out of scope.
        part.open(QIODevice::WriteOnly);
    }
    state.agentModelStore().recheck();
}

using Picture = std::shared_ptr<ModelsPicture>;

// Wraps a build step into a scene. Each run makes a fresh ModelsPicture, runs build on it with the
// QmlScene and returns the picture to be kept alive.
ScreenshotScene scene(const char *name, std::function<void(ModelsPicture &, QmlScene &)> build)
{
    // build is captured by value, so the std::function lives as long as the scene entry.
    return {QString::fromLatin1(name), [build](QmlScene &qml) -> std::shared_ptr<void> {
                auto picture = std::make_shared<ModelsPicture>();
                build(*picture, qml);
                return picture;
            }};
}

QList<ScreenshotScene> modelsScenes()
{
    return {
        scene("models-screen", [](ModelsPicture &p, QmlScene &qml) {
            p.build();
            p.showRoot(qml);
        }),
        scene("models-screen-minimum", [](ModelsPicture &p, QmlScene &qml) {
            p.build();
            p.showRoot(qml, minimumSize);
        }),
        scene("models-screen-cloud-and-missing", [](ModelsPicture &p, QmlScene &qml) {
            // No speech file is placed. Studio is selected, a cloud writing model is chosen and an
            // error resolution points at the dictation models, all before loading.
            AppState &state = p.build({});
            state.setSelectedModelID(QStringLiteral("studio"));
            state.selectWritingModel(QStringLiteral("gemini-flash"));
            state.setErrorResolution(ErrorResolution(QStringLiteral("Download the selected speech model first."),
                                                     ErrorResolutionDestination::dictationModels()));
            p.showRoot(qml);
        }),
        scene("models-screen-nothing-selected", [](ModelsPicture &p, QmlScene &qml) {
            AppState &state = p.build({});
            // No speech selection, and a writing selection naming an id that is not listed.
            state.setSelectedModelID(QString());
            AgentSettings settings = state.agentSettings();
            settings.selectedModelID = QStringLiteral("gone-model");
            state.setAgentSettings(settings);
            p.showRoot(qml);
        }),
        scene("models-speech-sheet", [](ModelsPicture &p, QmlScene &qml) {
            AppState &state = p.build({QStringLiteral("pocket"), QStringLiteral("balanced")});
            // Studio's download is routed to stall at 42 percent; the wait asks for 0.4, so it
            // ends once progress is close to the stall point.
            p.serveStalled(QStringLiteral("/models/") + SpeechModel::find(QStringLiteral("studio"))->fileName, 0.42);
            state.downloadSpeechModelThenSelect(QStringLiteral("studio"));
            p.waitForProgress(state.modelStore(), QStringLiteral("studio"), 0.4);
            p.openSheet(qml, "speech");
        }),
        scene("models-speech-sheet-minimum", [](ModelsPicture &p, QmlScene &qml) {
            p.build({QStringLiteral("pocket"), QStringLiteral("balanced")});
            p.openSheet(qml, "speech", minimumSize);
        }),
        scene("models-writing-sheet-minimum", [](ModelsPicture &p, QmlScene &qml) {
            p.build();
            p.openSheet(qml, "writing", minimumSize);
        }),
        scene("models-speech-sheet-selected-missing", [](ModelsPicture &p, QmlScene &qml) {
            AppState &state = p.build({QStringLiteral("pocket")});
            // Swift has no file, so the selection names a missing model. The error message is set
            // on the sheet by hand once it is open.
            state.setSelectedModelID(QStringLiteral("swift"));
            p.openSheet(qml, "speech");
            if (QObject *sheet = p.find(qml, "speechModelSheet"))
                sheet->setProperty("errorMessage", QStringLiteral("The server answered the download with HTTP status "
                                                                  "404. Check the connection and press Get again."));
        }),
        scene("models-speech-removal", [](ModelsPicture &p, QmlScene &qml) {
            p.build({QStringLiteral("pocket"), QStringLiteral("velocity")});
            p.openSheet(qml, "speech");
            // One frame is drawn before askToRemove is called on the sheet with the model id and
            // its display name.
            p.settle(qml);
            if (QObject *sheet = p.find(qml, "speechModelSheet"))
                QMetaObject::invokeMethod(sheet, "askToRemove", Q_ARG(QVariant, QStringLiteral("velocity")),
                                          Q_ARG(QVariant, QStringLiteral("Velocity")));
        }),
        scene("models-writing-sheet", [](ModelsPicture &p, QmlScene &qml) {
            // Order matters here. The custom model is written before build() so the store lists
            // it, and its file is removed after build(). A built-in writing model is then placed,
            // and the custom download is started and waited on until half.
            writeCustomWritingModel(p);
            AppState &state = p.build();
            loseCustomWritingModelFile(p);
            placeWritingModel(state, QStringLiteral("qwen3-4b-q4"));
            state.downloadWritingModelThenSelect(QStringLiteral("my-writer"));
            p.waitForProgress(state.agentModelStore(), QStringLiteral("my-writer"), 0.5);
            p.openSheet(qml, "writing");
        }),
        scene("models-writing-sheet-cloud", [](ModelsPicture &p, QmlScene &qml) {
            writeCustomWritingModel(p);
            AppState &state = p.build();
            loseCustomWritingModelFile(p);
            placeWritingModel(state, QStringLiteral("qwen3-4b-q4"));
            state.downloadWritingModelThenSelect(QStringLiteral("my-writer"));
            p.waitForProgress(state.agentModelStore(), QStringLiteral("my-writer"), 0.5);
            // After the custom download reaches half, the selection moves to a cloud model, and
            // the list is scrolled to its end once a frame has been drawn.
            state.selectWritingModel(QStringLiteral("mistral-small"));
            p.openSheet(qml, "writing");
            p.settle(qml);
            if (QObject *list = p.find(qml, "sheetRows"))
                QMetaObject::invokeMethod(list, "positionViewAtEnd");
        }),
        scene("models-writing-sheet-local-download", [](ModelsPicture &p, QmlScene &qml) {
            writeCustomWritingModel(p);
            AppState &state = p.build();
            loseCustomWritingModelFile(p);
            placeWritingModel(state, QStringLiteral("gemma4-e2b-q4"));
            state.downloadWritingModelThenSelect(QStringLiteral("my-writer"));
            p.waitForProgress(state.agentModelStore(), QStringLiteral("my-writer"), 0.5);
            p.openSheet(qml, "writing");
            p.settle(qml);
            // The local section's end: the custom model's download.
            if (QObject *list = p.find(qml, "sheetRows"))
                QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 9), Q_ARG(int, 2 /* End */));
        }),
        scene("onboarding-welcome", [](ModelsPicture &p, QmlScene &qml) {
            // complete is false, so onboarding is not marked done.
            p.build({QStringLiteral("pocket")}, false);
            p.showRoot(qml);
        }),
        // The window manager holds Alt+Space, the Dictation shortcut.
        scene("onboarding-welcome-shortcut-refused", [](ModelsPicture &p, QmlScene &qml) {
            // Taken before build(), so the state meets the taken shortcut when it starts.
            p.t->fakes.hotKeys->takenElsewhere.append({49, HotKeyModifier::Option});
            p.build({QStringLiteral("pocket")}, false);
            p.showRoot(qml);
        }),
        scene("onboarding-microphone", [](ModelsPicture &p, QmlScene &qml) {
            p.t->permissions.microphone = false;
            p.build({QStringLiteral("pocket")}, false);
            p.showRoot(qml);
            // Called after showRoot, because showStep finds onboardingView in the loaded scene.
            p.showStep(qml, 1);
        }),
        scene("onboarding-microphone-ready", [](ModelsPicture &p, QmlScene &qml) {
            p.build({QStringLiteral("pocket")}, false);
            p.showRoot(qml);
            p.showStep(qml, 1);
        }),
        scene("onboarding-accessibility", [](ModelsPicture &p, QmlScene &qml) {
            p.t->permissions.accessibility = false;
            p.build({QStringLiteral("pocket")}, false);
            p.showRoot(qml);
            p.showStep(qml, 2);
        }),
        // A desktop where no keystroke can paste.
        scene("onboarding-accessibility-copy-only", [](ModelsPicture &p, QmlScene &qml) {
            p.t->permissions.accessibility = false;
            // Accessibility refused and no keystroke available, both before build().
            p.t->fakes.keystrokes->available = false;
            p.build({QStringLiteral("pocket")}, false);
            p.showRoot(qml);
            p.showStep(qml, 2);
        }),
        // A desktop that would ask for the keystrokes every time.
        scene("onboarding-accessibility-asks-each-time", [](ModelsPicture &p, QmlScene &qml) {
            p.t->permissions.accessibility = false;
            p.t->fakes.keystrokes->available = false;
            // On top of the copy-only setup, the keystroke fake also reports that it would ask
            // each time.
            p.t->fakes.keystrokes->wouldAskEachTime = true;
            p.build({QStringLiteral("pocket")}, false);
            p.showRoot(qml);
            p.showStep(qml, 2);
        }),
        scene("onboarding-models", [](ModelsPicture &p, QmlScene &qml) {
            // Two speech model files are present, and the set-up is moved to its model page.
            p.build({QStringLiteral("pocket"), QStringLiteral("swift")}, false);
            p.showRoot(qml);
            p.showStep(qml, 3);
        }),
        scene("onboarding-models-downloading", [](ModelsPicture &p, QmlScene &qml) {
            AppState &state = p.build({QStringLiteral("pocket")}, false);
            // Velocity stalls at 29 percent. The wait stops at 0.28, and setting chosenModelID on
            // the view points the model page at that download.
            p.serveStalled(QStringLiteral("/models/") + SpeechModel::find(QStringLiteral("velocity"))->fileName, 0.29);
            state.prepareSpeechModelForOnboarding(QStringLiteral("velocity"));
            p.waitForProgress(state.modelStore(), QStringLiteral("velocity"), 0.28);
            p.showRoot(qml);
            if (QObject *view = p.find(qml, "onboardingView"))
                view->setProperty("chosenModelID", QStringLiteral("velocity"));
            p.showStep(qml, 3);
        }),
        scene("onboarding-models-error", [](ModelsPicture &p, QmlScene &qml) {
            AppState &state = p.build({QStringLiteral("pocket")}, false);
            LoopbackHttpServer::Response portal;
            // The route answers with an HTML sign-in page in place of the model's bytes.
            portal.body = "<!DOCTYPE html><html><body>Sign in</body></html>";
            p.server.route(QStringLiteral("/models/") + SpeechModel::find(QStringLiteral("studio"))->fileName, portal);
            QSignalSpy error(&state, &AppState::preferredSpeechModelDownloadErrorChanged);
            state.prepareSpeechModelForOnboarding(QStringLiteral("studio"));
            // Waits in 100 ms steps, at most 100 of them, while the state's download error
            // property stays null.
            for (int i = 0; i < 100 && state.property("preferredSpeechModelDownloadError").isNull(); ++i)
                error.wait(100);
            p.showRoot(qml);
            if (QObject *view = p.find(qml, "onboardingView"))
                view->setProperty("chosenModelID", QStringLiteral("studio"));
            p.showStep(qml, 3);
        }),
        // Back from the model page, which fills the area: the earlier pages are centred again.
        scene("onboarding-back-to-accessibility", [](ModelsPicture &p, QmlScene &qml) {
            p.build({QStringLiteral("pocket")}, false);
            p.showRoot(qml);
            p.showStep(qml, 3);
            // Invokes the back button's clicked signal once, then waits for the page fade to
            // finish.
            if (QObject *back = p.find(qml, "backButton"))
                QMetaObject::invokeMethod(back, "clicked");
            p.waitForPage(qml);
        }),
        scene("onboarding-back-to-welcome", [](ModelsPicture &p, QmlScene &qml) {
            p.build({QStringLiteral("pocket")}, false);
            p.showRoot(qml);
            p.showStep(qml, 3);
            // Three clicks from the model page; the button is looked up again before each click.
            for (int i = 0; i < 3; ++i)
                if (QObject *back = p.find(qml, "backButton"))
                    QMetaObject::invokeMethod(back, "clicked");
            p.waitForPage(qml);
        }),
        // This computer, set up offline: no on-device model, and the set-up's speech model
        // could not be fetched.
        scene("home-no-on-device-model-failed-download", [](ModelsPicture &p, QmlScene &qml) {
            // onDeviceModel is turned off before build(), and no speech file is placed.
            p.t->onDeviceModel = false;
            AppState &state = p.build({});
            LoopbackHttpServer::Response gone;
            gone.status = 503;
            p.server.route(QStringLiteral("/models/") + SpeechModel::find(QStringLiteral("pocket"))->fileName, gone);
            QSignalSpy error(&state, &AppState::preferredSpeechModelDownloadErrorChanged);
            // catalogModel is dereferenced directly, so pocket must be in the catalog. The
            // download this starts hits the 503 route.
            state.completeOnboarding(*state.catalogModel(QStringLiteral("pocket")));
            for (int i = 0; i < 100 && state.property("preferredSpeechModelDownloadError").isNull(); ++i)
                error.wait(100);
            p.showRoot(qml);
        }),
        scene("models-screen-no-on-device-model", [](ModelsPicture &p, QmlScene &qml) {
            p.t->onDeviceModel = false;
            p.build();
            p.showRoot(qml);
        }),
        scene("models-writing-sheet-no-on-device-model", [](ModelsPicture &p, QmlScene &qml) {
            p.t->onDeviceModel = false;
            p.build();
            p.openSheet(qml, "writing");
        }),
        scene("models-speech-sheet-failed-download", [](ModelsPicture &p, QmlScene &qml) {
            AppState &state = p.build({QStringLiteral("pocket")});
            LoopbackHttpServer::Response gone;
            gone.status = 404;
            p.server.route(QStringLiteral("/models/") + SpeechModel::find(QStringLiteral("swift"))->fileName, gone);
            // Waits on the model store's failures list rather than the state's error property.
            QSignalSpy failed(&state.modelStore(), &ModelStore::failuresChanged);
            state.downloadSpeechModelThenSelect(QStringLiteral("swift"));
            for (int i = 0; i < 100 && state.modelStore().failures().isEmpty(); ++i)
                failed.wait(100);
            p.openSheet(qml, "speech");
        }),
        scene("onboarding-models-failed-row", [](ModelsPicture &p, QmlScene &qml) {
            AppState &state = p.build({QStringLiteral("pocket")}, false);
            LoopbackHttpServer::Response gone;
            gone.status = 503;
            p.server.route(QStringLiteral("/models/") + SpeechModel::find(QStringLiteral("velocity"))->fileName, gone);
            QSignalSpy error(&state, &AppState::preferredSpeechModelDownloadErrorChanged);
            state.prepareSpeechModelForOnboarding(QStringLiteral("velocity"));
            for (int i = 0; i < 100 && state.property("preferredSpeechModelDownloadError").isNull(); ++i)
                error.wait(100);
            p.showRoot(qml);
            // step and chosenModelID are set directly, with no wait for the page fade, unlike
            // showStep.
            if (QObject *view = p.find(qml, "onboardingView")) {
                view->setProperty("step", 3);
                view->setProperty("chosenModelID", QStringLiteral("velocity"));
            }
        }),
        // A web page saved under Pocket's name: no model, said with its size where it shows.
        scene("home-speech-model-not-a-model", [](ModelsPicture &p, QmlScene &qml) {
            p.writeWebPageAsPocket();
            // No real file is placed, so the web page stays as pocket's file, and build() still
            // selects pocket. The section is switched to Home afterwards.
            AppState &state = p.build({});
            state.setSelectedSection(AppSection::Home);
            p.showRoot(qml);
        }),
        scene("models-screen-not-a-model", [](ModelsPicture &p, QmlScene &qml) {
            p.writeWebPageAsPocket();
            p.build({});
            p.showRoot(qml);
        }),
        scene("models-speech-sheet-not-a-model", [](ModelsPicture &p, QmlScene &qml) {
            p.writeWebPageAsPocket();
            // Balanced is present, while pocket's file is the web page.
            p.build({QStringLiteral("balanced")});
            p.openSheet(qml, "speech");
        }),
        scene("onboarding-models-not-a-model", [](ModelsPicture &p, QmlScene &qml) {
            p.writeWebPageAsPocket();
            p.build({}, false);
            p.showRoot(qml);
            if (QObject *view = p.find(qml, "onboardingView")) {
                view->setProperty("step", 3);
                view->setProperty("chosenModelID", QStringLiteral("pocket"));
            }
            // Waits for the fade after moving to the model page by property.
            p.waitForPage(qml);
        }),
        // A dictation whose transcription failed: its recording kept, the banner's retry.
        scene("models-screen-kept-recording", [](ModelsPicture &p, QmlScene &qml) {
            // The failing engine is installed before build(), then one dictation is recorded and
            // fails.
            p.useFailingEngine();
            AppState &state = p.build();
            p.failADictation(state);
            p.showRoot(qml);
        }),
        scene("home-kept-recording", [](ModelsPicture &p, QmlScene &qml) {
            p.useFailingEngine();
            AppState &state = p.build();
            p.failADictation(state);
            // Any error resolution is cleared before home is shown.
            state.setErrorResolution(std::nullopt);
            state.setSelectedSection(AppSection::Home);
            p.showRoot(qml);
        }),
        scene("move-prompt-removable-drive", [](ModelsPicture &p, QmlScene &qml) {
            // due and the location sentence are both set before build() and showRoot.
            p.location.due = true;
            p.location.sentence = QStringLiteral("Sorvane is currently running from a removable drive.");
            p.build();
            p.showRoot(qml);
        }),
    };
}

} // namespace

// Registers the models scenes with the screenshot run.
SORVANE_SCREENSHOTS(modelsScenes);
