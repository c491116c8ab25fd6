#pragma once

#include <cstdint>
#include <optional>

#include "Foundation/Calendar.hpp"
#include "Foundation/Date.hpp"

// Questions about a date in the user's current calendar: the time of day,
// past and future, today and its neighbours, the moments of its day, and
// whole hours and days between dates. The calendar is read at each call
// (`Calendar::current()` unless one is passed) and "now" is a parameter, so
// that callers and tests can fix both. Nothing here throws or logs. Safe
// from any thread.
namespace Foundation {

// Whether the two instants are exactly equal.
inline bool isEqual(Date date, Date other) { return date == other; }

// Morning is before 12:00; 12:00 to 23:59:59 is afternoon (there is no
// evening).
bool isMorning(Date date, const Calendar& calendar = Calendar::current());
bool isAfternoon(Date date, const Calendar& calendar = Calendar::current());

// The present instant counts as the future.
bool isInThePast(Date date, Date now = Date::now());
bool isInTheFuture(Date date, Date now = Date::now());

bool isToday(Date date, Date now = Date::now(), const Calendar& calendar = Calendar::current());
bool isTomorrow(Date date, Date now = Date::now(), const Calendar& calendar = Calendar::current());
bool isYesterday(Date date, Date now = Date::now(), const Calendar& calendar = Calendar::current());
bool isThisWeek(Date date, Date now = Date::now(), const Calendar& calendar = Calendar::current());
bool isThisMonth(Date date, Date now = Date::now(), const Calendar& calendar = Calendar::current());
bool isThisYear(Date date, Date now = Date::now(), const Calendar& calendar = Calendar::current());
bool isPreviousWeek(Date date, Date now = Date::now(), const Calendar& calendar = Calendar::current());
bool isSameDayAs(Date date, Date day, const Calendar& calendar = Calendar::current());

// The same day at 12:00:00, 08:00:00 and 18:00:00 (a time skipped by a
// daylight-saving change gives the next that exists; a repeated one its
// first occurrence); nothing when the calendar finds no such time.
std::optional<Date> noon(Date date, const Calendar& calendar = Calendar::current());
std::optional<Date> startOfWorkday(Date date, const Calendar& calendar = Calendar::current());
std::optional<Date> endOfWorkday(Date date, const Calendar& calendar = Calendar::current());

Date startOfDay(Date date, const Calendar& calendar = Calendar::current());
// The midnight that ends the day (the start of the next day); the date
// itself when that cannot be computed.
Date endOfDay(Date date, const Calendar& calendar = Calendar::current());

// Whole hours (elapsed) and whole days (calendar days, so a day that a
// daylight-saving change shortens still counts as one) from `from` to
// `date`: positive when `date` is later; 0 when it cannot be computed.
std::int64_t hours(Date date, Date from, const Calendar& calendar = Calendar::current());
std::int64_t days(Date date, Date from, const Calendar& calendar = Calendar::current());

// Milliseconds since 1970-01-01 00:00:00 UTC, fractions kept.
inline double millisecondsSince1970(Date date) { return date.timeIntervalSince1970() * 1000; }
inline Date dateFromMillisecondsSince1970(double milliseconds) {
  return Date::fromTimeIntervalSince1970(milliseconds / 1000);
}

}  // namespace Foundation
