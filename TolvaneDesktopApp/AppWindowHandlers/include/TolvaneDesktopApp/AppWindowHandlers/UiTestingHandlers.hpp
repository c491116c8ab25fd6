#pragma once

#include <boost/describe.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CoreGraphics/CGImage.hpp"

#include "TolvaneIPC/FrontendIdentifier.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Build/BuildFlavor.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The requests of automated UI tests about the application's page windows:
// the build flavor, the windows with their state, a window's content size,
// a presentation screenshot, typing into a window.
// In every flavor (the request router limits the senders); stateless; the
// windows are the page windows' registry's (`Services::pageWindows`).
namespace AppKit {
class NSResponder;
class NSWindow;
}  // namespace AppKit

namespace tolvane::AppWindowHandlers {

// "uiTesting.executeInWindow": runs `code` as the body of an asynchronous
// function in the window's page (a returned promise awaited) and answers
// what it returned when that is a string, else the empty string; a script
// exception or rejection is the request's error, unchanged.
struct UiTestingExecuteInWindowHandler {
  struct Input {
    FrontendIdentifier windowId = FrontendIdentifier::main;
    std::string code;
  };
  static constexpr std::string_view method = "uiTesting.executeInWindow";
  using Output = std::string;
  static Async<Output> handle(Input input, IPCComponent source);
};

// "uiTesting.getBuildFlavor": the flavor's name and whether it is production.
struct UiTestingGetBuildFlavorHandler {
  struct Output {
    std::string flavor;
    bool isProduction = false;
    bool operator==(const Output&) const = default;
  };
  static constexpr std::string_view method = "uiTesting.getBuildFlavor";
  static Async<Output> handle(IPCComponent source);
  static Output output(BuildFlavor flavor);
};

// "uiTesting.listWindows": every page window that exists (hidden ones too),
// in identifier order.
struct UiTestingListWindowsHandler {
  struct WindowInfo {
    struct Bounds {
      double x = 0;
      double y = 0;
      double width = 0;
      double height = 0;
      bool operator==(const Bounds&) const = default;
    };
    std::string id;
    std::string title;
    bool focused = false;
    // Ordered in, at an alpha above 0.
    bool visible = false;
    Bounds bounds;
    bool operator==(const WindowInfo&) const = default;
  };
  struct Output {
    std::vector<WindowInfo> windows;
  };
  static constexpr std::string_view method = "uiTesting.listWindows";
  static Async<Output> handle(IPCComponent source);
};

// "uiTesting.resizeWindow": the window's content size, unchecked.
struct UiTestingResizeWindowHandler {
  struct Input {
    FrontendIdentifier windowId = FrontendIdentifier::main;
    double width = 0;
    double height = 0;
  };
  static constexpr std::string_view method = "uiTesting.resizeWindow";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// "uiTesting.screenshot": the first HUD of non-zero size (whatever
// `windowId` says, visible or not), else the window of `windowId` ("main"
// when absent), captured on its wallpaper, stretched to 2000 × 1250 pixels
// and answered as base64 PNG.
struct UiTestingScreenshotHandler {
  struct Input {
    std::optional<FrontendIdentifier> windowId;
    std::optional<std::string> overlayName;
  };
  struct Output {
    std::string data;
  };
  static constexpr std::string_view method = "uiTesting.screenshot";
  static Async<Output> handle(Input input, IPCComponent source);
  // The capture as PNG bytes. Main actor.
  static Async<std::vector<std::uint8_t>> captureVisibleWindows(FrontendIdentifier fallback,
                                                                std::optional<std::string> overlayName);
  // `image` at 2000 × 1250 pixels as PNG; throws "Failed to convert
  // screenshot to PNG" when the encoder makes nothing.
  static std::vector<std::uint8_t> pngData(const std::shared_ptr<const CoreGraphics::CGImage>& image);
};

// "uiTesting.typeText": activates the application and makes the page's
// window key, then hands each character of `text` (a user-perceived one)
// straight to the window's first responder (else the web view) as a key
// down, 1 ms, a key up, then `typingDelayMs` when above 0; Return (36,
// "\r") at the end only for `submit` true. The waits are on
// `Services::clock`; the main actor handles other work meanwhile. A delay
// too long for the clock fails decoding before anything happens; an event
// that cannot be made stops the typing with `failedToProcess`.
struct UiTestingTypeTextHandler {
  struct Input {
    FrontendIdentifier windowId = FrontendIdentifier::main;
    std::string text;
    std::optional<bool> submit;
    std::optional<double> typingDelayMs;
  };
  static constexpr std::string_view method = "uiTesting.typeText";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
  // One key stroke of `characters` (key down, 1 ms, key up) to `responder`.
  // Main actor.
  static Async<void> pressKey(std::uint16_t keyCode, std::string characters, std::shared_ptr<AppKit::NSWindow> window,
                              std::shared_ptr<AppKit::NSResponder> responder);
  static Async<void> typeCharacter(std::string character, std::shared_ptr<AppKit::NSWindow> window,
                                   std::shared_ptr<AppKit::NSResponder> responder);
  // The pause after each character: none for no delay or one of at most 0;
  // past `kLongestTypingDelayMs` (or not finite) the decoding error.
  static std::optional<std::chrono::nanoseconds> typingPause(std::optional<double> typingDelayMs);
  static constexpr std::uint16_t kReturnKeyCode = 36;
  // The longest pause whose deadline a clock holds (2^62 ns and a little less).
  static constexpr double kLongestTypingDelayMs = 4.6e12;
};

// `image` stretched to width × height pixels at high quality (the aspect
// not kept); the image itself when it has that size already or when no
// bitmap of that size can be made.
std::shared_ptr<const CoreGraphics::CGImage> resizeImage(const std::shared_ptr<const CoreGraphics::CGImage>& image,
                                                         std::int64_t width, std::int64_t height);

BOOST_DESCRIBE_STRUCT(UiTestingExecuteInWindowHandler::Input, (), (windowId, code))
BOOST_DESCRIBE_STRUCT(UiTestingGetBuildFlavorHandler::Output, (), (flavor, isProduction))
BOOST_DESCRIBE_STRUCT(UiTestingListWindowsHandler::WindowInfo::Bounds, (), (x, y, width, height))
BOOST_DESCRIBE_STRUCT(UiTestingListWindowsHandler::WindowInfo, (), (id, title, focused, visible, bounds))
BOOST_DESCRIBE_STRUCT(UiTestingListWindowsHandler::Output, (), (windows))
BOOST_DESCRIBE_STRUCT(UiTestingResizeWindowHandler::Input, (), (windowId, width, height))
BOOST_DESCRIBE_STRUCT(UiTestingScreenshotHandler::Input, (), (windowId, overlayName))
BOOST_DESCRIBE_STRUCT(UiTestingScreenshotHandler::Output, (), (data))
BOOST_DESCRIBE_STRUCT(UiTestingTypeTextHandler::Input, (), (windowId, text, submit, typingDelayMs))

}  // namespace tolvane::AppWindowHandlers

namespace tolvane {

// Puts the six handlers into their slots.
RequestHandlerSlots& replaceUiTestingHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane
