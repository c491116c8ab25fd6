/*
 * Answers for the accessibility helper without contacting it: the asynchronous operations report
 * their step and finish.
 */
#include "TolvaneDesktopApp/Neighbours/Placeholders+Accessibility.hpp"

#include "TolvaneDesktopApp/Neighbours/Steps/AccessibilityHelperSteps.hpp"

namespace tolvane {

// Trust is always denied here, and the query reports no step.
bool PlaceholderAccessibilityHelper::isProcessTrusted() const { return false; }
Async<void> PlaceholderAccessibilityHelper::start() {
  steps_->reached(AccessibilityHelperSteps::kStart);
  co_return;
}
Async<void> PlaceholderAccessibilityHelper::observeMenuBarChange() {
  steps_->reached(AccessibilityHelperSteps::kObserveMenuBarChange);
  co_return;
}

}  // namespace tolvane
