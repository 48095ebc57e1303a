#include "AtSpiWindowSystem.h"

#include "Platform/Accessibility.h"

#include <QFile>
#include <QLocale>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>

namespace sorvane {

namespace {

// The process's name as the kernel keeps it ("gedit"); empty once it has quit.
QString processName(qint64 processId)
{
    QFile file(QStringLiteral("/proc/%1/comm").arg(processId));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(file.readAll()).trimmed();
}

// The file name the process was started as ("gnome-terminal-server"): the kernel's name
// of a process is cut to 15 characters.
QString programName(qint64 processId)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(processId));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray first = file.read(4096).split('\0').value(0);
    return QString::fromLocal8Bit(first).section(QLatin1Char('/'), -1);
}

bool processExists(qint64 processId)
{
    return processId > 0 && (::kill(pid_t(processId), 0) == 0 || errno == EPERM);
}

} // namespace

AtSpiWindowSystem::AtSpiWindowSystem(Accessibility &accessibility) : m_accessibility(accessibility) {}

std::optional<RunningApplication> AtSpiWindowSystem::frontmostApplication()
{
    // The search skips our own process: we are never the front application here.
    const auto element = m_accessibility.focusedElement(0);
    if (!element)
        return std::nullopt;
    const auto processId = m_accessibility.processId(*element);
    if (!processId || *processId <= 0)
        return std::nullopt;
    return applicationForProcess(*processId);
}

std::optional<RunningApplication> AtSpiWindowSystem::applicationForProcess(qint64 processId)
{
    const QString process = processId > 0 ? processName(processId) : QString();
    if (process.isEmpty())
        return std::nullopt;
    RunningApplication application;
    application.processId = processId;
    // The process's name stands for the window class that Wayland does not tell: the
    // per-application rules (terminals) and the desktop file go by it.
    application.windowClass = process;
    const QString program = programName(processId);
    if (program != process)
        application.windowInstance = program;
    WindowNameHints hints;
    hints.windowClass = application.windowClass;
    hints.windowInstance = application.windowInstance;
    application.name = m_names.nameFor(hints);
    return application;
}

std::optional<RunningApplication> AtSpiWindowSystem::applicationForWindow(quint64)
{
    return std::nullopt;
}

bool AtSpiWindowSystem::isRunning(const RunningApplication &application)
{
    return processExists(application.processId);
}

void AtSpiWindowSystem::requestActivation(const RunningApplication &)
{
    // Wayland lets no program give another the focus without the compositor's say.
}

QList<WindowInfo> AtSpiWindowSystem::windowsFrontToBack()
{
    return {};
}

bool AtSpiWindowSystem::ownsPrimarySelection(const RunningApplication &)
{
    return false;
}

} // namespace sorvane
