#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <memory>
#include <utility>

#include "AppKit/NSWorkspace.hpp"
#include "Foundation/Bundle.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationControlHandlers.hpp"
#include "TolvaneKit/Concurrency/TaskTimeout.hpp"

namespace tolvane::ApplicationHandlers {

namespace {

constexpr Duration kTerminateDeadline = std::chrono::seconds(5);
constexpr Duration kTerminatePollInterval = std::chrono::milliseconds(100);

// A pause of `duration` on `clock` that the task's cancellation does not cut
// short: the polling loop then never spins.
Async<void> terminatePause(const std::shared_ptr<const Clock>& clock, Duration duration) {
  auto executor = underlyingExecutor(co_await boost::asio::this_coro::executor);
  auto sleeper = std::make_shared<detail::Sleeper>();
  detail::startSleep(clock, clock->now() + duration, Duration::zero(), sleeper, executor);
  co_await detail::asyncWaitForSleep(sleeper, boost::asio::use_awaitable);
}

}  // namespace

Async<bool> ApplicationsTerminateHandler::terminateApplication(Input input) {
  auto identifier = input.bundleId;
  if (!identifier && input.tolvaneAppId) {
    if (auto bundle = Foundation::Bundle::at(*input.tolvaneAppId)) identifier = bundle->bundleIdentifier();
  }
  if (!identifier) co_return false;
  const bool waits = input.waitForTermination.value_or(false);
  const auto& workspace = AppKit::NSWorkspace::shared();
  auto running = workspace.runningApplicationsWithBundleIdentifier(*identifier);
  if (running.empty()) co_return waits;
  const bool asked = input.force.value_or(false) ? running.front().forceTerminate() : running.front().terminate();
  if (!waits) co_return asked;
  const auto clock = controlServices().continuousClock;
  const auto deadline = clock->now() + kTerminateDeadline;
  while (clock->now() < deadline) {
    if (workspace.runningApplicationsWithBundleIdentifier(*identifier).empty()) co_return true;
    co_await terminatePause(clock, kTerminatePollInterval);
  }
  co_return workspace.runningApplicationsWithBundleIdentifier(*identifier).empty();
}

Async<bool> ApplicationsTerminateHandler::handle(Input input, IPCComponent /*source*/) {
  co_return co_await terminateApplication(std::move(input));
}

}  // namespace tolvane::ApplicationHandlers
