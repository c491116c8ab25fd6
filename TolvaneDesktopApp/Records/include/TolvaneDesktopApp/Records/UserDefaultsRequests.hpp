#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "TolvaneKit/Coding/Codable.hpp"

namespace tolvane {

// The argument of "userDefaults.get": the setting asked for, written as one
// bare JSON string (its raw value), not as an object. Encoded only.
enum class UserDefaultsGetRequestInput : std::uint8_t {
  // "KeepWindowVisibleOnResignKey".
  keepWindowVisibleOnResignKey,
};

// A setting's value: the reply of "userDefaults.get" (read as an optional,
// so null is no value) and the value of "userDefaults.didChange". Decoded
// only, by hand: the first of array, string, integer, double and Boolean
// that reads decides, so a whole number is an integer and true is never a
// number.
struct UserDefaultsGetRequestOutput {
  using Array = std::vector<UserDefaultsGetRequestOutput>;
  using Storage = std::variant<Array, std::string, long, double, bool>;

  // Arrays nested deeper than this many levels do not read.
  static constexpr int kMaximumDepth = 256;

  Storage value = false;

  bool operator==(const UserDefaultsGetRequestOutput&) const = default;
};

// Fails as a type mismatch, "Unable to decode UserDefaultsGetRequestOutput",
// at the value when none of the five reads it: an object, null, an array
// with an element that does not read, or arrays nested deeper than
// `kMaximumDepth`.
UserDefaultsGetRequestOutput decode(Decoder& decoder, Tag<UserDefaultsGetRequestOutput>);

std::string_view rawValue(UserDefaultsGetRequestInput value);
std::optional<UserDefaultsGetRequestInput> fromRawValue(Tag<UserDefaultsGetRequestInput>, std::string_view text);

constexpr TypeNameDeclaration codingTypeName(Tag<UserDefaultsGetRequestInput>) {
  return {"TolvaneDesktopApp", "UserDefaultsGetRequestInput"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<UserDefaultsGetRequestOutput>) {
  return {"TolvaneDesktopApp", "UserDefaultsGetRequestOutput"};
}

}  // namespace tolvane
