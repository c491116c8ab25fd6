#pragma once

#include <optional>
#include <utility>

#include "TolvaneKit/Coding/Encoder.hpp"

namespace tolvane::snowflake_user_info {

// Reads a strategy from a coder's user information: nothing when the entry
// is absent or holds another type.
template <class Strategy>
std::optional<Strategy> read(const CodingUserInfo& userInfo, const Foundation::CodingUserInfoKey& key) {
  const auto* value = userInfoValue<Strategy>(userInfo, key);
  return value ? std::optional<Strategy>(*value) : std::nullopt;
}

// Stores a strategy under the key of a coder with `userInfo()` and
// `setUserInfo`, or removes the entry for none.
template <class Coder, class Strategy>
void write(Coder& coder, const Foundation::CodingUserInfoKey& key, std::optional<Strategy> strategy) {
  auto userInfo = coder.userInfo();
  if (strategy) {
    userInfo.insert_or_assign(key, *strategy);
  } else {
    userInfo.erase(key);
  }
  coder.setUserInfo(std::move(userInfo));
}

}  // namespace tolvane::snowflake_user_info
