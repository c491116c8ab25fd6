/*
 * Reads and writes another application's windows through accessibility: rectangle, lookup by
 * window number, activation, and the two application switches that are changed and later put back.
 * The plain functions make one try and let most accessibility errors through. The two coroutines
 * at the end wrap the rectangle functions in the retry, whose message timeout, pauses and closing
 * error come from `retry_detail`.
 */
#include "TolvaneDesktopApp/WindowManagement/AXUIElement+WindowManagement.hpp"

#include <chrono>

#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/WindowManagement/WindowManagement+Services.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Error.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Names.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Operations.hpp"

namespace tolvane::WindowManagement {

namespace {

using AppError = CommonError<Log::Domains::App>;
using Attr = AXUIElement::Attribute<>;

constexpr double kRetryMessagingTimeout = 2.0;

}  // namespace

Foundation::CGRect windowRect(const AXUIElement& window) {
  // Both reads in one exchange; each place fails as its own read would, and
  // the size counts only once the position is there.
  auto places = window.attributes({Attr::position().name, Attr::size().name}, true);
  // Guards the two indexed reads below.
  if (places.size() != 2) throw AXUIElement::Error(AXUIElement::Error::Case::noValue);
  auto position = AXUIElement::attributeValue(Attr::position(), places[0]);
  if (!position) throw AppError(Log::Domains::App{}, "Cannot get window rect");
  auto size = AXUIElement::attributeValue(Attr::size(), places[1]);
  if (!size) throw AppError(Log::Domains::App{}, "Cannot get window rect");
  return {*position, *size};
}

void setWindowRect(const AXUIElement& window, const Foundation::CGRect& rect) {
  // The size goes first and again after the move, because macOS may limit a size by where the
  // window stands. A window growing from 800 to 1600 wide near a screen's right edge can be cut
  // short by the first write; the third asks again from the new origin.
  window.setAttribute(Attr::size(), rect.size);
  window.setAttribute(Attr::position(), rect.origin);
  window.setAttribute(Attr::size(), rect.size);
}

std::optional<AXUIElement> windowWithNumber(const AXUIElement& application, std::uint32_t number) {
  auto windows = application.attribute(Attr::windows());
  if (!windows) return std::nullopt;
  // The direct numbers in one exchange; an element without one is looked
  // up in the window list in its turn, as its own question would be.
  auto direct = AXUIElement::directWindowIDs(*windows);
  // `direct` is read by the same index as the windows, so it needs an entry for each of them; `at`
  // throws otherwise. The first match wins.
  for (std::size_t index = 0; index < windows->size(); ++index) {
    if ((*windows)[index].windowID(direct.at(index)) == number) return (*windows)[index];
  }
  return std::nullopt;
}

// True means the switch was on and is now off, so the caller owes a
// `restoreEnhancedUserInterface`. After false nothing was changed, and restoring would turn on
// what was off. An unreadable or absent value counts as off.
bool suspendEnhancedUserInterface(const AXUIElement& application) {
  std::optional<bool> enabled;
  try {
    enabled = application.attribute(Attr::isEnhancedUI());
  } catch (const AXUIElement::Error&) {
  }
  if (enabled != std::optional<bool>(true)) return false;
  application.setAttribute(Attr::isEnhancedUI(), false);
  return true;
}

void restoreEnhancedUserInterface(const AXUIElement& application) {
  application.setAttribute(Attr::isEnhancedUI(), true);
}

void activateWindow(const AXUIElement& window) {
  std::optional<bool> main;
  try {
    main = window.attribute(Attr::isMainWindow());
  } catch (const AXUIElement::Error&) {
  }
  // An unreadable state is treated as not main, so the write is still tried where the attribute
  // allows it.
  if (main != std::optional<bool>(true) && window.isWritable(Attr::isMainWindow())) {
    window.setAttribute(Attr::isMainWindow(), true);
  }
  services().activate(window.runningApplication());
}

// `wasEnabled` is the state before the caller's change: if it was already on, it stays on.
void restoreManualAccessibility(bool wasEnabled, const AXUIElement& application) {
  if (wasEnabled) return;
  application.set(Attr::isManuallyAccessible(), false);
}

namespace retry_detail {

void setRetryTimeout(const AXUIElement& element) {
  try {
    element.setTimeoutOneWay(kRetryMessagingTimeout);
  } catch (const AXUIElement::Error&) {
  }
}

void resetTimeout(const AXUIElement& element) {
  try {
    element.setTimeoutOneWay(std::nullopt);
  } catch (const AXUIElement::Error&) {
  }
}

Async<void> pause(int failures) {
  using std::chrono::milliseconds;
  // The first failure waits 75 ms, the second 200 ms, later ones 500 ms.
  auto length = failures == 1 ? milliseconds(75) : failures == 2 ? milliseconds(200) : milliseconds(500);
  auto clock = services().clock;
  co_await clock->sleep(std::chrono::duration_cast<Duration>(length));
}

// Keeps the last attempt's failure as the underlying error.
Foundation::AnyError finalError(const std::string& message, std::exception_ptr last) {
  return AppError(Log::Domains::App{}, message + " in " + std::to_string(kAttempts) + " attempts", std::nullopt,
                  std::nullopt, std::nullopt, Foundation::errorFrom(std::move(last)))
      .clone();
}

}  // namespace retry_detail

Async<std::optional<Foundation::CGRect>> readWindowRectOrNothing(AXUIElement window) {
  std::optional<Foundation::CGRect> rect;
  try {
    rect = co_await withWindowManagementRetry(window, "Failed to get window rect",
                                              [window] { return windowRect(window); });
  } catch (const Foundation::CancellationError&) {
    // Cancellation must leave here, or a cancelled task would look like a window without a
    // rectangle.
    throw;
  } catch (const Foundation::Error&) {
  }
  co_return rect;
}

Async<void> writeWindowRect(AXUIElement window, Foundation::CGRect rect) {
  // Each attempt repeats all three writes, starting with the size.
  co_await withWindowManagementRetry(window, "Failed to set window rect",
                                     [window, rect] { setWindowRect(window, rect); });
}

}  // namespace tolvane::WindowManagement
