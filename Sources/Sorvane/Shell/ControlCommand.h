#pragma once

#include "Support/Result.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace sorvane {

// The control command: `sorvane --toggle-dictation` and its kin act on the running
// program as its global shortcuts would. It is what a user binds in the desktop's own
// keyboard settings where the program cannot hold the keys itself (a Wayland session
// without the desktop's shortcuts portal), and it works in an X11 session too.
enum class ShortcutAction {
    ToggleDictation,
    PushToTalkPress,
    PushToTalkRelease,
    Cancel,
    ToggleCommand,
    ToggleCommandScreenshot,
    ToggleCommandProfile, // with the profile's id
};

struct ControlRequest {
    ShortcutAction action = ShortcutAction::ToggleDictation;
    QUuid profile; // ToggleCommandProfile only
    friend bool operator==(const ControlRequest &, const ControlRequest &) = default;
};

namespace controlcommand {

// Every action, in the order `--help` lists them.
QList<ShortcutAction> actions();
// The action's word on the bus and, with "--" before it, on the command line
// ("toggle-dictation", "toggle-command-profile").
QString actionName(ShortcutAction action);

// What the arguments ask for (the program's own name first): nothing when they name no
// action (a normal start), else the request or why it cannot be made. Only one action
// at a time; a profile is named by its id (`--toggle-command-profile=ID`).
std::optional<Result<ControlRequest, QString>> requestFromArguments(const QStringList &arguments);
// Whether the arguments ask for the usage (`--help`, `-h`).
bool asksForHelp(const QStringList &arguments);
QString helpText();

// The request as it travels to the running program, and back.
QString busText(const ControlRequest &request);
std::optional<ControlRequest> requestFromBusText(const QString &text);

// The command line a user binds for the request ("sorvane --push-to-talk-press").
QString commandLine(const ControlRequest &request, const QString &program = QStringLiteral("sorvane"));
// The program a binding names: the portable image it runs from (`appImage`, $APPIMAGE), else
// "sorvane" when that name on the PATH (`onPath`) is this very program (`executable`), else
// the program's full path.
QString bindingProgram(const QString &appImage, const QString &executable, const QString &onPath);
// The requests that stand for a shortcut, by the name of its recorder in the settings
// ("toggle", "pushToTalk" (press, then release), "agent", "agentScreenshot", "cancel",
// "profile:" and the profile's id); none for an unknown name.
QList<ControlRequest> requestsForRecorder(const QString &recorder);

} // namespace controlcommand
} // namespace sorvane
