#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Date.hpp"
#include "Foundation/DateFormatter.hpp"

// Relative texts of dates: "Just now", "5m", "3 hours ago", "1 day ago",
// then the weekday, the day of the month or the year. "now" is a parameter
// (the current instant unless given) so that callers and tests can fix it;
// the calendar is the user's current one, read once per text.
namespace Foundation {

// A formatter of short relative texts. Its two settings are fixed when it
// is made (there is no other way to make one); reading a date from text
// always fails. Holds no other state: safe to share between threads.
class CustomRelativeDateTimeFormatter final : public DateFormatter {
 public:
  // `isShort` gives short unit texts ("now", "5m", "2h", "1d");
  // `showsYearOnly` gives older dates as their year alone.
  CustomRelativeDateTimeFormatter(bool isShort, bool showsYearOnly)
      : isShort_(isShort), showsYearOnly_(showsYearOnly) {}

  bool isShort() const { return isShort_; }
  bool showsYearOnly() const { return showsYearOnly_; }

  std::string string(Date date) const override { return string(date, Date::now()); }
  // The text of `date` seen from `now`: under a minute "now" (short), "Just
  // now" or "<n> seconds ago"; the same day "<n>m" / "<n> minutes ago" under
  // an hour, else "<n>h" / "<n> hours ago" (whole units of the distance, for
  // future instants too); yesterday "1d" / "1 day ago"; the same week the
  // weekday and day; the same year, or within 90 days, the month and day;
  // else the year alone or the month and year.
  std::string string(Date date, Date now) const;
  std::optional<Date> date(std::string_view) const override { return std::nullopt; }

 private:
  bool isShort_;
  bool showsYearOnly_;
};

// A new formatter with medium date and time styles and relative dates on.
DateFormatter relativeFullDate();
CustomRelativeDateTimeFormatter relativeDate(bool isShort, bool showsYearOnly);
// Short unit texts, years only.
CustomRelativeDateTimeFormatter relativeShortDate();
// Long unit texts, years only.
CustomRelativeDateTimeFormatter relativeCompactDate();

// "Today" when the date is today, "Yesterday" when it is yesterday, else
// `relativeDateTimeString(date, "Now", now)`.
std::string relativeDateString(Date date, Date now = Date::now());

// The date relative to now: `nowString` within a minute; the dashed date
// ("2026-01-15") beyond seven days; otherwise the platform's relative text
// ("3 hours ago", "in 2 days"), or the short relative formatter's when the
// platform gives none.
std::string relativeDateTimeString(Date date, std::string_view nowString, Date now = Date::now());

}  // namespace Foundation
