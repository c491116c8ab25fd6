/*
 * Keeps the installed accessibility, window list and event services, one atomic shared pointer
 * each, and implements the free functions that ask them. A call works on the reference it loaded,
 * so an install during the call takes effect from the next one. It also holds the
 * AccessibilityService batch and one-way methods, which are built on the single-element calls.
 */
#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ApplicationServices/AXIsProcessTrusted.hpp"
#include "ApplicationServices/AccessibilityService.hpp"
#include "ApplicationServices/CGWindowList.hpp"
#include "ApplicationServices/EventService.hpp"
#include "Foundation/NoDestructor.hpp"

namespace ApplicationServices {

namespace {

// The installed services; swapped whole so that readers on other threads see
// either the old or the new one. Never destroyed: readers may still hold
// them while the process exits.
std::atomic<std::shared_ptr<const AccessibilityService>>& accessibilityService() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const AccessibilityService>>> service;
  return *service;
}

std::atomic<std::shared_ptr<const WindowListService>>& windowListService() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const WindowListService>>> service;
  return *service;
}

std::atomic<std::shared_ptr<const EventService>>& eventService() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const EventService>>> service;
  return *service;
}

}  // namespace

// Asks one attribute at a time. Answer i belongs to attribute i, and an error stays in its own
// slot without ending the loop.
std::vector<AXAnswer<bool>> AccessibilityService::areAttributesSettable(
    const AXUIElementRef& element, const std::vector<std::string>& attributes) const {
  std::vector<AXAnswer<bool>> answers;
  answers.reserve(attributes.size());
  for (const auto& attribute : attributes) answers.push_back(isAttributeSettable(element, attribute));
  return answers;
}

std::vector<AXAnswer<std::uint32_t>> AccessibilityService::getWindows(
    const std::vector<AXUIElementRef>& elements) const {
  // Without the private call getWindow is not tried at all; the result still has one slot per
  // element, so callers can match by index. Three elements give three kAXErrorNotImplemented
  // answers.
  if (!hasPrivateWindowCall()) {
    return std::vector<AXAnswer<std::uint32_t>>(elements.size(), AXAnswer<std::uint32_t>{kAXErrorNotImplemented, {}});
  }
  std::vector<AXAnswer<std::uint32_t>> answers;
  answers.reserve(elements.size());
  for (const auto& element : elements) answers.push_back(getWindow(element));
  return answers;
}

// Runs the ordinary write and drops its result code, so a caller cannot learn here whether it
// failed.
void AccessibilityService::setAttributeValueOneWay(const AXUIElementRef& element, const std::string& attribute,
                                                   const CoreFoundation::PropertyList& value) const {
  (void)setAttributeValue(element, attribute, value);
}

void AccessibilityService::setMessagingTimeoutOneWay(const AXUIElementRef& element, float seconds) const {
  (void)setMessagingTimeout(element, seconds);
}

void installEventService(std::shared_ptr<const EventService> service) { eventService().store(std::move(service)); }

std::shared_ptr<const EventService> installedEventService() { return eventService().load(); }

void installAccessibilityService(std::shared_ptr<const AccessibilityService> service) {
  accessibilityService().store(std::move(service));
}

std::shared_ptr<const AccessibilityService> installedAccessibilityService() { return accessibilityService().load(); }

bool AXIsProcessTrusted() {
  auto service = accessibilityService().load();
  return service && service->isProcessTrusted();
}

// Without a service the answer is false and no prompt is asked for, whatever the options say.
bool AXIsProcessTrustedWithOptions(const CoreFoundation::PropertyList::Dictionary& options) {
  auto service = accessibilityService().load();
  if (!service) return false;
  auto prompt = options.find(kAXTrustedCheckOptionPrompt);
  bool wantsPrompt = false;
  if (prompt != options.end()) {
    // The prompt is wanted only when the key is present and holds a boolean true. A missing key,
    // or a value for which get<bool> gives null, falls back to the plain trust check.
    if (const auto* flag = prompt->second.get<bool>()) wantsPrompt = *flag;
  }
  return wantsPrompt ? service->isProcessTrustedWithPrompt() : service->isProcessTrusted();
}

void installWindowListService(std::shared_ptr<const WindowListService> service) {
  windowListService().store(std::move(service));
}

std::shared_ptr<const WindowListService> installedWindowListService() { return windowListService().load(); }

// An empty optional can mean that no service is installed or that the service itself had no list
// to give.
std::optional<CoreFoundation::PropertyList::Array> CGWindowListCopyWindowInfo(CGWindowListOption option,
                                                                              CGWindowID relativeToWindow) {
  auto service = windowListService().load();
  if (!service) return std::nullopt;
  return service->copyWindowInfo(option, relativeToWindow);
}

}  // namespace ApplicationServices
