/*
 * Turns EventKit objects into the plain calendar records and the platform's numbers into
 * enumeration cases, with two functions going back from case to number. At the top, event(),
 * reminder() and calendar() first check the fields a record cannot do without and return none if
 * one is missing; then they copy the plain values and hand nested objects to the smaller
 * converters. A number without a case becomes none, except for weekdays, frequencies and alarm
 * methods, which fall back to a fixed case. The one state kept between calls is a compiled
 * pattern, built on first use by accountAddress().
 */
#include "TolvaneDesktopApp/PersonalData/CalendarEventStore+Conversions.hpp"

#include <unicode/gregocal.h>
#include <unicode/regex.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>
#include <utility>
#include <vector>

#include "Foundation/NoDestructor.hpp"
#include "TolvaneMacOSUtils/NSColor+Strings.hpp"

namespace tolvane::PersonalData::CalendarConversions {

// The numbers run from 1 in the order of the cases, which lets roleNumber() go back by adding 1.
// Zero and unlisted numbers give none.
std::optional<Participant::Role> role(std::int64_t number) {
  switch (number) {
    case 1:
      return Participant::Role::required;
    case 2:
      return Participant::Role::optional;
    case 3:
      return Participant::Role::organizer;
    case 4:
      return Participant::Role::nonParticipant;
    default:
      return std::nullopt;
  }
}

// A switch and not a cast, because the orders differ: pending is 1 here but the last case of the
// enumeration. statusNumber() is the inverse, so the two must change together.
std::optional<Participant::Status> status(std::int64_t number) {
  switch (number) {
    case 1:
      return Participant::Status::pending;
    case 2:
      return Participant::Status::accepted;
    case 3:
      return Participant::Status::declined;
    case 4:
      return Participant::Status::tentative;
    case 5:
      return Participant::Status::delegated;
    case 6:
      return Participant::Status::completed;
    default:
      // Unknown (0), in process (7) and newer numbers.
      return std::nullopt;
  }
}

// The platform counts from Sunday = 1, the enumeration from sunday = 0: 2 becomes 1, monday, and 7
// becomes 6, saturday. Sunday is also the answer for numbers out of range, so a rule with first
// day 0 reads as starting on Sunday.
Weekday weekday(std::int64_t number) {
  if (number < 2 || number > 7) return Weekday::sunday;
  return static_cast<Weekday>(number - 1);
}

// Both sides count from 0, so 3 casts straight to yearly. The range check comes first because a
// cast would let an unlisted number through as a value without a case; such numbers become daily.
RecurrenceRule::Frequency frequency(std::int64_t number) {
  if (number < 0 || number > 3) return RecurrenceRule::Frequency::daily;
  return static_cast<RecurrenceRule::Frequency>(number);
}

// Types 0 and 1, like unlisted numbers, end as alert. No number leads to the sms case.
Alarm::Method method(std::int64_t alarmType) {
  if (alarmType == 3) return Alarm::Method::email;
  if (alarmType == 2) return Alarm::Method::procedure;
  return Alarm::Method::alert;
}

// Zero, the platform's "none", gives no proximity, as do unlisted numbers.
std::optional<Alarm::Proximity> proximity(std::int64_t number) {
  if (number == 1) return Alarm::Proximity::enter;
  if (number == 2) return Alarm::Proximity::leave;
  return std::nullopt;
}

// The cast relies on the cases standing in the platform's order from 0: busy, free, tentative,
// unavailable. The platform's -1 for "not supported" fails the check and gives none.
std::optional<Event::Availability> availability(std::int64_t number) {
  if (number < 0 || number > 3) return std::nullopt;
  return static_cast<Event::Availability>(number);
}

// Shifted by one, as the platform keeps 0 for "no status": 1 becomes 0, confirmed, and 3 becomes
// 2, canceled.
std::optional<Event::Status> eventStatus(std::int64_t number) {
  if (number < 1 || number > 3) return std::nullopt;
  return static_cast<Event::Status>(number - 1);
}

// Exact matches only: 1, 5 and 9 have a case, while 0 and the numbers between, such as 3, give
// none.
std::optional<Reminder::Priority> priority(std::int64_t number) {
  if (number == 1) return Reminder::Priority::high;
  if (number == 5) return Reminder::Priority::medium;
  if (number == 9) return Reminder::Priority::low;
  return std::nullopt;
}

// Spelled out because the enumeration has its own order: exchange is 1 here but stands third among
// the cases, so a cast would mix up the sources.
std::optional<Source::SourceType> sourceType(std::int64_t number) {
  switch (number) {
    case 0:
      return Source::SourceType::local;
    case 1:
      return Source::SourceType::exchange;
    case 2:
      return Source::SourceType::caldav;
    case 3:
      return Source::SourceType::icloud;
    case 4:
      return Source::SourceType::subscribed;
    case 5:
      return Source::SourceType::birthdays;
    default:
      return std::nullopt;
  }
}

// Inverse of status(): accepted gives 2, and status(2) gives accepted again.
std::int64_t statusNumber(Participant::Status status) {
  switch (status) {
    case Participant::Status::pending:
      return 1;
    case Participant::Status::accepted:
      return 2;
    case Participant::Status::declined:
      return 3;
    case Participant::Status::tentative:
      return 4;
    case Participant::Status::delegated:
      return 5;
    case Participant::Status::completed:
      return 6;
  }
  // Reached only by a value outside the cases; 0 is the platform's unknown status, which status()
  // reads as none.
  return 0;
}

// Inverse of role(): organizer stands at index 2 and gives 3. Reordering the cases of the
// enumeration would break it without a compile error.
std::int64_t roleNumber(Participant::Role role) { return static_cast<std::int64_t>(role) + 1; }

// Every optional of the result is filled, so an unknown speed or course shows as a negative number
// and not as a missing value.
GeoLocation geoLocation(const CoreLocation::CLLocation& location) {
  GeoLocation converted;
  // The platform's negative markers of unknown values are passed on.
  converted.coords.accuracy = location.horizontalAccuracy();
  converted.coords.altitude = location.altitude();
  converted.coords.altitudeAccuracy = location.verticalAccuracy();
  converted.coords.latitude = location.coordinate().latitude;
  converted.coords.longitude = location.coordinate().longitude;
  converted.coords.speed = location.speed();
  converted.coords.heading = location.course();
  // Seconds to milliseconds: 1.5 s after 1970 becomes 1500.
  converted.timestamp = location.timestamp().timeIntervalSince1970() * 1000.0;
  return converted;
}

// A place without a position still converts: title and radius are kept and geoLocation stays
// unset.
Location location(const EventKit::EKStructuredLocation& location) {
  Location converted;
  converted.title = location.title();
  converted.radius = location.radius();
  if (auto position = location.geoLocation()) converted.geoLocation = geoLocation(*position);
  return converted;
}

Participant participant(const EventKit::EKParticipant& participant) {
  Participant converted;
  converted.name = participant.name();
  // The address is read by key as an untyped value. If it does not cast to a string, the email is
  // left unset and the participant is kept.
  if (auto email = Foundation::castValue<std::string>(participant.valueForKey("emailAddress"))) {
    converted.email = std::move(*email);
  }
  converted.role = role(participant.participantRole());
  converted.status = status(participant.participantStatus());
  converted.isCurrentUser = participant.isCurrentUser();
  return converted;
}

// The absolute date and the relative offset are both copied as the platform gives them; nothing
// here decides which of them applies.
Alarm alarm(const EventKit::EKAlarm& alarm) {
  Alarm converted;
  converted.date = alarm.absoluteDate();
  converted.relativeOffset = alarm.relativeOffset();
  converted.emailAddress = alarm.emailAddress();
  if (auto place = alarm.structuredLocation()) converted.geoLocation = location(*place);
  converted.proximity = proximity(alarm.proximity());
  converted.method = method(alarm.type());
  return converted;
}

// The end date decides: the occurrence count is read only when there is no date, so the result
// holds exactly one of the two.
RecurrenceRule::RecurrenceEnd recurrenceEnd(const EventKit::EKRecurrenceEnd& end) {
  if (end.endDate()) return {RecurrenceRule::RecurrenceEnd::EndDate{*end.endDate()}};
  return {RecurrenceRule::RecurrenceEnd::OccurrenceCount{end.occurrenceCount()}};
}

RecurrenceRule recurrenceRule(const EventKit::EKRecurrenceRule& rule) {
  RecurrenceRule converted;
  converted.frequency = frequency(rule.frequency());
  converted.interval = rule.interval();
  if (auto end = rule.recurrenceEnd()) converted.end = recurrenceEnd(*end);
  converted.firstDayOfWeek = weekday(rule.firstDayOfTheWeek());
  // An absent list leaves daysOfWeek unset, while an empty one becomes an empty list. Week numbers
  // pass through unchanged beside the mapped day.
  if (auto days = rule.daysOfTheWeek()) {
    std::vector<RecurrenceRule::DayOfWeek> list;
    list.reserve(days->size());
    for (const auto& day : *days) list.push_back({weekday(day.dayOfTheWeek()), day.weekNumber()});
    converted.daysOfWeek = std::move(list);
  }
  converted.daysOfMonth = rule.daysOfTheMonth();
  converted.daysOfYear = rule.daysOfTheYear();
  converted.weeksOfYear = rule.weeksOfTheYear();
  converted.monthsOfYear = rule.monthsOfTheYear();
  converted.positions = rule.setPositions();
  return converted;
}

// Gives the instant the components name in their own time zone, or none if they name no real date.
// Year, month and day must be present; a missing hour, minute or second counts as 0. With only
// 1970-01-02 and no zone the result is 86400 s after 1970.
std::optional<Foundation::Date> date(const EventKit::EKDateComponentsRecord& components) {
  if (!components.year || !components.month || !components.day) return std::nullopt;
  // An absent value passes, which matters for the time of day, where each part may be missing.
  auto inRange = [](const std::optional<std::int64_t>& value, std::int64_t low, std::int64_t high) {
    return !value || (*value >= low && *value <= high);
  };
  // Checked before the calendar sees them, so the later casts to 32 bits cannot cut a value.
  if (!inRange(components.year, 1, 9999) || !inRange(components.month, 1, 12) || !inRange(components.day, 1, 31) ||
      !inRange(components.hour, 0, 23) || !inRange(components.minute, 0, 59) || !inRange(components.second, 0, 60)) {
    return std::nullopt;
  }
  std::unique_ptr<icu::TimeZone> zone(
      icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(components.timeZone.value_or("UTC"))));
  // ICU does not fail on an unrecognised identifier but returns its "unknown" zone, which behaves
  // like GMT. Without this test a misspelt zone would give a wrong instant instead of none.
  if (*zone == icu::TimeZone::getUnknown()) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  // The calendar takes ownership of the zone, hence the release.
  icu::GregorianCalendar calendar(zone.release(), status);
  if (U_FAILURE(status)) return std::nullopt;
  // A lenient calendar would roll 30 February over into March. Strict, it reports an error from
  // getTime(), which ends in none below.
  calendar.setLenient(false);
  // A new calendar holds the current time; clearing it keeps the present milliseconds out of the
  // result.
  calendar.clear();
  // ICU counts months from 0, so January is passed as 0.
  calendar.set(static_cast<std::int32_t>(*components.year), static_cast<std::int32_t>(*components.month - 1),
               static_cast<std::int32_t>(*components.day), static_cast<std::int32_t>(components.hour.value_or(0)),
               static_cast<std::int32_t>(components.minute.value_or(0)),
               static_cast<std::int32_t>(components.second.value_or(0)));
  UDate millis = calendar.getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return Foundation::Date::fromTimeIntervalSince1970(millis / 1000.0);
}

