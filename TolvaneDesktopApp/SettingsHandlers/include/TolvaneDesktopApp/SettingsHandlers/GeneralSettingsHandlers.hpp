#pragma once

#include <boost/describe.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "TolvaneIPC/AnyCodableValue.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The general settings: the whole record kept for the pages made later,
// the launcher's input source, and two stored switches.
namespace tolvane::SettingsHandlers {

// "settings.generalSettingsChanged": re-encodes the record with the shared
// encoder and keeps the text in the window controller; pages set up
// afterwards start with "window.initialGeneralSettings" set to it, open
// pages keep theirs. A record that cannot be re-encoded is logged and
// leaves the old text; the reply is a success either way.
struct SettingsGeneralSettingsChangedHandler {
  struct Input {
    // Required; JSON null is a value.
    AnyCodableValue generalSettings;
  };
  static constexpr std::string_view method = "settings.generalSettingsChanged";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// "settings.enforcedInputSourceId": the input source the launcher switches
// to while it is shown; none switches that off.
struct SettingsEnforcedInputSourceIdHandler {
  struct Input {
    std::optional<std::string> inputSourceId;
  };
  static constexpr std::string_view method = "settings.enforcedInputSourceId";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// "settings.alwaysShowWelcomeWindowOnStart": stores the switch under
// "tolvane_AlwaysShowWelcomeWindowOnStart".
struct SettingsAlwaysShowWelcomeWindowOnStartHandler {
  struct Input {
    bool enabled = false;
  };
  static constexpr std::string_view method = "settings.alwaysShowWelcomeWindowOnStart";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// "settings.getAlwaysShowWelcomeWindowOnStart": the stored switch, false
// when absent or unreadable.
struct SettingsGetAlwaysShowWelcomeWindowOnStartHandler {
  static constexpr std::string_view method = "settings.getAlwaysShowWelcomeWindowOnStart";
  using Output = bool;
  static Async<bool> handle(IPCComponent source);
};

// "settings.getWebKitRenderUpdatesNear60Fps": the stored switch, true when
// absent or unreadable.
struct SettingsGetWebKitRenderUpdatesNear60FpsHandler {
  static constexpr std::string_view method = "settings.getWebKitRenderUpdatesNear60Fps";
  using Output = bool;
  static Async<bool> handle(IPCComponent source);
};

BOOST_DESCRIBE_STRUCT(SettingsGeneralSettingsChangedHandler::Input, (), (generalSettings))
BOOST_DESCRIBE_STRUCT(SettingsEnforcedInputSourceIdHandler::Input, (), (inputSourceId))
BOOST_DESCRIBE_STRUCT(SettingsAlwaysShowWelcomeWindowOnStartHandler::Input, (), (enabled))

}  // namespace tolvane::SettingsHandlers
