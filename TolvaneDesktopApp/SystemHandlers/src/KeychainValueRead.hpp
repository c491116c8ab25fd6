#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane::SystemHandlers {

// One keychain value read for the backend: nothing for an empty account
// (the keychain is not asked), the value, or nothing with an info record
// `notFound` carrying "Service" and "Account" when the item is missing
// (status -25300); every other failure passes unchanged.
std::optional<std::string> readKeychainValue(
    const std::string& service, const std::string& account, const char* notFound,
    const std::function<std::string(std::string_view account, std::string_view service)>& read);

}  // namespace tolvane::SystemHandlers
