#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "Foundation/Error.hpp"
#include "Foundation/Geometry.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement.hpp"

// The accessibility operations that window management needs on other
// applications' windows: the rectangle read and written, the retry under a
// short messaging time-out, the enhanced user interface switched off and
// back on, the window brought to the front, and the manual accessibility
// switch undone. Every call is a message the other application answers;
// all run on the main actor.
namespace tolvane::WindowManagement {

// The window's rectangle: "AXPosition", then "AXSize" (a failed read
// throws its error; a missing value "Cannot get window rect").
Foundation::CGRect windowRect(const AXUIElement& window);
// Writes size, position and size again; the first failing write throws.
void setWindowRect(const AXUIElement& window, const Foundation::CGRect& rect);

// The application's window with the window number: "AXWindows" (absent:
// nothing), each element's window number asked in order (an error there
// is thrown), the first that matches.
std::optional<AXUIElement> windowWithNumber(const AXUIElement& application, std::uint32_t number);

// Switches "AXEnhancedUserInterface" off when it reads true; returns
// whether it did. A failed read counts as off; a failed write throws.
bool suspendEnhancedUserInterface(const AXUIElement& application);
// Writes "AXEnhancedUserInterface" true; a failed write throws.
void restoreEnhancedUserInterface(const AXUIElement& application);
// Makes the window main when it is not (and "AXMain" is settable), then
// activates its application.
void activateWindow(const AXUIElement& window);
// Writes "AXManualAccessibility" false unless it was on before; a failed
// write is ignored.
void restoreManualAccessibility(bool wasEnabled, const AXUIElement& application);

namespace retry_detail {
inline constexpr int kAttempts = 4;
// Sets the element's messaging time-out to 2 seconds, or back to the
// system's default; failures are ignored.
void setRetryTimeout(const AXUIElement& element);
void resetTimeout(const AXUIElement& element);
// The pause after the `failures`-th failure (1 to 3) on the services'
// clock; throws `CancellationError` when the task is cancelled.
Async<void> pause(int failures);
// "<message> in 4 attempts" over the last failure.
Foundation::AnyError finalError(const std::string& message, std::exception_ptr last);
}  // namespace retry_detail

// Runs `operation` (synchronous, throwing) up to four times under a
// 2-second messaging time-out on `element`, pausing 0.075, 0.2 and 0.5
// seconds between attempts; the time-out is reset on every way out. After
// the fourth failure throws `CommonError` "<message> in 4 attempts" whose
// underlying error is the last failure; cancellation during a pause ends
// it with `CancellationError`. Main actor.
template <class F>
Async<std::invoke_result_t<F&>> withWindowManagementRetry(AXUIElement element, std::string message, F operation) {
  using Value = std::invoke_result_t<F&>;
  retry_detail::setRetryTimeout(element);
  for (int attempt = 1;; ++attempt) {
    std::exception_ptr failure;
    try {
      if constexpr (std::is_void_v<Value>) {
        operation();
        retry_detail::resetTimeout(element);
        co_return;
      } else {
        Value value = operation();
        retry_detail::resetTimeout(element);
        co_return value;
      }
    } catch (...) {
      failure = std::current_exception();
    }
    if (attempt == retry_detail::kAttempts) {
      retry_detail::resetTimeout(element);
      retry_detail::finalError(message, failure)->raise();
    }
    std::exception_ptr cancelled;
    try {
      co_await retry_detail::pause(attempt);
    } catch (...) {
      cancelled = std::current_exception();
    }
    if (cancelled) {
      retry_detail::resetTimeout(element);
      std::rethrow_exception(cancelled);
    }
  }
}

// The window's rectangle read in a retry ("Failed to get window rect"), or
// nothing when the retry fails for good; a cancellation still ends it.
Async<std::optional<Foundation::CGRect>> readWindowRectOrNothing(AXUIElement window);
// Writes the rectangle in a retry ("Failed to set window rect").
Async<void> writeWindowRect(AXUIElement window, Foundation::CGRect rect);

}  // namespace tolvane::WindowManagement
