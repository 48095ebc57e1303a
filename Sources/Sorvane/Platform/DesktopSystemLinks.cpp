/*
 * Picks a settings program to open for a page, by the current desktop and by what is on PATH, and
 * starts it detached. Folders go to the desktop's default handler.
 */
#include "Platform/DesktopSystemLinks.h"

#include "Platform/ChildProcess.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace sorvane {

std::optional<DesktopSystemLinks::Command> DesktopSystemLinks::commandFor(Page page, const QString &desktop)
{
    // XDG_CURRENT_DESKTOP may list several names: "ubuntu:GNOME" becomes UBUNTU and GNOME, so the
    // GNOME list applies. An unset value matches no desktop, so no shortcut page is offered.
    const QStringList desktops =
        (desktop.isEmpty() ? qEnvironmentVariable("XDG_CURRENT_DESKTOP") : desktop).toUpper().split(QLatin1Char(':'));
    QList<Command> candidates;
    // In the order a user of each desktop would expect.
    if (page == Page::Microphone)
        candidates = {
            {QStringLiteral("gnome-control-center"), {QStringLiteral("sound")}},
            {QStringLiteral("systemsettings"), {QStringLiteral("kcm_pulseaudio")}},
            {QStringLiteral("pavucontrol-qt"), {QStringLiteral("--tab=4")}},
            {QStringLiteral("pavucontrol"), {QStringLiteral("--tab=4")}},
        };
    else if (page == Page::KeyboardShortcuts && desktops.contains(QLatin1String("KDE")))
        candidates = {
            {QStringLiteral("systemsettings"), {QStringLiteral("kcm_keys")}},
            {QStringLiteral("kcmshell5"), {QStringLiteral("kcm_keys")}},
        };
    else if (page == Page::KeyboardShortcuts && desktops.contains(QLatin1String("GNOME")))
        candidates = {{QStringLiteral("gnome-control-center"), {QStringLiteral("keyboard")}}};
    // The first candidate found on PATH wins, and its full path is returned.
    for (const Command &candidate : std::as_const(candidates)) {
        const QString path = QStandardPaths::findExecutable(candidate.program);
        if (!path.isEmpty())
            return Command{path, candidate.arguments};
    }
    return std::nullopt;
}

bool DesktopSystemLinks::open(Page page)
{
    const auto command = commandFor(page);
    // With no installed program, this returns false without starting anything.
    return command && startDetachedChild(command->program, command->arguments);
}

bool DesktopSystemLinks::openFolder(const QString &path)
{
    // The path is opened as a file URL by whatever handler the desktop associates with it.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace sorvane
