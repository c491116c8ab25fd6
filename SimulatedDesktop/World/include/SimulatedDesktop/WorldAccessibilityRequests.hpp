#pragma once

// The accessibility requests of the world (see `WorldRequest.hpp`): one
// record per call of the accessibility service. Result codes travel as
// their numbers; answers and values by the rules of `WorldValueCoding.hpp`.
// Handlers are in `src/WorldAccessibilityRequests.cpp`.

#include <sys/types.h>

#include <boost/describe/class.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ApplicationServices/AXUIElement.hpp"
#include "ApplicationServices/AccessibilityService.hpp"
#include "CoreFoundation/PropertyList.hpp"
#include "SimulatedDesktop/WorldRequest.hpp"
#include "SimulatedDesktop/WorldValueCoding.hpp"

namespace SimulatedDesktop {

// The names of an element's attributes.
struct CopyAttributeNames {
  static constexpr std::string_view kName = "copyAttributeNames";
  using Reply = ApplicationServices::AXAnswer<CoreFoundation::PropertyList::Array>;
  ApplicationServices::AXUIElementRef element;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(CopyAttributeNames, (), (element))

// An attribute's value.
struct CopyAttributeValue {
  static constexpr std::string_view kName = "copyAttributeValue";
  using Reply = ApplicationServices::AXAnswer<CoreFoundation::PropertyList>;
  ApplicationServices::AXUIElementRef element;
  std::string attribute;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(CopyAttributeValue, (), (element, attribute))

// Whether an attribute can be written.
struct IsAttributeSettable {
  static constexpr std::string_view kName = "isAttributeSettable";
  using Reply = ApplicationServices::AXAnswer<bool>;
  ApplicationServices::AXUIElementRef element;
  std::string attribute;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(IsAttributeSettable, (), (element, attribute))

// Writes an attribute; the reply is the result code.
struct SetAttributeValue {
  static constexpr std::string_view kName = "setAttributeValue";
  using Reply = std::int32_t;
  ApplicationServices::AXUIElementRef element;
  std::string attribute;
  CoreFoundation::PropertyList value;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(SetAttributeValue, (), (element, attribute, value))

// The names of an element's parameterized attributes.
struct CopyParameterizedAttributeNames {
  static constexpr std::string_view kName = "copyParameterizedAttributeNames";
  using Reply = ApplicationServices::AXAnswer<CoreFoundation::PropertyList::Array>;
  ApplicationServices::AXUIElementRef element;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(CopyParameterizedAttributeNames, (), (element))

// A parameterized attribute's value for `parameter`.
struct CopyParameterizedAttributeValue {
  static constexpr std::string_view kName = "copyParameterizedAttributeValue";
  using Reply = ApplicationServices::AXAnswer<CoreFoundation::PropertyList>;
  ApplicationServices::AXUIElementRef element;
  std::string attribute;
  CoreFoundation::PropertyList parameter;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(CopyParameterizedAttributeValue, (), (element, attribute, parameter))

// Several attributes' values at once.
struct CopyMultipleAttributeValues {
  static constexpr std::string_view kName = "copyMultipleAttributeValues";
  using Reply = ApplicationServices::AXAnswer<CoreFoundation::PropertyList::Array>;
  ApplicationServices::AXUIElementRef element;
  std::vector<std::string> attributes;
  std::uint32_t options = 0;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(CopyMultipleAttributeValues, (), (element, attributes, options))

// The names of an element's actions.
struct CopyActionNames {
  static constexpr std::string_view kName = "copyActionNames";
  using Reply = ApplicationServices::AXAnswer<CoreFoundation::PropertyList::Array>;
  ApplicationServices::AXUIElementRef element;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(CopyActionNames, (), (element))

// An action's description.
struct CopyActionDescription {
  static constexpr std::string_view kName = "copyActionDescription";
  using Reply = ApplicationServices::AXAnswer<std::string>;
  ApplicationServices::AXUIElementRef element;
  std::string action;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(CopyActionDescription, (), (element, action))

// Performs an action; the reply is the result code.
struct PerformAction {
  static constexpr std::string_view kName = "performAction";
  using Reply = std::int32_t;
  ApplicationServices::AXUIElementRef element;
  std::string action;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(PerformAction, (), (element, action))

// The pid of an element's process.
struct GetPid {
  static constexpr std::string_view kName = "getPid";
  using Reply = ApplicationServices::AXAnswer<pid_t>;
  ApplicationServices::AXUIElementRef element;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(GetPid, (), (element))

// The element at a point of the screen, within `application` (or the system-wide element).
struct CopyElementAtPosition {
  static constexpr std::string_view kName = "copyElementAtPosition";
  using Reply = ApplicationServices::AXAnswer<ApplicationServices::AXUIElementRef>;
  ApplicationServices::AXUIElementRef application;
  float x = 0;
  float y = 0;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(CopyElementAtPosition, (), (application, x, y))

// Sets an element's messaging time-out; the reply is the result code.
struct SetMessagingTimeout {
  static constexpr std::string_view kName = "setMessagingTimeout";
  using Reply = std::int32_t;
  ApplicationServices::AXUIElementRef element;
  float seconds = 0;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(SetMessagingTimeout, (), (element, seconds))

// Whether the private window call is there.
struct HasPrivateWindowCall {
  static constexpr std::string_view kName = "hasPrivateWindowCall";
  using Reply = bool;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(HasPrivateWindowCall, (), ())

// The window number of a window element.
struct GetWindow {
  static constexpr std::string_view kName = "getWindow";
  using Reply = ApplicationServices::AXAnswer<std::uint32_t>;
  ApplicationServices::AXUIElementRef element;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(GetWindow, (), (element))

// Whether each of several attributes of one element can be written: one
// answer per attribute, in order, each as `IsAttributeSettable` gives it.
struct AreAttributesSettable {
  static constexpr std::string_view kName = "areAttributesSettable";
  using Reply = std::vector<ApplicationServices::AXAnswer<bool>>;
  ApplicationServices::AXUIElementRef element;
  std::vector<std::string> attributes;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(AreAttributesSettable, (), (element, attributes))

// The window numbers of several window elements: one answer per element,
// in order, each as `GetWindow` gives it; without the private call each is
// `kAXErrorNotImplemented`, as the call's absence gives it.
struct GetWindows {
  static constexpr std::string_view kName = "getWindows";
  using Reply = std::vector<ApplicationServices::AXAnswer<std::uint32_t>>;
  std::vector<ApplicationServices::AXUIElementRef> elements;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(GetWindows, (), (elements))

// Makes an observer of the application `pid` whose notifications go to the
// caller's callback address `callbacks` (each an `ObserverNotified`).
struct CreateObserver {
  static constexpr std::string_view kName = "createObserver";
  using Reply = ApplicationServices::AXAnswer<ApplicationServices::AXObserverID>;
  pid_t pid = 0;
  std::string callbacks;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(CreateObserver, (), (pid, callbacks))

// A callback: one notification of the observer `observer`, or the end of
// its application's process (`processEnded`).
struct ObserverNotified {
  static constexpr std::string_view kName = "axObserverNotified";
  ApplicationServices::AXObserverID observer = 0;
  bool processEnded = false;
  ApplicationServices::AXUIElementRef element;
  std::string notification;
  CoreFoundation::PropertyList info;
};
BOOST_DESCRIBE_STRUCT(ObserverNotified, (), (observer, processEnded, element, notification, info))

// Registers an observer for a notification of an element; the reply is the result code.
struct AddNotification {
  static constexpr std::string_view kName = "addNotification";
  using Reply = std::int32_t;
  ApplicationServices::AXObserverID observer = 0;
  ApplicationServices::AXUIElementRef element;
  std::string notification;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(AddNotification, (), (observer, element, notification))

// Ends an observer's registration; the reply is the result code.
struct RemoveNotification {
  static constexpr std::string_view kName = "removeNotification";
  using Reply = std::int32_t;
  ApplicationServices::AXObserverID observer = 0;
  ApplicationServices::AXUIElementRef element;
  std::string notification;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(RemoveNotification, (), (observer, element, notification))

// Lets an observer go (one-way).
struct ReleaseObserver {
  static constexpr std::string_view kName = "releaseObserver";
  using Reply = void;
  ApplicationServices::AXObserverID observer = 0;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(ReleaseObserver, (), (observer))

// Adds every request above to `table`.
void addAccessibilityRequests(WorldRequestTable& table);

}  // namespace SimulatedDesktop
