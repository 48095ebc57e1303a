/*
 * Reads the application state and optional update controller into a MenuInputs snapshot for the
 * shell menus.
 */
#include "State/ShellMenuInputs.h"

#include "Services/Shell/UpdateController.h"
#include "State/AppState.h"

namespace sorvane {

MenuInputs menuInputs(const AppState &state, const UpdateController *updates)
{
    MenuInputs in;
    in.recording = state.status().kind() == CaptureStatus::Kind::Recording;
    in.agentListening = state.agentPhase() == AgentPhase::Listening;
    // The keys that fire now, from the same standing Home reads.
    in.toggleShortcut = state.workingShortcutKeys(QStringLiteral("toggle"));
    in.cancelShortcut = state.workingShortcutKeys(QStringLiteral("cancel"));
    in.agentShortcut = state.workingShortcutKeys(QStringLiteral("agent"));
    in.agentScreenshotShortcut = state.workingShortcutKeys(QStringLiteral("agentScreenshot"));
    const auto model = state.selectedAgentModel();
    // False when no agent model is selected.
    in.selectedAgentModelTakesImages = model && model->takesImages();
    in.screenshotsAvailable = state.screenshotsAvailable();
    // Any active conversation ID, whatever its value, counts.
    in.hasActiveConversation = state.activeAgentConversationID().has_value();
    // A null update controller means update checks are not offered.
    in.canCheckForUpdates = updates && updates->canCheckForUpdates();
    // Global shortcuts count as available under every hot-key service but ControlCommand.
    in.globalShortcutsAvailable = state.hotKeyService() != HotKeyService::ControlCommand;
    return in;
}

} // namespace sorvane
