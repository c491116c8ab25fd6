#pragma once

#include "Foundation/Calendar.hpp"
#include "Foundation/Date.hpp"

// The questions the system asks a calendar about a date and now: this,
// the previous or the next week, this month, this year. Which days form a
// week is the calendar's own setting. "now" is a parameter so that callers
// and tests can fix it. Safe from any thread.
namespace Foundation {

// A shared Gregorian and a shared Chinese calendar, each made once on first
// use with a new calendar's defaults (the time zone and locale current then).
const Calendar& gregorianCalendar();
const Calendar& chineseCalendar();

bool isDateInThisWeek(const Calendar& calendar, Date date, Date now = Date::now());
// Whether the date lies in the week of now moved back (forward) by one week;
// false when that move cannot be computed.
bool isDateInPreviousWeek(const Calendar& calendar, Date date, Date now = Date::now());
bool isDateInNextWeek(const Calendar& calendar, Date date, Date now = Date::now());
bool isDateInThisMonth(const Calendar& calendar, Date date, Date now = Date::now());
bool isDateInThisYear(const Calendar& calendar, Date date, Date now = Date::now());

}  // namespace Foundation
