/*
 * Reads text from an application by escalating attempts: for a given application an accessibility
 * read where it stands, then attempts with the application brought to the front, then a last round
 * after a short pause. The attempts in front are an accessibility read and, if the plan allows it,
 * a synthetic copy. A failed attempt gives no text and leads on to the next, whereas cancellation
 * ends the whole capture. When the last round gives nothing, an error naming the application is
 * thrown. Both entry points require the main actor and differ in how they learn which application
 * to read.
 */
#include "TolvaneDesktopApp/ApplicationHandlers/FocusedTextCapture.hpp"

#include <chrono>
#include <exception>
#include <utility>

#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationHandlers+Services.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/FrontSwitch.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/SyntheticCopy.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Error.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Names.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Operations.hpp"

namespace tolvane::ApplicationHandlers {

namespace {

using namespace std::chrono_literals;

// Seconds, not milliseconds: the source may be slow to answer while it is
// brought forward. Never reset: the element is made anew for each request.
constexpr double kCaptureMessagingTimeout = 250;
// Slept after the second switch, before the application is asked again.
constexpr auto kCaptureRetryPause = 25ms;

// The newest front switch of a capture, undone when it is replaced and
// when the capture ends, however it ends.
class PendingFrontSwitch {
 public:
  PendingFrontSwitch() = default;
  // A copy would hold the same switch, and the two destructors would undo it twice.
  PendingFrontSwitch(const PendingFrontSwitch&) = delete;
  PendingFrontSwitch& operator=(const PendingFrontSwitch&) = delete;
  ~PendingFrontSwitch() { undo(); }

  // At most one switch is pending, because the older one is undone before the new one is made. The
  // returned reference holds until the next call of this method or of the undo.
  const FrontSwitch& bring(const AppKit::NSRunningApplication& application) {
    undo();
    current_ = bringToFront(application);
    return *current_;
  }
  void undo() {
    // The exchange empties the slot before the switch is undone, so a second call, or the
    // destructor after an explicit undo, finds nothing left to do.
    if (auto made = std::exchange(current_, std::nullopt)) undoFrontSwitch(*made);
  }

 private:
  std::optional<FrontSwitch> current_;
};

void captureLog(const char* message, const std::optional<std::string>& bundleIdentifier) {
  Log::logger::debug(Log::Domains::App{}, message, nullptr, false, [bundleIdentifier](Log::MessageEvent& event) {
    // Without an identifier the message is still logged, just without this field.
    if (bundleIdentifier) event.metadata().set("Application", Log::MetadataValue(*bundleIdentifier));
  });
}

// Ends the capture on cancellation; any other failure of an attempt only
// moves it on.
void captureRethrowCancellation(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const Foundation::CancellationError&) {
    throw;
  } catch (...) {
  }
  // An attempt may fail with an error of another kind although the task has been cancelled.
  // Without this check such a failure would count as ordinary and the next attempt would start.
  CurrentTask::checkCancellation();
}

// Turns a failure other than cancellation into an empty optional, so callers only test for
// presence. A present but empty string therefore counts as a result and ends the capture.
Async<std::optional<std::string>> tryAccessibilityRead(AXUIElement element, AccessibilityTextRead read) {
  std::exception_ptr failure;
  try {
    co_return co_await readFocusedText(element, read);
  } catch (...) {
    failure = std::current_exception();
  }
  captureRethrowCancellation(failure);
  co_return std::nullopt;
}

Async<std::optional<std::string>> tryCopy(AppKit::NSRunningApplication application) {
  std::exception_ptr failure;
  try {
    co_return co_await selectedTextByClipboard(CopyTarget::application(std::move(application)));
  } catch (...) {
    failure = std::current_exception();
  }
  captureRethrowCancellation(failure);
  co_return std::nullopt;
}

// A refused timeout does not stop the capture; the element then keeps the timeout it had.
void setCaptureTimeout(const AXUIElement& element) {
  try {
    element.setTimeout(kCaptureMessagingTimeout);
  } catch (const AXUIElement::Error&) {
  }
}

// The attempts after the first switch: the read (when the switch will be
// undone, for `afterSwitch`), then the copy.
Async<std::optional<std::string>> attemptsInFront(std::optional<AXUIElement> element,
                                                  AppKit::NSRunningApplication application, bool readAgain,
                                                  FocusedTextCapturePlan plan) {
  // There is no element when the process lacks accessibility permission; the copy is then the only
  // attempt left.
  if (element && readAgain) {
    if (auto text = co_await tryAccessibilityRead(*element, plan.read)) co_return text;
  }
  if (plan.copyFallback) {
    if (auto text = co_await tryCopy(application)) co_return text;
  }
  co_return std::nullopt;
}

Async<std::string> delayedRetry(std::optional<AXUIElement> element, AppKit::NSRunningApplication application,
                                FocusedTextCapturePlan plan) {
  captureLog(plan.retrievingWorkaround, application.bundleIdentifier);
  PendingFrontSwitch pending;
  // A switch of its own, since the one from the first round was undone when its block closed. It
  // stays in force through the pause and the attempts and is undone on return as well as on the
  // throw below.
  pending.bring(application);
  co_await services().clock->sleep(kCaptureRetryPause);
  if (element) {
    if (auto text = co_await tryAccessibilityRead(*element, plan.read)) co_return std::move(*text);
  }
  if (plan.copyFallback) {
    if (auto text = co_await tryCopy(application)) co_return std::move(*text);
  }
  throw CommonError(Log::Domains::App{}, plan.failure, std::nullopt,
                    Log::message("Frontmost app: ", application.bundleIdentifier.value_or("nil")));
}

}  // namespace

