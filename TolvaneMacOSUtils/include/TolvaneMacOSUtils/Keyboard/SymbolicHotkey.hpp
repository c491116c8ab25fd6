#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <boost/asio/any_io_executor.hpp>

#include "ApplicationServices/CGEvent.hpp"
#include "ApplicationServices/CGSSymbolicHotKey.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneMacOSUtils/Keyboard/CGKeyCode+KeyboardModifiers.hpp"

namespace tolvane {

// One entry of the system's symbolic hot key table (show Spotlight, move a
// desktop left or right, the application switcher): reads its key
// combination, tells and changes whether it is enabled, switches it off for
// good in the user's preferences ("AppleSymbolicHotKeys" of
// "com.apple.symbolichotkeys"), and performs it by posting its combination.
// A plain value holding only its identifier; the system owns the table.
// Any thread, except that `perform` re-disables on the main actor.
class SymbolicHotkey {
 public:
  using CGSSymbolicHotKey = ApplicationServices::CGSSymbolicHotKey;

  // A key combination of the table; distinct from `Keyboard::Shortcut`.
  struct Shortcut {
    ApplicationServices::CGKeyCode keyCode = 0;
    Keyboard::Modifiers modifierFlags;
    bool operator==(const Shortcut&) const = default;
  };

  // Posts one key combination: a key-down, then a key-up, of the key code
  // with the flags, at the HID event tap, with no event source. Returns
  // false, having posted nothing, when either event cannot be made.
  using Poster = std::function<bool(ApplicationServices::CGKeyCode keyCode, ApplicationServices::CGEventFlags flags)>;

  // What `perform` needs of its owner: how to post, the continuous clock the
  // re-disabling waits on, and the main actor's executor it runs on.
  struct PerformEnvironment {
    Poster post;
    std::shared_ptr<const Clock> clock;
    boost::asio::any_io_executor mainExecutor;
  };

  // The system's poster: both events made with no event source, given the
  // flags and posted into the event stream at the HID entry
  // (`Keyboard::Shortcut::Virtualization::postKeyCombination`).
  static Poster hidEventPoster();

  static const SymbolicHotkey commandTab;
  static const SymbolicHotkey commandShiftTab;
  static const SymbolicHotkey spotlight;
  static const SymbolicHotkey spaceLeft;
  static const SymbolicHotkey spaceRight;
  static const SymbolicHotkey gameOverlay;

  constexpr explicit SymbolicHotkey(CGSSymbolicHotKey identifier) : identifier(identifier) {}

  // The current key combination; nothing when it cannot be read (logged at
  // error level with the identifier).
  std::optional<Shortcut> shortcut() const;
  bool isEnabled() const;
  // Each fails with a `CommonError` ("Cannot enable symbolic hotkey", "Cannot
  // disable symbolic hotkey") when the call reports an error.
  void enable() const;
  void disable() const;
  // `disable()`, then the persisted entry gets "enabled" 0; a failing
  // `disable()` ends it before the preferences are touched.
  void disablePersistently() const;
  // Posts the combination. A disabled hot key is enabled for it (a failure
  // to enable ends it, nothing posted) and disabled again 20 milliseconds
  // later by a task on the main actor, which nothing stops but its own
  // cancellation. An unreadable value logs and returns; a combination that
  // cannot be posted fails with "Cannot post key event".
  void perform(const PerformEnvironment& environment) const;

  bool operator==(const SymbolicHotkey&) const = default;

  CGSSymbolicHotKey identifier;

 private:
  struct Value {
    ApplicationServices::CGKeyCode keyCode;
    std::uint32_t modifierFlags;
  };
  std::optional<Value> value() const;
  void setEnabled(bool enabled, const char* failure) const;
};

inline constexpr SymbolicHotkey SymbolicHotkey::commandTab{1};
inline constexpr SymbolicHotkey SymbolicHotkey::commandShiftTab{2};
inline constexpr SymbolicHotkey SymbolicHotkey::spotlight{64};
inline constexpr SymbolicHotkey SymbolicHotkey::spaceLeft{79};
inline constexpr SymbolicHotkey SymbolicHotkey::spaceRight{81};
inline constexpr SymbolicHotkey SymbolicHotkey::gameOverlay{260};

}  // namespace tolvane
