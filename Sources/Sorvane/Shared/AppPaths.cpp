/*
 * Builds every data and settings path of the program from the writable data location. It also
 * moves an earlier data folder into the current root, creates the working folders and tightens
 * permissions when the program starts. Each path is a plain string joined with '/' and is worked
 * out again on every call. Migration renames the earlier root whole when the new root is missing.
 * Otherwise it merges entry by entry through moveNoReplace, so no item already at the destination
 * is replaced. secureAtStart walks both roots with lstat, sets folders to 0700 and regular files
 * to 0600, and deletes leftover save copies.
 */
#include "Shared/AppPaths.h"

#include "Support/SafePath.h"
#include "Support/StoredJson.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvane {

namespace {

// Joins with a single '/' and does no cleaning, so an empty a gives "/b" and a trailing slash on a
// gives a doubled one.
QString join(const QString &a, const QString &b)
{
    return a + QLatin1Char('/') + b;
}

QString systemError(const QString &what, const QString &path, int error)
{
    // Reads like: Could not move “/x/a”: No such file or directory. The wording after the colon
    // comes from strerror in the local encoding.
    return QStringLiteral("%1 \u201c%2\u201d: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(error)));
}

// lstat: a symbolic link is a leaf, never followed.
enum class Entry { Missing, Folder, Other };
Entry entryAt(const QString &path)
{
    struct stat info {};
    // Any lstat failure counts as Missing, not only an absent entry, so callers treat an
    // unreadable path as absent.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return Entry::Missing;
    return S_ISDIR(info.st_mode) ? Entry::Folder : Entry::Other;
}

// Moves without ever replacing an existing destination.
Result<Done, QString> moveNoReplace(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    // With RENAME_NOREPLACE the kernel itself refuses with EEXIST when the destination exists, so
    // the check and the move happen as one step.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return Done{};
    // errno is saved at once because entryAt and rename below may overwrite it.
    const int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // The file system lacks RENAME_NOREPLACE: check, then rename.
        if (entryAt(to) != Entry::Missing)
            return systemError(QStringLiteral("Could not move to"), to, EEXIST);
        if (::rename(source.constData(), target.constData()) == 0)
            return Done{};
        return systemError(QStringLiteral("Could not move"), from, errno);
    }
    // Any other failure, EEXIST included, is reported against the source path.
    return systemError(QStringLiteral("Could not move"), from, error);
}

Result<Done, QString> mergeContents(const QString &source, const QString &destination)
{
    QDir dir(source);
    if (!dir.exists())
        return systemError(QStringLiteral("Could not read"), source, ENOENT);
    // Hidden and system entries are listed too, so dotfiles move with the rest. Sorting by name
    // fixes the merge order, and with it which failure is met first.
    const QStringList children =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : children) {
        const QString child = join(source, name);
        const QString target = join(destination, name);
        // Both sides use lstat, so a link that points at a folder is an Other leaf and is never
        // merged into.
        const Entry childEntry = entryAt(child);
        const Entry targetEntry = entryAt(target);
        // Two real folders merge recursively, and a missing target receives the item whole. For
        // example, with source {x, y} and destination {y}, x moves and the source's y stays where
        // it is unless both y are folders.
        if (childEntry == Entry::Folder && targetEntry == Entry::Folder) {
            auto merged = mergeContents(child, target);
            if (!merged)
                return merged;
        } else if (targetEntry == Entry::Missing) {
            auto moved = moveNoReplace(child, target);
            if (!moved)
                return moved;
        }
        // Otherwise the destination keeps its own item and this one stays behind.
    }
    // The source folder is removed only when nothing was left behind. Otherwise it keeps the items
    // that clashed, and the call still succeeds.
    if (QDir(source).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (::rmdir(QFile::encodeName(source).constData()) != 0)
            return systemError(QStringLiteral("Could not remove"), source, errno);
    }
    return Done{};
}

} // namespace

