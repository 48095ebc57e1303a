#include "State/ShellMenuInputs.h"

#include "Services/Shell/UpdateController.h"
#include "Shell/SessionNotice.h"
#include "State/AppState.h"

#include <QProcessEnvironment>

namespace sorvane {

MenuInputs menuInputs(const AppState &state, const UpdateController *updates)
{
    MenuInputs in;
    in.recording = state.status().kind() == CaptureStatus::Kind::Recording;
    in.agentListening = state.agentPhase() == AgentPhase::Listening;
    in.toggleShortcut = state.toggleShortcut().displayName();
    in.cancelShortcut = state.cancelShortcut().displayName();
    in.agentShortcut = state.agentShortcut().displayName();
    in.agentScreenshotShortcut = state.agentScreenshotShortcut().displayName();
    const auto model = state.selectedAgentModel();
    in.selectedAgentModelTakesImages = model && model->takesImages();
    in.screenshotsAvailable = state.screenshotsAvailable();
    in.hasActiveConversation = state.activeAgentConversationID().has_value();
    in.canCheckForUpdates = updates && updates->canCheckForUpdates();
    in.globalShortcutsAvailable = !shortcutsUnavailableNotice(QProcessEnvironment::systemEnvironment()).has_value();
    return in;
}

} // namespace sorvane
