/*
 * Holds one process-wide service in an atomic pointer and asks it for an application's launch date
 * by process identifier, answering nothing while none is installed.
 */
#include "AppKit/NSRunningApplication+LaunchDate.hpp"

#include <atomic>
#include <utility>

#include "Foundation/NoDestructor.hpp"

namespace AppKit {

namespace {

std::atomic<std::shared_ptr<const ApplicationLaunchDateService>>& launchDateSlot() {
  // Never destroyed: a pool thread may still ask while the process exits.
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const ApplicationLaunchDateService>>> slot;
  return *slot;
}

}  // namespace

void installApplicationLaunchDateService(std::shared_ptr<const ApplicationLaunchDateService> service) {
  launchDateSlot().store(std::move(service));
}

std::optional<Foundation::Date> launchDate(const NSRunningApplication& application) {
  // The loaded copy keeps the service alive through the call, even if another thread installs a
  // different one meanwhile.
  auto service = launchDateSlot().load();
  if (!service) return std::nullopt;
  return service->launchDate(application.processIdentifier);
}

}  // namespace AppKit
