#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Calendar.hpp"
#include "Foundation/Date.hpp"
#include "Foundation/DateFormatStyle.hpp"
#include "Foundation/Locale.hpp"
#include "Foundation/TimeZone.hpp"

namespace Foundation {

// A formatter between dates and texts by date and time styles, optionally
// relative ("Today", "Yesterday"). Subclasses may replace both directions.
// Not for sharing between threads while its settings change; formatting
// itself keeps no state.
class DateFormatter {
 public:
  enum class Style { none, short_, medium, long_, full };

  DateFormatter() = default;
  virtual ~DateFormatter() = default;
  DateFormatter(const DateFormatter&) = default;
  DateFormatter& operator=(const DateFormatter&) = default;

  Style dateStyle() const { return dateStyle_; }
  void setDateStyle(Style style) { dateStyle_ = style; }
  Style timeStyle() const { return timeStyle_; }
  void setTimeStyle(Style style) { timeStyle_ = style; }
  // With relative formatting, days near today are named ("Today").
  bool doesRelativeDateFormatting() const { return relative_; }
  void setDoesRelativeDateFormatting(bool relative) { relative_ = relative; }
  const Locale& locale() const { return locale_; }
  void setLocale(Locale locale) { locale_ = std::move(locale); }
  const TimeZone& timeZone() const { return timeZone_; }
  void setTimeZone(TimeZone zone) { timeZone_ = std::move(zone); }
  const Calendar& calendar() const { return calendar_; }
  void setCalendar(Calendar calendar) { calendar_ = std::move(calendar); }

  // Returns the text of `date` in the styles; relative formatting names the
  // days around the moment of formatting.
  virtual std::string string(Date date) const;
  // Reads a date in the styles; nothing when the text is not one.
  virtual std::optional<Date> date(std::string_view text) const;

 private:
  Style dateStyle_ = Style::none;
  Style timeStyle_ = Style::none;
  bool relative_ = false;
  Locale locale_ = Locale::autoupdatingCurrent();
  TimeZone timeZone_ = TimeZone::autoupdatingCurrent();
  Calendar calendar_ = Calendar::autoupdatingCurrent();
};

// Describes how far a date lies from another in the largest unit that
// separates them ("3 hours ago", "in 2 days", "1 week ago"). A value; its
// formatting keeps no state.
class RelativeDateTimeFormatter {
 public:
  // Numeric always counts ("1 day ago"); named uses names where the locale
  // has them ("yesterday").
  enum class DateTimeStyle { numeric, named };
  enum class UnitsStyle { full, spellOut, short_, abbreviated };

  DateTimeStyle dateTimeStyle = DateTimeStyle::numeric;
  UnitsStyle unitsStyle = UnitsStyle::full;
  FormattingContext formattingContext = FormattingContext::unknown;
  Locale locale = Locale::autoupdatingCurrent();
  Calendar calendar = Calendar::autoupdatingCurrent();

  // The text for `date` seen from `reference`: the calendar's difference in
  // years, months, weeks, days, hours, minutes and seconds, of which the
  // first that is not zero is spelled; nothing when ICU fails.
  std::optional<std::string> localizedString(Date date, Date reference) const;
};

}  // namespace Foundation
