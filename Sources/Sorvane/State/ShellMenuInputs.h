#pragma once

#include "Shell/ShellMenus.h"

namespace sorvane {

class AppState;
class UpdateController;

// The inputs as the application state and the update controller hold them now.
MenuInputs menuInputs(const AppState &state, const UpdateController *updates);

} // namespace sorvane
