// The coding of the number format styles, their rounding rule and precision.

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneKit/Text/Character.hpp"
#include "TolvaneLog/FloatingFormatStyle.hpp"
#include "TolvaneLog/IntegerFormatStyle.hpp"

namespace tolvane::Log {

namespace {

// Read in both directions: `rawValue` turns a rule into its text, `fromRawValue` turns text back
// into a rule. A renamed text is no longer recognised on reading, and a rule without an entry
// would get the text of `toNearestOrEven`.
constexpr std::array<std::pair<RoundingRule, std::string_view>, 6> kRoundingRules = {{
    {RoundingRule::toNearestOrAwayFromZero, "toNearestOrAwayFromZero"},
    {RoundingRule::toNearestOrEven, "toNearestOrEven"},
    {RoundingRule::up, "up"},
    {RoundingRule::down, "down"},
    {RoundingRule::towardZero, "towardZero"},
    {RoundingRule::awayFromZero, "awayFromZero"},
}};

constexpr std::string_view kSignificantDigits = "significantDigits";
// The key says "Fractional" where the C++ type says `Fraction`; `encode` writes this spelling and
// `decode` matches it.
constexpr std::string_view kIntegerAndFractionalLength = "integerAndFractionalLength";

// The platform's type of the precision's one-key "option" container.
struct PrecisionOption {};
constexpr TypeNameDeclaration codingTypeName(Tag<PrecisionOption>) {
  return {"Foundation", "NumberFormatStyleConfiguration.Precision.Option"};
}

// A separator is one character as text: decoding anything else fails as the
// character's own corrupt data at the separator's key.
std::string decodeSeparator(KeyedDecodingContainer& container, CodingKeyRef key) {
  return container.decode<Character>(key).text();
}

// An unset bound writes no key at all, which `decodeBound` reads back as `nullopt`.
void encodeBound(KeyedEncodingContainer& container, std::string_view key, std::optional<int> bound) {
  if (bound) container.encode(static_cast<long>(*bound), key);
}

// Bounds are the platform's Int; the formatter uses at most 999 digits, so a
// bound beyond `int` saturates rather than fails.
int saturated(long bound) {
  // The clamp runs on `long`, before the narrowing: 5000000000 gives 2147483647, where the cast
  // alone would wrap to 705032704.
  return static_cast<int>(std::clamp<long>(bound, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

std::optional<int> decodeBound(KeyedDecodingContainer& container, std::string_view key) {
  auto bound = container.decodeIfPresent<long>(key);
  if (!bound) return std::nullopt;
  return saturated(*bound);
}

}  // namespace

std::string_view rawValue(RoundingRule rule) {
  for (const auto& [candidate, name] : kRoundingRules) {
    if (candidate == rule) return name;
  }
  // Reached only by a value outside the table. The returned views point at string literals, so
  // they outlive the call.
  return "toNearestOrEven";
}

// The match is exact, case included. Unlike `rawValue`, unknown text has no fallback rule and
// gives `nullopt`.
std::optional<RoundingRule> fromRawValue(Tag<RoundingRule>, std::string_view text) {
  for (const auto& [rule, name] : kRoundingRules) {
    if (name == text) return rule;
  }
  return std::nullopt;
}

// Nests the bounds under the kind, and the kind under "option": two to four significant digits
// become {"option": {"significantDigits": {"min": 2, "max": 4}}}. Minimums are written every time,
// maximums only when set.
void encode(Encoder& encoder, const NumberPrecision& precision) {
  auto container = encoder.container();
  auto option = container.nestedContainer("option");
  if (const auto* significant = std::get_if<NumberPrecision::SignificantDigits>(&precision.value)) {
    auto bounds = option.nestedContainer(kSignificantDigits);
    bounds.encode(static_cast<long>(significant->minimum), "min");
    encodeBound(bounds, "max", significant->maximum);
  } else {
    // `std::get` throws `std::bad_variant_access` for a further alternative, so a new kind of
    // precision needs a branch of its own here and in `decode`.
    const auto& lengths = std::get<NumberPrecision::IntegerAndFractionLength>(precision.value);
    auto bounds = option.nestedContainer(kIntegerAndFractionalLength);
    bounds.encode(static_cast<long>(lengths.minimumInteger), "minInt");
    encodeBound(bounds, "maxInt", lengths.maximumInteger);
    bounds.encode(static_cast<long>(lengths.minimumFraction), "minFraction");
    encodeBound(bounds, "maxFraction", lengths.maximumFraction);
  }
}

NumberPrecision decode(Decoder& decoder, Tag<NumberPrecision>) {
  auto container = decoder.container();
  auto option = container.nestedContainer("option");
  // Exactly one known kind, as the platform's own enumeration coding asks.
  std::vector<std::string> kinds;
  // Unknown keys are skipped rather than counted: "significantDigits" beside an unfamiliar key
  // still decodes, while both known keys together, or neither, end in the mismatch error.
  for (auto& key : option.allKeys()) {
    if (key == kSignificantDigits || key == kIntegerAndFractionalLength) kinds.push_back(std::move(key));
  }
  if (kinds.size() != 1) {
    throw DecodingError::typeMismatch(typeNameInfo<PrecisionOption>(),
                                      {option.codingPath(), "Invalid number of keys found, expected one.", nullptr});
  }
  auto bounds = option.nestedContainer(kinds.front());
  // `kinds` now holds one of the two known keys, so whatever is not significant digits must be the
  // integer and fraction lengths.
  if (kinds.front() == kSignificantDigits) {
    NumberPrecision::SignificantDigits significant;
    // This minimum is read with `decode`, not `decodeBound`: for significant digits it is
    // required.
    significant.minimum = saturated(bounds.decode<long>("min"));
    // A maximum below the minimum is kept as read; `makeFloatingRenderer` raises it when
    // rendering, so 4 and 2 act as 4 to 4.
    significant.maximum = decodeBound(bounds, "max");
    return {significant};
  }
  NumberPrecision::IntegerAndFractionLength lengths;
  // The platform's minimums may be absent; ours then keep their defaults.
  if (auto minimum = decodeBound(bounds, "minInt")) lengths.minimumInteger = *minimum;
  // No "maxInt" leaves the bound unset, and the renderer then does not truncate the integer
  // digits.
  lengths.maximumInteger = decodeBound(bounds, "maxInt");
  if (auto minimum = decodeBound(bounds, "minFraction")) lengths.minimumFraction = *minimum;
  lengths.maximumFraction = decodeBound(bounds, "maxFraction");
  return {lengths};
}

namespace format_style_coding {

void encodeIntegerFields(Encoder& encoder, const IntegerFields& fields) {
  auto container = encoder.container();
  container.encode(fields.groupSeparator, "groupSeparator");
  container.encode(fields.groupSize, "groupSize");
  container.encode(fields.radix, "radix");
}

// Reads the keys that `encodeIntegerFields` writes, so the names must change in both together.
IntegerFields decodeIntegerFields(Decoder& decoder) {
  auto container = decoder.container();
  IntegerFields fields;
  fields.groupSeparator = decodeSeparator(container, "groupSeparator");
  fields.groupSize = container.decode<std::uint8_t>("groupSize");
  fields.radix = container.decode<std::uint8_t>("radix");
  return fields;
}

void encodeFloatingFields(Encoder& encoder, const FloatingFormat& format) {
  auto container = encoder.container();
  container.encode(format.decimalSeparator(), "decimalSeparator");
  container.encode(format.groupSeparator(), "groupSeparator");
  container.encode(format.groupSize(), "groupSize");
  container.encode(format.roundingRule(), "roundingRule");
  // Unset options leave their keys out. They come back as `nullopt`, which `formatDouble` needs,
  // along with `toNearestOrEven`, to choose its per-thread renderer.
  container.encodeIfPresent(format.roundingIncrement(), "roundingIncrement");
  container.encodeIfPresent(format.precision(), "precision");
}

FloatingFormat decodeFloatingFields(Decoder& decoder) {
  auto container = decoder.container();
  // Read as plain text, so it may have any length, whereas the group separator must be a single
  // character.
  auto decimalSeparator = container.decode<std::string>("decimalSeparator");
  auto groupSeparator = decodeSeparator(container, "groupSeparator");
  // Zero is a valid size: `formatDouble` then inserts no group separators.
  auto groupSize = container.decode<std::uint8_t>("groupSize");
  auto roundingRule = container.decode<RoundingRule>("roundingRule");
  auto roundingIncrement = container.decodeIfPresent<double>("roundingIncrement");
  auto precision = container.decodeIfPresent<NumberPrecision>("precision");
  return FloatingFormat::withFields(std::move(decimalSeparator), std::move(groupSeparator), groupSize, roundingRule,
                                    roundingIncrement, std::move(precision));
}

}  // namespace format_style_coding

}  // namespace tolvane::Log
