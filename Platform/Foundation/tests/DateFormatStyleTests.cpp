/*
 * Checks date text in three forms: ISO 8601 styles, verbatim brace formats and relative phrases.
 * The ISO and verbatim tests format one shared instant, whose 42 ms fraction shows whether
 * fractions are dropped or kept, and the relative test measures from that same instant. Styles
 * take their options when built, while the relative formatter is set through its fields before
 * use.
 */
#include <gtest/gtest.h>

#include "Foundation/DateFormatStyle.hpp"
#include "Foundation/DateFormatter.hpp"

using namespace Foundation;

namespace {

// 15 January 2026, 08:07:03.042 UTC.
const Date kInstant = Date::fromTimeIntervalSince1970(1768464423.042);

TEST(ISO8601FormatStyleTest, SeparatorsFractionsAndZones) {
  using Style = DateISO8601FormatStyle;
  auto berlin = *TimeZone::named("Europe/Berlin");
  auto newfoundland = *TimeZone::named("America/St_Johns");
  struct Case {
    Style style;
    const char* text;
  };
  // January puts both zones on standard time: Berlin shows 08:07 + 1:00 = 09:07. Newfoundland
  // shows 08:07 - 3:30 = 04:37, which also checks offset minutes behind a minus sign.
  const Case cases[] = {
      {Style(), "2026-01-15T08:07:03Z"},
      {Style().includingFractionalSeconds(true), "2026-01-15T08:07:03.042Z"},
      {Style().timeZone(berlin), "2026-01-15T09:07:03+0100"},
      {Style().timeZone(berlin).timeZoneSeparator(Style::TimeZoneSeparator::colon), "2026-01-15T09:07:03+01:00"},
      {Style().timeZone(newfoundland), "2026-01-15T04:37:03-0330"},
      {Style().dateSeparator(Style::DateSeparator::omitted).timeSeparator(Style::TimeSeparator::omitted),
       "20260115T080703Z"},
      {Style().dateTimeSeparator(Style::DateTimeSeparator::space), "2026-01-15 08:07:03Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.style.format(kInstant), c.text) << c.text;
  // One second before the epoch belongs to the previous day, so negative intervals must be floored
  // into days, not cut toward zero.
  EXPECT_EQ(Style().format(Date::fromTimeIntervalSince1970(-1)), "1969-12-31T23:59:59Z");
}

TEST(VerbatimFormatStyleTest, LiteralsAreQuotedAndFieldsKept) {
  DateVerbatimFormatStyle style("{HH}'{mm} at {y}: it's {EEE}", Locale("en_US_POSIX"), TimeZone::gmt(),
                                *Calendar::named("gregorian"));
  // Literal letters are quoted, or " at " would be read as fields. An apostrophe is doubled both
  // outside quotes, as after HH, and inside them, as in it''s.
  EXPECT_EQ(style.pattern(), "HH''mm' at 'y': it''s 'EEE");
  // Apostrophes at either end of a literal, and alone.
  DateVerbatimFormatStyle edges("'{y}' {MM}''", Locale("en_US_POSIX"), TimeZone::gmt(), *Calendar::named("gregorian"));
  EXPECT_EQ(edges.format(kInstant), "'2026' 01''");
  EXPECT_EQ(style.format(kInstant), "08'07 at 2026: it's Thu");
}

TEST(VerbatimFormatStyleDeathTest, AMalformedFormatStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto make = [](const char* format) {
    DateVerbatimFormatStyle(format, Locale("en_US_POSIX"), TimeZone::gmt(), *Calendar::named("gregorian"));
  };
  EXPECT_DEATH(make("{y"), "unclosed brace");
  EXPECT_DEATH(make("{}"), "unclosed brace");
  EXPECT_DEATH(make("y}"), "unopened brace");
  EXPECT_DEATH(make("{y-M}"), "made of letters");
}

TEST(RelativeDateTimeFormatterTest, SpellsTheLargestUnitThatSeparatesTheDates) {
  RelativeDateTimeFormatter formatter;
  formatter.locale = Locale("en_US");
  // A GMT calendar keeps the result independent of the machine's own time zone.
  formatter.calendar = Calendar::named("gregorian")->withTimeZone(TimeZone::gmt());
  struct Case {
    double seconds;
    const char* text;
  };
  // Remainders are dropped: 90 s is 1 minute and 10 days is 1 week. Zero counts as future.
  const Case cases[] = {
      {-90, "1 minute ago"},        {3 * 3600 + 59, "in 3 hours"}, {-2 * 86400, "2 days ago"},
      {-10 * 86400, "1 week ago"},  {40 * 86400, "in 1 month"},    {0, "in 0 seconds"},
      {-400 * 86400, "1 year ago"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatter.localizedString(kInstant.addingTimeInterval(c.seconds), kInstant), c.text) << c.seconds;
  }
  formatter.dateTimeStyle = RelativeDateTimeFormatter::DateTimeStyle::named;
  EXPECT_EQ(formatter.localizedString(kInstant.addingTimeInterval(-86400), kInstant), "yesterday");
}

}  // namespace
