// The state's model operations that outlive the sheets: download-then-select for speech
// and writing models, selection, removal, and the stores following the disk.
#include "LoopbackHttpServer.h"
#include "SpeechModelFiles.h"
#include "Models/ModelRows.h"
#include "TestAppState.h"
#include "TestPaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;
using ModelSheetRules::TrailingControl;

namespace {

// The bytes are deterministic, so the same size always gives the same body and the same SHA-256.
// Byte i is (i * 37 + 11) % 251, so i = 0 gives 11, i = 1 gives 48, and the pattern repeats every
// 251 bytes.
QByteArray modelBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 37 + 11) % 251);
    return bytes;
}

// Slow enough that the test acts while the bytes still arrive.
LoopbackHttpServer::Response slowFile(const QByteArray &body)
{
    // The body is sent in 2048-byte chunks with a chunkDelay of 40 between them, so a 24 KB body
    // arrives as 12 spaced chunks. This leaves time to act while the download is still active.
    LoopbackHttpServer::Response response;
    response.body = body;
    response.chunkSize = 2048;
    response.chunkDelay = 40;
    return response;
}

// This builds a custom local model for the LlamaCPP provider with a single Model artifact,
// "model.gguf". The artifact's URL, byte count and SHA-256 hex all come from the given url and
// body. Serving that same body at that URL therefore gives a download whose size and checksum
// match the descriptor.
AgentModelDescriptor customLocalModel(const QString &id, const QUrl &url, const QByteArray &body)
{
    AgentModelDescriptor model;
    model.id = id;
    model.name = QStringLiteral("Custom ") + id;
    model.officialName = QStringLiteral("Custom Q4");
    model.organization = QStringLiteral("Tests");
    model.detail = QStringLiteral("A model for the tests.");
    model.sizeLabel = QStringLiteral("8 KB");
    model.license = QStringLiteral("MIT");
    model.sourceRevision = QString(40, QLatin1Char('a'));
    model.provider = AgentModelProvider::LlamaCPP;
    model.isCustom = true;
    // The size and hash are taken from body itself. A test that routes different bytes must build
    // the descriptor from those bytes.
    model.artifacts = {{QStringLiteral("model.gguf"), url, body.size(),
                        QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex()),
                        AgentModelArtifact::Role::Model}};
    return model;
}

} // namespace

// Exercises the AppState's download, select and remove operations against a loopback HTTP server
// and a temporary models folder built by TestAppState.
class ModelOperationsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LoopbackHttpServer> m_server;

    // A state whose speech catalogue downloads from the test's server.
    void serveCatalogue(TestAppState &t)
    {
        // The test state's speech catalogue is rebuilt so that every built-in model downloads from
        // the loopback server at /models/<fileName>. route() gives the same path, so
        // m_server->route(route(model), ...) serves that model.
        t.speechCatalog.clear();
        // model is a copy, so changing its url leaves SpeechModel::catalog() untouched.
        for (SpeechModel model : SpeechModel::catalog()) {
            model.url = m_server->url(QStringLiteral("/models/") + model.fileName);
            t.speechCatalog.append(model);
        }
    }
    QString route(const SpeechModel &model) const { return QStringLiteral("/models/") + model.fileName; }
    // The id must be in the catalogue, because find's result is dereferenced without a check.
    static const SpeechModel &catalogue(const char *id) { return *SpeechModel::find(QString::fromLatin1(id)); }

