// The program's own time from the speech engine's exit to the paste keystroke, step
// by step, with a history of 10 000 records. The state runs over the test fakes (the
// clipboard, windows and keystrokes cost nothing there), with the fake engine as a real
// child process that stamps the moment it exits. The deliberate waits of the paste are
// listed apart and taken out of the program's own time.
#include "Shared/AppPaths.h"
#include "Services/Shared/PasteboardSnapshot.h"
#include "Support/StoredJson.h"
#include "TestAppState.h"
#include "TestPaths.h"
#include "BenchTools.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace sorvane;
using namespace sorvane::testing;
using namespace sorvane::bench;

namespace {

// The fake engine's exit stamp and the stamps taken here are subtracted from one another, so they
// must share one system-wide clock. A QElapsedTimer's origin would be local to this process.
qint64 monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // For example, 12 s and 345 ns give 12000000345.
    return qint64(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Signed, in milliseconds: stamps 1500000 ns apart give 1.5.
double milliseconds(qint64 from, qint64 to) { return (to - from) / 1e6; }

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The test programs lie in <build>/tests/; this one in <build>/bench/dictation-flow/.
    if (qEnvironmentVariableIsEmpty("SORVANE_BUILD_DIR"))
        qputenv("SORVANE_BUILD_DIR", QFile::encodeName(QDir::cleanPath(app.applicationDirPath() + QStringLiteral("/../.."))));
    constexpr int records = 10000;
    constexpr int runs = 7;

    TestAppState t;
    // The data home moves into the test folder before AppPaths::prepare(), so the folders it sets
    // up lie there and not in the user's home.
    useDataHome(t.folder.filePath(QStringLiteral("data")));
    (void)AppPaths::prepare();
    const QString stampFile = t.folder.filePath(QStringLiteral("engine-exit"));
    // The engine's child process inherits this environment: the text it returns, and the file it
    // writes its exit time into, read back after each run. Both are set before build() and the
    // first recording.
    qputenv("FAKE_SPEECH_ENGINE_TRANSCRIPT", "a short dictated sentence");
    qputenv("FAKE_SPEECH_ENGINE_EXIT_STAMP", QFile::encodeName(stampFile));
    // Every engine kind resolves to the same fake program.
    t.engineLocator = [](SpeechEngine) { return std::optional<QString>(testProgram(QStringLiteral("fake-speech-engine"))); };
    t.runtimeExecutable = testProgram(QStringLiteral("fake-sorvane-agent"));
    t.placeSpeechModelFile(QStringLiteral("pocket"));
    // With restore on, the paste path first takes and clears the clipboard, which the first step's
    // `cleared` stamp marks.
    t.fakes.settings->values.insert(QStringLiteral("clipboardRestoreEnabled"), true);
    // The target is already frontmost, so activation has nothing to wait for. The 0.0 printed for
    // the activation checks rests on this.
    const RunningApplication editor{4242, QStringLiteral("Editor"), 77, QStringLiteral("editor"), QStringLiteral("editor")};
    t.fakes.windowSystem->applications = {editor};
    t.fakes.windowSystem->frontmost = editor;
    writeHistory(t.folder.filePath(QStringLiteral("history.json")), records);
    AppState &state = t.build();
    // A mismatch here means the step timings would not be taken with a full history.
    if (state.historyStore().records().size() != records) {
        std::fprintf(stderr, "the history did not load\n");
        return 1;
    }

    qint64 cleared = 0, written = 0, inserted = 0, keystroke = 0;
    // A change after which text() is empty or false stamps `cleared`, and one with text stamps
    // `written`. A later change of the same kind overwrites the stamp, so each stamp holds the
    // last change.
    QObject::connect(t.fakes.clipboard, &SystemClipboard::changed, [&] {
        (t.fakes.clipboard->text() ? written : cleared) = monotonicNanoseconds();
    });
    QObject::connect(t.historyStore.get(), &HistoryStore::itemsChanged, [&] { inserted = monotonicNanoseconds(); });
    t.fakes.keystrokes->onSend = [&](const KeyChord &) { keystroke = monotonicNanoseconds(); };

    QList<double> toSnapshot, toWrite, toHistory, toKeystroke, total;
    for (int run = 0; run < runs; ++run) {
        // This write itself fires `changed`, so the stamps are zeroed only after it.
        t.fakes.clipboard->writeByOtherProgram({ClipboardItem{{QStringLiteral("text/plain"), "copied before"}}});
        cleared = written = inserted = keystroke = 0;
        state.toggleRecording();
        // 8000 samples, each 700, between the two toggles. The second toggle ends the recording
        // and hands it to the engine.
        t.fakes.audioInput->pushSamples(QVector<qint16>(8000, 700));
        state.toggleRecording();
        QEventLoop loop;
        QObject::connect(&state, &AppState::statusChanged, &loop, [&] {
            if (state.status().kind() == CaptureStatus::Kind::Success || state.status().kind() == CaptureStatus::Kind::Error)
                loop.quit();
        });
        // Caps a run at 30 s, so a hang ends with the failure message below instead of blocking
        // forever.
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        // Success alone does not prove a paste happened, so the keystroke stamp must be set too.
        if (state.status().kind() != CaptureStatus::Kind::Success || keystroke == 0) {
            std::fprintf(stderr, "run %d did not paste: %s\n", run, qPrintable(state.status().text()));
            return 1;
        }
        // The file holds the exit moment as integer nanoseconds on the same clock.
        const qint64 exited = readFile(stampFile).trimmed().toLongLong();
        // The four steps chain exited→cleared→written→inserted→keystroke, so they add up to
        // `total`. For example, 1.2 + 0.1 + 0.8 + 21.0 gives 23.1.
        toSnapshot.append(milliseconds(exited, cleared));
        toWrite.append(milliseconds(cleared, written));
        toHistory.append(milliseconds(written, inserted));
        toKeystroke.append(milliseconds(inserted, keystroke));
        total.append(milliseconds(exited, keystroke));
        // Without this, the pending timers would still be waiting into the next run and could fire
        // among its stamps.
        t.timers.advance(std::chrono::seconds(10)); // the overlay hide and the restore
    }

    // Two steps on their own, for comparison: the snapshot of a clipboard with a few
    // formats, and the same history insert written before returning.
    QList<double> snapshotAlone, savedNow;
    // 2000 + 8000 + 200000 bytes make the 210 kB named in the label below.
    t.fakes.clipboard->writeByOtherProgram({ClipboardItem{{QStringLiteral("text/plain"), QByteArray(2000, 'a')},
                                                          {QStringLiteral("text/html"), QByteArray(8000, 'b')},
                                                          {QStringLiteral("image/png"), QByteArray(200000, 'c')}}});
    for (int run = 0; run < runs; ++run) {
        const qint64 start = monotonicNanoseconds();
        const PasteboardSnapshot snapshot = PasteboardSnapshot::capture(*t.fakes.clipboard);
        snapshotAlone.append(milliseconds(start, monotonicNanoseconds()));
        const qint64 before = monotonicNanoseconds();
        // No write mode is given, so the save is timed inside the call. This contrasts with the
        // queued save in the flow above.
        t.historyStore->insert(HistoryItem::make(QDateTime::currentDateTimeUtc(), QStringLiteral("compare"), 1,
                                                 QStringLiteral("pocket")));
        savedNow.append(milliseconds(before, monotonicNanoseconds()));
        Q_UNUSED(snapshot);
    }

    // Turns the settle duration into milliseconds as a double, so it can be subtracted from the
    // medians.
    const double settle = std::chrono::duration<double, std::milli>(AgentContextCaptureService::pasteSettle).count();
    std::printf("dictation finish: engine exit to paste keystroke, median of %d runs, %d history records\n", runs,
                records);
    std::printf("(fake clipboard, windows and keystrokes; aim: under 10 ms beyond the deliberate waits)\n\n");
    std::printf("%-58s %8.2f ms\n", "engine exit -> clipboard cleared (runner, cleanup, snapshot)", median(toSnapshot));
    std::printf("%-58s %8.2f ms\n", "clipboard cleared -> text written", median(toWrite));
    std::printf("%-58s %8.2f ms\n", "text written -> history record inserted (recording deleted)", median(toHistory));
    std::printf("%-58s %8.2f ms\n", "history inserted -> keystroke (save queued, activation)", median(toKeystroke));
    std::printf("%-58s %8.2f ms\n", "total", median(total));
    std::printf("\ndeliberate waits inside that total:\n");
    std::printf("%-58s %8.2f ms\n", "  settle after activation before the keystroke", settle);
    std::printf("%-58s %8.2f ms\n", "  activation checks (target already in front)", 0.0);
    // For example, a median total of 23.4 ms with a 20 ms settle leaves 3.4 ms.
    std::printf("%-58s %8.2f ms\n", "program's own time (total - waits)", median(total) - settle);
    std::printf("\nsteps on their own:\n");
    std::printf("%-58s %8.2f ms\n", "  snapshot of a clipboard of 3 formats (210 kB)", median(snapshotAlone));
    std::printf("%-58s %8.2f ms\n", "  history insert saved before returning (10 000 records)", median(savedNow));
    // Shown apart because it follows the keystroke stamp that ends `total`.
    std::printf("\nafter the keystroke, not part of the path: %lld ms for the keystroke to land\n",
                static_cast<long long>(AgentContextCaptureService::pasteLand.count()));
    return 0;
}
