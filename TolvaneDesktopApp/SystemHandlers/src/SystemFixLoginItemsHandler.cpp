#include "TolvaneDesktopApp/SystemHandlers/SystemFixLoginItemsHandler.hpp"

#include <string>
#include <utility>

#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SystemHandlers+Environment.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane::SystemHandlers {

namespace {

using ServiceManagement::SMAppService;
using Status = ServiceManagement::SMAppServiceStatus;

// The status as decimal text, also one outside the four known.
std::string loginItemStatusText(Status status) { return std::to_string(static_cast<std::int64_t>(status)); }

void setLoginItemStatus(Log::MessageEvent& event, Status status) {
  event.metadata().set("Status", loginItemStatusText(status));
}

// Waits for the unregistration's completion: the service manager always
// calls it once (the world's and the system's alike), so the wait has no
// limit of its own.
Async<Foundation::AnyError> unregisterLoginItem(const SMAppService& service) {
  auto body = [service](Continuation<Foundation::AnyError> continuation) {
    service.unregister([continuation](Foundation::AnyError error) { continuation.resume(std::move(error)); });
  };
  co_return co_await withCheckedContinuation<Foundation::AnyError>("unregisterLoginItem", std::move(body));
}

}  // namespace

Async<void> SystemFixLoginItemsHandler::reRegister(const SMAppService& service) {
  auto unregistering = unregisterLoginItem(service);
  auto failure = co_await std::move(unregistering);
  if (failure) {
    auto status = service.status();
    Log::logger::debug(Log::Domains::App{}, "Login item unregistration failed", failure, false,
                       [status](Log::MessageEvent& event) { setLoginItemStatus(event, status); });
  }
  try {
    service.registerService();
  } catch (...) {
    if (service.status() != Status::requiresApproval) throw;
    SMAppService::openSystemSettingsLoginItems();
    throw CommonError(Log::Domains::App{}, "Approve Tolvane in System Settings > Login Items, then run again");
  }
}

Async<void> SystemFixLoginItemsHandler::handle(IPCComponent /*source*/) {
  auto manager = SystemHandlers::environment().serviceManagement;
  auto agent = manager ? SMAppService::agent(std::string(kAgentPlistName), manager)
                       : SMAppService::agent(std::string(kAgentPlistName));
  auto agentStatus = agent.status();
  Log::logger::info(Log::Domains::App{}, "Re-registering Updater LaunchAgent", nullptr, false,
                    [agentStatus](Log::MessageEvent& event) { setLoginItemStatus(event, agentStatus); });
  auto agentStep = reRegister(agent);
  co_await std::move(agentStep);

  auto main = manager ? SMAppService::mainApp(manager) : SMAppService::mainApp();
  if (main.status() == Status::enabled) {
    Log::logger::info(Log::Domains::App{}, "Re-registering main app login item", nullptr, false);
    auto mainStep = reRegister(main);
    co_await std::move(mainStep);
  }

  auto daemon = manager ? SMAppService::daemon(std::string(kDaemonPlistName), manager)
                        : SMAppService::daemon(std::string(kDaemonPlistName));
  auto daemonStatus = daemon.status();
  if (daemonStatus == Status::notRegistered || daemonStatus == Status::notFound) {
    Log::logger::debug(Log::Domains::App{}, "Skipping Updater LaunchDaemon, it was never registered", nullptr, false);
    co_return;
  }
  Log::logger::info(Log::Domains::App{}, "Re-registering Updater LaunchDaemon", nullptr, false,
                    [daemonStatus](Log::MessageEvent& event) { setLoginItemStatus(event, daemonStatus); });
  auto daemonStep = reRegister(daemon);
  co_await std::move(daemonStep);
}

}  // namespace tolvane::SystemHandlers
