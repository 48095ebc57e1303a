// The settings as stored: the earlier product's copied once, every one read at start,
// and the writers that save each on assignment.

#include "State/AppState.h"

#include "Platform/SettingsStore.h"
#include "Platform/SoundPlayer.h"
#include "Support/StoredJson.h"

#include <QDateTime>
#include <algorithm>

namespace sorvane {

namespace {

// Settings keys, in the order start-up reads them.
const QString onboardingCompleteKey = QStringLiteral("onboardingComplete");
const QString selectedModelIDKey = QStringLiteral("selectedModelID");
const QString automaticPasteKey = QStringLiteral("automaticPaste");
const QString clipboardRestoreEnabledKey = QStringLiteral("clipboardRestoreEnabled");
const QString clipboardRestoreDelayKey = QStringLiteral("clipboardRestoreDelay");
const QString smartDictationKey = QStringLiteral("smartDictation");
const QString overlayAppearanceKey = QStringLiteral("overlayAppearance");
const QString overlaySizeKey = QStringLiteral("overlaySize");
const QString completionSoundKey = QStringLiteral("completionSound");
const QString completionSoundEnabledKey = QStringLiteral("completionSoundEnabled");
const QString toggleShortcutKey = QStringLiteral("toggleShortcut");
const QString pushToTalkShortcutKey = QStringLiteral("pushToTalkShortcut");
const QString cancelShortcutKey = QStringLiteral("cancelShortcut");
const QString finishShortcutKey = QStringLiteral("finishShortcut"); // older key, only read
const QString agentShortcutKey = QStringLiteral("agentShortcut");
const QString agentScreenshotShortcutKey = QStringLiteral("agentScreenshotShortcut");
const QString agentSettingsKey = QStringLiteral("agentSettings");
const QString vocabularyKey = QStringLiteral("vocabulary");
const QString accessibilityGrantSeenKey = QStringLiteral("accessibilityGrantSeen");

// Used when no model id is stored; removeModel falls back to the same "pocket" id, so a removed
// selection and a fresh start land on the same model.
const QString defaultSpeechModelID = QStringLiteral("pocket");

// Builds the built-in default shortcuts for readSettings; the label text is taken as UTF-8.
KeyboardShortcutSetting shortcut(quint32 keyCode, const char *label, bool option, bool control, bool shift)
{
    KeyboardShortcutSetting value;
    value.keyCode = keyCode;
    value.keyLabel = QString::fromUtf8(label);
    value.option = option;
    value.control = control;
    value.shift = shift;
    return value;
}

// A "boolean read": a stored Bool, or a number (non-zero is true), or a text that
// starts like "yes", "true" or a non-zero digit; anything else is false.
bool readBoolean(const SettingsStore &store, const QString &key)
{
    const auto stored = store.value(key);
    if (!stored)
        return false;
    if (const auto *flag = std::get_if<bool>(&*stored))
        return *flag;
    if (const auto *number = std::get_if<qint64>(&*stored))
        return *number != 0;
    if (const auto *number = std::get_if<double>(&*stored))
        return *number != 0;
    if (const auto *text = std::get_if<QString>(&*stored)) {
        const QString trimmed = text->trimmed();
        if (trimmed.isEmpty())
            return false;
        // " Yes" trims to "Yes" and lowers to 'y', so true; "no", "0" and "-1" are false, although
        // a stored integer -1 is true.
        const QChar first = trimmed.front().toLower();
        return first == QLatin1Char('y') || first == QLatin1Char('t') || (first >= QLatin1Char('1') && first <= QLatin1Char('9'));
    }
    return false;
}

// The stored object when it is a Bool, else the fallback.
bool readStrictBool(const SettingsStore &store, const QString &key, bool fallback)
{
    return store.boolValue(key).value_or(fallback);
}

// A "string read": a stored text, or a number in its text form.
std::optional<QString> readString(const SettingsStore &store, const QString &key)
{
    const auto stored = store.value(key);
    if (!stored)
        return std::nullopt;
    if (const auto *text = std::get_if<QString>(&*stored))
        return *text;
    if (const auto *number = std::get_if<qint64>(&*stored))
        return QString::number(*number);
    // A stored double turns into Qt's short text form, so 2.5 reads as "2.5".
    if (const auto *number = std::get_if<double>(&*stored))
        return QString::number(*number);
    return std::nullopt;
}

int clampedDelay(qint64 seconds)
{
    // The clamp runs on the 64-bit value before the narrowing cast, so a stored 10000000000
    // becomes the maximum delay instead of a wrapped int.
    return int(std::clamp<qint64>(seconds, AppState::minimumClipboardRestoreDelay, AppState::maximumClipboardRestoreDelay));
}

} // namespace

// ---- Settings: migration and reading ---------------------------------------------

void AppState::migrateLegacyPreferences()
{
    SettingsStore &target = m_services.settings;
    // The flag is written only after the copy, so a start that stops partway copies again next
    // time.
    if (target.boolValue(QString::fromLatin1(migrationFlagKey)).value_or(false))
        return;
    // The earlier product's settings are copied as they are and never changed; entries in
    // a stored form this version does not read are copied as they stand.
    if (const SettingsStore *legacy = m_services.legacySettings ? m_services.legacySettings() : nullptr) {
        for (const QString &key : legacy->keys())
            if (const auto value = legacy->value(key))
                target.setValue(key, *value);
        const QJsonObject undecoded = legacy->undecodedEntries();
        for (auto it = undecoded.constBegin(); it != undecoded.constEnd(); ++it)
            target.setUndecodedEntry(it.key(), it.value());
    }
    // Set even when there was nothing to copy, so the earlier product's file is not asked for
    // again.
    target.setValue(QString::fromLatin1(migrationFlagKey), true);
}

void AppState::readSettings()
{
    // Straight into the published storage: reading saves nothing and registers nothing.
    const SettingsStore &store = m_services.settings;
    m_onboardingComplete = readBoolean(store, onboardingCompleteKey);
    // A stored number is accepted and turned into text by readString.
    m_selectedModelID = readString(store, selectedModelIDKey).value_or(defaultSpeechModelID);
    // Unlike readBoolean, a missing or non-Bool value keeps paste on by default.
    m_automaticPaste = readStrictBool(store, automaticPasteKey, true);
    m_clipboardRestoreEnabled = readBoolean(store, clipboardRestoreEnabledKey);
    // A missing value gives 3 seconds, and a stored value outside the allowed range is clamped the
    // same way the writer does.
    m_clipboardRestoreDelay = clampedDelay(store.integerValue(clipboardRestoreDelayKey).value_or(3));
    m_smartDictationEnabled = readBoolean(store, smartDictationKey);

    // A missing key passes empty text to fromText, and any text that fromText does not accept
    // gives the fallback.
    const auto readEnum = [&store]<typename Enum>(const QString &key, Enum fallback) {
        return fromText<Enum>(readString(store, key).value_or(QString())).value_or(fallback);
    };
    m_overlayAppearance = readEnum(overlayAppearanceKey, OverlayAppearance::Dark);
    m_overlaySize = readEnum(overlaySizeKey, OverlaySize::Classic);
    m_completionSound = readEnum(completionSoundKey, CompletionSound::GlassChime);
    m_completionSoundEnabled = readStrictBool(store, completionSoundEnabledKey, true);

    // Defaults: toggle Option+Space, push-to-talk Option+Control+Space, Command
    // Option+Shift+Space, and screenshot Command with all three modifiers.
    m_toggleShortcut = KeyboardShortcutSetting::load(store, toggleShortcutKey, shortcut(49, "Space", true, false, false));
    m_pushToTalkShortcut =
        KeyboardShortcutSetting::load(store, pushToTalkShortcutKey, shortcut(49, "Space", true, true, false));
    // The older finish key is read only to seed the cancel default: a stored cancel shortcut wins,
    // then a stored finish shortcut, then Esc.
    const auto finish = KeyboardShortcutSetting::load(store, finishShortcutKey, shortcut(53, "Esc", false, false, false));
    m_cancelShortcut = KeyboardShortcutSetting::load(store, cancelShortcutKey, finish);
    m_agentShortcut = KeyboardShortcutSetting::load(store, agentShortcutKey, shortcut(49, "Space", true, false, true));
    m_agentScreenshotShortcut =
        KeyboardShortcutSetting::load(store, agentScreenshotShortcutKey, shortcut(49, "Space", true, true, true));

    // This may write to the store and post a notice, unlike the other reads here.
    readAgentSettings();

    m_vocabulary = store.stringListValue(vocabularyKey).value_or(QStringList());
    m_accessibilityGrantSeen = readBoolean(store, accessibilityGrantSeenKey);
}

void AppState::readAgentSettings()
{
    // Not const: an unreadable record is set aside and rewritten here.
    SettingsStore &store = m_services.settings;
    // Reset first, so a missing key and an unparsable document leave the defaults in place.
    m_agentSettings = AgentSettings::defaults();
    const auto bytes = store.bytesValue(agentSettingsKey);
    if (!bytes)
        return;
    const auto document = storedjson::parseDocument(*bytes);
    // fromJson must accept the whole object; any rejection falls through to the salvage path
    // below.
    if (document && document->isObject()) {
        if (auto decoded = AgentSettings::fromJson(document->object())) {
            m_agentSettings = std::move(*decoded);
            return;
        }
    }
    // A record this version cannot read (a value out of range after a downgrade, a hand
    // edit) holds the user's profiles, prompts and models: it is kept as it stands under a
    // key of its own before anything is written, what reads of it is kept, and the user
    // is told once (the record saved next is the one read).
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // The stamp resolves to seconds, so a second unreadable record in the same second gets "-2",
    // then "-3", until the key is free.
    QString asideKey = agentSettingsKey + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; store.contains(asideKey); ++n)
        asideKey = agentSettingsKey + QStringLiteral(".unreadable-") + stamp + QLatin1Char('-')
            + QString::number(n);
    // The original bytes are stored untouched, not the partly decoded record.
    store.setValue(asideKey, *bytes);
    QStringList dropped;
    // Text that does not parse, or is not an object, keeps the defaults and leaves the dropped
    // list empty.
    if (document && document->isObject())
        m_agentSettings = AgentSettings::fromJsonKeepingWhatReads(document->object(), &dropped);
    qWarning().noquote() << "The stored Command settings could not be read; kept as" << asideKey
                         << (dropped.isEmpty() ? QString() : QStringLiteral("(not read: %1)").arg(dropped.join(u", ")));
    // Written back at once, so the next start decodes this record and does not set aside another
    // copy.
    store.setValue(agentSettingsKey, storedjson::encode(m_agentSettings.toJson()));
    // The notice's destination sends a click on the overlay, through routeToErrorResolution, to
    // the Behaviour settings.
    showStoredFileNotice(QStringLiteral("The Command settings could not be read completely. What could be read is "
                                        "kept, and the stored record was set aside in the settings file as \u201c%1\u201d.")
                             .arg(asideKey),
                         ErrorResolutionDestination::commandSettings());
}

