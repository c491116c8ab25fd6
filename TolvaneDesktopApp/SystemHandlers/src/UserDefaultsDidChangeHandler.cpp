#include <any>
#include <array>

#include "Foundation/NSNull.hpp"
#include "Foundation/NotificationCenter.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SystemPolicyHandlers.hpp"

template <>
std::span<const tolvane::SystemHandlers::UserDefaultsKey>
tolvane::allCases<tolvane::SystemHandlers::UserDefaultsKey>() {
  static constexpr std::array<tolvane::SystemHandlers::UserDefaultsKey, 1> kCases = {
      tolvane::SystemHandlers::UserDefaultsKey::unknown};
  return kCases;
}

namespace tolvane::SystemHandlers {

std::string_view rawValue(UserDefaultsKey key) {
  switch (key) {
    case UserDefaultsKey::unknown:
      return "unknown";
  }
  return "unknown";
}

std::optional<UserDefaultsKey> fromRawValue(Tag<UserDefaultsKey>, std::string_view text) {
  return fromRawValueOrUnknown<UserDefaultsKey>(text);
}

Async<void> UserDefaultsDidChangeHandler::handle(Input input, IPCComponent /*source*/) {
  Foundation::Notification::UserInfo userInfo;
  userInfo.emplace("key", std::any(input.key));
  userInfo.emplace("value", input.value ? std::any(std::move(*input.value)) : std::any(Foundation::NSNull{}));
  Foundation::NotificationCenter::defaultCenter()->post(
      Foundation::Notification(std::string(kUserDefaultsDidChangeNotification), std::move(userInfo)));
  co_return;
}

}  // namespace tolvane::SystemHandlers
