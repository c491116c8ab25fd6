/*
 * Tests date questions that depend on a calendar, such as day, week, month and year membership,
 * whole hours and days between dates and the fixed moments of a day, along with plain unit
 * conversions. The fixture sets the locale and time zone for each of its tests, so that the
 * current calendar gives known answers. Expected instants come from berlin, which works from a
 * hand-written UTC offset and so doesn't rely on the calendar code being tested. Questions
 * relative to the present take now as an argument, which keeps the clock out of the results.
 */
#include <gtest/gtest.h>

#include "DateTestSupport.hpp"
#include "Foundation/Calendar.hpp"
#include "TolvaneFoundation/Calendar+Weeks.hpp"
#include "TolvaneFoundation/Date+Calendar.hpp"
#include "TolvaneFoundation/TimeInterval+Units.hpp"
#include "UserSettingsScope.hpp"

using namespace Foundation;
using tolvane::test::wallClock;

namespace {

// Berlin: one hour east of UTC in winter, two in summer (from 02:00 on 29
// March 2026 to 03:00 on 25 October 2026).
Date berlin(int year, int month, int day, int hour, int minute = 0, double second = 0) {
  // The hour from 02:00 to 03:00 on 25 October occurs twice; this takes it as the first pass,
  // still in summer time.
  bool summer = (month > 3 && month < 10) || (month == 3 && (day > 29 || (day == 29 && hour >= 2))) ||
                (month == 10 && (day < 25 || (day == 25 && hour < 3)));
  // Summer time is applied in 2026 alone, so a date in another year must lie in winter, as the
  // ones from 2025 used below do.
  return wallClock(year, month, day, hour, minute, second, year == 2026 && summer ? 2 : 1);
}

class DateCalendarTest : public ::testing::Test {
 protected:
  // As a member of the fixture, the scope lasts from before the test body until after it.
  tolvane::test::UserSettingsScope settings_{"en_US", "Europe/Berlin"};
};

TEST_F(DateCalendarTest, MorningEndsAtNoonAndTheRestIsAfternoon) {
  struct Case {
    int hour, minute, second;
    bool morning;
  };
  const Case cases[] = {{0, 0, 0, true}, {11, 59, 59, true}, {12, 0, 0, false}, {23, 30, 0, false}};
  for (const auto& c : cases) {
    Date date = berlin(2026, 1, 15, c.hour, c.minute, c.second);
    EXPECT_EQ(isMorning(date), c.morning) << c.hour << ":" << c.minute;
    EXPECT_EQ(isAfternoon(date), !c.morning) << c.hour << ":" << c.minute;
  }
}

TEST_F(DateCalendarTest, ThePresentInstantIsTheFuture) {
  Date now = berlin(2026, 1, 15, 9);
  // The boundary belongs to one side only: now itself is future and not past, and one millisecond
  // earlier is past and not future.
  EXPECT_TRUE(isInTheFuture(now, now));
  EXPECT_FALSE(isInThePast(now, now));
  EXPECT_TRUE(isInThePast(now.addingTimeInterval(-0.001), now));
  EXPECT_FALSE(isInTheFuture(now.addingTimeInterval(-0.001), now));
  EXPECT_TRUE(isEqual(now, berlin(2026, 1, 15, 9)));
}

TEST_F(DateCalendarTest, WeeksMonthsAndYearsAcrossTheTurnOfTheYear) {
  // Thursday 1 January 2026; weeks start on Sunday in en_US, so this week
  // began on Sunday 28 December 2025.
  Date now = berlin(2026, 1, 1, 10);
  const Calendar calendar = Calendar::current();
  struct Case {
    Date date;
    bool thisWeek, previousWeek, nextWeek, thisMonth, thisYear;
  };
  // The week runs from 28 December to 3 January, across the turn of the year. So 29 December
  // shares the week of now but neither its month nor its year.
  const Case cases[] = {
      {berlin(2025, 12, 29, 12), true, false, false, false, false},  // Monday before, same week
      {berlin(2025, 12, 28, 0), true, false, false, false, false},   // the week's first moment
      {berlin(2025, 12, 27, 23, 59, 59), false, true, false, false, false},
      {berlin(2025, 12, 25, 8), false, true, false, false, false},  // seven days before
      {berlin(2026, 1, 3, 23), true, false, false, true, true},
      {berlin(2026, 1, 5, 9), false, false, true, true, true},
      {berlin(2026, 2, 1, 9), false, false, false, false, true},
  };
  for (const auto& c : cases) {
    // The seconds since 1970 identify the failing row in the output.
    auto label = c.date.timeIntervalSince1970();
    EXPECT_EQ(isDateInThisWeek(calendar, c.date, now), c.thisWeek) << label;
    EXPECT_EQ(isThisWeek(c.date, now), c.thisWeek) << label;
    EXPECT_EQ(isDateInPreviousWeek(calendar, c.date, now), c.previousWeek) << label;
    EXPECT_EQ(isPreviousWeek(c.date, now), c.previousWeek) << label;
    EXPECT_EQ(isDateInNextWeek(calendar, c.date, now), c.nextWeek) << label;
    EXPECT_EQ(isThisMonth(c.date, now), c.thisMonth) << label;
    EXPECT_EQ(isThisYear(c.date, now), c.thisYear) << label;
  }
  // With weeks starting on Monday, Sunday 28 December belongs to the week before.
  const Calendar mondays = calendar.withFirstWeekday(2);
  // Gregorian weekdays count from Sunday as 1, so 2 stands for Monday, and the week of now begins
  // on 29 December.
  EXPECT_FALSE(isDateInThisWeek(mondays, berlin(2025, 12, 28, 12), now));
  EXPECT_TRUE(isDateInPreviousWeek(mondays, berlin(2025, 12, 28, 12), now));
}

TEST_F(DateCalendarTest, WholeHoursAndDaysAcrossDaylightSavingChanges) {
  struct Case {
    Date from, to;
    std::int64_t hours, days;
  };
  // Hours measure elapsed time, days follow the calendar: noon to noon across the March change is
  // 23 hours yet one day. Both drop the remainder toward zero, so 2:59:59.5 gives 2 hours and
  // three hours backward give 0 days.
  const Case cases[] = {
      // 29 March 2026 lasts 23 hours, 25 October 2026 lasts 25.
      {berlin(2026, 3, 28, 12), berlin(2026, 3, 29, 12), 23, 1},
      {berlin(2026, 3, 29, 12), berlin(2026, 3, 28, 12), -23, -1},
      {berlin(2026, 10, 24, 12), berlin(2026, 10, 25, 12), 25, 1},
      {berlin(2026, 3, 28, 0), berlin(2026, 3, 30, 0), 47, 2},
      // 36 hours apart is one whole day.
      {berlin(2026, 1, 15, 0), berlin(2026, 1, 16, 12), 36, 1},
      {berlin(2026, 1, 15, 12), berlin(2026, 1, 15, 9), -3, 0},
      {berlin(2026, 1, 15, 9), berlin(2026, 1, 15, 11, 59, 59.5), 2, 0},
  };
  for (const auto& c : cases) {
    // The later date goes first; the result is negative when c.to lies before c.from.
    EXPECT_EQ(hours(c.to, c.from), c.hours) << c.from.timeIntervalSince1970();
    EXPECT_EQ(days(c.to, c.from), c.days) << c.from.timeIntervalSince1970();
  }
}

TEST_F(DateCalendarTest, TheEndOfADayIsTheNextMidnight) {
  Date end = endOfDay(berlin(2026, 12, 15, 10));
  EXPECT_EQ(end, berlin(2026, 12, 16, 0));
  // The end of a day is already the first moment of the next one, so a range built on it must
  // leave the end out.
  EXPECT_EQ(startOfDay(end), end);
  // The day that loses an hour still ends at midnight.
  EXPECT_EQ(startOfDay(berlin(2026, 3, 29, 15)), berlin(2026, 3, 29, 0));
  EXPECT_EQ(endOfDay(berlin(2026, 3, 29, 15)), berlin(2026, 3, 30, 0));
}

TEST_F(DateCalendarTest, ADayWithoutMidnightStartsAtItsFirstMoment) {
  // Santiago skips from 00:00 to 01:00 on 6 September 2026.
  Calendar chile = Calendar::current().withTimeZone(*TimeZone::named("America/Santiago"));
  // Midnight doesn't exist on this day, so 01:00 at the new offset of -3 is its first moment.
  EXPECT_EQ(startOfDay(wallClock(2026, 9, 6, 12, 0, 0, -3), chile), wallClock(2026, 9, 6, 1, 0, 0, -3));
}

TEST_F(DateCalendarTest, TheMomentsOfADayDoNotDependOnTheTimeOfDay) {
  // The last date carries a fraction of a second, which must not leak into the results either.
  for (Date date : {berlin(2026, 1, 15, 0), berlin(2026, 1, 15, 7, 59, 59), berlin(2026, 1, 15, 23, 59, 59.9)}) {
    EXPECT_EQ(noon(date), berlin(2026, 1, 15, 12));
    EXPECT_EQ(startOfWorkday(date), berlin(2026, 1, 15, 8));
    EXPECT_EQ(endOfWorkday(date), berlin(2026, 1, 15, 18));
  }
}

TEST_F(DateCalendarTest, TodayYesterdayAndTomorrowFollowTheCalendarDay) {
  // Half a minute past midnight, 23:59 of the day before is just 90 seconds away, so a test by
  // elapsed time would take it for today.
  Date now = berlin(2026, 1, 15, 0, 0, 30);
  EXPECT_TRUE(isToday(berlin(2026, 1, 15, 23, 59), now));
  EXPECT_TRUE(isYesterday(berlin(2026, 1, 14, 23, 59), now));
  EXPECT_FALSE(isYesterday(berlin(2026, 1, 13, 23, 59), now));
  EXPECT_TRUE(isTomorrow(berlin(2026, 1, 16, 0), now));
  EXPECT_FALSE(isToday(berlin(2026, 1, 14, 23, 59), now));
  EXPECT_TRUE(isSameDayAs(berlin(2026, 1, 15, 1), berlin(2026, 1, 15, 22)));
  // The same instants in another zone fall on other days.
  Calendar tokyo = Calendar::current().withTimeZone(*TimeZone::named("Asia/Tokyo"));
  // Tokyo is eight hours ahead of Berlin in winter: 01:00 becomes 09:00 on the 15th, 22:00 becomes
  // 06:00 on the 16th.
  EXPECT_FALSE(isSameDayAs(berlin(2026, 1, 15, 1), berlin(2026, 1, 15, 22), tokyo));
}

TEST(MillisecondsTest, CountFromTheUnixEpochWithFractions) {
  Date date = dateFromMillisecondsSince1970(1500);
  // A double holds 1.5 exactly, which allows an exact comparison; 1.5005 has no exact form, hence
  // the tolerance below.
  EXPECT_EQ(date.timeIntervalSince1970(), 1.5);
  EXPECT_EQ(millisecondsSince1970(date), 1500);
  // Fractions of a millisecond are kept (within what a date's double holds).
  EXPECT_NEAR(millisecondsSince1970(dateFromMillisecondsSince1970(1500.5)), 1500.5, 1e-3);
}

TEST(DurationTest, UnitsConvertBySecondsExactly) {
  EXPECT_EQ(TimeIntervals::minutes(2), 120);
  EXPECT_EQ(TimeIntervals::hours(1.5), 5400);
  EXPECT_EQ(TimeIntervals::days(1), 86400);
  EXPECT_EQ(TimeIntervals::milliseconds(1500), 1.5);
  // Written as a division because the comparison is exact, and multiplying by 1e-6 could round
  // differently.
  EXPECT_EQ(TimeIntervals::microseconds(3), 3 / 1e6);
  EXPECT_EQ(TimeIntervals::nanoseconds(3), 3 / 1e9);
  EXPECT_EQ(inMinutes(90), 1.5);
  EXPECT_EQ(TimeIntervals::millisecondsPerDay, 86'400'000);
  EXPECT_EQ(TimeIntervals::secondsPerDay, TimeIntervals::days(1));
  EXPECT_EQ(TimeIntervals::secondsPerHour, 3600);
  EXPECT_EQ(TimeIntervals::secondsPerMinute, 60);
  EXPECT_EQ(TimeIntervals::nanosecondsPerSecond, 1e9);
}

TEST_F(DateCalendarTest, TheSharedCalendarsAreMadeOnce) {
  // Comparing addresses shows that both calls return a reference to the same object.
  EXPECT_EQ(&gregorianCalendar(), &gregorianCalendar());
  EXPECT_EQ(gregorianCalendar().identifier(), "gregorian");
  EXPECT_EQ(chineseCalendar().identifier(), "chinese");
  // The Chinese year of 1 January 2026 began in February 2025.
  EXPECT_TRUE(isDateInThisYear(chineseCalendar(), berlin(2025, 3, 1, 12), berlin(2026, 1, 1, 12)));
  EXPECT_FALSE(isDateInThisYear(gregorianCalendar(), berlin(2025, 3, 1, 12), berlin(2026, 1, 1, 12)));
}

}  // namespace
