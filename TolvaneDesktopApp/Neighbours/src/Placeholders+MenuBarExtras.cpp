/*
 * Stands in for the user notification manager: both calls ignore what they are given and only
 * report their step, whose first arrival is the one that gets logged.
 */
#include "TolvaneDesktopApp/Neighbours/Placeholders+MenuBarExtras.hpp"

#include "TolvaneDesktopApp/Neighbours/Steps/UserNotificationManagerSteps.hpp"

namespace tolvane {

void PlaceholderUserNotificationManager::becomeNotificationCenterDelegate() {
  steps_->reached(UserNotificationManagerSteps::kBecomeNotificationCenterDelegate);
}
Async<void> PlaceholderUserNotificationManager::handleClick(std::string, std::string) {
  steps_->reached(UserNotificationManagerSteps::kHandleClick);
  co_return;
}

}  // namespace tolvane
