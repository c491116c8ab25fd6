#include "TolvaneDesktopApp/ApplicationObservers/LaunchAtLogin.hpp"

#include <memory>
#include <utility>

#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKit/Concurrency/AsyncStream.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneLog/Trace.hpp"

namespace tolvane {
namespace {

using Status = ServiceManagement::SMAppServiceStatus;

Async<void> unregister(ServiceManagement::SMAppService service) {
  co_await withCheckedContinuation<bool>("unregister(completionHandler:)", [&service](Continuation<bool> continuation) {
    service.unregister([continuation](Foundation::AnyError error) {
      if (error) {
        // The manager's own error, as its own type.
        continuation.resume(detail::exceptionFrom(error));
      } else {
        continuation.resume(true);
      }
    });
  });
}

}  // namespace

std::string LaunchAtLoginError::debugDescription() const {
  if (value == Case::requiresApproval) return "requiresApproval";
  return "unknownStatus(" + std::to_string(static_cast<std::int64_t>(status)) + ")";
}

Async<void> setUpLaunchAtLogin(bool enabled, ServiceManagement::SMAppService service) {
  switch (service.status()) {
    case Status::enabled:
      if (enabled) co_return;
      break;
    case Status::notRegistered:
    case Status::notFound:
      if (!enabled) co_return;
      break;
    case Status::requiresApproval:
      throw LaunchAtLoginError::requiresApproval();
    default:
      throw LaunchAtLoginError::unknownStatus(service.status());
  }
  if (enabled) {
    Log::logger::trace(Log::Domains::App{}, "Registering login item", "registering-login-item",
                       Trace::Exclusivity::unique(), false, [&service](Trace::Event&) { service.registerService(); });
    co_return;
  }
  auto unregistering = Log::logger::traceAsync(Log::Domains::App{}, "Unregistering login item",
                                               "unregistering-login-item", Trace::Exclusivity::unique(), false,
                                               [service](Trace::Event&) { return unregister(service); });
  co_await std::move(unregistering);
}

}  // namespace tolvane
