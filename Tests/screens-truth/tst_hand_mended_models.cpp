// What the user mends by hand stops being shown as broken, and every "Get" shows what it
// does where it was pressed: a model file put in place after a failed download clears Home,
// both sheets and the set-up's pending choice; a retry shows its progress and its new
// outcome; the folder and the file names are named (and a folder no program can open is
// said); the last request wins across the set-up and a sheet; the set-up's page calls a
// model active only when its file is there.
#include "Kit/Fonts.h"
#include "LoopbackHttpServer.h"
#include "QmlScene.h"
#include "SpeechModelFiles.h"
#include "Services/Command/AgentModelStore.h"
#include "Services/Dictation/ModelStore.h"
#include "TestAppState.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

using namespace sorvane;
using namespace sorvane::testing;
using sorvane::test::QmlScene;

namespace {

QQuickItem *under(QQuickItem *item, const QString &name)
{
    return item ? qobject_cast<QQuickItem *>(QmlScene::findObject(item, name)) : nullptr;
}

void click(QmlScene &scene, QQuickItem *item)
{
    QVERIFY(item);
    QVERIFY(item->isVisible());
    const QPoint at = item->mapToScene(item->boundingRect().center()).toPoint();
    QTest::mouseClick(scene.window(), Qt::LeftButton, {}, at);
}

bool putFile(const QString &path, const QByteArray &bytes = "weights")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString speechPath(const QString &id) { return QStringLiteral("/models/") + SpeechModel::find(id)->fileName; }

// The catalogue, fetched from `server`.
void serveCatalogue(TestAppState &t, const LoopbackHttpServer &server)
{
    t.speechCatalog.clear();
    for (SpeechModel model : SpeechModel::catalog()) {
        model.url = server.url(QStringLiteral("/models/") + model.fileName);
        t.speechCatalog.append(model);
    }
}

// A local writing model of the test's own, of two files, served at /w/<file>.
void addWritingModel(TestAppState &t, const LoopbackHttpServer &server, const QString &id)
{
    AgentModelDescriptor model;
    model.id = id;
    model.name = QStringLiteral("Writer");
    model.officialName = QStringLiteral("Writer 1B");
    model.organization = QStringLiteral("Test");
    model.sizeLabel = QStringLiteral("2 KB");
    model.license = QStringLiteral("MIT");
    model.sourceRevision = QString(40, QLatin1Char('a'));
    model.provider = AgentModelProvider::LlamaCPP;
    model.isCustom = true;
    const QByteArray body(1024, 'w');
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
    model.artifacts = {{QStringLiteral("writer.gguf"), server.url(QStringLiteral("/w/writer.gguf")), body.size(), digest,
                        AgentModelArtifact::Role::Model},
                       {QStringLiteral("writer-mmproj.gguf"), server.url(QStringLiteral("/w/writer-mmproj.gguf")),
                        body.size(), digest, AgentModelArtifact::Role::VisionProjector}};
    QFile file(t.folder.filePath(QStringLiteral("custom-agent-models.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonArray{model.toJson()}).toJson());
}

// A custom local model is listed only when its files are there at start: they are put in
// place for the start and taken away once the store has listed it, as if lost since.
QStringList placeWritingModelFiles(TestAppState &t, const QString &id)
{
    QStringList placed;
    for (const QString &name : {QStringLiteral("writer.gguf"), QStringLiteral("writer-mmproj.gguf")}) {
        placed.append(t.folder.filePath(QStringLiteral("agent-models/") + id + QLatin1Char('/') + name));
        putFile(placed.constLast());
    }
    return placed;
}

bool loseFiles(const QStringList &paths)
{
    return std::all_of(paths.cbegin(), paths.cend(), [](const QString &path) { return QFile::remove(path); });
}

QString detailOf(QmlScene &home)
{
    QQuickItem *item = home.find(QStringLiteral("attention_speech-model"));
    return item ? under(item, QStringLiteral("attentionDetail"))->property("text").toString() : QString();
}

LoopbackHttpServer::Response notFound()
{
    LoopbackHttpServer::Response response;
    response.status = 404;
    return response;
}

} // namespace

class HandMendedModelsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(Fonts::load()); }

    // The download fails (the host answers 404); the user puts the file in by hand, as the
    // screens suggest: Home's item and READY agree, the sheet's row loses its failure and
    // shows the model ready, and the set-up's pending choice is settled as by a download.
    void aSpeechModelPutInByHandIsNoLongerBroken_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("the set-up's choice") << "set-up";
        QTest::newRow("Home's Get of the selected model") << "home";
        QTest::newRow("the sheet's Get") << "sheet";
    }
    void aSpeechModelPutInByHandIsNoLongerBroken()
    {
        QFETCH(QString, where);
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.route(speechPath(QStringLiteral("swift")), notFound());
        TestAppState t;
        serveCatalogue(t, server);
        t.placeSpeechModelFile(QStringLiteral("pocket"));
        AppState &state = t.build();
        state.setOnboardingComplete(true);
        state.setSelectedModelID(where == QLatin1String("home") ? QStringLiteral("swift") : QStringLiteral("pocket"));

        QmlScene home(&state);
        QVERIFY2(home.load("import Sorvane\nHomeView {}", QSize(1000, 900)), home.errors());
        QmlScene sheet(&state);
        QVERIFY2(sheet.load("import Sorvane\nSpeechModelSheet {}", QSize(900, 640)), sheet.errors());

        if (where == QLatin1String("set-up"))
            state.prepareSpeechModelForOnboarding(QStringLiteral("swift"));
        else if (where == QLatin1String("home"))
            click(home, under(home.find(QStringLiteral("attention_speech-model")), QStringLiteral("attentionAction")));
        else
            click(sheet, under(under(sheet.find(QStringLiteral("speechRow_swift")), QStringLiteral("rowAction")),
                               QStringLiteral("actionButton")));
        QTRY_VERIFY(state.modelStore().failures().contains(QStringLiteral("swift")));
        QTRY_VERIFY(under(sheet.find(QStringLiteral("speechRow_swift")), QStringLiteral("rowDetail"))
                        ->property("text").toString().startsWith(QStringLiteral("Download failed")));
        if (where != QLatin1String("sheet"))
            QTRY_VERIFY(detailOf(home).startsWith(QStringLiteral("Download failed")));
        else
            QTRY_VERIFY(sheet.read(QStringLiteral("sheetMessage"), "text").toString().contains(
                QStringLiteral("Put ggml-distil-small.en.bin into the models folder by hand: ") + t.modelsFolder()));

        QVERIFY(putFile(t.modelsFolder() + QLatin1Char('/') + SpeechModel::find(QStringLiteral("swift"))->fileName,
                        asSpeechModelFile()));

        QTRY_VERIFY(!state.modelStore().failures().contains(QStringLiteral("swift")));
        QTRY_VERIFY(!home.find(QStringLiteral("attention_speech-model")));
        QCOMPARE(home.read(QStringLiteral("readinessLabel"), "text").toString().toUpper(), QStringLiteral("READY"));
        QQuickItem *row = sheet.find(QStringLiteral("speechRow_swift"));
        QTRY_COMPARE(under(row, QStringLiteral("rowStatus"))->property("text").toString(),
                     QStringLiteral("DOWNLOADED"));
        QVERIFY(!under(row, QStringLiteral("rowDetail"))->property("text").toString().contains(QStringLiteral("failed")));
        QVERIFY(!sheet.read(QStringLiteral("speechModelSheet"), "messageIsError").toBool());
        if (where == QLatin1String("sheet")) {
            // The sheet's own request was for Swift, which now is there: "Use" makes it active.
            QCOMPARE(state.selectedModelID(), QStringLiteral("pocket"));
            QCOMPARE(under(row, QStringLiteral("rowAction"))->property("title").toString(), QStringLiteral("Use"));
        } else {
            // The set-up's pending choice and Home's selection are the model now in place.
            QTRY_COMPARE(state.selectedModelID(), QStringLiteral("swift"));
            QVERIFY(!state.pendingPreferredSpeechModelID());
            QVERIFY(!state.preferredSpeechModelDownloadError());
            QTRY_VERIFY(under(row, QStringLiteral("activeLabel"))->isVisible());
        }
    }

