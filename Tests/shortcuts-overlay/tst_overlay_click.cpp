/*
 * Each row puts the state into one case (a dictation recording, a transcription, a listening
 * command, or one of two failures) and sets a pending notice that leads to the dictation models.
 * It then draws a real overlay panel over that state and clicks the centre of its pill. The tap
 * handler counts the tap and passes it on to handleOverlayTap. Only a failing pill may select the
 * Models section, raise the window and dismiss the state's own overlay. Any other pill must leave
 * the section, windows, overlay, status, notice and cancel key as they were.
 */
#include "Overlay/OverlayClock.h"
#include "Overlay/OverlayPanelController.h"
#include "Overlay/OverlayViewModel.h"
#include "QmlScene.h"
#include "Services/Shell/HotKeyManager.h"
#include "TestAppState.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;
using sorvane::test::QmlScene;

namespace {

// The five cases a row can put on the pill; the last two show a failure.
enum class Showing { DictationRecording, DictationTranscribing, CommandListening, DictationError, CommandError };

} // namespace

// Registered so the enum can travel in a QTest data column and come back out through QFETCH.
Q_DECLARE_METATYPE(Showing)

// A click on the real pill over the real state, while a notice of a stored file is
// pending (a set-aside history, say): only a pill that itself shows a failure leads away.
class OverlayClickTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aClickActsOnlyOnAPillThatShowsAFailure_data()
    {
        // The title is the text the visible title item must show; "acts" says whether the click
        // must lead to the notice's destination.
        QTest::addColumn<Showing>("showing");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("acts");
        QTest::newRow("Dictation recording") << Showing::DictationRecording << "Listening" << false;
        QTest::newRow("Dictation transcribing") << Showing::DictationTranscribing << "Transcribing" << false;
        QTest::newRow("Command listening") << Showing::CommandListening << "Command listening" << false;
        // Both failure rows expect the same title; only the state set in the switch below tells
        // them apart.
        QTest::newRow("Dictation failed") << Showing::DictationError << "Needs attention" << true;
        QTest::newRow("Command failed") << Showing::CommandError << "Needs attention" << true;
    }
    void aClickActsOnlyOnAPillThatShowsAFailure()
    {
        QFETCH(Showing, showing);
        QFETCH(QString, title);
        QFETCH(bool, acts);

        // The model file is placed before build(), so the state is built with it on disk; the
        // recording row then checks that toggling really starts a recording.
        TestAppState t;
        t.placeSpeechModelFile(QStringLiteral("pocket"));
        AppState &state = t.build();
        switch (showing) {
        case Showing::DictationRecording:
            state.toggleRecording();
            QCOMPARE(state.status().kind(), CaptureStatus::Kind::Recording);
            break;
        case Showing::DictationTranscribing:
            state.setStatus(CaptureStatus::processing());
            break;
        case Showing::CommandListening:
            state.setAgentPhase(AgentPhase::Listening);
            break;
        case Showing::DictationError:
            state.setStatus(CaptureStatus::error(QStringLiteral("The speech engine stopped.")));
            break;
        case Showing::CommandError:
            state.setAgentPhase(AgentPhase::Error);
            break;
        }
        // Set in every row: a pill that does not act must leave it pending, and one that acts must
        // follow it to the Models section.
        state.setErrorResolution(ErrorResolution(QStringLiteral("The history file could not be read."),
                                                 ErrorResolutionDestination::dictationModels()));
        // The state's own overlay is a recording stand-in; the pill drawn here is the real one.
        OverlayClock clock;
        OverlayPanelController pill(state, state.defaults(), OverlayPanelController::Options{&clock, false});
        int taps = 0;
        // Counting before forwarding lets the test wait for the click to arrive, whatever
        // handleOverlayTap then does.
        pill.viewModel().setTapHandler([&] {
            ++taps;
            state.handleOverlayTap();
        });
        pill.show();
        QVERIFY(QTest::qWaitForWindowExposed(pill.window()));
        // The state's overlay is shown here so that, after an acting click, presented turning
        // false proves it was dismissed.
        QVERIFY(state.overlayController());
        state.overlayController()->show();
        // Cleared so that only window calls made by the click are checked.
        t.windows.calls.clear();
        const auto statusBefore = state.status().kind();
        const AppSection sectionBefore = state.selectedSection();
        // Taken before the click, so the non-acting branch can check that the click left the grab
        // unchanged.
        const bool cancelGrabbed = t.fakes.hotKeys->registration(HotKeyManager::CancelId) != nullptr;

        // The pill shows the case the row names.
        QQuickItem *shownTitle = nullptr;
        // The names cover the dictation and command layouts; if more than one is visible, the last
        // one found is kept.
        for (const char *name : {"title", "commandTitle", "phaseWord"})
            if (auto *item = qobject_cast<QQuickItem *>(
                    QmlScene::findObject(pill.window()->contentItem(), QString::fromLatin1(name)));
                item && item->isVisible())
                shownTitle = item;
        QVERIFY(shownTitle);
        QCOMPARE(shownTitle->property("text").toString(), title);

        // pillRect() is in window coordinates, so its centre is passed to the window as it stands.
        QTest::mouseClick(pill.window(), Qt::LeftButton, {}, pill.pillRect().center());
        // Waits up to 10000 ms for the click to reach the handler, and requires exactly one tap.
        QTRY_COMPARE_WITH_TIMEOUT(taps, 1, 10000);

        // The acting branch returns early; the checks after it apply only to pills that show no
        // failure.
        if (acts) {
            QCOMPARE(state.selectedSection(), AppSection::Models);
            QVERIFY(t.windows.calls.contains(QStringLiteral("raise")));
            QVERIFY(!t.overlay->presented);
            return;
        }
        QCOMPARE(state.selectedSection(), sectionBefore);
        QVERIFY(t.windows.calls.isEmpty());
        QVERIFY(t.overlay->presented);
        QCOMPARE(state.status().kind(), statusBefore);
        // The notice must still be pending, since nothing acted on it.
        QVERIFY(state.errorResolution());
        // A recording goes on, its cancel key still grabbed.
        QCOMPARE(t.fakes.hotKeys->registration(HotKeyManager::CancelId) != nullptr, cancelGrabbed);
        // Only the recording row also requires that the cancel key was grabbed and that audio
        // input is still running.
        if (showing == Showing::DictationRecording) {
            QVERIFY(cancelGrabbed);
            QVERIFY(t.fakes.audioInput->running);
        }
    }
};

QTEST_MAIN(OverlayClickTest)
#include "tst_overlay_click.moc"
