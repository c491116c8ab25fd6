/*
 * Turns a Date into text in three ways: through ICU from styles or a field skeleton, through ICU
 * from a verbatim pattern, and by plain arithmetic for ISO 8601. The modifiers change a copy and
 * return it, so calls chain and the style they start from stays as it was. Both ICU paths tag the
 * locale with the calendar, build a new formatter and end in render, which installs calendar and
 * zone. A failure to build that formatter gives an empty string.
 */
#include "Foundation/DateFormatStyle.hpp"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/udisplaycontext.h>

#include <cmath>
#include <memory>

#include <fmt/format.h>

#include "Foundation/FatalError.hpp"
#include "ICUSupport.hpp"

namespace Foundation {

namespace {

icu::DateFormat::EStyle icuStyle(DateFormatStyle::DateStyle style) {
  switch (style) {
    case DateFormatStyle::DateStyle::omitted:
      return icu::DateFormat::kNone;
    case DateFormatStyle::DateStyle::numeric:
      return icu::DateFormat::kShort;
    case DateFormatStyle::DateStyle::abbreviated:
      return icu::DateFormat::kMedium;
    case DateFormatStyle::DateStyle::long_:
      return icu::DateFormat::kLong;
    case DateFormatStyle::DateStyle::complete:
      return icu::DateFormat::kFull;
  }
  return icu::DateFormat::kNone;
}

icu::DateFormat::EStyle icuStyle(DateFormatStyle::TimeStyle style) {
  switch (style) {
    case DateFormatStyle::TimeStyle::omitted:
      return icu::DateFormat::kNone;
    case DateFormatStyle::TimeStyle::shortened:
      return icu::DateFormat::kShort;
    case DateFormatStyle::TimeStyle::standard:
      return icu::DateFormat::kMedium;
    case DateFormatStyle::TimeStyle::complete:
      return icu::DateFormat::kFull;
  }
  return icu::DateFormat::kNone;
}

// The locale with the calendar's kind, so that ICU picks that calendar's
// patterns and names.
icu::Locale localeWithCalendar(const Locale& locale, const Calendar& calendar) {
  // The keyword only selects patterns and names; render must still install the matching calendar,
  // which computes the fields.
  icu::Locale result = icu_support::icuLocale(locale);
  UErrorCode status = U_ZERO_ERROR;
  result.setKeywordValue("calendar", calendar.identifier().c_str(), status);
  return result;
}

// Formats with `format`, using the calendar's settings in `zone`.
std::string render(icu::DateFormat& format, const Calendar& calendar, const TimeZone& zone, Date date) {
  // The zone goes into the calendar first, because adoptCalendar replaces the formatter's calendar
  // together with its zone. Both adopt calls take ownership, hence each release().
  auto icuCalendar = icu_support::icuCalendar(calendar);
  icuCalendar->adoptTimeZone(icu_support::icuTimeZone(zone).release());
  format.adoptCalendar(icuCalendar.release());
  icu::UnicodeString text;
  format.format(icu_support::udate(date), text);
  return icu_support::utf8(text);
}

}  // namespace

// Collects ICU skeleton letters. The order of the modifier calls does not decide the order in the
// text, since the pattern generator arranges the fields as the locale wants.
DateFormatStyle DateFormatStyle::adding(std::string_view letters) const {
  DateFormatStyle copy = *this;
  copy.skeleton_.append(letters);
  return copy;
}

DateFormatStyle DateFormatStyle::weekday(WeekdayWidth width) const {
  // Indexed by the enumerator's value, so the table must keep the order of WeekdayWidth and gain
  // an entry with each new width.
  static constexpr const char* kLetters[] = {"EEE", "EEEE", "EEEEE", "EEEEEE"};
  return adding(kLetters[static_cast<int>(width)]);
}
DateFormatStyle DateFormatStyle::day(DayDigits digits) const {
  return adding(digits == DayDigits::twoDigits ? "dd" : "d");
}
DateFormatStyle DateFormatStyle::month(MonthWidth width) const {
  // Indexed like the weekday table. One or two letters give a number, three or more a name; March
  // comes out in English as 3, 03, Mar, March and M.
  static constexpr const char* kLetters[] = {"M", "MM", "MMM", "MMMM", "MMMMM"};
  return adding(kLetters[static_cast<int>(width)]);
}
DateFormatStyle DateFormatStyle::year(YearDigits digits) const {
  return adding(digits == YearDigits::twoDigits ? "yy" : "y");
}
DateFormatStyle DateFormatStyle::weekOfYear(WeekDigits digits) const {
  return adding(digits == WeekDigits::twoDigits ? "ww" : "w");
}

DateFormatStyle DateFormatStyle::locale(Locale locale) const {
  DateFormatStyle copy = *this;
  copy.locale_ = std::move(locale);
  return copy;
}
DateFormatStyle DateFormatStyle::timeZone(TimeZone zone) const {
  DateFormatStyle copy = *this;
  copy.timeZone_ = std::move(zone);
  return copy;
}
DateFormatStyle DateFormatStyle::calendar(Calendar calendar) const {
  DateFormatStyle copy = *this;
  copy.calendar_ = std::move(calendar);
  return copy;
}

std::string DateFormatStyle::format(Date date) const {
  icu::Locale locale = localeWithCalendar(locale_, calendar_);
  std::unique_ptr<icu::DateFormat> format;
  // Styles win over the skeleton: once a date or time style is set, the collected letters are not
  // used.
  if (dateStyle_ || timeStyle_ || skeleton_.empty()) {
    // With nothing set, the result is a numeric date with a shortened time. With one style set,
    // the other part is omitted, so a long_ date alone becomes kLong with kNone.
    auto dateStyle = dateStyle_.value_or(skeleton_.empty() && !timeStyle_ ? DateStyle::numeric : DateStyle::omitted);
    auto timeStyle = timeStyle_.value_or(skeleton_.empty() && !dateStyle_ ? TimeStyle::shortened : TimeStyle::omitted);
    format.reset(icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle), locale));
  } else {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status)) return {};
    // Fits the skeleton to the locale's own patterns, so "yMMMd" can become "MMM d, y" in US
    // English.
    auto pattern = generator->getBestPattern(icu_support::unicode(skeleton_), status);
    if (U_FAILURE(status)) return {};
    format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    if (U_FAILURE(status)) return {};
  }
  // createDateTimeInstance reports failure by returning null, not through a status.
  if (!format) return {};
  UErrorCode status = U_ZERO_ERROR;
  format->setContext(icu_support::capitalization(context_), status);
  return render(*format, calendar_, timeZone_, date);
}

