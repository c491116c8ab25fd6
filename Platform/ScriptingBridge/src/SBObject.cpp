/*
 * Holds the process-wide scripting service in one atomic pointer, which installing replaces and an
 * application lookup loads, giving nothing until there is a service with a backend for the
 * identifier.
 */
#include "ScriptingBridge/SBObject.hpp"

#include <atomic>
#include <utility>

#include "Foundation/NoDestructor.hpp"

namespace ScriptingBridge {

namespace {

// Never destroyed: a pool thread may ask while the process exits.
std::atomic<std::shared_ptr<const ScriptingBridgeService>>& installed() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const ScriptingBridgeService>>> service;
  return *service;
}

}  // namespace

void installScriptingBridgeService(std::shared_ptr<const ScriptingBridgeService> service) {
  installed().store(std::move(service));
}

std::optional<SBApplication> SBApplication::applicationWithBundleIdentifier(const std::string& bundleIdentifier) {
  // This reference keeps the service alive through the call, even if another thread installs a
  // different one meanwhile.
  auto service = installed().load();
  if (!service) return std::nullopt;
  auto backend = service->application(bundleIdentifier);
  if (!backend) return std::nullopt;
  return SBApplication(std::move(backend));
}

}  // namespace ScriptingBridge
