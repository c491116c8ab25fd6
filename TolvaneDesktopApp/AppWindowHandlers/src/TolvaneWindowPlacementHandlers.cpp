/*
 * Carries out page requests that move, resize, zoom, drag or restyle the application's windows.
 * Each handler gives onMainActor a plain function and awaits it, so one request's steps run
 * without a suspension between them. Windows are looked up through the services when the body
 * runs, not when the request arrives. Resizing and dragging throw when the window cannot be found,
 * while the other requests that need a window or controller then do nothing.
 */
#include <any>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "AppKit/NSAppearance.hpp"
#include "AppKit/NSApplication.hpp"
#include "AppKit/NSEvent.hpp"
#include "AppKit/NSThemeFrame.hpp"
#include "AppKit/NSView.hpp"
#include "AppKit/NSWindow.hpp"
#include "AppKit/PrivateApi.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/WindowPlacementHandlers.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/Records/MainWindow+DisplayMode.hpp"
#include "TolvaneDesktopApp/WebViewHost/NSWindow+WebHost.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView.hpp"
#include "TolvaneDesktopApp/Windows/NSWindow+Activating.hpp"
#include "TolvaneDesktopApp/Windows/NSWindow+Placement.hpp"
#include "TolvaneIPC/FrontendIdentifier.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Values/RawRepresentable.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane::AppWindowHandlers {

namespace {

using PlacementAppearance = TolvaneSetAppearanceHandler::Input::Appearance;

// The automatic case is spelled "auto" in text; lookups in both directions go through this table.
constexpr RawTextTable<PlacementAppearance, 3> kPlacementAppearances{{{
    {PlacementAppearance::dark, "dark"},
    {PlacementAppearance::light, "light"},
    {PlacementAppearance::automatic, "auto"},
}}};

// Runs `body` on the main actor and awaits it: the handlers' one step.
template <class F>
Async<void> onMainActor(F body) {
  // The body moves into the task's own closure, so it does not depend on the caller's copy. It is
  // called as an ordinary function: a coroutine passed here would be created but not awaited.
  auto task = MainActor::startTask([body = std::move(body)]() mutable -> Async<void> {
    body();
    co_return;
  });
  co_await task.value();
}

// The window of `page` from the installed controller; throws "Failed to
// find window for <page>" when it has none.
std::shared_ptr<AppKit::NSWindow> placementWindow(FrontendIdentifier page) {
  auto windows = services().windows.lock();
  // A controller that is gone and a controller without this window lead to the same error.
  auto window = windows ? windows->window(page) : nullptr;
  if (!window) throw RequestHandlerError(RequestHandlerErrorReason::failedToAccessWindow(std::string(rawValue(page))));
  return window;
}

// Whether a window other than `chat` keeps the application's Dock icon.
bool anotherWindowHoldsTheDockIcon(const std::shared_ptr<AppKit::NSWindow>& chat) {
  for (const auto& window : AppKit::NSApplication::shared()->windows()) {
    // The chat's own token is the one about to be given up, so it must not count.
    if (window == chat) continue;
    const auto* activating = dynamic_cast<const NSWindow::Activating*>(window.get());
    // Holding an activation token is what marks a window as keeping the icon; windows of other
    // types are passed over.
    if (activating != nullptr && activating->activationToken()) return true;
  }
  return false;
}

}  // namespace

std::string_view rawValue(PlacementAppearance appearance) { return kPlacementAppearances.text(appearance); }
std::optional<PlacementAppearance> fromRawValue(Tag<PlacementAppearance>, std::string_view text) {
  return kPlacementAppearances.find(text);
}

