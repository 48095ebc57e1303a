/*
 * Turns an OverlayInputs snapshot into everything the overlay pill draws: its layout and size, its
 * words for Dictation and Command phases, symbol names, colour roles, percentages, bar heights and
 * elapsed text. The functions keep no state of their own beyond a constant reference date, so the
 * view model can call them on every property read or clock tick. layout() is the hub: panelSize,
 * accessibleText and the view model's bar choices branch on it. It puts a running Command ahead of
 * Dictation only while Dictation is idle.
 */
#include "OverlayPresentation.h"

#include "Dictation/TranscriptionProgressEstimator.h"

#include <QTimeZone>
#include <algorithm>
#include <cmath>

namespace sorvane::OverlayPresentation {

using Kind = CaptureStatus::Kind;

OverlayLayout layout(const OverlayInputs &inputs)
{
    // A Command takes the pill only while Dictation is idle. Its listening phase gets the
    // full-size layout and every other phase the compact one; otherwise the user's overlay size
    // decides.
    if (inputs.overlayShowsAgent())
        return inputs.agentPhase == AgentPhase::Listening ? OverlayLayout::CommandListening
                                                           : OverlayLayout::CommandCompact;
    return inputs.overlaySize == OverlaySize::Mini ? OverlayLayout::Mini : OverlayLayout::Classic;
}

QSize pillSize(OverlayLayout layout)
{
    switch (layout) {
    case OverlayLayout::Classic:
    // Command listening shares the classic size, so moving between those two layouts never resizes
    // the pill.
    case OverlayLayout::CommandListening:
        return {310, 56};
    case OverlayLayout::Mini:
        return {152, 36};
    case OverlayLayout::CommandCompact:
        return {224, 40};
    }
    // Reached only for a value outside the listed enumerators; it falls back to the classic size.
    return {310, 56};
}

QSize panelSize(const OverlayInputs &inputs)
{
    // Example: the mini layout gives 152×36 plus 8×8, a 160×44 window.
    return pillSize(layout(inputs)) + QSize(8, 8);
}

QString title(const OverlayInputs &inputs)
{
    switch (inputs.status) {
    case Kind::Idle: return QStringLiteral("Ready");
    case Kind::Recording: return QStringLiteral("Listening");
    case Kind::Processing: return QStringLiteral("Transcribing");
    // The success title follows whether the text really went into the target, not whether pasting
    // was requested.
    case Kind::Success: return inputs.resultInserted ? QStringLiteral("Pasted") : QStringLiteral("Copied to clipboard");
    case Kind::Error: return QStringLiteral("Needs attention");
    }
    return {};
}

QString secondaryLabel(const OverlayInputs &inputs)
{
    switch (inputs.status) {
    case Kind::Idle:
        return QStringLiteral("Your voice stays on this computer");
    case Kind::Recording:
        // A known target application takes priority over the cancel hint.
        if (!inputs.targetApplicationName.isEmpty())
            return QStringLiteral("Into ") + inputs.targetApplicationName;
        // No key is named that would not cancel.
        if (inputs.cancelShortcutName.isEmpty())
            return QStringLiteral("Your voice stays on this computer");
        // With "Esc" this reads "Esc to cancel".
        return inputs.cancelShortcutName + QStringLiteral(" to cancel");
    case Kind::Processing:
        // Without a selected speech model a generic label is shown; otherwise the model's name and
        // organization are joined by a middle dot.
        if (!inputs.selectedModel)
            return QStringLiteral("On-device model");
        return inputs.selectedModel->name + QStringLiteral(" · ") + inputs.selectedModel->organization;
    case Kind::Success:
        // Says what was done, whatever the automatic-paste setting asked for.
        if (inputs.resultInserted)
            return QStringLiteral("Copied and inserted");
        // The user is told to press a key only when some key can paste the clipboard into the
        // target.
        if (!inputs.resultPasteKeyName.isEmpty())
            return QStringLiteral("Press ") + inputs.resultPasteKeyName + QStringLiteral(" to paste");
        return QStringLiteral("Not inserted");
    case Kind::Error:
        return QStringLiteral("Click to see why and fix it");
    }
    return {};
}

ClassicTrailing classicTrailing(Kind status)
{
    switch (status) {
    case Kind::Idle: return ClassicTrailing::KeyCap;
    case Kind::Recording: return ClassicTrailing::ElapsedAndKeyCap;
    case Kind::Processing: return ClassicTrailing::Progress;
    case Kind::Success:
    case Kind::Error: return ClassicTrailing::Symbol;
    }
    return ClassicTrailing::KeyCap;
}

QString classicTrailingSymbol(Kind status)
{
    // Idle, recording and processing have no trailing symbol, so they get an empty name.
    if (status == Kind::Success)
        return QStringLiteral("checkmark");
    if (status == Kind::Error)
        return QStringLiteral("arrow.up.right");
    return {};
}

QString miniStatusIcon(Kind status)
{
    switch (status) {
    case Kind::Idle: return QStringLiteral("waveform");
    case Kind::Recording: return QStringLiteral("circle.fill");
    case Kind::Processing: return QStringLiteral("ellipsis");
    case Kind::Success: return QStringLiteral("checkmark");
    case Kind::Error: return QStringLiteral("arrow.up.right");
    }
    return {};
}

QString miniStatusIcon(const OverlayInputs &inputs)
{
    // Only a success that was copied but not inserted differs from the per-status icon; every
    // other case defers to the status overload.
    if (inputs.status == Kind::Success && !inputs.resultInserted)
        return QStringLiteral("doc.on.doc");
    return miniStatusIcon(inputs.status);
}

QString accessibleText(const OverlayInputs &inputs)
{
    // The text follows the layout, so a screen reader hears what the pill shows: Command phases
    // replace the dictation title and hint.
    switch (layout(inputs)) {
    case OverlayLayout::Classic:
    case OverlayLayout::Mini:
        return title(inputs) + QStringLiteral(". ") + secondaryLabel(inputs);
    case OverlayLayout::CommandListening:
        return QStringLiteral("Command listening. ") + agentDetail(inputs);
    case OverlayLayout::CommandCompact:
        // Example: Generating with no writing model selected reads "Writing. Local model".
        return agentPhaseWord(inputs.agentPhase) + QStringLiteral(". ") + agentDetail(inputs);
    }
    return {};
}

QString accessibleDescription(const OverlayInputs &inputs)
{
    // A description comes only from an error in the flow the pill currently shows. A Command takes
    // it from the phase detail, Dictation from the status text.
    if (inputs.overlayShowsAgent())
        return inputs.agentPhase == AgentPhase::Error ? inputs.agentPhaseDetail : QString();
    return inputs.status == Kind::Error ? inputs.statusMessage : QString();
}

QString agentPhaseWord(AgentPhase phase)
{
    switch (phase) {
    case AgentPhase::Idle: return QStringLiteral("Ready");
    case AgentPhase::Listening: return QStringLiteral("Listening");
    case AgentPhase::Transcribing: return QStringLiteral("Transcribing");
    case AgentPhase::LoadingModel: return QStringLiteral("Loading model");
    case AgentPhase::Generating: return QStringLiteral("Writing");
    case AgentPhase::Completed: return QStringLiteral("Done");
    case AgentPhase::Cancelled: return QStringLiteral("Cancelled");
    case AgentPhase::Error: return QStringLiteral("Needs attention");
    }
    return {};
}

QString agentDetail(const OverlayInputs &inputs)
{
    switch (inputs.agentPhase) {
    case AgentPhase::Transcribing:
        return QStringLiteral("Speech to text");
    case AgentPhase::Generating:
        // Falls back to a generic label when no writing model is selected.
        return inputs.selectedAgentModelName.value_or(QStringLiteral("Local model"));
    case AgentPhase::Error:
        return QStringLiteral("Click to see why and fix it");
    default:
        // Other phases, including Listening and LoadingModel, show whatever detail the state
        // supplied, which may be empty.
        return inputs.agentPhaseDetail;
    }
}

QString agentPhaseIcon(AgentPhase phase)
{
    switch (phase) {
    case AgentPhase::Completed: return QStringLiteral("checkmark");
    case AgentPhase::Cancelled: return QStringLiteral("xmark");
    case AgentPhase::Error: return QStringLiteral("exclamationmark");
    // Idle, Listening, Transcribing, LoadingModel and Generating all share the working symbol.
    default: return QStringLiteral("wand.and.stars");
    }
}

PhaseColour agentPhaseColour(AgentPhase phase)
{
    switch (phase) {
    case AgentPhase::Completed: return PhaseColour::Green;
    case AgentPhase::Cancelled: return PhaseColour::Secondary;
    case AgentPhase::Error: return PhaseColour::Red;
    default: return PhaseColour::Signal;
    }
}

bool agentPhaseShowsSpinner(AgentPhase phase)
{
    // Loading the model and generating are left out, so there the badge shows the phase symbol
    // while agentProgressLabel gives their percentage.
    return phase == AgentPhase::Idle || phase == AgentPhase::Listening || phase == AgentPhase::Transcribing;
}

std::optional<QString> agentProgressLabel(const OverlayInputs &inputs)
{
    switch (inputs.agentPhase) {
    // Transcription and the agent report progress separately; loading and generating both read the
    // agent's.
    case AgentPhase::Transcribing: return percentage(inputs.transcriptionProgress);
    case AgentPhase::LoadingModel:
    case AgentPhase::Generating: return percentage(inputs.agentProgress);
    // Completed is pinned to 100% whatever agentProgress last held.
    case AgentPhase::Completed: return QStringLiteral("100%");
    // Idle, Listening, Cancelled and Error have no label; agentShowsErrorArrow relies on Error
    // having none.
    default: return std::nullopt;
    }
}

QString percentage(double progress)
{
    // NaN or infinite progress reads as 0% rather than being formatted as nan or inf.
    if (!std::isfinite(progress))
        return QStringLiteral("0%");
    // Products such as 0.145 × 100 land a hair below the half they mean; a nudge far
    // below one percent keeps them on the side a person would round to.
    const double scaled = progress * 100.0;
    // Example: 0.125 scales to 12.5, plus 1e-9, and rounds to 13. The nudge takes the sign of the
    // value, so -0.125 rounds to -13. Nothing clamps the range, so 1.5 gives "150%".
    const double rounded = std::round(scaled + std::copysign(1e-9, scaled));
    // Formatted as a double: a cast to an integer type is undefined for values beyond
    // its range. Adding 0 turns a rounded -0 into 0.
    return QString::number(rounded + 0.0, 'f', 0) + QLatin1Char('%');
}

QString progressLabel(double progress, std::optional<SpeechEngine> engine)
{
    // Comparing an empty optional with the enum is false, so the tilde appears only when the
    // Parakeet engine is known to be selected.
    const QString prefix = engine == SpeechEngine::Parakeet ? QStringLiteral("~") : QString();
    return prefix + percentage(progress);
}

bool transcriptionShowsSpinner(double progress)
{
    // The threshold is TranscriptionProgressEstimator::cap itself, so changing that constant moves
    // this switch point too.
    return progress >= TranscriptionProgressEstimator::cap;
}

double level(int index, int count, const QList<double> &samples)
{
    const qsizetype c = samples.size();
    // With no samples every bar gets the same small level, so recording bars stay just above their
    // 1.5 floor.
    if (c == 0)
        return 0.015;
    // The last count samples map onto the bars. With 30 samples and 19 bars, bar 0 reads sample 11
    // and bar 18 reads sample 29. With 5 samples, bars 0–4 read samples 0–4 and every later bar
    // repeats sample 4 through the c - 1 clamp.
    const qsizetype position = std::min<qsizetype>(std::max<qsizetype>(c - count, 0) + index, c - 1);
    // The outer max keeps the index from going negative.
    return samples.at(std::max<qsizetype>(position, 0));
}

double barHeight(int index, int count, double maximumHeight, Kind status, const QList<double> &samples,
                 double seconds)
{
    const double h = maximumHeight;
    switch (status) {
    case Kind::Recording:
        // Maps a level of 0 to 1 onto 1.5 to h, so silence still draws a stub.
        return (h - 1.5) * level(index, count, samples) + 1.5;
    case Kind::Processing:
        // A travelling sine wave: index offsets the phase of each bar and seconds moves it over
        // time. Heights span 1.5 to 1.5 + 0.82h.
        return h * 0.82 * (std::sin(index * 0.66 + seconds * 2.6) + 1) * 0.5 + 1.5;
    case Kind::Success: {
        // Taking count as at least 1 keeps the division below away from zero.
        const double n = std::max(count, 1);
        // A fixed tent peaked at the middle bar. With 19 bars the centre is 9, so bar 9 gets the
        // full h and bar 0 gets h × (1 − 9/19) ≈ 0.53h, never below 0.12h or 1.5.
        return std::max(1.5, h * std::max(0.12, 1 - std::abs(index - (count - 1) * 0.5) / n));
    }
    case Kind::Idle:
    case Kind::Error:
        // Bars 0, 3, 6 and so on are tall and the rest short, a resting pattern that ignores the
        // samples.
        return index % 3 == 0 ? 7.0 : 2.5;
    }
    return 2.5;
}

QList<double> liveBarHeights(int count, double maximumHeight, Kind status, const QList<double> &samples,
                             double seconds)
{
    QList<double> heights;
    // A negative count reserves nothing and the loop runs zero times, so the list is empty.
    heights.reserve(std::max(count, 0));
    for (int i = 0; i < count; ++i)
        heights << barHeight(i, count, maximumHeight, status, samples, seconds);
    return heights;
}

QList<double> agentBarHeights(int count, double maximumHeight, const QList<double> &samples)
{
    QList<double> heights;
    heights.reserve(std::max(count, 0));
    for (int i = 0; i < count; ++i)
        heights << (maximumHeight - 1.5) * level(i, count, samples) + 1.5;
    return heights;
}

double secondsSinceReferenceDate(const QDateTime &time)
{
    // Built once. msecsTo compares instants, so the result does not depend on the zone of time.
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    // Dividing by 1000.0 keeps fractions of a second, which the processing wave and the spinner
    // turn depend on.
    return reference.msecsTo(time) / 1000.0;
}

QString elapsedLabel(const std::optional<QDateTime> &startedAt, const QDateTime &now)
{
    if (!startedAt)
        return RecordingDurationFormatter::label(0);
    const double elapsed = startedAt->msecsTo(now) / 1000.0;
    // A start later than now would give a negative difference, which is clamped to 0.
    return RecordingDurationFormatter::label(std::max(0.0, elapsed));
}

bool usesDarkAppearance(OverlayAppearance appearance, bool systemIsDark)
{
    switch (appearance) {
    case OverlayAppearance::Dark: return true;
    case OverlayAppearance::Light: return false;
    case OverlayAppearance::Automatic: return systemIsDark;
    }
    // Fallback for a value outside the enum: the system scheme decides.
    return systemIsDark;
}

} // namespace sorvane::OverlayPresentation