// Recorded once on the first grant; a later false never clears it, and repeated grants do not
// write again.
void AppState::rememberAccessibilityGrant(bool granted)
{
    if (!granted || m_accessibilityGrantSeen)
        return;
    m_accessibilityGrantSeen = true;
    m_services.settings.setValue(accessibilityGrantSeenKey, true);
}

// ---- Settings writers: they run on every assignment, NOTIFY only on a change --------

#define SORVANE_ASSIGN(member, value, signal)                                                                           \
    do {                                                                                                               \
        const bool changed = !(member == (value));                                                                     \
        member = (value);                                                                                              \
        if (changed)                                                                                                   \
            Q_EMIT signal();                                                                                           \
    } while (false)

void AppState::setOnboardingComplete(bool complete)
{
    // The store is written before the comparison, so an unchanged value is still saved, and only
    // the signal depends on a change.
    m_services.settings.setValue(onboardingCompleteKey, complete);
    SORVANE_ASSIGN(m_onboardingComplete, complete, onboardingCompleteChanged);
}

void AppState::setSelectedModelID(const QString &id)
{
    m_services.settings.setValue(selectedModelIDKey, id);
    SORVANE_ASSIGN(m_selectedModelID, id, selectedModelIDChanged);
    // A pending onboarding model other than this one is dropped, so watchPreferredModelDownload,
    // which checks the pending id, will not override this choice when its download ends.
    if (m_pendingPreferredSpeechModelID && *m_pendingPreferredSpeechModelID != id)
        setPendingPreferredSpeechModelID(std::nullopt);
    // Run even when the id did not change.
    updateDerivedValues();
}

