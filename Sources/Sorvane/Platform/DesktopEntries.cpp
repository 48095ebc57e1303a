/*
 * Turns what a window says about itself into an application name people know, using the installed
 * desktop files. loadDesktopEntries walks the application folders, and parseDesktopEntry keeps
 * only visible Application entries with their localized Name and StartupWMClass. applicationName
 * matches a window's hints against that list in a fixed order. InstalledApplicationNames caches
 * the list and reads it again only when a lookup falls back to the window class and the list has
 * grown stale.
 */
#include "DesktopEntries.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QSet>
#include <QStandardPaths>

namespace sorvane {

namespace {

const DesktopEntry *findEntry(const QList<DesktopEntry> &entries, auto &&matches)
{
    // The first match in list order wins, so an earlier folder's entry beats a later one. The
    // pointer points into `entries` and is valid only while that list is unchanged.
    for (const DesktopEntry &entry : entries)
        if (matches(entry))
            return &entry;
    return nullptr;
}

bool sameText(const QString &a, const QString &b)
{
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

QString lastIdComponent(const QString &id)
{
    // Keeps the part after the last dot, so "org.gnome.gedit" gives "gedit". An id without dots is
    // returned whole.
    return id.section(QLatin1Char('.'), -1);
}

// Unescapes the few escapes a desktop file's string values may hold.
QString unescaped(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out.append(c);
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's': out.append(QLatin1Char(' ')); break;
        case 'n': out.append(QLatin1Char('\n')); break;
        case 't': out.append(QLatin1Char('\t')); break;
        case 'r': out.append(QLatin1Char('\r')); break;
        // Any other escaped character stands for itself, so a doubled backslash gives one
        // backslash.
        default: out.append(next); break;
        }
    }
    return out;
}

} // namespace

QString applicationName(const QList<DesktopEntry> &entries, const WindowNameHints &hints)
{
    QString desktopId = hints.desktopId;
    if (desktopId.endsWith(QLatin1String(".desktop")))
        desktopId.chop(8);
    desktopId = desktopId.section(QLatin1Char('/'), -1);

    const DesktopEntry *found = nullptr;
    if (!desktopId.isEmpty()) {
        found = findEntry(entries, [&](const DesktopEntry &e) { return e.id == desktopId; });
        if (!found)
            found = findEntry(entries, [&](const DesktopEntry &e) { return sameText(e.id, desktopId); });
    }
    // Tries the class, then the instance. An empty class ends this pass without trying the
    // instance.
    for (const QString &name : {hints.windowClass, hints.windowInstance}) {
        if (found || name.isEmpty())
            break;
        found = findEntry(entries, [&](const DesktopEntry &e) { return sameText(e.startupWmClass, name); });
    }
    // As a last resort, accepts a class or instance equal to the whole id or to its last part, so
    // class "Gedit" finds org.gnome.gedit through "gedit".
    for (const QString &name : {hints.windowClass, hints.windowInstance}) {
        if (found || name.isEmpty())
            break;
        found = findEntry(entries, [&](const DesktopEntry &e) {
            return sameText(e.id, name) || sameText(lastIdComponent(e.id), name);
        });
    }
    // A matched entry without a Name still falls back to the window class, then to the instance.
    if (found && !found->name.isEmpty())
        return found->name;
    if (!hints.windowClass.isEmpty())
        return hints.windowClass;
    return hints.windowInstance;
}

DesktopEntry parseDesktopEntry(const QString &id, const QByteArray &contents, const QString &locale)
{
    // For "de_DE.UTF-8@euro", language is "de" and withCountry is "de_DE". Name[de_DE] beats
    // Name[de], which beats Name.
    const QString language = locale.section(QLatin1Char('_'), 0, 0);
    const QString withCountry = locale.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    QString name, nameInLanguage, nameInLocale, wmClass, type;
    bool hidden = false;
    bool inMainGroup = false;
    for (const QByteArray &rawLine : contents.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Only keys of the [Desktop Entry] group count; Name keys in any other group are
            // ignored.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // A line with no '=' (-1) or an empty key (0) is skipped. A repeated key keeps its last
        // value.
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = unescaped(line.mid(equals + 1).trimmed());
        if (key == QLatin1String("Name"))
            name = value;
        else if (!language.isEmpty() && key == QLatin1String("Name[") + language + QLatin1Char(']'))
            nameInLanguage = value;
        else if (!withCountry.isEmpty() && key == QLatin1String("Name[") + withCountry + QLatin1Char(']'))
            nameInLocale = value;
        else if (key == QLatin1String("StartupWMClass"))
            wmClass = value;
        else if (key == QLatin1String("Type"))
            type = value;
        else if (key == QLatin1String("Hidden"))
            hidden = value == QLatin1String("true");
    }
    // An entry is hidden only by the exact value "true". Any Type other than "Application" also
    // yields the empty entry.
    if (hidden || type != QLatin1String("Application"))
        return {};
    DesktopEntry entry;
    entry.id = id;
    entry.name = !nameInLocale.isEmpty() ? nameInLocale : !nameInLanguage.isEmpty() ? nameInLanguage : name;
    entry.startupWmClass = wmClass;
    return entry;
}

QList<DesktopEntry> loadDesktopEntries(const QStringList &applicationFolders, const QString &locale)
{
    QList<DesktopEntry> entries;
    QSet<QString> seen; // an earlier folder's file, even a hidden one, masks later ones
    for (const QString &folder : applicationFolders) {
        const QDir base(folder);
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QString id = base.relativeFilePath(path);
            // A file under a subfolder gets its relative path as id, with '-' for '/', so
            // "kde/foo.desktop" becomes "kde-foo".
            id.chop(8);
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seen.contains(id))
                continue;
            // The id is marked seen before the file is read, so an unreadable, oversized (over 1
            // MiB) or hidden file still masks the same id in later folders.
            seen.insert(id);
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly) || file.size() > 1024 * 1024)
                continue;
            DesktopEntry entry = parseDesktopEntry(id, file.readAll(), locale);
            if (!entry.id.isEmpty())
                entries.append(entry);
        }
    }
    return entries;
}

void InstalledApplicationNames::load()
{
    m_entries = loadDesktopEntries(QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation),
                                   QLocale::system().name());
    m_age.start();
}

QString InstalledApplicationNames::nameFor(const WindowNameHints &hints)
{
    if (!m_age.isValid())
        load();
    QString name = applicationName(m_entries, hints);
    // A result equal to the class or the instance is taken to mean that no desktop file was found.
    const bool fellBack = name == hints.windowClass || name == hints.windowInstance;
    // For example, a program installed after the first load gives its class name. Once the list is
    // over 30 s old it is read again and the lookup is repeated once; load() restarts m_age, so
    // this happens at most once per interval.
    if (fellBack && m_age.elapsed() > refreshIntervalMs) {
        load();
        name = applicationName(m_entries, hints);
    }
    return name;
}

} // namespace sorvane
