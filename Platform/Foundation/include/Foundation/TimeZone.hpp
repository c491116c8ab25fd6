#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Date.hpp"

namespace Foundation {

// A time zone, named by its identifier ("Europe/Berlin", "GMT"). The
// autoupdating zone stands for the user's current zone and looks it up again
// at every use. A plain value, safe to share between threads; the rules come
// from ICU's zone data.
class TimeZone {
 public:
  // Returns the zone with that identifier, or nothing when ICU knows none.
  static std::optional<TimeZone> named(std::string_view identifier);
  // Returns the zone for an abbreviation: "UTC" and "GMT" give GMT; others
  // give nothing (no abbreviation table is kept).
  static std::optional<TimeZone> fromAbbreviation(std::string_view abbreviation);
  static TimeZone gmt() { return TimeZone(std::string("GMT")); }

  // Returns the user's current zone: the one a test set, else the host's
  // (TZ, then /etc/localtime; GMT when neither names a known zone).
  static TimeZone current();
  // Returns the zone that follows `current()` at each use.
  static TimeZone autoupdatingCurrent() { return TimeZone(std::nullopt); }
  // Replaces the host's zone as the current one, for tests; nothing restores
  // the host's.
  static void setCurrentForTesting(std::optional<TimeZone> zone);

  // The identifier; for the autoupdating zone, that of the current zone.
  std::string identifier() const;
  bool isAutoupdating() const { return !identifier_; }
  // The zone's offset from GMT at `date`, daylight saving included.
  std::int64_t secondsFromGMT(Date date) const;

  bool operator==(const TimeZone&) const = default;

 private:
  explicit TimeZone(std::optional<std::string> identifier) : identifier_(std::move(identifier)) {}
  std::optional<std::string> identifier_;
};

}  // namespace Foundation
