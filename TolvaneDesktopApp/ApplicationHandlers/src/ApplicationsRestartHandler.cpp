#include <chrono>
#include <utility>

#include "AppKit/NSWorkspace.hpp"
#include "Foundation/Bundle.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationControlHandlers.hpp"
#include "TolvaneKit/Concurrency/TaskTimeout.hpp"
#include "TolvaneMacOSUtils/Workspace/NSRunningApplication+TerminationObserver.hpp"

namespace tolvane::ApplicationHandlers {

namespace {

constexpr Duration kRestartWait = std::chrono::seconds(1);
constexpr Duration kRestartTolerance = std::chrono::milliseconds(300);

}  // namespace

Async<void> ApplicationsRestartHandler::restartApplication(std::string tolvaneAppId) {
  auto bundle = Foundation::Bundle::at(tolvaneAppId);
  auto identifier = bundle ? bundle->bundleIdentifier() : std::nullopt;
  if (!identifier) throw ApplicationNotFoundError();
  const auto& workspace = AppKit::NSWorkspace::shared();
  auto running = workspace.runningApplicationsWithBundleIdentifier(*identifier);
  if (running.empty()) throw ApplicationNotFoundError();
  const auto instance = running.front();
  // Made before anything ends, so that no termination is missed.
  std::shared_ptr<const NSRunningApplication::TerminationObserver> observer =
      NSRunningApplication::terminationObserver(*identifier, workspace);
  (void)instance.terminate();
  const auto clock = controlServices().suspendingClock;
  auto wait = [observer]() -> Async<void> { co_await observer->waitForTermination(); };
  bool ended = false;
  try {
    co_await withTaskTimeout(kRestartWait, kRestartTolerance, clock, wait);
    ended = true;
  } catch (const TimeoutError&) {
    // Forced below.
  }
  if (!ended) {
    (void)instance.forceTerminate();
    co_await withTaskTimeout(kRestartWait, kRestartTolerance, clock, wait);
  }
  // The bundle asked for, not necessarily the copy that ran.
  (void)workspace.open(bundle->bundleURL());
}

Async<void> ApplicationsRestartHandler::handle(Input input, IPCComponent /*source*/) {
  co_await restartApplication(std::move(input.tolvaneAppId));
}

}  // namespace tolvane::ApplicationHandlers
