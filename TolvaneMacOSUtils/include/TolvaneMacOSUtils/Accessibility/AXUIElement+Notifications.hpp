#pragma once

// The notification stream of an element: one accessibility observer per
// stream, its run-loop source on the main run loop while the stream lives.

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "ApplicationServices/AXUIElement.hpp"
#include "CoreFoundation/PropertyList.hpp"
#include "TolvaneKit/Concurrency/AsyncStream.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Error.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Notification.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement.hpp"

namespace tolvane {

namespace ax_notifications {

// What the observer hears, handed to the stream.
using Deliver = std::function<void(const ApplicationServices::AXUIElementRef& element, const std::string& name,
                                   const CoreFoundation::PropertyList& info)>;

// The observer and the stream's producing side, owned by the stream's
// termination handler. The observer's callbacks reach it through a weak
// reference, so a callback that runs after the stream ended finds nothing.
class Wrapper;

// Creates the observer (with the information callback when `withInfo`) and
// registers every name, in order; a failing registration removes the ones
// made before it and throws. `finish` runs when the observed application
// ends. Main thread.
std::shared_ptr<Wrapper> start(const AXUIElement& element, const std::vector<AXUIElement::Notification>& names,
                               bool withInfo, Deliver deliver, std::function<void()> finish);
// Puts the observer's source on the main run loop.
void activate(const std::shared_ptr<Wrapper>& wrapper);
// Takes the source off the main run loop and posts the wrapper's release to
// the main executor: a callback may still be running there. Any thread.
void end(std::shared_ptr<Wrapper> wrapper);

// The information dictionary of a notification: empty for the null object.
CoreFoundation::PropertyList::Dictionary infoDictionary(const CoreFoundation::PropertyList& info);

}  // namespace ax_notifications

template <class Payload>
AsyncStream<Payload> AXUIElement::notifications(const std::vector<Notification>& names) const {
  constexpr bool kSimple = std::is_same_v<Payload, Notification::SimplePayload>;
  constexpr bool kWithInfo = std::is_same_v<Payload, Notification::InfoPayload>;
  // Read first, as the observer is made for the element's process.
  applicationProcessId();
  if constexpr (!kSimple && !kWithInfo) {
    throw Error(Error::Case::notificationRegistrationFailed);
  } else {
    auto made = AsyncStream<Payload>::makeStream(AsyncStreamBufferingPolicy::unbounded());
    auto stream = std::move(made.first);
    auto continuation = made.second;
    ax_notifications::Deliver deliver = [continuation](const ApplicationServices::AXUIElementRef& element,
                                                       const std::string& name,
                                                       const CoreFoundation::PropertyList& info) {
      if constexpr (kSimple) {
        continuation.yield(Payload{Notification(name), AXUIElement(element)});
      } else {
        continuation.yield(Payload{Notification(name), AXUIElement(element), ax_notifications::infoDictionary(info)});
      }
    };
    auto wrapper =
        ax_notifications::start(*this, names, kWithInfo, std::move(deliver), [continuation] { continuation.finish(); });
    continuation.setOnTermination(
        [wrapper](AsyncStreamTermination) mutable { ax_notifications::end(std::move(wrapper)); });
    ax_notifications::activate(wrapper);
    return stream;
  }
}

template <class Payload, class... Names>
AsyncStream<Payload> AXUIElement::notifications(const Notification& first, const Names&... rest) const {
  return notifications<Payload>(std::vector<Notification>{first, rest...});
}

}  // namespace tolvane
