#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Foundation/Geometry.hpp"
#include "TolvaneKit/Concurrency/AsyncStream.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Notification.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement.hpp"

namespace tolvane::MacOSAccessibility {

// The selection-change notifications of one element, kept for one wait:
// dropping the stream ends the subscription.
using SelectionChanges = AsyncStream<AXUIElement::Notification::SimplePayload>;

// Subscribes to "AXSelectedTextChanged" of `element`; nothing when the
// target cannot be subscribed to (the error is dropped). Main thread.
std::optional<SelectionChanges> subscribeToSelectionChanges(const AXUIElement& element);

// Waits, bounded, until `condition` holds after a change made to another
// application's element: true at once when it holds already; with
// notifications, it is checked at each one until `timeout` on `clock`, then
// once more; without, it is checked after each of `pollCount` polls 25 ms
// apart. Never throws. Main actor: the condition always runs there, and the
// wait suspends, so other main-actor work runs meanwhile.
Async<bool> waitForAccessibilityChange(std::optional<SelectionChanges> notifications, Duration timeout, int pollCount,
                                       std::function<bool()> condition, std::shared_ptr<const Clock> clock);

// The conditions the waits use. Each reads "AXSelectedTextRange"; a failed
// read or no value counts as false.
// The selection reads exactly `range`.
bool selectionMatches(const AXUIElement& element, Foundation::CFRange range);
// The caret stands at most at `from` − `count`.
bool caretMovedBack(const AXUIElement& element, std::int64_t from, std::int64_t count);
// The element's selection, nothing when it cannot be read.
std::optional<Foundation::CFRange> readSelection(const AXUIElement& element);

}  // namespace tolvane::MacOSAccessibility
