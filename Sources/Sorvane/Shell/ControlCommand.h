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
    // When the command that asks was started, in milliseconds since boot (0: unknown): it
    // puts a push-to-talk press and its release, two processes, in the order they were made.
    qint64 madeAt = 0;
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
// at a time; a profile is named by its id (`--toggle-command-profile=ID`). An argument that
// is neither an action, a start option nor one of Qt's own is a usage error, so that a
// mistyped action starts nothing.
std::optional<Result<ControlRequest, QString>> requestFromArguments(const QStringList &arguments);
// Whether the arguments ask for the usage (`--help`, `-h`).
bool asksForHelp(const QStringList &arguments);
QString helpText();

// When this process was started, in milliseconds since boot (the kernel's record, taken when
// the desktop ran the command, not when it came to read it); 0 where it cannot be read.
qint64 processStartTime();

// The request as it travels to the running program, and back ("push-to-talk-press@1234").
QString busText(const ControlRequest &request);
std::optional<ControlRequest> requestFromBusText(const QString &text);

// The command line a user binds for the request ("/usr/bin/sorvane --push-to-talk-press"),
// the program quoted for a shell where it needs to be.
QString commandLine(const ControlRequest &request, const QString &program = QStringLiteral("sorvane"));
// The program a binding names: the portable image it runs from (`appImage`, $APPIMAGE) only
// when this very program runs from inside it (`executable` lies in its mount, `appDir`,
// $APPDIR) — a variable inherited from another program's image names that program — else
// the program's full path (a build from a clone is on no PATH).
QString bindingProgram(const QString &appImage, const QString &appDir, const QString &executable);
// `text` as one word for a POSIX shell: as it stands when it needs no quoting, else in
// single quotes.
QString shellQuoted(const QString &text);
// The line to bind for the request, naming the running program as bindingProgram() says:
// what every screen, notice and menu shows.
QString bindingCommand(const ControlRequest &request);

// The requests that stand for a shortcut, by the name of its recorder in the settings
// ("toggle", "pushToTalk" (press, then release), "agent", "agentScreenshot", "cancel",
// "profile:" and the profile's id); none for an unknown name.
QList<ControlRequest> requestsForRecorder(const QString &recorder);

} // namespace controlcommand
} // namespace sorvane
