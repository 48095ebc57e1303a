/*
 * Keeps an OverlayInputs snapshot in step with AppState and publishes it to QML through properties
 * that OverlayPresentation computes. setState wires AppState's signals to readState, which
 * rebuilds the snapshot whole, while recorder samples patch only the samples field. Two signals
 * split the work: changed covers values that move with the state or the colour scheme, and
 * frameChanged covers bar heights, elapsed time and the spinner, which also follow each clock
 * tick. setInputs detaches from the state so tests can drive the snapshot directly. The recording
 * start time is the one field carried from one snapshot to the next.
 */
#include "OverlayViewModel.h"

#include "State/AppState.h"
#include "DesktopColorScheme.h"
#include "Kit/Palette.h"
#include "OverlayClock.h"

#include <cmath>

namespace sorvane {

namespace P = OverlayPresentation;

OverlayViewModel::OverlayViewModel(OverlayClock &clock, QObject *parent) : QObject(parent), m_clock(clock)
{
    // A tick only refreshes the frame-bound properties; the snapshot itself stays the same.
    connect(&m_clock, &OverlayClock::ticked, this, &OverlayViewModel::frameChanged);
}

// The constructor QML uses: the preview draws the pill as the desktop would show it.
OverlayViewModel::OverlayViewModel(QObject *parent)
    : QObject(parent), m_ownClock(std::make_unique<OverlayClock>()), m_clock(*m_ownClock)
{
    connect(&m_clock, &OverlayClock::ticked, this, &OverlayViewModel::frameChanged);
    // Only this constructor follows the desktop scheme by itself. One built with an outside clock
    // waits for setSystemDark or followDesktopColorScheme.
    followDesktopColorScheme();
}

OverlayViewModel::~OverlayViewModel() = default;

void OverlayViewModel::setState(AppState *state)
{
    // Checked before m_state is replaced, so stateChanged fires only for a real change. The
    // connections are still rebuilt when the same state is set again, which never leaves duplicate
    // connections.
    const bool differs = state != m_state;
    for (const auto &connection : std::as_const(m_stateConnections))
        disconnect(connection);
    m_stateConnections.clear();
    m_state = state;
    if (differs)
        Q_EMIT stateChanged();
    if (!state)
        return;
    // Every followed signal triggers a full reread. The connections are kept so the next setState
    // can cut exactly these.
    auto follow = [this, state](auto signal) {
        m_stateConnections << connect(state, signal, this, &OverlayViewModel::readState);
    };
    follow(&AppState::statusChanged);
    follow(&AppState::agentPhaseChanged);
    follow(&AppState::agentPhaseDetailChanged);
    follow(&AppState::agentProgressChanged);
    follow(&AppState::transcriptionProgressChanged);
    follow(&AppState::targetApplicationNameChanged);
    follow(&AppState::cancelShortcutChanged);
    follow(&AppState::shortcutStandingChanged);
    follow(&AppState::desktopTriggersChanged);
    follow(&AppState::selectedModelChanged);
    follow(&AppState::selectedAgentModelChanged);
    follow(&AppState::overlaySizeChanged);
    follow(&AppState::overlayAppearanceChanged);
    // Samples update only their field and emit frameChanged, not changed, so text-bound properties
    // are not re-evaluated.
    m_stateConnections << connect(&state->recorder(), &AudioRecorder::samplesChanged, this, [this] {
        if (m_state)
            m_inputs.samples = m_state->recorder().samples();
        Q_EMIT frameChanged();
    });
    // An initial read, so the overlay shows the state before any of its signals fire.
    readState();
}

void OverlayViewModel::readState()
{
    if (!m_state)
        return;
    const AppState &state = *m_state;
    // Built from defaults each time, so a field the state no longer fills, such as
    // selectedAgentModelName after the model is deselected, returns to empty.
    OverlayInputs inputs;
    inputs.status = state.status().kind();
    inputs.agentPhase = state.agentPhase();
    inputs.agentPhaseDetail = state.agentPhaseDetail();
    inputs.agentProgress = state.agentProgress();
    inputs.transcriptionProgress = state.transcriptionProgress();
    inputs.resultInserted = state.lastDictationInserted();
    inputs.resultPasteKeyName = state.lastDictationPasteKeyName();
    inputs.statusMessage = state.status().text();
    inputs.targetApplicationName = state.targetApplicationName();
    inputs.cancelShortcutName = state.cancelKeys();
    inputs.selectedModel = state.selectedModel();
    if (const auto agentModel = state.selectedAgentModel())
        inputs.selectedAgentModelName = agentModel->name;
    inputs.overlaySize = state.overlaySize();
    inputs.overlayAppearance = state.overlayAppearance();
    inputs.samples = state.recorder().samples();
    // AppState holds no start time, so the previous one is carried over and noteRecordingStart
    // then keeps, sets or clears it.
    inputs.recordingStartedAt = m_inputs.recordingStartedAt;
    m_inputs = inputs;
    noteRecordingStart();
    Q_EMIT changed();
    Q_EMIT frameChanged();
}

// The elapsed time counts from the moment a recording (of a dictation or of a spoken
// instruction) began to be shown.
void OverlayViewModel::noteRecordingStart()
{
    const bool recording =
        m_inputs.status == CaptureStatus::Kind::Recording || m_inputs.agentPhase == AgentPhase::Listening;
    // Example: when recording begins the start is set to now, rereads during the recording keep
    // it, and the first reread outside recording clears it, so the next recording counts from
    // zero.
    if (!recording)
        m_inputs.recordingStartedAt.reset();
    else if (!m_inputs.recordingStartedAt)
        m_inputs.recordingStartedAt = m_clock.now();
}

void OverlayViewModel::setInputs(const OverlayInputs &inputs)
{
    // Dropping the state first stops its signals from overwriting the hand-set inputs.
    // recordingStartedAt is taken as given here, not derived.
    setState(nullptr);
    m_inputs = inputs;
    Q_EMIT changed();
    Q_EMIT frameChanged();
}

void OverlayViewModel::setSystemDark(bool dark)
{
    // An unchanged value emits nothing.
    if (m_systemDark == dark)
        return;
    m_systemDark = dark;
    Q_EMIT changed();
}

void OverlayViewModel::followDesktopColorScheme()
{
    // Keeps the model from connecting to the shared scheme a second time.
    if (m_colorScheme)
        return;
    m_colorScheme = &DesktopColorScheme::shared();
    setSystemDark(m_colorScheme->isDark());
    connect(m_colorScheme, &DesktopColorScheme::changed, this, [this] { setSystemDark(m_colorScheme->isDark()); });
}

QString OverlayViewModel::layoutName() const
{
    switch (layout()) {
    case OverlayLayout::Classic: return QStringLiteral("classic");
    case OverlayLayout::Mini: return QStringLiteral("mini");
    case OverlayLayout::CommandListening: return QStringLiteral("commandListening");
    case OverlayLayout::CommandCompact: return QStringLiteral("commandCompact");
    }
    // Fallback for a value outside the enum.
    return QStringLiteral("classic");
}

bool OverlayViewModel::isDark() const
{
    return P::usesDarkAppearance(m_inputs.overlayAppearance, m_systemDark);
}

QColor OverlayViewModel::ink() const
{
    return isDark() ? QColor(Qt::white) : QColor(Qt::black);
}

QString OverlayViewModel::trailing() const
{
    switch (P::classicTrailing(m_inputs.status)) {
    case ClassicTrailing::KeyCap: return QStringLiteral("keyCap");
    case ClassicTrailing::ElapsedAndKeyCap: return QStringLiteral("elapsedAndKeyCap");
    case ClassicTrailing::Progress: return QStringLiteral("progress");
    case ClassicTrailing::Symbol: return QStringLiteral("symbol");
    }
    // Fallback for a value outside the enum.
    return QStringLiteral("keyCap");
}

QString OverlayViewModel::miniTrailing() const
{
    // Only recording and processing differ; idle, success and error all show the symbol.
    if (m_inputs.status == CaptureStatus::Kind::Recording)
        return QStringLiteral("elapsed");
    if (m_inputs.status == CaptureStatus::Kind::Processing)
        return QStringLiteral("progress");
    return QStringLiteral("symbol");
}

QString OverlayViewModel::progressText() const
{
    std::optional<SpeechEngine> engine;
    // With no selected model the engine stays empty, so the label has no tilde.
    if (m_inputs.selectedModel)
        engine = m_inputs.selectedModel->engine;
    return P::progressLabel(m_inputs.transcriptionProgress, engine);
}

QColor OverlayViewModel::agentColor() const
{
    switch (P::agentPhaseColour(m_inputs.agentPhase)) {
    case PhaseColour::Signal: return Palette::sorvaneSignal();
    case PhaseColour::Green: return Palette::systemGreen();
    case PhaseColour::Red: return Palette::systemRed();
    case PhaseColour::Secondary: {
        QColor secondary = ink();
        // Cancelled is drawn in the ink at 55% opacity, so it follows the dark or light pill.
        secondary.setAlphaF(0.55f);
        return secondary;
    }
    }
    return Palette::sorvaneSignal();
}

QColor OverlayViewModel::agentSymbolColor() const
{
    // The signal yellow is not readable on a white pill.
    const bool signalOnLight = !isDark() && P::agentPhaseColour(m_inputs.agentPhase) == PhaseColour::Signal;
    return signalOnLight ? ink() : agentColor();
}

bool OverlayViewModel::agentShowsErrorArrow() const
{
    // agentProgressLabel has no label for Error, so this holds whenever the phase is Error.
    return m_inputs.agentPhase == AgentPhase::Error && !P::agentProgressLabel(m_inputs);
}

QList<qreal> OverlayViewModel::barHeights() const
{
    const double seconds = P::secondsSinceReferenceDate(m_clock.now());
    switch (layout()) {
    // Classic and command listening use 19 bars up to 35 high and mini uses 15 bars up to 27; the
    // compact command pill draws no bars.
    case OverlayLayout::Classic: return P::liveBarHeights(19, 35, m_inputs.status, m_inputs.samples, seconds);
    case OverlayLayout::Mini: return P::liveBarHeights(15, 27, m_inputs.status, m_inputs.samples, seconds);
    case OverlayLayout::CommandListening: return P::agentBarHeights(19, 35, m_inputs.samples);
    case OverlayLayout::CommandCompact: return {};
    }
    return {};
}

qreal OverlayViewModel::barWidth() const
{
    // The mini pill uses narrower bars.
    return layout() == OverlayLayout::Mini ? 1.8 : 2.0;
}

qreal OverlayViewModel::barSpacing() const
{
    // The mini pill uses tighter gaps between bars.
    return layout() == OverlayLayout::Mini ? 2.4 : 2.6;
}

QString OverlayViewModel::elapsed() const
{
    // Computed from the clock's current time on each read, which is why it is tied to
    // frameChanged.
    return P::elapsedLabel(m_inputs.recordingStartedAt, m_clock.now());
}

qreal OverlayViewModel::spinnerTurn() const
{
    // One turn a second, in steps of the clock.
    const double seconds = P::secondsSinceReferenceDate(m_clock.now());
    // The fractional part of the seconds: 12.25 s gives a quarter turn.
    return seconds - std::floor(seconds);
}

void OverlayViewModel::tap()
{
    // A test handler replaces the state's handling entirely. With neither set, a tap does nothing.
    if (m_tapHandler)
        m_tapHandler();
    else if (m_state)
        m_state->handleOverlayTap();
}

} // namespace sorvane
