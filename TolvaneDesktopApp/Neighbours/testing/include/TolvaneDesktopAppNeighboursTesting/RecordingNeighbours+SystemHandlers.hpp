#pragma once

#include <memory>

#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SpotlightGestureInterface.hpp"
#include "TolvaneDesktopAppNeighboursTesting/Transcript.hpp"

namespace tolvane::testing {

// The Spotlight gesture operations: each throws its error when one is set;
// the Dock's preferences report `preferencesChanged`.
class RecordingSpotlightGesture final : public SpotlightGestureInterface {
 public:
  explicit RecordingSpotlightGesture(std::shared_ptr<Transcript> transcript) : transcript_(std::move(transcript)) {}
  void unhookInterceptor() override;
  bool setDockGesturePreferences(bool spotlight, bool desktop) override;
  Async<void> restartDock() override;

  Foundation::AnyError unhookError;
  Foundation::AnyError preferencesError;
  Foundation::AnyError restartError;
  bool preferencesChanged = false;

 private:
  std::shared_ptr<Transcript> transcript_;
};

}  // namespace tolvane::testing
