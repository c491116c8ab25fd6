#pragma once

#include <optional>
#include <string>

#include "AppKit/NSRunningApplication.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/AccessibilityTextRead.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement.hpp"

namespace tolvane::ApplicationHandlers {

// How one text capture climbs its ladder of attempts: the accessibility
// read it makes, its log texts, whether a synthetic copy follows each read
// and the failure it ends with.
struct FocusedTextCapturePlan {
  AccessibilityTextRead read;
  const char* retrieving;
  const char* retrievingOnSystemFocusedApp;
  const char* retrievingWorkaround;
  const char* failure;
  bool copyFallback = false;
};

// The attempts for a source application: the read without activating it
// (trusted only), then a front switch with the read again (when it will be
// undone) and the copy, then the delayed retry after a new switch and
// 25 ms. Each switch is undone before the next one and on every way out.
// Throws the plan's failure with the help anchor "Frontmost app: " and the
// bundle identifier (or "nil"), or the cancellation. Main actor.
Async<std::string> captureFromApplication(AppKit::NSRunningApplication application, bool trusted,
                                          const FocusedTextCapturePlan& plan);

// The same for the system-wide focused application when no source was
// found; nothing when it cannot be had (untrusted, or no focused
// application), and "Unable to detect frontmost application from AX focused
// application" when it has no running application. Main actor.
Async<std::optional<std::string>> captureFromSystemFocusedApplication(bool trusted, const FocusedTextCapturePlan& plan);

}  // namespace tolvane::ApplicationHandlers
