#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSEvent+KeyEvent.hpp"
#include "AppKit/NSEvent.hpp"
#include "AppKit/NSResponder.hpp"
#include "AppKit/NSView.hpp"
#include "AppKit/NSWindow.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/UiTestingHandlers.hpp"
#include "TolvaneDesktopApp/Windows/FrontendIdentifier+Window.hpp"
#include "TolvaneDesktopApp/Windows/HostedPage.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKit/Text/String.hpp"

namespace tolvane::AppWindowHandlers {

namespace {

// The Cocoa error code of a value that cannot be made (`coderInvalidValue`).
constexpr std::int64_t kCocoaCoderInvalidValue = 4866;

std::chrono::nanoseconds typingKeyGap() { return std::chrono::milliseconds(1); }

// The key event of `type`, or the handler's failure.
AppKit::NSEvent typingKeyEvent(AppKit::NSEvent::EventType type, const std::string& characters, std::uint16_t keyCode,
                               const AppKit::NSWindow& window, const Clock& clock) {
  auto uptime = std::chrono::duration<double>(clock.now().sinceOrigin).count();
  auto event =
      AppKit::keyEvent(type, {0, 0}, {}, uptime, window.windowNumber(), characters, characters, false, keyCode);
  if (!event) {
    throw RequestHandlerError(
        RequestHandlerErrorReason::failedToProcess(),
        Foundation::makeAnyError(Foundation::NSError("NSCocoaErrorDomain", kCocoaCoderInvalidValue)));
  }
  return *event;
}

}  // namespace

Async<void> UiTestingTypeTextHandler::pressKey(std::uint16_t keyCode, std::string characters,
                                               std::shared_ptr<AppKit::NSWindow> window,
                                               std::shared_ptr<AppKit::NSResponder> responder) {
  MainActor::preconditionIsolated();
  auto clock = services().clock;
  responder->keyDown(typingKeyEvent(AppKit::NSEvent::EventType::keyDown, characters, keyCode, *window, *clock));
  auto gap = clock->sleep(clock->now() + typingKeyGap());
  co_await std::move(gap);
  AppKit::sendKeyUp(*responder,
                    typingKeyEvent(AppKit::NSEvent::EventType::keyUp, characters, keyCode, *window, *clock));
}

Async<void> UiTestingTypeTextHandler::typeCharacter(std::string character, std::shared_ptr<AppKit::NSWindow> window,
                                                    std::shared_ptr<AppKit::NSResponder> responder) {
  auto stroke = pressKey(0, std::move(character), std::move(window), std::move(responder));
  co_await std::move(stroke);
}

std::optional<std::chrono::nanoseconds> UiTestingTypeTextHandler::typingPause(std::optional<double> typingDelayMs) {
  if (!typingDelayMs || *typingDelayMs <= 0) return std::nullopt;
  if (!std::isfinite(*typingDelayMs) || *typingDelayMs > kLongestTypingDelayMs) {
    throw RequestHandlerError(RequestHandlerErrorReason::failedToDecodeInput());
  }
  return std::chrono::nanoseconds(static_cast<std::int64_t>(*typingDelayMs * 1e6));
}

Async<void> UiTestingTypeTextHandler::handle(Input input, IPCComponent /*source*/) {
  // A pause the clock cannot count fails before any key.
  auto pause = typingPause(input.typingDelayMs);
  auto typing = MainActor::startTask([input = std::move(input), pause]() -> Async<void> {
    auto registry = services().pageWindows;
    const auto missing = [&input] {
      return RequestHandlerError(
          RequestHandlerErrorReason::failedToAccessWindow(std::string(rawValue(input.windowId))));
    };
    if (!registry) throw missing();
    auto page = frontend_identifier::window(input.windowId, *registry);
    auto webView = page->webView();
    auto view = webView ? webView->view() : nullptr;
    auto window = view ? view->window() : nullptr;
    if (!window) throw missing();
    // Chosen once: typing does not follow a responder change it causes.
    std::shared_ptr<AppKit::NSResponder> responder = window->firstResponder();
    if (!responder) responder = view;
    AppKit::NSApplication::shared()->activate(true);
    window->makeKeyAndOrderFront();
    auto clock = services().clock;
    for (auto character : characters(input.text)) {
      auto stroke = typeCharacter(std::string(character), window, responder);
      co_await std::move(stroke);
      if (pause) {
        auto waiting = clock->sleep(clock->now() + *pause);
        co_await std::move(waiting);
      }
    }
    if (input.submit.value_or(false)) {
      auto stroke = pressKey(kReturnKeyCode, "\r", window, responder);
      co_await std::move(stroke);
    }
  });
  co_await typing.value();
}

}  // namespace tolvane::AppWindowHandlers
