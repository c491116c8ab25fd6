#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "CoreLocation/CLLocation.hpp"
#include "EventKit/EKObjects.hpp"
#include "TolvaneDesktopApp/PersonalData/CalendarEventStore+Records.hpp"

// The calendar records made from the store's objects. None fails: a number
// outside the known ones gives an absent field or the named default. An
// item that lacks a value its record requires (an event without an
// identifier, title, calendar or dates; a reminder without title or
// calendar; a calendar without its account) gives no record. Stateless;
// they run wherever the store converts.
namespace tolvane::PersonalData::CalendarConversions {

using namespace CalendarRecords;  // NOLINT(google-build-using-namespace): the records are this header's vocabulary.

// --- The store's numbers ---------------------------------------------------------

std::optional<Participant::Role> role(std::int64_t number);
std::optional<Participant::Status> status(std::int64_t number);
// 0 (not set) and unknown numbers give sunday.
Weekday weekday(std::int64_t number);
// Unknown numbers give daily.
RecurrenceRule::Frequency frequency(std::int64_t number);
// Unknown numbers give alert; nothing gives sms.
Alarm::Method method(std::int64_t alarmType);
std::optional<Alarm::Proximity> proximity(std::int64_t number);
std::optional<Event::Availability> availability(std::int64_t number);
std::optional<Event::Status> eventStatus(std::int64_t number);
// 1 high, 5 medium, 9 low; others none.
std::optional<Reminder::Priority> priority(std::int64_t number);
std::optional<Source::SourceType> sourceType(std::int64_t number);

// The numbers the store takes back for a status and a role.
std::int64_t statusNumber(Participant::Status status);
std::int64_t roleNumber(Participant::Role role);

// --- The parts of items -------------------------------------------------------

GeoLocation geoLocation(const CoreLocation::CLLocation& location);
Location location(const EventKit::EKStructuredLocation& location);
Participant participant(const EventKit::EKParticipant& participant);
Alarm alarm(const EventKit::EKAlarm& alarm);
RecurrenceRule::RecurrenceEnd recurrenceEnd(const EventKit::EKRecurrenceEnd& end);
RecurrenceRule recurrenceRule(const EventKit::EKRecurrenceRule& rule);

// The instant the components name (in their zone, else UTC); none without a
// year, month and day or for a day the calendar does not have.
std::optional<Foundation::Date> date(const EventKit::EKDateComponentsRecord& components);
// All day without due components, and when they carry no hour, minute or
// second.
bool isAllDay(const std::optional<EventKit::EKDateComponentsRecord>& dueDateComponents);

// "#RRGGBB" of the calendar's colour; none without one, or when it does
// not convert.
std::optional<std::string> color(const EventKit::EKCalendar& calendar);

// The address of the event's account: the first current-user attendee's
// URL after its last "mailto:", else the first match of "mailto:(.+@.+)"
// (the quotes included) in the calendar source's description.
std::optional<std::string> accountAddress(const EventKit::EKEvent& event);

// --- Whole items ---------------------------------------------------------------

std::optional<Event> event(const EventKit::EKEvent& event);
std::optional<Reminder> reminder(const EventKit::EKReminder& reminder);
std::optional<Calendar> calendar(const EventKit::EKCalendar& calendar);

}  // namespace tolvane::PersonalData::CalendarConversions
