#pragma once

#include <algorithm>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "TolvaneKit/Coding/TypeName.hpp"
#include "TolvaneKit/Values/Clamp.hpp"

namespace tolvane {
class Encoder;
class Decoder;
}  // namespace tolvane

namespace tolvane::Log {

// Formats integers of any width and signedness in a radix, with digits grouped
// from the right: radix 10, groups of 3 and a space give "-1 234 567".
// Locale-independent; an immutable value. Coded by field name
// ("groupSeparator", "groupSize", "radix").
template <std::integral Value>
class IntegerFormatStyle {
 public:
  using Group = std::pair<std::uint8_t, std::string>;

  // The radix is brought into 2...36; size and separator are kept as given.
  IntegerFormatStyle(std::uint8_t radix, Group group)
      : groupSeparator_(std::move(group.second)),
        groupSize_(group.first),
        radix_(Clamp<std::uint8_t>(radix, ClosedRange<std::uint8_t>(2, 36)).wrappedValue()) {}

  // Stores the fields as they are (what decoding does; the radix is not clamped).
  static IntegerFormatStyle withFields(std::string groupSeparator, std::uint8_t groupSize, std::uint8_t radix) {
    IntegerFormatStyle style(2, {groupSize, std::move(groupSeparator)});
    style.radix_ = radix;
    return style;
  }

  const std::string& groupSeparator() const { return groupSeparator_; }
  std::uint8_t groupSize() const { return groupSize_; }
  std::uint8_t radix() const { return radix_; }

  std::string format(Value value) const {
    // A radix outside 2...36 only comes from decoded fields; it formats as the
    // nearest radix that exists.
    int radix = std::clamp<int>(radix_, 2, 36);
    char buffer[72];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), value, radix);
    (void)error;  // 72 characters hold any 64-bit value in base 2.
    std::string digits(buffer, end);
    for (char& c : digits) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (groupSize_ == 0) return digits;
    bool negative = !digits.empty() && digits.front() == '-';
    if (negative) digits.erase(0, 1);
    std::string result;
    result.reserve(digits.size() + (digits.size() / groupSize_) * groupSeparator_.size() + 1);
    // Groups counted from the right: a separator after every full group that
    // still has digits before it.
    std::size_t leading = digits.size() % groupSize_;
    if (negative) result.push_back('-');
    for (std::size_t i = 0; i < digits.size(); ++i) {
      if (i > 0 && i >= leading && (i - leading) % groupSize_ == 0) result.append(groupSeparator_);
      result.push_back(digits[i]);
    }
    return result;
  }

  bool operator==(const IntegerFormatStyle&) const = default;

 private:
  std::string groupSeparator_;
  std::uint8_t groupSize_;
  std::uint8_t radix_;
};

namespace format_style_coding {
// The fields of an integer style, whatever its value type.
struct IntegerFields {
  std::string groupSeparator;
  std::uint8_t groupSize = 0;
  std::uint8_t radix = 10;
};
void encodeIntegerFields(Encoder& encoder, const IntegerFields& fields);
IntegerFields decodeIntegerFields(Decoder& decoder);
}  // namespace format_style_coding

// Coded as a keyed container of "groupSeparator" (one character as text),
// "groupSize" and "radix" (8-bit unsigned numbers), all required. Decoding
// stores the fields as they come: the radix is not clamped.
template <std::integral Value>
void encode(Encoder& encoder, const IntegerFormatStyle<Value>& style) {
  format_style_coding::encodeIntegerFields(encoder, {style.groupSeparator(), style.groupSize(), style.radix()});
}
template <std::integral Value>
IntegerFormatStyle<Value> decode(Decoder& decoder, Tag<IntegerFormatStyle<Value>>) {
  auto fields = format_style_coding::decodeIntegerFields(decoder);
  return IntegerFormatStyle<Value>::withFields(std::move(fields.groupSeparator), fields.groupSize, fields.radix);
}

}  // namespace tolvane::Log

template <std::integral Value>
struct std::hash<tolvane::Log::IntegerFormatStyle<Value>> {
  std::size_t operator()(const tolvane::Log::IntegerFormatStyle<Value>& style) const noexcept {
    std::size_t h = std::hash<std::string>{}(style.groupSeparator());
    h = h * 31 + style.groupSize();
    return h * 31 + style.radix();
  }
};
