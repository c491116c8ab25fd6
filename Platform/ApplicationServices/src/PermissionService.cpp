/*
 * Routes the automation and screen capture permission questions to one process-wide service,
 * loaded afresh by each call. With no service installed, automation answers procNotFound and both
 * screen capture calls answer false. Automation targets travel as descriptors holding the raw
 * bytes of a bundle identifier, which the permission call turns back into a string.
 */
#include "ApplicationServices/PermissionService.hpp"

#include <atomic>
#include <utility>
#include <vector>

#include "Foundation/NoDestructor.hpp"

namespace ApplicationServices {

namespace {

// Never destroyed: a pool thread may ask while the process exits.
std::atomic<std::shared_ptr<const PermissionService>>& installed() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const PermissionService>>> service;
  return *service;
}

}  // namespace

void installPermissionService(std::shared_ptr<const PermissionService> service) {
  installed().store(std::move(service));
}

Foundation::NSAppleEventDescriptor descriptorWithBundleIdentifier(const std::string& bundleIdentifier) {
  return Foundation::NSAppleEventDescriptor::descriptorWithDescriptorType(
      typeApplicationBundleID, std::vector<std::uint8_t>(bundleIdentifier.begin(), bundleIdentifier.end()));
}

std::int32_t AEDeterminePermissionToAutomateTarget(const Foundation::NSAppleEventDescriptor& target,
                                                   std::uint32_t eventClass, std::uint32_t eventID,
                                                   bool askUserIfNeeded) {
  auto service = installed().load();
  // The type check must come before the bytes are read: only a bundle identifier descriptor has
  // data that may be taken as the identifier text. Other target kinds answer as if no such process
  // existed.
  if (!service || target.descriptorType() != typeApplicationBundleID) return procNotFound;
  const auto& bytes = target.data();
  return service->determinePermissionToAutomate(std::string(bytes.begin(), bytes.end()), eventClass, eventID,
                                                askUserIfNeeded);
}

bool CGPreflightScreenCaptureAccess() {
  auto service = installed().load();
  return service && service->preflightScreenCaptureAccess();
}

bool CGRequestScreenCaptureAccess() {
  auto service = installed().load();
  return service && service->requestScreenCaptureAccess();
}

}  // namespace ApplicationServices
