#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSWindow.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/WindowVisibilityHandlers.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "WindowHandlers+MainActor.hpp"

// The handlers about the key window and the launcher page: which window is
// key, giving the key back, the route and the hotkey-presented view.
namespace tolvane::AppWindowHandlers {

namespace {

using FocusController = std::shared_ptr<WindowControllerInterface>;

}  // namespace

Async<void> TolvaneOpenTolvaneMainAtRouteHandler::handle(Input input, IPCComponent /*source*/) {
  // Kept in the frame: the installed function must outlive the send.
  auto installed = services();
  auto sending = installed.openMainAtRoute(std::move(input));
  co_await std::move(sending);
}

Async<TolvaneGetFocusedTolvaneWindowIdentifierHandler::Output> TolvaneGetFocusedTolvaneWindowIdentifierHandler::handle(
    IPCComponent /*source*/) {
  auto looking = withWindowController<Output>([](FocusController windows) -> Async<Output> {
    auto key = AppKit::NSApplication::shared()->keyWindow();
    if (!key) co_return std::nullopt;
    // Only the controller's windows host a page; a portal or another
    // window of ours does not.
    for (auto page : allCases<FrontendIdentifier>()) {
      if (windows->window(page) == key) co_return std::string(rawValue(page));
    }
    co_return std::nullopt;
  });
  co_return co_await std::move(looking);
}

Async<void> TolvaneResignKeyWindowHandler::handle(Input input, IPCComponent /*source*/) {
  auto task = MainActor::startTask([webViewId = std::move(input.webViewId)]() -> Async<void> {
    auto page = fromRawValue<FrontendIdentifier>(webViewId);
    if (!page) throw RequestHandlerError(RequestHandlerErrorReason::failedToAccessWindow(webViewId));
    auto installed = services();
    // Taken before the key moves: afterwards the look-up would see the
    // change this request makes.
    auto previous = installed.previousFrontmostEntityExcludingOwnWindows();
    auto windows = installed.windows.lock();
    auto window = windows ? windows->window(*page) : nullptr;
    if (!window) throw RequestHandlerError(RequestHandlerErrorReason::failedToAccessWindow(webViewId));
    // The platform's resign, not the window's notification hook: the key
    // moves, and the window's observers hear of it.
    window->resignKey();
    if (previous) installed.activate(previous->app);
    co_return;
  });
  co_await task.value();
}

Async<void> TolvaneMainViewHotkeyPresentedChangedHandler::handle(Input input, IPCComponent /*source*/) {
  auto recording = withWindowController<void>([presented = input.presented](FocusController windows) -> Async<void> {
    // The report belongs to the launcher being replaced.
    if (windows->hasReplacementMain() || !windows->hasMain()) co_return;
    windows->main()->setHotkeyPresentedView(presented);
    co_return;
  });
  co_await std::move(recording);
}

}  // namespace tolvane::AppWindowHandlers

namespace tolvane {

RequestHandlerSlots& replaceWindowVisibilityHandlers(RequestHandlerSlots& slots) {
  namespace H = AppWindowHandlers;
  return slots.replace<H::TolvaneShowMainWindowHandler>()
      .replace<H::TolvaneShowAiChatWindowHandler>()
      .replace<H::TolvaneShowFeedbackWindowHandler>()
      .replace<H::TolvaneShowNotesWindowHandler>()
      .replace<H::TolvaneShowPlaygroundWindowHandler>()
      .replace<H::TolvaneShowSettingsWindowHandler>()
      .replace<H::TolvaneShowThemeStudioWindowHandler>()
      .replace<H::TolvaneShowWelcomeWindowHandler>()
      .replace<H::TolvaneHideMainWindowHandler>()
      .replace<H::TolvaneHideWindowHandler>()
      .replace<H::TolvaneOpenMainWindowFromWelcomeHandler>()
      .replace<H::TolvaneOpenTolvaneMainAtRouteHandler>()
      .replace<H::TolvaneGetFocusedTolvaneWindowIdentifierHandler>()
      .replace<H::TolvaneResignKeyWindowHandler>()
      .replace<H::TolvaneMainViewHotkeyPresentedChangedHandler>();
}

}  // namespace tolvane