// Translates the brace syntax into an ICU pattern once, so that format() only has to apply
// pattern_. Letters in braces become fields and the rest is quoted: "{HH} o'clock {mm}" becomes
// "HH' o''clock 'mm".
DateVerbatimFormatStyle::DateVerbatimFormatStyle(std::string_view format, Locale locale, TimeZone timeZone,
                                                 Calendar calendar)
    : format_(format), locale_(std::move(locale)), timeZone_(std::move(timeZone)), calendar_(std::move(calendar)) {
  std::string literal;
  // Literal text goes in one quoted run with its apostrophes doubled. ICU
  // reads two apostrophes at the start of a run as an apostrophe outside
  // quotes, so leading apostrophes are written before the run instead.
  auto flushLiteral = [&] {
    std::size_t start = 0;
    while (start < literal.size() && literal[start] == '\'') {
      pattern_.append("''");
      ++start;
    }
    // Text made only of apostrophes is complete by now; an empty quoted run would add one more
    // apostrophe.
    if (start < literal.size()) {
      pattern_.push_back('\'');
      for (char c : std::string_view(literal).substr(start)) {
        if (c == '\'') pattern_.push_back('\'');
        pattern_.push_back(c);
      }
      pattern_.push_back('\'');
    }
    literal.clear();
  };
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '{') {
      precondition(format[i] != '}', "A verbatim date format has an unopened brace");
      literal.push_back(format[i]);
      continue;
    }
    auto close = format.find('}', i);
    // The second half of the check also refuses an empty field, as in "{}".
    precondition(close != std::string_view::npos && close > i + 1, "A verbatim date format has an unclosed brace");
    auto field = format.substr(i + 1, close - i - 1);
    for (char c : field) {
      precondition((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'), "A verbatim date field is made of letters");
    }
    // The text before the field must reach the pattern first, or the two would change places.
    flushLiteral();
    pattern_.append(field);
    i = close;
  }
  flushLiteral();
}

std::string DateVerbatimFormatStyle::format(Date date) const {
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat format(icu_support::unicode(pattern_), localeWithCalendar(locale_, calendar_), status);
  if (U_FAILURE(status)) return {};
  return render(format, calendar_, timeZone_, date);
}

