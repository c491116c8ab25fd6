#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// The build number of a build: a non-negative integer. A plain value.
class BuildNumber {
 public:
  // Returns the number, or nothing when `value` is negative.
  static std::optional<BuildNumber> from(std::int64_t value);

  // Reads a decimal integer (an optional single "+" or "-", then ASCII
  // digits only, within the signed 64-bit range); nothing when the text is
  // not one or gives a negative number.
  static std::optional<BuildNumber> from(std::string_view text);
  static std::optional<BuildNumber> from(const char* text) { return from(std::string_view(text)); }

  // The build number of the running program, read once from its build
  // text: nothing when the build has none (a null text); a text that is not
  // a non-negative decimal stops the process at the first read.
  static const std::optional<BuildNumber>& current();

  std::int64_t value() const { return value_; }
  std::string description() const { return std::to_string(value_); }

  friend bool operator==(const BuildNumber&, const BuildNumber&) = default;

 private:
  explicit BuildNumber(std::int64_t value) : value_(value) {}
  std::int64_t value_;
};

}  // namespace tolvane

template <>
struct std::hash<tolvane::BuildNumber> {
  std::size_t operator()(const tolvane::BuildNumber& number) const noexcept {
    return std::hash<std::int64_t>{}(number.value());
  }
};
