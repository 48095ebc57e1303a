#pragma once

#include "Platform/HotKeyBackend.h"
#include "Shared/KeyboardShortcutSetting.h"

#include <QList>
#include <QString>
#include <optional>

namespace sorvane {

// One global shortcut as the settings name it, with the system's answer to its last
// registration.
struct ShortcutSlot {
    // Which recorder of Settings > Shortcuts sets it: "toggle", "pushToTalk", "agent",
    // "agentScreenshot", "cancel", or "profile:" and the profile's id.
    QString recorder;
    QString name; // the setting's title there ("Dictate", a profile's name)
    KeyboardShortcutSetting shortcut;
    // Why the system refused it when it was last registered; none when it was not.
    std::optional<HotKeyError> systemRefusal;

    friend bool operator==(const ShortcutSlot &, const ShortcutSlot &) = default;
};

// Whether a global shortcut works, and what its recorder says. `slots` are the shortcuts
// in the order they are registered: Dictate, Push to talk, Command, Command with
// screenshot (while registered), the profiles, and Cancel last (it is grabbed only while
// something runs, over the others). Of two with the same keys the earlier holds them.
namespace ShortcutStanding {

// Why the shortcut at `index` does not work, in a few words ("In use by another
// program", "Already used by Dictate"); empty when it works.
QString refusal(const QList<ShortcutSlot> &slots, qsizetype index);
// For the recorder of a shortcut that works: the later shortcuts that lost their keys to
// it ("Also set for Command, which no longer works"); empty when none did.
QString clashNote(const QList<ShortcutSlot> &slots, qsizetype index);
// The system's refusal in a few words for the shortcut's row and Home ("Used by KRunner"
// where the desktop left it without keys and says who holds them).
QString systemReason(HotKeyError error);
// Whether a refusal (as systemReason() words it) is the desktop's, which left the shortcut
// without keys: they are given in the desktop's settings, not recorded here.
bool leftToTheDesktop(const QString &reason);
// A refusal within a sentence: "used by KRunner", "in use by another program".
QString inSentence(const QString &reason);
// The keys with their standing: "Alt+Space is used by KRunner" where the desktop named
// who holds them, else "Alt+Space: not bound by the desktop".
QString keysStanding(const QString &combination, const QString &reason);
// What a shortcut's row says under it: where the desktop named who holds the keys, the
// keys with their holder, since the row shows no keys of its own then; else the refusal.
QString rowNote(const ShortcutSlot &slot, const QString &reason);
// The index of the slot set by this recorder; -1 for none.
qsizetype indexOf(const QList<ShortcutSlot> &slots, const QString &recorder);

} // namespace ShortcutStanding
} // namespace sorvane
