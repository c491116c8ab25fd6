#include "TolvaneMacOSAccessibility/AccessibilityChangeWait.hpp"

#include <utility>

#include "TolvaneKit/Concurrency/TaskTimeout.hpp"
#include "TolvaneMacOSAccessibility/SnippetInjectionTiming.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Names.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Notifications.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Operations.hpp"

namespace tolvane::MacOSAccessibility {

using Notification = AXUIElement::Notification;

std::optional<SelectionChanges> subscribeToSelectionChanges(const AXUIElement& element) {
  try {
    return element.notifications<Notification::SimplePayload>(Notification::selectedTextChanged());
  } catch (...) {
    return std::nullopt;
  }
}

Async<bool> waitForAccessibilityChange(std::optional<SelectionChanges> notifications, Duration timeout, int pollCount,
                                       std::function<bool()> condition, std::shared_ptr<const Clock> clock) {
  if (condition()) co_return true;
  if (notifications) {
    try {
      // The operation is a child on this (the main) executor, so each
      // check runs where every accessibility call of the helper runs.
      // Named first: g++ 12 may destroy an awaited call's temporaries twice.
      auto untilReached = [stream = *notifications, condition]() -> Async<bool> {
        for (;;) {
          auto notification = co_await stream.next();
          if (!notification) break;
          if (condition()) co_return true;
        }
        // The target's notifications ended.
        throw TimeoutError();
      };
      bool reached = co_await withTaskTimeout(timeout, std::nullopt, clock, std::move(untilReached));
      if (reached) co_return true;
    } catch (...) {
      // The time-out, the end of the stream or a cancellation: one last look.
    }
    co_return condition();
  }
  for (int poll = 0; poll < pollCount; ++poll) {
    try {
      co_await clock->sleep(kSnippetPollInterval);
    } catch (...) {
      // Polling goes on; the count bounds it.
    }
    if (condition()) co_return true;
  }
  co_return false;
}

std::optional<Foundation::CFRange> readSelection(const AXUIElement& element) {
  try {
    return element.attribute(AXUIElement::Attribute<>::selectedTextRange());
  } catch (...) {
    return std::nullopt;
  }
}

bool selectionMatches(const AXUIElement& element, Foundation::CFRange range) {
  auto selection = readSelection(element);
  return selection && selection->location == range.location && selection->length == range.length;
}

bool caretMovedBack(const AXUIElement& element, std::int64_t from, std::int64_t count) {
  auto selection = readSelection(element);
  return selection && selection->location <= from - count;
}

}  // namespace tolvane::MacOSAccessibility
