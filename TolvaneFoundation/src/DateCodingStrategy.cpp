#include "TolvaneFoundation/DateCodingStrategy.hpp"

#include <fmt/format.h>

#include <cmath>
#include <ctime>

namespace tolvane::DateCodingStrategy {

namespace {

// 0000-01-01T00:00:00Z and 10000-01-01T00:00:00Z, in seconds since 1970:
// the span that four-digit years can write.
constexpr double kEarliest = -62167219200.0;
constexpr double kEnd = 253402300800.0;

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

bool readNumber(std::string_view text, std::size_t at, std::size_t count, int& out) {
  if (at + count > text.size()) return false;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  out = value;
  return true;
}

}  // namespace

std::string iso8601Text(Foundation::Date date) {
  double seconds = std::floor(date.timeIntervalSince1970());
  // Checked before the conversion: finite and within the writable years.
  if (!(seconds >= kEarliest && seconds < kEnd)) return {};
  auto whole = static_cast<std::time_t>(seconds);
  std::tm parts{};
  if (!gmtime_r(&whole, &parts)) return {};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                     parts.tm_hour, parts.tm_min, parts.tm_sec);
}

std::optional<Foundation::Date> parseISO8601(std::string_view text) {
  int year, month, day, hour, minute, second;
  if (text.size() < 20 || !readNumber(text, 0, 4, year) || text[4] != '-' || !readNumber(text, 5, 2, month) ||
      text[7] != '-' || !readNumber(text, 8, 2, day) || text[10] != 'T' || !readNumber(text, 11, 2, hour) ||
      text[13] != ':' || !readNumber(text, 14, 2, minute) || text[16] != ':' || !readNumber(text, 17, 2, second)) {
    return std::nullopt;
  }
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  int offset = 0;
  auto zone = text.substr(19);
  if (zone != "Z") {
    int hours, minutes;
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':' || !readNumber(zone, 1, 2, hours) ||
        !readNumber(zone, 4, 2, minutes) || hours > 23 || minutes > 59) {
      return std::nullopt;
    }
    offset = (hours * 60 + minutes) * 60 * (zone[0] == '-' ? -1 : 1);
  }
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  std::time_t whole = timegm(&parts);
  return Foundation::Date::fromTimeIntervalSince1970(static_cast<double>(whole) - offset);
}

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
  if (!date) throw dataCorruptedError(container, "Invalid ISO8601 date value: " + text);
  return {*date};
}

}  // namespace tolvane::DateCodingStrategy
