/*
 * Drives AppState's timed behaviour through the fakes that TestAppState supplies for timers,
 * clipboard, settings, overlay and sounds, moving virtual time with timers.advance instead of
 * waiting. The tests cover the transcription progress ticker, the delayed clipboard restore after
 * a dictation, the scheduled overlay hides of the Dictation and Command flows, and the completion
 * sound. Each test builds a fresh TestAppState, and every test that sets a setting inserts it
 * before build().
 */
#include "TestAppState.h"
#include "Dictation/TranscriptionProgressEstimator.h"

#include <QSignalSpy>
#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;
using namespace std::chrono_literals;

namespace {

// Three formats, one of them a private type holding raw bytes, so that the restore tests can see
// that every format comes back and not only the plain text.
const QList<ClipboardItem> earlierClipboard{ClipboardItem{
    {QStringLiteral("text/plain"), QByteArrayLiteral("earlier")},
    {QStringLiteral("text/html"), QByteArrayLiteral("<b>earlier</b>")},
    {QStringLiteral("application/x-other-program"), QByteArrayLiteral("\x01\x02")},
}};

// What the Dictation flow does at its end: snapshot, write the text, paste, schedule.
void dictate(AppState &state, FakeClipboard &clipboard, const QString &text)
{
    // The snapshot is taken before the dictated text overwrites the clipboard; an empty optional
    // skips the scheduling.
    const std::optional<PasteboardSnapshot> snapshot = state.takeClipboardSnapshotForRestore();
    clipboard.setText(text);
    if (snapshot)
        state.scheduleClipboardRestore(*snapshot);
}

// The state built with the clipboard restore on, and the user's earlier copy on the clipboard.
AppState &buildWithRestoreOn(TestAppState &t)
{
    // The setting goes in before build(), and the earlier copy after it, written as if by another
    // program.
    t.fakes.settings->values.insert(QStringLiteral("clipboardRestoreEnabled"), true);
    AppState &state = t.build();
    t.fakes.clipboard->writeByOtherProgram(earlierClipboard);
    return state;
}

// Returns the first catalog entry on the Parakeet engine; the default-constructed model returned
// when there is none is caught by the QCOMPARE on its engine in the progress test.
SpeechModel parakeetModel()
{
    for (const auto &model : SpeechModel::catalog())
        if (model.engine == SpeechEngine::Parakeet)
            return model;
    return {};
}

} // namespace

class AppStateTimersTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Checks that the progress starts at 0.03, moves once every 180 ms by exactly what
    // TranscriptionProgressEstimator::tick gives, never drops, and stays at or below 0.984.
    void progressTickerFollowsTheEngineCurve()
    {
        TestAppState t;
        AppState &state = t.build();
        const SpeechModel model = parakeetModel();
        QCOMPARE(model.engine, SpeechEngine::Parakeet);
        state.setStatus(CaptureStatus::processing());
        state.beginTranscriptionProgress(model);
        QCOMPARE(state.transcriptionProgress(), 0.03);

        // 179 ms is one short of the tick period, so the starting value must still stand; the next
        // millisecond fires the first tick.
        t.timers.advance(179ms);
        QCOMPARE(state.transcriptionProgress(), 0.03);
        t.timers.advance(1ms);
        double expected = TranscriptionProgressEstimator::tick(0.03, SpeechEngine::Parakeet);
        QCOMPARE(state.transcriptionProgress(), expected);

        double previous = expected;
        // 400 ticks cover 72 seconds of virtual time, checking the exact value, the rise and the
        // cap on each tick of a long transcription.
        for (int i = 0; i < 400; ++i) {
            t.timers.advance(180ms);
            expected = TranscriptionProgressEstimator::tick(expected, SpeechEngine::Parakeet);
            QCOMPARE(state.transcriptionProgress(), expected);
            QVERIFY(state.transcriptionProgress() >= previous);
            QVERIFY(state.transcriptionProgress() <= 0.984);
            previous = state.transcriptionProgress();
        }

        // Leaving the processing status ends the ticker.
        state.setStatus(CaptureStatus::success(QStringLiteral("done")));
        // One more full period after leaving processing: no timer may be pending, and the value
        // stays where the last tick left it.
        t.timers.advance(180ms);
        QCOMPARE(t.timers.pendingCount(), 0);
        QCOMPARE(state.transcriptionProgress(), previous);
    }

    // Starting the ticker again in the middle of a period leaves one pending timer, not two, and
    // stopping it clears that one.
    void restartingTheTickerReplacesIt()
    {
        TestAppState t;
        AppState &state = t.build();
        state.setStatus(CaptureStatus::processing());
        state.beginTranscriptionProgress(parakeetModel());
        t.timers.advance(90ms);
        state.beginTranscriptionProgress(parakeetModel());
        QCOMPARE(t.timers.pendingCount(), 1);
        state.stopTranscriptionProgress();
        QCOMPARE(t.timers.pendingCount(), 0);
    }

    // With no delay set, the restore fires at 3000 ms: at 2999 ms the dictated text is still
    // there, at 3000 ms all three earlier formats are back and nothing is pending.
    void restoreBringsBackEveryFormat()
    {
        TestAppState t;
        AppState &state = buildWithRestoreOn(t);

        dictate(state, *t.fakes.clipboard, QStringLiteral("dictated"));
        QVERIFY(state.isClipboardRestorePending());
        t.timers.advance(2999ms);
        QCOMPARE(t.fakes.clipboard->text(), std::optional<QString>(QStringLiteral("dictated")));
        t.timers.advance(1ms);
        QCOMPARE(t.fakes.clipboard->items(), earlierClipboard);
        QVERIFY(!state.isClipboardRestorePending());
    }

    // A copy by another program 1 s after the dictation cancels the restore: 5 s later that copy
    // is still on the clipboard and no restore is pending.
    void aForeignCopyBeforeTheRestoreWins()
    {
        TestAppState t;
        AppState &state = buildWithRestoreOn(t);
        dictate(state, *t.fakes.clipboard, QStringLiteral("dictated"));

        t.timers.advance(1s);
        const QList<ClipboardItem> usersCopy{ClipboardItem{{QStringLiteral("text/plain"), QByteArrayLiteral("mine")}}};
        t.fakes.clipboard->writeByOtherProgram(usersCopy);
        t.timers.advance(5s);
        QCOMPARE(t.fakes.clipboard->items(), usersCopy);
        QVERIFY(!state.isClipboardRestorePending());
    }

    // The second dictation's snapshot must hold the clipboard from before the first, not the first
    // dictated text, and its schedule must replace the first one's.
    void twoDictationsCarryTheOriginalClipboard()
    {
        TestAppState t;
        AppState &state = buildWithRestoreOn(t);

        dictate(state, *t.fakes.clipboard, QStringLiteral("first"));
        t.timers.advance(1s);
        dictate(state, *t.fakes.clipboard, QStringLiteral("second"));

        // The first restore was cancelled: three seconds after the first dictation the
        // second one's text is still there.
        t.timers.advance(2s);
        QCOMPARE(t.fakes.clipboard->text(), std::optional<QString>(QStringLiteral("second")));
        // Three seconds after the second, the clipboard from before the first comes back.
        t.timers.advance(1s);
        // Four seconds after the first dictation, three after the second.
        QCOMPARE(t.fakes.clipboard->items(), earlierClipboard);
    }

    // The foreign copy between the two dictations must survive: 3 s after the second dictation the
    // clipboard holds the user's copy, neither the earlier one nor the second text.
    void aSecondDictationAfterAForeignCopyKeepsThatCopy()
    {
        TestAppState t;
        AppState &state = buildWithRestoreOn(t);
        dictate(state, *t.fakes.clipboard, QStringLiteral("first"));
        t.timers.advance(1s);
        const QList<ClipboardItem> usersCopy{ClipboardItem{{QStringLiteral("text/plain"), QByteArrayLiteral("mine")}}};
        t.fakes.clipboard->writeByOtherProgram(usersCopy);
        dictate(state, *t.fakes.clipboard, QStringLiteral("second"));
        t.timers.advance(3s);
        QCOMPARE(t.fakes.clipboard->items(), usersCopy);
    }

    // Without the setting the built state has the restore off; dictating then starts no timer, and
    // 60 s later the dictated text is still there.
    void restoreOffSchedulesNothing()
    {
        TestAppState t;
        AppState &state = t.build();
        QVERIFY(!state.clipboardRestoreEnabled());
        t.fakes.clipboard->writeByOtherProgram(earlierClipboard);
        dictate(state, *t.fakes.clipboard, QStringLiteral("dictated"));
        QVERIFY(!state.isClipboardRestorePending());
        QCOMPARE(t.timers.pendingCount(), 0);
        t.timers.advance(60s);
        QCOMPARE(t.fakes.clipboard->text(), std::optional<QString>(QStringLiteral("dictated")));
    }

    void restoreWaitsTheConfiguredDelay()
    {
        TestAppState t;
        // The delay setting is in seconds: 10 gives a single pending timer of 10000 ms.
        t.fakes.settings->values.insert(QStringLiteral("clipboardRestoreDelay"), qint64(10));
        AppState &state = buildWithRestoreOn(t);
        dictate(state, *t.fakes.clipboard, QStringLiteral("dictated"));
        QCOMPARE(t.timers.pendingDelays(), QList<qint64>{10000});
    }

    // A hide of 1.25 s becomes 1250 ms: at 1249 ms the success status stands, and at 1250 ms the
    // overlay gets exactly one hide call, the status goes back to Idle and the progress to 0.
    void overlayHideAfterASuccess()
    {
        TestAppState t;
        AppState &state = t.build();
        state.setStatus(CaptureStatus::success(QStringLiteral("text")));
        state.setTranscriptionProgress(1.0);
        state.scheduleOverlayHide(1.25);
        QVERIFY(state.isOverlayHidePending());
        t.timers.advance(1249ms);
        QCOMPARE(state.status().kind(), CaptureStatus::Kind::Success);
        t.timers.advance(1ms);
        // The fake overlay must exist once the hide has fired.
        QVERIFY(t.overlay);
        QCOMPARE(t.overlay->calls, QStringList{QStringLiteral("hide")});
        QCOMPARE(state.status().kind(), CaptureStatus::Kind::Idle);
        QCOMPARE(state.transcriptionProgress(), 0.0);
    }

    // The Command hide of 0.5 s replaces the pending Dictation hide of 6 s, leaving one 500 ms
    // timer; after the cancel, 10 s pass without any overlay being made.
    void aNewScheduleReplacesThePendingHide()
    {
        TestAppState t;
        AppState &state = t.build();
        state.setStatus(CaptureStatus::error(QStringLiteral("Microphone access is required.")));
        state.scheduleOverlayHide(6.0);
        state.scheduleAgentOverlayHide(0.5);
        QCOMPARE(t.timers.pendingDelays(), QList<qint64>{500});
        state.cancelOverlayHide();
        QVERIFY(!state.isOverlayHidePending());
        t.timers.advance(10s);
        QVERIFY(!t.overlay);
    }

    // The hide timer reaches 1.25 s after recording began at 1 s; the overlay gets no hide call
    // and the status stays Recording.
    void aHideThatFiresWhileRecordingLeavesTheOverlay()
    {
        TestAppState t;
        AppState &state = t.build();
        state.setStatus(CaptureStatus::success(QStringLiteral("text")));
        state.scheduleOverlayHide(1.25);
        t.timers.advance(1s);
        state.setStatus(CaptureStatus::recording());
        t.timers.advance(1s);
        QVERIFY(!t.overlay || !t.overlay->calls.contains(QStringLiteral("hide")));
        QCOMPARE(state.status().kind(), CaptureStatus::Kind::Recording);
    }

    // Each row schedules one flow's hide, then sets the Dictation status and the Command phase
    // before the timer fires; hides says whether the overlay must get a hide call. Only the row
    // where the Command has completed and the row where the Dictation is idle and the Command
    // cancelled expect the hide.
    void oneFlowsHideLeavesTheOtherFlowsOverlay_data()
    {
        QTest::addColumn<bool>("dictationHide"); // else the Command's hide
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("phase");
        QTest::addColumn<bool>("hides");
        const int idle = int(CaptureStatus::Kind::Idle);
        const int recording = int(CaptureStatus::Kind::Recording);
        const int processing = int(CaptureStatus::Kind::Processing);
        const int error = int(CaptureStatus::Kind::Error);
        QTest::newRow("dictation hide, command generating") << true << error << int(AgentPhase::Generating) << false;
        QTest::newRow("dictation hide, command listening") << true << error << int(AgentPhase::Listening) << false;
        QTest::newRow("dictation hide, command finished") << true << error << int(AgentPhase::Completed) << true;
        QTest::newRow("command hide, dictation recording") << false << recording << int(AgentPhase::Completed) << false;
        QTest::newRow("command hide, dictation processing") << false << processing << int(AgentPhase::Error) << false;
        QTest::newRow("command hide, command loading again") << false << idle << int(AgentPhase::LoadingModel) << false;
        QTest::newRow("command hide, nothing running") << false << idle << int(AgentPhase::Cancelled) << true;
    }

    void oneFlowsHideLeavesTheOtherFlowsOverlay()
    {
        QFETCH(bool, dictationHide);
        QFETCH(int, status);
        QFETCH(int, phase);
        QFETCH(bool, hides);
        TestAppState t;
        AppState &state = t.build();
        // Both delays, 2.2 s and 1.2 s, fall inside the 3 s advance below, so the timer always
        // fires after the status and phase are set.
        if (dictationHide)
            state.scheduleOverlayHide(2.2);
        else
            state.scheduleAgentOverlayHide(1.2);
        // Idle has no case: the state keeps the status it was built with.
        switch (CaptureStatus::Kind(status)) {
        case CaptureStatus::Kind::Recording: state.setStatus(CaptureStatus::recording()); break;
        case CaptureStatus::Kind::Processing: state.setStatus(CaptureStatus::processing()); break;
        case CaptureStatus::Kind::Error: state.setStatus(CaptureStatus::error(QStringLiteral("failed"))); break;
        default: break;
        }
        state.setAgentPhase(AgentPhase(phase));
        t.timers.advance(3s);
        const bool hidden = t.overlay && t.overlay->calls.contains(QStringLiteral("hide"));
        QCOMPARE(hidden, hides);
        // A Dictation hide that leaves a Command's overlay up still ends the Dictation
        // result, so that the overlay shows the Command.
        if (dictationHide) {
            QCOMPARE(state.status().kind(), CaptureStatus::Kind::Idle);
            if (!hides)
                QVERIFY(state.overlayShowsAgent());
        }
    }

    // Each choice maps to a sound name played at volume 0.55, as the fake player records it.
    void completionSounds_data()
    {
        QTest::addColumn<int>("sound");
        QTest::addColumn<QString>("played");
        QTest::newRow("soft pop") << int(CompletionSound::SoftPop) << QStringLiteral("play Pop 0.55");
        QTest::newRow("glass chime") << int(CompletionSound::GlassChime) << QStringLiteral("play Glass 0.55");
        QTest::newRow("gentle tap") << int(CompletionSound::GentleTap) << QStringLiteral("play Tink 0.55");
    }

    void completionSounds()
    {
        QFETCH(int, sound);
        QFETCH(QString, played);
        TestAppState t;
        AppState &state = t.build();
        state.setCompletionSound(CompletionSound(sound));
        state.playCompletionSound();
        QCOMPARE(t.sounds.calls, QStringList{played});
        // A second completion while the first still plays stops the first.
        state.playCompletionSound();
        QCOMPARE(t.sounds.calls, (QStringList{played, QStringLiteral("stop"), played}));
    }

    // Sound off: no call reaches the player, and calls is cleared first so that only this call is
    // counted. Sound on with its file, Glass here, missing: the state checks for it, then falls
    // back to a beep.
    void noSoundWhenOffAndTheBellWhenMissing()
    {
        TestAppState t;
        AppState &state = t.build();
        state.setCompletionSoundEnabled(false);
        t.sounds.calls.clear();
        state.playCompletionSound();
        QVERIFY(t.sounds.calls.isEmpty());

        state.setCompletionSoundEnabled(true);
        t.sounds.missing = QStringList{QStringLiteral("Glass")};
        state.playCompletionSound();
        QCOMPARE(t.sounds.calls, (QStringList{QStringLiteral("missing Glass"), QStringLiteral("beep")}));
    }
};

QTEST_GUILESS_MAIN(AppStateTimersTest)
#include "tst_app_state_timers.moc"
