#pragma once

#include "TolvaneDesktopApp/Neighbours/Steps/NeighbourStep.hpp"

// The step of the application index's watchdog factory
// (`NeighbourServices::ApplicationsObserverFactory`).
namespace tolvane::ApplicationsObserverSteps {

inline constexpr NeighbourStep kInit{"FileSystemWatchdog", "init", "(userSearchScopes:)"};

}  // namespace tolvane::ApplicationsObserverSteps
