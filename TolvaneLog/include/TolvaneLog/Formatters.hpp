#pragma once

#include <string>

#include "Foundation/Date.hpp"

namespace tolvane::Log {

// The shared decimal format of geometry in messages: locale en-US, no
// grouping, at least one integer digit, 0 to 3 fraction digits, rounding to
// nearest or even ("1234.568"). Made once; safe from any thread.
class DoubleFormatter {
 public:
  std::string format(double value) const;
};
const DoubleFormatter& doubleFormatter();

// The time of day of log texts, HH:mm:ss.SSS on the 24-hour clock, in locale
// "en_US_POSIX", the ISO 8601 calendar and the current time zone (read at
// each use, so it follows changes of the system zone). Fractions of a
// millisecond are cut off. Made once; safe from any thread.
class TimeFormatter {
 public:
  std::string string(Foundation::Date date) const;
};
const TimeFormatter& timeFormatter();

}  // namespace tolvane::Log
