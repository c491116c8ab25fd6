/*
 * Records each accessibility call, then throws the error set for it, if any.
 */
#include "TolvaneDesktopAppNeighboursTesting/RecordingNeighbours+Accessibility.hpp"

#include "TolvaneDesktopApp/Neighbours/Steps/AccessibilityHelperSteps.hpp"

namespace tolvane::testing {

Async<void> RecordingAccessibilityHelper::start() {
  transcript_->record(AccessibilityHelperSteps::kStart.selector());
  // Raised after recording, so a failed call still shows in the transcript.
  if (startError) startError->raise();
  co_return;
}
Async<void> RecordingAccessibilityHelper::observeMenuBarChange() {
  transcript_->record(AccessibilityHelperSteps::kObserveMenuBarChange.selector());
  if (observeError) observeError->raise();
  co_return;
}

}  // namespace tolvane::testing
