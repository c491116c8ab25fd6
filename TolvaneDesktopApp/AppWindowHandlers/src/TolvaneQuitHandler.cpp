#include <utility>

#include "AppKit/NSApplication.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/LifecycleHandlers.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"

namespace tolvane::AppWindowHandlers {

Async<void> TolvaneQuitHandler::handle(IPCComponent /*source*/) {
  auto terminate = services().terminateAndWaitForCompletion;
  auto quitting = MainActor::startTask([terminate = std::move(terminate)]() -> Async<void> {
    if (!terminate) {
      AppKit::NSApplication::shared()->terminate();
      co_return;
    }
    // No time limit: the coordinator bounds its own run (10 s) and then
    // resumes every waiter.
    auto waiting = terminate();
    co_await std::move(waiting);
  });
  co_await quitting.value();
}

}  // namespace tolvane::AppWindowHandlers
