/*
 * Pins the exact texts of the date format presets and of the relative date formatters. The fixture
 * sets a US English locale and the Berlin time zone, and the tests format instants built by
 * wallClock, which works from a given UTC offset and consults neither the locale nor the zone.
 * Some tests then switch the current locale, zone or calendar to show which formats follow the
 * user and which stay fixed. Most relative tests pass the present moment explicitly, so their
 * results do not depend on the clock.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "DateTestSupport.hpp"
#include "TolvaneFoundation/Date+Formats.hpp"
#include "TolvaneFoundation/DateFormatter+Relative.hpp"
#include "UserSettingsScope.hpp"

using namespace Foundation;
using tolvane::test::wallClock;

namespace {

// ICU puts a narrow no-break space before the day period.
constexpr const char* kNarrowSpace = "\u202F";

// The offset is fixed at one hour, which is right for Berlin only in standard time. A summer date
// needs wallClock with an offset of 2, as the June case below does.
Date berlinWinter(int year, int month, int day, int hour, int minute = 0, double second = 0) {
  return wallClock(year, month, day, hour, minute, second, 1);
}

class DateFormatsTest : public ::testing::Test {
 protected:
  // Google Test builds a new fixture for each test, so these settings apply again even after a
  // test that switched the current locale, zone or calendar.
  tolvane::test::UserSettingsScope settings_{"en_US", "Europe/Berlin"};
  // Thursday 15 January 2026, 09:07:03.042 in Berlin (08:07:03.042 UTC).
  const Date instant_ = berlinWinter(2026, 1, 15, 9, 7, 3.042);
};

TEST_F(DateFormatsTest, PresetsAtAFixedInstant) {
  struct Case {
    const char* name;
    std::function<std::string(Date)> format;
    std::string text;
  };
  // The locale-based styles put the narrow space before AM, while the calculator texts below spell
  // out an ordinary space. The two look alike in a failure message but do not compare equal.
  const std::string am = std::string(kNarrowSpace) + "AM";
  // One instant serves all rows, so a wrong zone shows up in the hour: user-facing texts read
  // 09:07, whereas the log timestamp and the texts ending in Z read 08:07 in UTC. The week number
  // is 3 because US weeks start on Sunday: 1 January 2026, a Thursday, is in week 1, week 2 starts
  // on the 4th and week 3 on the 11th.
  const Case cases[] = {
      {"tovDate", [](Date d) { return tovDate().format(d); }, "Thursday, January 15, 2026"},
      {"tovDateMedium", [](Date d) { return tovDateMedium().format(d); }, "Jan 15, 2026"},
      {"tovDateMediumTimeShort", [](Date d) { return tovDateMediumTimeShort().format(d); }, "Jan 15, 2026, 9:07" + am},
      {"tovDateTimeShort", [](Date d) { return tovDateTimeShort().format(d); },
       "Thursday, January 15, 2026 at 9:07" + am},
      {"tovDateTime", [](Date d) { return tovDateTime().format(d); }, "Thursday, January 15, 2026 at 9:07:03" + am},
      {"tovTimeShort", [](Date d) { return tovTimeShort().format(d); }, "9:07" + am},
      {"tovWeekdayDayMonthShort", [](Date d) { return tovWeekdayDayMonthShort().format(d); }, "Thu, Jan 15"},
      {"tovWeekdayDayMonthYear", [](Date d) { return tovWeekdayDayMonthYear().format(d); }, "Th, Jan 15, 26"},
      {"tovDayMonthShort", [](Date d) { return tovDayMonthShort().format(d); }, "Jan 15"},
      {"tovDayMonth", [](Date d) { return tovDayMonth().format(d); }, "January 15"},
      {"tovDayTwoDigits", [](Date d) { return tovDayTwoDigits().format(d); }, "15"},
      {"tovWeekdayShort", [](Date d) { return tovWeekdayShort().format(d); }, "Thu"},
      {"tovWeekday", [](Date d) { return tovWeekday().format(d); }, "Thursday"},
      {"tovMonth", [](Date d) { return tovMonth().format(d); }, "January"},
      {"tovMonthShort", [](Date d) { return tovMonthShort().format(d); }, "Jan"},
      {"tovMonthShortDay", [](Date d) { return tovMonthShortDay().format(d); }, "Jan 15"},
      {"tovMonthShortYear", [](Date d) { return tovMonthShortYear().format(d); }, "Jan 2026"},
      {"tovMonthShortDayYear", [](Date d) { return tovMonthShortDayYear().format(d); }, "Jan 15, 2026"},
      {"tovWeekdayShortDay", [](Date d) { return tovWeekdayShortDay().format(d); }, "15 Thu"},
      {"tovWeekOfYear", [](Date d) { return tovWeekOfYear().format(d); }, "3"},
      {"tovYear", [](Date d) { return tovYear().format(d); }, "2026"},
      {"tovDashedYearMonthDate", [](Date d) { return tovDashedYearMonthDate().format(d); }, "2026-01-15"},
      {"tovDottedHoursMinutesSeconds", [](Date d) { return tovDottedHoursMinutesSeconds().format(d); }, "09.07.03"},
      {"tovDashedDateDottedTime", [](Date d) { return tovDashedDateDottedTime().format(d); }, "2026-01-15 09.07.03"},
      {"tovTimeWeekdayDate", [](Date d) { return tovTimeWeekdayDate().format(d); }, "09:07 on Thu 15 January, 2026"},
      {"tovLogTimestamp", [](Date d) { return tovLogTimestamp().format(d); }, "2026-01-15 08:07:03.042"},
      {"calculatorDateMonth", [](Date d) { return calculatorDateMonth().format(d); }, "Thursday, 15 January"},
      {"calculatorMonthYear", [](Date d) { return calculatorMonthYear().format(d); }, "Thursday, 15 January, 2026"},
      {"calculatorMonthTime", [](Date d) { return calculatorMonthTime().format(d); }, "Thursday, 15 January, 9:07 AM"},
      {"calculatorTime", [](Date d) { return calculatorTime().format(d); }, "9:07 AM"},
      {"tovIso8601", [](Date d) { return tovIso8601().format(d); }, "2026-01-15T08:07:03Z"},
      {"tovSimpleISO8601", [](Date d) { return tovSimpleISO8601().format(d); }, "20260115T080703Z"},
      {"tovIso8601TimeZoneAware", [](Date d) { return tovIso8601TimeZoneAware().format(d); },
       "2026-01-15T09:07:03+0100"},
  };
  // The row's name is added to the message because the loop gives every row the same source line.
  for (const auto& c : cases) EXPECT_EQ(c.format(instant_), c.text) << c.name;
}

TEST_F(DateFormatsTest, LocaleStylesFollowTheUsersSettingsWhenTheyFormat) {
  // Both formats are made before the settings change and used after it, so the results show that
  // the locale and zone are looked up when formatting and not when the format is created.
  auto style = tovDate();
  auto fixed = tovDottedHoursMinutesSeconds();
  Locale::setCurrentForTesting(Locale("de_DE"));
  TimeZone::setCurrentForTesting(*TimeZone::named("Asia/Tokyo"));
  EXPECT_EQ(style.format(instant_), "Donnerstag, 15. Januar 2026");
  EXPECT_EQ(tovDayMonthShort().format(instant_), "15. Jan.");
  // 08:07:03 UTC is 17:07:03 in Tokyo: the pattern is fixed, but the zone is still the user's.
  EXPECT_EQ(fixed.format(instant_), "17.07.03");
}

TEST_F(DateFormatsTest, TheLogTimestampIgnoresTheUsersSettings) {
  // Each setting would leave a visible trace if the log timestamp followed it: Egyptian Arabic can
  // bring other digits, Los Angeles shifts the hour by eight, and the Buddhist calendar counts 543
  // years more, turning 2026 into 2569.
  Locale::setCurrentForTesting(Locale("ar_EG"));
  TimeZone::setCurrentForTesting(*TimeZone::named("America/Los_Angeles"));
  Calendar::setCurrentForTesting(*Calendar::named("buddhist"));
  EXPECT_EQ(tovLogTimestamp().format(instant_), "2026-01-15 08:07:03.042");
  // 09:05:09 in Berlin is 08:05:09 UTC and 00:05:09 in Los Angeles. The hour after midnight must
  // read 00, and the digits stay Latin despite the Arabic locale.
  EXPECT_EQ(tovDottedHoursMinutesSeconds().format(berlinWinter(2026, 1, 15, 9, 5, 9)), "00.05.09");
}

TEST_F(DateFormatsTest, TheCustomFormatterCountsWholeUnitsWithLongTexts) {
  const Date now = berlinWinter(2026, 1, 15, 15);
  // The first flag selects the short texts. The second decides how a date from long ago is
  // written: 11 December 2024 gives "2024" when it is true and "Dec 2024" when it is false.
  const auto formatter = relativeDate(false, true);
  struct Case {
    const char* label;
    Date date;
    const char* text;
  };
  // Units are cut to whole numbers and never rounded up: 59.9 s counts as 59 seconds, 3570 s as 59
  // minutes, and 11400 s as 3 hours. Past the current day the calendar takes over: yesterday is "1
  // day ago", another day of the same week shows day and weekday, 60 days back shows month and day
  // even across the new year, and 400 days back shows the year.
  const Case cases[] = {
      {"0.4 s ago", now.addingTimeInterval(-0.4), "Just now"},
      {"59.9 s ago", now.addingTimeInterval(-59.9), "59 seconds ago"},
      {"61 s ago", now.addingTimeInterval(-61), "1 minutes ago"},
      {"59 min 30 s ago", now.addingTimeInterval(-3570), "59 minutes ago"},
      {"2 h ago", now.addingTimeInterval(-7200), "2 hours ago"},
      {"3 h 10 min ago", now.addingTimeInterval(-11400), "3 hours ago"},
      {"2 h ahead", now.addingTimeInterval(7200), "2 hours ago"},
      {"yesterday evening", berlinWinter(2026, 1, 14, 20), "1 day ago"},
      {"two days ago, same week", berlinWinter(2026, 1, 13, 9), "13 Tue"},
      {"60 days ago, last year", berlinWinter(2025, 11, 16, 15), "Nov 16"},
      {"400 days ago", berlinWinter(2024, 12, 11, 15), "2024"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatter.string(c.date, now), c.text) << c.label;
  EXPECT_EQ(relativeDate(false, false).string(berlinWinter(2024, 12, 11, 15), now), "Dec 2024");
  // Earlier this year but more than 90 days back.
  EXPECT_EQ(formatter.string(wallClock(2026, 1, 15, 9, 0, 0, 1), wallClock(2026, 6, 15, 9, 0, 0, 2)), "Jan 15");
  // Two hours before one in the morning is yesterday, not today.
  EXPECT_EQ(formatter.string(berlinWinter(2026, 1, 14, 23), berlinWinter(2026, 1, 15, 1)), "1 day ago");
}

TEST_F(DateFormatsTest, TheCustomFormatterHasShortTextsAndReadsNoDates) {
  const Date now = berlinWinter(2026, 1, 15, 15);
  const auto formatter = relativeShortDate();
  EXPECT_TRUE(formatter.isShort());
  EXPECT_TRUE(formatter.showsYearOnly());
  // Ten seconds already read "now" in the short form, whereas the long form counts seconds from
  // the first whole one.
  EXPECT_EQ(formatter.string(now.addingTimeInterval(-10), now), "now");
  EXPECT_EQ(formatter.string(now.addingTimeInterval(-300), now), "5m");
  // Three hours and 59 seconds still count as 3 hours, since the remainder is dropped.
  EXPECT_EQ(formatter.string(now.addingTimeInterval(-3 * 3600 - 59), now), "3h");
  EXPECT_EQ(formatter.string(berlinWinter(2026, 1, 14, 9), now), "1d");
  // The formatter only writes: it does not read back even a text it produced itself.
  EXPECT_EQ(formatter.date("5m"), std::nullopt);
  EXPECT_FALSE(relativeCompactDate().isShort());
  EXPECT_TRUE(relativeCompactDate().showsYearOnly());
}

TEST_F(DateFormatsTest, RelativeDateTimeTexts) {
  const Date now = berlinWinter(2026, 1, 15, 15);
  struct Case {
    const char* label;
    Date date;
    const char* text;
  };
  // The rows walk through the ranges: within the minute the caller's own text is used, then hours
  // and days are counted. Exactly 604800 s, or 7 x 86400, still reads as one week, and at 8 days
  // the dashed date takes over: 15 minus 8 is 7 January.
  const Case cases[] = {
      {"30 s ago", now.addingTimeInterval(-30), "right now"},
      {"3 h ago", now.addingTimeInterval(-3 * 3600), "3 hours ago"},
      {"2 days ahead", now.addingTimeInterval(2 * 86400), "in 2 days"},
      {"exactly 7 days ago", now.addingTimeInterval(-604800), "1 week ago"},
      {"8 days ago", now.addingTimeInterval(-8 * 86400), "2026-01-07"},
  };
  for (const auto& c : cases) EXPECT_EQ(relativeDateTimeString(c.date, "right now", now), c.text) << c.label;
}

TEST_F(DateFormatsTest, RelativeDatesNameTodayAndYesterday) {
  // Ten seconds before midnight, so that small steps cross the day boundary: 300 s back is still
  // the same day, but 30 s ahead is already the next.
  const Date now = berlinWinter(2026, 1, 15, 23, 59, 50);
  EXPECT_EQ(relativeDateString(now.addingTimeInterval(-300), now), "Today");
  // This is almost 48 hours earlier and still "Yesterday", because calendar days are compared and
  // not elapsed time.
  EXPECT_EQ(relativeDateString(berlinWinter(2026, 1, 14, 0, 0, 1), now), "Yesterday");
  // Thirty seconds ahead, just after midnight: tomorrow, and within a minute.
  EXPECT_EQ(relativeDateString(now.addingTimeInterval(30), now), "Now");
  EXPECT_EQ(relativeDateString(berlinWinter(2026, 1, 12, 23), now), "3 days ago");
}

TEST_F(DateFormatsTest, TheFullRelativeFormatterNamesOnlyNearbyDays) {
  const auto formatter = relativeFullDate();
  EXPECT_EQ(formatter.dateStyle(), DateFormatter::Style::medium);
  EXPECT_EQ(formatter.timeStyle(), DateFormatter::Style::medium);
  EXPECT_TRUE(formatter.doesRelativeDateFormatting());
  EXPECT_EQ(formatter.string(instant_), std::string("Jan 15, 2026, 9:07:03") + kNarrowSpace + "AM");
  // A day next to the moment of formatting is named, never dated: whichever
  // day that is, its text holds no year.
  Date now = Date::now();
  // The year is written by a preset under the same locale and zone, so the search looks for the
  // digits a dated text would contain. The day's name itself cannot be compared with a literal, as
  // it comes from the system's own wording.
  std::string year = tovYear().format(now);
  EXPECT_EQ(formatter.string(now).find(year), std::string::npos) << formatter.string(now);
}

}  // namespace
