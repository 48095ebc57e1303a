// The set-up brings the small English speech model as it brings the engines: fetched once
// from the model host (a loopback server here), checked, kept in the set-up's cache and laid
// into share/sorvane/, where the speech-model store's shipped-model step finds it. Without
// the host, or with a file that is not the model, the set-up says so in one line and goes on.
#include "LoopbackHttpServer.h"
#include "Dictation/SpeechModel.h"
#include "Services/Dictation/ModelStore.h"
#include "Shared/AppPaths.h"
#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

const QString modelName = QStringLiteral("ggml-tiny.en-q5_1.bin");
const QString modelPath = QStringLiteral("/ggerganov/whisper.cpp/resolve/main/ggml-tiny.en-q5_1.bin");

// A file the set-up takes for the model: a whisper.cpp header (its magic, little-endian,
// and the tiny model's dimensions) in the catalogue's size of the real file.
QByteArray madeUpModel(qsizetype size = SpeechModel::find(QStringLiteral("pocket"))->byteSize)
{
    QByteArray bytes(size, '\0');
    const qint32 header[] = {0x67676d6c, 51864, 1500, 384, 6, 4, 448, 384, 6, 4, 80, 9};
    memcpy(bytes.data(), header, sizeof header);
    for (qsizetype i = sizeof header; i < size; i += 4093)
        bytes[i] = char(i % 251);
    return bytes;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct SetUpRun {
    int exitCode = -1;
    QStringList lines;
};

// Runs the set-up's step as build.sh runs it, with the host and the cache given.
SetUpRun runSetUp(const QString &host, const QString &cache, const QString &build)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SORVANE_MODEL_HOST"), host);
    environment.insert(QStringLiteral("SORVANE_ENGINE_CACHE"), cache);
    environment.remove(QStringLiteral("SORVANE_WHISPER_MODEL_OWNER"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("bash"), {testDataFile(QStringLiteral("../scripts/fetch-shipped-model.sh")), build});
    SetUpRun run;
    if (!process.waitForFinished(120000))
        return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    for (const QByteArray &line : process.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            run.lines.append(QString::fromUtf8(line));
    return run;
}

} // namespace

class ShippedSpeechModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Fetched once, kept, laid in; a second build takes it from the cache without asking
    // the host again.
    void theSetUpFetchesTheModelOnce()
    {
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        const QByteArray model = madeUpModel();
        LoopbackHttpServer::Response response;
        response.body = model;
        server.route(modelPath, response);
        QTemporaryDir cache, build;
        const QString host = QStringLiteral("http://127.0.0.1:%1").arg(server.port());

        // The server answers on this thread: the set-up runs beside the event loop.
        const auto runBeside = [&] {
            SetUpRun run;
            QThread *thread = QThread::create([&] { run = runSetUp(host, cache.path(), build.path()); });
            QSignalSpy done(thread, &QThread::finished);
            thread->start();
            done.wait(150000);
            thread->wait();
            delete thread;
            return run;
        };
        const SetUpRun first = runBeside();
        QCOMPARE(first.exitCode, 0);
        QVERIFY2(first.lines.size() == 1 && first.lines.first().contains(QStringLiteral("fetched ") + modelName),
                 qPrintable(first.lines.join('\n')));
        QCOMPARE(server.requestCount(modelPath), 1);
        QCOMPARE(readAll(cache.filePath(QStringLiteral("models/") + modelName)), model);
        const QString shipped = build.filePath(QStringLiteral("share/sorvane/") + modelName);
        QCOMPARE(readAll(shipped), model);

        QVERIFY(QFile::remove(shipped));
        const SetUpRun second = runBeside();
        QCOMPARE(second.exitCode, 0);
        QVERIFY2(second.lines.isEmpty(), qPrintable(second.lines.join('\n')));
        QCOMPARE(server.requestCount(modelPath), 1);
        QCOMPARE(readAll(shipped), model);
        // Nothing half-written is left beside the kept file.
        QCOMPARE(QDir(cache.filePath(QStringLiteral("models"))).entryList(QDir::Files | QDir::Hidden),
                 QStringList{modelName});

        // A kept file cut short (a full disk, say) is fetched again, not laid in.
        QVERIFY(QFile::resize(cache.filePath(QStringLiteral("models/") + modelName), 4096));
        const SetUpRun third = runBeside();
        QCOMPARE(third.exitCode, 0);
        QCOMPARE(server.requestCount(modelPath), 2);
        QCOMPARE(readAll(cache.filePath(QStringLiteral("models/") + modelName)), model);
        QCOMPARE(readAll(shipped), model);
    }

    // The build goes on without the model: one line says Dictation will need a download,
    // and nothing is kept or laid in that is not the model.
    void withoutTheModelTheSetUpSaysSoAndGoesOn_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("why");
        QTest::newRow("offline") << 0 << "could not be fetched";
        QTest::newRow("not found") << 1 << "could not be fetched";
        QTest::newRow("an error page") << 2 << "its size is";
        QTest::newRow("a file of the size that is no model") << 3 << "not a whisper.cpp model file";
        QTest::newRow("a cut transfer") << 4 << "could not be fetched";
    }
    void withoutTheModelTheSetUpSaysSoAndGoesOn()
    {
        QFETCH(int, kind);
        QFETCH(QString, why);
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        LoopbackHttpServer::Response response;
        if (kind == 1)
            response.status = 404;
        if (kind == 2)
            response.body = "<html><body>Sign in to continue</body></html>";
        if (kind == 3)
            response.body = QByteArray(25 * 1024 * 1024, 'x');
        if (kind == 4) {
            response.body = madeUpModel().left(1024 * 1024);
            response.announcedLength = 25 * 1024 * 1024;
        }
        server.route(modelPath, response);
        QString host = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
        if (kind == 0) {
            // A port nothing listens on: the connection is refused at once.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            host = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
        }
        QTemporaryDir cache, build;
        SetUpRun run;
        QThread *thread = QThread::create([&] { run = runSetUp(host, cache.path(), build.path()); });
        QSignalSpy done(thread, &QThread::finished);
        thread->start();
        QVERIFY(done.wait(150000));
        thread->wait();
        delete thread;

        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.lines.size() == 1, qPrintable(run.lines.join('\n')));
        QVERIFY2(run.lines.first().contains(why), qPrintable(run.lines.first()));
        QVERIFY2(run.lines.first().endsWith(QStringLiteral("Dictation will need a download on first use.")),
                 qPrintable(run.lines.first()));
        QVERIFY(!QFile::exists(build.filePath(QStringLiteral("share/sorvane/") + modelName)));
        QCOMPARE(QDir(cache.filePath(QStringLiteral("models"))).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // What the set-up laid in is put into a fresh models folder by the store at start, so
    // that Pocket is there before any download.
    void theStorePutsTheShippedModelInPlace()
    {
        QTemporaryDir shipped, data;
        const QByteArray model = madeUpModel();
        const QString source = shipped.filePath(modelName);
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(model);
        file.close();
        useDataHome(data.path());
        qputenv("SORVANE_SHIPPED_SPEECH_MODEL", source.toLocal8Bit());
        ModelStore store(ModelStore::defaultOptions());
        const SpeechModel pocket = *SpeechModel::find(QStringLiteral("pocket"));
        QVERIFY(store.isPresent(pocket));
        QCOMPARE(store.revision(), 1);
        QCOMPARE(readAll(store.filePath(pocket)), model);

        // Named as none: nothing is put in place.
        QTemporaryDir other;
        useDataHome(other.path());
        qputenv("SORVANE_SHIPPED_SPEECH_MODEL", QByteArray());
        ModelStore without(ModelStore::defaultOptions());
        QVERIFY(!without.isPresent(pocket));
        QCOMPARE(without.revision(), 0);
        qunsetenv("SORVANE_SHIPPED_SPEECH_MODEL");
    }
};

QTEST_MAIN(ShippedSpeechModelTest)
#include "tst_shipped_speech_model.moc"
