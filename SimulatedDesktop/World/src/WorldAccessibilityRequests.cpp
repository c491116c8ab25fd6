/*
 * Answers accessibility requests by running them against the world: a handler passes the request's
 * own fields to world.accessibility() and returns the result as the reply. Calls that give back
 * just an error code reply with its number. Two requests ask about a whole list in one go, and
 * creating an observer also builds the handler that carries later events to the requester's
 * callback address. addAccessibilityRequests enters the request types in the table.
 */
#include "SimulatedDesktop/WorldAccessibilityRequests.hpp"

#include <functional>
#include <memory>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "SimulatedDesktop/WorldCallbacks.hpp"

namespace SimulatedDesktop {

CopyAttributeNames::Reply CopyAttributeNames::handle(World& world) const {
  return world.accessibility().copyAttributeNames(element);
}

CopyAttributeValue::Reply CopyAttributeValue::handle(World& world) const {
  return world.accessibility().copyAttributeValue(element, attribute);
}

IsAttributeSettable::Reply IsAttributeSettable::handle(World& world) const {
  return world.accessibility().isAttributeSettable(element, attribute);
}

// The error code travels as a plain 32-bit integer, so the result is converted here; the other
// handlers with this return type do the same.
std::int32_t SetAttributeValue::handle(World& world) const {
  return static_cast<std::int32_t>(world.accessibility().setAttributeValue(element, attribute, value));
}

CopyParameterizedAttributeNames::Reply CopyParameterizedAttributeNames::handle(World& world) const {
  return world.accessibility().copyParameterizedAttributeNames(element);
}

CopyParameterizedAttributeValue::Reply CopyParameterizedAttributeValue::handle(World& world) const {
  return world.accessibility().copyParameterizedAttributeValue(element, attribute, parameter);
}

CopyMultipleAttributeValues::Reply CopyMultipleAttributeValues::handle(World& world) const {
  return world.accessibility().copyMultipleAttributeValues(element, attributes, options);
}

CopyActionNames::Reply CopyActionNames::handle(World& world) const {
  return world.accessibility().copyActionNames(element);
}

CopyActionDescription::Reply CopyActionDescription::handle(World& world) const {
  return world.accessibility().copyActionDescription(element, action);
}

std::int32_t PerformAction::handle(World& world) const {
  return static_cast<std::int32_t>(world.accessibility().performAction(element, action));
}

GetPid::Reply GetPid::handle(World& world) const { return world.accessibility().getPid(element); }

CopyElementAtPosition::Reply CopyElementAtPosition::handle(World& world) const {
  return world.accessibility().copyElementAtPosition(application, x, y);
}

std::int32_t SetMessagingTimeout::handle(World& world) const {
  return static_cast<std::int32_t>(world.accessibility().setMessagingTimeout(element, seconds));
}

HasPrivateWindowCall::Reply HasPrivateWindowCall::handle(World& world) const {
  return world.accessibility().hasPrivateWindowCall();
}

GetWindow::Reply GetWindow::handle(World& world) const { return world.accessibility().getWindow(element); }

// Answers stand in the order of the attributes, one for each, so a caller matches them by index.
// An attribute named twice is asked twice, and an empty list gives an empty reply. A failed answer
// does not end the loop.
AreAttributesSettable::Reply AreAttributesSettable::handle(World& world) const {
  Reply answers;
  answers.reserve(attributes.size());
  for (const auto& attribute : attributes)
    answers.push_back(world.accessibility().isAttributeSettable(element, attribute));
  return answers;
}

GetWindows::Reply GetWindows::handle(World& world) const {
  // Without the private window call no element is asked. The reply still has one entry per
  // element, so three elements give three not-implemented answers and the indexes match in both
  // cases.
  if (!world.accessibility().hasPrivateWindowCall()) {
    return Reply(elements.size(), {ApplicationServices::kAXErrorNotImplemented, {}});
  }
  Reply answers;
  answers.reserve(elements.size());
  for (const auto& element : elements) answers.push_back(world.accessibility().getWindow(element));
  return answers;
}

CreateObserver::Reply CreateObserver::handle(World& world) const {
  // The world learns the observer's id only from its answer, so the
  // handler reads it from a slot set before any event can be posted (both
  // happen on the world's queue, the slot first). The world posts each
  // event to the address's executor, where it reaches the address at once.
  auto id = std::make_shared<ApplicationServices::AXObserverID>(0);
  // A reference here, but the lambda's capture copies what it refers to. The address is copied
  // too, so the handler does not depend on this request still existing when an event arrives.
  const auto& sent = world.callbacks();
  auto handler = std::make_shared<const std::function<void(const ObserverEvent&)>>([sent, address = callbacks,
                                                                                    id](const ObserverEvent& event) {
    // The slot is read when an event arrives, not when the handler is built. Were the number
    // itself captured, each notification would carry the 0 the slot starts with.
    sent->deliverNow(address, ObserverNotified{*id, event.processEnded, event.element, event.notification, event.info});
  });
  auto answer = world.accessibility().createObserver(
      pid, ObserverDelivery{sent->executorOf(callbacks, world.queue().executor()), handler});
  // A refused creation has no value: the slot keeps its 0, and the answer is returned as it came.
  if (answer.value) *id = *answer.value;
  return answer;
}

std::int32_t AddNotification::handle(World& world) const {
  return static_cast<std::int32_t>(world.accessibility().addNotification(observer, element, notification));
}

std::int32_t RemoveNotification::handle(World& world) const {
  return static_cast<std::int32_t>(world.accessibility().removeNotification(observer, element, notification));
}

void ReleaseObserver::handle(World& world) const { world.accessibility().releaseObserver(observer); }

// A request type with a handler above needs its line here to enter the table; defining handle
// alone does not register it.
void addAccessibilityRequests(WorldRequestTable& table) {
  table.add<CopyAttributeNames>();
  table.add<CopyAttributeValue>();
  table.add<IsAttributeSettable>();
  table.add<SetAttributeValue>();
  table.add<CopyParameterizedAttributeNames>();
  table.add<CopyParameterizedAttributeValue>();
  table.add<CopyMultipleAttributeValues>();
  table.add<CopyActionNames>();
  table.add<CopyActionDescription>();
  table.add<PerformAction>();
  table.add<GetPid>();
  table.add<CopyElementAtPosition>();
  table.add<SetMessagingTimeout>();
  table.add<HasPrivateWindowCall>();
  table.add<GetWindow>();
  table.add<AreAttributesSettable>();
  table.add<GetWindows>();
  table.add<CreateObserver>();
  table.add<AddNotification>();
  table.add<RemoveNotification>();
  table.add<ReleaseObserver>();
}

}  // namespace SimulatedDesktop
