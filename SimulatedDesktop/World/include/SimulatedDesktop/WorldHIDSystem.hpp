#pragma once

#include <boost/describe.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ApplicationServices/CGEvent.hpp"
#include "CoreFoundation/PropertyList.hpp"
#include "SimulatedDesktop/WorldRecords.hpp"
#include "TolvaneKit/Coding/TypeName.hpp"

namespace SimulatedDesktop {

class World;

// A keyboard of a seed's "hidKeyboards", or one a step connects: its
// location (1 to 4294967295, unique), its product name, vendor and product
// identifiers (Apple's and 0 when absent) and whether it refuses writes of
// its key remapping table.
struct SeedHIDKeyboard {
  std::uint32_t locationId = 0;
  std::optional<std::string> product;
  std::optional<std::uint32_t> vendorId;
  std::optional<std::uint32_t> productId;
  std::optional<bool> refusesKeyMapping;
  bool operator==(const SeedHIDKeyboard&) const = default;
};
BOOST_DESCRIBE_STRUCT(SeedHIDKeyboard, (), (locationId, product, vendorId, productId, refusesKeyMapping))
constexpr tolvane::TypeNameDeclaration codingTypeName(tolvane::Tag<SeedHIDKeyboard>) {
  return {"SimulatedDesktop", "SeedHIDKeyboard"};
}
// What is wrong with a seed's keyboards (a location of 0 or taken twice):
// the faulty field ("[1].locationId") and what, or nothing.
struct HIDKeyboardsSeedFault {
  std::string where;
  std::string what;
};
std::optional<HIDKeyboardsSeedFault> hidKeyboardsSeedFault(const std::vector<SeedHIDKeyboard>& keyboards);
// Connects the seed's keyboards, in order; on the world's queue.
void applyHIDKeyboardsSeed(World& world, const std::vector<SeedHIDKeyboard>& keyboards);

// A keyboard service as the HID event system lists it: its registry ID,
// its properties and the key remapping table written to it.
struct HIDServiceRecord {
  std::uint64_t registryId = 0;
  std::uint32_t vendorId = 0;
  std::uint32_t productId = 0;
  // Nothing for a keyboard that does not tell it.
  std::optional<std::uint32_t> locationId;
  std::optional<std::string> product;
  // "UserKeyMapping" as last written (nothing before the first write).
  std::optional<CoreFoundation::PropertyList> userKeyMapping;
  bool operator==(const HIDServiceRecord&) const = default;
};

// What a seed or a step says of a keyboard beyond `HIDKeyboardDescription`:
// whether it tells no location, and whether it refuses writes of its key
// remapping table.
struct HIDKeyboardTraits {
  bool withoutLocationId = false;
  bool refusesKeyMapping = false;
};

// The HID system's side of the world: the keyboards' key remapping tables
// (each keyboard's "UserKeyMapping", applied to its strokes by HID usage),
// the Caps Lock lock state, the screen lock and the system's sleep. The
// keyboards themselves are `World::hidKeyboards`; a keyboard's registry ID
// is 0x100000000 plus its location ID. Part of the `World`, on its queue
// (checked); reached through `World::hidSystem`. The journal holds kinds,
// registry IDs and counts, never keys.
class WorldHIDSystem {
 public:
  static constexpr std::uint64_t kRegistryIdBase = 0x100000000ULL;

  explicit WorldHIDSystem(World& world) : world_(world) {}
  WorldHIDSystem(const WorldHIDSystem&) = delete;
  WorldHIDSystem& operator=(const WorldHIDSystem&) = delete;

  static std::uint64_t registryId(const HIDKeyboardDescription& keyboard) {
    return kRegistryIdBase + keyboard.locationId;
  }

  // The keyboard services now, in the order of `World::hidKeyboards`.
  std::vector<HIDServiceRecord> services() const;
  // Adds a keyboard (journaled "hidKeyboardConnected"); false, changing
  // nothing, when one with its location ID is connected already.
  bool connectKeyboard(const HIDKeyboardDescription& keyboard, HIDKeyboardTraits traits = {});
  // Removes the keyboard of that location ID (journaled
  // "hidKeyboardDisconnected"); false when there is none.
  bool disconnectKeyboard(std::uint32_t locationId);
  // Sets a keyboard's traits (seeds and tests).
  void setTraits(std::uint32_t locationId, HIDKeyboardTraits traits);

  // Writes a service's property; only "UserKeyMapping" is writable. False
  // (journaled "hidKeyMappingRefused") for another key, an unknown service
  // or a keyboard that refuses writes.
  bool setProperty(std::uint64_t registryId, const std::string& key, const CoreFoundation::PropertyList& value);
  // The table of the first keyboard as source and destination usages
  // (page in the high 32 bits): entries that are dictionaries of the two
  // integers; the later of two with one source wins.
  std::map<std::uint64_t, std::uint64_t> keyMapping(std::uint64_t registryId) const;
  // The key a stroke of `key` reaches the event system as: the key's HID
  // usage through the first keyboard's table, back to a key code (itself
  // when the key or its destination has no code of the table).
  ApplicationServices::CGKeyCode mappedKey(ApplicationServices::CGKeyCode key) const;

  // HID managers: opening one in the name of `pid` answers 0, the
  // platform's not-permitted code without the Input Monitoring grant, or
  // its exclusive-access code while another process holds the keyboards.
  static constexpr std::int32_t kNotPermitted = static_cast<std::int32_t>(0xE00002E2U);
  static constexpr std::int32_t kExclusiveAccess = static_cast<std::int32_t>(0xE00002C5U);
  std::int32_t openManager(pid_t pid) const;
  void setExclusiveAccess(std::optional<pid_t> holder) { exclusiveHolder_ = holder; }
  // Managers' callback addresses, each sent the HID value of every later
  // stroke (`HIDValueReported`, the physical key's usage) while it is open.
  void addValueObserver(std::string address);
  // The keyboard tells each stroke of a physical key here.
  void reportKey(ApplicationServices::CGKeyCode physicalKey, bool pressed);

  // The HIDSystem's Caps Lock lock state; setting it is refused (false,
  // journaled) without the Input Monitoring grant of `pid`.
  bool capsLockState() const { return capsLock_; }
  bool setCapsLockState(pid_t pid, bool on);

  // The screen lock and sleep, each journaled; the lock and unlock post the
  // distributed "com.apple.screenIsLocked" / "com.apple.screenIsUnlocked"
  // notifications; sleep and wake reach every connected application's
  // workspace (`ObservePowerEvents`). Each is false when nothing changed.
  bool screenLocked() const { return screenLocked_; }
  bool asleep() const { return asleep_; }
  bool lockScreen();
  bool unlockScreen();
  bool sleep();
  bool wake();

 private:
  World& world_;
  std::map<std::uint32_t, HIDKeyboardTraits> traits_;
  std::map<std::uint64_t, CoreFoundation::PropertyList> keyMappings_;
  std::optional<pid_t> exclusiveHolder_;
  std::vector<std::string> valueObservers_;
  bool capsLock_ = false;
  bool screenLocked_ = false;
  bool asleep_ = false;
};

// The HID usage (keyboard page) of a virtual key code, and back; nothing
// for a key the table lacks.
std::optional<std::uint32_t> hidUsageOfKeyCode(ApplicationServices::CGKeyCode key);
std::optional<ApplicationServices::CGKeyCode> keyCodeOfHIDUsage(std::uint32_t usage);

}  // namespace SimulatedDesktop
