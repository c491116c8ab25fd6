#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "TolvaneKit/Coding/CodingKey.hpp"

namespace tolvane {

// A coding key made from an integer or a text. Coders use the number kind
// for positions in unkeyed containers and the text kind "super" for the
// key-less super coders of keyed containers.
struct CodingIndex {
  struct String {
    std::string value;
    bool operator==(const String&) const = default;
  };
  struct Number {
    std::int64_t value;
    bool operator==(const Number&) const = default;
  };
  using Kind = std::variant<String, Number>;

  Kind kind;

  // The number kind. A value outside the signed 64-bit range is a
  // programming error and stops the process.
  template <std::integral I>
  requires(!std::same_as<I, bool> && !std::same_as<I, char>) CodingIndex(I value) : kind(Number{checkedInt64(value)}) {}
  // The text kind.
  CodingIndex(std::string text) : kind(String{std::move(text)}) {}
  CodingIndex(std::string_view text) : kind(String{std::string(text)}) {}
  CodingIndex(const char* text) : kind(String{std::string(text)}) {}

  // The coding-key constructions; they never fail.
  static CodingIndex fromStringValue(std::string text) { return CodingIndex(std::move(text)); }
  static CodingIndex fromIntValue(std::int64_t value) { return CodingIndex(value); }

  // The text, or the number in decimal.
  std::string stringValue() const;
  // The number, or the text read as a decimal integer with an optional sign.
  std::optional<std::int64_t> intValue() const;
  // The same as `stringValue()`.
  std::string description() const { return stringValue(); }
  // The platform's default debug text of a coding key.
  std::string debugDescription() const { return codingKey().debugDescription(); }

  // Returns the key as a coding path keeps it.
  CodingKey codingKey() const { return CodingKey(stringValue(), intValue(), "CodingIndex"); }

  bool operator==(const CodingIndex&) const = default;

 private:
  [[noreturn]] static void outOfRange();

  template <class I>
  static std::int64_t checkedInt64(I value) {
    if constexpr (std::is_unsigned_v<I>) {
      if (static_cast<std::uint64_t>(value) > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        outOfRange();
      }
    }
    return static_cast<std::int64_t>(value);
  }
};

}  // namespace tolvane
