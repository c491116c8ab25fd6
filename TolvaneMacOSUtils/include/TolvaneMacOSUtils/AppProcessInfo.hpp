#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Foundation/NSAppleEventManager.hpp"

namespace tolvane::AppProcessInfo {

// How the process was started. The process's arguments come from
// `Foundation::ProcessInfo`, read once; every function here may be called
// from any thread. Each reading has a form over given arguments (or a given
// event), which the process form calls.

// The launch switches, each looked up by its argument name.
enum class LaunchSwitch : std::uint8_t {
  silentRestart,           // "--silent-restart"
  indexerLogLevel,         // "INDEXER_LOG_LEVEL"
  openInspectorOnStart,    // "OPEN_INSPECTOR_ON_START"
  requestTracing,          // "REQUEST_TRACING"
  webkitLogging,           // "WEBKIT_LOGGING"
  snippetsVerboseLogging,  // "SNIPPETS_VERBOSE_LOGGING"
  forceWS,                 // "FORCE_WS"
};
std::string_view argumentName(LaunchSwitch launchSwitch);

// The argument after the first argument equal to "-" and the switch's
// name; nothing when there is no such argument or it is the last one.
std::optional<std::string> value(LaunchSwitch launchSwitch, std::span<const std::string> arguments);
// Whether the switch's value, lower-cased, is "true", "1", "yes" or "on".
bool isOn(LaunchSwitch launchSwitch, std::span<const std::string> arguments);
bool isOn(LaunchSwitch launchSwitch);

// Whether one argument is exactly "--silent-restart".
bool isSilentRestart(std::span<const std::string> arguments);
bool isSilentRestart();

// Whether the event is the open-application event ('oapp') of a launch as a
// login item: its 'prdt' parameter is the enumeration 'lgit'.
bool isLaunchedAtLogin(const std::optional<Foundation::NSAppleEventDescriptor>& event);
// The same for the event the application handles now.
bool isLaunchedAtLogin();

bool enableWebKitLogging();
bool forceWebSockets();

// Whether the environment has "APPLE_DISPLAY_SAFE_AREA_COMPATIBILITY_MODE",
// whatever its value (an empty one counts).
bool isDisplaySafeAreaCompatibilityEnabled();

}  // namespace tolvane::AppProcessInfo
