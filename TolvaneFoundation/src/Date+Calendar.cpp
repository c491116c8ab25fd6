/*
 * Answers calendar questions about a date: which day, week, month or year it falls in relative to
 * `now`, and where its day or workday begins and ends. The caller passes in `now` and the
 * calendar, so results don't depend on a hidden clock. The isDateIn functions take the calendar
 * first and the shorter ones take it last, mostly forwarding to the former or to the calendar
 * itself.
 */
#include "TolvaneFoundation/Date+Calendar.hpp"

#include "TolvaneFoundation/Calendar+Weeks.hpp"

namespace Foundation {

namespace {

using Component = Calendar::Component;

// Shifts `now` by whole weeks and asks whether both dates share a week. Comparing week numbers
// instead would fail around New Year, where they start over. If the shift can't be computed the
// answer is false.
bool isInWeekMovedBy(const Calendar& calendar, Date date, Date now, std::int64_t weeks) {
  auto moved = calendar.dateByAdding(Component::weekOfYear, weeks, now);
  return moved && calendar.isDate(date, *moved, Component::weekOfYear);
}

}  // namespace

const Calendar& gregorianCalendar() {
  // Built once on first use and then shared by reference. The dereference relies on the calendar
  // name being known.
  static const Calendar calendar = *Calendar::named("gregorian");
  return calendar;
}

const Calendar& chineseCalendar() {
  static const Calendar calendar = *Calendar::named("chinese");
  return calendar;
}

bool isDateInThisWeek(const Calendar& calendar, Date date, Date now) {
  return calendar.isDate(date, now, Component::weekOfYear);
}
bool isDateInPreviousWeek(const Calendar& calendar, Date date, Date now) {
  return isInWeekMovedBy(calendar, date, now, -1);
}
bool isDateInNextWeek(const Calendar& calendar, Date date, Date now) { return isInWeekMovedBy(calendar, date, now, 1); }
bool isDateInThisMonth(const Calendar& calendar, Date date, Date now) {
  return calendar.isDate(date, now, Component::month);
}
bool isDateInThisYear(const Calendar& calendar, Date date, Date now) {
  return calendar.isDate(date, now, Component::year);
}

// Splits the day at noon together with isAfternoon: 11:59 has hour 11 and is morning, 12:00 has
// hour 12 and is afternoon.
bool isMorning(Date date, const Calendar& calendar) { return calendar.component(Component::hour, date) < 12; }
bool isAfternoon(Date date, const Calendar& calendar) { return calendar.component(Component::hour, date) > 11; }

bool isInThePast(Date date, Date now) { return date.timeIntervalSince(now) < 0; }
// A date equal to `now` counts as future, so exactly one of this and isInThePast holds for
// ordinary dates.
bool isInTheFuture(Date date, Date now) { return date.timeIntervalSince(now) >= 0; }

bool isToday(Date date, Date now, const Calendar& calendar) { return calendar.isDateInToday(date, now); }
bool isTomorrow(Date date, Date now, const Calendar& calendar) { return calendar.isDateInTomorrow(date, now); }
bool isYesterday(Date date, Date now, const Calendar& calendar) { return calendar.isDateInYesterday(date, now); }
bool isThisWeek(Date date, Date now, const Calendar& calendar) { return isDateInThisWeek(calendar, date, now); }
bool isThisMonth(Date date, Date now, const Calendar& calendar) { return isDateInThisMonth(calendar, date, now); }
bool isThisYear(Date date, Date now, const Calendar& calendar) { return isDateInThisYear(calendar, date, now); }
bool isPreviousWeek(Date date, Date now, const Calendar& calendar) { return isDateInPreviousWeek(calendar, date, now); }
bool isSameDayAs(Date date, Date day, const Calendar& calendar) { return calendar.isDateInSameDay(date, day); }

std::optional<Date> noon(Date date, const Calendar& calendar) { return calendar.dateBySettingTime(12, 0, 0, date); }
std::optional<Date> startOfWorkday(Date date, const Calendar& calendar) {
  return calendar.dateBySettingTime(8, 0, 0, date);
}
std::optional<Date> endOfWorkday(Date date, const Calendar& calendar) {
  return calendar.dateBySettingTime(18, 0, 0, date);
}

Date startOfDay(Date date, const Calendar& calendar) { return calendar.startOfDay(date); }

Date endOfDay(Date date, const Calendar& calendar) {
  // The end is the first instant of the next day, not the last of this one: 15:00 on a Monday
  // gives Tuesday 00:00. Compare against it with less-than. If the day can't be added, the date
  // itself comes back.
  return calendar.dateByAdding(Component::day, 1, calendar.startOfDay(date)).value_or(date);
}

// Counts from `from` to `date`. A difference the calendar can't compute also gives 0, so callers
// can't tell it from no difference.
std::int64_t hours(Date date, Date from, const Calendar& calendar) {
  return calendar.difference(Component::hour, from, date).value_or(0);
}
std::int64_t days(Date date, Date from, const Calendar& calendar) {
  return calendar.difference(Component::day, from, date).value_or(0);
}

}  // namespace Foundation
