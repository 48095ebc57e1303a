// A file counts as a speech model only when it can be one, and says why it does not on
// its row, on Home and on the Models screen, with its real size; a downloaded model is
// on the disk before it takes the model's name. Through the store, the state and the
// screens' models.
#include "LoopbackHttpServer.h"
#include "Main/HomeAttentionModel.h"
#include "Models/ModelRows.h"
#include "MainWindow/ModelSheetRules.h"
#include "Models/ModelScreens.h"
#include "Services/Dictation/ModelStore.h"
#include "Shared/AppPaths.h"
#include "SpeechModelFiles.h"
#include "TestAppState.h"
#include "TestPaths.h"
#include "AwaitTask.h"

#include <QDir>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

using namespace sorvane;
using namespace sorvane::testing;
using ModelSheetRules::TrailingControl;

// What reaches the disk, seen from inside: every file synced (by its inode: a temporary
// file may have no name yet) and, at each rename into a speech-models folder, whether the
// file had been synced. Defined here, these stand in for the C library's everywhere in
// the program.
namespace {
std::mutex syncedLock;
QSet<QPair<quint64, quint64>> synced;
QStringList renamedUnsynced;
QStringList renamedSynced;
std::atomic<bool> failSyncs{false};
} // namespace

extern "C" int fsync(int fd)
{
    using Sync = int (*)(int);
    static const auto real = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fsync"));
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (failSyncs && regular) {
        errno = EIO;
        return -1;
    }
    const int result = real(fd);
    if (result == 0 && regular) {
        std::lock_guard lock(syncedLock);
        synced.insert({quint64(info.st_dev), quint64(info.st_ino)});
    }
    return result;
}

extern "C" int rename(const char *from, const char *to)
{
    using Rename = int (*)(const char *, const char *);
    static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    struct stat info {};
    if (QFile::decodeName(to).contains(QLatin1String("/Models/")) && ::stat(from, &info) == 0) {
        std::lock_guard lock(syncedLock);
        const bool wasSynced = synced.contains({quint64(info.st_dev), quint64(info.st_ino)});
        (wasSynced ? renamedSynced : renamedUnsynced).append(QFile::decodeName(to));
    }
    return real(from, to);
}

namespace {

// What a captive portal or a mistyped address leaves under a model's name.
const QByteArray webPage = "<!DOCTYPE html><html><body>Sign in to the network</body></html>";

QByteArray modelHeaderWithoutVocabulary()
{
    QByteArray bytes = asSpeechModelFile();
    std::fill(bytes.begin() + 4, bytes.begin() + 8, '\0');
    return bytes;
}

} // namespace

class SpeechModelFilesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<LoopbackHttpServer> m_server;

