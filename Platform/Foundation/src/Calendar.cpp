/*
 * Does date arithmetic on top of ICU: reads parts of a date, steps it, cuts it down to the start
 * of a unit and compares dates in one calendar kind, zone and locale. makeState builds a state
 * that is not changed afterwards, and the with... methods build a new one from the old settings. A
 * date operation resolves a state, clones its ICU calendar at the date, changes the clone's fields
 * and reads the time back. A calendar without a state follows the current one, which is a
 * process-wide override under a mutex or else comes from the current locale and zone.
 */
#include "Foundation/Calendar.hpp"

#include <unicode/calendar.h>
#include <unicode/strenum.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

#include "Foundation/FatalError.hpp"

#include "ICUSupport.hpp"

namespace Foundation {

// The settings of a calendar and an ICU calendar made from them, which is
// never changed after it is made: operations work on clones of it.
struct Calendar::State {
  std::string identifier;
  TimeZone zone = TimeZone::gmt();
  Locale locale{"en_US_POSIX"};
  // Both week settings are read back from the finished ICU calendar, so they hold the values in
  // effect even when the caller gave none.
  int firstWeekday = 1;
  int minimumDaysInFirstWeek = 1;
  std::unique_ptr<const icu::Calendar> prototype;
};

namespace {

std::mutex& overrideMutex() {
  static std::mutex mutex;
  return mutex;
}
// Read or written only with overrideMutex() held.
std::optional<Calendar>& currentOverride() {
  static std::optional<Calendar> calendar;
  return calendar;
}

// Maps a component to its ICU field. Hours use the 24-hour field and days the day of the month;
// ICU's month field counts from 0, which component() corrects.
UCalendarDateFields field(Calendar::Component component) {
  switch (component) {
    case Calendar::Component::era:
      return UCAL_ERA;
    case Calendar::Component::year:
      return UCAL_YEAR;
    case Calendar::Component::month:
      return UCAL_MONTH;
    case Calendar::Component::day:
      return UCAL_DATE;
    case Calendar::Component::hour:
      return UCAL_HOUR_OF_DAY;
    case Calendar::Component::minute:
      return UCAL_MINUTE;
    case Calendar::Component::second:
      return UCAL_SECOND;
    case Calendar::Component::weekday:
      return UCAL_DAY_OF_WEEK;
    case Calendar::Component::weekOfMonth:
      return UCAL_WEEK_OF_MONTH;
    case Calendar::Component::weekOfYear:
      return UCAL_WEEK_OF_YEAR;
  }
  return UCAL_DATE;
}

// Whether ICU has a calendar of that kind (its own list; the calendar it
// makes for an unknown kind is silently the Gregorian one).
bool isKnownCalendar(const std::string& identifier) {
  // Filled once, on the first call, and shared by later ones.
  static const std::vector<std::string> known = [] {
    std::vector<std::string> names;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::StringEnumeration> values(
        icu::Calendar::getKeywordValuesForLocale("calendar", icu::Locale::getRoot(), false, status));
    if (U_FAILURE(status) || !values) return names;
    while (const char* name = values->next(nullptr, status)) {
      if (U_FAILURE(status)) break;
      names.emplace_back(name);
    }
    return names;
  }();
  return std::find(known.begin(), known.end(), identifier) != known.end();
}

// Builds the ICU calendar of a state; nothing for an unknown kind. Without
// a first weekday, the locale's stated one, else the calendar's own for the
// locale (the ISO 8601 calendar's weeks start on Monday everywhere).
std::unique_ptr<icu::Calendar> makePrototype(const std::string& identifier, const TimeZone& zone, const Locale& locale,
                                             std::optional<int> firstWeekday, std::optional<int> minimumDays) {
  if (!isKnownCalendar(identifier)) return nullptr;
  icu::Locale icuLocale = icu_support::icuLocale(locale);
  UErrorCode status = U_ZERO_ERROR;
  // The "calendar" keyword makes createInstance choose the kind of calendar; without it the
  // locale's own kind would be built.
  icuLocale.setKeywordValue("calendar", identifier.c_str(), status);
  if (U_FAILURE(status)) return nullptr;
  // createInstance takes ownership of the zone, hence the release().
  std::unique_ptr<icu::Calendar> calendar(
      icu::Calendar::createInstance(icu_support::icuTimeZone(zone).release(), icuLocale, status));
  if (U_FAILURE(status) || !calendar) return nullptr;
  // A weekday given by the caller wins over the locale's stated one. When both are absent, ICU's
  // choice is left alone.
  if (!firstWeekday) {
    if (auto stated = locale.components().firstDayOfWeek) firstWeekday = static_cast<int>(*stated);
  }
  if (firstWeekday) calendar->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(*firstWeekday));
  if (minimumDays) calendar->setMinimalDaysInFirstWeek(static_cast<uint8_t>(*minimumDays));
  // A wall time skipped by a daylight-saving change resolves to the first
  // moment after the gap; a repeated one to its first occurrence.
  calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
  calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
  return calendar;
}

// Makes the state behind a calendar, or null when ICU cannot build one of that kind. Absent week
// settings are left to the locale and ICU.
std::shared_ptr<const Calendar::State> makeState(std::string identifier, TimeZone zone, Locale locale,
                                                 std::optional<int> firstWeekday, std::optional<int> minimumDays) {
  // A zone or locale that follows the system is pinned to its present value, because the prototype
  // is built once and would not follow later changes.
  if (zone.isAutoupdating()) zone = TimeZone::current();
  if (locale.isAutoupdating()) locale = Locale::current();
  auto prototype = makePrototype(identifier, zone, locale, firstWeekday, minimumDays);
  if (!prototype) return nullptr;
  auto state = std::make_shared<Calendar::State>();
  state->identifier = std::move(identifier);
  state->zone = std::move(zone);
  state->locale = std::move(locale);
  state->firstWeekday = prototype->getFirstDayOfWeek();
  state->minimumDaysInFirstWeek = prototype->getMinimalDaysInFirstWeek();
  state->prototype = std::move(prototype);
  return state;
}

// Setting, adding and even reading fields can change an ICU calendar, so each operation works on
// its own copy and the shared prototype stays as it was made.
std::unique_ptr<icu::Calendar> clone(const Calendar::State& state, Date date) {
  std::unique_ptr<icu::Calendar> calendar(state.prototype->clone());
  UErrorCode status = U_ZERO_ERROR;
  calendar->setTime(icu_support::udate(date), status);
  return calendar;
}

// Milliseconds are cleared too; otherwise two starts of the same day could differ by a fraction of
// a second and compare unequal.
void clearTimeOfDay(icu::Calendar& calendar) {
  calendar.set(UCAL_HOUR_OF_DAY, 0);
  calendar.set(UCAL_MINUTE, 0);
  calendar.set(UCAL_SECOND, 0);
  calendar.set(UCAL_MILLISECOND, 0);
}

// ICU works out the time from changed fields only when asked for it, so a failure caused by an
// earlier set() shows up here.
std::optional<Date> timeOf(icu::Calendar& calendar) {
  UErrorCode status = U_ZERO_ERROR;
  UDate time = calendar.getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return icu_support::dateFromUDate(time);
}

}  // namespace

