#include "TolvaneDesktopAppNeighboursTesting/RecordingNeighbours+SystemHandlers.hpp"

#include <fmt/format.h>

#include "RecordingText.hpp"
#include "TolvaneDesktopApp/Neighbours/Steps/SpotlightGestureSteps.hpp"

namespace tolvane::testing {

void RecordingSpotlightGesture::unhookInterceptor() {
  transcript_->record(SpotlightGestureSteps::kUnhookInterceptor.selector());
  if (unhookError) unhookError->raise();
}
bool RecordingSpotlightGesture::setDockGesturePreferences(bool spotlight, bool desktop) {
  transcript_->record(SpotlightGestureSteps::kSetDockGesturePreferences.call(
      fmt::format("spotlight: {}, desktop: {}", recordedBool(spotlight), recordedBool(desktop))));
  if (preferencesError) preferencesError->raise();
  return preferencesChanged;
}
Async<void> RecordingSpotlightGesture::restartDock() {
  transcript_->record(SpotlightGestureSteps::kRestartDock.selector());
  if (restartError) restartError->raise();
  co_return;
}

}  // namespace tolvane::testing
