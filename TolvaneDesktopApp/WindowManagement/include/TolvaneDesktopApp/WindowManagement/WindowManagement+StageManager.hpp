#pragma once

namespace tolvane::WindowManagement {

// Whether window management and the placement grid leave the Stage Manager
// strip out of a screen's usable area. A process-wide flag of the main
// actor, false at process start; settings harmonisation and the settings
// update of the window-management extension change it. Both functions stop
// the process when called off the main actor.
bool respectStageManager();
void setRespectStageManager(bool respect);

}  // namespace tolvane::WindowManagement
