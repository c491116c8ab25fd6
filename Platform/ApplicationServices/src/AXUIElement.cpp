#include "ApplicationServices/AXUIElement.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ApplicationServices/AccessibilityService.hpp"

namespace ApplicationServices {

namespace {

using CoreFoundation::PropertyList;

// Asks the installed service, or answers that accessibility is off.
template <class F>
AXError ask(F&& call) {
  auto service = installedAccessibilityService();
  if (!service) return kAXErrorAPIDisabled;
  return call(*service);
}

// Takes an answer's value into `out` on success.
template <class T, class U>
AXError take(AXAnswer<T> answer, std::optional<U>& out) {
  if (answer.error == kAXErrorSuccess) out = std::move(answer.value);
  return answer.error;
}

AXError windowOfElement(const AXUIElementRef& element, std::uint32_t* window) {
  return ask([&](const AccessibilityService& service) {
    auto answer = service.getWindow(element);
    if (answer.error == kAXErrorSuccess && answer.value && window) *window = *answer.value;
    return answer.error;
  });
}

}  // namespace

PropertyList elementObject(const AXUIElementRef& element) {
  return CoreFoundation::TypedObject(std::make_shared<const AXUIElementObject>(element));
}

std::optional<AXUIElementRef> elementFromObject(const PropertyList& object) {
  const auto* typed = object.get<CoreFoundation::TypedObject>();
  if (!typed) return std::nullopt;
  const auto* element = typed->as<AXUIElementObject>();
  if (!element) return std::nullopt;
  return element->value();
}

AXUIElementRef AXUIElementCreateSystemWide() { return {0, AXUIElementRef::kApplicationElement}; }

AXUIElementRef AXUIElementCreateApplication(pid_t pid) { return {pid, AXUIElementRef::kApplicationElement}; }

AXError AXUIElementCopyAttributeNames(const AXUIElementRef& element, std::optional<PropertyList::Array>& names) {
  return ask([&](const AccessibilityService& service) { return take(service.copyAttributeNames(element), names); });
}

AXError AXUIElementCopyAttributeValue(const AXUIElementRef& element, std::string_view attribute,
                                      std::optional<PropertyList>& value) {
  return ask([&](const AccessibilityService& service) {
    return take(service.copyAttributeValue(element, std::string(attribute)), value);
  });
}

AXError AXUIElementIsAttributeSettable(const AXUIElementRef& element, std::string_view attribute, bool& settable) {
  return ask([&](const AccessibilityService& service) {
    auto answer = service.isAttributeSettable(element, std::string(attribute));
    if (answer.error == kAXErrorSuccess) settable = answer.value.value_or(false);
    return answer.error;
  });
}

AXError AXUIElementSetAttributeValue(const AXUIElementRef& element, std::string_view attribute,
                                     const PropertyList& value) {
  return ask([&](const AccessibilityService& service) {
    return service.setAttributeValue(element, std::string(attribute), value);
  });
}

AXError AXUIElementCopyParameterizedAttributeNames(const AXUIElementRef& element,
                                                   std::optional<PropertyList::Array>& names) {
  return ask([&](const AccessibilityService& service) {
    return take(service.copyParameterizedAttributeNames(element), names);
  });
}

AXError AXUIElementCopyParameterizedAttributeValue(const AXUIElementRef& element, std::string_view attribute,
                                                   const PropertyList& parameter, std::optional<PropertyList>& result) {
  return ask([&](const AccessibilityService& service) {
    return take(service.copyParameterizedAttributeValue(element, std::string(attribute), parameter), result);
  });
}

AXError AXUIElementCopyMultipleAttributeValues(const AXUIElementRef& element, const PropertyList::Array& attributes,
                                               std::uint32_t options, std::optional<PropertyList::Array>& values) {
  std::vector<std::string> names;
  names.reserve(attributes.size());
  for (const auto& attribute : attributes) {
    const auto* name = attribute.get<std::string>();
    if (!name) return kAXErrorIllegalArgument;
    names.push_back(*name);
  }
  return ask([&](const AccessibilityService& service) {
    return take(service.copyMultipleAttributeValues(element, names, options), values);
  });
}

AXError AXUIElementCopyActionNames(const AXUIElementRef& element, std::optional<PropertyList::Array>& names) {
  return ask([&](const AccessibilityService& service) { return take(service.copyActionNames(element), names); });
}

AXError AXUIElementCopyActionDescription(const AXUIElementRef& element, std::string_view action,
                                         std::optional<std::string>& description) {
  return ask([&](const AccessibilityService& service) {
    return take(service.copyActionDescription(element, std::string(action)), description);
  });
}

AXError AXUIElementPerformAction(const AXUIElementRef& element, std::string_view action) {
  return ask([&](const AccessibilityService& service) { return service.performAction(element, std::string(action)); });
}

AXError AXUIElementGetPid(const AXUIElementRef& element, pid_t& pid) {
  return ask([&](const AccessibilityService& service) {
    auto answer = service.getPid(element);
    if (answer.error != kAXErrorSuccess) return answer.error;
    if (!answer.value) return kAXErrorFailure;
    pid = *answer.value;
    return kAXErrorSuccess;
  });
}

AXError AXUIElementCopyElementAtPosition(const AXUIElementRef& application, float x, float y,
                                         std::optional<AXUIElementRef>& element) {
  return ask([&](const AccessibilityService& service) {
    return take(service.copyElementAtPosition(application, x, y), element);
  });
}

AXError AXUIElementSetMessagingTimeout(const AXUIElementRef& element, float timeoutInSeconds) {
  if (!(timeoutInSeconds >= 0)) return kAXErrorIllegalArgument;
  return ask(
      [&](const AccessibilityService& service) { return service.setMessagingTimeout(element, timeoutInSeconds); });
}

AXUIElementGetWindowFunction weakAXUIElementGetWindow() {
  auto service = installedAccessibilityService();
  if (!service || !service->hasPrivateWindowCall()) return nullptr;
  return &windowOfElement;
}

void AXUIElementAreAttributesSettable(const AXUIElementRef& element, const std::vector<std::string>& attributes,
                                      std::vector<AXSettableResult>& settable) {
  settable.assign(attributes.size(), AXSettableResult{kAXErrorAPIDisabled, false});
  auto service = installedAccessibilityService();
  if (!service || attributes.empty()) return;
  auto answers = service->areAttributesSettable(element, attributes);
  for (std::size_t index = 0; index < settable.size(); ++index) {
    if (index >= answers.size()) {
      settable[index] = {kAXErrorFailure, false};
      continue;
    }
    settable[index] = {answers[index].error,
                       answers[index].error == kAXErrorSuccess && answers[index].value.value_or(false)};
  }
}

void AXUIElementGetWindows(const std::vector<AXUIElementRef>& elements, std::vector<AXWindowResult>& windows) {
  auto service = installedAccessibilityService();
  // The private call is weakly linked: without a service it is absent.
  windows.assign(elements.size(), AXWindowResult{kAXErrorNotImplemented, 0});
  if (!service || elements.empty()) return;
  auto answers = service->getWindows(elements);
  for (std::size_t index = 0; index < windows.size(); ++index) {
    if (index >= answers.size()) {
      windows[index] = {kAXErrorFailure, 0};
      continue;
    }
    const auto& answer = answers[index];
    // As the single call: success without a number leaves the number unset.
    windows[index] = {answer.error, answer.error == kAXErrorSuccess ? answer.value.value_or(0) : 0};
  }
}

void AXUIElementSetAttributeValueOneWay(const AXUIElementRef& element, std::string_view attribute,
                                        const PropertyList& value) {
  if (auto service = installedAccessibilityService())
    service->setAttributeValueOneWay(element, std::string(attribute), value);
}

void AXUIElementSetMessagingTimeoutOneWay(const AXUIElementRef& element, float timeoutInSeconds) {
  if (!(timeoutInSeconds >= 0)) return;
  if (auto service = installedAccessibilityService()) service->setMessagingTimeoutOneWay(element, timeoutInSeconds);
}

}  // namespace ApplicationServices
