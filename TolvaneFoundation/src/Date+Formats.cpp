/*
 * Builds the date formats used for display, logs and data exchange. Styles made through
 * localeStyle name the wanted fields and follow the user's locale, while the verbatim formats
 * spell out the exact layout, either with fixed POSIX names or with the user's own. ISO 8601
 * styles make up the last group. Each call returns a fresh value, so no state is shared between
 * callers.
 */
#include "TolvaneFoundation/Date+Formats.hpp"

namespace Foundation {

namespace {

using Style = DateFormatStyle;

// Starts from locale, calendar and time zone alone; callers chain the fields they want. The
// overload below takes ready-made date and time lengths instead, where `omitted` leaves that half
// out.
Style localeStyle() {
  return Style(Locale::autoupdatingCurrent(), Calendar::autoupdatingCurrent(), TimeZone::autoupdatingCurrent());
}
Style localeStyle(Style::DateStyle date, Style::TimeStyle time) {
  return Style(date, time, Locale::autoupdatingCurrent(), Calendar::autoupdatingCurrent(),
               TimeZone::autoupdatingCurrent());
}

// The fixed locale keeps month and weekday names the same whatever language the user has set. The
// time zone and calendar still come from the user, so the same instant can read differently on two
// machines.
DateVerbatimFormatStyle posixFormat(std::string_view format) {
  return DateVerbatimFormatStyle(format, Locale("en_US_POSIX"), TimeZone::autoupdatingCurrent(), Calendar::current());
}
// Same fixed layout as posixFormat, but names and day periods are in the user's language.
DateVerbatimFormatStyle userFormat(std::string_view format) {
  return DateVerbatimFormatStyle(format, Locale::autoupdatingCurrent(), TimeZone::autoupdatingCurrent(),
                                 Calendar::current());
}

}  // namespace

Style tovDate() { return localeStyle(Style::DateStyle::complete, Style::TimeStyle::omitted); }
Style tovDateMedium() { return localeStyle(Style::DateStyle::abbreviated, Style::TimeStyle::omitted); }
Style tovDateMediumTimeShort() { return localeStyle(Style::DateStyle::abbreviated, Style::TimeStyle::shortened); }
Style tovDateTimeShort() { return localeStyle(Style::DateStyle::complete, Style::TimeStyle::shortened); }
Style tovDateTime() { return localeStyle(Style::DateStyle::complete, Style::TimeStyle::standard); }
Style tovTimeShort() { return localeStyle(Style::DateStyle::omitted, Style::TimeStyle::shortened); }

Style tovWeekdayDayMonthShort() {
  return localeStyle().weekday(Style::WeekdayWidth::abbreviated).day().month(Style::MonthWidth::abbreviated);
}
// The `short_` weekday is narrower than the abbreviated one, in English "Tu" rather than "Tue",
// and the year keeps two digits.
Style tovWeekdayDayMonthYear() {
  return localeStyle()
      .weekday(Style::WeekdayWidth::short_)
      .day()
      .month(Style::MonthWidth::abbreviated)
      .year(Style::YearDigits::twoDigits);
}
Style tovDayMonthShort() { return localeStyle().day().month(Style::MonthWidth::abbreviated); }
Style tovDayMonth() { return localeStyle().day().month(Style::MonthWidth::wide); }
Style tovDayTwoDigits() { return localeStyle().day(Style::DayDigits::twoDigits); }
Style tovWeekdayShort() { return localeStyle().weekday(Style::WeekdayWidth::abbreviated); }
Style tovWeekday() { return localeStyle().weekday(Style::WeekdayWidth::wide); }
Style tovMonth() { return localeStyle().month(Style::MonthWidth::wide); }
Style tovMonthShort() { return localeStyle().month(Style::MonthWidth::abbreviated); }
Style tovMonthShortDay() { return localeStyle().month(Style::MonthWidth::abbreviated).day(); }
Style tovMonthShortYear() { return localeStyle().month(Style::MonthWidth::abbreviated).year(); }
Style tovMonthShortDayYear() { return localeStyle().month(Style::MonthWidth::abbreviated).day().year(); }
Style tovWeekdayShortDay() { return localeStyle().weekday(Style::WeekdayWidth::abbreviated).day(); }
Style tovWeekOfYear() { return localeStyle().weekOfYear(); }
Style tovYear() { return localeStyle().year(); }

// Padding month and day to two digits keeps the columns aligned and lets the text sort in date
// order while years have equal length.
DateVerbatimFormatStyle tovDashedYearMonthDate() { return posixFormat("{y}-{MM}-{dd}"); }
// Five past nine and seven seconds gives 09.05.07; no colons are used.
DateVerbatimFormatStyle tovDottedHoursMinutesSeconds() { return posixFormat("{HH}.{mm}.{ss}"); }
DateVerbatimFormatStyle tovDashedDateDottedTime() { return posixFormat("{y}-{MM}-{dd} {HH}.{mm}.{ss}"); }
DateVerbatimFormatStyle tovTimeWeekdayDate() { return posixFormat("{HH}:{mm} on {EEE} {d} {MMMM}, {y}"); }
// Unlike posixFormat, this also fixes the time zone to UTC and the calendar to ISO 8601, so
// records from different machines line up. Both dereferences rely on those names being known.
DateVerbatimFormatStyle tovLogTimestamp() {
  return DateVerbatimFormatStyle("{y}-{MM}-{dd} {HH}:{mm}:{ss}.{SSS}", Locale("en_US_POSIX"),
                                 *TimeZone::fromAbbreviation("UTC"), *Calendar::named("iso8601"));
}

DateVerbatimFormatStyle calculatorDateMonth() { return userFormat("{EEEE}, {d} {MMMM}"); }
// Carries the weekday and day as well, being calculatorDateMonth followed by the year.
DateVerbatimFormatStyle calculatorMonthYear() { return userFormat("{EEEE}, {d} {MMMM}, {y}"); }
// Uses the 12-hour clock, so the day period is needed to tell 9:05 in the morning from 9:05 in the
// evening.
DateVerbatimFormatStyle calculatorMonthTime() { return userFormat("{EEEE}, {d} {MMMM}, {h}:{mm} {aaaa}"); }
DateVerbatimFormatStyle calculatorTime() { return userFormat("{h}:{mm} {aaaa}"); }

DateISO8601FormatStyle tovIso8601() { return DateISO8601FormatStyle(); }
// Drops the separators within date, time and zone, so a time of 14:07:09 is written 140709.
DateISO8601FormatStyle tovSimpleISO8601() {
  return DateISO8601FormatStyle()
      .dateSeparator(DateISO8601FormatStyle::DateSeparator::omitted)
      .timeSeparator(DateISO8601FormatStyle::TimeSeparator::omitted)
      .timeZoneSeparator(DateISO8601FormatStyle::TimeZoneSeparator::omitted);
}
// Writes the time in the user's zone in place of the style's default one.
DateISO8601FormatStyle tovIso8601TimeZoneAware() {
  return DateISO8601FormatStyle().timeZone(TimeZone::autoupdatingCurrent());
}

}  // namespace Foundation