DateISO8601FormatStyle DateISO8601FormatStyle::dateSeparator(DateSeparator separator) const {
  auto copy = *this;
  copy.dateSeparator_ = separator;
  return copy;
}
DateISO8601FormatStyle DateISO8601FormatStyle::dateTimeSeparator(DateTimeSeparator separator) const {
  auto copy = *this;
  copy.dateTimeSeparator_ = separator;
  return copy;
}
DateISO8601FormatStyle DateISO8601FormatStyle::timeSeparator(TimeSeparator separator) const {
  auto copy = *this;
  copy.timeSeparator_ = separator;
  return copy;
}
DateISO8601FormatStyle DateISO8601FormatStyle::timeZoneSeparator(TimeZoneSeparator separator) const {
  auto copy = *this;
  copy.timeZoneSeparator_ = separator;
  return copy;
}
DateISO8601FormatStyle DateISO8601FormatStyle::includingFractionalSeconds(bool include) const {
  auto copy = *this;
  copy.fractionalSeconds_ = include;
  return copy;
}
DateISO8601FormatStyle DateISO8601FormatStyle::timeZone(TimeZone zone) const {
  auto copy = *this;
  copy.timeZone_ = std::move(zone);
  return copy;
}

std::string DateISO8601FormatStyle::format(Date date) const {
  double seconds = date.timeIntervalSince1970();
  if (!std::isfinite(seconds)) return {};
  std::int64_t offset = timeZone_.secondsFromGMT(date);
  double local = std::floor(seconds) + static_cast<double>(offset);
  // Whole milliseconds, truncated, so that a text never shows a later time.
  auto milliseconds = static_cast<int>(std::floor((seconds - std::floor(seconds)) * 1000.0));
  // Just before a whole second the subtraction can round up to 1.0 and give 1000: -1e-20 has the
  // floor -1 and a difference of 1.0.
  if (milliseconds > 999) milliseconds = 999;
  // Keeps the conversion to an integer and the arithmetic below within 64 bits.
  if (std::fabs(local) > 1e15) return {};
  auto whole = static_cast<std::int64_t>(local);
  // Integer division rounds towards zero, so negative times are rounded down by hand. One second
  // before 1970, whole is -1, days is -1 and secondOfDay is 86399, which is 23:59:59.
  std::int64_t days = whole >= 0 ? whole / 86400 : -((-whole + 86399) / 86400);
  std::int64_t secondOfDay = whole - days * 86400;
  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  std::int64_t z = days + 719468;
  // Years run from March 1 here, which puts the leap day last, and 146097 days make an era of 400
  // years. Day 0 gives z 719468, era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306 and mp 10,
  // hence 1970-01-01.
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t dayOfEra = z - era * 146097;
  std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  std::int64_t mp = (5 * dayOfYear + 2) / 153;
  std::int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
  std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the March-based year, so they belong to the next civil year.
  std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

  const char* dateSeparator = dateSeparator_ == DateSeparator::dash ? "-" : "";
  const char* timeSeparator = timeSeparator_ == TimeSeparator::colon ? ":" : "";
  std::string text = fmt::format("{:04}{}{:02}{}{:02}{}{:02}{}{:02}{}{:02}", year, dateSeparator, month, dateSeparator,
                                 day, dateTimeSeparator_ == DateTimeSeparator::standard ? "T" : " ", secondOfDay / 3600,
                                 timeSeparator, secondOfDay / 60 % 60, timeSeparator, secondOfDay % 60);
  if (fractionalSeconds_) text += fmt::format(".{:03}", milliseconds);
  if (offset == 0) {
    text += "Z";
  } else {
    // The sign is written separately, so hours and minutes come from the magnitude: -12600 gives
    // -03:30. Odd seconds of an offset are not shown.
    std::int64_t magnitude = offset < 0 ? -offset : offset;
    text += fmt::format("{}{:02}{}{:02}", offset < 0 ? "-" : "+", magnitude / 3600,
                        timeZoneSeparator_ == TimeZoneSeparator::colon ? ":" : "", magnitude / 60 % 60);
  }
  return text;
}

namespace icu_support {

// Shared with RelativeDateTimeFormatter. For unknown and dynamic, ICU is asked for no change of
// case.
UDisplayContext capitalization(FormattingContext context) {
  switch (context) {
    case FormattingContext::unknown:
    case FormattingContext::dynamic:
      return UDISPCTX_CAPITALIZATION_NONE;
    case FormattingContext::standalone:
      return UDISPCTX_CAPITALIZATION_FOR_STANDALONE;
    case FormattingContext::listItem:
      return UDISPCTX_CAPITALIZATION_FOR_UI_LIST_OR_MENU;
    case FormattingContext::beginningOfSentence:
      return UDISPCTX_CAPITALIZATION_FOR_BEGINNING_OF_SENTENCE;
    case FormattingContext::middleOfSentence:
      return UDISPCTX_CAPITALIZATION_FOR_MIDDLE_OF_SENTENCE;
  }
  return UDISPCTX_CAPITALIZATION_NONE;
}

}  // namespace icu_support

}  // namespace Foundation
