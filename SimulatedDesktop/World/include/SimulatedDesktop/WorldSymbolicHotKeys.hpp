#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "ApplicationServices/CGEvent.hpp"
#include "ApplicationServices/CGSSymbolicHotKey.hpp"

namespace SimulatedDesktop {

class World;

// One entry of the system's symbolic hot key table.
struct SymbolicHotKeyEntry {
  bool enabled = true;
  // The character it types; 0xFFFF when it names a key only.
  std::uint16_t keyEquivalent = 0xFFFF;
  std::uint16_t keyCode = 0;
  // Device-independent event-flag bits.
  std::uint32_t modifierFlags = 0;
  bool operator==(const SymbolicHotKeyEntry&) const = default;
};

// A symbolic hot key the window server ran because a posted key matched it.
struct PerformedSymbolicHotKey {
  ApplicationServices::CGSSymbolicHotKey identifier = 0;
  // The process that posted the key.
  pid_t poster = 0;
  bool operator==(const PerformedSymbolicHotKey&) const = default;
};

// The system's symbolic hot key table on the world (identifier → enabled,
// key, flags), what the three private calls read and change, and the
// recorder of the hot keys that posted keys performed. Part of the `World`,
// on its queue (checked); reached through `World::symbolicHotKeys`.
class WorldSymbolicHotKeys {
 public:
  using CGError = ApplicationServices::CGError;
  using CGSSymbolicHotKey = ApplicationServices::CGSSymbolicHotKey;

  explicit WorldSymbolicHotKeys(World& world);

  // Controls: what the system's settings hold.
  void set(CGSSymbolicHotKey identifier, SymbolicHotKeyEntry entry);
  void remove(CGSSymbolicHotKey identifier);
  std::optional<SymbolicHotKeyEntry> entry(CGSSymbolicHotKey identifier) const;
  // The next `setEnabled` of the entry fails with `status` (not 0) and
  // changes nothing.
  void failNextSetEnabled(CGSSymbolicHotKey identifier, CGError status);

  // The calls' answers. An identifier the table does not hold is
  // `kCGErrorIllegalArgument` and is never enabled.
  CGError value(CGSSymbolicHotKey identifier, ApplicationServices::CGSSymbolicHotKeyValue& value) const;
  bool isEnabled(CGSSymbolicHotKey identifier) const;
  // Journaled "symbolicHotKeyEnabled" with "identifier" and "enabled" when
  // it succeeds.
  CGError setEnabled(CGSSymbolicHotKey identifier, bool enabled);

  // The posting path's call for each key-down a process posts: the first
  // enabled entry (by identifier) with that key code and the same command,
  // option, control and shift bits performs; caps lock, fn and the side
  // bits do not count, as the platform adds fn to arrow keys by itself.
  // Returns the performed identifier, recorded and journaled
  // "symbolicHotKeyPerformed" (its identifier only, never the key).
  std::optional<CGSSymbolicHotKey> keyPosted(pid_t poster, ApplicationServices::CGKeyCode keyCode,
                                             ApplicationServices::CGEventFlags flags);
  // The performed hot keys, in order.
  const std::vector<PerformedSymbolicHotKey>& performed() const;

 private:
  World& world_;
  // Everything below: on the world's queue.
  std::map<CGSSymbolicHotKey, SymbolicHotKeyEntry> entries_;
  std::map<CGSSymbolicHotKey, std::deque<CGError>> failures_;
  std::vector<PerformedSymbolicHotKey> performed_;
};

}  // namespace SimulatedDesktop
