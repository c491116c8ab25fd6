/*
 * Turns a date and a reference moment into short relative texts, moving to calendar styles as the
 * distance grows. The formatter class picks its wording by elapsed seconds and by calendar day,
 * week and year, while the free functions try fixed words such as "Today" or the localized
 * formatter first. The compact form of the class is the fallback when that formatter gives no
 * text. Distances are absolute values in seconds, compared with the constants below.
 */
#include <cmath>
#include <cstdint>

#include "Foundation/Calendar.hpp"
#include "TolvaneFoundation/Date+Calendar.hpp"
#include "TolvaneFoundation/Date+Formats.hpp"
#include "TolvaneFoundation/DateFormatter+Relative.hpp"

namespace Foundation {

namespace {

constexpr double kMinute = 60;
constexpr double kHour = 3600;
constexpr double kWeek = 604'800;
constexpr double kNinetyDays = 7'776'000;

// The styles the relative texts use, made once: they hold the auto-updating
// locale and zone, so sharing them changes nothing.
const DateFormatStyle& weekdayShortDay() {
  static const DateFormatStyle style = tovWeekdayShortDay();
  return style;
}
const DateFormatStyle& monthShortDay() {
  static const DateFormatStyle style = tovMonthShortDay();
  return style;
}
const DateFormatStyle& year() {
  static const DateFormatStyle style = tovYear();
  return style;
}
const DateFormatStyle& monthShortYear() {
  static const DateFormatStyle style = tovMonthShortYear();
  return style;
}

// The whole count of `unit` in a magnitude that the caller has bounded
// (finite, below a day), so the conversion cannot leave the range.
std::int64_t wholeUnits(double magnitude, double unit) {
  return static_cast<std::int64_t>(std::floor(magnitude / unit));
}

}  // namespace

// The tests run from the narrowest span to the widest and the first match wins, so their order
// matters. The minute test comes before the day test: 23:59:50 seen at 00:00:10 gives "20 seconds
// ago" although the day has changed.
std::string CustomRelativeDateTimeFormatter::string(Date date, Date now) const {
  Calendar calendar = Calendar::current();
  double interval = date.timeIntervalSince(now);
  double magnitude = std::fabs(interval);
  if (magnitude < kMinute) {
    if (isShort_) return "now";
    std::int64_t seconds = wholeUnits(magnitude, 1);
    return seconds == 0 ? "Just now" : std::to_string(seconds) + " seconds ago";
  }
  if (calendar.isDate(date, now, Calendar::Component::day)) {
    if (magnitude < kHour) {
      return std::to_string(wholeUnits(magnitude, kMinute)) + (isShort_ ? "m" : " minutes ago");
    }
    return std::to_string(wholeUnits(magnitude, kHour)) + (isShort_ ? "h" : " hours ago");
  }
  // Yesterday is a calendar test, so 23:00 seen at 01:00 is "1d" after two hours.
  if (calendar.isDateInYesterday(date, now)) return isShort_ ? "1d" : "1 day ago";
  if (calendar.isDate(date, now, Calendar::Component::weekOfYear)) return weekdayShortDay().format(date);
  if (calendar.isDate(date, now, Calendar::Component::year)) return monthShortDay().format(date);
  // Reached only when the calendar years differ: late December seen in early January is under 90
  // days away and is still shown without its year.
  if (magnitude < kNinetyDays) return monthShortDay().format(date);
  return showsYearOnly_ ? year().format(date) : monthShortYear().format(date);
}

DateFormatter relativeFullDate() {
  DateFormatter formatter;
  formatter.setDateStyle(DateFormatter::Style::medium);
  formatter.setTimeStyle(DateFormatter::Style::medium);
  formatter.setDoesRelativeDateFormatting(true);
  return formatter;
}

CustomRelativeDateTimeFormatter relativeDate(bool isShort, bool showsYearOnly) {
  return CustomRelativeDateTimeFormatter(isShort, showsYearOnly);
}
CustomRelativeDateTimeFormatter relativeShortDate() { return CustomRelativeDateTimeFormatter(true, true); }
CustomRelativeDateTimeFormatter relativeCompactDate() { return CustomRelativeDateTimeFormatter(false, true); }

std::string relativeDateString(Date date, Date now) {
  Calendar calendar = Calendar::current();
  if (isToday(date, now, calendar)) return "Today";
  if (isYesterday(date, now, calendar)) return "Yesterday";
  // "Now" appears only for a date less than a minute away that is on neither day, such as 00:00:10
  // tomorrow seen at 23:59:50.
  return relativeDateTimeString(date, "Now", now);
}

std::string relativeDateTimeString(Date date, std::string_view nowString, Date now) {
  double magnitude = std::fabs(date.timeIntervalSince(now));
  if (magnitude < kMinute) return std::string(nowString);
  // Exactly 604,800 seconds still gets a relative text; anything beyond becomes a dashed date.
  if (magnitude > kWeek) return tovDashedYearMonthDate().format(date);
  RelativeDateTimeFormatter formatter;
  formatter.formattingContext = FormattingContext::standalone;
  if (auto text = formatter.localizedString(date, now)) return *text;
  return relativeCompactDate().string(date, now);
}

}  // namespace Foundation
