// Home and both model sheets after a failed download, and after the user put the files in
// by hand; the writing model's removal that asks first; the set-up's line while a model
// downloads with none in place. Over the real application state with a loopback model host.
#include "FakeShellControllers.h"
#include "LoopbackHttpServer.h"
#include "ScreenshotScenes.h"
#include "SpeechModelFiles.h"
#include "TestAppState.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace sorvane;
using namespace sorvane::test;
using namespace sorvane::testing;

namespace {

// Fixed window size used when loading the root view in showRoot; every scene in this file renders
// at 1160 by 670.
const QSize windowSize(1160, 700 - 30);

// One isolated world per scene. Its members are constructed in declaration order, so the temporary
// home and the server exist before the constructor body runs, and they are destroyed in reverse
// order.
struct TruthPicture {
    QTemporaryDir home;
    LoopbackHttpServer server;
    std::unique_ptr<TestAppState> t;
    FakeApplicationLocation location;
    FakeUpdates updates;

    TruthPicture()
    {
        // Points XDG data and config lookups into the temporary home. This happens before the
        // TestAppState is created, so the state is built only after both variables are set.
        qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
        server.listen();
        t = std::make_unique<TestAppState>();
        // Each catalog entry keeps its file name, but its URL is moved to /models/<fileName> on
        // the loopback server.
        t->onDeviceModel = false;
        t->speechCatalog.clear();
        for (SpeechModel model : SpeechModel::catalog()) {
            model.url = server.url(QStringLiteral("/models/") + model.fileName);
            t->speechCatalog.append(model);
        }
        // Every speech model route and the writer's main file answer 404, so a download of any of
        // them ends in a failure rather than a file.
        LoopbackHttpServer::Response gone;
        gone.status = 404;
        for (const SpeechModel &model : SpeechModel::catalog())
            server.route(QStringLiteral("/models/") + model.fileName, gone);
        server.route(QStringLiteral("/w/writer.gguf"), gone);
        writeWritingModel();
    }

    void writeWritingModel()
    {
        // Both artifacts declare 1024 bytes and the SHA-256 hex digest of 1024 'w' bytes as their
        // size and digest.
        const QByteArray body(1024, 'w');
        AgentModelDescriptor model;
        model.id = QStringLiteral("house-writer");
        model.name = QStringLiteral("House Style Writer");
        model.officialName = QStringLiteral("HouseStyle 7B Q4_K_M");
        model.organization = QStringLiteral("Your team");
        model.sizeLabel = QStringLiteral("4.4 GB");
        model.license = QStringLiteral("Apache-2.0");
        model.sourceRevision = QString(40, QLatin1Char('a'));
        model.provider = AgentModelProvider::LlamaCPP;
        model.isCustom = true;
        const QString digest = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
        model.artifacts = {{QStringLiteral("house-style-7b-q4_k_m.gguf"), server.url(QStringLiteral("/w/writer.gguf")),
                            body.size(), digest, AgentModelArtifact::Role::Model},
                           {QStringLiteral("house-style-mmproj-f16.gguf"), server.url(QStringLiteral("/w/mmproj.gguf")),
                            body.size(), digest, AgentModelArtifact::Role::VisionProjector}};
        // Written as a JSON array holding one descriptor; if the file cannot be opened, nothing is
        // written and no error is raised.
        QFile file(t->folder.filePath(QStringLiteral("custom-agent-models.json")));
        if (file.open(QIODevice::WriteOnly))
            file.write(QJsonDocument(QJsonArray{model.toJson()}).toJson());
    }

    AppState &build(const QString &selected, AppSection section)
    {
        // The "pocket" speech model is always present, so scenes that select it start with a
        // usable model.
        t->placeSpeechModelFile(QStringLiteral("pocket"));
        // The custom writing model is listed when its files are there at start; they are
        // lost once it is, so that "Get" fetches them.
        const QStringList writerFiles{
            t->folder.filePath(QStringLiteral("agent-models/house-writer/house-style-7b-q4_k_m.gguf")),
            t->folder.filePath(QStringLiteral("agent-models/house-writer/house-style-mmproj-f16.gguf"))};
        for (const QString &path : writerFiles) {
            // mkpath creates agent-models/house-writer under the folder. Opening for writing then
            // creates each file empty.
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile part(path);
            part.open(QIODevice::WriteOnly);
        }
        AppState &state = t->build();
        for (const QString &path : writerFiles)
            QFile::remove(path);
        // Selection, onboarding and section are set only after the state is built, on the finished
        // AppState that t owns.
        state.setSelectedModelID(selected);
        state.setOnboardingComplete(true);
        state.setSelectedSection(section);
        return state;
    }

