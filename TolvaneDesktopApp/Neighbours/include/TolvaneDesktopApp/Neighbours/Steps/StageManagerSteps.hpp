#pragma once

#include "TolvaneDesktopApp/Neighbours/Steps/NeighbourStep.hpp"

// The step of window management's Stage Manager flag
// (`NeighbourServices::RespectStageManagerSetter`).
namespace tolvane::StageManagerSteps {

inline constexpr NeighbourStep kRespectStageManager{"WindowManagement", "respectStageManager", ""};

}  // namespace tolvane::StageManagerSteps
