#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Data.hpp"
#include "Security/KeychainService.hpp"
#include "TolvaneDesktopApp/Launch/Keychain+SharedGroup.hpp"

namespace tolvane {

// The application's generic-password items in two stores: the shared store
// (the data-protection keychain under the shared access group, where new
// values go) and the legacy store (the login keychain of earlier editions).
// Items are named by (account, service). Failures of the keychain calls
// throw `OSError` with the call's status; a missing item is status -25300,
// also a shared read without a shared access group. Other failures throw a
// `CommonError` of the application's domain. Values are never logged.
// A value type over a shared `KeychainService`; every call is synchronous
// and safe from any thread.
class Keychain {
 public:
  // Uses the process's shared access group (`sharedKeychainAccessGroup()`),
  // resolved at the first shared read or save.
  explicit Keychain(std::shared_ptr<Security::KeychainService> service);
  // Uses the group `sharedAccessGroup` resolves to.
  Keychain(std::shared_ptr<Security::KeychainService> service,
           std::shared_ptr<const SharedKeychainAccessGroup> sharedAccessGroup);
  // Uses the given group, or none.
  Keychain(std::shared_ptr<Security::KeychainService> service, std::optional<std::string> sharedAccessGroup);

  // The shared access group (resolved now when it is the process's).
  std::optional<std::string> sharedAccessGroup() const;

  // The shared store.
  Foundation::Data readSharedItem(std::string_view account, std::string_view service) const;
  // Updates the item, or adds it (readable after the first unlock, not
  // synchronised) when it is missing.
  void saveSharedItem(const Foundation::Data& value, std::string_view account, std::string_view service) const;
  // The item as UTF-8 text; bytes that are not UTF-8 throw "Cannot present
  // data as a string".
  std::string readSharedString(std::string_view account, std::string_view service) const;
  void saveSharedString(std::string_view value, std::string_view account, std::string_view service) const;

  // The legacy store.
  Foundation::Data readItem(std::string_view account, std::string_view service) const;
  void createItem(const Foundation::Data& value, std::string_view account, std::string_view service) const;
  void updateItem(const Foundation::Data& value, std::string_view account, std::string_view service) const;
  // Reads the item and updates it, or creates it when it is missing.
  void saveItem(const Foundation::Data& value, std::string_view account, std::string_view service) const;
  std::string readString(std::string_view account, std::string_view service) const;
  void saveString(std::string_view value, std::string_view account, std::string_view service) const;

 private:
  std::shared_ptr<Security::KeychainService> service_;
  // Exactly one of the two is used: a resolver, else the fixed group.
  std::shared_ptr<const SharedKeychainAccessGroup> resolver_;
  std::optional<std::string> sharedAccessGroup_;
};

}  // namespace tolvane
