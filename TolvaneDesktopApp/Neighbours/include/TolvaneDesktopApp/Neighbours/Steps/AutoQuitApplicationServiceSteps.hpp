#pragma once

#include "TolvaneDesktopApp/Neighbours/Steps/NeighbourStep.hpp"

// The steps of the automatic quitting service
// (`AutoQuitApplicationServiceInterface`).
namespace tolvane::AutoQuitApplicationServiceSteps {

inline constexpr NeighbourStep kStart{"AutoQuitApplicationService", "start", "()"};
inline constexpr NeighbourStep kUpdate{"AutoQuitApplicationService", "update", "(intervalsByBundleId:)"};

}  // namespace tolvane::AutoQuitApplicationServiceSteps
