/*
 * Tests ModelStore's downloads, deletions and start-up housekeeping against a loopback HTTP
 * server. init runs before each test function and gives it a new temporary data home and a newly
 * listening server. makeStore points every catalog model's URL at that server under
 * /models/<fileName>, so a test serves a model by routing a response to that path. A test then
 * starts a download, awaits its outcome, and checks the resulting file, what is left in the models
 * folder, the store's revision counter, and that activeDownloads and progress are empty again.
 */
#include "Shared/AppPaths.h"
#include "SpeechModelFiles.h"
#include "AwaitTask.h"
#include "LoopbackHttpServer.h"
#include "Services/Dictation/ModelStore.h"
#include "TestPaths.h"

#include <QCoroTask>
#include <QDir>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

// Fills the bytes with (i * 131 + 7) % 251, for example 7, 138, 18 for i = 0, 1, 2, then passes
// them through asSpeechModelFile. Because 251 does not divide the 16 KiB to 256 KiB chunk sizes, a
// dropped or repeated chunk changes the content.
QByteArray payload(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + 7) % 251);
    return asSpeechModelFile(bytes);
}

// Hidden and system entries are listed too, so a leftover hidden .download file still makes the
// comparison with the expected list fail.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

using Kind = DownloadError::Kind;

} // namespace

// Registering the type lets Response be a QTest data column read with QFETCH.
Q_DECLARE_METATYPE(LoopbackHttpServer::Response)

class ModelStoreTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        m_home = temporaryDataHome();
        m_server = std::make_unique<LoopbackHttpServer>();
        QVERIFY(m_server->listen());
    }

    // Copies the built-in catalog and rewrites each model's URL to the loopback server. The
    // two-second transfer timeout can be shortened, as the failure cases do.
    std::unique_ptr<ModelStore> makeStore(std::optional<QString> bundled = std::nullopt,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(2))
    {
        ModelStore::Options options;
        options.modelsDirectory = AppPaths::models();
        for (SpeechModel model : SpeechModel::catalog()) {
            model.url = m_server->url(QStringLiteral("/models/") + model.fileName);
            options.catalog.append(model);
        }
        options.bundledModel = bundled;
        options.transferTimeout = timeout;
        return std::make_unique<ModelStore>(options);
    }

    void downloadsIntoTheModelsFolder_data()
    {
        QTest::addColumn<bool>("sendLength");
        QTest::addColumn<bool>("redirect");
        QTest::newRow("with a length") << true << false;
        QTest::newRow("without a length") << false << false;
        QTest::newRow("through a redirect") << true << true;
    }

    void downloadsIntoTheModelsFolder()
    {
        QFETCH(bool, sendLength);
        QFETCH(bool, redirect);
        // 3 MiB + 17 bytes is twelve 256 KiB chunks plus a 17-byte tail, so the final partial
        // chunk is exercised too.
        const QByteArray body = payload(3 * 1024 * 1024 + 17);
        auto store = makeStore();
        // Requires at least four catalog entries; other tests index up to at(4).
        const SpeechModel model = store->catalog().at(3);
        LoopbackHttpServer::Response file;
        file.body = body;
        file.sendLength = sendLength;
        file.chunkSize = 256 * 1024;
        file.chunkDelay = 5;
        if (redirect) {
            m_server->route(QStringLiteral("/elsewhere/model.bin"), file);
            LoopbackHttpServer::Response moved;
            moved.status = 302;
            // The redirect target is an absolute URL on the same server, routed just above.
            moved.location = m_server->url(QStringLiteral("/elsewhere/model.bin")).toEncoded();
            m_server->route(QStringLiteral("/models/") + model.fileName, moved);
        } else {
            m_server->route(QStringLiteral("/models/") + model.fileName, file);
        }

        QList<double> seen;
        // Progress is recorded only while the model still has an entry, so seen holds in-flight
        // values and not the cleared state after completion.
        connect(store.get(), &ModelStore::progressChanged, this, [&] {
            if (store->progress().contains(model.id))
                seen.append(store->progress().value(model.id));
        });
        const auto download = store->startDownload(model);
        // Checked straight after startDownload, before the event loop runs: the download is
        // already listed, at 0.0, and no file is present yet.
        QCOMPARE(store->activeDownloads(), QSet<QString>{model.id});
        QCOMPARE(store->progress().value(model.id), 0.0);
        QVERIFY(!store->isPresent(model));

        const auto outcome = awaitTask(SpeechModelDownload::wait(download));
        QVERIFY2(outcome.ok(), outcome.ok() ? "" : qPrintable(outcome.error().message()));
        QCOMPARE(readFile(store->filePath(model)), body);
        QCOMPARE(filesIn(AppPaths::models()), QStringList{model.fileName});
        QCOMPARE(store->revision(), 1);
        QVERIFY(store->activeDownloads().isEmpty());
        QVERIFY(store->progress().isEmpty());

        QVERIFY(!seen.isEmpty());
        // Progress must never go backwards between signals.
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
        if (sendLength) {
            // With a length and twelve or more chunks, several distinct steps are expected, and
            // the last reported value lies above half and at most 1.0.
            QVERIFY(seen.size() > 2);
            QVERIFY(seen.last() > 0.5 && seen.last() <= 1.0);
        } else {
            // Without a length there is nothing to show until the file is in place.
            QCOMPARE(seen, QList<double>{0.0});
        }
    }

    void failedDownloadLeavesNothing_data()
    {
        QTest::addColumn<LoopbackHttpServer::Response>("response");
        QTest::addColumn<Kind>("kind");
        LoopbackHttpServer::Response missing;
        missing.status = 404;
        missing.body = "<html>not here</html>";
        QTest::newRow("404 with a page") << missing << Kind::HttpStatus;
        LoopbackHttpServer::Response broken;
        broken.status = 500;
        broken.body = "";
        QTest::newRow("500 without a body") << broken << Kind::HttpStatus;
        LoopbackHttpServer::Response shortBody;
        shortBody.body = payload(400 * 1024);
        // The header announces 1 MiB but only 400 KiB arrive before the body ends.
        shortBody.announcedLength = 1024 * 1024;
        QTest::newRow("short body") << shortBody << Kind::Truncated;
        LoopbackHttpServer::Response stalled;
        stalled.body = payload(1024 * 1024);
        // Sending stops after 100 KiB, and the 400 ms transfer timeout set below turns this into
        // TimedOut.
        stalled.stallAfter = 100 * 1024;
        QTest::newRow("stalls half way") << stalled << Kind::TimedOut;
        LoopbackHttpServer::Response redirectToNothing;
        redirectToNothing.status = 307;
        // A relative location that points to a path with no route.
        redirectToNothing.location = "/gone";
        QTest::newRow("redirect to a missing file") << redirectToNothing << Kind::HttpStatus;
        // Whole and served as a file, but nothing an engine can read.
        LoopbackHttpServer::Response notAModel;
        notAModel.body = QByteArray(64 * 1024, 'x');
        QTest::newRow("a file that is no model") << notAModel << Kind::NotAModel;
        LoopbackHttpServer::Response tooShort;
        // The first 60 bytes of a model file only.
        tooShort.body = asSpeechModelFile().left(60);
        QTest::newRow("a model's header alone") << tooShort << Kind::NotAModel;
    }

    void failedDownloadLeavesNothing()
    {
        QFETCH(LoopbackHttpServer::Response, response);
        QFETCH(Kind, kind);
        // The short 400 ms timeout keeps the stalled case quick.
        auto store = makeStore(std::nullopt, std::chrono::milliseconds(400));
        const SpeechModel model = store->catalog().at(1);
        const QString path = QStringLiteral("/models/") + model.fileName;
        m_server->route(path, response);

        const auto download = store->startDownload(model);
        const auto outcome = awaitTask(SpeechModelDownload::wait(download));
        QVERIFY(!outcome.ok());
        QCOMPARE(outcome.error().kind(), kind);
        QVERIFY(!outcome.error().message().isEmpty());
        QVERIFY(!store->isPresent(model));
        QCOMPARE(filesIn(AppPaths::models()), QStringList{});
        QVERIFY(store->activeDownloads().isEmpty());
        QVERIFY(store->progress().isEmpty());
        // A failed download must not change the revision.
        QCOMPARE(store->revision(), 0);

        // The failed download is forgotten: asking again fetches again.
        LoopbackHttpServer::Response good;
        good.body = payload(1000);
        m_server->route(path, good);
        const auto again = store->startDownload(model);
        // The store hands out a new download object rather than the finished, failed one.
        QVERIFY(again != download);
        QVERIFY(awaitTask(SpeechModelDownload::wait(again)).ok());
        QCOMPARE(readFile(store->filePath(model)), good.body);
    }

    void unreachableServerFails()
    {
        // Binding to port 0 picks a free port; closing it at once leaves a port with no listener,
        // so connecting to it fails as a Network error.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        ModelStore::Options options;
        options.modelsDirectory = AppPaths::models();
        SpeechModel model = SpeechModel::catalog().first();
        model.url = QUrl(QStringLiteral("http://127.0.0.1:%1/x.bin").arg(port));
        options.catalog = {model};
        ModelStore store(options);
        // This store is built directly, without makeStore, so its only catalog model points at the
        // closed port.
        const auto outcome = awaitTask(SpeechModelDownload::wait(store.startDownload(model)));
        QVERIFY(!outcome.ok());
        QCOMPARE(outcome.error().kind(), Kind::Network);
        QCOMPARE(filesIn(AppPaths::models()), QStringList{});
    }

    void secondRequestJoinsTheRunningDownload()
    {
        auto store = makeStore();
        const SpeechModel model = store->catalog().at(2);
        const QString path = QStringLiteral("/models/") + model.fileName;
        LoopbackHttpServer::Response slow;
        slow.body = payload(512 * 1024);
        slow.chunkSize = 32 * 1024;
        slow.chunkDelay = 10;
        m_server->route(path, slow);

        const auto first = store->startDownload(model);
        const auto second = store->startDownload(model);
        // While a download is running, a second request returns the same object. A single server
        // request and a revision of 1 show the model was fetched only once.
        QCOMPARE(first, second);
        QVERIFY(awaitTask(SpeechModelDownload::wait(second)).ok());
        QVERIFY(awaitTask(SpeechModelDownload::wait(first)).ok());
        QCOMPARE(m_server->requestCount(path), 1);
        QCOMPARE(store->revision(), 1);
    }

    void presentModelNeedsNoDownload()
    {
        auto store = makeStore();
        const SpeechModel model = store->catalog().at(4);
        // The file is written before startDownload, so the returned download is already finished
        // and ok. No signal, request or revision change follows.
        QVERIFY(writeFile(store->filePath(model), asSpeechModelFile("already here")));
        QSignalSpy active(store.get(), &ModelStore::activeDownloadsChanged);
        const auto download = store->startDownload(model);
        QVERIFY(download->isFinished());
        QVERIFY(download->outcome()->ok());
        QVERIFY(store->activeDownloads().isEmpty());
        QVERIFY(store->progress().isEmpty());
        QCOMPARE(active.size(), 0);
        QCOMPARE(m_server->requestCount(QStringLiteral("/models/") + model.fileName), 0);
        QCOMPARE(store->revision(), 0);
    }

    void deleteRemovesTheFile()
    {
        auto store = makeStore();
        const SpeechModel model = store->catalog().at(1);
        // Absent: no error, nothing changes.
        QVERIFY(store->deleteModel(model));
        QCOMPARE(store->revision(), 0);

        QVERIFY(writeFile(store->filePath(model), asSpeechModelFile()));
        QVERIFY(store->isPresent(model));
        QVERIFY(store->deleteModel(model));
        QVERIFY(!store->isPresent(model));
        // An actual removal bumps the revision by one.
        QCOMPARE(store->revision(), 1);
    }

    void deleteThatFailsReportsIt()
    {
        auto store = makeStore();
        const SpeechModel model = store->catalog().at(1);
        // A folder in the model's place cannot be removed as a file.
        QVERIFY(writeFile(store->filePath(model) + QStringLiteral("/inside"), "x"));
        const auto deleted = store->deleteModel(model);
        QVERIFY(!deleted);
        QVERIFY(!deleted.error().isEmpty());
        QCOMPARE(store->file(model).state, SpeechModelFile::State::NotAModel);
        QCOMPARE(store->revision(), 0);
    }

    void shippedModelIsPutInPlace()
    {
        // The shipped file carries the name of the first catalog entry, which later lines write
        // directly under the models folder.
        const QString shipped = m_home->filePath(QStringLiteral("shipped/ggml-tiny.en-q5_1.bin"));
        QVERIFY(writeFile(shipped, asSpeechModelFile("shipped pocket")));

        // Constructing the store with a bundled model copies it into place and bumps the revision
        // to 1.
        auto store = makeStore(shipped);
        const SpeechModel pocket = store->catalog().first();
        QCOMPARE(store->revision(), 1);
        QCOMPARE(readFile(store->filePath(pocket)), asSpeechModelFile("shipped pocket"));
        store.reset();

        // A model present already: left alone.
        QVERIFY(writeFile(AppPaths::models() + QStringLiteral("/ggml-tiny.en-q5_1.bin"), asSpeechModelFile("downloaded")));
        // When a file already sits at that path, construction keeps its content and leaves the
        // revision at 0.
        store = makeStore(shipped);
        QCOMPARE(store->revision(), 0);
        QCOMPARE(readFile(store->filePath(pocket)), asSpeechModelFile("downloaded"));
        store.reset();

        // Nothing shipped: nothing happens.
        QVERIFY(QFile::remove(AppPaths::models() + QStringLiteral("/ggml-tiny.en-q5_1.bin")));
        store = makeStore(std::nullopt);
        QCOMPARE(store->revision(), 0);
        QVERIFY(!store->isPresent(pocket));
    }

    void leftoverPartialDownloadsAreRemovedAtStart()
    {
        QVERIFY(AppPaths::prepare());
        // Both files exist before the store is built, so only construction can remove the hidden
        // .download leftover, while the complete model next to it must stay.
        QVERIFY(writeFile(AppPaths::models() + QStringLiteral("/.ggml-small-q5_1.bin.Ab12Cd.download"), "half"));
        QVERIFY(writeFile(AppPaths::models() + QStringLiteral("/ggml-small-q5_1.bin"), "whole"));
        auto store = makeStore();
        QCOMPARE(filesIn(AppPaths::models()), QStringList{QStringLiteral("ggml-small-q5_1.bin")});
    }

    void storeGoneMidDownloadCancelsIt()
    {
        auto store = makeStore();
        const SpeechModel model = store->catalog().at(1);
        LoopbackHttpServer::Response slow;
        slow.body = payload(1024 * 1024);
        slow.chunkSize = 16 * 1024;
        slow.chunkDelay = 20;
        m_server->route(QStringLiteral("/models/") + model.fileName, slow);
        const auto download = store->startDownload(model);
        // Waits until some bytes have arrived, so the store is destroyed mid-transfer.
        QTRY_VERIFY(store->progress().value(model.id) > 0);
        // Destroying the store finishes the download at once as Cancelled and leaves no partial
        // file in the folder.
        store.reset();
        QVERIFY(download->isFinished());
        QCOMPARE(download->outcome()->error().kind(), Kind::Cancelled);
        QCOMPARE(filesIn(AppPaths::models()), QStringList{});
    }

private:
    // Held as a member so the temporary directory outlives each test function; init replaces it.
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<LoopbackHttpServer> m_server;
};

// Runs the tests under a core application with no GUI.
QTEST_GUILESS_MAIN(ModelStoreTest)
#include "tst_model_store.moc"
