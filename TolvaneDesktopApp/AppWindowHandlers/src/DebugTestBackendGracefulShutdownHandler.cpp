#include <utility>

#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/DebugHandlers.hpp"

namespace tolvane::AppWindowHandlers {

Async<void> DebugTestBackendGracefulShutdownHandler::handle(IPCComponent /*source*/) {
  auto installed = services();
  if (installed.flavor() == BuildFlavor::production) co_return;
  auto waiting = installed.backend();
  auto backend = co_await std::move(waiting);
  auto starting = backend->coordinator();
  auto coordinator = co_await std::move(starting);
  // The outcome is the core library's report of the shutdown; only a
  // thrown error fails the request.
  auto stopping = coordinator->stop();
  co_await std::move(stopping);
}

}  // namespace tolvane::AppWindowHandlers
