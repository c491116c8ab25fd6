#pragma once

#include "Foundation/DateFormatStyle.hpp"

// The shared date format presets, so that the same kind of date reads the
// same everywhere. Each call builds a new style value; the user's locale,
// time zone and calendar are the auto-updating current ones (looked up when
// the style formats) unless a preset fixes them; "current" calendars of the
// fixed formats are taken when the style is built. Safe from any thread.
namespace Foundation {

// Locale styles: a date style and a time style.
DateFormatStyle tovDate();                 // complete date, no time
DateFormatStyle tovDateMedium();           // abbreviated date, no time
DateFormatStyle tovDateMediumTimeShort();  // abbreviated date, shortened time
DateFormatStyle tovDateTimeShort();        // complete date, shortened time
DateFormatStyle tovDateTime();             // complete date, standard time
DateFormatStyle tovTimeShort();            // no date, shortened time

// Locale styles made of fields, in the locale's order and punctuation.
DateFormatStyle tovWeekdayDayMonthShort();  // EEE d MMM
DateFormatStyle tovWeekdayDayMonthYear();   // EEEEEE d MMM yy
DateFormatStyle tovDayMonthShort();         // d MMM
DateFormatStyle tovDayMonth();              // d MMMM
DateFormatStyle tovDayTwoDigits();          // dd
DateFormatStyle tovWeekdayShort();          // EEE
DateFormatStyle tovWeekday();               // EEEE
DateFormatStyle tovMonth();                 // MMMM
DateFormatStyle tovMonthShort();            // MMM
DateFormatStyle tovMonthShortDay();         // MMM d
DateFormatStyle tovMonthShortYear();        // MMM y
DateFormatStyle tovMonthShortDayYear();     // MMM d y
DateFormatStyle tovWeekdayShortDay();       // EEE d
DateFormatStyle tovWeekOfYear();            // w
DateFormatStyle tovYear();                  // y

// Fixed formats in "en_US_POSIX" and the current time zone: "2026-01-15",
// "09.07.03", "2026-01-15 09.07.03", "09:07 on Thu 15 January, 2026".
DateVerbatimFormatStyle tovDashedYearMonthDate();
DateVerbatimFormatStyle tovDottedHoursMinutesSeconds();
DateVerbatimFormatStyle tovDashedDateDottedTime();
DateVerbatimFormatStyle tovTimeWeekdayDate();
// "2026-01-15 08:07:03.042": UTC and the ISO 8601 calendar, the same text
// for an instant whatever the user's settings.
DateVerbatimFormatStyle tovLogTimestamp();

// The calculator's long texts, in the user's locale.
DateVerbatimFormatStyle calculatorDateMonth();  // EEEE, d MMMM
DateVerbatimFormatStyle calculatorMonthYear();  // EEEE, d MMMM, y
DateVerbatimFormatStyle calculatorMonthTime();  // EEEE, d MMMM, h:mm aaaa
DateVerbatimFormatStyle calculatorTime();       // h:mm aaaa

// ISO 8601: the standard style ("2026-01-15T08:07:03Z"); without the date,
// time and time-zone separators ("20260115T080703Z"); in the user's current
// time zone ("2026-01-15T09:07:03+0100").
DateISO8601FormatStyle tovIso8601();
DateISO8601FormatStyle tovSimpleISO8601();
DateISO8601FormatStyle tovIso8601TimeZoneAware();

}  // namespace Foundation
