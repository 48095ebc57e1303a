/*
 * Turns opening at login on and off by writing or removing an entry in the desktop's autostart
 * folder. The constructor chooses the folder, the program to start (the portable image, else the
 * running executable) and reads the current state from the file. setEnabled writes the entry
 * atomically or deletes it, then reads the file again and publishes that result, so the flag
 * follows the disk rather than the request. A failure is reported as a message. The Exec line is
 * built in two layers: each argument is quoted by the desktop-entry rules, then the whole value
 * gets the file's string escapes.
 */
#include "Services/Shell/LoginItemController.h"
#include "Platform/PortableImage.h"
#include "Shell/ShellLaunch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QStandardPaths>

namespace sorvane {

namespace {

// The same name is read and written, so only this one entry is ever touched.
const QString fileName = QStringLiteral("com.sorvane.local.desktop");

} // namespace

LoginItemController::LoginItemController(const QString &autostartFolder, const QString &program, QObject *parent)
    : QObject(parent), m_folder(autostartFolder), m_program(program)
{
    // GenericConfigLocation is the XDG config folder, so the entry lands in its autostart
    // sub-folder.
    if (m_folder.isEmpty())
        m_folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
    if (m_program.isEmpty())
        m_program = portableImagePath();
    if (m_program.isEmpty() && QCoreApplication::instance())
        m_program = QCoreApplication::applicationFilePath();
    // Without a program the item reads as disabled, even when the file exists.
    m_isEnabled = !m_program.isEmpty() && readEnabled();
}

QString LoginItemController::autostartFile() const
{
    return m_folder + QLatin1Char('/') + fileName;
}

bool LoginItemController::readEnabled() const
{
    QFile file(autostartFile());
    // A missing or unreadable file counts as disabled.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A file the desktop's own settings switched off still exists but does nothing.
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QByteArray trimmed = line.trimmed();
        // Lines are matched exactly after trimming; "Hidden = true" with spaces does not count.
        if (trimmed == "Hidden=true" || trimmed == "X-GNOME-Autostart-enabled=false")
            return false;
    }
    // Any other content, an empty file included, counts as enabled.
    return true;
}

void LoginItemController::setMessage(const QString &message)
{
    if (m_message == message)
        return;
    m_message = message;
    Q_EMIT messageChanged();
}

void LoginItemController::setEnabled(bool enabled)
{
    // Cleared first, so a call that succeeds leaves no earlier error showing.
    setMessage(QString());
    if (m_program.isEmpty()) {
        setMessage(QStringLiteral("Open at login requires the installed Sorvane app."));
        return;
    }
    if (enabled) {
        // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed
        // write leaves the old entry as it was.
        QSaveFile file(autostartFile());
        if (!QDir().mkpath(m_folder) || !file.open(QIODevice::WriteOnly)
            || file.write(autostartEntry(m_program)) < 0 || !file.commit())
            setMessage(QStringLiteral("The login item could not be saved: %1").arg(file.errorString()));
    } else if (QFileInfo::exists(autostartFile())) {
        QFile file(autostartFile());
        if (!file.remove())
            setMessage(QStringLiteral("The login item could not be removed: %1").arg(file.errorString()));
    }
    // Read back from disk: a failed save keeps the old state, and rewriting an entry that was
    // switched off turns it on again.
    const bool now = readEnabled();
    if (now != m_isEnabled) {
        m_isEnabled = now;
        Q_EMIT isEnabledChanged();
    }
}

QString LoginItemController::execArgument(const QString &argument)
{
    // Any of these characters, or an empty argument, makes the argument quoted; an empty one
    // becomes "".
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = argument.isEmpty();
    for (const QChar c : argument)
        needsQuotes = needsQuotes || reserved.contains(c);
    QString out = argument;
    // A literal percent sign is written twice, in quotes or not.
    out.replace(QLatin1Char('%'), QStringLiteral("%%"));
    if (!needsQuotes)
        return out;
    QString quoted;
    for (const QChar c : out) {
        // Inside quotes only these four characters take a backslash: a"b becomes "a\"b".
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted.append(QLatin1Char('\\'));
        quoted.append(c);
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString LoginItemController::execValue(const QStringList &arguments)
{
    QStringList quoted;
    for (const QString &argument : arguments)
        quoted.append(execArgument(argument));
    // The file's string escapes come on top of the quoting.
    QString value = quoted.join(QLatin1Char(' '));
    // Backslashes from the quoting are doubled again: the argument a b\c becomes "a b\\c" after
    // quoting and "a b\\\\c" here.
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    value.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    value.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    // A carriage return is not in the reserved set, so an argument holding one stays unquoted and
    // only gets this escape.
    value.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    return value;
}

QByteArray LoginItemController::autostartEntry(const QString &program)
{
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=Sorvane\n");
    text += QStringLiteral("Comment=Dictation and writing assistant\n");
    // The one start that may keep the window closed (see main.cpp).
    text += QStringLiteral("Exec=") + execValue({program, QLatin1String(autostartArgument)}) + QLatin1Char('\n');
    text += QStringLiteral("Icon=com.sorvane.local\n");
    text += QStringLiteral("Terminal=false\n");
    // Written as true, so readEnabled reports a freshly saved entry as enabled.
    text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    // The entry is encoded as UTF-8.
    return text.toUtf8();
}

} // namespace sorvane
