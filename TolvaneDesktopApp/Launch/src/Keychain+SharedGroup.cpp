/*
 * Picks the shared keychain access group out of the build's comma-separated setting and remembers
 * the answer for the process. `current` only stores the function that reads the setting; parsing,
 * matching and any error record wait for the first `value` call.
 */
#include "TolvaneDesktopApp/Launch/Keychain+SharedGroup.hpp"

#include <string_view>
#include <utility>

#include "Foundation/NoDestructor.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneLog/Logger.hpp"

#ifndef TOLVANE_KEYCHAIN_ACCESS_GROUPS
#error "TOLVANE_KEYCHAIN_ACCESS_GROUPS comes from the build's settings"
#endif

namespace tolvane {

namespace {

// The leading dot demands a prefix: "ABC.com.tolvane.shared" matches, "com.tolvane.shared" alone
// does not.
constexpr std::string_view kSharedGroupSuffix = ".com.tolvane.shared";

}  // namespace

SharedKeychainAccessGroup::SharedKeychainAccessGroup(EntitlementSource entitlement)
    : entitlement_(std::move(entitlement)) {}

const std::optional<std::string>& SharedKeychainAccessGroup::value() const {
  // After this call `value_` is not written again, so the returned reference can be read without a
  // lock. If the source throws, the flag stays unset and the next call tries again. An empty
  // source counts as no entitlement.
  std::call_once(once_, [this] { value_ = resolve(entitlement_ ? entitlement_() : std::nullopt); });
  return value_;
}

std::optional<std::string> SharedKeychainAccessGroup::resolve(const Entitlement& entitlement) {
  if (!entitlement) {
    Log::logger::error(Log::Domains::App{},
                       "The app has no keychain-access-groups entitlement, cannot resolve the shared access group");
    return std::nullopt;
  }
  for (const auto& group : *entitlement) {
    // The first match wins, so the order of the setting matters.
    if (group.size() >= kSharedGroupSuffix.size() && group.ends_with(kSharedGroupSuffix)) return group;
  }
  Log::logger::error(Log::Domains::App{},
                     "The shared keychain access group is missing from the app's keychain-access-groups entitlement",
                     nullptr, std::nullopt,
                     [&entitlement](Log::MessageEvent& event) { event.metadata().set("Groups", *entitlement); });
  return std::nullopt;
}

SharedKeychainAccessGroup::Entitlement SharedKeychainAccessGroup::buildEntitlement() {
  // The setting is the groups joined by ","; an empty setting is a build
  // without the entitlement.
  std::string_view setting = TOLVANE_KEYCHAIN_ACCESS_GROUPS;
  if (setting.empty()) return std::nullopt;
  std::vector<std::string> groups;
  // "a,b" gives "a", then "b": without a further comma `substr` takes the whole rest and the loop
  // ends. A trailing comma adds an empty name, which cannot match the suffix.
  while (true) {
    auto comma = setting.find(',');
    groups.emplace_back(setting.substr(0, comma));
    if (comma == std::string_view::npos) break;
    setting.remove_prefix(comma + 1);
  }
  return groups;
}

const std::shared_ptr<const SharedKeychainAccessGroup>& SharedKeychainAccessGroup::current() {
  // Never destroyed: keychain calls on pool threads may still read it while
  // the process exits.
  static const Foundation::NoDestructor<std::shared_ptr<const SharedKeychainAccessGroup>> group(
      std::make_shared<SharedKeychainAccessGroup>(buildEntitlement));
  return *group;
}

// The reference stays valid until the process ends, because the group behind it is never
// destroyed.
const std::optional<std::string>& sharedKeychainAccessGroup() { return SharedKeychainAccessGroup::current()->value(); }

}  // namespace tolvane