void AppState::setAutomaticPaste(bool enabled)
{
    m_services.settings.setValue(automaticPasteKey, enabled);
    SORVANE_ASSIGN(m_automaticPaste, enabled, automaticPasteChanged);
}

void AppState::setClipboardRestoreEnabled(bool enabled)
{
    m_services.settings.setValue(clipboardRestoreEnabledKey, enabled);
    SORVANE_ASSIGN(m_clipboardRestoreEnabled, enabled, clipboardRestoreEnabledChanged);
}

void AppState::setClipboardRestoreDelay(int seconds)
{
    // An out-of-range value recurses once with the clamped value, which then passes this check;
    // for example, a value below the minimum is stored as the minimum.
    if (seconds < minimumClipboardRestoreDelay || seconds > maximumClipboardRestoreDelay) {
        setClipboardRestoreDelay(clampedDelay(seconds));
        return;
    }
    // Stored as a 64-bit integer, the form integerValue reads back at start.
    m_services.settings.setValue(clipboardRestoreDelayKey, qint64(seconds));
    SORVANE_ASSIGN(m_clipboardRestoreDelay, seconds, clipboardRestoreDelayChanged);
}

void AppState::setSmartDictationEnabled(bool enabled)
{
    m_services.settings.setValue(smartDictationKey, enabled);
    SORVANE_ASSIGN(m_smartDictationEnabled, enabled, smartDictationEnabledChanged);
}

