#pragma once

#include <boost/describe/class.hpp>

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ApplicationServices/AXError.hpp"
#include "CoreFoundation/CFBase.hpp"
#include "CoreFoundation/CFObject.hpp"
#include "CoreFoundation/PropertyList.hpp"

namespace ApplicationServices {

// A reference to one accessibility element of one process: its process
// identifier and the element's number in that process. A plain value;
// references to one element compare equal however they were made. Element
// 0 of a process is its application element; the system-wide element is
// element 0 of process 0.
struct AXUIElementRef {
  pid_t pid = 0;
  std::uint64_t element = 0;

  static constexpr std::uint64_t kApplicationElement = 0;

  bool operator==(const AXUIElementRef&) const = default;
  auto operator<=>(const AXUIElementRef&) const = default;
};
BOOST_DESCRIBE_STRUCT(AXUIElementRef, (), (pid, element))

// The element as a Core Foundation object (kind `kAXUIElementTypeID`), as
// attribute values carry elements.
using AXUIElementObject = CoreFoundation::CFValueObject<AXUIElementRef, CoreFoundation::kAXUIElementTypeID>;

constexpr CoreFoundation::CFTypeID AXUIElementGetTypeID() { return CoreFoundation::kAXUIElementTypeID; }

// Returns the element as an object, and back (nothing for another object).
CoreFoundation::PropertyList elementObject(const AXUIElementRef& element);
std::optional<AXUIElementRef> elementFromObject(const CoreFoundation::PropertyList& object);

// Options of the multi-attribute read, with the platform's values.
enum AXCopyMultipleAttributeOptions : std::uint32_t {
  kAXCopyMultipleAttributeOptionStopOnError = 0x1,
};

// The platform's element calls. Each asks the installed accessibility
// service (`installAccessibilityService`) from the calling thread and
// returns at once; without a service every call answers
// `kAXErrorAPIDisabled`. Out values are set only on success.
AXUIElementRef AXUIElementCreateSystemWide();
AXUIElementRef AXUIElementCreateApplication(pid_t pid);
AXError AXUIElementCopyAttributeNames(const AXUIElementRef& element,
                                      std::optional<CoreFoundation::PropertyList::Array>& names);
AXError AXUIElementCopyAttributeValue(const AXUIElementRef& element, std::string_view attribute,
                                      std::optional<CoreFoundation::PropertyList>& value);
AXError AXUIElementIsAttributeSettable(const AXUIElementRef& element, std::string_view attribute, bool& settable);
AXError AXUIElementSetAttributeValue(const AXUIElementRef& element, std::string_view attribute,
                                     const CoreFoundation::PropertyList& value);
AXError AXUIElementCopyParameterizedAttributeNames(const AXUIElementRef& element,
                                                   std::optional<CoreFoundation::PropertyList::Array>& names);
AXError AXUIElementCopyParameterizedAttributeValue(const AXUIElementRef& element, std::string_view attribute,
                                                   const CoreFoundation::PropertyList& parameter,
                                                   std::optional<CoreFoundation::PropertyList>& result);
// `attributes` holds the names as texts; another entry is an illegal
// argument. With `kAXCopyMultipleAttributeOptionStopOnError` the first
// failing attribute fails the call; without it a failing attribute's place
// holds an AXValue of kind `kAXValueTypeAXError`.
AXError AXUIElementCopyMultipleAttributeValues(const AXUIElementRef& element,
                                               const CoreFoundation::PropertyList::Array& attributes,
                                               std::uint32_t options,
                                               std::optional<CoreFoundation::PropertyList::Array>& values);
AXError AXUIElementCopyActionNames(const AXUIElementRef& element,
                                   std::optional<CoreFoundation::PropertyList::Array>& names);
AXError AXUIElementCopyActionDescription(const AXUIElementRef& element, std::string_view action,
                                         std::optional<std::string>& description);
AXError AXUIElementPerformAction(const AXUIElementRef& element, std::string_view action);
AXError AXUIElementGetPid(const AXUIElementRef& element, pid_t& pid);
AXError AXUIElementCopyElementAtPosition(const AXUIElementRef& application, float x, float y,
                                         std::optional<AXUIElementRef>& element);
// 0 restores the element's default time-out.
AXError AXUIElementSetMessagingTimeout(const AXUIElementRef& element, float timeoutInSeconds);

// The window server's private element-to-window call, weakly linked: null
// when this platform lacks it. It sets `window` only on success.
using AXUIElementGetWindowFunction = AXError (*)(const AXUIElementRef& element, std::uint32_t* window);
AXUIElementGetWindowFunction weakAXUIElementGetWindow();

// The stand-in's own additions: batched and one-way forms of the calls
// above, each answering exactly as the single calls would (a backend may
// answer a batch in one exchange). `settable` and `windows` get one entry
// per attribute or element, in order: the result code and, on success,
// the answer. Without a service every code is `kAXErrorAPIDisabled`;
// without the private window call `kAXErrorNotImplemented`.
struct AXSettableResult {
  AXError error = kAXErrorSuccess;
  bool settable = false;
};
struct AXWindowResult {
  AXError error = kAXErrorSuccess;
  std::uint32_t window = 0;
};
void AXUIElementAreAttributesSettable(const AXUIElementRef& element, const std::vector<std::string>& attributes,
                                      std::vector<AXSettableResult>& settable);
void AXUIElementGetWindows(const std::vector<AXUIElementRef>& elements, std::vector<AXWindowResult>& windows);
// Made without waiting for, or hearing, the result; the caller's later
// calls are answered after it.
void AXUIElementSetAttributeValueOneWay(const AXUIElementRef& element, std::string_view attribute,
                                        const CoreFoundation::PropertyList& value);
void AXUIElementSetMessagingTimeoutOneWay(const AXUIElementRef& element, float timeoutInSeconds);

}  // namespace ApplicationServices

template <>
struct std::hash<ApplicationServices::AXUIElementRef> {
  std::size_t operator()(const ApplicationServices::AXUIElementRef& element) const noexcept {
    return std::hash<std::uint64_t>{}(element.element) * 31U + std::hash<pid_t>{}(element.pid);
  }
};
