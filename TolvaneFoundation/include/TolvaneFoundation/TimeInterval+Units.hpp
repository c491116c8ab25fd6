#pragma once

namespace Foundation {

// Durations in seconds, as doubles, made from other units and the constants
// between units. Conversions multiply or divide exactly as named (division,
// never multiplication by a reciprocal).
struct TimeIntervals {
  static constexpr double minutes(double value) { return value * 60; }
  static constexpr double hours(double value) { return value * 3600; }
  static constexpr double days(double value) { return value * 86400; }
  static constexpr double milliseconds(double value) { return value / 1000; }
  static constexpr double microseconds(double value) { return value / 1'000'000; }
  static constexpr double nanoseconds(double value) { return value / 1'000'000'000; }

  // NOLINTBEGIN(readability-identifier-naming): the names the system's documents give them.
  static constexpr double millisecondsPerDay = 86'400'000;
  static constexpr double secondsPerDay = 86'400;
  static constexpr double secondsPerHour = 3'600;
  static constexpr double secondsPerMinute = 60;
  static constexpr double millisecondsPerSecond = 1'000;
  static constexpr double microsecondsPerSecond = 1'000'000;
  static constexpr double nanosecondsPerSecond = 1'000'000'000;
  // NOLINTEND(readability-identifier-naming)
};

// A duration in seconds as minutes.
constexpr double inMinutes(double seconds) { return seconds / 60; }

}  // namespace Foundation
