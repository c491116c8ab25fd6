#include "AppKit/NSWorkspace.hpp"

#include <unistd.h>

#include <atomic>
#include <utility>

#include "Foundation/FatalError.hpp"
#include "Foundation/NoDestructor.hpp"

namespace AppKit {

namespace {

// The installed service; swapped whole so that readers on other threads see
// either the old or the new one. Never destroyed: readers may still hold it
// while the process exits.
std::atomic<std::shared_ptr<const WorkspaceService>>& installedService() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const WorkspaceService>>> service;
  return *service;
}

}  // namespace

NSWorkspace::NSWorkspace(std::shared_ptr<const WorkspaceService> service) : service_(std::move(service)) {
  if (!service_) Foundation::fatalError("A workspace needs a workspace service");
}

NSWorkspace NSWorkspace::shared() {
  auto service = installedService().load();
  if (!service) Foundation::fatalError("No workspace service is installed");
  return NSWorkspace(std::move(service));
}

std::optional<NSWorkspace> NSWorkspace::installed() {
  auto service = installedService().load();
  if (!service) return std::nullopt;
  return NSWorkspace(std::move(service));
}

NSRunningApplication NSRunningApplication::current() {
  auto self = ::getpid();
  auto known = NSWorkspace::shared().runningApplication(self);
  return known ? *known : NSRunningApplication{self, std::nullopt, std::nullopt, std::nullopt};
}

bool NSRunningApplication::isActive() const {
  auto frontmost = NSWorkspace::shared().frontmostApplication();
  return frontmost && frontmost->processIdentifier == processIdentifier;
}

bool NSRunningApplication::terminate() const { return NSWorkspace::shared().terminate(*this, false); }

bool NSRunningApplication::forceTerminate() const { return NSWorkspace::shared().terminate(*this, true); }

bool NSRunningApplication::hide() const { return NSWorkspace::shared().hide(*this); }

bool NSRunningApplication::activate(NSApplicationActivationOptions options) const {
  return NSWorkspace::shared().activate(*this, options);
}

void NSWorkspace::install(std::shared_ptr<const WorkspaceService> service) {
  installedService().store(std::move(service));
}

}  // namespace AppKit
