/*
 * Stores a time zone as an identifier and builds an ICU zone from it whenever rules are needed. A
 * zone without an identifier follows the current one, which is the testing override if set and the
 * host's zone otherwise. The override and the host look-up have separate mutexes, and the
 * override's is released before the host is asked.
 */
#include "Foundation/TimeZone.hpp"

#include <unicode/timezone.h>

#include <mutex>

#include "ICUSupport.hpp"

namespace Foundation {

namespace {

std::mutex& timeZoneOverrideMutex() {
  static std::mutex mutex;
  return mutex;
}
std::optional<TimeZone>& currentTimeZoneOverride() {
  static std::optional<TimeZone> zone;
  return zone;
}

bool isKnown(const icu::TimeZone& zone) {
  icu::UnicodeString id;
  zone.getID(id);
  // ICU answers an unrecognised identifier with its unknown zone instead of null, so callers need
  // this check as well as a null check.
  return id != icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID);
}

// ICU's host look-up runs the C library's tzset, whose shared state is only
// safe when look-ups do not overlap; this lock orders this target's.
std::string hostIdentifier() {
  static std::mutex mutex;
  std::unique_ptr<icu::TimeZone> zone;
  {
    std::lock_guard lock(mutex);
    zone.reset(icu::TimeZone::detectHostTimeZone());
  }
  if (!zone || !isKnown(*zone)) return "GMT";
  icu::UnicodeString id;
  zone->getID(id);
  return icu_support::utf8(id);
}

}  // namespace

std::optional<TimeZone> TimeZone::named(std::string_view identifier) {
  if (identifier.empty()) return std::nullopt;
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu_support::unicode(identifier)));
  if (!zone || !isKnown(*zone)) return std::nullopt;
  return TimeZone(std::string(identifier));
}

std::optional<TimeZone> TimeZone::fromAbbreviation(std::string_view abbreviation) {
  if (abbreviation == "UTC" || abbreviation == "GMT") return gmt();
  return std::nullopt;
}

TimeZone TimeZone::current() {
  {
    std::lock_guard lock(timeZoneOverrideMutex());
    // Copied while the lock is held, since another thread may replace the override.
    if (currentTimeZoneOverride()) return *currentTimeZoneOverride();
  }
  return TimeZone(hostIdentifier());
}

void TimeZone::setCurrentForTesting(std::optional<TimeZone> zone) {
  // Such a zone must not become the override: identifier() would ask current(), get the same zone
  // back and recurse without end.
  if (zone && zone->isAutoupdating()) zone = std::nullopt;
  std::lock_guard lock(timeZoneOverrideMutex());
  currentTimeZoneOverride() = std::move(zone);
}

std::string TimeZone::identifier() const { return identifier_ ? *identifier_ : current().identifier(); }

std::int64_t TimeZone::secondsFromGMT(Date date) const {
  auto zone = icu_support::icuTimeZone(*this);
  int32_t raw = 0;
  int32_t dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  // The false argument tells ICU that the date is in UTC, not local wall time.
  zone->getOffset(icu_support::udate(date), false, raw, dst, status);
  if (U_FAILURE(status)) return 0;
  // ICU gives both offsets in milliseconds: 3600000 raw plus 3600000 daylight saving gives 7200
  // seconds. Zones west of Greenwich come out negative.
  return (static_cast<std::int64_t>(raw) + dst) / 1000;
}

namespace icu_support {

std::string utf8(const icu::UnicodeString& text) {
  std::string result;
  text.toUTF8String(result);
  return result;
}

std::unique_ptr<icu::TimeZone> icuTimeZone(const TimeZone& zone) {
  return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(unicode(zone.identifier())));
}

}  // namespace icu_support

}  // namespace Foundation
