#pragma once

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/udisplaycontext.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>
#include <string_view>

#include "Foundation/Calendar.hpp"
#include "Foundation/Date.hpp"
#include "Foundation/DateFormatStyle.hpp"
#include "Foundation/Locale.hpp"
#include "Foundation/TimeZone.hpp"

// Conversions between the platform's values and ICU's objects, shared by the
// sources of this target only.
namespace Foundation::icu_support {

std::string utf8(const icu::UnicodeString& text);
inline icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// ICU counts milliseconds since 1970.
inline UDate udate(Date date) { return date.timeIntervalSince1970() * 1000.0; }
inline Date dateFromUDate(UDate value) { return Date::fromTimeIntervalSince1970(value / 1000.0); }

icu::Locale icuLocale(const Locale& locale);
std::unique_ptr<icu::TimeZone> icuTimeZone(const TimeZone& zone);
// A new ICU calendar with the calendar's settings, owned by the caller.
std::unique_ptr<icu::Calendar> icuCalendar(const Calendar& calendar);

// The capitalisation ICU applies in a formatting context.
UDisplayContext capitalization(FormattingContext context);

}  // namespace Foundation::icu_support
