#pragma once

#include <boost/describe.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "TolvaneDesktopApp/Records/IPCClientMetadata+Hotkey.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The pages' and the backend's requests on the application's hotkeys:
// register, change and remove one, reconcile the command hotkeys, and set
// the launcher's own. Stateless; each does its work on the main actor over
// the application's hotkey registry (`MenuBarExtras::services().hotkeys`)
// and the launcher window.
namespace tolvane {

// "hotkey.register": registers the shortcut under the id. A registration
// the system refuses is logged ("Register hotkey error", metadata "Hotkey
// ID" and "Source", the requester's raw value) and is the request's error.
struct HotkeyRegisterHandler {
  struct Input {
    std::string id;
    IPCClientMetadata::Hotkey hotkey;
  };
  static constexpr std::string_view method = "hotkey.register";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// "hotkey.update": the registry's update (an unchanged registration stays
// as it is); a refusal is logged as "Update hotkey error" and rethrown.
struct HotkeyUpdateHandler {
  struct Input {
    std::string id;
    IPCClientMetadata::Hotkey hotkey;
  };
  static constexpr std::string_view method = "hotkey.update";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// "hotkey.remove": logs "Hotkey remove requested" first, then removes; an
// unknown id changes nothing and is no error.
struct HotkeyRemoveHandler {
  struct Input {
    std::string id;
  };
  static constexpr std::string_view method = "hotkey.remove";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// "hotkey.replaceCommandHotkeys": the complete wanted set of command
// hotkeys; a later item of an id replaces an earlier one. The hotkeys that
// could not be registered are data of the reply, never an error.
struct HotkeyReplaceCommandHotkeysHandler {
  struct CommandHotkey {
    std::string id;
    IPCClientMetadata::Hotkey hotkey;
  };
  struct Input {
    std::vector<CommandHotkey> hotkeys;
  };
  struct Failure {
    std::string id;
    std::string reason;
    bool operator==(const Failure&) const = default;
  };
  struct Output {
    std::vector<Failure> failures;
  };
  static constexpr std::string_view method = "hotkey.replaceCommandHotkeys";
  static Async<Output> handle(Input input, IPCComponent source);
};

// "hotkey.updateGlobal": the launcher's hotkey. The scope is not used: the
// launcher always subscribes system-wide. Then the status menu's entry
// shows the launcher's shortcut. Never fails once decoded.
struct HotkeyUpdateGlobalHandler {
  struct Input {
    IPCClientMetadata::Hotkey hotkey;
  };
  static constexpr std::string_view method = "hotkey.updateGlobal";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

BOOST_DESCRIBE_STRUCT(HotkeyRegisterHandler::Input, (), (id, hotkey))
BOOST_DESCRIBE_STRUCT(HotkeyUpdateHandler::Input, (), (id, hotkey))
BOOST_DESCRIBE_STRUCT(HotkeyRemoveHandler::Input, (), (id))
BOOST_DESCRIBE_STRUCT(HotkeyReplaceCommandHotkeysHandler::CommandHotkey, (), (id, hotkey))
BOOST_DESCRIBE_STRUCT(HotkeyReplaceCommandHotkeysHandler::Input, (), (hotkeys))
BOOST_DESCRIBE_STRUCT(HotkeyReplaceCommandHotkeysHandler::Failure, (), (id, reason))
BOOST_DESCRIBE_STRUCT(HotkeyReplaceCommandHotkeysHandler::Output, (), (failures))
BOOST_DESCRIBE_STRUCT(HotkeyUpdateGlobalHandler::Input, (), (hotkey))

}  // namespace tolvane
