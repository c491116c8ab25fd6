#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "TolvaneKit/Coding/TypeName.hpp"

namespace tolvane {
class Encoder;
class Decoder;
}  // namespace tolvane

namespace tolvane::Log {

// The rounding rules of floating-point values. Coded as the case's name
// ("toNearestOrEven").
enum class RoundingRule {
  toNearestOrAwayFromZero,
  toNearestOrEven,
  up,
  down,
  towardZero,
  awayFromZero,
};

std::string_view rawValue(RoundingRule rule);
std::optional<RoundingRule> fromRawValue(Tag<RoundingRule>, std::string_view text);
constexpr TypeNameDeclaration codingTypeName(Tag<RoundingRule>) { return {"Swift", "FloatingPointRoundingRule"}; }

// The precision of a number format: significant digits, or integer and
// fraction lengths (an absent maximum means no limit).
struct NumberPrecision {
  struct SignificantDigits {
    int minimum = 1;
    std::optional<int> maximum;
    bool operator==(const SignificantDigits&) const = default;
  };
  struct IntegerAndFractionLength {
    int minimumInteger = 1;
    std::optional<int> maximumInteger;
    int minimumFraction = 0;
    std::optional<int> maximumFraction;
    bool operator==(const IntegerAndFractionLength&) const = default;
  };
  std::variant<SignificantDigits, IntegerAndFractionLength> value;

  static NumberPrecision significantDigits(int minimum, std::optional<int> maximum) {
    return {SignificantDigits{minimum, maximum}};
  }
  static NumberPrecision fractionLength(int length) {
    return {IntegerAndFractionLength{1, std::nullopt, length, length}};
  }
  static NumberPrecision fractionLength(int minimum, int maximum) {
    return {IntegerAndFractionLength{1, std::nullopt, minimum, maximum}};
  }
  static NumberPrecision integerAndFractionLength(int minimumInteger, std::optional<int> maximumInteger,
                                                  int minimumFraction, std::optional<int> maximumFraction) {
    return {IntegerAndFractionLength{minimumInteger, maximumInteger, minimumFraction, maximumFraction}};
  }
  bool operator==(const NumberPrecision&) const = default;
};

// A precision is coded as the platform codes its number-format precision: a
// keyed container whose "option" holds one key, the kind, over its bounds:
// {"option":{"significantDigits":{"min":1,"max":3}}} or
// {"option":{"integerAndFractionalLength":{"minInt":1,"minFraction":0,"maxFraction":2}}}
// (an absent maximum is left out).
void encode(Encoder& encoder, const NumberPrecision& precision);
NumberPrecision decode(Decoder& decoder, Tag<NumberPrecision>);
constexpr TypeNameDeclaration codingTypeName(Tag<NumberPrecision>) {
  return {"Foundation", "NumberFormatStyleConfiguration.Precision"};
}

// The fields of a floating-point format and its formatting, for values read
// as 64-bit floats. `FloatingFormatStyle<T>` is the typed face of it.
class FloatingFormat {
 public:
  using Group = std::pair<std::uint8_t, std::string>;
  using Rounding = std::pair<RoundingRule, double>;

  // No rounding pair gives rounding to nearest, ties to even, without an
  // increment.
  FloatingFormat(Group group, std::string decimal, std::optional<Rounding> rounding = std::nullopt,
                 std::optional<NumberPrecision> precision = std::nullopt)
      : decimalSeparator_(std::move(decimal)),
        groupSeparator_(std::move(group.second)),
        groupSize_(group.first),
        roundingRule_(rounding ? rounding->first : RoundingRule::toNearestOrEven),
        roundingIncrement_(rounding ? std::optional<double>(rounding->second) : std::nullopt),
        precision_(std::move(precision)) {}

  // Stores the fields as they are (what decoding does: a rounding rule may
  // come without an increment).
  static FloatingFormat withFields(std::string decimalSeparator, std::string groupSeparator, std::uint8_t groupSize,
                                   RoundingRule roundingRule, std::optional<double> roundingIncrement,
                                   std::optional<NumberPrecision> precision) {
    FloatingFormat format({groupSize, std::move(groupSeparator)}, std::move(decimalSeparator), std::nullopt,
                          std::move(precision));
    format.roundingRule_ = roundingRule;
    format.roundingIncrement_ = roundingIncrement;
    return format;
  }

  const std::string& decimalSeparator() const { return decimalSeparator_; }
  const std::string& groupSeparator() const { return groupSeparator_; }
  std::uint8_t groupSize() const { return groupSize_; }
  RoundingRule roundingRule() const { return roundingRule_; }
  const std::optional<double>& roundingIncrement() const { return roundingIncrement_; }
  const std::optional<NumberPrecision>& precision() const { return precision_; }

  // Renders with ICU in "en_US_POSIX" without grouping and with the decimal
  // separator always shown, then regroups: integer digits from the decimal
  // point to the left, fraction digits from it to the right; a zero fraction
  // is dropped when no precision is set, and a value that shows no non-zero
  // digit has no sign. Never fails.
  std::string formatDouble(double value) const;

  bool operator==(const FloatingFormat&) const = default;

 private:
  std::string decimalSeparator_;
  std::string groupSeparator_;
  std::uint8_t groupSize_;
  RoundingRule roundingRule_;
  std::optional<double> roundingIncrement_;
  std::optional<NumberPrecision> precision_;
};

// Formats binary floating-point values: "-1 234.5", "0.123 457", "12".
// Ignores locales; an immutable value. Coded by field name (below).
template <std::floating_point Value>
class FloatingFormatStyle : public FloatingFormat {
 public:
  using FloatingFormat::FloatingFormat;
  explicit FloatingFormatStyle(FloatingFormat format) : FloatingFormat(std::move(format)) {}
  std::string format(Value value) const { return formatDouble(static_cast<double>(value)); }
  bool operator==(const FloatingFormatStyle&) const = default;
};

namespace format_style_coding {
void encodeFloatingFields(Encoder& encoder, const FloatingFormat& format);
FloatingFormat decodeFloatingFields(Decoder& decoder);
}  // namespace format_style_coding

// Coded as a keyed container of "decimalSeparator", "groupSeparator" (one
// character as text), "groupSize", "roundingRule" (all required), then
// "roundingIncrement" and "precision" only when present.
template <std::floating_point Value>
void encode(Encoder& encoder, const FloatingFormatStyle<Value>& style) {
  format_style_coding::encodeFloatingFields(encoder, style);
}
template <std::floating_point Value>
FloatingFormatStyle<Value> decode(Decoder& decoder, Tag<FloatingFormatStyle<Value>>) {
  return FloatingFormatStyle<Value>(format_style_coding::decodeFloatingFields(decoder));
}

}  // namespace tolvane::Log

template <std::floating_point Value>
struct std::hash<tolvane::Log::FloatingFormatStyle<Value>> {
  std::size_t operator()(const tolvane::Log::FloatingFormatStyle<Value>& style) const noexcept {
    auto mix = [](std::size_t h, std::size_t v) { return h * 1000003u ^ v; };
    std::size_t h = std::hash<std::string>{}(style.decimalSeparator());
    h = mix(h, std::hash<std::string>{}(style.groupSeparator()));
    h = mix(h, style.groupSize());
    h = mix(h, static_cast<std::size_t>(style.roundingRule()));
    h = mix(h, style.roundingIncrement() ? 1 : 0);
    if (style.roundingIncrement()) h = mix(h, std::hash<double>{}(*style.roundingIncrement()));
    h = mix(h, style.precision() ? 1 : 0);
    if (style.precision()) h = mix(h, style.precision()->value.index());
    return h;
  }
};