    // "Get" that finds the file already there forgets the failure at once, before the
    // folder's watch has told anyone.
    void getFindsTheFileInPlace()
    {
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.route(speechPath(QStringLiteral("swift")), notFound());
        server.route(QStringLiteral("/w/writer.gguf"), notFound());
        TestAppState t;
        serveCatalogue(t, server);
        addWritingModel(t, server, QStringLiteral("writer"));
        const QStringList writerFiles = placeWritingModelFiles(t, QStringLiteral("writer"));
        t.placeSpeechModelFile(QStringLiteral("pocket"));
        AppState &state = t.build();
        QVERIFY(loseFiles(writerFiles));
        state.setSelectedModelID(QStringLiteral("pocket"));

        state.downloadSpeechModelThenSelect(QStringLiteral("swift"));
        state.downloadWritingModelThenSelect(QStringLiteral("writer"));
        QTRY_VERIFY(state.modelStore().failures().contains(QStringLiteral("swift")));
        QTRY_VERIFY(state.agentModelStore().failures().contains(QStringLiteral("writer")));

        const AgentModelDescriptor writer = *state.agentModelStore().descriptor(QStringLiteral("writer"));
        QVERIFY(putFile(t.modelsFolder() + QLatin1Char('/') + SpeechModel::find(QStringLiteral("swift"))->fileName,
                        asSpeechModelFile()));
        for (const AgentModelArtifact &artifact : writer.artifacts)
            QVERIFY(putFile(QDir(state.agentModelStore().modelFolder(writer)).filePath(artifact.fileName)));
        state.downloadSpeechModelThenSelect(QStringLiteral("swift"));
        state.downloadWritingModelThenSelect(QStringLiteral("writer"));
        QVERIFY(state.modelStore().failures().isEmpty());
        QVERIFY(state.agentModelStore().failures().isEmpty());
        QTRY_COMPARE(state.selectedModelID(), QStringLiteral("swift"));
        QTRY_VERIFY(state.selectedAgentModel() && state.selectedAgentModel()->id == QLatin1String("writer"));
        QCOMPARE(server.requestCount(speechPath(QStringLiteral("swift"))), 1);
    }

