#include <utility>

#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationControlHandlers.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/AppToggler.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"

namespace tolvane::ApplicationHandlers {

Async<void> ApplicationsOpenHandler::handle(Input input, IPCComponent /*source*/) {
  auto url = applicationFileURL(input.tolvaneAppId);
  const auto behavior =
      input.foregroundIfRunning ? AppToggler::Behavior::activateAllWindows : AppToggler::Behavior::toggleVisibility;
  auto task = MainActor::startTask([url = std::move(url), behavior]() -> Async<void> {
    // Whether it was shown or hidden is not reported.
    (void)co_await AppToggler::shared().toggle(url, behavior);
  });
  co_await task.value();
}

}  // namespace tolvane::ApplicationHandlers