void AppState::setOverlayAppearance(OverlayAppearance appearance)
{
    // Stored as text through toText, which readEnum turns back with fromText.
    m_services.settings.setValue(overlayAppearanceKey, toText(appearance));
    SORVANE_ASSIGN(m_overlayAppearance, appearance, overlayAppearanceChanged);
}

void AppState::setOverlaySize(OverlaySize size)
{
    m_services.settings.setValue(overlaySizeKey, toText(size));
    SORVANE_ASSIGN(m_overlaySize, size, overlaySizeChanged);
}

void AppState::setCompletionSound(CompletionSound sound)
{
    m_services.settings.setValue(completionSoundKey, toText(sound));
    SORVANE_ASSIGN(m_completionSound, sound, completionSoundChanged);
}

void AppState::setCompletionSoundEnabled(bool enabled)
{
    m_services.settings.setValue(completionSoundEnabledKey, enabled);
    SORVANE_ASSIGN(m_completionSoundEnabled, enabled, completionSoundEnabledChanged);
    // Turning the sound off also cuts one that is already playing.
    if (!enabled)
        m_services.sounds.stop();
}

void AppState::setToggleShortcut(const KeyboardShortcutSetting &value)
{
    // Like the other shortcut writers, this re-registers hot keys on every call, whether or not
    // the value changed.
    value.save(m_services.settings, toggleShortcutKey);
    SORVANE_ASSIGN(m_toggleShortcut, value, toggleShortcutChanged);
    updateDerivedValues();
    refreshHotKeys();
}

void AppState::setPushToTalkShortcut(const KeyboardShortcutSetting &value)
{
    value.save(m_services.settings, pushToTalkShortcutKey);
    SORVANE_ASSIGN(m_pushToTalkShortcut, value, pushToTalkShortcutChanged);
    updateDerivedValues();
    refreshHotKeys();
}

void AppState::setCancelShortcut(const KeyboardShortcutSetting &value)
{
    value.save(m_services.settings, cancelShortcutKey);
    SORVANE_ASSIGN(m_cancelShortcut, value, cancelShortcutChanged);
    updateDerivedValues();
    refreshHotKeys();
}

void AppState::setAgentShortcut(const KeyboardShortcutSetting &value)
{
    value.save(m_services.settings, agentShortcutKey);
    SORVANE_ASSIGN(m_agentShortcut, value, agentShortcutChanged);
    updateDerivedValues();
    refreshHotKeys();
}

void AppState::setAgentScreenshotShortcut(const KeyboardShortcutSetting &value)
{
    value.save(m_services.settings, agentScreenshotShortcutKey);
    SORVANE_ASSIGN(m_agentScreenshotShortcut, value, agentScreenshotShortcutChanged);
    updateDerivedValues();
    refreshHotKeys();
}

// The one-step form: store and publish, then re-register hot keys at once.
void AppState::setAgentSettings(const AgentSettings &settings)
{
    // Stores and publishes the record but leaves hot keys alone, so callers that type several
    // edits can refresh once at the end.
    typeAgentSettings(settings);
    finishTypingAgentSettings();
}

void AppState::typeAgentSettings(const AgentSettings &settings)
{
    // Encoding a record of plain values cannot fail here, so the record is always stored.
    m_services.settings.setValue(agentSettingsKey, storedjson::encode(settings.toJson()));
    // Marks that hot keys are out of date until finishTypingAgentSettings runs.
    m_agentSettingsTyped = true;
    SORVANE_ASSIGN(m_agentSettings, settings, agentSettingsChanged);
    updateDerivedValues();
}

void AppState::finishTypingAgentSettings()
{
    // Clears the mark as it reads it: a finish with no typing since the last one does nothing, and
    // two finishes after one edit refresh only once.
    if (!std::exchange(m_agentSettingsTyped, false))
        return;
    refreshHotKeys();
}

void AppState::setVocabulary(const QStringList &terms)
{
    // addVocabulary hands in the already sorted list, and removeVocabulary hands in the list
    // without the term; both are saved whole.
    m_services.settings.setValue(vocabularyKey, terms);
    SORVANE_ASSIGN(m_vocabulary, terms, vocabularyChanged);
}

#undef SORVANE_ASSIGN

} // namespace sorvane