// Tests whether the parts are present, not their values: a due time of 00:00 with hour 0 set is
// not all day. No due date at all counts as all day.
bool isAllDay(const std::optional<EventKit::EKDateComponentsRecord>& dueDateComponents) {
  if (!dueDateComponents) return true;
  return !dueDateComponents->hour && !dueDateComponents->minute && !dueDateComponents->second;
}

std::optional<std::string> color(const EventKit::EKCalendar& calendar) {
  auto color = calendar.color();
  if (!color) return std::nullopt;
  try {
    return NSColor::toHexString(*color);
  } catch (const Foundation::Error&) {
    // A colour that does not convert leaves the key out; the calendar stays.
    return std::nullopt;
  }
}

namespace {

// The last piece of `text` split at every "mailto:".
std::string afterLastMailto(const std::string& text) {
  constexpr std::string_view kPrefix = "mailto:";
  // Searching from the end gives the last piece: "mailto:a@b" becomes "a@b", and a text without
  // the prefix comes back whole. The match is case-sensitive.
  auto at = text.rfind(kPrefix);
  return at == std::string::npos ? text : text.substr(at + kPrefix.size());
}

// The account pattern, compiled once: compiling it for every event was a
// large share of a long calendar read. Never destroyed, as pool threads may
// read it while the process exits; matchers made from it are the callers'.
const std::unique_ptr<icu::RegexPattern>& accountPattern() {
  static const Foundation::NoDestructor<std::unique_ptr<icu::RegexPattern>> pattern([] {
    // The pattern holds its double quotes, as the description quotes the URL.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8("\"mailto:(.+@.+)\""), 0, status));
    // A failed compile is stored as null and not tried again; sourceAddress() then answers none on
    // each call.
    if (U_FAILURE(status)) compiled.reset();
    return compiled;
  }());
  return *pattern;
}

// Capture group 1 of the first match of the account pattern, or none.
std::optional<std::string> sourceAddress(const std::string& description) {
  const auto& pattern = accountPattern();
  if (!pattern) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  // The matcher reads `text` in place: it lives as long.
  auto text = icu::UnicodeString::fromUTF8(description);
  std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
  if (!matcher || U_FAILURE(status)) return std::nullopt;
  // No match is an ordinary outcome, for a source whose description quotes no mail address.
  if (!matcher->find(status) || U_FAILURE(status)) return std::nullopt;
  auto group = matcher->group(1, status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string address;
  group.toUTF8String(address);
  return address;
}

// Keeps an absent list apart from an empty one and drops null elements: three entries with one
// null give two, in their order.
template <class T, class S, class F>
std::optional<std::vector<T>> convertAll(const std::optional<std::vector<std::shared_ptr<S>>>& list, F convert) {
  if (!list) return std::nullopt;
  std::vector<T> converted;
  converted.reserve(list->size());
  for (const auto& element : *list) {
    if (element) converted.push_back(convert(*element));
  }
  return converted;
}

}  // namespace

// Looks first at the attendee who is the current user, then at the description of the calendar's
// source. None if neither yields an address.
std::optional<std::string> accountAddress(const EventKit::EKEvent& event) {
  if (const auto& attendees = event.attendees()) {
    for (const auto& attendee : *attendees) {
      if (!attendee || !attendee->isCurrentUser()) continue;
      // Only the first current-user attendee counts; its URL is final.
      if (auto url = attendee->URL()) return afterLastMailto(url->absoluteString());
      // Without a URL on that attendee the search stops and the calendar's source is asked; later
      // attendees are not tried.
      break;
    }
  }
  auto calendar = event.calendar();
  if (!calendar) return std::nullopt;
  auto source = calendar->source();
  if (!source || source->description().empty()) return std::nullopt;
  return sourceAddress(source->description());
}

std::optional<Event> event(const EventKit::EKEvent& event) {
  auto calendar = event.calendar();
  // These five are dereferenced or used below without further tests, so the check must stay ahead
  // of them.
  if (!event.eventIdentifier() || !event.title() || !calendar || !event.startDate() || !event.endDate()) {
    return std::nullopt;
  }
  Event converted;
  converted.id = *event.eventIdentifier();
  converted.title = *event.title();
  converted.calendarId = calendar->calendarIdentifier();
  converted.calendarAccountEmail = accountAddress(event);
  converted.externalId = event.calendarItemExternalIdentifier();
  converted.startDate = {*event.startDate()};
  converted.endDate = {*event.endDate()};
  converted.occurrenceDate = {event.occurrenceDate()};
  converted.isAllDay = event.isAllDay();
  converted.timezone = event.timeZone();
  converted.location = event.location();
  if (auto place = event.structuredLocation()) converted.geoLocation = location(*place);
  converted.attendees = convertAll<Participant>(event.attendees(), [](const auto& one) { return participant(one); });
  if (auto organizer = event.organizer()) converted.organizer = participant(*organizer);
  converted.notes = event.notes();
  converted.availability = availability(event.availability());
  converted.status = eventStatus(event.status());
  // A URL with empty text counts as no URL.
  if (auto url = event.URL(); url && !url->absoluteString().empty()) converted.url = std::move(*url);
  converted.alarms = convertAll<Alarm>(event.alarms(), [](const auto& one) { return alarm(one); });
  converted.recurrenceRules =
      convertAll<RecurrenceRule>(event.recurrenceRules(), [](const auto& one) { return recurrenceRule(one); });
  return converted;
}

// Only a title and a calendar are required; a reminder without dates is still converted.
std::optional<Reminder> reminder(const EventKit::EKReminder& reminder) {
  auto calendar = reminder.calendar();
  if (!reminder.title() || !calendar) return std::nullopt;
  Reminder converted;
  converted.id = reminder.calendarItemIdentifier();
  converted.title = *reminder.title();
  converted.calendarId = calendar->calendarIdentifier();
  converted.externalId = reminder.calendarItemExternalIdentifier();
  // Components that date() rejects give an empty date and do not drop the reminder.
  if (const auto& start = reminder.startDateComponents()) converted.startDate = {date(*start)};
  if (const auto& due = reminder.dueDateComponents()) converted.dueDate = {date(*due)};
  converted.isCompleted = reminder.isCompleted();
  converted.completionDate = {reminder.completionDate()};
  converted.priority = priority(reminder.priority());
  converted.timezone = reminder.timeZone();
  converted.location = reminder.location();
  converted.attendees = convertAll<Participant>(reminder.attendees(), [](const auto& one) { return participant(one); });
  converted.notes = reminder.notes();
  converted.url = reminder.URL();
  converted.alarms = convertAll<Alarm>(reminder.alarms(), [](const auto& one) { return alarm(one); });
  converted.recurrenceRules =
      convertAll<RecurrenceRule>(reminder.recurrenceRules(), [](const auto& one) { return recurrenceRule(one); });
  // Judged from the raw components, not from the converted due date, which no longer shows whether
  // a time was given.
  converted.isAllDay = isAllDay(reminder.dueDateComponents());
  return converted;
}

// A calendar without a source gives none, whereas an unlisted source type or a missing colour only
// leaves that value empty.
std::optional<Calendar> calendar(const EventKit::EKCalendar& calendar) {
  auto source = calendar.source();
  if (!source) return std::nullopt;
  Calendar converted;
  converted.id = calendar.calendarIdentifier();
  converted.title = calendar.title();
  converted.source = Source{source->sourceIdentifier(), source->title(), sourceType(source->sourceType())};
  converted.color = color(calendar);
  converted.isSubscribed = calendar.isSubscribed();
  return converted;
}

}  // namespace tolvane::PersonalData::CalendarConversions
