#pragma once

#include <boost/describe.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/Records/IPCClientMetadata+Hotkey.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneKit/Coding/TypeName.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/Keyboard/SymbolicHotkey.hpp"

// The system's symbolic hotkeys that the pages may read and switch off.
namespace tolvane {

// The names of the system hotkeys the pages address, coded as these exact
// texts (any other text, another case included, fails decoding).
enum class SymbolicHotkeyName : std::uint8_t {
  spotlight,
  spaceLeft,
  spaceRight,
  commandTab,
  commandShiftTab,
  gameOverlay
};
std::string_view rawValue(SymbolicHotkeyName value);
std::optional<SymbolicHotkeyName> fromRawValue(Tag<SymbolicHotkeyName>, std::string_view text);
constexpr TypeNameDeclaration codingTypeName(Tag<SymbolicHotkeyName>) {
  return {"TolvaneDesktopApp", "SymbolicHotkeyName"};
}
// The system hotkey of a name (64, 79, 81, 1, 2, 260).
SymbolicHotkey symbolicHotkey(SymbolicHotkeyName name);

struct SymbolicHotkeyHelper {
  // The system gave no key combination for the hotkey; no text of its own.
  class Error final : public Foundation::ErrorBase<Error> {
   public:
    enum class Case : std::uint8_t { unableToReadSymbolicHotkey };
    explicit Error(Case value = Case::unableToReadSymbolicHotkey) : value(value) {}
    Case value;
    std::string typeName() const override { return "TolvaneDesktopApp.SymbolicHotkeyHelper.Error"; }
    std::int64_t errorCode() const override { return static_cast<std::int64_t>(value); }
  };

  // The hotkey's combination as a global hotkey record: command, option,
  // control and shift with their sides (caps lock and fn dropped), the key
  // labelled for the current layouts. Throws `Error` without a
  // combination, and the shortcut's own error for a key with no label.
  // Main actor.
  static IPCClientMetadata::Hotkey readHotkey(const SymbolicHotkey& hotkey);
};

// "hotkey.symbolicHotkeyStatus": whether the system hotkey is on, and its
// combination.
struct HotkeySymbolicHotkeyStatusHandler {
  struct Input {
    SymbolicHotkeyName symbolicHotkey = SymbolicHotkeyName::spotlight;
  };
  struct Output {
    bool isEnabled = false;
    IPCClientMetadata::Hotkey hotkey;
  };
  static constexpr std::string_view method = "hotkey.symbolicHotkeyStatus";
  static Async<Output> handle(Input input, IPCComponent source);
};

// "hotkey.disableSymbolicHotkey": reads the combination first (nothing is
// switched off when that fails), then switches the hotkey off for good;
// replies the combination it had.
struct HotkeyDisableSymbolicHotkeyHandler {
  struct Input {
    SymbolicHotkeyName symbolicHotkey = SymbolicHotkeyName::spotlight;
  };
  struct Output {
    IPCClientMetadata::Hotkey hotkey;
  };
  static constexpr std::string_view method = "hotkey.disableSymbolicHotkey";
  static Async<Output> handle(Input input, IPCComponent source);
};

BOOST_DESCRIBE_STRUCT(HotkeySymbolicHotkeyStatusHandler::Input, (), (symbolicHotkey))
BOOST_DESCRIBE_STRUCT(HotkeySymbolicHotkeyStatusHandler::Output, (), (isEnabled, hotkey))
BOOST_DESCRIBE_STRUCT(HotkeyDisableSymbolicHotkeyHandler::Input, (), (symbolicHotkey))
BOOST_DESCRIBE_STRUCT(HotkeyDisableSymbolicHotkeyHandler::Output, (), (hotkey))

}  // namespace tolvane