    // Starts a download and waits for the store to tell its failure.
    void failSpeech(AppState &state, const QString &id)
    {
        // The spy is attached before the download starts, so a failure reported during the call is
        // still caught. The loop re-checks after each signal or 100 ms timeout, for at most 100
        // rounds (about 10 s).
        QSignalSpy failed(&state.modelStore(), &ModelStore::failuresChanged);
        state.downloadSpeechModelThenSelect(id);
        for (int i = 0; i < 100 && !state.modelStore().failures().contains(id); ++i)
            failed.wait(100);
    }
    void failWriting(AppState &state)
    {
        QSignalSpy failed(&state.agentModelStore(), &AgentModelStore::failuresChanged);
        state.downloadWritingModelThenSelect(QStringLiteral("house-writer"));
        // Stops at the first failure of any writing model, not specifically house-writer.
        for (int i = 0; i < 100 && state.agentModelStore().failures().isEmpty(); ++i)
            failed.wait(100);
    }
    // The files put in place by hand, and the stores' watch has seen them.
    void putSpeechByHand(AppState &state, const QString &id)
    {
        // The spy comes first so a revision change caused by the write is not missed. The loop
        // ends once the store drops the failure for id, or after 50 rounds of 100 ms.
        QSignalSpy revision(&state.modelStore(), &ModelStore::revisionChanged);
        QFile file(t->modelsFolder() + QLatin1Char('/') + SpeechModel::find(id)->fileName);
        if (file.open(QIODevice::WriteOnly))
            file.write(asSpeechModelFile());
        file.close();
        for (int i = 0; i < 50 && state.modelStore().failures().contains(id); ++i)
            revision.wait(100);
    }
    void putWritingByHand(AppState &state)
    {
        const auto model = state.agentModelStore().descriptor(QStringLiteral("house-writer"));
        QDir folder(state.agentModelStore().modelFolder(*model));
        // mkpath with "." creates the model's own folder and any missing parents.
        folder.mkpath(QStringLiteral("."));
        QSignalSpy revision(&state.agentModelStore(), &AgentModelStore::revisionChanged);
        for (const AgentModelArtifact &artifact : model->artifacts) {
            QFile part(folder.filePath(artifact.fileName));
            // Each artifact file is created empty, whatever size its descriptor declares.
            part.open(QIODevice::WriteOnly);
        }
        // Waits, for at most 50 rounds of 100 ms, until the writing store's failure list is empty.
        for (int i = 0; i < 50 && !state.agentModelStore().failures().isEmpty(); ++i)
            revision.wait(100);
    }

