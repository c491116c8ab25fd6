/*
 * Hides windows on behalf of IPC requests, inside callbacks given to withWindowController. The
 * launcher has its own path, hideMainWindow, which both handlers share: it looks the controller up
 * again and asks it to close the window. Any other page is closed directly on its window, and one
 * that is absent or not visible is left alone.
 */
#include <memory>
#include <utility>

#include "AppKit/NSWindow.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/WindowVisibilityHandlers.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "WindowHandlers+MainActor.hpp"

namespace tolvane::AppWindowHandlers {

Async<void> TolvaneHideMainWindowHandler::hideMainWindow() {
  MainActor::preconditionIsolated();
  auto windows = services().windows.lock();
  // The services hold the controller weakly; once it is gone there is nothing to hide, and the
  // call ends without an error.
  if (!windows) co_return;
  auto launcher = windows->window(FrontendIdentifier::main);
  // A hidden or fully transparent launcher is left as it is.
  if (!launcher || !launcher->isVisible() || !(launcher->alphaValue() > 0)) co_return;
  auto closing = windows->close(FrontendIdentifier::main);
  co_await std::move(closing);
}

Async<void> TolvaneHideMainWindowHandler::handle(IPCComponent /*source*/) {
  auto hiding =
      withWindowController<void>([](const std::shared_ptr<WindowControllerInterface>& /*windows*/) -> Async<void> {
        auto closing = hideMainWindow();
        co_await std::move(closing);
      });
  co_await std::move(hiding);
}

Async<void> TolvaneHideWindowHandler::handle(Input input, IPCComponent /*source*/) {
  auto hiding = withWindowController<void>(
      [page = input.identifier](const std::shared_ptr<WindowControllerInterface>& windows) -> Async<void> {
        if (page == FrontendIdentifier::main) {
          auto closing = TolvaneHideMainWindowHandler::hideMainWindow();
          co_await std::move(closing);
          co_return;
        }
        // The window's own close, not the controller's: no should-close
        // exchange with its page.
        auto window = windows->window(page);
        if (window && window->isVisible()) window->close();
      });
  co_await std::move(hiding);
}

}  // namespace tolvane::AppWindowHandlers
