#include "TolvaneMacOSUtils/AppProcessInfo.hpp"

#include <algorithm>

#include "Foundation/FatalError.hpp"
#include "Foundation/ProcessInfo.hpp"
#include "TolvaneKit/Text/String.hpp"

namespace tolvane::AppProcessInfo {

namespace {

std::span<const std::string> processArguments() { return Foundation::ProcessInfo::processInfo().arguments(); }

constexpr std::string_view kSilentRestart = "--silent-restart";

}  // namespace

std::string_view argumentName(LaunchSwitch launchSwitch) {
  switch (launchSwitch) {
    case LaunchSwitch::silentRestart:
      return kSilentRestart;
    case LaunchSwitch::indexerLogLevel:
      return "INDEXER_LOG_LEVEL";
    case LaunchSwitch::openInspectorOnStart:
      return "OPEN_INSPECTOR_ON_START";
    case LaunchSwitch::requestTracing:
      return "REQUEST_TRACING";
    case LaunchSwitch::webkitLogging:
      return "WEBKIT_LOGGING";
    case LaunchSwitch::snippetsVerboseLogging:
      return "SNIPPETS_VERBOSE_LOGGING";
    case LaunchSwitch::forceWS:
      return "FORCE_WS";
  }
  Foundation::fatalError("Unknown launch switch");
}

std::optional<std::string> value(LaunchSwitch launchSwitch, std::span<const std::string> arguments) {
  std::string wanted = "-" + std::string(argumentName(launchSwitch));
  auto found = std::find(arguments.begin(), arguments.end(), wanted);
  if (found == arguments.end() || std::next(found) == arguments.end()) return std::nullopt;
  return *std::next(found);
}

bool isOn(LaunchSwitch launchSwitch, std::span<const std::string> arguments) {
  auto text = value(launchSwitch, arguments);
  if (!text) return false;
  std::string lower = lowercased(*text);
  return lower == "true" || lower == "1" || lower == "yes" || lower == "on";
}

bool isOn(LaunchSwitch launchSwitch) { return isOn(launchSwitch, processArguments()); }

bool isSilentRestart(std::span<const std::string> arguments) {
  return std::find(arguments.begin(), arguments.end(), kSilentRestart) != arguments.end();
}

bool isSilentRestart() { return isSilentRestart(processArguments()); }

bool isLaunchedAtLogin(const std::optional<Foundation::NSAppleEventDescriptor>& event) {
  using Foundation::fourCharCode;
  if (!event || event->eventID != fourCharCode("oapp")) return false;
  return event->enumCodeValue(fourCharCode("prdt")) == fourCharCode("lgit");
}

bool isLaunchedAtLogin() { return isLaunchedAtLogin(Foundation::NSAppleEventManager::shared().currentAppleEvent()); }

bool enableWebKitLogging() { return isOn(LaunchSwitch::webkitLogging); }

bool forceWebSockets() { return isOn(LaunchSwitch::forceWS); }

bool isDisplaySafeAreaCompatibilityEnabled() {
  return Foundation::ProcessInfo::processInfo()
      .environmentValue("APPLE_DISPLAY_SAFE_AREA_COMPATIBILITY_MODE")
      .has_value();
}

}  // namespace tolvane::AppProcessInfo
