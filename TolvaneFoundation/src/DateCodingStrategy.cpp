/*
 * Encodes and decodes dates as ISO 8601 strings through two wrapper types. Both use the same text
 * conversion and differ in how they treat absence: ISO8601String demands a date and throws without
 * one, while ISO8601StringOptional maps nil and empty text to no date.
 */
#include "TolvaneFoundation/DateCodingStrategy.hpp"

#include <fmt/format.h>

#include "TolvaneKit/Text/ISO8601.hpp"

namespace tolvane::DateCodingStrategy {

// Empty text stands for a date that can't be formatted; both encoders test for it.
std::string iso8601Text(Foundation::Date date) { return iso8601::format(date).value_or(std::string()); }

std::optional<Foundation::Date> parseISO8601(std::string_view text) { return iso8601::parse(text); }

void encode(Encoder& encoder, const ISO8601String& value) {
  auto& container = encoder.singleValueContainer();
  auto text = iso8601Text(value.wrappedValue);
  if (text.empty()) {
    throw EncodingError::invalidValue(value.wrappedValue,
                                      fmt::format("{}", value.wrappedValue.timeIntervalSinceReferenceDate()),
                                      {encoder.codingPath(), "Invalid ISO8601 date value", nullptr});
  }
  container.encode(std::string_view(text));
}

ISO8601String decode(Decoder& decoder, Tag<ISO8601String>) {
  auto& container = decoder.singleValueContainer();
  // Nil and empty text are checked ahead of parsing so that each gets its own error message.
  if (container.decodeNil()) throw dataCorruptedError(container, "Encountered nil on expected Date value.");
  auto text = container.decode<std::string>();
  if (text.empty()) throw dataCorruptedError(container, "Encountered empty string on expected Date value.");
  auto date = parseISO8601(text);
  if (!date) throw dataCorruptedError(container, "Invalid ISO8601 date value: " + text);
  return {*date};
}

void encode(Encoder& encoder, const ISO8601StringOptional& value) {
  auto& container = encoder.singleValueContainer();
  auto text = value.wrappedValue ? iso8601Text(*value.wrappedValue) : std::string();
  // Both a missing date and one that can't be formatted are written as nil.
  if (text.empty()) {
    container.encodeNil();
  } else {
    container.encode(std::string_view(text));
  }
}

ISO8601StringOptional decode(Decoder& decoder, Tag<ISO8601StringOptional>) {
  auto& container = decoder.singleValueContainer();
  if (container.decodeNil()) return {};
  auto text = container.decode<std::string>();
  if (text.empty()) return {};
  auto date = parseISO8601(text);
  // Only absence is tolerated here; text that is present but malformed still throws, as in the
  // strict decoder.
  if (!date) throw dataCorruptedError(container, "Invalid ISO8601 date value: " + text);
  return {*date};
}

}  // namespace tolvane::DateCodingStrategy