    // A model copied in by hand is judged when the copy ends: the folder's watch sees the
    // file appear still short (not a model yet), and the rest of it, written with no new
    // file appearing, still clears Home's item.
    void aModelCopiedInByHandCountsOnceItsCopyEnds()
    {
        TestAppState t;
        t.placeSpeechModelFile(QStringLiteral("pocket"));
        AppState &state = t.build();
        state.setOnboardingComplete(true);
        state.setSelectedModelID(QStringLiteral("swift"));
        QmlScene home(&state);
        QVERIFY2(home.load("import Sorvane\nHomeView {}", QSize(1000, 900)), home.errors());
        QVERIFY(home.find(QStringLiteral("attention_speech-model")));

        const SpeechModel swift = *SpeechModel::find(QStringLiteral("swift"));
        const QByteArray model = asSpeechModelFile();
        QSignalSpy revision(&state.modelStore(), &ModelStore::revisionChanged);
        QFile copy(t.modelsFolder() + QLatin1Char('/') + swift.fileName);
        QVERIFY(copy.open(QIODevice::WriteOnly));
        QCOMPARE(copy.write(model.left(512)), 512);
        QVERIFY(copy.flush());
        QTRY_VERIFY(revision.count() > 0);
        QCOMPARE(state.modelStore().file(swift).state, SpeechModelFile::State::NotAModel);
        QVERIFY(home.find(QStringLiteral("attention_speech-model")));

        QCOMPARE(copy.write(model.mid(512)), model.size() - 512);
        copy.close();
        QTRY_VERIFY(!home.find(QStringLiteral("attention_speech-model")));
        QVERIFY(state.modelStore().isPresent(swift));
        QCOMPARE(home.read(QStringLiteral("readinessLabel"), "text").toString().toUpper(), QStringLiteral("READY"));
    }

