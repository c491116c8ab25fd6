#include "TolvaneDesktopApp/AppWindowHandlers/UiTestingHandlers.hpp"

#include <memory>
#include <string>
#include <utility>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSWindow.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/Windows/FrontendIdentifier+Window.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"

namespace tolvane::AppWindowHandlers {

namespace {

// The page of `identifier`, or the handler error for a missing window.
std::shared_ptr<HostedPage> uiTestingPage(FrontendIdentifier identifier) {
  auto registry = services().pageWindows;
  if (!registry) {
    throw RequestHandlerError(RequestHandlerErrorReason::failedToAccessWindow(std::string(rawValue(identifier))));
  }
  return frontend_identifier::window(identifier, *registry);
}

}  // namespace

Async<std::string> UiTestingExecuteInWindowHandler::handle(Input input, IPCComponent /*source*/) {
  auto running = MainActor::startTask([input = std::move(input)]() -> Async<std::string> {
    auto page = uiTestingPage(input.windowId);
    auto webView = page->webView();
    if (!webView) {
      throw RequestHandlerError(RequestHandlerErrorReason::failedToAccessWindow(std::string(rawValue(input.windowId))));
    }
    auto call = webView->callAsyncJavaScript(input.code, {});
    auto result = co_await std::move(call);
    if (result) {
      if (const auto* text = result->get<std::string>()) co_return *text;
    }
    co_return std::string();
  });
  co_return co_await running.value();
}

UiTestingGetBuildFlavorHandler::Output UiTestingGetBuildFlavorHandler::output(BuildFlavor flavor) {
  return {std::string(rawValue(flavor)), isProduction(flavor)};
}

Async<UiTestingGetBuildFlavorHandler::Output> UiTestingGetBuildFlavorHandler::handle(IPCComponent /*source*/) {
  co_return output(currentBuildFlavor());
}

Async<UiTestingListWindowsHandler::Output> UiTestingListWindowsHandler::handle(IPCComponent /*source*/) {
  auto listing = MainActor::startTask([]() -> Async<Output> {
    Output output;
    auto registry = services().pageWindows;
    if (!registry) co_return output;
    auto key = AppKit::NSApplication::shared()->keyWindow();
    for (auto identifier : allCases<FrontendIdentifier>()) {
      auto page = registry->window(identifier);
      auto window = page ? page->window() : nullptr;
      if (!window) continue;
      auto frame = window->frame();
      output.windows.push_back({std::string(rawValue(identifier)),
                                window->title(),
                                window == key,
                                window->isVisible() && window->alphaValue() > 0,
                                {frame.origin.x, frame.origin.y, frame.size.width, frame.size.height}});
    }
    co_return output;
  });
  co_return co_await listing.value();
}

Async<void> UiTestingResizeWindowHandler::handle(Input input, IPCComponent /*source*/) {
  auto resizing = MainActor::startTask([input]() -> Async<void> {
    auto page = uiTestingPage(input.windowId);
    auto window = page->window();
    if (!window) {
      throw RequestHandlerError(RequestHandlerErrorReason::failedToAccessWindow(std::string(rawValue(input.windowId))));
    }
    window->setContentSize({input.width, input.height});
    co_return;
  });
  co_await resizing.value();
}

}  // namespace tolvane::AppWindowHandlers

namespace tolvane {

RequestHandlerSlots& replaceUiTestingHandlers(RequestHandlerSlots& slots) {
  namespace H = AppWindowHandlers;
  return slots.replace<H::UiTestingExecuteInWindowHandler>()
      .replace<H::UiTestingGetBuildFlavorHandler>()
      .replace<H::UiTestingListWindowsHandler>()
      .replace<H::UiTestingResizeWindowHandler>();
}

}  // namespace tolvane
