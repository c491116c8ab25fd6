#pragma once

#include <compare>
#include <functional>

namespace Foundation {

// Seconds between 1970-01-01 and the reference date 2001-01-01 (UTC).
inline constexpr double kTimeIntervalBetween1970AndReferenceDate = 978307200.0;

// A point in time: seconds since 2001-01-01 00:00:00 UTC.
class Date {
 public:
  // Returns the current time.
  static Date now();
  static Date fromTimeIntervalSinceReferenceDate(double seconds) { return Date(seconds); }
  static Date fromTimeIntervalSince1970(double seconds) {
    return Date(seconds - kTimeIntervalBetween1970AndReferenceDate);
  }
  static Date distantPast() { return Date(-63114076800.0); }
  static Date distantFuture() { return Date(63113904000.0); }

  constexpr Date() = default;

  double timeIntervalSinceReferenceDate() const { return seconds_; }
  double timeIntervalSince1970() const { return seconds_ + kTimeIntervalBetween1970AndReferenceDate; }
  double timeIntervalSince(Date other) const { return seconds_ - other.seconds_; }
  Date addingTimeInterval(double seconds) const { return Date(seconds_ + seconds); }

  bool operator==(const Date&) const = default;
  auto operator<=>(const Date&) const = default;

 private:
  constexpr explicit Date(double seconds) : seconds_(seconds) {}
  double seconds_ = 0;
};

}  // namespace Foundation

template <>
struct std::hash<Foundation::Date> {
  std::size_t operator()(const Foundation::Date& date) const noexcept {
    return std::hash<double>{}(date.timeIntervalSinceReferenceDate());
  }
};
