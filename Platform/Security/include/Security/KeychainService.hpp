#pragma once

#include "Foundation/Data.hpp"
#include "Security/SecItem.hpp"

namespace Security {

// The seam behind the keychain calls the system makes on generic-password
// items (`SecItemCopyMatching` with one result and its data, `SecItemAdd`,
// `SecItemUpdate`). Implementations: `FileKeychainService` (items in a
// private file) and the tests' scripted in-memory keychain. Every call is
// synchronous, may block briefly and is safe from any thread.
class KeychainService {
 public:
  virtual ~KeychainService() = default;

  // Returns the item's value, or `errSecItemNotFound` when there is none.
  virtual ItemReadResult copyMatching(const GenericPasswordItem& item) = 0;
  // Adds a new item; `errSecDuplicateItem` when it exists.
  virtual OSStatus add(const GenericPasswordItem& item, const Foundation::Data& value,
                       const ItemAttributes& attributes) = 0;
  // Replaces an existing item's value, leaving its attributes as they are;
  // `errSecItemNotFound` when there is none.
  virtual OSStatus update(const GenericPasswordItem& item, const Foundation::Data& value) = 0;
};

}  // namespace Security