std::optional<Calendar> Calendar::named(std::string_view identifier) {
  auto state = makeState(std::string(identifier), TimeZone::current(), Locale::current(), std::nullopt, std::nullopt);
  if (!state) return std::nullopt;
  return Calendar(std::move(state));
}

// An override wins; otherwise the locale names the kind of calendar, with the Gregorian one used
// when ICU cannot build that kind.
Calendar Calendar::current() {
  {
    // The lock covers only the look-up and the copy of the override; the ICU work below runs
    // without it.
    std::lock_guard lock(overrideMutex());
    if (currentOverride()) return *currentOverride();
  }
  Locale locale = Locale::current();
  auto state = makeState(locale.calendarIdentifier(), TimeZone::current(), locale, std::nullopt, std::nullopt);
  if (!state) state = makeState("gregorian", TimeZone::current(), locale, std::nullopt, std::nullopt);
  return Calendar(std::move(state));
}

// The null state is the mark of a calendar that follows the current one: resolved() looks the
// current one up afresh on each call.
Calendar Calendar::autoupdatingCurrent() { return Calendar(nullptr); }

void Calendar::setCurrentForTesting(std::optional<Calendar> calendar) {
  // An override that itself follows the current calendar has no state, so resolved() would get
  // null from it. Such an override is dropped, which also clears any earlier one.
  if (calendar && calendar->isAutoupdating()) calendar = std::nullopt;
  std::lock_guard lock(overrideMutex());
  currentOverride() = std::move(calendar);
}