private Q_SLOTS:
    void init()
    {
        // A fresh server is made before each test function, so routes and request counts never
        // carry over between tests.
        m_server = std::make_unique<LoopbackHttpServer>();
        QVERIFY(m_server->listen());
    }

    void aDownloadSelectsItsModelWhenItEnds()
    {
        TestAppState t;
        serveCatalogue(t);
        // A model placed on disk and selected first gives the download a selection it must leave
        // alone until it ends.
        t.placeSpeechModelFile(QStringLiteral("pocket"));
        const SpeechModel &swift = catalogue("swift");
        m_server->route(route(swift), slowFile(asSpeechModelFile(modelBytes(24 * 1024))));
        AppState &state = t.build();
        state.setSelectedModelID(QStringLiteral("pocket"));

        state.downloadSpeechModelThenSelect(swift.id);
        // The download is registered at once, before any bytes arrive.
        QVERIFY(state.modelStore().activeDownloads().contains(swift.id));
        QCOMPARE(state.selectedModelID(), QStringLiteral("pocket")); // not before the file is there
        // The selection is polled for up to 30000 ms and must switch to swift only once the whole
        // file has arrived.
        QTRY_COMPARE_WITH_TIMEOUT(state.selectedModelID(), swift.id, 30000);
        QVERIFY(state.modelStore().isPresent(swift));
    }

    // A choice the user makes while a download runs must win over the download's own
    // select-when-done.
    void aChoiceMadeDuringTheDownloadStays()
    {
        TestAppState t;
        serveCatalogue(t);
        t.placeSpeechModelFile(QStringLiteral("pocket"));
        t.placeSpeechModelFile(QStringLiteral("balanced"));
        const SpeechModel &swift = catalogue("swift");
        m_server->route(route(swift), slowFile(asSpeechModelFile(modelBytes(24 * 1024))));
        AppState &state = t.build();
        state.setSelectedModelID(QStringLiteral("pocket"));

        state.downloadSpeechModelThenSelect(swift.id);
        // "Use" on another model while the first still downloads.
        state.setSelectedModelID(QStringLiteral("balanced"));
        // The test first waits for the store to finish the download. The outcome reaches AppState
        // through a posted event, which the next line delivers before the selection is checked.
        QTRY_VERIFY_WITH_TIMEOUT(!state.modelStore().activeDownloads().contains(swift.id), 30000);
        QVERIFY(state.modelStore().isPresent(swift));
        // The state learns the outcome one turn of the event loop after the store.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(state.selectedModelID(), QStringLiteral("balanced"));
    }

    // The file appears only after build(). This checks that downloadSpeechModelThenSelect looks at
    // the disk when called rather than trusting an earlier view.
    void getOnAFileAlreadyThereSelectsWithoutTheNetwork()
    {
        TestAppState t;
        serveCatalogue(t);
        t.placeSpeechModelFile(QStringLiteral("pocket"));
        AppState &state = t.build();
        state.setSelectedModelID(QStringLiteral("pocket"));
        // The file arrived (from outside) after the sheet drew "Get".
        t.placeSpeechModelFile(QStringLiteral("studio"));
        state.downloadSpeechModelThenSelect(QStringLiteral("studio"));
        QCOMPARE(state.selectedModelID(), QStringLiteral("studio"));
        // No request reached the server for this model, so no download was started.
        QCOMPARE(m_server->requestCount(route(catalogue("studio"))), 0);
        QVERIFY(state.modelStore().activeDownloads().isEmpty());
    }

    // Two ways a download can fail. Each row gives the server's response and a substring the
    // failure message must contain.
    void aFailedDownloadSaysWhyAndKeepsTheSelection_data()
    {
        QTest::addColumn<LoopbackHttpServer::Response>("response");
        QTest::addColumn<QString>("message");
        LoopbackHttpServer::Response missing;
        missing.status = 404;
        missing.body = "not here";
        QTest::newRow("HTTP error") << missing << "HTTP status 404";
        // A network's sign-in page answers every address with 200 and HTML.
        LoopbackHttpServer::Response portal;
        // A leading newline and spaces come before the doctype. The failure must still be
        // recognised as a web page, not a model file.
        portal.body = "\n  <!DOCTYPE html><html><head><title>Sign in to the Wi-Fi</title></head><body></body></html>";
        QTest::newRow("captive portal") << portal << "web page instead of the model file";
    }
    void aFailedDownloadSaysWhyAndKeepsTheSelection()
    {
        QFETCH(LoopbackHttpServer::Response, response);
        QFETCH(QString, message);
        TestAppState t;
        serveCatalogue(t);
        t.placeSpeechModelFile(QStringLiteral("pocket"));
        const SpeechModel &velocity = catalogue("velocity");
        m_server->route(route(velocity), response);
        AppState &state = t.build();
        state.setSelectedModelID(QStringLiteral("pocket"));

        QSignalSpy failed(&state, &AppState::speechModelDownloadFailed);
        state.downloadSpeechModelThenSelect(velocity.id);
        // wait returns false if no speechModelDownloadFailed arrives within 30000 ms. The signal's
        // arguments are the model id, then the message.
        QVERIFY(failed.wait(30000));
        QCOMPARE(failed.first().at(0).toString(), velocity.id);
        QVERIFY2(failed.first().at(1).toString().contains(message), qPrintable(failed.first().at(1).toString()));
        QCOMPARE(state.selectedModelID(), QStringLiteral("pocket"));
        // Nothing is left under any name.
        QCOMPARE(QDir(t.modelsFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{"ggml-tiny.en-q5_1.bin"});
    }

    // pocket's row is not removable. Even a direct removeModel call returns true and leaves its
    // file present.
    void theShippedModelIsNeverRemoved()
    {
        TestAppState t;
        t.placeSpeechModelFile(QStringLiteral("pocket"));
        AppState &state = t.build();
        SpeechModelRows rows;
        rows.setState(&state);
        QVERIFY(!rows.rowOf(QStringLiteral("pocket"))->removable);
        QVERIFY(state.removeModel(catalogue("pocket")));
        QVERIFY(state.modelStore().isPresent(catalogue("pocket")));
    }

    void removingTheSelectedModelFallsBackOnceTheFileIsGone()
    {
        TestAppState t;
        t.placeSpeechModelFile(QStringLiteral("pocket"));
        t.placeSpeechModelFile(QStringLiteral("swift"));
        AppState &state = t.build();
        state.setSelectedModelID(QStringLiteral("swift"));
        // Once swift's file is gone, the selection falls back to pocket, which is the only other
        // model on disk.
        QVERIFY(state.removeModel(catalogue("swift")));
        QVERIFY(!state.modelStore().isPresent(catalogue("swift")));
        QCOMPARE(state.selectedModelID(), QStringLiteral("pocket"));
    }

    void aRemovalThatFailsKeepsTheFileAndTheChoice()
    {
        TestAppState t;
        t.placeSpeechModelFile(QStringLiteral("pocket"));
        // A folder in the model's place cannot be removed as a file.
        const QString path = QDir(t.modelsFolder()).filePath(catalogue("balanced").fileName);
        QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
        AppState &state = t.build();
        state.setSelectedModelID(QStringLiteral("balanced"));
        QSignalSpy failed(&state, &AppState::speechModelRemovalFailed);
        state.removeModel(QStringLiteral("balanced"));
        // Exactly one removal-failure signal is expected, and its first argument, the message,
        // must be non-empty. The selection stays on balanced because the removal did not happen.
        QCOMPARE(failed.size(), 1);
        QVERIFY(!failed.first().first().toString().isEmpty());
        QCOMPARE(state.selectedModelID(), QStringLiteral("balanced"));
    }

    // The rows follow the disk through the store's revisionChanged. No explicit refresh is called
    // after the file is deleted from outside.
    void aFileDeletedOutsideTurnsItsRowToGet()
    {
        TestAppState t;
        t.placeSpeechModelFile(QStringLiteral("pocket"));
        t.placeSpeechModelFile(QStringLiteral("swift"));
        AppState &state = t.build();
        state.setSelectedModelID(QStringLiteral("pocket"));
        SpeechModelRows rows;
        rows.setState(&state);
        // The rows take the selected id separately from the state, so it is set here by hand.
        rows.setSelectedID(state.selectedModelID());
        QCOMPARE(rows.rowOf(QStringLiteral("swift"))->control, TrailingControl::Use);

        // The spy is created before the file is removed, so the store's reaction cannot be missed.
        QSignalSpy revision(&state.modelStore(), &ModelStore::revisionChanged);
        QVERIFY(QFile::remove(QDir(t.modelsFolder()).filePath(catalogue("swift").fileName)));
        QVERIFY(revision.wait(10000));
        QCOMPARE(rows.rowOf(QStringLiteral("swift"))->control, TrailingControl::Get);
        QCOMPARE(rows.rowOf(QStringLiteral("swift"))->status, QStringLiteral("DOWNLOAD"));

        // The selected model's file going too: Get, not a dead-end "ACTIVE".
        QVERIFY(QFile::remove(QDir(t.modelsFolder()).filePath(catalogue("pocket").fileName)));
        // The selected model losing its file must show Get rather than Active. canDictate must
        // then be false.
        QTRY_COMPARE_WITH_TIMEOUT(rows.rowOf(QStringLiteral("pocket"))->control, TrailingControl::Get, 10000);
        QVERIFY(!state.canDictate());
    }

    // ---- Writing models ----

    void selectingACloudModelSetsOnlyItsProvidersField()
    {
        TestAppState t;
        AppState &state = t.build();
        // This is kept so the fields of the other providers can be compared after the change.
        const AgentSettings before = state.agentSettings();
        QSignalSpy changed(&state, &AppState::agentSettingsChanged);
        state.selectWritingModel(QStringLiteral("gemini-flash-lite"));
        // Two emissions are expected: one for the model's own field and one for writingProvider.
        QCOMPARE(changed.size(), 2); // the model's field, then the provider
        const AgentSettings after = state.agentSettings();
        QCOMPARE(after.selectedGeminiModelID, QStringLiteral("gemini-flash-lite"));
        QCOMPARE(after.writingProvider, AgentWritingProvider::Gemini);
        // Only the chosen provider's field changes. The local and other cloud selections keep
        // their earlier values.
        QCOMPARE(after.selectedModelID, before.selectedModelID);
        QCOMPARE(after.selectedOpenAIModelID, before.selectedOpenAIModelID);
        QCOMPARE(state.selectedAgentModel()->id, QStringLiteral("gemini-flash-lite"));
    }

    void aWritingDownloadSelectsItsModelUnlessAnotherWasChosen_data()
    {
        QTest::addColumn<bool>("chooseMeanwhile");
        QTest::newRow("nothing chosen meanwhile") << false;
        QTest::newRow("another chosen meanwhile") << true;
    }
    // Runs twice: once with no other choice during the download, once with a cloud model chosen
    // during it.
    void aWritingDownloadSelectsItsModelUnlessAnotherWasChosen()
    {
        QFETCH(bool, chooseMeanwhile);
        const QByteArray body = modelBytes(20 * 1024);
        m_server->route(QStringLiteral("/w/model.gguf"), slowFile(body));
        const AgentModelDescriptor custom = customLocalModel(QStringLiteral("my-writer"),
                                                             m_server->url(QStringLiteral("/w/model.gguf")), body);
        TestAppState t;
        // The custom model is written to custom-agent-models.json in the test folder before
        // build(), so the store loads it at start.
        QFile file(t.folder.filePath(QStringLiteral("custom-agent-models.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonArray{custom.toJson()}).toJson());
        file.close();
        // A custom model is listed when its files are there at start; lost afterwards,
        // they are fetched again.
        const QString placed = t.folder.filePath(QStringLiteral("agent-models/my-writer/model.gguf"));
        // The model is only listed if its file exists when the state is built. Removing the file
        // right after leaves a listed model that has to be fetched again.
        QVERIFY(writeFile(placed, "lost later"));
        AppState &state = t.build();
        QVERIFY(QFile::remove(placed));
        // The default writing selection is the on-device model.
        QCOMPARE(state.selectedAgentModel()->id, QStringLiteral("apple-system"));

        state.downloadWritingModelThenSelect(custom.id);
        QVERIFY(state.agentModelStore().activeDownloads().contains(custom.id));
        if (chooseMeanwhile)
            state.selectWritingModel(QStringLiteral("mistral-small"));
        // The test waits until no writing download remains, then checks that the descriptor's
        // files are available.
        QTRY_VERIFY_WITH_TIMEOUT(state.agentModelStore().activeDownloads().isEmpty(), 30000);
        QVERIFY(state.agentModelStore().isAvailable(custom));
        // A choice made during the download is kept. Otherwise the downloaded model becomes
        // selected.
        QCOMPARE(state.selectedAgentModel()->id, chooseMeanwhile ? QStringLiteral("mistral-small") : custom.id);
    }

    void removingAWritingModelDecidesAtThatMoment_data()
    {
        // Each row sets the provider and local selection before removal, and gives the local field
        // and the effective selection expected after it.
        QTest::addColumn<AgentWritingProvider>("provider");
        QTest::addColumn<QString>("localSelection");
        QTest::addColumn<QString>("localAfter");
        QTest::addColumn<QString>("selectedAfter");
        QTest::newRow("the selected local model") << AgentWritingProvider::Local << "qwen3-4b-q4" << "apple-system"
                                                  << "apple-system";
        QTest::newRow("another local model") << AgentWritingProvider::Local << "apple-system" << "apple-system"
                                             << "apple-system";
        // A cloud model is in use: only the local field falls back, the provider stays.
        QTest::newRow("local field, cloud in use") << AgentWritingProvider::OpenAI << "qwen3-4b-q4" << "apple-system"
                                                   << "openai-luna";
    }
    // Removes the catalogue local model after creating its files by hand, then checks how the
    // settings fall back.
    void removingAWritingModelDecidesAtThatMoment()
    {
        QFETCH(AgentWritingProvider, provider);
        QFETCH(QString, localSelection);
        QFETCH(QString, localAfter);
        QFETCH(QString, selectedAfter);
        TestAppState t;
        AppState &state = t.build();
        const AgentModelDescriptor qwen = *state.agentModelStore().descriptor(QStringLiteral("qwen3-4b-q4"));
        const QDir folder(state.agentModelStore().modelFolder(qwen));
        // The store's folder for the model may not exist yet, so it is created first.
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        for (const AgentModelArtifact &artifact : qwen.artifacts) {
            // Opening with WriteOnly creates an empty file, which closes at the end of each loop
            // turn. isAvailable is asserted after this, so empty files are enough here.
            QFile part(folder.filePath(artifact.fileName));
            QVERIFY(part.open(QIODevice::WriteOnly));
        }
        QVERIFY(state.agentModelStore().isAvailable(qwen));
        AgentSettings settings = state.agentSettings();
        settings.writingProvider = provider;
        settings.selectedModelID = localSelection;
        state.setAgentSettings(settings);

        // The local field falls back to the on-device id only if it pointed at the removed model.
        // writingProvider never changes. With a cloud provider in use, the effective selection
        // stays the cloud model.
        state.removeWritingModel(qwen.id);
        QVERIFY(!state.agentModelStore().isAvailable(qwen));
        QCOMPARE(state.agentSettings().selectedModelID, localAfter);
        QCOMPARE(state.agentSettings().writingProvider, provider);
        QCOMPARE(state.selectedAgentModel()->id, selectedAfter);
    }

    // Expected order: the "SYSTEM" header and the built-in models, then "ON THIS COMPUTER" and the
    // local models, then "VIA API" and the cloud models. Within each section, models keep
    // catalogue order.
    void writingRowsListEverySectionInCatalogueOrder()
    {
        TestAppState t;
        AppState &state = t.build();
        WritingModelRows rows;
        rows.setState(&state);
        QStringList order;
        for (const WritingModelListRow &row : rows.rows())
            order << (row.isHeader ? row.header.tag : row.model.id);
        QStringList expected{QStringLiteral("SYSTEM")};
        for (const auto section : {ModelSheetRules::WritingSection::BuiltIn, ModelSheetRules::WritingSection::Local,
                                   ModelSheetRules::WritingSection::Cloud}) {
            if (section == ModelSheetRules::WritingSection::Local)
                expected << QStringLiteral("ON THIS COMPUTER");
            if (section == ModelSheetRules::WritingSection::Cloud)
                expected << QStringLiteral("VIA API");
            for (const AgentModelDescriptor &model : AgentModelDescriptor::catalog())
                if (ModelSheetRules::sectionOf(model.provider) == section)
                    expected << model.id;
        }
        QCOMPARE(order, expected);
        // The default Command model is the on-device one: selected, ACTIVE.
        QCOMPARE(rows.rowOf(QStringLiteral("apple-system"))->control, TrailingControl::Active);
        QCOMPARE(rows.rowOf(QStringLiteral("qwen3-4b-q4"))->control, TrailingControl::Get);
        QCOMPARE(rows.rowOf(QStringLiteral("openai-luna"))->control, TrailingControl::Key);
    }
};

QTEST_MAIN(ModelOperationsTest)
#include "tst_model_operations.moc"
