/*
 * Declares the recording double for user notifications. It writes to a transcript it shares with
 * the other doubles, so its calls can be checked in order against theirs.
 */
#pragma once

#include <memory>
#include <string>

#include "TolvaneDesktopApp/MenuBarExtras/UserNotificationManagerInterface.hpp"
#include "TolvaneDesktopAppNeighboursTesting/Transcript.hpp"

namespace tolvane::testing {

class RecordingUserNotificationManager final : public UserNotificationManagerInterface {
 public:
  explicit RecordingUserNotificationManager(std::shared_ptr<Transcript> transcript)
      : transcript_(std::move(transcript)) {}
  void becomeNotificationCenterDelegate() override;
  Async<void> handleClick(std::string id, std::string targetWindowId) override;

 private:
  std::shared_ptr<Transcript> transcript_;
};

}  // namespace tolvane::testing
