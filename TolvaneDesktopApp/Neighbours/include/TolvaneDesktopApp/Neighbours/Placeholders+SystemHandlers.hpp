#pragma once

#include <memory>

#include "TolvaneDesktopApp/Neighbours/PlaceholderSteps.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SpotlightGestureInterface.hpp"

namespace tolvane {

// The Spotlight gesture operations until they exist: nothing to undo, the
// Dock's preferences never change.
class PlaceholderSpotlightGesture final : public SpotlightGestureInterface {
 public:
  explicit PlaceholderSpotlightGesture(std::shared_ptr<PlaceholderSteps> steps) : steps_(std::move(steps)) {}
  void unhookInterceptor() override;
  bool setDockGesturePreferences(bool spotlight, bool desktop) override;
  Async<void> restartDock() override;

 private:
  std::shared_ptr<PlaceholderSteps> steps_;
};

}  // namespace tolvane
