/*
 * Formats and parses dates with ICU's locale styles, and words the distance between two dates.
 * DateFormatter's string and date both go through makeFormat, which builds a new ICU formatter
 * from the current settings, so a changed setting takes effect at the next call. The relative
 * formatter picks a single unit with a calendar and leaves the wording to ICU. Failures come back
 * as an empty string or an empty optional.
 */
#include "Foundation/DateFormatter.hpp"

#include <unicode/datefmt.h>
#include <unicode/reldatefmt.h>

#include <memory>

#include "ICUSupport.hpp"

namespace Foundation {

namespace {

// The relative variants let ICU write words such as "yesterday" for near dates and use the plain
// style for the others. makeFormat asks for them only for the date half.
icu::DateFormat::EStyle icuStyle(DateFormatter::Style style, bool relative) {
  switch (style) {
    case DateFormatter::Style::none:
      return icu::DateFormat::kNone;
    case DateFormatter::Style::short_:
      return relative ? icu::DateFormat::kShortRelative : icu::DateFormat::kShort;
    case DateFormatter::Style::medium:
      return relative ? icu::DateFormat::kMediumRelative : icu::DateFormat::kMedium;
    case DateFormatter::Style::long_:
      return relative ? icu::DateFormat::kLongRelative : icu::DateFormat::kLong;
    case DateFormatter::Style::full:
      return relative ? icu::DateFormat::kFullRelative : icu::DateFormat::kFull;
  }
  return icu::DateFormat::kNone;
}

std::unique_ptr<icu::DateFormat> makeFormat(const DateFormatter& formatter) {
  icu::Locale locale = icu_support::icuLocale(formatter.locale());
  UErrorCode status = U_ZERO_ERROR;
  locale.setKeywordValue("calendar", formatter.calendar().identifier().c_str(), status);
  std::unique_ptr<icu::DateFormat> format(
      icu::DateFormat::createDateTimeInstance(icuStyle(formatter.dateStyle(), formatter.doesRelativeDateFormatting()),
                                              icuStyle(formatter.timeStyle(), false), locale));
  if (!format) return nullptr;
  auto calendar = icu_support::icuCalendar(formatter.calendar());
  // The zone has to be set before the calendar is handed over, since release() leaves the pointer
  // empty.
  calendar->adoptTimeZone(icu_support::icuTimeZone(formatter.timeZone()).release());
  format->adoptCalendar(calendar.release());
  return format;
}

UDateRelativeDateTimeFormatterStyle icuStyle(RelativeDateTimeFormatter::UnitsStyle style) {
  switch (style) {
    case RelativeDateTimeFormatter::UnitsStyle::full:
    case RelativeDateTimeFormatter::UnitsStyle::spellOut:
      return UDAT_STYLE_LONG;
    case RelativeDateTimeFormatter::UnitsStyle::short_:
      return UDAT_STYLE_SHORT;
    case RelativeDateTimeFormatter::UnitsStyle::abbreviated:
      return UDAT_STYLE_NARROW;
  }
  return UDAT_STYLE_LONG;
}

}  // namespace

std::string DateFormatter::string(Date date) const {
  auto format = makeFormat(*this);
  if (!format) return {};
  icu::UnicodeString text;
  format->format(icu_support::udate(date), text);
  return icu_support::utf8(text);
}

std::optional<Date> DateFormatter::date(std::string_view text) const {
  auto format = makeFormat(*this);
  if (!format) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  // Parsing begins at the start of the text and may stop before its end, so text after a readable
  // date is no failure.
  UDate value = format->parse(icu_support::unicode(text), status);
  if (U_FAILURE(status)) return std::nullopt;
  return icu_support::dateFromUDate(value);
}

std::optional<std::string> RelativeDateTimeFormatter::localizedString(Date date, Date reference) const {
  static constexpr std::pair<UCalendarDateFields, URelativeDateTimeUnit> kUnits[] = {
      {UCAL_YEAR, UDAT_REL_UNIT_YEAR},          {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
      {UCAL_WEEK_OF_MONTH, UDAT_REL_UNIT_WEEK}, {UCAL_DATE, UDAT_REL_UNIT_DAY},
      {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR},   {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
      {UCAL_SECOND, UDAT_REL_UNIT_SECOND},
  };
  // One calendar walks from the reference towards the date, unit by unit,
  // so that each difference counts what the larger units left.
  auto walker = icu_support::icuCalendar(calendar);
  UErrorCode status = U_ZERO_ERROR;
  walker->setTime(icu_support::udate(reference), status);
  // These values stand when no unit differs, so two equal dates are worded as 0 seconds.
  double offset = 0;
  URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
  for (const auto& [field, relativeUnit] : kUnits) {
    // The count is negative for a date before the reference. From January 1 12:00 to January 3
    // 13:00, year, month and week give 0 and day gives 2; the loop stops there and the remaining
    // hour is dropped.
    int32_t count = walker->fieldDifference(icu_support::udate(date), field, status);
    if (U_FAILURE(status)) return std::nullopt;
    if (count != 0) {
      offset = count;
      unit = relativeUnit;
      break;
    }
  }
  icu::RelativeDateTimeFormatter formatter(icu_support::icuLocale(locale), nullptr, icuStyle(unitsStyle),
                                           icu_support::capitalization(formattingContext), status);
  if (U_FAILURE(status)) return std::nullopt;
  icu::UnicodeString text;
  // For an offset of -1 day, format may write "yesterday" in English, where formatNumeric writes
  // "1 day ago".
  if (dateTimeStyle == DateTimeStyle::named) {
    formatter.format(offset, unit, text, status);
  } else {
    formatter.formatNumeric(offset, unit, text, status);
  }
  if (U_FAILURE(status)) return std::nullopt;
  return icu_support::utf8(text);
}

}  // namespace Foundation
