#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Date.hpp"
#include "TolvaneKit/Coding/Codable.hpp"

// Wrappers that make a date field travel as ISO 8601 text: the calendar
// date and the time to the second, in UTC with "Z" and no fraction
// ("2024-03-05T14:07:09Z"). Reading also accepts a numeric offset
// ("+02:00") instead of "Z".
namespace tolvane::DateCodingStrategy {

// A date coded as ISO 8601 text. Null, empty text and text that is not ISO
// 8601 fail to decode as corrupt data; a date whose text cannot be written
// (not finite, or outside the years 0000 to 9999) fails to encode.
struct ISO8601String {
  Foundation::Date wrappedValue;
  bool operator==(const ISO8601String&) const = default;
};

// An optional date coded as ISO 8601 text: null and empty text read as no
// date, and no date is written as null; text that is not ISO 8601 fails to
// decode as corrupt data.
struct ISO8601StringOptional {
  std::optional<Foundation::Date> wrappedValue;
  bool operator==(const ISO8601StringOptional&) const = default;
};

// The text of `date`, or the empty text when it cannot be written.
std::string iso8601Text(Foundation::Date date);
// The date that ISO 8601 text names, or nothing.
std::optional<Foundation::Date> parseISO8601(std::string_view text);

void encode(Encoder& encoder, const ISO8601String& value);
ISO8601String decode(Decoder& decoder, Tag<ISO8601String>);
void encode(Encoder& encoder, const ISO8601StringOptional& value);
ISO8601StringOptional decode(Decoder& decoder, Tag<ISO8601StringOptional>);

constexpr TypeNameDeclaration codingTypeName(Tag<ISO8601String>) {
  return {"TolvaneFoundation", "DateCodingStrategy.ISO8601String"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<ISO8601StringOptional>) {
  return {"TolvaneFoundation", "DateCodingStrategy.ISO8601StringOptional"};
}

}  // namespace tolvane::DateCodingStrategy

template <>
struct std::hash<tolvane::DateCodingStrategy::ISO8601String> {
  std::size_t operator()(const tolvane::DateCodingStrategy::ISO8601String& value) const noexcept {
    return std::hash<Foundation::Date>{}(value.wrappedValue);
  }
};

// No date hashes as 0; a date as 1 followed by the date.
template <>
struct std::hash<tolvane::DateCodingStrategy::ISO8601StringOptional> {
  std::size_t operator()(const tolvane::DateCodingStrategy::ISO8601StringOptional& value) const noexcept {
    if (!value.wrappedValue) return std::hash<int>{}(0);
    std::size_t seed = std::hash<int>{}(1);
    return seed ^
           (std::hash<Foundation::Date>{}(*value.wrappedValue) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
  }
};
