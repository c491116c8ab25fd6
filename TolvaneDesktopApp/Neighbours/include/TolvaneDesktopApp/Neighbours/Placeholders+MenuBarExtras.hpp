/*
 * Declares a placeholder for the notification manager; it shares ownership of the step recorder
 * with whoever created it.
 */
#pragma once

#include <memory>
#include <string>

#include "TolvaneDesktopApp/MenuBarExtras/UserNotificationManagerInterface.hpp"
#include "TolvaneDesktopApp/Neighbours/PlaceholderSteps.hpp"

namespace tolvane {

// The notification centre's delegate until it exists: handles nothing.
class PlaceholderUserNotificationManager final : public UserNotificationManagerInterface {
 public:
  explicit PlaceholderUserNotificationManager(std::shared_ptr<PlaceholderSteps> steps) : steps_(std::move(steps)) {}
  void becomeNotificationCenterDelegate() override;
  // Both strings come by value, so a coroutine that implements this owns its copies for its whole
  // run.
  Async<void> handleClick(std::string id, std::string targetWindowId) override;

 private:
  std::shared_ptr<PlaceholderSteps> steps_;
};

}  // namespace tolvane
