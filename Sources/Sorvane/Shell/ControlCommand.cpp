/*
 * Parses and describes the command-line actions that let a desktop binding drive the running
 * program, and converts each request to and from a one-line text form. requestFromArguments
 * accepts at most one --action among the options Qt itself reads. busText and requestFromBusText
 * carry the action name, a profile id after '=' and a start time in milliseconds after '@'.
 * bindingCommand builds the shell line a desktop binding should run, preferring the AppImage file
 * over the path inside its mount. requestsForRecorder maps a shortcut recorder to the requests its
 * bindings send.
 */
#include "Shell/ControlCommand.h"

#include "Shell/ShellLaunch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <unistd.h>

namespace sorvane::controlcommand {

namespace {

// Splits an action from its profile id, both on the command line and in bus text.
const QString profileSeparator = QStringLiteral("=");
// Splits the request's time from the rest of the bus text. A UUID holds no '@', so the last '@' is
// always this separator.
const QChar timeSeparator = QLatin1Char('@');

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
    // Only the first '=' splits: the action's name comes before it and the id after it.
    const qsizetype separator = word.indexOf(profileSeparator);
    const QString name = separator < 0 ? word : word.left(separator);
    const auto action = actionNamed(name);
    if (!action)
        return QString(QStringLiteral("unknown action: ") + word);
    ControlRequest request{*action, {}};
    if (*action != ShortcutAction::ToggleCommandProfile) {
        // Any value on a plain action is refused, even an empty one: "--cancel=" gives "--cancel
        // takes no value".
        if (separator >= 0)
            return QString(QStringLiteral("--") + name + QStringLiteral(" takes no value"));
        return request;
    }
    const QString id = separator < 0 ? QString() : word.mid(separator + 1);
    // fromString accepts the id with or without braces. An id that is missing or cannot be parsed
    // gives a null UUID, which is refused below.
    request.profile = QUuid::fromString(id);
    if (request.profile.isNull())
        return QStringLiteral("--toggle-command-profile needs a profile id (--toggle-command-profile=ID)");
    return request;
}

enum class QtOption { None, Flag, WithValue };

// The options Qt itself reads from a program's command line (with one dash or two, a value
// after it or after "="): a desktop or a user may start the program with them.
QtOption qtOption(const QString &name)
{
    // Names are matched without their dashes, so "-platform" and "--platform" are the same option
    // here.
    static const QStringList withValue{
        QStringLiteral("platform"),   QStringLiteral("platformpluginpath"), QStringLiteral("platformtheme"),
        QStringLiteral("plugin"),     QStringLiteral("qwindowgeometry"),    QStringLiteral("qwindowtitle"),
        QStringLiteral("qwindowicon"), QStringLiteral("geometry"),          QStringLiteral("title"),
        QStringLiteral("display"),    QStringLiteral("name"),               QStringLiteral("session"),
        QStringLiteral("style"),      QStringLiteral("stylesheet"),         QStringLiteral("qmljsdebugger")};
    static const QStringList flags{QStringLiteral("reverse"), QStringLiteral("widgetcount"), QStringLiteral("nograb"),
                                   QStringLiteral("dograb"),  QStringLiteral("sync"),        QStringLiteral("testability")};
    if (withValue.contains(name))
        return QtOption::WithValue;
    return flags.contains(name) ? QtOption::Flag : QtOption::None;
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
    // Index 0 is the program itself. Scanning goes on after an action is found, so a later bad
    // argument still fails the whole line.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // Help is skipped here because asksForHelp decides on it separately.
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
            continue;
        if (!argument.startsWith(QLatin1Char('-')))
            return Result<ControlRequest, QString>(QStringLiteral("unexpected argument: ") + argument);
        const QString word = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        const QString name = word.section(profileSeparator, 0, 0);
        // Actions need two dashes: "-cancel" falls through to the Qt option check and is refused
        // as unknown.
        if (argument.startsWith(QLatin1String("--")) && actionNamed(name)) {
            if (found)
                return Result<ControlRequest, QString>(QStringLiteral("one action at a time"));
            // A malformed action is stored as its error. Later arguments are still checked, and
            // any error they raise is returned instead.
            found = requestNamed(word);
            continue;
        }
        // The autostart marker is compared whole and accepted without acting on it.
        if (argument == QLatin1String(autostartArgument))
            continue;
        switch (qtOption(name)) {
        case QtOption::None:
            // A mistyped action must not start the program instead of acting.
            return Result<ControlRequest, QString>(QStringLiteral("unknown option: ") + argument);
        case QtOption::Flag:
            continue;
        case QtOption::WithValue:
            // "-platform wayland" uses up the next argument, while "-platform=wayland" carries its
            // value. A value option that comes last simply ends the loop.
            if (!word.contains(profileSeparator))
                ++i; // the value follows
            continue;
        }
    }
    // An empty optional means no action was named, and the program starts normally.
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
        // Pads each option to 34 columns so the descriptions line up. leftJustified only pads and
        // never cuts a longer option.
        text += QStringLiteral("  ") + option.leftJustified(34) + describe(action) + QLatin1Char('\n');
    }
    text += QStringLiteral("\n"
                           "Under sway bind every action but a release with --no-repeat: a plain binding runs\n"
                           "again about every 40 ms while its keys are held.\n"
                           "  sway:     bindsym --no-repeat KEYS exec sorvane --toggle-dictation\n"
                           "\n"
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

qint64 processStartTime()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // The fields after the program's name, which may itself hold spaces and parentheses;
    // the start time is the 22nd field, the 20th after the name.
    const QByteArray line = stat.readAll();
    // lastIndexOf(')') steps past a name that itself contains ')', and +2 skips the space after
    // it. So fields[0] is the state and fields[19] is the start time.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    bool ok = false;
    const qint64 ticks = fields.value(19).toLongLong(&ok);
    const long perSecond = sysconf(_SC_CLK_TCK);
    // A missing or unparsable field, or an unknown tick rate, gives 0, which busText treats as no
    // time.
    if (!ok || perSecond <= 0)
        return 0;
    // Converts ticks since boot to milliseconds: 12345 ticks at 100 per second give 123450.
    return ticks * 1000 / perSecond;
}

