#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

#include "Foundation/Data.hpp"

namespace Security {

// A keychain call's result code: 0 for success, a negative platform code
// otherwise.
using OSStatus = std::int32_t;

// The result codes the system's code names. Each keeps the platform's
// symbol and value, since callers and logs carry the number.
enum SecStatus : OSStatus {
  errSecSuccess = 0,
  errSecIO = -36,
  errSecUserCanceled = -128,
  errSecAuthFailed = -25293,
  errSecDuplicateItem = -25299,
  errSecItemNotFound = -25300,
  errSecInteractionNotAllowed = -25308,
  errSecDecode = -26275,
};

// Which generic-password item a call names: the service and account, and
// the store. With an access group the item lives in the data-protection
// keychain under that group; without one it lives in the user's login
// keychain (where earlier editions wrote their items).
struct GenericPasswordItem {
  std::optional<std::string> accessGroup;
  std::string service;
  std::string account;

  bool operator==(const GenericPasswordItem&) const = default;
  auto operator<=>(const GenericPasswordItem&) const = default;
};

// When an item added to the data-protection keychain may be read.
enum class Accessibility : std::uint8_t {
  // Only while the device is unlocked (the platform's default).
  whenUnlocked,
  // From the first unlock after a start until the next shut-down.
  afterFirstUnlock,
};

// The attributes of an added item beyond its name and value.
struct ItemAttributes {
  Accessibility accessible = Accessibility::whenUnlocked;
  bool synchronizable = false;

  bool operator==(const ItemAttributes&) const = default;
};

// The value a read found: the status and, on success, the bytes. Values are
// secrets: nothing here prints them, and callers must not either.
struct ItemReadResult {
  OSStatus status = errSecItemNotFound;
  // Set only on success; a success without data is a result that is not
  // data (callers report it as such).
  std::optional<Foundation::Data> data;
};

}  // namespace Security