private Q_SLOTS:
    void init()
    {
        m_home = temporaryDataHome();
        m_server = std::make_unique<LoopbackHttpServer>();
        QVERIFY(m_server->listen());
        failSyncs = false;
        std::lock_guard lock(syncedLock);
        synced.clear();
        renamedSynced.clear();
        renamedUnsynced.clear();
    }

    void cleanup() { failSyncs = false; }

    void whatCountsAsAModel_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<SpeechModelFile::State>("state");
        QTest::newRow("a web page") << webPage << SpeechModelFile::State::NotAModel;
        QTest::newRow("an empty file") << QByteArray() << SpeechModelFile::State::NotAModel;
        QTest::newRow("a header cut off") << asSpeechModelFile().left(60) << SpeechModelFile::State::NotAModel;
        QTest::newRow("zeros, as a power cut leaves") << QByteArray(1 << 20, '\0') << SpeechModelFile::State::NotAModel;
        QTest::newRow("the magic without a vocabulary") << modelHeaderWithoutVocabulary()
                                                         << SpeechModelFile::State::NotAModel;
        QTest::newRow("a model's header and size") << asSpeechModelFile() << SpeechModelFile::State::Model;
    }

    void whatCountsAsAModel()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(SpeechModelFile::State, state);
        const QString path = QDir(AppPaths::models()).filePath(QStringLiteral("checked.bin"));
        QVERIFY(writeFile(path, bytes));
        QCOMPARE(ModelStore::inspectFile(path), (SpeechModelFile{state, bytes.size()}));
        QVERIFY(QFile::remove(path));
        QCOMPARE(ModelStore::inspectFile(path), SpeechModelFile{});
        QVERIFY(QDir().mkpath(path));
        QCOMPARE(ModelStore::inspectFile(path).state, SpeechModelFile::State::NotAModel);
        QVERIFY(QDir().rmdir(path));
    }

    // The 60-byte page under Pocket's name: not ready anywhere, and said why with its size.
    void aPageUnderTheModelsNameIsNoModel()
    {
        TestAppState t;
        const SpeechModel pocket = *SpeechModel::find(QStringLiteral("pocket"));
        QVERIFY(writeFile(QDir(t.modelsFolder()).filePath(pocket.fileName), webPage));
        AppState &state = t.build();
        QCOMPARE(state.selectedModelID(), pocket.id);
        QVERIFY(!state.modelStore().isPresent(pocket));
        QVERIFY(!state.canDictate());

        HomeAttentionModel home;
        home.setState(&state);
        QCOMPARE(home.readinessLabel(), QStringLiteral("Model needed"));
        const auto item = std::find_if(home.rows().cbegin(), home.rows().cend(),
                                       [](const AttentionItem &i) { return i.id == QLatin1String("speech-model"); });
        QVERIFY(item != home.rows().cend());
        QVERIFY2(item->detail.startsWith(QStringLiteral("Pocket: Not a speech model file (%1 bytes). Get replaces it.")
                                             .arg(webPage.size())),
                 qPrintable(item->detail));
        QCOMPARE(ModelScreens::speechFact(&state),
                 QStringLiteral("Whisper tiny.en Q5_1 \u00b7 English \u00b7 %1 bytes on disk \u00b7 not a speech model file")
                     .arg(webPage.size()));
        SpeechModelRows rows;
        rows.setState(&state);
        const auto row = rows.rowOf(pocket.id);
        QVERIFY(row);
        QVERIFY(!row->installed);
        QCOMPARE(row->control, TrailingControl::Get);
        QCOMPARE(row->failure, QStringLiteral("Not a speech model file (%1 bytes). Get replaces it.").arg(webPage.size()));

        // A dictation asks for a model instead of failing in the engine.
        state.toggleRecording();
        QCOMPARE(state.status(), CaptureStatus::error(QStringLiteral("Choose a downloaded model.")));

        // A model in its place: ready everywhere, the reason gone.
        t.placeSpeechModelFile(pocket.id);
        QTRY_VERIFY(state.canDictate());
        QTRY_COMPARE(home.readinessLabel(), QStringLiteral("Ready"));
        QCOMPARE(ModelScreens::speechFact(&state),
                 QStringLiteral("Whisper tiny.en Q5_1 \u00b7 English \u00b7 %1 on disk")
                     .arg(ModelSheetRules::fileSizeText(QFileInfo(t.modelsFolder() + QLatin1Char('/') + pocket.fileName).size())));
        rows.setState(nullptr);
        rows.setState(&state);
        QVERIFY(rows.rowOf(pocket.id)->installed);
        QVERIFY(rows.rowOf(pocket.id)->failure.isEmpty());
    }

    // A download that failed while a file that is no model lies under the name: Home and
    // the row say the failure, then that the file is no model.
    void aFailureAndAFileThatIsNoModelAreBothSaid()
    {
        TestAppState t;
        t.speechCatalog.clear();
        for (SpeechModel model : SpeechModel::catalog()) {
            model.url = m_server->url(QStringLiteral("/models/") + model.fileName);
            t.speechCatalog.append(model);
        }
        const SpeechModel pocket = t.speechCatalog.first();
        LoopbackHttpServer::Response missing;
        missing.status = 404;
        m_server->route(QStringLiteral("/models/") + pocket.fileName, missing);
        QVERIFY(writeFile(QDir(t.modelsFolder()).filePath(pocket.fileName), webPage));
        AppState &state = t.build();
        HomeAttentionModel home;
        home.setState(&state);
        SpeechModelRows rows;
        rows.setState(&state);

        state.getMissingSpeechModel();
        QTRY_VERIFY_WITH_TIMEOUT(state.modelStore().failures().contains(pocket.id), 20000);
        const QString notAModel =
            QStringLiteral("Not a speech model file (%1 bytes). Get replaces it.").arg(webPage.size());
        const auto item = std::find_if(home.rows().cbegin(), home.rows().cend(),
                                       [](const AttentionItem &i) { return i.id == QLatin1String("speech-model"); });
        QVERIFY(item != home.rows().cend());
        QVERIFY2(item->detail.startsWith(QStringLiteral("Download failed: "))
                     && item->detail.contains(QStringLiteral(". ") + notAModel),
                 qPrintable(item->detail));
        QTRY_VERIFY(rows.rowOf(pocket.id)->failure.startsWith(QStringLiteral("Download failed: ")));
        const QString failure = rows.rowOf(pocket.id)->failure;
        QVERIFY2(failure.endsWith(QStringLiteral(". ") + notAModel), qPrintable(failure));
    }

    // "Get" replaces the file that is no model.
    void getReplacesAFileThatIsNoModel()
    {
        TestAppState t;
        t.speechCatalog.clear();
        for (SpeechModel model : SpeechModel::catalog()) {
            model.url = m_server->url(QStringLiteral("/models/") + model.fileName);
            t.speechCatalog.append(model);
        }
        const SpeechModel pocket = t.speechCatalog.first();
        LoopbackHttpServer::Response file;
        file.body = asSpeechModelFile(QByteArray(64 * 1024, 'p'));
        m_server->route(QStringLiteral("/models/") + pocket.fileName, file);
        QVERIFY(writeFile(QDir(t.modelsFolder()).filePath(pocket.fileName), webPage));
        AppState &state = t.build();
        QVERIFY(!state.canDictate());

        state.getMissingSpeechModel();
        QTRY_VERIFY_WITH_TIMEOUT(state.canDictate(), 20000);
        QCOMPARE(readFile(state.modelStore().filePath(pocket)), file.body);
    }

    // Flushed to the disk, then renamed into place; a flush that fails is a failed
    // download that leaves nothing under the model's name.
    void aDownloadReachesTheDiskBeforeItTakesItsName()
    {
        ModelStore::Options options;
        options.modelsDirectory = AppPaths::models();
        SpeechModel model = SpeechModel::catalog().at(3);
        model.url = m_server->url(QStringLiteral("/models/") + model.fileName);
        options.catalog = {model};
        ModelStore store(options);
        LoopbackHttpServer::Response file;
        file.body = asSpeechModelFile(QByteArray(256 * 1024, 'b'));
        m_server->route(QStringLiteral("/models/") + model.fileName, file);

        failSyncs = true;
        const auto refused = awaitTask(SpeechModelDownload::wait(store.startDownload(model)));
        QVERIFY(!refused.ok());
        QCOMPARE(refused.error().kind(), DownloadError::Kind::FileSystem);
        QVERIFY2(refused.error().message().contains(QLatin1String("Input/output error")),
                 qPrintable(refused.error().message()));
        QCOMPARE(store.file(model), SpeechModelFile{});
        QCOMPARE(QDir(AppPaths::models()).entryList(QDir::Files | QDir::Hidden), QStringList());

        failSyncs = false;
        const auto fetched = awaitTask(SpeechModelDownload::wait(store.startDownload(model)));
        QVERIFY2(fetched.ok(), fetched.ok() ? "" : qPrintable(fetched.error().message()));
        QVERIFY(store.isPresent(model));
        std::lock_guard lock(syncedLock);
        QCOMPARE(renamedSynced, QStringList{store.filePath(model)});
        QCOMPARE(renamedUnsynced, QStringList());
    }
};

QTEST_MAIN(SpeechModelFilesTest)
#include "tst_speech_model_files.moc"