// Gives the state to work with. An operation that needs several settings should call this once and
// keep the result, since a following calendar may resolve differently the next time.
std::shared_ptr<const Calendar::State> Calendar::resolved() const { return state_ ? state_ : current().state_; }

std::string Calendar::identifier() const { return resolved()->identifier; }
TimeZone Calendar::timeZone() const { return resolved()->zone; }
Locale Calendar::locale() const { return resolved()->locale; }
int Calendar::firstWeekday() const { return resolved()->firstWeekday; }
int Calendar::minimumDaysInFirstWeek() const { return resolved()->minimumDaysInFirstWeek; }

// The week settings are passed on as explicit values, so they survive the change. Called on a
// calendar that follows the current one, this gives a fixed calendar.
Calendar Calendar::withTimeZone(TimeZone zone) const {
  auto state = resolved();
  return Calendar(
      makeState(state->identifier, std::move(zone), state->locale, state->firstWeekday, state->minimumDaysInFirstWeek));
}
// Keeps the first weekday and minimum days of the old calendar; the new locale's own week rules
// are not taken up.
Calendar Calendar::withLocale(Locale locale) const {
  auto state = resolved();
  return Calendar(
      makeState(state->identifier, state->zone, std::move(locale), state->firstWeekday, state->minimumDaysInFirstWeek));
}
Calendar Calendar::withFirstWeekday(int weekday) const {
  precondition(weekday >= 1 && weekday <= 7, "A first weekday lies in 1...7");
  auto state = resolved();
  return Calendar(makeState(state->identifier, state->zone, state->locale, weekday, state->minimumDaysInFirstWeek));
}
Calendar Calendar::withMinimumDaysInFirstWeek(int days) const {
  precondition(days >= 1 && days <= 7, "The minimum days of a first week lie in 1...7");
  auto state = resolved();
  return Calendar(makeState(state->identifier, state->zone, state->locale, state->firstWeekday, days));
}

int Calendar::component(Component component, Date date) const {
  auto calendar = clone(*resolved(), date);
  UErrorCode status = U_ZERO_ERROR;
  int value = calendar->get(field(component), status);
  // ICU numbers January 0, and callers get 1.
  return component == Component::month ? value + 1 : value;
}

// Adding carries into larger fields, while wrapping stays within them: one day after 31 January is
// 1 February when added, but 1 January when wrapped.
std::optional<Date> Calendar::dateByAdding(Component component, std::int64_t value, Date date, bool wrapping) const {
  // ICU takes 32-bit amounts, so a larger value is refused here before the casts below could cut
  // it short.
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) return std::nullopt;
  if (!std::isfinite(date.timeIntervalSinceReferenceDate())) return std::nullopt;
  auto calendar = clone(*resolved(), date);
  UErrorCode status = U_ZERO_ERROR;
  if (wrapping) {
    calendar->roll(field(component), static_cast<int32_t>(value), status);
  } else {
    calendar->add(field(component), static_cast<int32_t>(value), status);
  }
  if (U_FAILURE(status)) return std::nullopt;
  return timeOf(*calendar);
}

// Finds the first moment of the unit that holds the date. Units below a day clear the smaller
// fields and return at once; the others move to their first day and share the clearing of the time
// at the end. An era gives nothing.
std::optional<Date> Calendar::startOf(Component unit, Date date) const {
  auto state = resolved();
  auto calendar = clone(*state, date);
  UErrorCode status = U_ZERO_ERROR;
  switch (unit) {
    case Component::era:
      return std::nullopt;
    case Component::second:
      calendar->set(UCAL_MILLISECOND, 0);
      return timeOf(*calendar);
    case Component::minute:
      calendar->set(UCAL_SECOND, 0);
      calendar->set(UCAL_MILLISECOND, 0);
      return timeOf(*calendar);
    case Component::hour:
      calendar->set(UCAL_MINUTE, 0);
      calendar->set(UCAL_SECOND, 0);
      calendar->set(UCAL_MILLISECOND, 0);
      return timeOf(*calendar);
    case Component::day:
    case Component::weekday:
      break;
    case Component::weekOfMonth:
    case Component::weekOfYear: {
      int weekday = calendar->get(UCAL_DAY_OF_WEEK, status);
      // Days since the week began, from 0 to 6; adding 7 keeps the remainder from going negative.
      // With weeks starting on Monday (2), a Sunday (1) gives (1 - 2 + 7) % 7 = 6 days back.
      int back = (weekday - state->firstWeekday + 7) % 7;
      calendar->add(UCAL_DATE, -back, status);
      break;
    }
    case Component::month:
      calendar->set(UCAL_DATE, 1);
      break;
    case Component::year:
      calendar->set(UCAL_DAY_OF_YEAR, 1);
      break;
  }
  if (U_FAILURE(status)) return std::nullopt;
  clearTimeOfDay(*calendar);
  return timeOf(*calendar);
}

