/*
 * Turns dictation history items and command conversations into one list of display rows, and
 * builds the texts shown around that list. mergedHistoryEntries converts every dictation and every
 * conversation into a row, then orders all rows by date, newest first. filteredHistoryEntries
 * narrows that list to a search. The timestamp helpers derive their date and time formats from the
 * locale's own formats on each call, and historyEmptyLine picks the line shown when no row is
 * left.
 */
#include "HistoryEntry.h"

#include "Shared/ShortcutStanding.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>

namespace sorvane {

HistoryEntry HistoryEntry::fromDictation(const HistoryItem &item)
{
    return {Kind::Dictation, item.id, item.createdAt, item.text,
            item.modelName() + QStringLiteral(" · ") + item.durationLabel()};
}

HistoryEntry HistoryEntry::fromConversation(const AgentConversation &conversation)
{
    // A conversation sorts by updatedAt rather than by when it began, so one continued today moves
    // above older dictations.
    return {Kind::Command, conversation.id, conversation.updatedAt, conversationEntryText(conversation),
            conversationEntryDetail(conversation)};
}

QString conversationEntryText(const AgentConversation &conversation)
{
    // A pasted text that is missing or empty is passed over. After it, the newest assistant
    // message wins, and with neither the conversation's title is shown.
    if (conversation.lastPastedText && !conversation.lastPastedText->isEmpty())
        return *conversation.lastPastedText;
    for (auto message = conversation.messages.crbegin(); message != conversation.messages.crend(); ++message)
        if (message->role == AgentMessageRole::Assistant)
            return message->text;
    return conversation.title;
}

QString conversationEntryDetail(const AgentConversation &conversation)
{
    // For example, three messages in "Editor" with the failure "timeout" give "Command · in Editor
    // · 3 turns · no answer: timeout". An empty application name reads "another app".
    const QString application = conversation.targetApplicationName.isEmpty()
                                    ? QStringLiteral("another app")
                                    : conversation.targetApplicationName;
    // Counts every message whatever its role. Only a count of exactly one takes the singular
    // "turn".
    const qsizetype turns = conversation.messages.size();
    QString detail = QStringLiteral("Command · in ") + application + QStringLiteral(" · ") + QString::number(turns)
                     + (turns == 1 ? QStringLiteral(" turn") : QStringLiteral(" turns"));
    if (conversation.failure)
        detail += QStringLiteral(" · no answer: ") + *conversation.failure;
    return detail;
}

namespace {

// `forEachItem` calls its argument with each dictation, newest first.
template <typename ForEachItem>
QList<HistoryEntry> mergedEntries(qsizetype itemCount, ForEachItem forEachItem,
                                  const QList<AgentConversation> &conversations)
{
    QList<HistoryEntry> entries;
    // Each dictation and each conversation becomes exactly one entry, so this reserves the final
    // size.
    entries.reserve(itemCount + conversations.size());
    // Rows of one model and one rounded length say the same: their detail is kept once.
    QHash<QString, QString> details;
    // The hash maps each detail text to the first copy seen, and later equal details are replaced
    // by that copy. Through QString's implicit sharing, many rows then hold one buffer instead of
    // one each.
    forEachItem([&](const HistoryItem &item) {
        HistoryEntry entry = HistoryEntry::fromDictation(item);
        const auto known = details.constFind(entry.detail);
        if (known != details.constEnd())
            entry.detail = *known;
        else
            details.insert(entry.detail, entry.detail);
        entries.append(std::move(entry));
    });
    for (const AgentConversation &conversation : conversations)
        entries.append(HistoryEntry::fromConversation(conversation));
    // The stable sort keeps equal dates in append order, dictations before conversations. On a
    // tie, the dictation row therefore comes first.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const HistoryEntry &a, const HistoryEntry &b) { return a.date > b.date; });
    return entries;
}

} // namespace

QList<HistoryEntry> mergedHistoryEntries(const QList<HistoryItem> &items,
                                         const QList<AgentConversation> &conversations)
{
    return mergedEntries(
        items.size(),
        [&](const auto &each) {
            for (const HistoryItem &item : items)
                each(item);
        },
        conversations);
}

QList<HistoryEntry> mergedHistoryEntries(const HistoryRecords &records,
                                         const QList<AgentConversation> &conversations)
{
    // Walks the records' pieces through forEach, so no intermediate QList of items is built.
    return mergedEntries(records.size(), [&](const auto &each) { records.forEach(each); }, conversations);
}

bool historyEntryMatches(const HistoryEntry &entry, const QString &search)
{
    // A case-insensitive substring match on the row's text or its detail. An empty search matches
    // every entry.
    return search.isEmpty() || entry.text.contains(search, Qt::CaseInsensitive)
           || entry.detail.contains(search, Qt::CaseInsensitive);
}

QList<HistoryEntry> filteredHistoryEntries(const QList<HistoryEntry> &entries, const QString &search)
{
    // An empty search returns the list as given, without walking it.
    if (search.isEmpty())
        return entries;
    QList<HistoryEntry> kept;
    for (const HistoryEntry &entry : entries)
        if (historyEntryMatches(entry, search))
            kept.append(entry);
    return kept;
}

QString abbreviatedDateFormat(const QLocale &locale)
{
    // The locale's long date, less its weekday, with the month abbreviated: Qt has no
    // medium date style of its own.
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Removes the four-d weekday field together with the comma (Latin or Arabic) and spaces
    // joining it to the rest, whether it leads or trails. For example, "dddd, MMMM d, yyyy"
    // becomes "MMMM d, yyyy", and the next step makes it "MMM d, yyyy".
    static const QRegularExpression weekday(QStringLiteral("d{4}[,،]?\\s*|\\s*[,،]?\\s*d{4}"));
    format.remove(weekday);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    // Trims spaces the removal may leave at either end.
    return format.trimmed();
}

QString shortTimeFormat(const QLocale &locale)
{
    // Some locales' short time (the C locale's "HH:mm:ss") keeps the seconds; the row
    // shows hours and minutes only.
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // Drops the seconds field with its separator: "HH:mm:ss" becomes "HH:mm", and "h:mm:ss AP"
    // becomes "h:mm AP".
    static const QRegularExpression seconds(QStringLiteral("[:.]s{1,2}"));
    format.remove(seconds);
    return format;
}

QString historyTimestampLabel(const QDateTime &date, const QDateTime &now, const QLocale &locale,
                              const QTimeZone &timeZone)
{
    // Both the entry's time and now are moved into the given zone before their days are compared,
    // so "today" follows that zone. Today shows the time, the day before shows "Yesterday", and
    // any other day, including a later one, shows the shortened date.
    const QDateTime local = date.toTimeZone(timeZone);
    const QDate today = now.toTimeZone(timeZone).date();
    if (local.date() == today)
        return locale.toString(local.time(), shortTimeFormat(locale));
    if (local.date() == today.addDays(-1))
        return QStringLiteral("Yesterday");
    return locale.toString(local.date(), abbreviatedDateFormat(locale));
}

QString historyEmptyLine(const QString &search, const QString &toggleDisplayName, bool globalShortcutsAvailable,
                         const QString &toggleRefusal, const QString &toggleCommand)
{
    // The checks run in order: a search with no hits, no global shortcuts at all, a refused
    // Dictate shortcut, keys not yet reported, then the named shortcut. The first that applies
    // decides the line.
    if (!search.isEmpty())
        return QStringLiteral("Try a different word.");
    if (!globalShortcutsAvailable)
        return QStringLiteral("Bind it in your desktop\u2019s keyboard settings (") + toggleCommand
            + QStringLiteral("), or start dictation on Home or from the tray menu, to capture your first thought.");
    if (!toggleRefusal.isEmpty()) {
        // A shortcut that does nothing is not named as the way in. Where the desktop holds
        // the keys, they are bound there, not recorded here.
        const bool heldByDesktop = ShortcutStanding::leftToTheDesktop(toggleRefusal);
        return QStringLiteral("The Dictate shortcut is unavailable (") + ShortcutStanding::inSentence(toggleRefusal)
            + QStringLiteral("): start dictation on Home or from the tray menu to capture your first thought, or ")
            + (heldByDesktop ? QStringLiteral("bind it in your desktop\u2019s keyboard settings.")
                             : QStringLiteral("record another shortcut in Settings \u203a Shortcuts."));
    }
    // Keys the desktop has not reported yet are not guessed.
    if (toggleDisplayName.isEmpty())
        return QStringLiteral("Start dictation on Home or from the tray menu to capture your first thought.");
    // For example, the display name "Ctrl+Space" gives "Press Ctrl+Space from any app to capture
    // your first thought."
    return QStringLiteral("Press ") + toggleDisplayName + QStringLiteral(" from any app to capture your first thought.");
}

} // namespace sorvane
