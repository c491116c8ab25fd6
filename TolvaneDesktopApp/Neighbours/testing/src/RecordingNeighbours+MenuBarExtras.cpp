#include "TolvaneDesktopAppNeighboursTesting/RecordingNeighbours+MenuBarExtras.hpp"

#include "TolvaneDesktopApp/Neighbours/Steps/UserNotificationManagerSteps.hpp"

namespace tolvane::testing {

void RecordingUserNotificationManager::becomeNotificationCenterDelegate() {
  transcript_->record(UserNotificationManagerSteps::kBecomeNotificationCenterDelegate.set("UserNotificationManager"));
}
Async<void> RecordingUserNotificationManager::handleClick(std::string id, std::string targetWindowId) {
  transcript_->record(
      UserNotificationManagerSteps::kHandleClick.call("id: " + id + ", targetWindowId: " + targetWindowId));
  co_return;
}

}  // namespace tolvane::testing