QString busText(const ControlRequest &request)
{
    QString text = actionName(request.action);
    if (request.action == ShortcutAction::ToggleCommandProfile)
        text += profileSeparator + request.profile.toString(QUuid::WithoutBraces);
    if (request.madeAt > 0)
        text += timeSeparator + QString::number(request.madeAt);
    return text;
}

std::optional<ControlRequest> requestFromBusText(const QString &text)
{
    // With no '@' the time stays 0. A time that is present but not positive, or cannot be parsed,
    // rejects the whole text.
    const qsizetype at = text.lastIndexOf(timeSeparator);
    qint64 madeAt = 0;
    if (at >= 0) {
        bool ok = false;
        madeAt = text.mid(at + 1).toLongLong(&ok);
        if (!ok || madeAt <= 0)
            return std::nullopt;
    }
    // Uses the same parsing as the command line, so the same values are accepted and refused.
    auto request = requestNamed(at >= 0 ? text.left(at) : text);
    if (!request)
        return std::nullopt;
    ControlRequest made = request.value();
    made.madeAt = madeAt;
    return made;
}

QString commandLine(const ControlRequest &request, const QString &program)
{
    // Example: program "/opt/s p/sorvane" with toggle-dictation gives '/opt/s p/sorvane'
    // --toggle-dictation.
    return shellQuoted(program) + QStringLiteral(" --") + busText(request);
}

QString bindingProgram(const QString &appImage, const QString &appDir, const QString &executable)
{
    const QString mount = QDir::cleanPath(appDir);
    // The AppImage file is used only when the executable lies inside the cleaned mount folder, for
    // example /tmp/.mount_ab/usr/bin/sorvane with APPDIR /tmp/.mount_ab. A mount of "/" never
    // counts.
    if (!appImage.isEmpty() && !appDir.isEmpty() && mount != QLatin1String("/")
        && QDir::cleanPath(executable).startsWith(mount + QLatin1Char('/')))
        return appImage;
    // With no executable path, the bare name is used, and the shell looks it up when the binding
    // runs.
    return executable.isEmpty() ? QStringLiteral("sorvane") : executable;
}

QString shellQuoted(const QString &text)
{
    // A string made only of these characters needs no quoting. The empty string does not match, so
    // it becomes ''.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_@%+=:,./-]+$"));
    if (plain.match(text).hasMatch())
        return text;
    QString quoted = text;
    // Each ' becomes '\'' (close the quote, add an escaped quote, reopen): it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString bindingCommand(const ControlRequest &request)
{
    const QString appImage = qEnvironmentVariable("APPIMAGE");
    // APPIMAGE counts only when it names an existing file; otherwise the running executable's own
    // path decides.
    return commandLine(request, bindingProgram(QFileInfo(appImage).isFile() ? appImage : QString(),
                                               qEnvironmentVariable("APPDIR"),
                                               QCoreApplication::applicationFilePath()));
}

QList<ControlRequest> requestsForRecorder(const QString &recorder)
{
    // Recorder names match the slots' recorders. pushToTalk needs one binding for the press and
    // one for the release, so it returns two requests.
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
        // mid(8) drops "profile:". An id that does not parse gives no request.
        const QUuid id = QUuid::fromString(recorder.mid(8));
        if (!id.isNull())
            return {{ShortcutAction::ToggleCommandProfile, id}};
    }
    // An unknown recorder gives an empty list.
    return {};
}

} // namespace sorvane::controlcommand
