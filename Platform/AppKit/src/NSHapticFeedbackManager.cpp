/*
 * Performs haptic feedback by sending the pattern and performance time to the window server,
 * through one performer shared by the process.
 */
#include "AppKit/NSHapticFeedbackManager.hpp"

#include "AppKit/NSApplication.hpp"
#include "Foundation/NoDestructor.hpp"

namespace AppKit {

namespace {

class WindowServerPerformer final : public NSHapticFeedbackPerformer {
 public:
  void perform(NSHapticFeedbackPattern pattern, NSHapticFeedbackPerformanceTime performanceTime) override {
    // Both enums travel as their integer values, so renumbering either one changes the message.
    NSApplication::shared()->connection()->send(
        PerformHapticFeedback{static_cast<std::int64_t>(pattern), static_cast<std::int64_t>(performanceTime)});
  }
};

}  // namespace

NSHapticFeedbackPerformer& NSHapticFeedbackManager::defaultPerformer() {
  // Stateless and never destroyed.
  static Foundation::NoDestructor<WindowServerPerformer> performer;
  return *performer;
}

}  // namespace AppKit