Async<void> TolvaneResizeWindowHandler::handle(Input input, IPCComponent /*source*/) {
  auto resizing = onMainActor([input = std::move(input)] {
    // Written with its full namespace because the fromRawValue declared in this namespace hides
    // the outer one.
    auto page = ::tolvane::fromRawValue<FrontendIdentifier>(input.webViewId);
    if (!page) throw RequestHandlerError(RequestHandlerErrorReason::failedToAccessWindow(input.webViewId));
    auto window = placementWindow(*page);
    // Each value left out of the request is filled from the current frame, so a request may change
    // a single side.
    const auto current = window->frame();
    const double width = input.width.value_or(current.size.width);
    const double height = input.height.value_or(current.size.height);
    const double left = input.topLeftPointX.value_or(current.origin.x);
    const double top = input.topLeftPointY.value_or(current.origin.y + current.size.height);
    // The request names the top left corner, but a frame's origin is its bottom left, so the
    // height is subtracted. With a frame at y = 200 and height 400, asking only for height 500
    // gives top 600 and origin y 100: the top edge stays and the window grows downward.
    const Foundation::CGRect frame{{left, top - height}, {width, height}};
    // Numbers that overflow on the way are refused before the window sees
    // them; the frame stays.
    if (!std::isfinite(frame.origin.x) || !std::isfinite(frame.origin.y) || !std::isfinite(frame.size.width) ||
        !std::isfinite(frame.size.height)) {
      throw RequestHandlerError(RequestHandlerErrorReason::failedToProcess());
    }
    window->setFrame(frame, true, input.animated.value_or(false));
    // Only an explicit height is recorded on the notes panel; a request that changes just the
    // width or the position leaves the recorded one alone.
    if (*page == FrontendIdentifier::notes && input.height) {
      if (auto* notes = dynamic_cast<NSWindow::PageSizedPanel*>(window.get()))
        notes->setFrontendRequestedHeight(height);
    }
  });
  co_await std::move(resizing);
}

Async<void> TolvaneResetPositionHandler::handle(IPCComponent /*source*/) {
  auto resetting = onMainActor([] {
    auto windows = services().windows.lock();
    if (!windows || !windows->hasMain()) return;
    auto launcher = windows->main()->window();
    // A launcher of another type, or a null one, is left where it is.
    if (auto* resetter = dynamic_cast<NSWindow::PositionResetting*>(launcher.get())) resetter->resetPosition(false);
  });
  co_await std::move(resetting);
}

Async<void> TolvaneSetAiChatWindowFloatingHandler::handle(Input input, IPCComponent /*source*/) {
  auto floating = onMainActor([floating = input.floating] {
    auto windows = services().windows.lock();
    auto chat = windows ? windows->window(FrontendIdentifier::ai) : nullptr;
    auto application = AppKit::NSApplication::shared();
    // Floating gives up the chat's Dock icon: the application could then
    // resign active, so the delegate is asked to bring it back, unless
    // another page window keeps the icon.
    if (floating && application->isActive() && application->keyWindow() == chat &&
        !anotherWindowHoldsTheDockIcon(chat)) {
      if (auto reactivate = services().reactivateAfterResignActive) reactivate();
    }
    // Comes after the request for reactivation, since this is the step that can cost the
    // application its active state. A chat window that does not exist or cannot float is skipped
    // without an error.
    if (auto* chatWindow = dynamic_cast<NSWindow::Floating*>(chat.get())) chatWindow->setFloating(floating);
  });
  co_await std::move(floating);
}

Async<void> TolvaneSetAppearanceHandler::handle(Input input, IPCComponent /*source*/) {
  auto setting = onMainActor([appearance = input.appearance] {
    // For automatic the name stays empty, which clears the application's own appearance and lets
    // it follow the system.
    std::optional<std::string> name;
    if (appearance == PlacementAppearance::dark) name = std::string(AppKit::NSAppearanceNameDarkAqua);
    if (appearance == PlacementAppearance::light) name = std::string(AppKit::NSAppearanceNameAqua);
    AppKit::NSApplication::shared()->setAppearance(std::move(name));
  });
  co_await std::move(setting);
}

Async<void> TolvaneSetCompactModeHandler::handle(Input input, IPCComponent /*source*/) {
  auto setting = onMainActor([enabled = input.enabled] {
    auto windows = services().windows.lock();
    // hasMain is asked before main(), so the request does nothing while there is no launcher.
    if (!windows || !windows->hasMain()) return;
    windows->main()->setDisplayMode(enabled ? MainWindow::DisplayMode::compact : MainWindow::DisplayMode::regular);
  });
  co_await std::move(setting);
}