Async<std::string> captureFromApplication(AppKit::NSRunningApplication application, bool trusted,
                                          const FocusedTextCapturePlan& plan) {
  MainActor::preconditionIsolated();
  // The coroutine works on its own copy, so the caller's plan need not outlive the first
  // suspension.
  auto ownPlan = plan;
  captureLog(ownPlan.retrieving, application.bundleIdentifier);
  std::optional<AXUIElement> element;
  if (trusted) {
    element = AXUIElement::application(application);
    setCaptureTimeout(*element);
    if (auto text = co_await tryAccessibilityRead(*element, ownPlan.read)) co_return std::move(*text);
  }
  {
    // The block limits the life of this switch: it is undone before the delayed retry brings the
    // application forward again.
    PendingFrontSwitch pending;
    const bool readAgain = pending.bring(application).shouldRestore;
    if (auto text = co_await attemptsInFront(element, application, readAgain, ownPlan)) co_return std::move(*text);
  }
  co_return co_await delayedRetry(element, std::move(application), std::move(ownPlan));
}

// An empty result means that the process is not trusted or that no focused application could be
// found, and leaves the next step to the caller. Once an element is found, the outcome is either a
// text or an exception.
Async<std::optional<std::string>> captureFromSystemFocusedApplication(bool trusted,
                                                                      const FocusedTextCapturePlan& plan) {
  MainActor::preconditionIsolated();
  auto ownPlan = plan;
  if (!trusted) co_return std::nullopt;
  std::optional<AXUIElement> element;
  try {
    element = AXUIElement::system().attribute(AXUIElement::Attribute<>::focusedApplication());
  } catch (const AXUIElement::Error&) {
  }
  if (!element) co_return std::nullopt;
  std::optional<AppKit::NSRunningApplication> application;
  try {
    // An accessibility error and an element without a running application end alike, in the error
    // thrown further down.
    application = element->runningApplication();
  } catch (const AXUIElement::Error&) {
  }
  captureLog(ownPlan.retrievingOnSystemFocusedApp,
             application ? application->bundleIdentifier : std::optional<std::string>{});
  setCaptureTimeout(*element);
  if (!application) {
    throw CommonError(Log::Domains::App{}, "Unable to detect frontmost application from AX focused application");
  }
  {
    PendingFrontSwitch pending;
    pending.bring(*application);
    // The read is requested regardless of whether the switch will be undone, because no read has
    // been tried on this path yet.
    if (auto text = co_await attemptsInFront(element, *application, true, ownPlan)) co_return text;
  }
  co_return co_await delayedRetry(element, std::move(*application), std::move(ownPlan));
}

}  // namespace tolvane::ApplicationHandlers