    // A writing model's failed "Get" names its files and their folder, selectable; the
    // files put there by hand clear the row and the footer.
    void aWritingModelPutInByHandIsNoLongerBroken()
    {
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.route(QStringLiteral("/w/writer.gguf"), notFound());
        TestAppState t;
        addWritingModel(t, server, QStringLiteral("writer"));
        const QStringList writerFiles = placeWritingModelFiles(t, QStringLiteral("writer"));
        AppState &state = t.build();
        QVERIFY(loseFiles(writerFiles));
        QmlScene sheet(&state);
        QVERIFY2(sheet.load("import Sorvane\nWritingModelSheet {}", QSize(900, 640)), sheet.errors());
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = sheet.find(QStringLiteral("writingRow_writer"))));
        // Its row is below the sheet's fold: pressed as the keyboard or a screen reader would.
        QCOMPARE(under(row, QStringLiteral("rowAction"))->property("title").toString(), QStringLiteral("Get"));
        QVERIFY(QMetaObject::invokeMethod(row, "actionClicked"));

        const AgentModelDescriptor writer = *state.agentModelStore().descriptor(QStringLiteral("writer"));
        const QString folder = state.agentModelStore().modelFolder(writer);
        QTRY_VERIFY(sheet.read(QStringLiteral("writingModelSheet"), "messageIsError").toBool());
        QQuickItem *message = sheet.find(QStringLiteral("sheetMessage"));
        QVERIFY2(message->property("text").toString().endsWith(
                     QStringLiteral(". Put writer.gguf and writer-mmproj.gguf into the model's folder by hand: ")
                     + folder),
                 qPrintable(message->property("text").toString()));
        QVERIFY(message->property("selectByMouse").toBool());
        QVERIFY(message->property("readOnly").toBool());
        QTRY_VERIFY(under(sheet.find(QStringLiteral("writingRow_writer")), QStringLiteral("rowDetail"))
                        ->property("text").toString().startsWith(QStringLiteral("Download failed")));

        for (const AgentModelArtifact &artifact : writer.artifacts)
            QVERIFY(putFile(QDir(folder).filePath(artifact.fileName)));

        QTRY_VERIFY(!state.agentModelStore().failures().contains(QStringLiteral("writer")));
        QTRY_VERIFY(!sheet.read(QStringLiteral("writingModelSheet"), "messageIsError").toBool());
        row = sheet.find(QStringLiteral("writingRow_writer"));
        QTRY_COMPARE(under(row, QStringLiteral("rowStatus"))->property("text").toString(), QStringLiteral("DOWNLOADED"));
        QVERIFY(!under(row, QStringLiteral("rowDetail"))->property("text").toString().contains(QStringLiteral("failed")));
        QCOMPARE(under(row, QStringLiteral("rowAction"))->property("title").toString(), QStringLiteral("Use"));
    }

    // Home's "Get" after a failure shows the retry where it was pressed: its progress, then
    // its own outcome, told apart from the failure before.
    void homesRetryShowsProgressThenItsOutcome()
    {
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.route(speechPath(QStringLiteral("swift")), notFound());
        TestAppState t;
        serveCatalogue(t, server);
        AppState &state = t.build();
        state.setOnboardingComplete(true);
        state.setSelectedModelID(QStringLiteral("swift"));
        QmlScene home(&state);
        QVERIFY2(home.load("import Sorvane\nHomeView {}", QSize(1000, 900)), home.errors());
        const auto pressGet = [&] {
            click(home, under(home.find(QStringLiteral("attention_speech-model")), QStringLiteral("attentionAction")));
        };
        pressGet();
        QTRY_VERIFY(detailOf(home).startsWith(QStringLiteral("Download failed: ")));

        // The second try: its head at once, its body held, then cut short.
        LoopbackHttpServer::Response cut;
        cut.body = QByteArray(2048, 'm');
        cut.announcedLength = 1 << 20;
        cut.held = true;
        server.route(speechPath(QStringLiteral("swift")), cut);
        pressGet();
        QTRY_VERIFY(detailOf(home).startsWith(QStringLiteral("Downloading Swift")));
        server.release(speechPath(QStringLiteral("swift")));
        QTRY_VERIFY_WITH_TIMEOUT(detailOf(home).startsWith(QStringLiteral("Download failed: "))
                                     && detailOf(home).contains(QStringLiteral("(try 2).")),
                                 20000);
        QCOMPARE(server.requestCount(speechPath(QStringLiteral("swift"))), 2);
    }

    // "Open models folder" on a desktop where no program opens folders: Home's item and the
    // sheet say so, and name the folder and the file, selectable.
    void aFolderNoProgramOpensIsSaid()
    {
        TestAppState t;
        t.links.available = false;
        AppState &state = t.build();
        state.setOnboardingComplete(true);
        state.setSelectedModelID(QStringLiteral("pocket"));
        const QString file = QStringLiteral("ggml-tiny.en-q5_1.bin");

        QmlScene home(&state);
        QVERIFY2(home.load("import Sorvane\nHomeView {}", QSize(1000, 900)), home.errors());
        QQuickItem *item = nullptr;
        QTRY_VERIFY((item = home.find(QStringLiteral("attention_speech-model"))));
        // Nothing has failed yet: the short note, no path.
        QVERIFY(!under(item, QStringLiteral("attentionHint"))->isVisible());
        click(home, under(item, QStringLiteral("attentionSecondaryAction")));
        QCOMPARE(t.links.openedFolders, QStringList{t.modelsFolder()});
        QQuickItem *hint = nullptr;
        QTRY_VERIFY((hint = under(home.find(QStringLiteral("attention_speech-model")), QStringLiteral("attentionHint")))
                    && hint->isVisible());
        QCOMPARE(hint->property("text").toString(), QStringLiteral("No file manager could open the models folder. Put ")
                                                        + file + QStringLiteral(" into it by hand: ") + t.modelsFolder());
        QVERIFY(hint->property("selectByMouse").toBool());
        QVERIFY(hint->property("readOnly").toBool());

        QmlScene sheet(&state);
        QVERIFY2(sheet.load("import Sorvane\nSpeechModelSheet {}", QSize(900, 640)), sheet.errors());
        click(sheet, sheet.find(QStringLiteral("footerActionButton")));
        QTRY_COMPARE(sheet.read(QStringLiteral("sheetMessage"), "text").toString(),
                     QStringLiteral("No file manager could open the models folder. Put ") + file
                         + QStringLiteral(" into it by hand: ") + t.modelsFolder());
    }

    // The Models screen's footer about cloud models goes once a key is saved.
    void theCloudFooterGoesOnceAKeyIsSaved()
    {
        TestAppState t;
        t.placeSpeechModelFile(QStringLiteral("pocket"));
        AppState &state = t.build();
        QmlScene scene(&state);
        QVERIFY2(scene.load("import Sorvane\nModelsView {}", QSize(1160, 760)), scene.errors());
        QTRY_VERIFY(scene.isShown(QStringLiteral("modelsFooter")));
        QTRY_VERIFY(state.cloudKeysLoaded());
        QVERIFY(state.apiKeys().save(AgentWritingProvider::Mistral, QStringLiteral("sk-test-0123456789abcdef")));
        QTRY_VERIFY(!state.configuredCloudProviders().isEmpty());
        QTRY_VERIFY(!scene.isShown(QStringLiteral("modelsFooter")));
    }

    // The set-up chose one model, then a sheet asked for another while the first was still
    // arriving: whichever ends first, the sheet's model is the one in use, and the set-up's
    // is never selected on the way.
    void theLastRequestWinsAcrossTheSetUpAndASheet_data()
    {
        QTest::addColumn<bool>("setUpsArrivesFirst");
        QTest::newRow("the set-up's model arrives first") << true;
        QTest::newRow("the sheet's model arrives first") << false;
    }
    void theLastRequestWinsAcrossTheSetUpAndASheet()
    {
        QFETCH(bool, setUpsArrivesFirst);
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        LoopbackHttpServer::Response held;
        held.held = true;
        held.body = asSpeechModelFile();
        server.route(speechPath(QStringLiteral("swift")), held);
        server.route(speechPath(QStringLiteral("studio")), held);
        TestAppState t;
        serveCatalogue(t, server);
        t.placeSpeechModelFile(QStringLiteral("pocket"));
        AppState &state = t.build();
        state.setSelectedModelID(QStringLiteral("pocket"));
        QStringList seen;
        connect(&state, &AppState::selectedModelIDChanged, this, [&] { seen.append(state.selectedModelID()); });

        state.completeOnboarding(QStringLiteral("swift"));
        QCOMPARE(state.pendingPreferredSpeechModelID(), std::optional<QString>(QStringLiteral("swift")));
        QmlScene sheet(&state);
        QVERIFY2(sheet.load("import Sorvane\nSpeechModelSheet {}", QSize(900, 640)), sheet.errors());
        click(sheet, under(under(sheet.find(QStringLiteral("speechRow_studio")), QStringLiteral("rowAction")),
                           QStringLiteral("actionButton")));
        // The later request clears the set-up's pending choice at once.
        QVERIFY(!state.pendingPreferredSpeechModelID());
        QTRY_VERIFY(server.requestCount(speechPath(QStringLiteral("swift"))) == 1
                    && server.requestCount(speechPath(QStringLiteral("studio"))) == 1);

        const QString early = setUpsArrivesFirst ? QStringLiteral("swift") : QStringLiteral("studio");
        const QString late = setUpsArrivesFirst ? QStringLiteral("studio") : QStringLiteral("swift");
        server.release(speechPath(early));
        QTRY_VERIFY_WITH_TIMEOUT(!state.modelStore().activeDownloads().contains(early), 20000);
        server.release(speechPath(late));
        QTRY_VERIFY_WITH_TIMEOUT(!state.modelStore().activeDownloads().contains(late), 20000);
        QTRY_COMPARE(state.selectedModelID(), QStringLiteral("studio"));
        QVERIFY2(!seen.contains(QStringLiteral("swift")), qPrintable(seen.join(QStringLiteral(", "))));
        QTRY_VERIFY(under(sheet.find(QStringLiteral("speechRow_studio")), QStringLiteral("activeLabel"))->isVisible());
    }

    // The set-up's page calls a model active only when its file is there; without one it
    // says that nothing can be dictated until the download ends. With the shipped model in
    // place, Pocket's row reads "Ready".
    void theSetUpsStatusCallsOnlyAPresentModelActive_data()
    {
        QTest::addColumn<bool>("shippedModelInPlace");
        QTest::addColumn<QString>("ending");
        QTest::newRow("shipped model in place") << true << "Pocket stays active until it is ready.";
        QTest::newRow("no model on this computer") << false << "nothing can be dictated until the download ends.";
    }
    void theSetUpsStatusCallsOnlyAPresentModelActive()
    {
        QFETCH(bool, shippedModelInPlace);
        QFETCH(QString, ending);
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        LoopbackHttpServer::Response held;
        held.held = true;
        held.body = asSpeechModelFile();
        server.route(speechPath(QStringLiteral("swift")), held);
        TestAppState t;
        serveCatalogue(t, server);
        if (shippedModelInPlace)
            t.placeSpeechModelFile(QStringLiteral("pocket"));
        AppState &state = t.build();
        QCOMPARE(state.selectedModelID(), QStringLiteral("pocket"));
        QmlScene scene(&state);
        QVERIFY2(scene.load("import Sorvane\nOnboardingView {}", QSize(1160, 670)), scene.errors());
        for (int i = 0; i < 3; ++i)
            click(scene, scene.find(QStringLiteral("primaryButton")));
        QTRY_VERIFY(scene.find(QStringLiteral("onboardingModelsPage")));
        QCOMPARE(under(scene.find(QStringLiteral("onboardingRow_pocket")), QStringLiteral("rowStatus"))
                     ->property("text").toString(),
                 shippedModelInPlace ? QStringLiteral("Ready") : QStringLiteral("Download"));

        click(scene, scene.find(QStringLiteral("onboardingRow_swift")));
        QTRY_COMPARE(scene.read(QStringLiteral("onboardingStatus"), "kind").toString(), QStringLiteral("downloading"));
        const QString text = scene.read(QStringLiteral("onboardingStatus"), "text").toString();
        QVERIFY2(text.startsWith(QStringLiteral("Swift is downloading · ")) && text.endsWith(ending), qPrintable(text));
        server.release(speechPath(QStringLiteral("swift")));
        QTRY_COMPARE_WITH_TIMEOUT(state.selectedModelID(), QStringLiteral("swift"), 20000);
    }
};

QTEST_MAIN(HandMendedModelsTest)
#include "tst_hand_mended_models.moc"
