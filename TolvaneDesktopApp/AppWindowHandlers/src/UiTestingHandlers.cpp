#include "TolvaneDesktopApp/AppWindowHandlers/UiTestingHandlers.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSScreen.hpp"
#include "AppKit/NSWindow.hpp"
#include "CoreGraphics/CGContext.hpp"
#include "CoreGraphics/CGImageCoding.hpp"
#include "Foundation/Data.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/NSWindow+UiTestingCapture.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/Windows/FrontendIdentifier+Window.hpp"
#include "TolvaneDesktopApp/Windows/WindowControllerInterface.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/CommonError.hpp"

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

std::shared_ptr<const CoreGraphics::CGImage> resizeImage(const std::shared_ptr<const CoreGraphics::CGImage>& image,
                                                         std::int64_t width, std::int64_t height) {
  if (image->width() == width && image->height() == height) return image;
  auto context = CoreGraphics::CGContext::createBitmap(width, height);
  if (!context) return image;
  context->setInterpolationQuality(CoreGraphics::CGInterpolationQuality::high);
  context->drawImage(*image, {{0, 0}, {static_cast<double>(width), static_cast<double>(height)}});
  auto stretched = context->makeImage();
  return stretched ? stretched : image;
}

std::vector<std::uint8_t> UiTestingScreenshotHandler::pngData(
    const std::shared_ptr<const CoreGraphics::CGImage>& image) {
  constexpr std::int64_t kWidth = 2000;
  constexpr std::int64_t kHeight = 1250;
  auto png = CoreGraphics::pngRepresentation(*resizeImage(image, kWidth, kHeight));
  if (!png) throw CommonError(Log::Domains::App{}, "Failed to convert screenshot to PNG");
  return std::move(*png);
}

Async<std::vector<std::uint8_t>> UiTestingScreenshotHandler::captureVisibleWindows(
    FrontendIdentifier fallback, std::optional<std::string> overlayName) {
  std::shared_ptr<AppKit::NSWindow> target;
  double horizontal = 0;
  double vertical = 0;
  for (const auto& window : AppKit::NSApplication::shared()->windows()) {
    auto frame = window->frame();
    if (window->className() != kHUDWindowClassName || !(frame.size.width > 0) || !(frame.size.height > 0)) continue;
    auto screen = window->screen();
    if (!screen) screen = AppKit::NSScreen::main();
    if (!screen) throw CommonError(Log::Domains::App{}, "Failed to resolve the screen containing the HUD");
    double scale = screen->backingScaleFactor() > 0 ? screen->backingScaleFactor() : 1;
    // A HUD smaller than the canvas is captured on exactly 1000 × 625 pixels.
    horizontal = std::max(0.0, (1000 / scale - frame.size.width) / 2);
    vertical = std::max(0.0, (625 / scale - frame.size.height) / 2);
    target = window;
    break;
  }
  if (!target) {
    auto page = uiTestingPage(fallback);
    target = page->window();
    if (!target) {
      throw RequestHandlerError(RequestHandlerErrorReason::failedToAccessWindow(std::string(rawValue(fallback))));
    }
    horizontal = 125;
    vertical = 115;
    if (fallback == FrontendIdentifier::main) {
      double zoom = 1;
      if (auto controller = services().windows.lock(); controller && controller->main()) {
        zoom = controller->main()->uiZoom();
      }
      horizontal = 125 * zoom;
      vertical = 75 * zoom;
    }
  }
  auto capture = captureWindowImage(target, {vertical, horizontal, vertical, horizontal}, std::move(overlayName));
  auto image = co_await std::move(capture);
  co_return pngData(image);
}

Async<UiTestingScreenshotHandler::Output> UiTestingScreenshotHandler::handle(Input input, IPCComponent /*source*/) {
  auto capturing = MainActor::startTask([input = std::move(input)]() -> Async<std::vector<std::uint8_t>> {
    auto capture = captureVisibleWindows(input.windowId.value_or(FrontendIdentifier::main), input.overlayName);
    co_return co_await std::move(capture);
  });
  auto png = co_await capturing.value();
  // The encoding runs on the request's executor, off the main actor.
  co_return Output{Foundation::Data(std::move(png)).base64EncodedString()};
}

}  // namespace tolvane::AppWindowHandlers

namespace tolvane {

RequestHandlerSlots& replaceUiTestingHandlers(RequestHandlerSlots& slots) {
  namespace H = AppWindowHandlers;
  return slots.replace<H::UiTestingExecuteInWindowHandler>()
      .replace<H::UiTestingGetBuildFlavorHandler>()
      .replace<H::UiTestingListWindowsHandler>()
      .replace<H::UiTestingResizeWindowHandler>()
      .replace<H::UiTestingScreenshotHandler>()
      .replace<H::UiTestingTypeTextHandler>();
}

}  // namespace tolvane
