/*
 * Converts geometry numbers to and from text, rounds them by a chosen rule and logs texts that
 * could not be parsed. parseGeometryFields cuts a braced list into fields and hands them to
 * parseGeometryNumber; one bad field rejects the whole text, so a caller gets the full count of
 * finite values or nothing.
 */
#include "TolvaneFoundation/Geometry+Format.hpp"

#include <charconv>
#include <cmath>

#include "GeometryParseFailure.hpp"
#include "TolvaneFoundation/Log+Foundation.hpp"
#include "TolvaneLog/Formatters.hpp"
#include "TolvaneLog/Logger.hpp"

namespace Foundation {

std::string geometryNumberText(CGFloat value) {
  // The log's geometry format is this style: one ICU formatter, made once.
  return tolvane::Log::doubleFormatter().format(value);
}

std::optional<CGFloat> parseGeometryNumber(std::string_view field) {
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!field.empty() && isSpace(field.front())) field.remove_prefix(1);
  while (!field.empty() && isSpace(field.back())) field.remove_suffix(1);
  if (field.empty()) return std::nullopt;
  double value = 0;
  auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  // The number must fill the field, so "12px" fails. from_chars accepts "inf" and "nan", so
  // finiteness is tested separately.
  if (error != std::errc() || end != field.data() + field.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// With count 2, "{1, 2}" gives the fields "1" and " 2". The last field runs to the closing brace,
// so "{1, 2, 3}" leaves "2, 3" for it and fails. Text outside the braces is ignored.
std::optional<std::vector<CGFloat>> parseGeometryFields(std::string_view text, std::size_t count) {
  if (count == 0) return std::nullopt;
  auto position = text.find('{');
  if (position == std::string_view::npos) return std::nullopt;
  std::size_t start = position + 1;
  std::vector<CGFloat> values;
  values.reserve(count);
  for (std::size_t index = 0; index < count; ++index) {
    bool isLast = index + 1 == count;
    auto end = text.find(isLast ? '}' : ',', start);
    if (end == std::string_view::npos) return std::nullopt;
    auto value = parseGeometryNumber(text.substr(start, end - start));
    if (!value) return std::nullopt;
    values.push_back(*value);
    start = end + 1;
  }
  return values;
}

CGFloat rounded(CGFloat value, tolvane::Log::RoundingRule rule) {
  using tolvane::Log::RoundingRule;
  switch (rule) {
    case RoundingRule::toNearestOrAwayFromZero:
      return std::round(value);
    // Ties go to the even neighbour: 2.5 has lower 2 and becomes 2, 3.5 has lower 3 and becomes 4,
    // and -2.5 has lower -3 and becomes -2.
    case RoundingRule::toNearestOrEven: {
      CGFloat lower = std::floor(value);
      CGFloat fraction = value - lower;
      CGFloat result = fraction < 0.5               ? lower
                       : fraction > 0.5             ? lower + 1
                       : std::fmod(lower, 2.0) == 0 ? lower
                                                    : lower + 1;
      // A result of zero keeps the value's sign, as the other rules do.
      return result == 0 ? std::copysign(result, value) : result;
    }
    case RoundingRule::up:
      return std::ceil(value);
    case RoundingRule::down:
      return std::floor(value);
    case RoundingRule::towardZero:
      return std::trunc(value);
    case RoundingRule::awayFromZero:
      return value < 0 ? std::floor(value) : std::ceil(value);
  }
  return value;
}

void logGeometryParseFailure(std::string_view message, std::string_view input,
                             tolvane::Log::SourceCodeLocation location) {
  // The input view is copied into a string, so the metadata owns its text.
  tolvane::Log::logger::warning(
      tolvane::Log::Domains::Foundation{}, tolvane::Log::Message(message), nullptr, false,
      [&](tolvane::Log::MessageEvent& event) { event.metadata().set("Input", std::string(input)); }, location);
}

}  // namespace Foundation
