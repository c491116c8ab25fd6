#pragma once

#include <boost/describe.hpp>

#include <optional>
#include <string_view>

#include "Foundation/URL.hpp"
#include "TolvaneDesktopApp/Launch/ApplicationDataDirectory.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneKit/Coding/TypeName.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The settings beyond the windows: the status item, the tidy menu bar, the
// login item, the API environment, the Hyper key's secure-input mode and
// the performance logs.
namespace tolvane::SettingsHandlers {

// "settings.menuBarItem": shows or hides the status item; nothing stored.
struct SettingsMenuBarItemHandler {
  struct Input {
    bool enabled = false;
  };
  static constexpr std::string_view method = "settings.menuBarItem";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// "settings.tidyMenuBar": the application object's tidy menu bar (which
// does nothing once termination began); nothing stored.
struct SettingsTidyMenuBarHandler {
  struct Input {
    bool enabled = false;
  };
  static constexpr std::string_view method = "settings.tidyMenuBar";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// "settings.openAtLogin": the login item, from the request's task; its
// error is the request's.
struct SettingsOpenAtLoginHandler {
  struct Input {
    bool enabled = false;
  };
  static constexpr std::string_view method = "settings.openAtLogin";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// "settings.tolvaneApiEnvironment": stores the environment (in every build)
// under "tolvane_apiEnvironment"; production and staging remove the three
// custom URLs, custom stores them and needs all three ("Custom URLs must be
// provided for custom environment", nothing stored). Read back through
// `tolvane::SettingsTolvaneApiEnvironmentHandler::current`.
struct SettingsTolvaneApiEnvironmentHandler {
  using Environment = ::tolvane::SettingsTolvaneApiEnvironmentHandler::Environment;
  struct Input {
    Environment environment = Environment::production;
    std::optional<Foundation::URL> customBackendUrl;
    std::optional<Foundation::URL> customFrontendUrl;
    std::optional<Foundation::URL> customDictationUrl;
  };
  static constexpr std::string_view method = "settings.tolvaneApiEnvironment";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// "settings.setHyperKeySecureInputMode": stored under
// "tolvane_HyperKeySecureInputMode" for the Hyper key's next set-up;
// answers the value.
struct SettingsSetHyperKeySecureInputModeHandler {
  struct Input {
    bool enabled = false;
  };
  static constexpr std::string_view method = "settings.setHyperKeySecureInputMode";
  using Output = bool;
  static Async<bool> handle(Input input, IPCComponent source);
};

// "settings.togglePerformanceLogs": flips "tolvane_enablePerformanceLogs"
// (absent is false) and answers the new value, read at the next start.
struct SettingsTogglePerformanceLogsHandler {
  static constexpr std::string_view method = "settings.togglePerformanceLogs";
  using Output = bool;
  static Async<bool> handle(IPCComponent source);
};

BOOST_DESCRIBE_STRUCT(SettingsMenuBarItemHandler::Input, (), (enabled))
BOOST_DESCRIBE_STRUCT(SettingsTidyMenuBarHandler::Input, (), (enabled))
BOOST_DESCRIBE_STRUCT(SettingsOpenAtLoginHandler::Input, (), (enabled))
BOOST_DESCRIBE_STRUCT(SettingsTolvaneApiEnvironmentHandler::Input, (),
                      (environment, customBackendUrl, customFrontendUrl, customDictationUrl))
BOOST_DESCRIBE_STRUCT(SettingsSetHyperKeySecureInputModeHandler::Input, (), (enabled))

}  // namespace tolvane::SettingsHandlers

namespace tolvane {

// The environment is coded as its raw value; any other text (another
// letter case too) fails to decode.
std::optional<SettingsTolvaneApiEnvironmentHandler::Environment> fromRawValue(
    Tag<SettingsTolvaneApiEnvironmentHandler::Environment>, std::string_view text);
constexpr TypeNameDeclaration codingTypeName(Tag<SettingsTolvaneApiEnvironmentHandler::Environment>) {
  return {"TolvaneDesktopApp", "SettingsTolvaneApiEnvironmentHandler.Environment"};
}
inline std::string_view rawValue(SettingsTolvaneApiEnvironmentHandler::Environment environment) {
  return SettingsTolvaneApiEnvironmentHandler::rawValue(environment);
}

}  // namespace tolvane
