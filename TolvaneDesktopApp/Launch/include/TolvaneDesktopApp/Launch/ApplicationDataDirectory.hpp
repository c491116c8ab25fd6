#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/URL.hpp"
#include "TolvaneKit/Build/BuildFlavor.hpp"

namespace tolvane {

// The API environment the build talks to. The settings handler of the same
// name joins this type when the settings handlers exist.
struct SettingsTolvaneApiEnvironmentHandler {
  enum class Environment : std::uint8_t { production, staging, custom };

  // Raw texts "production", "staging", "custom".
  static std::string_view rawValue(Environment environment);

  // Production in production builds; otherwise the user default
  // "tolvane_apiEnvironment", else the environment variable
  // "TOLVANE_API_ENVIRONMENT", else production. Any other text is
  // production.
  static Environment current(BuildFlavor flavor, const std::optional<std::string>& userDefault,
                             const std::optional<std::string>& environmentVariable);
  // The running program's, read on every call.
  static Environment current();
};

// The folder of the application's own state (the single-instance lock, the
// backend's runtime folder and PID file): the user's data folder plus the
// bundle identifier, followed by "-staging" or "-custom" for those API
// environments. Computed on every call; reading it makes no folder.
Foundation::URL applicationDataDirectory(const Foundation::URL& applicationSupport, std::string_view bundleIdentifier,
                                         SettingsTolvaneApiEnvironmentHandler::Environment environment);
// The running program's: `Foundation::applicationSupportDirectory()`, its
// bundle identifier and the current API environment.
Foundation::URL applicationDataDirectory();

}  // namespace tolvane
