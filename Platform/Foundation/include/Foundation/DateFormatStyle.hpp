#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Calendar.hpp"
#include "Foundation/Date.hpp"
#include "Foundation/Locale.hpp"
#include "Foundation/TimeZone.hpp"

namespace Foundation {

// Where a formatted text stands, for its capitalisation.
enum class FormattingContext { unknown, dynamic, standalone, listItem, beginningOfSentence, middleOfSentence };

// A date format in a locale's own order and punctuation: either a date style
// and a time style, or a set of fields from which the locale makes its
// pattern (a skeleton of UTS 35 pattern letters, fields in the order added).
// An immutable value; formatting works with ICU and never fails.
class DateFormatStyle {
 public:
  enum class DateStyle { omitted, numeric, abbreviated, long_, complete };
  enum class TimeStyle { omitted, shortened, standard, complete };
  enum class WeekdayWidth { abbreviated, wide, narrow, short_ };                  // EEE, EEEE, EEEEE, EEEEEE
  enum class DayDigits { defaultDigits, twoDigits };                              // d, dd
  enum class MonthWidth { defaultDigits, twoDigits, abbreviated, wide, narrow };  // M, MM, MMM, MMMM, MMMMM
  enum class YearDigits { defaultDigits, twoDigits };                             // y, yy
  enum class WeekDigits { defaultDigits, twoDigits };                             // w, ww

  // A style without date and time styles and without fields: fields are
  // added with the builders below.
  DateFormatStyle(Locale locale, Calendar calendar, TimeZone timeZone,
                  FormattingContext context = FormattingContext::unknown)
      : locale_(std::move(locale)), calendar_(std::move(calendar)), timeZone_(std::move(timeZone)), context_(context) {}
  DateFormatStyle(DateStyle date, TimeStyle time, Locale locale, Calendar calendar, TimeZone timeZone,
                  FormattingContext context = FormattingContext::unknown)
      : DateFormatStyle(std::move(locale), std::move(calendar), std::move(timeZone), context) {
    dateStyle_ = date;
    timeStyle_ = time;
  }

  // Return a copy with one more field.
  DateFormatStyle weekday(WeekdayWidth width) const;
  DateFormatStyle day(DayDigits digits = DayDigits::defaultDigits) const;
  DateFormatStyle month(MonthWidth width) const;
  DateFormatStyle year(YearDigits digits = YearDigits::defaultDigits) const;
  DateFormatStyle weekOfYear(WeekDigits digits = WeekDigits::defaultDigits) const;

  // Return a copy with another locale, time zone or calendar.
  DateFormatStyle locale(Locale locale) const;
  DateFormatStyle timeZone(TimeZone zone) const;
  DateFormatStyle calendar(Calendar calendar) const;

  const std::optional<DateStyle>& dateStyle() const { return dateStyle_; }
  const std::optional<TimeStyle>& timeStyle() const { return timeStyle_; }
  // The fields added, as a skeleton ("EEEdMMM").
  const std::string& skeleton() const { return skeleton_; }
  const Locale& locale() const { return locale_; }
  const Calendar& calendar() const { return calendar_; }
  const TimeZone& timeZone() const { return timeZone_; }
  FormattingContext context() const { return context_; }

  // Formats with the date and time styles when set; else with the locale's
  // pattern for the fields; a style with neither formats as a numeric date
  // and a shortened time.
  std::string format(Date date) const;

  bool operator==(const DateFormatStyle&) const = default;

 private:
  DateFormatStyle adding(std::string_view letters) const;

  Locale locale_;
  Calendar calendar_;
  TimeZone timeZone_;
  FormattingContext context_;
  std::optional<DateStyle> dateStyle_;
  std::optional<TimeStyle> timeStyle_;
  std::string skeleton_;
};

// A date format with a fixed order: fields in braces, in UTS 35 pattern
// letters ("{y}-{MM}-{dd} {HH}.{mm}"), everything else literal text. An
// immutable value.
class DateVerbatimFormatStyle {
 public:
  // Stops the process when `format` is malformed (an unclosed or empty
  // brace, or a field that is not made of pattern letters): formats are
  // literals in code.
  DateVerbatimFormatStyle(std::string_view format, Locale locale, TimeZone timeZone, Calendar calendar);

  const std::string& format() const { return format_; }
  // The format as an ICU pattern, literals quoted.
  const std::string& pattern() const { return pattern_; }
  const Locale& locale() const { return locale_; }
  const TimeZone& timeZone() const { return timeZone_; }
  const Calendar& calendar() const { return calendar_; }

  std::string format(Date date) const;

  bool operator==(const DateVerbatimFormatStyle&) const = default;

 private:
  std::string format_;
  std::string pattern_;
  Locale locale_;
  TimeZone timeZone_;
  Calendar calendar_;
};

// The ISO 8601 date format: "2026-01-15T08:07:03Z" in its standard form (in
// GMT, with separators "-", "T" and ":", a time-zone offset without
// separator, "Z" for GMT). An immutable value.
class DateISO8601FormatStyle {
 public:
  enum class DateSeparator { dash, omitted };
  enum class DateTimeSeparator { standard, space };
  enum class TimeSeparator { colon, omitted };
  enum class TimeZoneSeparator { colon, omitted };

  DateISO8601FormatStyle() = default;

  DateISO8601FormatStyle dateSeparator(DateSeparator separator) const;
  DateISO8601FormatStyle dateTimeSeparator(DateTimeSeparator separator) const;
  DateISO8601FormatStyle timeSeparator(TimeSeparator separator) const;
  DateISO8601FormatStyle timeZoneSeparator(TimeZoneSeparator separator) const;
  DateISO8601FormatStyle includingFractionalSeconds(bool include) const;
  DateISO8601FormatStyle timeZone(TimeZone zone) const;

  const TimeZone& timeZone() const { return timeZone_; }

  // Years outside 0…9999 are written with as many digits as they need.
  std::string format(Date date) const;

  bool operator==(const DateISO8601FormatStyle&) const = default;

 private:
  DateSeparator dateSeparator_ = DateSeparator::dash;
  DateTimeSeparator dateTimeSeparator_ = DateTimeSeparator::standard;
  TimeSeparator timeSeparator_ = TimeSeparator::colon;
  TimeZoneSeparator timeZoneSeparator_ = TimeZoneSeparator::omitted;
  bool fractionalSeconds_ = false;
  TimeZone timeZone_ = TimeZone::gmt();
};

}  // namespace Foundation
