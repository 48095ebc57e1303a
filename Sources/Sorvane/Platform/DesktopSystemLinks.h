#pragma once

#include "Platform/SystemLinks.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace sorvane {

// The desktop's settings pages: for the microphone, the first sound-settings program
// found on PATH (the desktop's own control centre, else a mixer that shows the input
// devices); there is no screen-recording page on this desktop.
class DesktopSystemLinks final : public SystemLinks {
public:
    struct Command {
        QString program;
        QStringList arguments;
    };

    bool open(Page page) override;
    bool canOpen(Page page) const override { return commandFor(page).has_value(); }
    bool openFolder(const QString &path) override;

    // The command that would open a page, when such a program is installed. The keyboard
    // shortcuts are the desktop's own (`desktop`, $XDG_CURRENT_DESKTOP when empty): another
    // desktop's settings program, installed beside it, does not bind this one's keys.
    static std::optional<Command> commandFor(Page page, const QString &desktop = {});
};

} // namespace sorvane
