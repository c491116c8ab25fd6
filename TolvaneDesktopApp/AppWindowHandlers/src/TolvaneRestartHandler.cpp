/*
 * Runs the restart function installed in the services on the main actor and waits for it, so the
 * request ends only once that function has finished or thrown.
 */
#include <utility>

#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/LifecycleHandlers.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"

namespace tolvane::AppWindowHandlers {

Async<void> TolvaneRestartHandler::handle(IPCComponent /*source*/) {
  auto restart = services().restart;
  // With no restart function installed the request fails here, before any main actor task is
  // started.
  if (!restart) throw RequestHandlerError(RequestHandlerErrorReason::failedToProcess());
  // The restart belongs to the main actor; its errors pass unchanged.
  auto restarting = MainActor::startTask([restart = std::move(restart)]() -> Async<void> {
    auto running = restart();
    co_await std::move(running);
  });
  co_await restarting.value();
}

}  // namespace tolvane::AppWindowHandlers