// Falls back to the date itself when no start can be computed.
Date Calendar::startOfDay(Date date) const { return startOf(Component::day, date).value_or(date); }

// Compares the starts of the units, not their numbers, so March of two different years differs,
// and two days of one week match even across a new year. Eras have no start here and are compared
// by number.
bool Calendar::isDate(Date a, Date b, Component granularity) const {
  if (granularity == Component::era) return component(Component::era, a) == component(Component::era, b);
  auto first = startOf(granularity, a);
  auto second = startOf(granularity, b);
  return first && second && *first == *second;
}

bool Calendar::isDateInToday(Date date, Date now) const { return isDateInSameDay(date, now); }

bool Calendar::isDateInYesterday(Date date, Date now) const {
  // Steps by a calendar day instead of 24 hours, so days of 23 or 25 hours around a clock change
  // still lead to the right neighbour.
  auto yesterday = dateByAdding(Component::day, -1, startOfDay(now));
  return yesterday && isDateInSameDay(date, *yesterday);
}

bool Calendar::isDateInTomorrow(Date date, Date now) const {
  auto tomorrow = dateByAdding(Component::day, 1, startOfDay(now));
  return tomorrow && isDateInSameDay(date, *tomorrow);
}

// Keeps the day and replaces the time; 24:00 and a second of 60 are refused. Where clocks jump
// from 02:00 to 03:00, asking for 02:30 gives 03:00, by the skipped-time option set in
// makePrototype.
std::optional<Date> Calendar::dateBySettingTime(int hour, int minute, int second, Date date) const {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return std::nullopt;
  auto calendar = clone(*resolved(), date);
  calendar->set(UCAL_HOUR_OF_DAY, hour);
  calendar->set(UCAL_MINUTE, minute);
  calendar->set(UCAL_SECOND, second);
  calendar->set(UCAL_MILLISECOND, 0);
  return timeOf(*calendar);
}

// Counts whole units from the first date to the second, negative when the second is earlier. From
// 10:00 to 09:00 the next day is 0 days.
std::optional<std::int64_t> Calendar::difference(Component component, Date from, Date to) const {
  if (!std::isfinite(from.timeIntervalSinceReferenceDate()) || !std::isfinite(to.timeIntervalSinceReferenceDate())) {
    return std::nullopt;
  }
  auto calendar = clone(*resolved(), from);
  UErrorCode status = U_ZERO_ERROR;
  // fieldDifference also moves the calendar forward by the units it counted, which is harmless on
  // a clone.
  int32_t count = calendar->fieldDifference(icu_support::udate(to), field(component), status);
  if (U_FAILURE(status)) return std::nullopt;
  return count;
}

bool Calendar::operator==(const Calendar& other) const {
  // A following calendar equals only another following one, even if both resolve alike now.
  // Returning here also keeps the null state from being dereferenced below.
  if (isAutoupdating() || other.isAutoupdating()) return isAutoupdating() == other.isAutoupdating();
  return state_->identifier == other.state_->identifier && state_->zone == other.state_->zone &&
         state_->locale == other.state_->locale && state_->firstWeekday == other.state_->firstWeekday &&
         state_->minimumDaysInFirstWeek == other.state_->minimumDaysInFirstWeek;
}

namespace icu_support {

// The caller owns the copy and may change it. It still carries the prototype's time, so set the
// wanted date first.
std::unique_ptr<icu::Calendar> icuCalendar(const Calendar& calendar) {
  return std::unique_ptr<icu::Calendar>(calendar.resolved()->prototype->clone());
}

}  // namespace icu_support

}  // namespace Foundation
