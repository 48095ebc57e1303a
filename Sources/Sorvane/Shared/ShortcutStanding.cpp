/*
 * Turns the results of registering the global shortcuts into the short texts their recorders and
 * rows show. systemReason puts the system's refusal into words, and leftToTheDesktop and
 * namesHolder recognise those exact words again, so any change of wording there must change the
 * checks too. refusal and clashNote rank shortcuts with equal keys by slot order, with the
 * earliest holding the keys, and indexOf finds a slot by its recorder.
 */
#include "Shared/ShortcutStanding.h"

#include <QLocale>

namespace sorvane::ShortcutStanding {

QString systemReason(HotKeyError error)
{
    switch (error.kind()) {
    case HotKeyError::Kind::Unavailable:
        return QStringLiteral("Bind it in your desktop\u2019s keyboard settings");
    case HotKeyError::Kind::UnknownKey:
        return QStringLiteral("Not a key of this keyboard");
    case HotKeyError::Kind::AlreadyRegistered:
        return QStringLiteral("Already used by another shortcut");
    case HotKeyError::Kind::TakenByAnotherClient:
        return QStringLiteral("In use by another program");
    case HotKeyError::Kind::NotBound:
        // Who holds the keys instead is what the user looks for in the desktop's settings.
        return error.holder().isEmpty() ? QStringLiteral("Not bound by the desktop")
                                         : QStringLiteral("Used by ") + error.holder();
    }
    // Reached only for a kind outside the listed cases, which gives an empty reason.
    return {};
}

bool leftToTheDesktop(const QString &reason)
{
    // The match is case-sensitive: "Already used by Dictate" does not start with "Used by ", so a
    // clash among the program's own shortcuts never counts as the desktop's.
    return reason == systemReason(HotKeyError::Kind::NotBound) || reason.startsWith(QLatin1String("Used by "));
}

QString inSentence(const QString &reason)
{
    // Lower-cased at its first letter only: a reason may name a program or a shortcut.
    return reason.isEmpty() ? reason : reason.at(0).toLower() + reason.mid(1);
}

namespace {
bool namesHolder(const QString &reason)
{
    // True only for the "Used by X" form, where the desktop named a holder; the plain not-bound
    // wording names none.
    return leftToTheDesktop(reason) && reason != systemReason(HotKeyError::Kind::NotBound);
}
} // namespace

QString keysStanding(const QString &combination, const QString &reason)
{
    // Example: ("Ctrl+Q", "Already used by Dictate") gives "Ctrl+Q: already used by Dictate".
    return namesHolder(reason) ? combination + QStringLiteral(" is ") + inSentence(reason)
                               : combination + QStringLiteral(": ") + inSentence(reason);
}

QString rowNote(const ShortcutSlot &slot, const QString &reason)
{
    // The refusal comes back unchanged unless it names a holder. In that case the slot's own keys
    // are put in front of it.
    return namesHolder(reason) ? keysStanding(slot.shortcut.displayName(), reason) : reason;
}

namespace {

bool valid(const QList<ShortcutSlot> &slots, qsizetype index)
{
    return index >= 0 && index < slots.size();
}

// The first slot before `index` with the same keys: the one that holds them.
qsizetype holderOf(const QList<ShortcutSlot> &slots, qsizetype index)
{
    // Only earlier slots are scanned, so the first of several equal shortcuts gets -1, meaning it
    // holds the keys itself.
    for (qsizetype i = 0; i < index; ++i)
        if (slots[i].shortcut == slots[index].shortcut)
            return i;
    return -1;
}

} // namespace

QString refusal(const QList<ShortcutSlot> &slots, qsizetype index)
{
    if (!valid(slots, index))
        return {};
    const ShortcutSlot &slot = slots[index];
    // The system's own reason comes first: where another program holds the keys, so would
    // it against the earlier of ours.
    if (slot.systemRefusal && slot.systemRefusal->kind() != HotKeyError::Kind::AlreadyRegistered)
        return systemReason(*slot.systemRefusal);
    // A system AlreadyRegistered gives way to the name of an earlier slot with the same keys, as
    // in "Already used by Dictate". When no such slot exists, the system's general wording is used
    // below.
    if (const qsizetype holder = holderOf(slots, index); holder >= 0)
        return QStringLiteral("Already used by ") + slots[holder].name;
    if (slot.systemRefusal)
        return systemReason(*slot.systemRefusal);
    return {};
}

QString clashNote(const QList<ShortcutSlot> &slots, qsizetype index)
{
    // A shortcut that does not work has no clash note, even when later slots share its keys.
    if (!valid(slots, index) || !refusal(slots, index).isEmpty())
        return {};
    QStringList losers;
    for (qsizetype i = index + 1; i < slots.size(); ++i)
        if (slots[i].shortcut == slots[index].shortcut && holderOf(slots, i) == index)
            losers.append(slots[i].name);
    if (losers.isEmpty())
        return {};
    return QStringLiteral("Also set for ") + QLocale(QLocale::English).createSeparatedList(losers)
        + (losers.size() == 1 ? QStringLiteral(", which no longer works") : QStringLiteral(", which no longer work"));
}

qsizetype indexOf(const QList<ShortcutSlot> &slots, const QString &recorder)
{
    // The first slot with this recorder wins.
    for (qsizetype i = 0; i < slots.size(); ++i)
        if (slots[i].recorder == recorder)
            return i;
    return -1;
}

} // namespace sorvane::ShortcutStanding