QString AppPaths::dataHome()
{
    // On Linux this is $XDG_DATA_HOME, or ~/.local/share when that is unset.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString AppPaths::root() { return join(dataHome(), QStringLiteral("Sorvane")); }
QString AppPaths::models() { return join(root(), QStringLiteral("Models")); }
QString AppPaths::agentModels() { return join(root(), QStringLiteral("AgentModels")); }
QString AppPaths::agentData() { return join(root(), QStringLiteral("Agent")); }
QString AppPaths::agentAttachments() { return join(agentData(), QStringLiteral("Attachments")); }
QString AppPaths::agentConversations() { return join(agentData(), QStringLiteral("conversations.json")); }
QString AppPaths::agentSessions() { return join(agentData(), QStringLiteral("sessions.sqlite")); }
QString AppPaths::customAgentModels() { return join(agentData(), QStringLiteral("custom-models.json")); }
QString AppPaths::recordings() { return join(root(), QStringLiteral("Recordings")); }
QString AppPaths::temporaryRecordings() { return join(root(), QStringLiteral("TemporaryRecordings")); }
QString AppPaths::history() { return join(root(), QStringLiteral("history.json")); }
QString AppPaths::configRoot()
{
    return join(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation), QStringLiteral("Sorvane"));
}

bool AppPaths::makePrivatePath(const QString &path) { return sorvane::makePrivatePath(path); }

bool AppPaths::isLeftOverSaveCopy(const QString &fileName)
{
    // Only the name our saves give their copy: a user's "history.json.backup" is theirs.
    return storedjson::isSaveCopyName(fileName);
}

namespace {

// lstat throughout: a link is never followed, nor its target changed.
void tighten(const QString &folder, int depth)
{
    const QByteArray encoded = QFile::encodeName(folder);
    struct stat info {};
    // A path that is missing, or that is not a real folder (a link to one included), is left
    // untouched along with everything below it.
    if (::lstat(encoded.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return;
    // Only the nine permission bits are compared with 0700.
    if ((info.st_mode & 0777) != 0700)
        ::chmod(encoded.constData(), 0700);
    // Past depth 32 this folder is still tightened, but its contents are not walked, which bounds
    // the recursion.
    if (depth > 32)
        return;
    const QStringList children =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : children) {
        const QString child = join(folder, name);
        const QByteArray childName = QFile::encodeName(child);
        struct stat entry {};
        if (::lstat(childName.constData(), &entry) != 0)
            continue;
        if (S_ISDIR(entry.st_mode)) {
            tighten(child, depth + 1);
        } else if (S_ISREG(entry.st_mode)) {
            // Leftover save copies are deleted rather than tightened. Only regular files reach
            // this check, so a folder or link with such a name is kept.
            if (AppPaths::isLeftOverSaveCopy(name)) {
                ::unlink(childName.constData());
                continue;
            }
            if ((entry.st_mode & 0777) != 0600)
                ::chmod(childName.constData(), 0600);
        }
    }
}

} // namespace

void AppPaths::secureAtStart()
{
    for (const QString &folder : {root(), configRoot()}) {
        // Each root is created first so that tighten has a folder to walk.
        makePrivatePath(folder);
        tighten(folder, 0);
    }
}

Result<Done, QString> AppPaths::migrate(const QString &legacyRoot, const QString &newRoot)
{
    // Only a real folder counts as the earlier root. A missing path, or a file or link of that
    // name, means there is nothing to migrate, and the call succeeds.
    const Entry legacy = entryAt(legacyRoot);
    if (legacy == Entry::Missing)
        return Done{};
    if (legacy != Entry::Folder)
        return Done{}; // a stray file or link of that name is not the earlier folder
    // When the new root is absent, the whole earlier folder is taken over in one no-replace
    // rename. When it exists, the two are merged.
    if (entryAt(newRoot) == Entry::Missing)
        return moveNoReplace(legacyRoot, newRoot);
    return mergeContents(legacyRoot, newRoot);
}

Result<Done, QString> AppPaths::prepare()
{
    // Migration runs before any working folder is made, so root() is usually still missing and the
    // earlier folder is renamed whole.
    auto migrated = migrate(join(dataHome(), QStringLiteral("Brivel Plus")), root());
    if (!migrated)
        return migrated;
    const QString folders[] = {models(), agentModels(), agentData(), agentAttachments(),
                               recordings(), temporaryRecordings()};
    for (const QString &folder : folders) {
        // errno is cleared first so that a value left by an earlier call is not reported. When
        // makePrivatePath fails without setting it, EIO is reported instead.
        errno = 0;
        if (!makePrivatePath(folder))
            return systemError(QStringLiteral("Could not create"), folder, errno ? errno : EIO);
    }
    return Done{};
}

} // namespace sorvane
