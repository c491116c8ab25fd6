#pragma once

#include "TolvaneDesktopApp/Neighbours/Steps/NeighbourStep.hpp"

// The steps of the notification centre's delegate
// (`UserNotificationManagerInterface`).
namespace tolvane::UserNotificationManagerSteps {

// The centre's delegate property; a recording sets it to "UserNotificationManager".
inline constexpr NeighbourStep kBecomeNotificationCenterDelegate{"UNUserNotificationCenter", "delegate", ""};
inline constexpr NeighbourStep kHandleClick{"UserNotificationManager", "handleClick", "(id:targetWindowId:)"};

}  // namespace tolvane::UserNotificationManagerSteps
