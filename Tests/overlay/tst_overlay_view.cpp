/*
 * Qt Test cases that load the OverlayView QML item over an OverlayViewModel and check, by object
 * name, which layout and elements are shown and what text, widths, colours and waveform bar counts
 * they carry. Each case builds an OverlayScene, feeds the model either a hand-made OverlayInputs
 * through setInputs or a live AppState through setState, loads the QML, then reads item properties
 * back. Time is fake: the clock returns the scene's `now` field, so elapsed text and waveform
 * motion change only when a test moves `now` and calls tick. Most cases come as a `_data` function
 * listing rows and a test function that fetches one row at a time.
 */
#include "Kit/Palette.h"
#include "Overlay/DesktopColorScheme.h"
#include "Overlay/OverlayClock.h"
#include "Overlay/OverlayViewModel.h"
#include "QmlScene.h"
#include "TestAppState.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

using namespace sorvane;
using sorvane::test::QmlScene;
using Kind = CaptureStatus::Kind;

namespace {
// A fixed UTC instant, so time-based text is predictable; for example, the listening case starts
// recording 65 s before it and expects "1:05".
const QDateTime kStart(QDate(2026, 3, 2), QTime(9, 0, 0), QTimeZone::utc());

// The overlay view over a view model whose inputs the test sets.
struct OverlayScene {
    // Members are constructed in declaration order, and that order is needed here: `now` must
    // exist before the clock reads it, and the clock before the model that is built from it.
    QDateTime now = kStart;
    // The lambda captures `this`, so the clock always reads the `now` of the scene it was built
    // in; a test advances time by assigning `now` and then calling tick.
    OverlayClock clock{[this] { return now; }};
    OverlayViewModel model{clock};
    QmlScene scene;

    bool load()
    {
        // The QML source below refers to `overlayModel` by name, so the context property has to be
        // set before load.
        scene.setContextProperty(QStringLiteral("overlayModel"), &model);
        return scene.load("import Sorvane\nOverlayView { overlay: overlayModel }");
    }
    QString text(const char *name) const { return scene.read(QString::fromLatin1(name), "text").toString(); }
    bool shown(const char *name) const { return scene.isShown(QString::fromLatin1(name)); }
};

// Classic is the default size; the cancel shortcut name "Esc" is what the recording hint shows as
// "Esc to cancel".
OverlayInputs inputs(Kind status, OverlaySize size = OverlaySize::Classic)
{
    OverlayInputs in;
    in.status = status;
    in.overlaySize = size;
    in.cancelShortcutName = QStringLiteral("Esc");
    return in;
}
} // namespace

class OverlayViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void classicShowsTheStatus_data()
    {
        QTest::addColumn<Kind>("status");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("trailing");
        // The last column names the one trailing element expected to be visible; the loop in the
        // test checks that each of the four is shown exactly when its name matches.
        QTest::newRow("idle") << Kind::Idle << "Ready" << "Your voice stays on this computer" << "idleKeyCap";
        QTest::newRow("recording") << Kind::Recording << "Listening" << "Esc to cancel" << "recordingTrailing";
        QTest::newRow("processing") << Kind::Processing << "Transcribing" << "On-device model" << "progressTrailing";
        QTest::newRow("success") << Kind::Success << "Copied to clipboard" << "Press Ctrl+V to paste" << "trailingSymbol";
        QTest::newRow("error") << Kind::Error << "Needs attention" << "Click to see why and fix it" << "trailingSymbol";
    }
    void classicShowsTheStatus()
    {
        QFETCH(Kind, status);
        QFETCH(QString, title);
        QFETCH(QString, hint);
        QFETCH(QString, trailing);
        OverlayScene o;
        OverlayInputs in = inputs(status);
        // With the result not inserted and the paste key set to Ctrl+V, the success row expects
        // the hint "Press Ctrl+V to paste".
        in.resultInserted = false;
        in.resultPasteKeyName = QStringLiteral("Ctrl+V");
        o.model.setInputs(in);
        // The scene's errors become the failure message, so a QML load error is printed rather
        // than just failing.
        QVERIFY2(o.load(), o.scene.errors());
        QVERIFY(o.shown("classicLayout"));
        QVERIFY(!o.shown("miniLayout"));
        QCOMPARE(o.text("title"), title);
        QCOMPARE(o.text("hint"), hint);
        for (const char *element : {"idleKeyCap", "recordingTrailing", "progressTrailing", "trailingSymbol"})
            QCOMPARE(o.shown(element), trailing == QLatin1String(element));
        // The classic pill is 310 wide, and the root's implicit width is 8 more than that.
        QCOMPARE(o.scene.find("pill")->width(), 310.0);
        QCOMPARE(o.scene.root()->implicitWidth(), 318.0);
        // Nineteen bars in the classic waveform.
        QCOMPARE(o.scene.read("classicWaveform", "heights").value<QList<qreal>>().size(), 19);
    }

    void miniHasNoWords_data()
    {
        QTest::addColumn<Kind>("status");
        QTest::addColumn<QString>("element");
        // Each Mini row names the single element that stands in for words: the status icon for
        // idle, success and error, the elapsed time for recording, and progress for processing.
        QTest::newRow("idle") << Kind::Idle << "miniStatusIcon";
        QTest::newRow("recording") << Kind::Recording << "miniElapsed";
        QTest::newRow("processing") << Kind::Processing << "miniProgress";
        QTest::newRow("success") << Kind::Success << "miniStatusIcon";
        QTest::newRow("error") << Kind::Error << "miniStatusIcon";
    }
    void miniHasNoWords()
    {
        QFETCH(Kind, status);
        QFETCH(QString, element);
        OverlayScene o;
        o.model.setInputs(inputs(status, OverlaySize::Mini));
        QVERIFY2(o.load(), o.scene.errors());
        QVERIFY(o.shown("miniLayout"));
        QVERIFY(!o.shown("title"));
        // `element` is a QString here, so the scene is asked directly instead of going through the
        // const char* helper.
        QVERIFY(o.scene.isShown(element));
        QCOMPARE(o.scene.find("pill")->width(), 152.0);
        QCOMPARE(o.scene.read("miniWaveform", "heights").value<QList<qreal>>().size(), 15);
        // Only the icon rows check the icon's name, which must equal the model's miniIcon.
        if (element == QLatin1String("miniStatusIcon"))
            QCOMPARE(o.scene.read("miniStatusIcon", "name").toString(), o.model.miniIcon());
    }

    void commandPhasesUseTheCommandLayouts_data()
    {
        QTest::addColumn<AgentPhase>("phase");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("progress");
        QTest::addColumn<bool>("spins");
        // Transcribing takes transcriptionProgress (0.5 shows "50%"). Loading and writing take
        // agentProgress (0.125 is 12.5%, shown as "13%"). Done shows "100%", and cancelled and
        // error show no percentage.
        QTest::newRow("transcribing") << AgentPhase::Transcribing << "Transcribing" << "50%" << true;
        QTest::newRow("loading") << AgentPhase::LoadingModel << "Loading model" << "13%" << false;
        QTest::newRow("generating") << AgentPhase::Generating << "Writing" << "13%" << false;
        QTest::newRow("completed") << AgentPhase::Completed << "Done" << "100%" << false;
        QTest::newRow("cancelled") << AgentPhase::Cancelled << "Cancelled" << "" << false;
        QTest::newRow("error") << AgentPhase::Error << "Needs attention" << "" << false;
    }
    void commandPhasesUseTheCommandLayouts()
    {
        QFETCH(AgentPhase, phase);
        QFETCH(QString, word);
        QFETCH(QString, progress);
        QFETCH(bool, spins);
        OverlayScene o;
        // Mini is chosen, but a Command with Dictation idle shows the Command layout.
        OverlayInputs in = inputs(Kind::Idle, OverlaySize::Mini);
        in.agentPhase = phase;
        in.transcriptionProgress = 0.5;
        in.agentProgress = 0.125;
        o.model.setInputs(in);
        QVERIFY2(o.load(), o.scene.errors());
        QVERIFY(o.shown("commandCompactLayout"));
        QVERIFY(!o.shown("miniLayout"));
        QCOMPARE(o.text("phaseWord"), word);
        // The percentage is visible only for rows that give one.
        QCOMPARE(o.shown("phaseProgress"), !progress.isEmpty());
        if (!progress.isEmpty())
            QCOMPARE(o.text("phaseProgress"), progress);
        // Spinner and icon exclude each other; only the transcribing phase spins.
        QCOMPARE(o.shown("phaseSpinner"), spins);
        QCOMPARE(o.shown("phaseIcon"), !spins);
        QCOMPARE(o.shown("phaseErrorArrow"), phase == AgentPhase::Error);
        // The compact Command pill is 224 wide even though Mini was chosen.
        QCOMPARE(o.scene.find("pill")->width(), 224.0);
    }

    void phaseBadgeSymbolStaysReadable_data()
    {
        QTest::addColumn<AgentPhase>("phase");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("symbol");
        QTest::addColumn<QColor>("tint"); // the badge's colour, at 0.16
        // The signal colour is the tint expected for both writing and loading, in light and dark.
        const QColor signal = Palette::sorvaneSignal();
        // The badge is always a faint tint of the phase colour; the symbol takes that
        // colour too, but ink where it is the signal on a light pill.
        QTest::newRow("writing, light") << AgentPhase::Generating << false << QColor(Qt::black) << signal;
        // Loading on a light pill behaves like writing: black symbol over a signal tint.
        QTest::newRow("loading, light") << AgentPhase::LoadingModel << false << QColor(Qt::black) << signal;
        QTest::newRow("writing, dark") << AgentPhase::Generating << true << signal << signal;
        // Done uses system green for both symbol and tint, even on a light pill.
        QTest::newRow("done, light") << AgentPhase::Completed << false << Palette::systemGreen()
                                     << Palette::systemGreen();
    }
    void phaseBadgeSymbolStaysReadable()
    {
        QFETCH(AgentPhase, phase);
        QFETCH(bool, dark);
        QFETCH(QColor, symbol);
        QFETCH(QColor, tint);
        OverlayScene o;
        OverlayInputs in = inputs(Kind::Idle);
        in.agentPhase = phase;
        in.agentProgress = 0.125;
        in.overlayAppearance = dark ? OverlayAppearance::Dark : OverlayAppearance::Light;
        o.model.setInputs(in);
        QVERIFY2(o.load(), o.scene.errors());
        QCOMPARE(o.scene.read("phaseIcon", "color").value<QColor>(), symbol);
        const QColor fill = o.scene.read("phaseBadgeFill", "fill").value<QColor>();
        // Only RGB is compared here because the badge's alpha differs from the palette colour's;
        // the alpha is checked separately, within 0.01 of 0.16, with the actual value as the
        // failure message.
        QCOMPARE(fill.rgb(), tint.rgb());
        QVERIFY2(qAbs(fill.alphaF() - 0.16) < 0.01, qPrintable(QString::number(fill.alphaF())));
    }

    void listeningShowsTheCommandWaveform()
    {
        OverlayScene o;
        OverlayInputs in = inputs(Kind::Idle);
        in.agentPhase = AgentPhase::Listening;
        in.agentPhaseDetail = QStringLiteral("Selected text from Editor");
        // Recording began 65 s before the clock's time, so the elapsed text is 1:05.
        in.recordingStartedAt = kStart.addSecs(-65);
        o.model.setInputs(in);
        QVERIFY2(o.load(), o.scene.errors());
        QVERIFY(o.shown("commandListeningLayout"));
        QCOMPARE(o.text("commandTitle"), QStringLiteral("Command listening"));
        QCOMPARE(o.text("commandListeningDetail"), QStringLiteral("Selected text from Editor"));
        QCOMPARE(o.text("commandElapsed"), QStringLiteral("1:05"));
        QCOMPARE(o.scene.read("commandWaveform", "heights").value<QList<qreal>>().size(), 19);
    }

    void appearanceChoosesFillAndInk()
    {
        OverlayScene o;
        OverlayInputs in = inputs(Kind::Idle);
        in.overlayAppearance = OverlayAppearance::Automatic;
        o.model.setInputs(in);
        // Automatic appearance follows this flag, which is set before load so the first check sees
        // a light pill.
        o.model.setSystemDark(false);
        QVERIFY2(o.load(), o.scene.errors());
        auto fill = [&] { return o.scene.read("pill", "fill").value<QColor>(); };
        // A light pill is white (red 255) with black title ink; a dark one is black (red 0) at
        // 0.95 alpha with white ink.
        QCOMPARE(fill().red(), 255);
        QCOMPARE(o.scene.read("title", "color").value<QColor>(), QColor(Qt::black));
        // The desktop turns dark: the pill follows.
        o.model.setSystemDark(true);
        QCOMPARE(fill().red(), 0);
        QCOMPARE(fill().alphaF(), 0.95f);
        QCOMPARE(o.scene.read("title", "color").value<QColor>(), QColor(Qt::white));
        // Light forced stays light whatever the desktop does.
        in.overlayAppearance = OverlayAppearance::Light;
        // The system is still dark here, yet forcing Light gives a white fill at 0.98 alpha.
        o.model.setInputs(in);
        QCOMPARE(fill().red(), 255);
        QCOMPARE(fill().alphaF(), 0.98f);
    }

    void processingWaveMovesOnlyWithTheClock()
    {
        OverlayScene o;
        OverlayInputs in = inputs(Kind::Processing);
        in.transcriptionProgress = 0.3;
        o.model.setInputs(in);
        QVERIFY2(o.load(), o.scene.errors());
        auto heights = [&] { return o.scene.read("classicWaveform", "heights").value<QList<qreal>>(); };
        const QList<qreal> before = heights();
        // Moving the clock's time alone changes nothing; heights are recomputed only on tick.
        o.now = o.now.addMSecs(100);
        QCOMPARE(heights(), before); // no tick yet
        // The spy is made after the first read, so it counts only the frame emitted by this single
        // tick.
        QSignalSpy frames(&o.model, &OverlayViewModel::frameChanged);
        o.clock.tick();
        QCOMPARE(frames.count(), 1);
        QVERIFY(heights() != before);
        QCOMPARE(o.text("progress"), QStringLiteral("30%"));
        // From 0.984 on the indicator spins.
        in.transcriptionProgress = 0.984;
        o.model.setInputs(in);
        QVERIFY(o.shown("progressSpinner"));
        QVERIFY(!o.shown("progress"));
    }

    void followsTheApplicationState()
    {
        testing::TestAppState t;
        AppState &state = t.build();
        OverlayScene o;
        // Bound to a live state instead of setInputs, so every setter call below reaches the view
        // without reloading.
        o.model.setState(&state);
        QVERIFY2(o.load(), o.scene.errors());
        QCOMPARE(o.text("title"), QStringLiteral("Ready"));
        // The target application's name shows in the recording hint as "Into Mail".
        state.setTargetApplicationName(QStringLiteral("Mail"));
        state.setStatus(CaptureStatus::recording());
        QCOMPARE(o.text("title"), QStringLiteral("Listening"));
        QCOMPARE(o.text("hint"), QStringLiteral("Into Mail"));
        // Elapsed reads 0:00 when recording starts; after `now` moves 3 s and the clock ticks, it
        // reads 0:03.
        QCOMPARE(o.text("elapsed"), QStringLiteral("0:00"));
        o.now = o.now.addSecs(3);
        o.clock.tick();
        QCOMPARE(o.text("elapsed"), QStringLiteral("0:03"));
        state.setStatus(CaptureStatus::processing());
        state.setTranscriptionProgress(0.125);
        // A '~' is stripped so the check holds whether or not the text carries one; 0.125 shows as
        // 13%.
        QCOMPARE(o.text("progress").remove(u'~'), QStringLiteral("13%"));
        state.setOverlaySize(OverlaySize::Mini);
        QVERIFY(o.shown("miniLayout"));
        // As in the Command layout case, an idle Dictation with a Command phase shows the compact
        // Command layout even in Mini.
        state.setStatus(CaptureStatus::idle());
        state.setAgentPhase(AgentPhase::Generating);
        QVERIFY(o.shown("commandCompactLayout"));
        QCOMPARE(o.text("phaseWord"), QStringLiteral("Writing"));
    }

    void aModelMadeInQmlPreviewsTheState()
    {
        testing::TestAppState t;
        AppState &state = t.build();
        QmlScene scene(&state);
        // Here the QML creates its own OverlayViewModel and binds its state to appState, with no
        // model made in C++.
        QVERIFY2(scene.load("import Sorvane\nOverlayView { overlay: OverlayViewModel { state: appState } }"),
                 scene.errors());
        QCOMPARE(scene.read("title", "text").toString(), QStringLiteral("Ready"));
        QVERIFY(scene.isShown(QStringLiteral("classicLayout")));
        state.setOverlaySize(OverlaySize::Mini);
        QVERIFY(scene.isShown(QStringLiteral("miniLayout")));
        state.setOverlayAppearance(OverlayAppearance::Light);
        // Forcing Light turns the pill white (red 255).
        QCOMPARE(scene.read("pill", "fill").value<QColor>().red(), 255);
    }

    void desktopColorScheme_data()
    {
        QTest::addColumn<std::optional<uint>>("value");
        QTest::addColumn<bool>("dark");
        // Only a stated dark preference is dark.
        QTest::newRow("no portal") << std::optional<uint>() << false;
        QTest::newRow("no preference") << std::optional<uint>(0) << false;
        QTest::newRow("dark") << std::optional<uint>(1) << true;
        QTest::newRow("light") << std::optional<uint>(2) << false;
        QTest::newRow("unknown value") << std::optional<uint>(7) << false;
    }
    void desktopColorScheme()
    {
        QFETCH(std::optional<uint>, value);
        QFETCH(bool, dark);
        // The static check is tested alone, with no scene; an absent value and the values 0, 2 and
        // 7 all give light.
        QCOMPARE(DesktopColorScheme::isDarkScheme(value), dark);
    }

    void aClickGoesToTheState()
    {
        OverlayScene o;
        int taps = 0;
        // The tap handler runs once for each tap; no QML is loaded for this check.
        o.model.setTapHandler([&] { ++taps; });
        o.model.tap();
        QCOMPARE(taps, 1);
    }
};

// QTEST_MAIN supplies main; the moc include is needed because the Q_OBJECT class is declared in
// this .cpp.
QTEST_MAIN(OverlayViewTest)
#include "tst_overlay_view.moc"