    void showRoot(QmlScene &scene)
    {
        // The context properties are set before load so the inline RootView's bindings to
        // fakeLocation and updater resolve when it is created.
        scene.setContextProperty(QStringLiteral("appState"), &t->state());
        scene.setContextProperty(QStringLiteral("fakeLocation"), &location);
        scene.setContextProperty(QStringLiteral("updater"), &updates);
        scene.load("import Sorvane\nRootView { applicationLocation: fakeLocation; updates: updater }", windowSize);
    }
    QObject *find(QmlScene &scene, const char *name) { return QmlScene::findObject(scene.root(), QString::fromLatin1(name)); }
    // If no "modelsView" object is found, the root is still shown but no sheet is opened.
    void openSheet(QmlScene &scene, const char *sheet)
    {
        showRoot(scene);
        if (QObject *models = find(scene, "modelsView"))
            models->setProperty("sheet", QString::fromLatin1(sheet));
    }
    // "Get" pressed on a sheet's row, once the sheet shows it; the failure then reaches it.
    void pressGet(QmlScene &scene, const char *row)
    {
        // Each round asks for a repaint and waits for a swapped frame, for up to 50 rounds of 100
        // ms, until the named row exists. If it never appears, nothing is invoked.
        QSignalSpy frame(scene.window(), &QQuickWindow::frameSwapped);
        for (int i = 0; i < 50 && !find(scene, row); ++i) {
            scene.window()->update();
            frame.wait(100);
        }
        if (QObject *line = find(scene, row))
            QMetaObject::invokeMethod(line, "actionClicked");
    }
    // Scrolls the sheet's list so that the row shows.
    void showRow(QmlScene &scene, const char *row)
    {
        // If either the list or the row is missing, the view is left where it was.
        auto *list = qobject_cast<QQuickItem *>(find(scene, "sheetRows"));
        auto *line = qobject_cast<QQuickItem *>(find(scene, row));
        if (!list || !line)
            return;
        auto *content = list->property("contentItem").value<QQuickItem *>();
        // Puts the row's top 120 px below the visible top. For example, a row at y = 600 in the
        // content gives contentY = 480.
        list->setProperty("contentY", line->mapToItem(content, QPointF(0, 0)).y() - 120);
    }
    // Until the sheet's footer tells the failure (it hears of it from the state).
    void waitForFooterError(QmlScene &scene, const char *sheet)
    {
        QObject *shown = find(scene, sheet);
        if (!shown)
            return;
        // Uses the string-based SIGNAL form, since messageIsErrorChanged is only looked up by name
        // on the QML object.
        QSignalSpy changed(shown, SIGNAL(messageIsErrorChanged()));
        for (int i = 0; i < 100 && !shown->property("messageIsError").toBool(); ++i)
            changed.wait(100);
    }
};

// The returned shared_ptr<void> owns the TruthPicture, so the server, temporary home and state
// stay alive for as long as the caller holds it.
ScreenshotScene scene(const char *name, std::function<void(TruthPicture &, QmlScene &)> build)
{
    return {QString::fromLatin1(name), [build](QmlScene &qml) -> std::shared_ptr<void> {
                auto picture = std::make_shared<TruthPicture>();
                build(*picture, qml);
                return picture;
            }};
}

QList<ScreenshotScene> truthScenes()
{
    return {
        scene("truth-home-failed-download", [](TruthPicture &p, QmlScene &qml) {
            AppState &state = p.build(QStringLiteral("swift"), AppSection::Home);
            p.failSpeech(state, QStringLiteral("swift"));
            p.showRoot(qml);
        }),
        scene("truth-home-folder-not-opened", [](TruthPicture &p, QmlScene &qml) {
            // Links are made unavailable before build, then the speech attention item's secondary
            // action is clicked, if both objects are found.
            p.t->links.available = false;
            AppState &state = p.build(QStringLiteral("swift"), AppSection::Home);
            p.failSpeech(state, QStringLiteral("swift"));
            p.showRoot(qml);
            if (QObject *item = p.find(qml, "attention_speech-model"))
                if (QObject *button = QmlScene::findObject(item, QStringLiteral("attentionSecondaryAction")))
                    QMetaObject::invokeMethod(button, "clicked");
        }),
        scene("truth-home-mended-by-hand", [](TruthPicture &p, QmlScene &qml) {
            AppState &state = p.build(QStringLiteral("swift"), AppSection::Home);
            p.failSpeech(state, QStringLiteral("swift"));
            p.showRoot(qml);
            // The root is shown before the file is put in place, so the view takes the change
            // while it is already on screen.
            p.putSpeechByHand(state, QStringLiteral("swift"));
        }),
        scene("truth-speech-sheet-failed-download", [](TruthPicture &p, QmlScene &qml) {
            // Pocket stays selected while swift's download is started from the sheet's Get action.
            // The footer error is reached through the UI rather than through failSpeech.
            p.build(QStringLiteral("pocket"), AppSection::Models);
            p.openSheet(qml, "speech");
            p.pressGet(qml, "speechRow_swift");
            p.waitForFooterError(qml, "speechModelSheet");
        }),
        scene("truth-speech-sheet-mended-by-hand", [](TruthPicture &p, QmlScene &qml) {
            AppState &state = p.build(QStringLiteral("swift"), AppSection::Models);
            p.openSheet(qml, "speech");
            p.failSpeech(state, QStringLiteral("swift"));
            p.putSpeechByHand(state, QStringLiteral("swift"));
        }),
        scene("truth-writing-sheet-failed-get", [](TruthPicture &p, QmlScene &qml) {
            // Get requests the writer's main file, whose route answers 404.
            p.build(QStringLiteral("pocket"), AppSection::Models);
            p.openSheet(qml, "writing");
            p.pressGet(qml, "writingRow_house-writer");
            p.waitForFooterError(qml, "writingModelSheet");
            p.showRow(qml, "writingRow_house-writer");
        }),
        scene("truth-writing-sheet-mended-by-hand", [](TruthPicture &p, QmlScene &qml) {
            AppState &state = p.build(QStringLiteral("pocket"), AppSection::Models);
            p.openSheet(qml, "writing");
            p.pressGet(qml, "writingRow_house-writer");
            p.waitForFooterError(qml, "writingModelSheet");
            // The empty files are put in after the footer shows the error, then the row is
            // scrolled into view.
            p.putWritingByHand(state);
            p.showRow(qml, "writingRow_house-writer");
        }),
        scene("truth-writing-removal", [](TruthPicture &p, QmlScene &qml) {
            AppState &state = p.build(QStringLiteral("pocket"), AppSection::Models);
            // The files are put in place before selecting, so house-writer is selected with its
            // files present.
            p.putWritingByHand(state);
            state.selectWritingModel(QStringLiteral("house-writer"));
            p.openSheet(qml, "writing");
            QSignalSpy frame(qml.window(), &QQuickWindow::frameSwapped);
            // Waits for one frame, up to 1 s, so the sheet's rows exist before the row's menu is
            // triggered.
            frame.wait(1000);
            if (QObject *row = p.find(qml, "writingRow_house-writer"))
                QMetaObject::invokeMethod(row, "menuTriggered");
        }),
        scene("truth-models-screen-key-saved", [](TruthPicture &p, QmlScene &qml) {
            AppState &state = p.build(QStringLiteral("pocket"), AppSection::Models);
            // The same spy serves both waits: first until cloud keys have loaded, then until the
            // saved key appears among the configured providers.
            QSignalSpy keys(&state, &AppState::configuredCloudProvidersChanged);
            for (int i = 0; i < 50 && !state.cloudKeysLoaded(); ++i)
                keys.wait(100);
            state.apiKeys().save(AgentWritingProvider::OpenAI, QStringLiteral("sk-test-0123456789abcdef"));
            for (int i = 0; i < 50 && state.configuredCloudProviders().isEmpty(); ++i)
                keys.wait(100);
            p.showRoot(qml);
        }),
        scene("truth-onboarding-nothing-to-dictate-yet", [](TruthPicture &p, QmlScene &qml) {
            // Sends a 100 KiB body in 1 KiB chunks and stalls after 37 KiB. If progress is the
            // received fraction, it stops near 0.37, which passes the 0.3 the loop waits for.
            LoopbackHttpServer::Response stalled;
            stalled.body = QByteArray(100 * 1024, 'm');
            stalled.chunkSize = 1024;
            stalled.stallAfter = 37 * 1024;
            p.server.route(QStringLiteral("/models/") + SpeechModel::find(QStringLiteral("swift"))->fileName, stalled);
            // p.build is skipped, so no pocket file is placed, no writer files are made and
            // onboarding is not marked complete.
            AppState &state = p.t->build();
            state.prepareSpeechModelForOnboarding(QStringLiteral("swift"));
            QSignalSpy progress(&state.modelStore(), &ModelStore::progressChanged);
            for (int i = 0; i < 100 && state.modelStore().progress().value(QStringLiteral("swift"), 0) < 0.3; ++i)
                progress.wait(100);
            p.showRoot(qml);
            if (QObject *view = p.find(qml, "onboardingView")) {
                // The step and chosen model are set on the view after loading, over whatever the
                // view started with.
                view->setProperty("step", 3);
                view->setProperty("chosenModelID", QStringLiteral("swift"));
            }
        }),
    };
}

} // namespace

SORVANE_SCREENSHOTS(truthScenes);
