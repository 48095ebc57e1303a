/*
 * Tracks model downloads for the interface: which ids are running, each one's progress fraction,
 * the last failure message per id, and a revision number that changes when the set of models on
 * disk changes. beginDownload, setDownloadProgress and endDownload cover the life of one download,
 * and progress for an id that is not active is ignored. watchFolders sets up a file-system watcher
 * on the model folders and on unfinished files; any change leads to recheck, which raises the
 * revision only when presentModels differs from the last list seen. Models found on disk lose
 * their recorded failures.
 */
#include "Services/Shared/ModelDownloadStore.h"

#include <QDir>
#include <QFileSystemWatcher>

#include <algorithm>

namespace sorvane {

QVariantMap ModelDownloadStore::progressMap() const
{
    QVariantMap map;
    for (auto it = m_progress.cbegin(); it != m_progress.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

QStringList ModelDownloadStore::activeDownloadList() const
{
    // Sorted so callers always get the ids in the same order.
    QStringList ids(m_active.cbegin(), m_active.cend());
    ids.sort();
    return ids;
}

void ModelDownloadStore::beginDownload(const QString &id)
{
    m_active.insert(id);
    m_progress.insert(id, 0.0);
    // Starting again clears that id's last failure.
    const bool failedBefore = m_failures.remove(id) > 0;
    Q_EMIT activeDownloadsChanged();
    Q_EMIT progressChanged();
    if (failedBefore)
        Q_EMIT failuresChanged();
}

void ModelDownloadStore::setDownloadProgress(const QString &id, double fraction)
{
    if (!m_active.contains(id))
        return;
    // Clamped, so 1.2 is stored as 1.0 and -0.1 as 0.
    m_progress.insert(id, std::clamp(fraction, 0.0, 1.0));
    Q_EMIT progressChanged();
}

void ModelDownloadStore::endDownload(const QString &id, const QString &failure)
{
    // An id that is not running is ignored, so a second end for the same download changes nothing.
    if (!m_active.remove(id))
        return;
    m_progress.remove(id);
    if (!failure.isEmpty()) {
        m_failures.insert(id, failure);
        // The count grows with each failure and is dropped on a success.
        ++m_failedAttempts[id];
    } else {
        m_failedAttempts.remove(id);
    }
    Q_EMIT activeDownloadsChanged();
    Q_EMIT progressChanged();
    if (!failure.isEmpty())
        Q_EMIT failuresChanged();
}

void ModelDownloadStore::bumpRevision()
{
    const QStringList present = presentModels();
    // m_present is kept only while watching, since only recheck compares against it.
    if (m_watcher) {
        m_present = present;
        watchUnfinishedFiles();
    }
    forgetFailures(present);
    ++m_revision;
    Q_EMIT revisionChanged();
}

void ModelDownloadStore::forgetFailures(const QStringList &presentIDs)
{
    // A model whose files are there (put in by hand after a failed download, say) is no
    // longer broken, whatever its last download said.
    bool forgot = false;
    for (const QString &id : presentIDs) {
        // remove comes first in the expression, so it runs for every id even after one was already
        // forgotten.
        forgot = m_failures.remove(id) > 0 || forgot;
        m_failedAttempts.remove(id);
    }
    if (forgot)
        Q_EMIT failuresChanged();
}

void ModelDownloadStore::forgetFailure(const QString &id)
{
    m_failedAttempts.remove(id);
    if (m_failures.remove(id) > 0)
        Q_EMIT failuresChanged();
}

void ModelDownloadStore::watchFolders(std::function<QStringList()> folders)
{
    m_folders = std::move(folders);
    // A second call replaces the folder list but keeps the one watcher and its connections.
    if (!m_watcher) {
        m_watcher = new QFileSystemWatcher(this);
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &ModelDownloadStore::folderChanged);
        connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &ModelDownloadStore::recheck);
    }
    m_present = presentModels();
    folderChanged();
}

void ModelDownloadStore::folderChanged()
{
    if (!m_watcher)
        return;
    QStringList wanted;
    // Missing folders are left out, because a watcher cannot watch a path that does not exist.
    for (const QString &folder : m_folders())
        if (QDir(folder).exists())
            wanted.append(folder);
    const QStringList watched = m_watcher->directories();
    for (const QString &folder : watched)
        if (!wanted.contains(folder))
            m_watcher->removePath(folder);
    for (const QString &folder : wanted)
        if (!watched.contains(folder))
            m_watcher->addPath(folder);
    // A newly watched folder may already hold models, so the present list is checked at once.
    recheck();
}

void ModelDownloadStore::recheck()
{
    // Temporary files of running downloads come and go too: only a change in which
    // models are there is news.
    const QStringList present = presentModels();
    if (present != m_present) {
        bumpRevision();
    } else {
        // The watched unfinished files are brought up to date, so a new temporary file is watched
        // and a vanished one dropped.
        watchUnfinishedFiles();
        forgetFailures(present);
    }
}

void ModelDownloadStore::watchUnfinishedFiles()
{
    if (!m_watcher)
        return;
    const QStringList wanted = unfinishedFiles();
    const QStringList watched = m_watcher->files();
    for (const QString &file : watched)
        if (!wanted.contains(file))
            m_watcher->removePath(file);
    for (const QString &file : wanted)
        if (!watched.contains(file))
            m_watcher->addPath(file);
}

} // namespace sorvane
