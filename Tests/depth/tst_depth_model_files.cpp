// The speech-model files as the Models screen tells them and as the store mends them at
// start: the size that is on disk, the removal's wording by kind, a failure's message and
// its hint as two sentences, the models folder named where it cannot be opened (and a
// file asked for only when it is missing), and the shipped model laid again over a file
// under its name that is no model.
#include "LoopbackHttpServer.h"
#include "MainWindow/ModelSheetRules.h"
#include "Models/ModelRows.h"
#include "Models/ModelScreens.h"
#include "Services/Dictation/ModelStore.h"
#include "Shared/AppPaths.h"
#include "SpeechModelFiles.h"
#include "TestAppState.h"
#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;
using ModelSheetRules::TrailingControl;

class DepthModelFilesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;

private Q_SLOTS:
    void init() { m_home = temporaryDataHome(); }

    void theFactNamesTheSizeOnDisk_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QVariant>("onDisk");
        QTest::addColumn<QString>("fact");
        QTest::newRow("a whole model") << true << QVariant(qint64(32166155))
                                       << "Whisper tiny.en Q5_1 · English · 32.2 MB on disk";
        QTest::newRow("a small file that reads as a model") << true << QVariant(qint64(8192))
                                                            << "Whisper tiny.en Q5_1 · English · 8 kB on disk";
        QTest::newRow("size not known: the catalogue's") << true << QVariant()
                                                         << "Whisper tiny.en Q5_1 · English · 31 MB on disk";
        QTest::newRow("missing") << false << QVariant(qint64(0))
                                 << "Whisper tiny.en Q5_1 · English · 31 MB · not downloaded";
    }
    void theFactNamesTheSizeOnDisk()
    {
        QFETCH(bool, installed);
        QFETCH(QVariant, onDisk);
        QFETCH(QString, fact);
        const std::optional<qint64> size = onDisk.isValid() ? std::optional(onDisk.toLongLong()) : std::nullopt;
        QCOMPARE(ModelSheetRules::speechFact(SpeechModel::find(QStringLiteral("pocket")), installed, std::nullopt, size),
                 fact);
    }

    void theRemovalIsWordedByKind_data()
    {
        QTest::addColumn<bool>("custom");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QString>("text");
        QTest::newRow("catalogue model")
            << false << false
            << "The model's files (2.5 GB) will be deleted from this computer. You can download them again later.";
        QTest::newRow("custom model")
            << true << false
            << "The model's files (2.5 GB) will be deleted from this computer, and the model leaves the list. It has "
               "no download: only its file put back brings it again.";
        QTest::newRow("custom model Command uses")
            << true << true
            << "The model's files (2.5 GB) will be deleted from this computer, and the model leaves the list. It has "
               "no download: only its file put back brings it again. Command uses this model: it will need another "
               "writing model.";
    }
    void theRemovalIsWordedByKind()
    {
        QFETCH(bool, custom);
        QFETCH(bool, selected);
        QFETCH(QString, text);
        QCOMPARE(ModelSheetRules::writingRemovalText(QStringLiteral("2.5 GB"), selected, custom), text);
    }

    void aFailureAndItsHintAreTwoSentences_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("shown");
        const QString hint = QStringLiteral("Put Qwen3-4B-Q4_K_M.gguf into the model's folder by hand: /m");
        QTest::newRow("no full stop") << "Host not found" << hint << "Host not found. " + hint;
        QTest::newRow("full stop") << "Host not found." << hint << "Host not found. " + hint;
        QTest::newRow("trailing space") << "Host not found " << hint << "Host not found. " + hint;
        QTest::newRow("question") << "Is the host down?" << hint << "Is the host down? " + hint;
        QTest::newRow("no hint") << "Host not found" << QString() << "Host not found";
    }
    void aFailureAndItsHintAreTwoSentences()
    {
        QFETCH(QString, message);
        QFETCH(QString, hint);
        QFETCH(QString, shown);
        QCOMPARE(ModelSheetRules::withHint(message, hint), shown);
    }

    // "Open models folder" where nothing opens folders: the path, and a file asked for
    // only while Dictation's model is really missing.
    void theFolderIsNamedAndAFileAskedForOnlyWhenMissing()
    {
        TestAppState t;
        t.placeSpeechModelFile(QStringLiteral("pocket"));
        AppState &state = t.build();
        QTRY_VERIFY(state.canDictate());
        const QString folder = state.modelStore().modelsDirectory();
        QVERIFY(!ModelScreens::speechModelMissing(&state, QString()));
        QCOMPARE(ModelScreens::speechByHandHint(&state, QString(), true),
                 QStringLiteral("No file manager could open the models folder. It is here: ") + folder);

        QVERIFY(QFile::remove(QDir(folder).filePath(SpeechModel::find(QStringLiteral("pocket"))->fileName)));
        Q_EMIT t.modelStore->revisionChanged();
        QTRY_VERIFY(!state.canDictate());
        QVERIFY(ModelScreens::speechModelMissing(&state, QString()));
        QCOMPARE(ModelScreens::speechByHandHint(&state, QString(), true),
                 QStringLiteral("No file manager could open the models folder. Put ggml-tiny.en-q5_1.bin into it by "
                                "hand: ")
                     + folder);
    }

    // A file under Pocket's name that is no model (an empty copy after a power cut) is set
    // aside at start and the shipped model laid again, owner-only; a model there stays.
    void aFileThatIsNoModelGivesWayToTheShippedOne_data()
    {
        QTest::addColumn<QByteArray>("found");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("cut off") << asSpeechModelFile().left(2048);
        QTest::newRow("a web page") << QByteArray("<!doctype html><title>Not found</title>");
    }
    void aFileThatIsNoModelGivesWayToTheShippedOne()
    {
        QFETCH(QByteArray, found);
        const QByteArray shippedModel = asSpeechModelFile("shipped pocket");
        const QString shipped = m_home->filePath(QStringLiteral("shipped/ggml-tiny.en-q5_1.bin"));
        QVERIFY(writeFile(shipped, shippedModel));
        QVERIFY(AppPaths::prepare());
        const QString pocketPath = AppPaths::models() + QStringLiteral("/ggml-tiny.en-q5_1.bin");
        QVERIFY(writeFile(pocketPath, found));

        ModelStore::Options options;
        options.modelsDirectory = AppPaths::models();
        options.catalog = SpeechModel::catalog();
        options.bundledModel = shipped;
        ModelStore store(options);
        const SpeechModel pocket = store.catalog().first();
        QVERIFY(store.isPresent(pocket));
        QCOMPARE(readFile(pocketPath), shippedModel);
        const QFileDevice::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                                | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        QVERIFY(QFile::permissions(pocketPath).testFlags(QFile::ReadOwner | QFile::WriteOwner));
        QCOMPARE(QFile::permissions(pocketPath) & others, QFileDevice::Permissions());
        const QStringList aside = QDir(AppPaths::models()).entryList({QStringLiteral("ggml-tiny.en-q5_1.bin.*")},
                                                                      QDir::Files | QDir::Hidden);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readFile(AppPaths::models() + QLatin1Char('/') + aside.first()), found);
        // No temporary copy is left behind.
        QVERIFY(QDir(AppPaths::models()).entryList({QStringLiteral(".*.download")}, QDir::Files | QDir::Hidden).isEmpty());
    }

    // A file with a model's header is judged against the size its model should have: a
    // cut-off copy is no model, one a little short of a rounded catalogue size still is,
    // and without a size to judge by the header alone decides. Files of the catalogue's
    // size are made sparse, so they cost no disk.
    void aFileIsJudgedAgainstItsModelsSize_data()
    {
        QTest::addColumn<qint64>("onDisk");
        QTest::addColumn<qint64>("expected");
        QTest::addColumn<SpeechModelFile::State>("state");
        const qint64 pocket = 32200000;
        QTest::newRow("an interrupted copy") << qint64(8192) << pocket << SpeechModelFile::State::NotAModel;
        QTest::newRow("half of it") << pocket / 2 << pocket << SpeechModelFile::State::NotAModel;
        QTest::newRow("the real file, a little short") << qint64(32166155) << pocket << SpeechModelFile::State::Model;
        QTest::newRow("just within a tenth") << pocket - pocket / 10 << pocket << SpeechModelFile::State::Model;
        QTest::newRow("just past a tenth") << pocket - pocket / 10 - 1 << pocket << SpeechModelFile::State::NotAModel;
        QTest::newRow("larger") << pocket + 4096 << pocket << SpeechModelFile::State::Model;
        QTest::newRow("no size known: the header") << qint64(8192) << qint64(0) << SpeechModelFile::State::Model;
    }
    void aFileIsJudgedAgainstItsModelsSize()
    {
        QFETCH(qint64, onDisk);
        QFETCH(qint64, expected);
        QFETCH(SpeechModelFile::State, state);
        const QString path = m_home->filePath(QStringLiteral("model.bin"));
        QVERIFY(writeFile(path, asSpeechModelFile()));
        QFile file(path);
        QVERIFY(file.resize(onDisk));
        QCOMPARE(ModelStore::inspectFile(path, expected), (SpeechModelFile{state, onDisk}));
    }

    // An interrupted copy (8 KiB) under the chosen model's name: Dictation is not ready,
    // the row offers Get and names the file's size, and Home asks to get it.
    void aCutOffModelIsNotReady()
    {
        TestAppState t;
        t.speechCatalog.clear();
        for (SpeechModel model : SpeechModel::catalog()) {
            model.byteSize = 32200000;
            t.speechCatalog.append(model);
        }
        const SpeechModel pocket = t.speechCatalog.first();
        QVERIFY(writeFile(QDir(t.modelsFolder()).filePath(pocket.fileName), asSpeechModelFile(QByteArray(8192, 'm'))));
        AppState &state = t.build();
        QVERIFY(!state.modelStore().isPresent(pocket));
        QVERIFY(!state.canDictate());
        SpeechModelRows rows;
        rows.setState(&state);
        rows.setSelectedID(pocket.id);
        QTRY_COMPARE(rows.rowOf(pocket.id)->control, TrailingControl::Get);
        QCOMPARE(rows.rowOf(pocket.id)->failure, ModelSheetRules::notAModelFile(8192));
        QVERIFY(ModelScreens::speechModelMissing(&state, QString()));
    }

    // The engine cannot load the file under Pocket's name (it has the magic of a model):
    // its row then offers "Get" and says why, and the file fetched again over it takes its
    // place; the row is the model's again.
    void aModelTheEngineCannotLoadIsGotAgain()
    {
        LoopbackHttpServer host;
        QVERIFY(host.listen());
        const QByteArray fresh = asSpeechModelFile("fetched again");
        TestAppState t;
        t.speechCatalog.clear();
        for (SpeechModel model : SpeechModel::catalog()) {
            model.url = host.url(QStringLiteral("/models/") + model.fileName);
            t.speechCatalog.append(model);
        }
        const SpeechModel pocket = t.speechCatalog.first();
        host.route(QStringLiteral("/models/") + pocket.fileName, {200, fresh});
        t.placeSpeechModelFile(pocket.id);
        t.engineLocator = [](SpeechEngine) { return std::optional(testProgram(QStringLiteral("fake-speech-engine"))); };
        qputenv("FAKE_SPEECH_ENGINE_STDERR", "whisper_model_load: bad magic\nerror: failed to load model\n");
        qputenv("FAKE_SPEECH_ENGINE_EXIT_STATUS", "3");
        AppState &state = t.build();
        QVERIFY(state.canDictate());

        state.toggleRecording();
        QCOMPARE(state.status().kind(), CaptureStatus::Kind::Recording);
        t.fakes.audioInput->pushSamples(QVector<qint16>(1600, 1200));
        state.toggleRecording();
        QTRY_COMPARE_WITH_TIMEOUT(state.status().kind(), CaptureStatus::Kind::Error, 20000);
        qunsetenv("FAKE_SPEECH_ENGINE_STDERR");
        qunsetenv("FAKE_SPEECH_ENGINE_EXIT_STATUS");
        QVERIFY2(state.status().text().startsWith(QStringLiteral("The speech engine could not load the speech model.")),
                 qPrintable(state.status().text()));
        SpeechModelRows rows;
        rows.setState(&state);
        rows.setSelectedID(pocket.id); // as the sheet binds it: the model still chosen
        QTRY_COMPARE(rows.rowOf(pocket.id)->control, TrailingControl::Get);
        QCOMPARE(rows.rowOf(pocket.id)->failure, QStringLiteral("The speech engine could not load this file. Get replaces it."));

        state.downloadSpeechModelThenSelect(pocket.id);
        QTRY_COMPARE_WITH_TIMEOUT(readFile(state.modelStore().filePath(pocket)), fresh, 20000);
        QTRY_COMPARE(rows.rowOf(pocket.id)->control, TrailingControl::Active);
        QVERIFY(rows.rowOf(pocket.id)->failure.isEmpty());
        QVERIFY(state.canDictate());
    }
};

QTEST_MAIN(DepthModelFilesTest)
#include "tst_depth_model_files.moc"
