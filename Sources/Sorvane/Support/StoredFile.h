#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <functional>
#include <optional>

namespace sorvane {

Q_DECLARE_LOGGING_CATEGORY(lcStoredFiles)

// One stored file of the program, read once and rewritten whole on every save, readable
// by its owner only (0600). A file whose content could not be read is never lost: it is
// moved aside before the first write ("<path>.unreadable-<UTC time>"), and while it cannot
// be moved nothing is written over it (the next save tries again). Each step is said in
// the log; what the user must know is also given to the notice.
class StoredFile {
public:
    // Gets a sentence for the user: the first failed write of a run of failures (with
    // the system's reason), and a file set aside as unreadable (with where it lies).
    // Called on the thread that writes.
    using Notice = std::function<void(const QString &message)>;

    // `description` names the file in the log ("history", "settings").
    StoredFile(QString path, QString description);

    const QString &path() const { return m_path; }

    // The file's bytes; nothing when there is no file, or when it cannot be opened (it
    // then counts as unreadable).
    std::optional<QByteArray> read();
    // The content read is not what the file should hold: keep it aside before writing.
    void markUnreadable();
    bool isUnreadable() const { return m_unreadable; }
    // Moves an unreadable file aside now, when it is read, rather than before the next
    // write. Gives the sentence for the user: where it lies, or that it could not be moved
    // (the next write tries again); nothing when there was nothing to move. It still
    // counts as unreadable until the next write.
    std::optional<QString> setAsideNow();

    // Replaces the file atomically, after moving an unreadable one aside. False when
    // nothing was written.
    bool write(const QByteArray &bytes);

    void setNotice(Notice notice) { m_notice = std::move(notice); }
    // Gets the sentence a run of failed writes was told with, once a write works again:
    // what the user was told no longer holds. Called on the thread that writes.
    void setRecovery(Notice recovery) { m_recovery = std::move(recovery); }
    // The system's reason of the last failed write, empty after a successful one.
    const QString &lastError() const { return m_lastError; }

    // "Could not save the history: No space left on device."
    static QString writeFailureMessage(const QString &description, const QString &reason);
    // "The history file could not be read. It was set aside as “<path>”."
    static QString setAsideMessage(const QString &description, const QString &aside);

private:
    void failed(const QString &reason);

    QString m_path;
    QString m_description;
    bool m_unreadable = false;
    QString m_lastError;
    // The sentence the current run of failed writes was told with.
    QString m_toldFailure;
    Notice m_notice;
    Notice m_recovery;
};

} // namespace sorvane
