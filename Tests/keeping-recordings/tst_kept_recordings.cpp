// A dictation whose transcription fails keeps its recording until a transcription of it
// succeeds or the user discards it; one whose file cannot be finished keeps what was
// recorded; the user reads what failed and what to do, the engine's own words go to the
// log. Through the application state over fakes and the fake speech engine.
#include "Dictation/DictationFlowRules.h"
#include "MainWindow/HomeAttention.h"
#include "Services/Dictation/WavFileWriter.h"
#include "Shared/AppPaths.h"
#include "TestAppState.h"
#include "TestPaths.h"

#include <QDateTime>
#include <QDir>
#include <QSet>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

using namespace sorvane;
using namespace sorvane::testing;

// The recording's header rewrite fails as on storage that went away: a seek back to the
// start of a file in the temporary recordings fails while this is set. Defined here, the
// program's own lseek stands in for the C library's everywhere in it.
namespace {
std::atomic<bool> failHeaderRewrites{false};

bool isTemporaryRecording(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    if (length <= 0)
        return false;
    target[length] = '\0';
    return std::strstr(target, "/TemporaryRecordings/") != nullptr;
}
} // namespace

extern "C" off_t lseek(int fd, off_t offset, int whence)
{
    using Seek = off_t (*)(int, off_t, int);
    static const auto real = reinterpret_cast<Seek>(dlsym(RTLD_NEXT, "lseek"));
    if (failHeaderRewrites && offset == 0 && whence == SEEK_SET && isTemporaryRecording(fd)) {
        errno = EIO;
        return -1;
    }
    return real(fd, offset, whence);
}

extern "C" off64_t lseek64(int fd, off64_t offset, int whence)
{
    return lseek(fd, offset, whence);
}

namespace {

const QString spokenText = QStringLiteral("hello from the fake engine");
const RunningApplication editor{4242, QStringLiteral("Editor"), 77, QStringLiteral("editor"), QStringLiteral("editor")};
// What whisper-cli says when its model is no model (a web page saved under its name).
const QByteArray engineSaysBadModel = "whisper_init_from_file_with_params_no_state: failed to load model\n"
                                      "error: failed to initialize whisper context\n";
// 0.1 s of sound.
const QVector<qint16> someSound(1600, 1200);

const char *const steeringVariables[] = {"FAKE_SPEECH_ENGINE_TRANSCRIPT", "FAKE_SPEECH_ENGINE_EXIT_STATUS",
                                         "FAKE_SPEECH_ENGINE_STDERR", "FAKE_SPEECH_ENGINE_RECORD"};

QStringList keptRecordings()
{
    return QDir(AppPaths::recordings()).entryList({QStringLiteral("unfinished-*.wav")}, QDir::Files);
}

QStringList temporaryRecordings() { return QDir(AppPaths::temporaryRecordings()).entryList(QDir::Files); }

bool finished(const AppState &state)
{
    const auto kind = state.status().kind();
    return kind == CaptureStatus::Kind::Success || kind == CaptureStatus::Kind::Error;
}

void engineFails()
{
    qputenv("FAKE_SPEECH_ENGINE_EXIT_STATUS", "1");
    qputenv("FAKE_SPEECH_ENGINE_STDERR", engineSaysBadModel);
}

void engineWorks()
{
    qunsetenv("FAKE_SPEECH_ENGINE_EXIT_STATUS");
    qunsetenv("FAKE_SPEECH_ENGINE_STDERR");
}

quint32 headerDataSize(const QString &wav)
{
    const QByteArray bytes = readFile(wav);
    return bytes.size() >= 44 ? qFromLittleEndian<quint32>(bytes.constData() + 40) : 0;
}

} // namespace

class KeptRecordingsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestAppState> t;
    std::unique_ptr<QTemporaryDir> m_home;

    AppState &build()
    {
        t = std::make_unique<TestAppState>();
        t->engineLocator = [](SpeechEngine) { return std::optional<QString>(testProgram(QStringLiteral("fake-speech-engine"))); };
        t->runtimeExecutable = testProgram(QStringLiteral("fake-sorvane-agent"));
        t->placeSpeechModelFile(QStringLiteral("pocket"));
        t->fakes.windowSystem->applications = {editor};
        t->fakes.windowSystem->frontmost = editor;
        return t->build();
    }

    void dictate(AppState &state)
    {
        state.toggleRecording();
        QCOMPARE(state.status().kind(), CaptureStatus::Kind::Recording);
        t->fakes.audioInput->pushSamples(someSound);
        state.toggleRecording();
        QTRY_VERIFY_WITH_TIMEOUT(finished(state), 20000);
    }

    // A dictation the engine fails on: its recording is kept and said to be.
    void failOnce(AppState &state)
    {
        engineFails();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("failed to initialize whisper context")));
        dictate(state);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(state.status().kind(), CaptureStatus::Kind::Error);
        QVERIFY(state.hasKeptRecording());
    }

