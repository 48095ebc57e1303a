#include "Shell/ControlCommand.h"

namespace sorvane::controlcommand {

namespace {

const QString profileSeparator = QStringLiteral("=");

QString describe(ShortcutAction action)
{
    switch (action) {
    case ShortcutAction::ToggleDictation:
        return QStringLiteral("start or finish a Dictation");
    case ShortcutAction::PushToTalkPress:
        return QStringLiteral("push-to-talk pressed: start a Dictation");
    case ShortcutAction::PushToTalkRelease:
        return QStringLiteral("push-to-talk released: finish the Dictation that press started");
    case ShortcutAction::Cancel:
        return QStringLiteral("cancel the recording or the running Command");
    case ShortcutAction::ToggleCommand:
        return QStringLiteral("start or finish a Command");
    case ShortcutAction::ToggleCommandScreenshot:
        return QStringLiteral("start or finish a Command with a screenshot");
    case ShortcutAction::ToggleCommandProfile:
        return QStringLiteral("start or finish a Command of the profile with that id");
    }
    return {};
}

std::optional<ShortcutAction> actionNamed(const QString &name)
{
    for (ShortcutAction action : actions())
        if (actionName(action) == name)
            return action;
    return std::nullopt;
}

// The request a word names: "toggle-command-profile=ID" carries its profile.
Result<ControlRequest, QString> requestNamed(const QString &word)
{
    const qsizetype separator = word.indexOf(profileSeparator);
    const QString name = separator < 0 ? word : word.left(separator);
    const auto action = actionNamed(name);
    if (!action)
        return QString(QStringLiteral("unknown action: ") + word);
    ControlRequest request{*action, {}};
    if (*action != ShortcutAction::ToggleCommandProfile) {
        if (separator >= 0)
            return QString(QStringLiteral("--") + name + QStringLiteral(" takes no value"));
        return request;
    }
    const QString id = separator < 0 ? QString() : word.mid(separator + 1);
    request.profile = QUuid::fromString(id);
    if (request.profile.isNull())
        return QStringLiteral("--toggle-command-profile needs a profile id (--toggle-command-profile=ID)");
    return request;
}

} // namespace

QList<ShortcutAction> actions()
{
    return {ShortcutAction::ToggleDictation, ShortcutAction::PushToTalkPress, ShortcutAction::PushToTalkRelease,
            ShortcutAction::Cancel,          ShortcutAction::ToggleCommand,   ShortcutAction::ToggleCommandScreenshot,
            ShortcutAction::ToggleCommandProfile};
}

QString actionName(ShortcutAction action)
{
    switch (action) {
    case ShortcutAction::ToggleDictation:
        return QStringLiteral("toggle-dictation");
    case ShortcutAction::PushToTalkPress:
        return QStringLiteral("push-to-talk-press");
    case ShortcutAction::PushToTalkRelease:
        return QStringLiteral("push-to-talk-release");
    case ShortcutAction::Cancel:
        return QStringLiteral("cancel");
    case ShortcutAction::ToggleCommand:
        return QStringLiteral("toggle-command");
    case ShortcutAction::ToggleCommandScreenshot:
        return QStringLiteral("toggle-command-screenshot");
    case ShortcutAction::ToggleCommandProfile:
        return QStringLiteral("toggle-command-profile");
    }
    return {};
}

std::optional<Result<ControlRequest, QString>> requestFromArguments(const QStringList &arguments)
{
    std::optional<Result<ControlRequest, QString>> found;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (!argument.startsWith(QLatin1String("--")))
            continue;
        const QString word = argument.mid(2);
        const QString name = word.section(profileSeparator, 0, 0);
        if (!actionNamed(name))
            continue; // another option of the program (--autostart, Qt's own)
        if (found)
            return Result<ControlRequest, QString>(QStringLiteral("one action at a time"));
        found = requestNamed(word);
    }
    return found;
}

bool asksForHelp(const QStringList &arguments)
{
    return arguments.contains(QLatin1String("--help")) || arguments.contains(QLatin1String("-h"));
}

QString helpText()
{
    QString text = QStringLiteral(
        "Usage: sorvane [ACTION]\n"
        "\n"
        "Without an action, starts Sorvane (or brings the running one forward).\n"
        "With an action, tells the running Sorvane what its global shortcut would, and ends at once.\n"
        "Bind these in your desktop's keyboard settings where Sorvane cannot hold the keys itself.\n"
        "\n"
        "Actions:\n");
    for (ShortcutAction action : actions()) {
        QString option = QStringLiteral("--") + actionName(action);
        if (action == ShortcutAction::ToggleCommandProfile)
            option += QStringLiteral("=ID");
        text += QStringLiteral("  ") + option.leftJustified(34) + describe(action) + QLatin1Char('\n');
    }
    text += QStringLiteral("\n"
                           "Push-to-talk needs a binding for the press and one for the release:\n"
                           "  sway:     bindsym --no-repeat KEYS exec sorvane --push-to-talk-press\n"
                           "            bindsym --release KEYS exec sorvane --push-to-talk-release\n"
                           "  Hyprland: bind = MODS, KEY, exec, sorvane --push-to-talk-press\n"
                           "            bindr = MODS, KEY, exec, sorvane --push-to-talk-release\n"
                           "\n"
                           "Options:\n");
    text += QStringLiteral("  ") + QStringLiteral("-h, --help").leftJustified(34) + QStringLiteral("show this help\n");
    return text;
}

QString busText(const ControlRequest &request)
{
    QString text = actionName(request.action);
    if (request.action == ShortcutAction::ToggleCommandProfile)
        text += profileSeparator + request.profile.toString(QUuid::WithoutBraces);
    return text;
}

std::optional<ControlRequest> requestFromBusText(const QString &text)
{
    auto request = requestNamed(text);
    if (!request)
        return std::nullopt;
    return request.value();
}

QString commandLine(const ControlRequest &request, const QString &program)
{
    return program + QStringLiteral(" --") + busText(request);
}

QString bindingProgram(const QString &appImage, const QString &executable, const QString &onPath)
{
    if (!appImage.isEmpty())
        return appImage;
    if (!onPath.isEmpty() && onPath == executable)
        return QStringLiteral("sorvane");
    return executable.isEmpty() ? QStringLiteral("sorvane") : executable;
}

QList<ControlRequest> requestsForRecorder(const QString &recorder)
{
    if (recorder == QLatin1String("toggle"))
        return {{ShortcutAction::ToggleDictation, {}}};
    if (recorder == QLatin1String("pushToTalk"))
        return {{ShortcutAction::PushToTalkPress, {}}, {ShortcutAction::PushToTalkRelease, {}}};
    if (recorder == QLatin1String("agent"))
        return {{ShortcutAction::ToggleCommand, {}}};
    if (recorder == QLatin1String("agentScreenshot"))
        return {{ShortcutAction::ToggleCommandScreenshot, {}}};
    if (recorder == QLatin1String("cancel"))
        return {{ShortcutAction::Cancel, {}}};
    if (recorder.startsWith(QLatin1String("profile:"))) {
        const QUuid id = QUuid::fromString(recorder.mid(8));
        if (!id.isNull())
            return {{ShortcutAction::ToggleCommandProfile, id}};
    }
    return {};
}

} // namespace sorvane::controlcommand
