#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>

class QFileSystemWatcher;

namespace sorvane {

// What both model stores publish of their downloads: which are running, the fraction
// each has done, and a revision that goes up whenever what is on disk may have changed.
class ModelDownloadStore : public QObject {
    Q_OBJECT
    // Model id -> fraction (0 to 1) of each running download.
    Q_PROPERTY(QVariantMap progress READ progressMap NOTIFY progressChanged)
    Q_PROPERTY(QStringList activeDownloads READ activeDownloadList NOTIFY activeDownloadsChanged)
    // Increased after each finished download and each removal, and when the watched
    // folders show a model come or go from outside: availability may have changed.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    using QObject::QObject;

    const QHash<QString, double> &progress() const { return m_progress; }
    const QSet<QString> &activeDownloads() const { return m_active; }
    int revision() const { return m_revision; }
    // Model id -> why its last download failed; gone when it is fetched again, and once
    // its files are there (put in place by hand).
    const QHash<QString, QString> &failures() const { return m_failures; }
    // How many downloads of the model failed one after another (0 after a success), so
    // that a screen can tell a retry's failure from the one before.
    int failedAttempts(const QString &id) const { return m_failedAttempts.value(id); }
    QVariantMap progressMap() const;
    // In order of the ids.
    QStringList activeDownloadList() const;
    // Looks at the folders again (a screen that opens does): the revision moves when
    // a model came or went.
    Q_INVOKABLE void recheck();

Q_SIGNALS:
    void progressChanged();
    void activeDownloadsChanged();
    void revisionChanged();
    void failuresChanged();

protected:
    // A download starts at 0, and its earlier failure is forgotten.
    void beginDownload(const QString &id);
    // Clamped to 0..1; a report that comes after the download ended never brings its
    // entry back.
    void setDownloadProgress(const QString &id, double fraction);
    // `failure`: why it failed, kept for the screens; empty when it succeeded.
    void endDownload(const QString &id, const QString &failure = QString());
    void bumpRevision();
    // The model's files were found in place: its last failure no longer holds.
    void forgetFailure(const QString &id);
    // Watches the folders `folders` names (asked again after each change, so new
    // sub-folders join); see recheck().
    void watchFolders(std::function<QStringList()> folders);
    // The ids of the models whose files are all there, and an entry (id and size) for each
    // file that is there but not a model, so that such a file coming, growing or going is
    // news too.
    virtual QStringList presentModels() const { return {}; }
    // Files under a model's name that are not (yet) a model: watched one by one, since a
    // folder's watch tells a file's creation but not the writes after it (a copy by hand
    // is judged when it ends, not when it begins).
    virtual QStringList unfinishedFiles() const { return {}; }

private:
    void folderChanged();
    void forgetFailures(const QStringList &presentIDs);
    void watchUnfinishedFiles();
    QFileSystemWatcher *m_watcher = nullptr;
    std::function<QStringList()> m_folders;
    QStringList m_present;
    QHash<QString, double> m_progress;
    QSet<QString> m_active;
    QHash<QString, QString> m_failures;
    QHash<QString, int> m_failedAttempts;
    int m_revision = 0;
};

} // namespace sorvane