private Q_SLOTS:
    void init()
    {
        for (const char *name : steeringVariables)
            qunsetenv(name);
        qputenv("FAKE_SPEECH_ENGINE_TRANSCRIPT", spokenText.toUtf8());
        failHeaderRewrites = false;
        m_home = temporaryDataHome();
    }

    void cleanup()
    {
        t.reset();
        failHeaderRewrites = false;
        for (const char *name : steeringVariables)
            qunsetenv(name);
        // Whatever the end, nothing is left among the temporary recordings.
        QCOMPARE(temporaryRecordings(), QStringList());
    }

    void theFailureIsToldAndTheRecordingKeptUntilItIsTranscribed()
    {
        AppState &state = build();
        failOnce(state);
        if (QTest::currentTestFailed())
            return;

        // What failed and what to do; the engine's line is in the log, not on screen.
        const QString told = QStringLiteral("The speech engine could not load the speech model. Get the model again "
                                            "in Models, or choose another. The recording is kept.");
        QCOMPARE(state.status(), CaptureStatus::error(told));
        QVERIFY(state.errorResolution());
        QCOMPARE(state.errorResolution()->message, told);
        QCOMPARE(state.errorResolution()->destination, ErrorResolutionDestination::dictationModels());
        QVERIFY(state.errorOffersRetry());
        t->historyStore->waitForWrites();
        QVERIFY(t->historyStore->items().isEmpty());

        // Kept out of the temporary recordings, whole.
        QCOMPARE(keptRecordings().size(), 1);
        QCOMPARE(state.keptRecording(), QDir(AppPaths::recordings()).absoluteFilePath(keptRecordings().first()));
        QCOMPARE(QFileInfo(*state.keptRecording()).size(), WavFileWriter::headerSize + someSound.size() * 2);
        QCOMPARE(headerDataSize(*state.keptRecording()), quint32(someSound.size() * 2));
        QCOMPARE(temporaryRecordings(), QStringList());

        // The cause mended, the banner's "Transcribe again": the text is copied, pasted nowhere.
        engineWorks();
        const qsizetype sentBefore = t->fakes.keystrokes->sent.size();
        state.transcribeKeptRecording();
        QCOMPARE(state.status().kind(), CaptureStatus::Kind::Processing);
        QVERIFY(!state.errorResolution());
        QTRY_VERIFY_WITH_TIMEOUT(finished(state), 20000);
        QCOMPARE(state.status(), CaptureStatus::success(spokenText));
        QCOMPARE(t->fakes.clipboard->text(), spokenText);
        QCOMPARE(t->fakes.keystrokes->sent.size(), sentBefore);
        t->historyStore->waitForWrites();
        QCOMPARE(t->historyStore->items().size(), qsizetype(1));
        QCOMPARE(t->historyStore->items().first().text, spokenText);
        QVERIFY(!state.hasKeptRecording());
        QVERIFY(!state.errorOffersRetry());
        QCOMPARE(keptRecordings(), QStringList());
    }

    void aRetryThatFailsAgainKeepsTheRecording()
    {
        AppState &state = build();
        failOnce(state);
        if (QTest::currentTestFailed())
            return;
        const QString kept = *state.keptRecording();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("failed to initialize whisper context")));
        state.transcribeKeptRecording();
        QTRY_VERIFY_WITH_TIMEOUT(finished(state), 20000);
        QCOMPARE(state.status().kind(), CaptureStatus::Kind::Error);
        QCOMPARE(state.keptRecording(), std::optional(kept));
        QVERIFY(QFile::exists(kept));
        QVERIFY(state.errorOffersRetry());
    }

    void theKeptRecordingOutlivesTheProgram()
    {
        AppState &first = build();
        failOnce(first);
        if (QTest::currentTestFailed())
            return;
        const QString kept = *first.keptRecording();
        t.reset();

        // The next start removes the temporary recordings, not the kept one, and Home
        // offers it.
        engineWorks();
        AppState &state = build();
        QCOMPARE(state.keptRecording(), std::optional(kept));
        QVERIFY(QFile::exists(kept));
        QSignalSpy changed(&state, &AppState::keptRecordingChanged);
        state.transcribeKeptRecording();
        QTRY_VERIFY_WITH_TIMEOUT(finished(state), 20000);
        QCOMPARE(state.status(), CaptureStatus::success(spokenText));
        QVERIFY(!QFile::exists(kept));
        QVERIFY(!changed.isEmpty());
    }

    void discardingTheKeptRecordingDeletesIt()
    {
        AppState &state = build();
        failOnce(state);
        if (QTest::currentTestFailed())
            return;
        const QString kept = *state.keptRecording();
        state.discardKeptRecording();
        QVERIFY(!QFile::exists(kept));
        QVERIFY(!state.hasKeptRecording());
        // Its banner goes with it.
        QVERIFY(!state.errorResolution());
    }

    // A newer failure takes no earlier recording with it: the five most recent are kept,
    // the newest offered first, and once it is dealt with the one before it is offered.
    void theFiveMostRecentFailedRecordingsAreKept()
    {
        AppState &state = build();
        QStringList offered;
        for (int i = 0; i < 6; ++i) {
            // Each one newer than the last on the disk's clock too.
            if (!offered.isEmpty()) {
                QFile earlier(offered.last());
                QVERIFY(earlier.open(QIODevice::ReadOnly));
                QVERIFY(earlier.setFileTime(QDateTime::currentDateTime().addSecs(-100 + i),
                                            QFileDevice::FileModificationTime));
                t->timers.advance(std::chrono::seconds(10));
            }
            failOnce(state);
            if (QTest::currentTestFailed())
                return;
            offered.append(*state.keptRecording());
        }
        QCOMPARE(QSet<QString>(offered.begin(), offered.end()).size(), qsizetype(6));
        QCOMPARE(keptRecordings().size(), qsizetype(AppState::keptRecordingsLimit));
        // The oldest went; the newest is offered.
        QVERIFY(!QFile::exists(offered.first()));
        for (qsizetype i = 1; i < offered.size(); ++i)
            QVERIFY2(QFile::exists(offered.at(i)), qPrintable(offered.at(i)));
        QCOMPARE(state.keptRecording(), std::optional(offered.last()));

        // Discarded, the one before it is offered; transcribed, the one before that.
        state.discardKeptRecording();
        QVERIFY(!QFile::exists(offered.at(5)));
        QCOMPARE(state.keptRecording(), std::optional(offered.at(4)));
        engineWorks();
        state.transcribeKeptRecording();
        QTRY_VERIFY_WITH_TIMEOUT(finished(state), 20000);
        QCOMPARE(state.status(), CaptureStatus::success(spokenText));
        QVERIFY(!QFile::exists(offered.at(4)));
        QCOMPARE(state.keptRecording(), std::optional(offered.at(3)));
        QCOMPARE(keptRecordings().size(), qsizetype(3));
    }

    // The microphone lost in the middle of a Dictation (a headset unplugged): what it heard
    // before is kept, finished, and the user is told what stopped and that it is kept.
    void aMicrophoneLostMidRecordingKeepsWhatCameBefore()
    {
        AppState &state = build();
        state.toggleRecording();
        QCOMPARE(state.status().kind(), CaptureStatus::Kind::Recording);
        t->fakes.audioInput->pushSamples(someSound);
        t->fakes.audioInput->breakDown(QStringLiteral("unplugged"));

        const QString told = QStringLiteral("The microphone stopped working. The recording is kept.");
        QCOMPARE(state.status(), CaptureStatus::error(told));
        QCOMPARE(state.errorResolution()->message, told);
        QVERIFY(state.errorOffersRetry());
        QVERIFY(state.hasKeptRecording());
        QCOMPARE(keptRecordings().size(), 1);
        QCOMPARE(QFileInfo(*state.keptRecording()).size(), WavFileWriter::headerSize + someSound.size() * 2);
        QCOMPARE(headerDataSize(*state.keptRecording()), quint32(someSound.size() * 2));
        QCOMPARE(temporaryRecordings(), QStringList());

        state.transcribeKeptRecording();
        QTRY_VERIFY_WITH_TIMEOUT(finished(state), 20000);
        QCOMPARE(state.status(), CaptureStatus::success(spokenText));
        QVERIFY(!state.hasKeptRecording());
    }

    // No speech in it is no failure to mend: nothing is kept.
    void aRecordingWithNoSpeechIsNotKept()
    {
        qputenv("FAKE_SPEECH_ENGINE_TRANSCRIPT", " ");
        AppState &state = build();
        dictate(state);
        QCOMPARE(state.status(), CaptureStatus::error(QStringLiteral("No speech was detected.")));
        QVERIFY(!state.hasKeptRecording());
        QCOMPARE(keptRecordings(), QStringList());
    }

    // The header rewrite on stop fails (storage removed): the failure stays on screen as
    // the recorder's, and the samples are kept, their header mended, ready to transcribe.
    void aRecordingWhoseFileCannotBeFinishedIsKept()
    {
        AppState &state = build();
        state.toggleRecording();
        QCOMPARE(state.status().kind(), CaptureStatus::Kind::Recording);
        t->fakes.audioInput->pushSamples(someSound);
        failHeaderRewrites = true;
        state.toggleRecording();
        failHeaderRewrites = false;

        QCOMPARE(state.status().kind(), CaptureStatus::Kind::Error);
        QVERIFY2(state.status().text().startsWith(QLatin1String("Could not save the recording")),
                 qPrintable(state.status().text()));
        QVERIFY(state.status().text().endsWith(QLatin1String(" The recording is kept.")));
        QCOMPARE(state.errorResolution()->destination, ErrorResolutionDestination::permissions());
        QVERIFY(state.errorOffersRetry());
        QVERIFY(t->overlay && t->overlay->presented);
        QCOMPARE(t->timers.pendingDelays(), QList<qint64>{2200});
        QVERIFY(state.hasKeptRecording());
        QCOMPARE(QFileInfo(*state.keptRecording()).size(), WavFileWriter::headerSize + someSound.size() * 2);

        // The engine is given the samples under a header that counts them.
        const QString given = QDir(AppPaths::root()).filePath(QStringLiteral("engine-was-given.wav"));
        QFile::remove(given);
        qputenv("FAKE_SPEECH_ENGINE_AUDIO_COPY", QFile::encodeName(given));
        state.transcribeKeptRecording();
        QTRY_VERIFY_WITH_TIMEOUT(finished(state), 20000);
        qunsetenv("FAKE_SPEECH_ENGINE_AUDIO_COPY");
        QCOMPARE(state.status(), CaptureStatus::success(spokenText));
        QVERIFY(!state.hasKeptRecording());
        QCOMPARE(QFileInfo(given).size(), WavFileWriter::headerSize + someSound.size() * 2);
        QCOMPARE(headerDataSize(given), quint32(someSound.size() * 2));
        QVERIFY(QFile::remove(given));
    }

    // Home names a kept recording with its two ways out.
    void homeOffersTheKeptRecording()
    {
        AttentionInputs inputs;
        inputs.speechModelSelected = true;
        inputs.selectedModelFileExists = true;
        QVERIFY(HomeScreen::attentionItems(inputs).isEmpty());
        inputs.keptRecording = true;
        const QList<AttentionItem> items = HomeScreen::attentionItems(inputs);
        QCOMPARE(items.size(), qsizetype(1));
        QCOMPARE(items.first().title, QStringLiteral("A recording was not transcribed"));
        QCOMPARE(items.first().action, AttentionAction::TranscribeKeptRecording);
        QCOMPARE(items.first().secondaryAction, AttentionAction::DiscardKeptRecording);
    }

    // What the user reads of each failure: never the engine's line alone.
    void failureTexts_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("told");
        const int failed = int(SorvaneError::Kind::TranscriptionFailed);
        QTest::newRow("a model that does not load")
            << failed
            << "whisper_init_from_file_with_params_no_state: failed to load model error: failed to initialize whisper "
               "context"
            << true
            << "The speech engine could not load the speech model. Get the model again in Models, or choose another. "
               "The recording is kept.";
        QTest::newRow("anything else the engine says")
            << failed << "ggml_abort: GGML_ASSERT(n > 0) failed" << true
            << "The speech engine could not transcribe the recording. Try again, or choose another speech model in "
               "Models. The recording is kept.";
        QTest::newRow("the engine killed, nothing said")
            << failed << "" << false
            << "The speech engine could not transcribe the recording. Try again, or choose another speech model in "
               "Models.";
        QTest::newRow("our own time limit")
            << failed << "The speech engine did not finish within 120 seconds and was stopped." << true
            << "The speech engine did not finish within 120 seconds and was stopped. The recording is kept.";
        QTest::newRow("no engine") << int(SorvaneError::Kind::MissingEngine) << "" << true
                                   << "The bundled local speech engine is missing. The recording is kept.";
        QTest::newRow("no speech") << int(SorvaneError::Kind::EmptyTranscript) << "" << false
                                   << "No speech was detected.";
    }

    void failureTexts()
    {
        QFETCH(int, kind);
        QFETCH(QString, detail);
        QFETCH(bool, kept);
        QFETCH(QString, told);
        const SorvaneError error = kind == int(SorvaneError::Kind::MissingEngine) ? SorvaneError::missingEngine()
                                 : kind == int(SorvaneError::Kind::EmptyTranscript)
                                     ? SorvaneError::emptyTranscript()
                                     : SorvaneError::transcriptionFailed(detail);
        QCOMPARE(dictationflow::transcriptionFailureMessage(error, kept), told);
        QCOMPARE(dictationflow::keepsRecordingAfter(error), kind != int(SorvaneError::Kind::EmptyTranscript));
    }
};

QTEST_GUILESS_MAIN(KeptRecordingsTest)
#include "tst_kept_recordings.moc"
