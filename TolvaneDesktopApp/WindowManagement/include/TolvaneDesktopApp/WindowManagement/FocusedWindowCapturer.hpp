#pragma once

#include <boost/describe/class.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Date.hpp"
#include "Foundation/URL.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// Window and screen captures through the platform's capture tool: PNG files
// in the user's private temporary folder, whose path the requests hand back.
namespace tolvane {

// Where captures are made. A process-wide setting, swapped whole
// (`setCaptureSettings`), read at the start of each capture.
struct CaptureSettings {
  // The capture tool (the program points it at the simulated desktop's
  // stand-in).
  Foundation::URL tool = Foundation::URL::fileURL("/usr/sbin/screencapture");
  // The folder the files go to; nothing: `NSWorkspace::userTemporaryDirectory()`.
  std::optional<std::filesystem::path> folder;
  // The wall clock of capture names; empty: `Foundation::Date::now`.
  std::function<Foundation::Date()> now;
};
CaptureSettings captureSettings();
void setCaptureSettings(CaptureSettings settings);

namespace FocusedWindowCapturer {

// A window capture: the file written and the name of the window's
// application (its bundle's display name, else its localized name).
struct Capture {
  Foundation::URL fileURL;
  std::optional<std::string> appName;
};

// The capture file's name for `now`: "tolvane-screenshot-" + the whole
// milliseconds since 1970 (cut, not rounded) + ".png"; with `suffix` n > 0,
// "-<n>" before ".png". Nothing for a time without a whole millisecond
// count in the signed 64-bit range.
std::optional<std::string> captureFileName(Foundation::Date now, unsigned suffix = 0);
// The pre-authorisation capture's fixed file name.
inline constexpr std::string_view kPreauthorizationFileName = "tolvane-screenshot-preauth.png";

// Captures the window the user works in: the newest frontmost entry that is
// not the launcher window, nor the AI chat window when
// `excludeAiChatWindow`, nor our key window when `preferPrevious`; its
// application's focused window through the tool ("-l <number> -o -x"),
// after the pre-authorisation run. The caller owns the file. Throws
// `CommonError` "No frontmost application" or "Cannot get focused window
// ID", or the tool run's error. The look-up runs on the main actor.
Async<Capture> captureToTemporaryPNG(bool preferPrevious, bool excludeAiChatWindow);

}  // namespace FocusedWindowCapturer

// Every output: the PNG's path.
struct CaptureOutput {
  std::string filePath;
  bool operator==(const CaptureOutput&) const = default;
};
BOOST_DESCRIBE_STRUCT(CaptureOutput, (), (filePath))

struct WorkspaceCaptureFocusedWindowHandler {
  static constexpr std::string_view method = "workspace.captureFocusedWindow";
  using Output = CaptureOutput;
  // The launcher page's request also skips our key window.
  static Async<Output> handle(IPCComponent source);
};

struct WorkspaceCaptureScreenHandler {
  static constexpr std::string_view method = "workspace.captureScreen";
  using Output = CaptureOutput;
  static Async<Output> handle(IPCComponent source);
};

// Fails with "Screen area capture was cancelled" when the tool wrote no file.
struct WorkspaceCaptureScreenAreaHandler {
  static constexpr std::string_view method = "workspace.captureScreenArea";
  using Output = CaptureOutput;
  static Async<Output> handle(IPCComponent source);
};

struct WorkspaceCaptureWindowByIdHandlerInput {
  // The window number, in decimal.
  std::string windowId;
};
BOOST_DESCRIBE_STRUCT(WorkspaceCaptureWindowByIdHandlerInput, (), (windowId))

// Fails with "Failed to capture window" when `windowId` is not a decimal
// window number (before any run) or the tool wrote no file.
struct WorkspaceCaptureWindowByIdHandler {
  static constexpr std::string_view method = "workspace.captureWindowById";
  using Input = WorkspaceCaptureWindowByIdHandlerInput;
  using Output = CaptureOutput;
  static Async<Output> handle(Input input, IPCComponent source);
};

// Puts the four handlers into their slots.
RequestHandlerSlots& replaceCaptureHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane
