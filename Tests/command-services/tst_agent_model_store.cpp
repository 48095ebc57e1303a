/*
 * Tests AgentModelStore against a loopback HTTP server and a throwaway data home. Each test writes
 * custom-model JSON and model files under AppPaths, builds a store from defaultOptions (sometimes
 * adjusted), then drives lookups, download, remove or recheck. It then checks the files on disk,
 * the server's request counts, the emitted signals, and the store's revision, progress and
 * failures. init gives every test a fresh home and server, so no files, routes or counts carry
 * over between tests. The helpers build descriptors whose sizes and digests match the bytes
 * served, so a transfer fails only where a test breaks it on purpose.
 */
#include "Shared/AppPaths.h"
#include "AwaitTask.h"
#include "LoopbackHttpServer.h"
#include "Support/SafePath.h"
#include "Services/Command/AgentModelStore.h"
#include "TestPaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

// Fills `size` bytes with `fill` and overwrites every 97th byte with its index modulo 251. For
// size 300 that means bytes 0, 97, 194 and 291 become 0, 97, 194 and 40, so the body is not one
// flat run.
QByteArray bytesOf(char fill, int size)
{
    QByteArray bytes(size, fill);
    for (int i = 0; i < size; i += 97)
        bytes[i] = char(i % 251);
    return bytes;
}

// Lower-case hex SHA-256, the form the artifacts carry. The "upper" row in
// failuresLeaveNothingBehind upper-cases it to show that the store's comparison depends on case.
QString digestOf(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

AgentModelArtifact artifactFor(const QString &fileName, const QByteArray &body, const QUrl &url,
                               AgentModelArtifact::Role role = AgentModelArtifact::Role::Model)
{
    // Size and digest come from the same body that is served, so an unaltered transfer passes the
    // store's integrity check.
    return {fileName, url, body.size(), digestOf(body), role};
}

// A LlamaCPP model, so it is local and needs its artifacts on disk. An empty artifact list gives a
// local model with nothing to fetch. `custom` decides whether the store treats it as a user entry,
// whose removal saves the custom models file.
AgentModelDescriptor localModel(const QString &id, QList<AgentModelArtifact> artifacts, bool custom = true)
{
    AgentModelDescriptor model;
    model.id = id;
    model.name = QStringLiteral("Test model");
    model.officialName = QStringLiteral("Test Model Q4");
    model.organization = QStringLiteral("Tests");
    model.detail = QStringLiteral("A model for the tests.");
    model.sizeLabel = QStringLiteral("1 KB");
    model.license = QStringLiteral("MIT");
    model.sourceRevision = QString(40, QLatin1Char('a'));
    model.provider = AgentModelProvider::LlamaCPP;
    model.artifacts = std::move(artifacts);
    model.isCustom = custom;
    return model;
}

// The folder layout the tests assume the store uses: one folder per model id under
// AppPaths::agentModels().
QString modelFolder(const AgentModelDescriptor &model)
{
    return AppPaths::agentModels() + QLatin1Char('/') + model.id;
}

QString filePath(const AgentModelDescriptor &model, const QString &fileName)
{
    return modelFolder(model) + QLatin1Char('/') + fileName;
}

} // namespace

class AgentModelStoreTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<LoopbackHttpServer> m_server;

    // Serves `body` at `path`, paced in several chunks.
    QUrl serve(const QString &path, const QByteArray &body, LoopbackHttpServer::Response response = {})
    {
        response.body = body;
        response.chunkSize = std::max<qint64>(1, body.size() / 8);
        if (response.chunkDelay == 0)
            response.chunkDelay = 2;
        m_server->route(path, response);
        return m_server->url(path);
    }

    void writeCustomModels(const QByteArray &bytes) { QVERIFY(writeFile(AppPaths::customAgentModels(), bytes)); }