Async<void> TolvaneToggleZoomHandler::handle(IPCComponent source) {
  auto zooming = onMainActor([source] {
    auto page = source.frontendIdentifier();
    // A request that does not come from a page is ignored here, whereas a drag from such a source
    // throws.
    if (!page) return;
    auto windows = services().windows.lock();
    auto window = windows ? windows->window(*page) : nullptr;
    if (!window) return;
    // The notes panel has its own default frame and returns here in either case, so it does not
    // reach the title bar route.
    if (*page == FrontendIdentifier::notes) {
      if (auto* notes = dynamic_cast<NSWindow::PageSizedPanel*>(window.get())) notes->zoomToDefaultFrame();
      return;
    }
    if (!window->isZoomable()) return;
    auto& api = AppKit::PrivateApi::shared();
    std::shared_ptr<AppKit::NSThemeFrame> frame;
    // Private names may be absent on a given system, so the key, the value's type and the selector
    // are each checked. If one fails, the public zoom at the end is used.
    if (api.hasKey("NSWindow", "_themeFrame")) {
      auto value = api.valueForKey("NSWindow", *window, "_themeFrame");
      if (auto* found = std::any_cast<std::shared_ptr<AppKit::NSThemeFrame>>(&value)) frame = *found;
    }
    if (frame && api.respondsToSelector("NSThemeFrame", "_handlePossibleDoubleClickForEvent:")) {
      // A double click on the title bar where the pointer is now.
      const auto mouse = AppKit::NSEvent::mouseLocation();
      // The pointer is in screen coordinates and the event needs window ones: a pointer at (500,
      // 700) over a window at (200, 300) gives (300, 400). The final 2 is the click count that
      // makes this a double click.
      const auto origin = window->frame().origin;
      auto event = AppKit::NSEvent::mouseEvent(AppKit::NSEvent::EventType::leftMouseDown,
                                               {mouse.x - origin.x, mouse.y - origin.y}, window->windowNumber(), 2);
      // Seconds on a clock that stops while the system sleeps, in line with the timestamps of real
      // events.
      event.timestamp = std::chrono::duration<double>(suspendingClock()->now().sinceOrigin).count();
      event.pressure = 1;
      api.send<void(AppKit::NSThemeFrame&, const AppKit::NSEvent&)>(
          "NSThemeFrame", "_handlePossibleDoubleClickForEvent:", *frame, event);
      // Without this return the window would also get the plain zoom below.
      return;
    }
    window->zoom();
  });
  co_await std::move(zooming);
}

Async<void> TolvaneDragStartHandler::handle(Input input, IPCComponent source) {
  auto dragging = onMainActor([input, source] {
    auto page = source.frontendIdentifier();
    if (!page) {
      throw RequestHandlerError(RequestHandlerErrorReason::requestSourceExpectedToBeWebview(source.rawValue()));
    }
    auto window = placementWindow(*page);
    Foundation::CGPoint location{input.x, input.y};
    const auto* host = dynamic_cast<const NSWindow::WebHost*>(window.get());
    if (auto webView = host != nullptr ? host->webView() : nullptr) {
      // A null view as the destination means the window's own coordinates, which the event
      // expects. Without a web view, the point is used as it came.
      location = webView->convertPointToView(location, nullptr);
    }
    // Checked after the conversion, so it catches both bad input and a bad result. The request
    // still ends normally, unlike a resize with such numbers.
    if (!std::isfinite(location.x) || !std::isfinite(location.y)) {
      Log::logger::info(Log::Domains::App{}, "Could not create NSEvent, cancelling drag operation");
      return;
    }
    // The drag needs a mouse-down event to start from, so one is built at the point the page gave,
    // with a click count of 1.
    auto event =
        AppKit::NSEvent::mouseEvent(AppKit::NSEvent::EventType::leftMouseDown, location, window->windowNumber(), 1);
    event.pressure = 1;
    window->performWindowDrag(event);
  });
  co_await std::move(dragging);
}

}  // namespace tolvane::AppWindowHandlers

namespace tolvane {

RequestHandlerSlots& replaceWindowPlacementHandlers(RequestHandlerSlots& slots) {
  namespace H = AppWindowHandlers;
  return slots.replace<H::TolvaneResizeWindowHandler>()
      .replace<H::TolvaneResetPositionHandler>()
      .replace<H::TolvaneSetAiChatWindowFloatingHandler>()
      .replace<H::TolvaneSetAppearanceHandler>()
      .replace<H::TolvaneSetCompactModeHandler>()
      .replace<H::TolvaneToggleZoomHandler>()
      .replace<H::TolvaneDragStartHandler>();
}

}  // namespace tolvane
