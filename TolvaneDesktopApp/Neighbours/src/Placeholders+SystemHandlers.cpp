/*
 * Stands in for the Spotlight gesture operations: each call reports its step to the shared
 * `steps_` and changes nothing in the system.
 */
#include "TolvaneDesktopApp/Neighbours/Placeholders+SystemHandlers.hpp"

#include "TolvaneDesktopApp/Neighbours/Steps/SpotlightGestureSteps.hpp"

namespace tolvane {

void PlaceholderSpotlightGesture::unhookInterceptor() { steps_->reached(SpotlightGestureSteps::kUnhookInterceptor); }
bool PlaceholderSpotlightGesture::setDockGesturePreferences(bool, bool) {
  steps_->reached(SpotlightGestureSteps::kSetDockGesturePreferences);
  // False tells the caller that the Dock's preferences did not change, which holds here since
  // nothing is written.
  return false;
}
Async<void> PlaceholderSpotlightGesture::restartDock() {
  steps_->reached(SpotlightGestureSteps::kRestartDock);
  co_return;
}

}  // namespace tolvane
