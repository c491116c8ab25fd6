#pragma once

#include <functional>
#include <string>

namespace Foundation {

// A key of a coder's user information (where coding strategies live).
struct CodingUserInfoKey {
  std::string rawValue;
  bool operator==(const CodingUserInfoKey&) const = default;
  auto operator<=>(const CodingUserInfoKey&) const = default;
};

}  // namespace Foundation

template <>
struct std::hash<Foundation::CodingUserInfoKey> {
  std::size_t operator()(const Foundation::CodingUserInfoKey& key) const noexcept {
    return std::hash<std::string>{}(key.rawValue);
  }
};
