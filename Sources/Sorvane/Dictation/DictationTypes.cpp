/*
 * Holds the word tables that map each settings enumeration to its exact text, the fixed message
 * shown for each SorvaneError kind, and the name of the sound each completion choice plays. The
 * tables are constexpr arrays in an unnamed namespace. Each EnumText specialisation declared in
 * the header hands out its table, so the generic text-enum code reads and writes these words.
 */
#include "Dictation/DictationTypes.h"

namespace sorvane {

namespace {

// Each table pairs one enum value with its exact text, and the count given to TextTable is the
// number of pairs listed. A new enum case needs a row here and a higher count.
constexpr TextTable<AppSection, 4> appSections{{
    {AppSection::Home, "Home"}, {AppSection::History, "History"},
    {AppSection::Models, "Models"}, {AppSection::Settings, "Settings"}}};
constexpr TextTable<SettingsArea, 3> settingsAreas{{
    {SettingsArea::Shortcuts, "Shortcuts"}, {SettingsArea::Behaviour, "Behaviour"},
    {SettingsArea::Account, "Account"}}};
constexpr TextTable<OverlayAppearance, 3> overlayAppearances{{
    {OverlayAppearance::Automatic, "Automatic"}, {OverlayAppearance::Light, "Light"},
    {OverlayAppearance::Dark, "Dark"}}};
constexpr TextTable<OverlaySize, 2> overlaySizes{{
    {OverlaySize::Classic, "Classic"}, {OverlaySize::Mini, "Mini"}}};
constexpr TextTable<CompletionSound, 3> completionSounds{{
    {CompletionSound::SoftPop, "Soft pop"}, {CompletionSound::GlassChime, "Glass chime"},
    {CompletionSound::GentleTap, "Gentle tap"}}};

} // namespace

TextEntries<AppSection> EnumText<AppSection>::table() { return appSections; }
TextEntries<SettingsArea> EnumText<SettingsArea>::table() { return settingsAreas; }
TextEntries<OverlayAppearance> EnumText<OverlayAppearance>::table() { return overlayAppearances; }
TextEntries<OverlaySize> EnumText<OverlaySize>::table() { return overlaySizes; }
TextEntries<CompletionSound> EnumText<CompletionSound>::table() { return completionSounds; }

QString SorvaneError::message() const
{
    // Only TranscriptionFailed carries a detail. Every other kind returns its fixed sentence and
    // ignores m_detail.
    switch (m_kind) {
    case Kind::TranscriptionFailed:
        // An empty detail gets the generic text; a blank detail is shown as it is.
        return m_detail.isEmpty() ? QStringLiteral("The local transcription failed.") : m_detail;
    case Kind::NoModel:
        return QStringLiteral("Download and select a speech model first.");
    case Kind::RecorderUnavailable:
        return QStringLiteral("Sorvane could not access the microphone.");
    case Kind::EmptyTranscript:
        return QStringLiteral("No speech was detected.");
    case Kind::MissingEngine:
        return QStringLiteral("The bundled local speech engine is missing.");
    }
    // Each Kind returns inside the switch, so this empty text is reached only for a value outside
    // the enum.
    return {};
}

// The returned names differ from the table texts above: "Soft pop" plays "Pop", and "Gentle tap"
// plays "Tink".
QString soundName(CompletionSound sound)
{
    switch (sound) {
    case CompletionSound::SoftPop: return QStringLiteral("Pop");
    case CompletionSound::GlassChime: return QStringLiteral("Glass");
    case CompletionSound::GentleTap: return QStringLiteral("Tink");
    }
    // A value outside the three cases plays the same sound as GlassChime.
    return QStringLiteral("Glass");
}

} // namespace sorvane
