/*
 * Builds the menus as plain data, MenuGroup and MenuEntry values, for the menu bar and the tray
 * item to draw; no widget is made here. mainMenu takes every title, enabled flag and shown flag
 * from one MenuInputs snapshot, so it has to be called again whenever those inputs change.
 * statusMenu depends only on whether updates are configured.
 */
#include "Shell/ShellMenus.h"


namespace sorvane {

QList<MenuGroup> mainMenu(const MenuInputs &in)
{
    // Each title gets its key in parentheses, or, where the session cannot hold global shortcuts,
    // a pointer to the desktop's keyboard settings in place of the key. For example, "Start
    // Dictation" with "Ctrl+Alt+D" gives "Start Dictation (Ctrl+Alt+D)".
    auto withShortcut = [&in](const QString &title, const QString &shortcut) -> QString {
        if (!in.globalShortcutsAvailable)
            return title + QStringLiteral(" (bind it in your desktop\u2019s keyboard settings)");
        // Keys that would not fire are not named.
        if (shortcut.isEmpty())
            return title;
        return title + QStringLiteral(" (") + shortcut + QLatin1Char(')');
    };
    // An entry's fields are, in order: title, action, enabled, shown and the menu's own key
    // sequence. An entry with an empty title and MenuAction::None is a separator.
    MenuGroup application{QStringLiteral("Sorvane"),
                          {{QStringLiteral("About Sorvane"), MenuAction::About},
                           {QStringLiteral("Check for Updates\u2026"), MenuAction::CheckForUpdates, in.canCheckForUpdates},
                           {{}, MenuAction::None},
                           {QStringLiteral("Quit Sorvane"), MenuAction::Quit, true, true, QStringLiteral("Ctrl+Q")}}};
    // The title switches between start and finish as the recording state changes. Both cancel
    // entries lead to CancelRecording and are enabled only while a recording runs.
    MenuGroup dictation{
        QStringLiteral("Dictation"),
        {{withShortcut(in.recording ? QStringLiteral("Finish Dictation") : QStringLiteral("Start Dictation"),
                       in.toggleShortcut),
          MenuAction::ToggleRecording},
         {withShortcut(QStringLiteral("Cancel Dictation"), in.cancelShortcut), MenuAction::CancelRecording, in.recording},
         {QStringLiteral("Cancel Recording"), MenuAction::CancelRecording, in.recording}}};
    // While the Command is listening, the first entry carries no key suffix. The screenshot entry
    // is always enabled, but it is shown only when the selected model takes images and the desktop
    // can take screenshots.
    MenuGroup command{
        QStringLiteral("Command"),
        {{in.agentListening ? QStringLiteral("Finish Command Recording")
                            : withShortcut(QStringLiteral("Start Command"), in.agentShortcut),
          MenuAction::ToggleAgent},
         {withShortcut(QStringLiteral("Start Command with Screenshot"), in.agentScreenshotShortcut),
          MenuAction::ToggleAgentWithScreenshot, true, in.selectedAgentModelTakesImages && in.screenshotsAvailable},
         {QStringLiteral("Open Current Conversation"), MenuAction::OpenCurrentConversation, in.hasActiveConversation}}};
    return {application, dictation, command};
}

// The tray entries name no global keys; the two separators split them into three groups.
QList<MenuEntry> statusMenu(bool updatesConfigured)
{
    return {{QStringLiteral("Start or stop dictation"), MenuAction::ToggleRecording},
            {QStringLiteral("Start or stop Command"), MenuAction::ToggleAgent},
            {QStringLiteral("Open Sorvane"), MenuAction::OpenApp},
            {{}, MenuAction::None},
            {QStringLiteral("Check for Updates\u2026"), MenuAction::CheckForUpdates, updatesConfigured},
            {{}, MenuAction::None},
            {QStringLiteral("Quit Sorvane"), MenuAction::Quit, true, true, QStringLiteral("Ctrl+Q")}};
}

} // namespace sorvane
