/*
 * Holds the values passed between the store service and the object model, nested by value so that
 * a record stands alone without pointers to others. Nested types come first, since an optional
 * member needs its complete type. Each struct compares field by field and is followed by a
 * Boost.Describe list, through which generic code can walk its fields by name. A new field must be
 * added to that list by hand: left out, it still compiles and still counts in comparisons, but
 * reflection doesn't see it.
 */
#pragma once

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Date.hpp"

// The plain values that cross the store's seam: what the store service
// hands out and takes back, one record per platform object. The object
// model (`EKObjects.hpp`) is built over them. Numbers are the platform's.
namespace EventKit {

struct EKSourceRecord {
  std::string sourceIdentifier;
  std::string title;
  std::int64_t sourceType = 0;
  // The platform object's description text, which names the account.
  std::string descriptionText;
  // Compares the members in order and gives != as well. In records that hold doubles, a NaN makes
  // a record unequal even to itself.
  bool operator==(const EKSourceRecord&) const = default;
};
// The empty parentheses are the list of base classes. The macro has to stand in the struct's own
// namespace, where Boost.Describe looks it up by argument.
BOOST_DESCRIBE_STRUCT(EKSourceRecord, (), (sourceIdentifier, title, sourceType, descriptionText))

// A colour as its sRGB components, alpha last.
struct EKColorRecord {
  double red = 0;
  double green = 0;
  double blue = 0;
  // Opaque by default, so a colour filled in with only its three components is visible.
  double alpha = 1;
  bool operator==(const EKColorRecord&) const = default;
};
BOOST_DESCRIBE_STRUCT(EKColorRecord, (), (red, green, blue, alpha))

struct EKCalendarRecord {
  std::string calendarIdentifier;
  std::string title;
  // `EKEntityType`: 0 events, 1 reminders.
  std::int64_t entityType = 0;
  // A full copy of the source rather than its identifier, so no second query is needed to show the
  // account.
  std::optional<EKSourceRecord> source;
  std::optional<EKColorRecord> color;
  bool subscribed = false;
  bool operator==(const EKCalendarRecord&) const = default;
};
BOOST_DESCRIBE_STRUCT(EKCalendarRecord, (), (calendarIdentifier, title, entityType, source, color, subscribed))

struct EKParticipantRecord {
  // The texts are optional one by one: none means the store gave nothing, which differs from an
  // empty text.
  std::optional<std::string> uuid;
  std::optional<std::string> name;
  std::optional<std::string> firstName;
  std::optional<std::string> lastName;
  std::optional<std::string> emailAddress;
  // The participant's URL as text ("mailto:…" mostly).
  std::optional<std::string> url;
  std::int64_t participantRole = 0;
  std::int64_t participantStatus = 0;
  bool isCurrentUser = false;
  bool operator==(const EKParticipantRecord&) const = default;
};
BOOST_DESCRIBE_STRUCT(EKParticipantRecord, (),
                      (uuid, name, firstName, lastName, emailAddress, url, participantRole, participantStatus,
                       isCurrentUser))

struct EKLocationRecord {
  double latitude = 0;
  double longitude = 0;
  double altitude = 0;
  // Negative accuracies, course and speed mean "not valid" in CoreLocation. The defaults matter
  // because latitude 0 and longitude 0 are a real place: only the accuracy of -1 shows that no
  // position was set.
  double horizontalAccuracy = -1;
  double verticalAccuracy = -1;
  double course = -1;
  double speed = -1;
  Foundation::Date timestamp;
  bool operator==(const EKLocationRecord&) const = default;
};
BOOST_DESCRIBE_STRUCT(EKLocationRecord, (),
                      (latitude, longitude, altitude, horizontalAccuracy, verticalAccuracy, course, speed, timestamp))

struct EKStructuredLocationRecord {
  std::optional<std::string> title;
  // In metres around the position.
  double radius = 0;
  std::optional<EKLocationRecord> geoLocation;
  bool operator==(const EKStructuredLocationRecord&) const = default;
};
BOOST_DESCRIBE_STRUCT(EKStructuredLocationRecord, (), (title, radius, geoLocation))

struct EKAlarmRecord {
  // Set for an alarm at a fixed time; otherwise relativeOffset counts.
  std::optional<Foundation::Date> absoluteDate;
  double relativeOffset = 0;
  std::optional<std::string> emailAddress;
  std::optional<EKStructuredLocationRecord> structuredLocation;
  std::int64_t proximity = 0;
  std::int64_t type = 0;
  bool operator==(const EKAlarmRecord&) const = default;
};
BOOST_DESCRIBE_STRUCT(EKAlarmRecord, (),
                      (absoluteDate, relativeOffset, emailAddress, structuredLocation, proximity, type))

struct EKRecurrenceDayOfWeekRecord {
  // The defaults describe Sunday in every week.
  std::int64_t dayOfTheWeek = 1;
  std::int64_t weekNumber = 0;
  bool operator==(const EKRecurrenceDayOfWeekRecord&) const = default;
};
BOOST_DESCRIBE_STRUCT(EKRecurrenceDayOfWeekRecord, (), (dayOfTheWeek, weekNumber))

struct EKRecurrenceRuleRecord {
  std::int64_t frequency = 0;
  // Counts periods of the frequency, so 1 repeats in each period.
  std::int64_t interval = 1;
  // The end: a date, else a count; neither: no end.
  std::optional<Foundation::Date> endDate;
  // Optional here, while EKRecurrenceEnd holds a plain number, so a missing count has to become 0
  // on the way.
  std::optional<std::int64_t> occurrenceCount;
  // 0 leaves the first day unset. It matters when a weekly rule skips weeks: with interval 2 on
  // Sunday and Monday, it decides whether the two days fall in the same week.
  std::int64_t firstDayOfTheWeek = 0;
  // For this and the lists below, none means the rule doesn't narrow by that unit. An empty list
  // is a different value and compares unequal to none.
  std::optional<std::vector<EKRecurrenceDayOfWeekRecord>> daysOfTheWeek;
  std::optional<std::vector<std::int64_t>> daysOfTheMonth;
  std::optional<std::vector<std::int64_t>> daysOfTheYear;
  std::optional<std::vector<std::int64_t>> weeksOfTheYear;
  std::optional<std::vector<std::int64_t>> monthsOfTheYear;
  std::optional<std::vector<std::int64_t>> setPositions;
  bool operator==(const EKRecurrenceRuleRecord&) const = default;
};
BOOST_DESCRIBE_STRUCT(EKRecurrenceRuleRecord, (),
                      (frequency, interval, endDate, occurrenceCount, firstDayOfTheWeek, daysOfTheWeek, daysOfTheMonth,
                       daysOfTheYear, weeksOfTheYear, monthsOfTheYear, setPositions))

// Date components as a reminder holds them; a missing field is not set.
struct EKDateComponentsRecord {
  // Keep a missing field apart from zero: year, month and day without an hour is a whole day,
  // while hour 0 is midnight.
  std::optional<std::int64_t> year;
  std::optional<std::int64_t> month;
  std::optional<std::int64_t> day;
  std::optional<std::int64_t> hour;
  std::optional<std::int64_t> minute;
  std::optional<std::int64_t> second;
  // A time-zone identifier; none: UTC.
  std::optional<std::string> timeZone;
  bool operator==(const EKDateComponentsRecord&) const = default;
};
BOOST_DESCRIBE_STRUCT(EKDateComponentsRecord, (), (year, month, day, hour, minute, second, timeZone))

// One event or one occurrence of a recurring one.
struct EKEventRecord {
  // None until the store saved it.
  std::optional<std::string> eventIdentifier;
  std::optional<std::string> externalIdentifier;
  std::optional<EKCalendarRecord> calendar;
  std::optional<std::string> title;
  // The dates are optional because a new event starts from a default record and gets them later
  // through the setters.
  std::optional<Foundation::Date> startDate;
  std::optional<Foundation::Date> endDate;
  // Occurrences of one recurring event share its identifier on the platform, so this date is what
  // tells them apart.
  std::optional<Foundation::Date> occurrenceDate;
  bool allDay = false;
  std::optional<std::string> timeZone;
  // Free text, independent of the structured location below: EKEvent::setLocation() changes only
  // this one.
  std::optional<std::string> location;
  std::optional<EKStructuredLocationRecord> structuredLocation;
  // While an EKEvent holds the record, its participant objects are the current list, and this
  // field is brought up to date in the result of EKEvent::record().
  std::optional<std::vector<EKParticipantRecord>> attendees;
  std::optional<EKParticipantRecord> organizer;
  std::optional<std::string> notes;
  // `EKEventAvailability` (-1 not supported) and `EKEventStatus`.
  std::int64_t availability = -1;
  std::int64_t status = 0;
  std::optional<std::string> url;
  std::optional<std::vector<EKAlarmRecord>> alarms;
  std::optional<std::vector<EKRecurrenceRuleRecord>> recurrenceRules;
  bool operator==(const EKEventRecord&) const = default;
};
BOOST_DESCRIBE_STRUCT(EKEventRecord, (),
                      (eventIdentifier, externalIdentifier, calendar, title, startDate, endDate, occurrenceDate, allDay,
                       timeZone, location, structuredLocation, attendees, organizer, notes, availability, status, url,
                       alarms, recurrenceRules))

struct EKReminderRecord {
  // Not optional, unlike an event's identifier, and the only part of the record sent when a
  // reminder is removed.
  std::string calendarItemIdentifier;
  std::optional<std::string> externalIdentifier;
  std::optional<EKCalendarRecord> calendar;
  std::optional<std::string> title;
  std::optional<EKDateComponentsRecord> startDateComponents;
  std::optional<EKDateComponentsRecord> dueDateComponents;
  // Completion and its date are separate fields, and nothing in the struct keeps them in step, so
  // whoever fills the record must set both.
  bool completed = false;
  std::optional<Foundation::Date> completionDate;
  // 0 for none, otherwise from 1, the highest, to 9, the lowest, as in iCalendar.
  std::int64_t priority = 0;
  std::optional<std::string> timeZone;
  std::optional<std::string> location;
  std::optional<std::vector<EKParticipantRecord>> attendees;
  std::optional<std::string> notes;
  std::optional<std::string> url;
  std::optional<std::vector<EKAlarmRecord>> alarms;
  std::optional<std::vector<EKRecurrenceRuleRecord>> recurrenceRules;
  bool operator==(const EKReminderRecord&) const = default;
};
BOOST_DESCRIBE_STRUCT(EKReminderRecord, (),
                      (calendarItemIdentifier, externalIdentifier, calendar, title, startDateComponents,
                       dueDateComponents, completed, completionDate, priority, timeZone, location, attendees, notes,
                       url, alarms, recurrenceRules))

}  // namespace EventKit
