#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/NSUserDefaults.hpp"
#include "TolvaneDesktopApp/Launch/Keychain.hpp"
#include "TolvaneKit/Build/BuildFlavor.hpp"

namespace tolvane {

// The device tag fallback seed: a random identifier that stays the same for
// the user across launches, reinstalls and editions. It is read, in order,
// from the shared keychain item that every edition uses, from the legacy
// item of earlier editions (copied into the shared one), and from the copy
// in the user defaults; when none holds one, a new lower-case UUID is made
// and stored in the defaults and the shared item. The stored text
// "com.tolvane-m.deleted", like an empty text, means there is none.
//
// A value (a keychain, the defaults, the flavor, the legacy service and the
// UUID source); nothing is kept between calls, every call reads storage
// again. Synchronous; the keychain and the defaults may block. Safe from any
// thread; concurrent first calls on a machine without a seed each make one
// and the last write wins. The seed is never logged.
class DeviceTagFallbackSeed {
 public:
  struct Environment {
    Keychain keychain;
    std::shared_ptr<Foundation::NSUserDefaults> defaults;
    BuildFlavor flavor = BuildFlavor::production;
    // The legacy item's service: the main bundle's name.
    std::string legacyService;
    // A new random UUID's text.
    std::function<std::string()> makeUUID;
  };

  explicit DeviceTagFallbackSeed(Environment environment);

  // The running program's: its flavor, its main bundle's name, the
  // standard user defaults and random UUIDs, over `keychain`.
  static DeviceTagFallbackSeed current(Keychain keychain);

  // The seed callers use; never fails.
  std::string read() const;
  // The keychain's seed, migrating the legacy item into the shared store;
  // throws the keychain's errors (a missing legacy item as -25300).
  std::string readDeviceTagFallbackSeed() const;
  // The shared item alone; nothing when it is missing (-25300, which
  // includes a missing shared access group); throws other errors.
  std::optional<std::string> readSharedDeviceTagFallbackSeed() const;
  // The defaults copy (written back into the shared item), else a new seed.
  std::string restoreDeviceTagFallbackSeedFromDefaults() const;
  // A new seed, stored in the defaults and in the shared item.
  std::string makeDeviceTagFallbackSeed() const;

  // The shared item's service for a flavor.
  static std::string_view sharedService(BuildFlavor flavor);

  static constexpr std::string_view kAccount = "device_tag_fallback_seed";
  static constexpr std::string_view kDefaultsKey = "tolvane_DeviceTagFallbackSeed";
  static constexpr std::string_view kDeletionMarker = "com.tolvane-m.deleted";

 private:
  // Writes the seed into the shared item; a failure is the keychain's own
  // log line only.
  void storeShared(std::string_view seed) const;

  Environment environment_;
};

}  // namespace tolvane
