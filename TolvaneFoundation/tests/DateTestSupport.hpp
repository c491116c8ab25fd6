#pragma once

#include <cstdint>

#include "Foundation/Date.hpp"

namespace tolvane::test {

// The instant of a wall-clock time at a fixed offset from UTC (in hours), so
// that tests state their instants without the code under test.
inline Foundation::Date wallClock(int year, int month, int day, int hour, int minute, double second,
                                  double offsetHours) {
  // Days from 1970-01-01 to the civil date (proleptic Gregorian).
  std::int64_t y = month <= 2 ? year - 1 : year;
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  std::int64_t yearOfEra = y - era * 400;
  std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  std::int64_t days = era * 146097 + dayOfEra - 719468;
  double seconds = static_cast<double>(days) * 86400 + hour * 3600.0 + minute * 60.0 + second - offsetHours * 3600;
  return Foundation::Date::fromTimeIntervalSince1970(seconds);
}

}  // namespace tolvane::test