private Q_SLOTS:
    // Runs before each test: a new temporary data home and a freshly listening server, so request
    // counts start at zero.
    void init()
    {
        m_home = temporaryDataHome();
        m_server = std::make_unique<LoopbackHttpServer>();
        QVERIFY(m_server->listen());
    }

    // Three custom entries: a local one with its file written, one reusing a catalogue id with no
    // artifacts, and a copy of catalogue entry 7 under a new id. The store is built after the file
    // exists, so the local entry is listed from the start.
    void lookupAndAvailability()
    {
        const QByteArray body = bytesOf('w', 512);
        const auto custom = localModel(QStringLiteral("my-local"), {artifactFor("w.gguf", body, serve("/w", body))});
        auto clash = localModel(QStringLiteral("qwen3-4b-q4"), {});
        AgentModelDescriptor cloud = AgentModelDescriptor::catalog().at(7);
        cloud.id = QStringLiteral("my-cloud");
        cloud.isCustom = true;
        writeFile(filePath(custom, "w.gguf"), body);
        writeCustomModels(QJsonDocument(QJsonArray{custom.toJson(), clash.toJson(), cloud.toJson()}).toJson());

        AgentModelStore store(AgentModelStore::defaultOptions());
        QCOMPARE(store.customModels().size(), 2); // the clash has no files, so it is not loaded
        QCOMPARE(store.descriptor(QStringLiteral("my-local")), std::optional(custom));
        QCOMPARE(store.descriptor(QStringLiteral("my-cloud")), std::optional(cloud));
        QCOMPARE(store.descriptor(QStringLiteral("qwen3-4b-q4"))->name, QStringLiteral("Qwen Writer"));
        // Lookup by id is case-sensitive: changing one letter finds nothing.
        QVERIFY(!store.descriptor(QStringLiteral("Qwen3-4b-q4")));
        QVERIFY(!store.descriptor(QStringLiteral("nobody")));

        // The on-device model only where the system has one: never on this computer.
        QVERIFY(!store.hasOnDeviceModel());
        // The on-device model's availability follows options.onDeviceModel alone. The same
        // descriptor is unavailable in the default store and available in a store built with the
        // flag set.
        QVERIFY(!store.isAvailable(*store.descriptor(QStringLiteral("apple-system"))));
        auto withOnDevice = AgentModelStore::defaultOptions();
        withOnDevice.onDeviceModel = true;
        QVERIFY(AgentModelStore(withOnDevice).isAvailable(*store.descriptor(QStringLiteral("apple-system"))));
        QVERIFY(store.isAvailable(*store.descriptor(QStringLiteral("gemini-flash"))));
        QVERIFY(store.isAvailable(custom));
        // The catalogue's local model has no files in this fresh home, so it is not available.
        QVERIFY(!store.isAvailable(*store.descriptor(QStringLiteral("qwen3-4b-q4"))));
        QVERIFY(!store.isAvailable(localModel(QStringLiteral("no-files"), {})));
        // Every artifact must be on disk. Adding a projector that was never written makes an
        // otherwise present model unavailable.
        auto halfThere = custom;
        halfThere.artifacts.append(artifactFor("p.gguf", body, serve("/p", body), AgentModelArtifact::Role::VisionProjector));
        QVERIFY(!store.isAvailable(halfThere));
    }

    // The weights are written beforehand with exactly the served bytes, so the download fetches
    // only the projector. Total size is 3000 + 1000 = 4000 bytes, and the present file alone is
    // 3000 / 4000 = 0.75. Every report between the first and last must therefore lie in [0.75,
    // 0.99] and never fall.
    void aValidFirstFileIsNotFetchedAgain()
    {
        const QByteArray first = bytesOf('a', 3000);
        const QByteArray second = bytesOf('b', 1000);
        // Slow enough for several progress reports (the network layer sends at most
        // about ten a second).
        LoopbackHttpServer::Response slow;
        // With a 1000-byte projector this gives eight 125-byte chunks, each 60 apart, long enough
        // for several progress reports.
        slow.chunkDelay = 60;
        const auto model = localModel(QStringLiteral("two-files"),
                                      {artifactFor("weights.gguf", first, serve("/weights", first)),
                                       artifactFor("mmproj.gguf", second, serve("/mmproj", second, slow),
                                                   AgentModelArtifact::Role::VisionProjector)});
        QVERIFY(writeFile(filePath(model, "weights.gguf"), first));

        AgentModelStore store(AgentModelStore::defaultOptions());
        QList<double> seen;
        bool lastFileInPlaceAtOne = false;
        // Records only this model's progress. When it reaches 1.0, it checks that the projector is
        // already full size on disk, so 1.0 is reported only once the last file is in place.
        connect(&store, &AgentModelStore::progressChanged, this, [&] {
            if (!store.progress().contains(model.id))
                return;
            const double value = store.progress().value(model.id);
            seen.append(value);
            if (value == 1.0)
                lastFileInPlaceAtOne = QFile(filePath(model, "mmproj.gguf")).size() == second.size();
        });
        QSignalSpy revision(&store, &AgentModelStore::revisionChanged);

        // The download is listed as active as soon as download() returns, before the task is
        // awaited.
        auto task = store.download(model);
        QVERIFY(store.activeDownloads().contains(model.id));
        // On failure, the error message is shown in the test output.
        const auto result = awaitTask(std::move(task));
        QVERIFY2(result, qPrintable(result ? QString() : result.error().message()));

        QCOMPARE(m_server->requestCount("/weights"), 0);
        QCOMPARE(m_server->requestCount("/mmproj"), 1);
        QCOMPARE(readFile(filePath(model, "mmproj.gguf")), second);
        // One completed download raises the revision by exactly one and emits revisionChanged
        // once.
        QCOMPARE(store.revision(), 1);
        QCOMPARE(revision.count(), 1);
        QVERIFY(store.progress().isEmpty());
        QVERIFY(store.activeDownloads().isEmpty());
        QVERIFY(store.isAvailable(model));
        // Hidden files are listed too, so a leftover temporary download file would make this
        // comparison fail.
        QCOMPARE(QDir(modelFolder(model)).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"mmproj.gguf", "weights.gguf"}));

        // 0 first, then at least the present file's share once bytes arrive, rising, below 1
        // until the last file is in place.
        QVERIFY2(seen.size() >= 4, qPrintable(QString::number(seen.size())));
        QCOMPARE(seen.first(), 0.0);
        QCOMPARE(seen.last(), 1.0);
        QVERIFY(lastFileInPlaceAtOne);
        for (qsizetype i = 1; i + 1 < seen.size(); ++i) {
            QVERIFY2(seen[i] >= 0.75 && seen[i] <= 0.99, qPrintable(QString::number(seen[i])));
            QVERIFY(seen[i] >= seen[i - 1]);
        }
    }

    // The file on disk does not match the artifact's digest, yet the download makes no request.
    // Presence alone counts as installed when nothing is missing.
    void aModelAlreadyThereIsLeftAlone()
    {
        const QByteArray body = bytesOf('c', 100);
        const auto model = localModel(QStringLiteral("present"), {artifactFor("c.gguf", body, serve("/c", body))});
        QVERIFY(writeFile(filePath(model, "c.gguf"), "whatever the content"));
        AgentModelStore store(AgentModelStore::defaultOptions());
        QSignalSpy active(&store, &AgentModelStore::activeDownloadsChanged);
        QVERIFY(awaitTask(store.download(model)));
        // The first catalogue entry also completes with no transfer. Neither call emits
        // activeDownloadsChanged or raises the revision.
        QVERIFY(awaitTask(store.download(AgentModelDescriptor::catalog().first())));
        QCOMPARE(active.count(), 0);
        QCOMPARE(store.revision(), 0);
        QCOMPARE(m_server->requestCount("/c"), 0);
    }

    // Rows with an empty message only check that the error kind is Download, since their wording
    // is not pinned.
    void failuresLeaveNothingBehind_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong bytes") << "corrupt" << "The downloaded second.gguf failed its integrity check.";
        QTest::newRow("digest in upper case") << "upper" << "The downloaded second.gguf failed its integrity check.";
        QTest::newRow("HTTP 404") << "404" << "The server answered the download with HTTP status 404.";
        QTest::newRow("HTTP 500") << "500" << "The server answered the download with HTTP status 500.";
        QTest::newRow("body cut short") << "short" << QString();
        QTest::newRow("stalled") << "stall" << "The download stalled and timed out.";
        QTest::newRow("nobody listening") << "refused" << QString();
    }

    // The first file is always served intact. The second fails in the way `kind` selects. The test
    // then checks the error, the store's idle state, the recorded failure and the folder contents.
    void failuresLeaveNothingBehind()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);

        const QByteArray first = bytesOf('f', 2000);
        const QByteArray second = bytesOf('s', 4000);
        auto secondArtifact = artifactFor("second.gguf", second, m_server->url("/second"));
        LoopbackHttpServer::Response route;
        QByteArray served = second;
        // Flips the low bit of byte 100. The size still matches, but the digest does not.
        if (kind == QLatin1String("corrupt"))
            served[100] = char(served[100] ^ 1);
        else if (kind == QLatin1String("upper"))
            secondArtifact.sha256 = secondArtifact.sha256.toUpper();
        else if (kind == QLatin1String("404") || kind == QLatin1String("500"))
            route.status = kind.toInt();
        else if (kind == QLatin1String("short"))
            route.announcedLength = second.size() + 1000;
        else if (kind == QLatin1String("stall"))
            route.stallAfter = 500;
        else if (kind == QLatin1String("refused")) {
            // `closed` takes a free local port for the URL and is destroyed at the end of this
            // block. Connections to that port are then refused.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            secondArtifact.url = QUrl(QStringLiteral("http://127.0.0.1:%1/second").arg(closed.serverPort()));
        }
        // The route is registered for every row. In the "refused" row the artifact no longer
        // points at it.
        serve("/second", served, route);
        const auto model = localModel(QStringLiteral("failing"),
                                      {artifactFor("first.gguf", first, serve("/first", first)), secondArtifact});

        auto options = AgentModelStore::defaultOptions();
        options.transferTimeout = std::chrono::milliseconds(400);
        AgentModelStore store(options);
        const auto result = awaitTask(store.download(model));
        QVERIFY(!result);
        if (!message.isEmpty())
            QCOMPARE(result.error().message(), message);
        else
            QCOMPARE(result.error().kind(), AgentModelStoreError::Kind::Download);
        // Integrity failures also carry a runtime error, modelImportFailed, with the same message.
        if (kind == QLatin1String("corrupt") || kind == QLatin1String("upper")) {
            QCOMPARE(result.error().kind(), AgentModelStoreError::Kind::IntegrityCheckFailed);
            QCOMPARE(result.error().runtimeError(), std::optional(AgentRuntimeError::modelImportFailed(message)));
        }

        // Idle again; the verified first file stays for the next attempt, and nothing
        // else (no temporary file) is left in the folder.
        QVERIFY(store.activeDownloads().isEmpty());
        QVERIFY(store.progress().isEmpty());
        QCOMPARE(store.revision(), 0);
        // Why, for the row where Get was pressed; forgotten as the next attempt begins.
        QCOMPARE(store.failures().value(model.id), result.error().message());
        QSignalSpy failures(&store, &AgentModelStore::failuresChanged);
        auto retrying = store.download(model);
        QCOMPARE(failures.count(), 1);
        QVERIFY(!store.failures().contains(model.id));
        QVERIFY(!awaitTask(std::move(retrying)));
        QCOMPARE(store.failures().value(model.id), result.error().message());
        // System entries are listed too. Only the verified first file may remain: no partial
        // second file and no temporary file.
        QCOMPARE(QDir(modelFolder(model)).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{"first.gguf"});
        QCOMPARE(readFile(filePath(model, "first.gguf")), first);
    }

    // The weights file holds only the first 1000 of 5000 bytes. A download started because the
    // projector is missing checks it, fetches it once and replaces it with the full body.
    void aDamagedFileIsFetchedAgain()
    {
        // Presence alone makes a model available, so a damaged file is only checked when
        // another file is missing and the model is downloaded again.
        const QByteArray weights = bytesOf('d', 5000);
        const QByteArray projector = bytesOf('p', 700);
        const auto model = localModel(QStringLiteral("damaged"),
                                      {artifactFor("d.gguf", weights, serve("/d", weights)),
                                       artifactFor("p.gguf", projector, serve("/p", projector))});
        QVERIFY(writeFile(filePath(model, "d.gguf"), weights.left(1000)));
        AgentModelStore store(AgentModelStore::defaultOptions());
        QVERIFY(awaitTask(store.download(model)));
        QCOMPARE(m_server->requestCount("/d"), 1);
        QCOMPARE(readFile(filePath(model, "d.gguf")), weights);
        QCOMPARE(readFile(filePath(model, "p.gguf")), projector);
    }

    // Ids and file names that are "." or "..", empty, or contain a slash.
    void unsafeNamesAreRefused_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("id ..") << ".." << "m.gguf";
        QTest::newRow("id .") << "." << "m.gguf";
        QTest::newRow("id with a slash") << "../Agent" << "m.gguf";
        QTest::newRow("empty id") << "" << "m.gguf";
        QTest::newRow("file name ..") << "fine" << "..";
        QTest::newRow("file name with a slash") << "fine" << "../../custom-models.json";
    }

    // The model is refused before any request: it is not available, download() fails with
    // UnsafeName, and the whole data tree is unchanged afterwards.
    void unsafeNamesAreRefused()
    {
        QFETCH(QString, id);
        QFETCH(QString, fileName);
        const QByteArray body = bytesOf('u', 300);
        const auto model = localModel(id, {artifactFor(fileName, body, serve("/u", body))});
        QVERIFY(writeFile(AppPaths::customAgentModels(), "[]"));
        AgentModelStore store(AgentModelStore::defaultOptions());
        const QStringList before = treeOf(AppPaths::root());
        QVERIFY(!store.isAvailable(model));
        const auto downloaded = awaitTask(store.download(model));
        QVERIFY(!downloaded);
        QCOMPARE(downloaded.error().kind(), AgentModelStoreError::Kind::UnsafeName);
        QCOMPARE(m_server->requestCount("/u"), 0);
        // remove() is checked only for rows whose id itself fails isSafePathComponent. It is
        // refused without raising the revision.
        if (!isSafePathComponent(id)) {
            const auto removed = store.remove(model);
            QVERIFY(!removed);
            QCOMPARE(removed.error().kind(), AgentModelStoreError::Kind::UnsafeName);
            QCOMPARE(store.revision(), 0);
        }
        QCOMPARE(treeOf(AppPaths::root()), before);
    }

    // Both artifacts declare size 0, so the byte total is zero. Progress must stay finite, within
    // [0, 1] and never fall, and is then counted by files: one of two done gives 0.5.
    void sizesAddingUpToNothing()
    {
        const QByteArray one = bytesOf('1', 800);
        const QByteArray two = bytesOf('2', 800);
        auto first = artifactFor("one.gguf", one, serve("/one", one));
        auto second = artifactFor("two.gguf", two, serve("/two", two));
        first.byteSize = 0;
        second.byteSize = 0;
        const auto model = localModel(QStringLiteral("zero"), {first, second});

        AgentModelStore store(AgentModelStore::defaultOptions());
        QList<double> seen;
        connect(&store, &AgentModelStore::progressChanged, this, [&] {
            if (store.progress().contains(model.id))
                seen.append(store.progress().value(model.id));
        });
        QVERIFY(awaitTask(store.download(model)));
        QVERIFY(store.isAvailable(model));
        QVERIFY(seen.size() >= 3);
        for (qsizetype i = 0; i < seen.size(); ++i) {
            QVERIFY2(std::isfinite(seen[i]) && seen[i] >= 0 && seen[i] <= 1, qPrintable(QString::number(seen[i])));
            if (i > 0)
                QVERIFY(seen[i] >= seen[i - 1]);
        }
        // Measured by files: half after the first one.
        QVERIFY(seen.contains(0.5));
        QCOMPARE(seen.last(), 1.0);
    }

    // Revision rules for removal. Models with no local files leave it at 0. A catalogue local
    // model with no folder still raises it to 1. Removing a custom model deletes its folder,
    // raises it to 2, drops it from customModels and rewrites the custom file without it.
    void removal()
    {
        const QByteArray body = bytesOf('r', 200);
        const auto custom = localModel(QStringLiteral("mine"), {artifactFor("r.gguf", body, serve("/r", body))});
        const auto other = localModel(QStringLiteral("other"), {artifactFor("o.gguf", body, serve("/o", body))});
        QVERIFY(writeFile(filePath(custom, "r.gguf"), body));
        QVERIFY(writeFile(filePath(other, "o.gguf"), body));
        writeCustomModels(QJsonDocument(QJsonArray{custom.toJson(), other.toJson()}).toJson());

        AgentModelStore store(AgentModelStore::defaultOptions());
        QCOMPARE(store.customModels().size(), 2);

        // The on-device and cloud models have nothing to remove.
        QVERIFY(store.remove(AgentModelDescriptor::catalog().first()));
        QVERIFY(store.remove(*store.descriptor(QStringLiteral("openai-sol"))));
        QCOMPARE(store.revision(), 0);

        // A catalogue model whose folder is missing: still a change for observers.
        QVERIFY(store.remove(*store.descriptor(QStringLiteral("qwen3-4b-q4"))));
        QCOMPARE(store.revision(), 1);

        QVERIFY(store.remove(custom));
        QCOMPARE(store.revision(), 2);
        QVERIFY(!QFileInfo::exists(modelFolder(custom)));
        QVERIFY(QFileInfo::exists(filePath(other, "o.gguf")));
        QCOMPARE(store.customModels(), QList<AgentModelDescriptor>{other});
        const auto saved = QJsonDocument::fromJson(readFile(AppPaths::customAgentModels()));
        QCOMPARE(saved.array(), QJsonArray{other.toJson()});
        // The rewritten JSON holds no newline, so it is saved in compact form.
        QVERIFY(!readFile(AppPaths::customAgentModels()).contains('\n')); // written compactly
    }

    // The model folder is a symbolic link to a directory outside the data home. remove() deletes
    // only the link; the file in the target keeps its content.
    void aLinkedModelFolderLosesOnlyTheLink()
    {
        QTemporaryDir elsewhere;
        QVERIFY(writeFile(elsewhere.filePath("keep.gguf"), "precious"));
        const auto model = localModel(QStringLiteral("linked"), {});
        QVERIFY(QDir().mkpath(AppPaths::agentModels()));
        QVERIFY(QFile::link(elsewhere.path(), modelFolder(model)));
        AgentModelStore store(AgentModelStore::defaultOptions());
        QVERIFY(store.remove(model));
        QVERIFY(!QFileInfo(modelFolder(model)).isSymLink());
        QCOMPARE(readFile(elsewhere.filePath("keep.gguf")), QByteArray("precious"));
    }

    // The file mixes one listed entry with several that are not: an unknown provider, a ".." id, a
    // model whose files are missing, a catalogue id, and a second entry reusing "good".
    void customEntriesNotListedAreKeptOnSave()
    {
        const QByteArray body = bytesOf('k', 200);
        const auto good = localModel(QStringLiteral("good"), {artifactFor("k.gguf", body, serve("/k", body))});
        const auto gone = localModel(QStringLiteral("gone"), {artifactFor("g.gguf", body, serve("/g", body))});
        QVERIFY(writeFile(filePath(good, "k.gguf"), body));
        QJsonObject newer = good.toJson();
        newer.insert(QStringLiteral("id"), QStringLiteral("from-a-newer-version"));
        newer.insert(QStringLiteral("provider"), QStringLiteral("someNewProvider"));
        QJsonObject unsafe = good.toJson();
        unsafe.insert(QStringLiteral("id"), QStringLiteral(".."));
        // Ids that are taken, by the catalogue and by an entry before it.
        QJsonObject builtInId = good.toJson();
        builtInId.insert(QStringLiteral("id"), QStringLiteral("qwen3-4b-q4"));
        QJsonObject twice = good.toJson();
        twice.insert(QStringLiteral("name"), QStringLiteral("Good again"));
        writeCustomModels(
            QJsonDocument(QJsonArray{newer, good.toJson(), unsafe, gone.toJson(), builtInId, twice}).toJson());

        AgentModelStore store(AgentModelStore::defaultOptions());
        // The model whose files are gone is not listed; nor are the entries reusing a
        // taken id, so no second row acts on another's files.
        QCOMPARE(store.customModels(), (QList<AgentModelDescriptor>{good}));
        QVERIFY(!store.descriptor(QStringLiteral("gone")));
        QCOMPARE(store.descriptor(QStringLiteral("qwen3-4b-q4"))->isCustom, false);
        // Removing the one listed entry forces a save of the custom models file.
        QVERIFY(store.remove(good)); // saves the file

        const QJsonArray saved = QJsonDocument::fromJson(readFile(AppPaths::customAgentModels())).array();
        // Every entry but the removed one survives the save, in the file's order.
        QCOMPARE(saved, (QJsonArray{newer, unsafe, gone.toJson(), builtInId, twice}));
        // And the entry named ".." never reached the file system.
        QVERIFY(QFileInfo::exists(AppPaths::agentData()));
    }

    // Which custom entries are listed at start: every cloud one, and a local one only
    // with all its files in its folder.
    void customLocalModelsNeedTheirFiles_data()
    {
        // The model has two artifacts, w.gguf and p.gguf. The last row shows that names are
        // matched exactly, case included, and that a ".part" file does not count.
        QTest::addColumn<QStringList>("present"); // files put in place before the store starts
        QTest::addColumn<bool>("listed");
        QTest::newRow("all files there") << QStringList{"w.gguf", "p.gguf"} << true;
        QTest::newRow("one file missing") << QStringList{"w.gguf"} << false;
        QTest::newRow("no files") << QStringList{} << false;
        QTest::newRow("only files of another name") << QStringList{"W.gguf", "p.gguf.part"} << false;
    }
    // Besides the local model under test, the file holds a local model with no artifacts, whose
    // folder exists, and a custom copy of the first OpenAI catalogue entry. The cloud entry is
    // always listed; the empty local one never is.
    void customLocalModelsNeedTheirFiles()
    {
        QFETCH(QStringList, present);
        QFETCH(bool, listed);
        const QByteArray body = bytesOf('n', 100);
        const auto local = localModel(QStringLiteral("mine"),
                                      {artifactFor("w.gguf", body, serve("/w", body)),
                                       artifactFor("p.gguf", body, serve("/p", body), AgentModelArtifact::Role::VisionProjector)});
        const auto empty = localModel(QStringLiteral("nothing-to-fetch"), {});
        AgentModelDescriptor cloud = *std::find_if(
            AgentModelDescriptor::catalog().cbegin(), AgentModelDescriptor::catalog().cend(),
            [](const AgentModelDescriptor &known) { return known.provider == AgentModelProvider::OpenAI; });
        cloud.id = QStringLiteral("my-cloud");
        cloud.isCustom = true;
        for (const QString &name : present)
            QVERIFY(writeFile(filePath(local, name), body));
        QVERIFY(QDir().mkpath(modelFolder(empty)));
        const QJsonArray file{empty.toJson(), local.toJson(), cloud.toJson()};
        writeCustomModels(QJsonDocument(file).toJson());

        AgentModelStore store(AgentModelStore::defaultOptions());
        // Listed entries keep their file order: local before cloud.
        QCOMPARE(store.customModels(), listed ? (QList<AgentModelDescriptor>{local, cloud}) : QList<AgentModelDescriptor>{cloud});
        QCOMPARE(store.descriptor(local.id).has_value(), listed);
        QVERIFY(!store.descriptor(empty.id));
        // Not lost: a save writes the held-back entries back as they stand.
        QVERIFY(store.remove(localModel(QStringLiteral("another"), {}))); // a custom model: the file is saved
        const QJsonArray saved = QJsonDocument::fromJson(readFile(AppPaths::customAgentModels())).array();
        // The saved file puts the listed entries first, then the held-back ones in file order.
        // Listed: local, cloud, then empty. Not listed: cloud, then empty and local.
        QCOMPARE(saved, listed ? (QJsonArray{local.toJson(), cloud.toJson(), empty.toJson()})
                               : (QJsonArray{cloud.toJson(), empty.toJson(), local.toJson()}));
    }

    // Files put in place while the program runs: the held-back model is listed once the
    // last of them is there, without a save.
    void aCustomModelIsListedOnceItsFilesArrive()
    {
        const QByteArray body = bytesOf('l', 100);
        const auto later = localModel(QStringLiteral("later"),
                                      {artifactFor("w.gguf", body, serve("/w", body)),
                                       artifactFor("p.gguf", body, serve("/p", body), AgentModelArtifact::Role::VisionProjector)});
        const QByteArray file = QJsonDocument(QJsonArray{later.toJson()}).toJson();
        writeCustomModels(file);
        AgentModelStore store(AgentModelStore::defaultOptions());
        QVERIFY(store.customModels().isEmpty());
        QSignalSpy changed(&store, &AgentModelStore::customModelsChanged);
        QSignalSpy revision(&store, &AgentModelStore::revisionChanged);

        QVERIFY(writeFile(filePath(later, "w.gguf"), body));
        store.recheck(); // as a screen that opens does; the folder watch may be first
        QVERIFY(store.customModels().isEmpty());
        QCOMPARE(changed.count(), 0);

        QVERIFY(writeFile(filePath(later, "p.gguf"), body));
        // The folder watch sees the last file arrive.
        QTRY_COMPARE(store.customModels(), QList<AgentModelDescriptor>{later});
        QCOMPARE(changed.count(), 1);
        QVERIFY(revision.count() >= 1);
        QCOMPARE(store.descriptor(later.id), std::optional(later));
        QVERIFY(store.isAvailable(later));
        QCOMPARE(readFile(AppPaths::customAgentModels()), file); // nothing was rewritten

        // Listed once: its files going again leave it listed, to be fetched again.
        const qsizetype revisions = revision.count();
        QVERIFY(QFile::remove(filePath(later, "p.gguf")));
        QTRY_COMPARE(revision.count(), revisions + 1); // the folder watch saw it go
        QVERIFY(!store.isAvailable(later));
        QCOMPARE(store.customModels(), QList<AgentModelDescriptor>{later});
        QCOMPARE(changed.count(), 1);
    }

    // An unparseable file loads as an empty list. The next save moves it aside under a
    // "custom-models.json.unreadable-" name and writes "[]" in its place.
    void anUnreadableCustomFileIsSetAside()
    {
        writeCustomModels("[{ not json");
        AgentModelStore store(AgentModelStore::defaultOptions());
        QVERIFY(store.customModels().isEmpty());
        auto model = localModel(QStringLiteral("any"), {});
        QVERIFY(store.remove(model)); // a custom model: the file is saved
        QCOMPARE(readFile(AppPaths::customAgentModels()), QByteArray("[]"));
        const QStringList aside = QDir(AppPaths::agentData()).entryList({"custom-models.json.unreadable-*"});
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readFile(AppPaths::agentData() + "/" + aside.first()), QByteArray("[{ not json"));
    }

    // No screen can add to or remove from an empty list: the store sets the file aside
    // by itself, and says so once its owner listens.
    void anUnreadableCustomFileIsSetAsideAndToldWithoutAChange()
    {
        writeCustomModels("[{ not json");
        AgentModelStore store(AgentModelStore::defaultOptions());
        QSignalSpy notices(&store, &AgentModelStore::fileNotice);
        QTRY_COMPARE(notices.size(), 1);
        const QStringList aside = QDir(AppPaths::agentData()).entryList({"custom-models.json.unreadable-*"});
        QCOMPARE(aside.size(), 1);
        const QString asidePath = AppPaths::agentData() + "/" + aside.first();
        QCOMPARE(readFile(asidePath), QByteArray("[{ not json"));
        QCOMPARE(notices.first().first().toString(),
                 QStringLiteral("The custom models file could not be read. It was set aside as \u201c%1\u201d.").arg(asidePath));
        QCOMPARE(readFile(AppPaths::customAgentModels()), QByteArray("[]"));
    }

    void anUnreadableCustomFileThatCannotBeMovedIsNotOverwritten()
    {
        // A name so long that no "<name>.unreadable-<time>" can stand beside it: the move
        // fails whoever runs the test.
        auto options = AgentModelStore::defaultOptions();
        // The 240-character name leaves no room for the ".unreadable-" suffix, so moving the file
        // fails.
        options.customModelsFile = AppPaths::agentData() + QLatin1Char('/') + QString(240, QLatin1Char('c'));
        QVERIFY(writeFile(options.customModelsFile, "[{ not json"));
        AgentModelStore store(options);
        // remove() still succeeds, but the unreadable file is left as it was and no second file
        // appears beside it.
        QVERIFY(store.remove(localModel(QStringLiteral("any"), {}))); // would save the file
        QCOMPARE(readFile(options.customModelsFile), QByteArray("[{ not json"));
        QCOMPARE(QDir(AppPaths::agentData()).entryList(QDir::Files).size(), 1);
    }

    // A hidden ".<name>.<text>.download" file left in a model folder is deleted when the store is
    // constructed. The finished file beside it stays.
    void leftoverDownloadsAreClearedAtStart()
    {
        const auto model = localModel(QStringLiteral("interrupted"), {});
        QVERIFY(writeFile(filePath(model, ".weights.gguf.AbC123.download"), "partial"));
        QVERIFY(writeFile(filePath(model, "weights.gguf"), "kept"));
        AgentModelStore store(AgentModelStore::defaultOptions());
        QCOMPARE(QDir(modelFolder(model)).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"weights.gguf"});
    }
};

QTEST_GUILESS_MAIN(AgentModelStoreTest)
#include "tst_agent_model_store.moc"
