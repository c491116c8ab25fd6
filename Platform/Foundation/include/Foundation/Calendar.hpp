#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Date.hpp"
#include "Foundation/Locale.hpp"
#include "Foundation/TimeZone.hpp"

namespace Foundation {

// A calendar: a system of dates (ICU's "gregorian", "chinese", "iso8601", …)
// in one time zone, with a locale and a first weekday. The autoupdating
// calendar stands for the user's current calendar and looks it up again at
// every use. A plain value, safe to share between threads: each operation
// works on a private copy of ICU's calendar.
class Calendar {
 public:
  enum class Component { era, year, month, day, hour, minute, second, weekday, weekOfMonth, weekOfYear };

  // A new calendar of that kind in the current time zone and locale, with
  // the locale's first weekday; nothing when ICU knows no such calendar.
  static std::optional<Calendar> named(std::string_view identifier);

  // Returns the user's current calendar: the one a test set, else the
  // current locale's calendar in the current time zone.
  static Calendar current();
  static Calendar autoupdatingCurrent();
  static void setCurrentForTesting(std::optional<Calendar> calendar);

  std::string identifier() const;
  TimeZone timeZone() const;
  Locale locale() const;
  // 1 is Sunday, 2 Monday, … 7 Saturday.
  int firstWeekday() const;
  int minimumDaysInFirstWeek() const;
  bool isAutoupdating() const { return !state_; }

  // Return a copy with one setting changed (the autoupdating calendar is
  // resolved first).
  Calendar withTimeZone(TimeZone zone) const;
  Calendar withLocale(Locale locale) const;
  Calendar withFirstWeekday(int weekday) const;
  Calendar withMinimumDaysInFirstWeek(int days) const;

  // The value of one component of `date` (month 1 is the first month,
  // weekday 1 Sunday).
  int component(Component component, Date date) const;

  // Adds `value` units of `component` to `date` (wall-clock units keep the
  // time of day; hours, minutes and seconds are elapsed time); nothing when
  // the result cannot be computed. With `wrapping`, larger components stay
  // unchanged.
  std::optional<Date> dateByAdding(Component component, std::int64_t value, Date date, bool wrapping = false) const;

  // Whether `a` and `b` lie in the same unit of `granularity` (the same
  // week, month, year, day, …).
  bool isDate(Date a, Date equalTo, Component granularity) const;
  bool isDateInSameDay(Date a, Date b) const { return isDate(a, b, Component::day); }
  bool isDateInToday(Date date, Date now = Date::now()) const;
  bool isDateInYesterday(Date date, Date now = Date::now()) const;
  bool isDateInTomorrow(Date date, Date now = Date::now()) const;

  // The first moment of the day of `date` (the first that exists when
  // midnight is skipped by a daylight-saving change).
  Date startOfDay(Date date) const;
  // The first moment of the week, month, year, day, hour or minute that
  // holds `date`; nothing for other components.
  std::optional<Date> startOf(Component unit, Date date) const;

  // The day of `date` at that time of day. A time skipped by a daylight-
  // saving change gives the next time that exists; a repeated time gives its
  // first occurrence; nothing when no such time can be computed.
  std::optional<Date> dateBySettingTime(int hour, int minute, int second, Date date) const;

  // The whole units of `component` from `from` to `to` (negative when `to`
  // is earlier); nothing when it cannot be computed.
  std::optional<std::int64_t> difference(Component component, Date from, Date to) const;

  bool operator==(const Calendar& other) const;

  // The settings and ICU calendar behind the value (the current calendar's
  // for the autoupdating one); opaque outside this target's sources.
  struct State;
  std::shared_ptr<const State> resolved() const;

 private:
  explicit Calendar(std::shared_ptr<const State> state) : state_(std::move(state)) {}
  std::shared_ptr<const State> state_;
};

}  // namespace Foundation
