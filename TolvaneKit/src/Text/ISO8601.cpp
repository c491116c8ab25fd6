/*
 * Converts between dates and ISO 8601 text with integer calendar arithmetic, using no locale or
 * time zone data. `format` writes whole seconds in UTC for the years 0000 to 9999, and `parse`
 * also accepts a numeric offset. Both go through a day count from 1970-01-01, with daysFromCivil
 * and civilFromDays as each other's inverse.
 */
#include "TolvaneKit/Text/ISO8601.hpp"

#include <cmath>

namespace tolvane::iso8601 {

namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the very end. For 2000-03-01 the era is 5 and the day of the era 0, giving 5 * 146097
  // - 719468 = 11017.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first: year -1 gives era -1 and
  // year of era 399.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days counted so far, so that dividing by 365 does not run into the next
  // year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  // `mp` counts months from March: 0 is March, 9 December, 10 January and 11 February.
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // `month` must be 1 to 12, as it indexes the table.
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

bool readDigits(std::string_view text, std::size_t at, std::size_t count, int& out) {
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

std::optional<std::string> format(Foundation::Date date) {
  // 0000-01-01T00:00:00Z and 10000-01-01T00:00:00Z.
  constexpr double kEarliest = -62167219200.0;
  constexpr double kEnd = 253402300800.0;
  double seconds = std::floor(date.timeIntervalSince1970());
  // Written as a negated range so that NaN, which fails every comparison, is refused too.
  if (!(seconds >= kEarliest && seconds < kEnd)) return std::nullopt;
  long long total = static_cast<long long>(seconds);
  long long days = total / 86400;
  // Rounds the day down for times before 1970: -1 second becomes day -1 with 86399 seconds left,
  // which is 1969-12-31T23:59:59.
  if (total % 86400 < 0) --days;
  long long rest = total - days * 86400;
  long long year;
  unsigned month, day;
  civilFromDays(days, year, month, day);
  // Written digit by digit: a formatter per date costs more than the date.
  std::string text = "0000-00-00T00:00:00Z";
  // `end` is the index just past the field, which is filled from its last digit backwards.
  auto put = [&text](std::size_t end, long long value, std::size_t digits) {
    for (std::size_t i = 0; i < digits; ++i, value /= 10) text[end - i - 1] = static_cast<char>('0' + value % 10);
  };
  put(4, year, 4);
  put(7, month, 2);
  put(10, day, 2);
  put(13, rest / 3600, 2);
  put(16, rest / 60 % 60, 2);
  put(19, rest % 60, 2);
  return text;
}

std::optional<Foundation::Date> parse(std::string_view text) {
  int year, month, day, hour, minute, second;
  if (text.size() < 20 || !readDigits(text, 0, 4, year) || text[4] != '-' || !readDigits(text, 5, 2, month) ||
      text[7] != '-' || !readDigits(text, 8, 2, day) || text[10] != 'T' || !readDigits(text, 11, 2, hour) ||
      text[13] != ':' || !readDigits(text, 14, 2, minute) || text[16] != ':' || !readDigits(text, 17, 2, second)) {
    return std::nullopt;
  }
  // The month is tested before daysInMonth uses it. A second of 60 is accepted for leap seconds
  // and counts as the first second of the next minute.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 || second > 60) {
    return std::nullopt;
  }
  int offset = 0;
  // The zone must follow the seconds directly, so fractional seconds are refused.
  std::string_view zone = text.substr(19);
  if (zone == "Z") {
    offset = 0;
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    int hours, minutes;
    if (!readDigits(zone, 1, 2, hours) || !readDigits(zone, 4, 2, minutes) || hours > 23 || minutes > 59) {
      return std::nullopt;
    }
    offset = (hours * 60 + minutes) * 60 * (zone[0] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  long long days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // Local time is ahead of UTC by the offset, so it is subtracted: 12:00:00+02:00 is 10:00:00 UTC.
  long long seconds = days * 86400 + hour * 3600LL + minute * 60LL + second - offset;
  return Foundation::Date::fromTimeIntervalSince1970(static_cast<double>(seconds));
}

}  // namespace tolvane::iso8601
