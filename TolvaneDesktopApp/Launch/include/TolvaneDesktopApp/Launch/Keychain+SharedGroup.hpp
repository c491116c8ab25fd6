#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

// The keychain access group that every edition of the application shares:
// the first entry of the process's "keychain-access-groups" entitlement that
// ends with ".com.tolvane.shared", resolved once, at the first use, and then
// kept (also when it is nothing). Without an entitlement, or without a
// matching entry, it is nothing and one error record says why. Safe from any
// thread: concurrent first uses resolve it once.
class SharedKeychainAccessGroup {
 public:
  // The entitlement's value: the list of group names, or nothing when the
  // process carries no such entitlement.
  using Entitlement = std::optional<std::vector<std::string>>;
  using EntitlementSource = std::function<Entitlement()>;

  explicit SharedKeychainAccessGroup(EntitlementSource entitlement);
  SharedKeychainAccessGroup(const SharedKeychainAccessGroup&) = delete;
  SharedKeychainAccessGroup& operator=(const SharedKeychainAccessGroup&) = delete;

  // The group, resolved at the first call.
  const std::optional<std::string>& value() const;

  // Picks the group from an entitlement value, logging when there is none.
  static std::optional<std::string> resolve(const Entitlement& entitlement);

  // The process's group, from the build's entitlement setting
  // (`TOLVANE_KEYCHAIN_ACCESS_GROUPS`); never destroyed.
  static const std::shared_ptr<const SharedKeychainAccessGroup>& current();
  // The build's entitlement setting as a value.
  static Entitlement buildEntitlement();

 private:
  EntitlementSource entitlement_;
  mutable std::once_flag once_;
  mutable std::optional<std::string> value_;
};

// The process's shared access group (`SharedKeychainAccessGroup::current()`).
const std::optional<std::string>& sharedKeychainAccessGroup();

}  // namespace tolvane
