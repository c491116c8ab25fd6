#pragma once

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Foundation/Date.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/URL.hpp"
#include "TolvaneDesktopApp/PersonalData/GeoLocation.hpp"
#include "TolvaneFoundation/DateCodingStrategy.hpp"
#include "TolvaneKit/Coding/Codable.hpp"

// The records of the calendar requests, as the pages and the backend read
// them: keys in field order; an optional field is left out when absent,
// except the dates held in the optional ISO 8601 wrapper, which are written
// as null. `CalendarEventStore` names them as its own (`CalendarEventStore::
// Event`). Plain values, free to cross threads.
namespace tolvane::PersonalData::CalendarRecords {

enum class Weekday : std::uint8_t { sunday, monday, tuesday, wednesday, thursday, friday, saturday };
// Which occurrences of a repeating event a change applies to.
enum class Span : std::uint8_t { single, future };

// An attendee or the organiser. Every field may be absent; read from JSON
// by the write requests.
struct Participant {
  // "required", "optional", "organizer", "non-participant".
  enum class Role : std::uint8_t { required, optional, organizer, nonParticipant };
  enum class Status : std::uint8_t { accepted, declined, tentative, delegated, completed, pending };
  std::optional<std::string> name;
  std::optional<std::string> email;
  std::optional<Role> role;
  std::optional<Status> status;
  std::optional<bool> isCurrentUser;
  bool operator==(const Participant&) const = default;
};
BOOST_DESCRIBE_STRUCT(Participant, (), (name, email, role, status, isCurrentUser))

// A structured location.
struct Location {
  std::optional<std::string> title;
  std::optional<GeoLocation> geoLocation;
  // Metres around the position.
  double radius = 0;
  bool operator==(const Location&) const = default;
};
BOOST_DESCRIBE_STRUCT(Location, (), (title, geoLocation, radius))

struct Alarm {
  enum class Method : std::uint8_t { alert, email, procedure, sms };
  enum class Proximity : std::uint8_t { enter, leave };
  // An absolute alarm's time, written as seconds since 2001 (the shared
  // encoder's standard date coding), not as ISO text.
  std::optional<Foundation::Date> date;
  // Seconds from the item's start; negative is before.
  std::optional<double> relativeOffset;
  Method method = Method::alert;
  std::optional<std::string> emailAddress;
  std::optional<Location> geoLocation;
  std::optional<Proximity> proximity;
  bool operator==(const Alarm&) const = default;
};
BOOST_DESCRIBE_STRUCT(Alarm, (), (date, relativeOffset, method, emailAddress, geoLocation, proximity))

struct RecurrenceRule {
  enum class Frequency : std::uint8_t { daily, weekly, monthly, yearly };
  struct DayOfWeek {
    Weekday day = Weekday::sunday;
    // The week of that day within the period; 0 stands for every week.
    std::optional<std::int64_t> occurrence;
    bool operator==(const DayOfWeek&) const = default;
  };
  // The end: a date, or a number of occurrences. Written as one bare value,
  // ISO text or an integer.
  struct RecurrenceEnd {
    struct EndDate {
      Foundation::Date date;
      bool operator==(const EndDate&) const = default;
    };
    struct OccurrenceCount {
      std::int64_t count = 0;
      bool operator==(const OccurrenceCount&) const = default;
    };
    std::variant<EndDate, OccurrenceCount> value;
    bool operator==(const RecurrenceEnd&) const = default;
  };
  Frequency frequency = Frequency::daily;
  std::int64_t interval = 1;
  std::optional<RecurrenceEnd> end;
  Weekday firstDayOfWeek = Weekday::sunday;
  std::optional<std::vector<DayOfWeek>> daysOfWeek;
  std::optional<std::vector<std::int64_t>> daysOfMonth;
  std::optional<std::vector<std::int64_t>> daysOfYear;
  std::optional<std::vector<std::int64_t>> weeksOfYear;
  std::optional<std::vector<std::int64_t>> monthsOfYear;
  std::optional<std::vector<std::int64_t>> positions;
  bool operator==(const RecurrenceRule&) const = default;
};
BOOST_DESCRIBE_STRUCT(RecurrenceRule::DayOfWeek, (), (day, occurrence))
BOOST_DESCRIBE_STRUCT(RecurrenceRule, (),
                      (frequency, interval, end, firstDayOfWeek, daysOfWeek, daysOfMonth, daysOfYear, weeksOfYear,
                       monthsOfYear, positions))

// One calendar event, or one occurrence of a recurring event.
struct Event {
  enum class Status : std::uint8_t { confirmed, tentative, canceled };
  enum class Availability : std::uint8_t { busy, free, tentative, unavailable };
  std::string id;
  std::string title;
  std::string calendarId;
  std::optional<std::string> calendarAccountEmail;
  std::optional<std::string> externalId;
  DateCodingStrategy::ISO8601String startDate;
  DateCodingStrategy::ISO8601String endDate;
  // The date at which the series places this occurrence, even when moved.
  DateCodingStrategy::ISO8601StringOptional occurrenceDate;
  bool isAllDay = false;
  std::optional<std::string> timezone;
  std::optional<std::string> location;
  std::optional<Location> geoLocation;
  // Absent when the store has no list; [] when its list is empty.
  std::optional<std::vector<Participant>> attendees;
  std::optional<Participant> organizer;
  std::optional<std::string> notes;
  std::optional<Availability> availability;
  std::optional<Status> status;
  std::optional<Foundation::URL> url;
  std::optional<std::vector<Alarm>> alarms;
  std::optional<std::vector<RecurrenceRule>> recurrenceRules;
  bool operator==(const Event&) const = default;
};
BOOST_DESCRIBE_STRUCT(Event, (),
                      (id, title, calendarId, calendarAccountEmail, externalId, startDate, endDate, occurrenceDate,
                       isAllDay, timezone, location, geoLocation, attendees, organizer, notes, availability, status,
                       url, alarms, recurrenceRules))

struct Reminder {
  enum class Priority : std::uint8_t { low, medium, high };
  std::string id;
  std::string title;
  std::string calendarId;
  std::optional<std::string> externalId;
  DateCodingStrategy::ISO8601StringOptional startDate;
  DateCodingStrategy::ISO8601StringOptional dueDate;
  bool isCompleted = false;
  DateCodingStrategy::ISO8601StringOptional completionDate;
  std::optional<Priority> priority;
  std::optional<std::string> timezone;
  std::optional<std::string> location;
  std::optional<std::vector<Participant>> attendees;
  std::optional<std::string> notes;
  std::optional<Foundation::URL> url;
  std::optional<std::vector<Alarm>> alarms;
  std::optional<std::vector<RecurrenceRule>> recurrenceRules;
  // True when the due date has no time of day, or there is none.
  bool isAllDay = false;
  bool operator==(const Reminder&) const = default;
};
BOOST_DESCRIBE_STRUCT(Reminder, (),
                      (id, title, calendarId, externalId, startDate, dueDate, isCompleted, completionDate, priority,
                       timezone, location, attendees, notes, url, alarms, recurrenceRules, isAllDay))

// The account that holds calendars.
struct Source {
  enum class SourceType : std::uint8_t { local, caldav, exchange, subscribed, icloud, birthdays };
  std::string id;
  std::string title;
  std::optional<SourceType> type;
  bool operator==(const Source&) const = default;
};
BOOST_DESCRIBE_STRUCT(Source, (), (id, title, type))

// One calendar or reminder list.
struct Calendar {
  std::string id;
  std::string title;
  Source source;
  // "#RRGGBB", upper case.
  std::optional<std::string> color;
  bool isSubscribed = false;
  bool operator==(const Calendar&) const = default;
};
BOOST_DESCRIBE_STRUCT(Calendar, (), (id, title, source, color, isSubscribed))

// The errors of the calendar store and its requests; each case's text is
// the reply's message.
class CalendarsError final : public Foundation::ErrorBase<CalendarsError> {
 public:
  enum class Case : std::uint8_t { permissionDenied, calendarNotFound, eventNotFound, reminderNotFound };
  explicit CalendarsError(Case value) : value_(value) {}
  Case value() const { return value_; }
  std::string typeName() const override { return "TolvaneDesktopApp.CalendarsError"; }
  std::int64_t errorCode() const override { return static_cast<std::int64_t>(value_); }
  std::optional<std::string> errorDescription() const override;
  bool operator==(const CalendarsError& other) const { return value_ == other.value_; }

 private:
  Case value_;
};

// --- Coding ---------------------------------------------------------------------

std::string_view rawValue(Weekday value);
std::optional<Weekday> fromRawValue(Tag<Weekday>, std::string_view text);
std::string_view rawValue(Span value);
std::optional<Span> fromRawValue(Tag<Span>, std::string_view text);
std::string_view rawValue(Participant::Role value);
std::optional<Participant::Role> fromRawValue(Tag<Participant::Role>, std::string_view text);
std::string_view rawValue(Participant::Status value);
std::optional<Participant::Status> fromRawValue(Tag<Participant::Status>, std::string_view text);
std::string_view rawValue(Alarm::Method value);
std::optional<Alarm::Method> fromRawValue(Tag<Alarm::Method>, std::string_view text);
std::string_view rawValue(Alarm::Proximity value);
std::optional<Alarm::Proximity> fromRawValue(Tag<Alarm::Proximity>, std::string_view text);
std::string_view rawValue(RecurrenceRule::Frequency value);
std::optional<RecurrenceRule::Frequency> fromRawValue(Tag<RecurrenceRule::Frequency>, std::string_view text);
std::string_view rawValue(Event::Status value);
std::optional<Event::Status> fromRawValue(Tag<Event::Status>, std::string_view text);
std::string_view rawValue(Event::Availability value);
std::optional<Event::Availability> fromRawValue(Tag<Event::Availability>, std::string_view text);
std::string_view rawValue(Reminder::Priority value);
std::optional<Reminder::Priority> fromRawValue(Tag<Reminder::Priority>, std::string_view text);
std::string_view rawValue(Source::SourceType value);
std::optional<Source::SourceType> fromRawValue(Tag<Source::SourceType>, std::string_view text);

// A recurrence end is written as a bare integer or ISO text (only written).
void encode(Encoder& encoder, const RecurrenceRule::RecurrenceEnd& value);

constexpr TypeNameDeclaration codingTypeName(Tag<Weekday>) {
  return {"TolvaneDesktopApp", "CalendarEventStore.Weekday"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<Span>) { return {"TolvaneDesktopApp", "CalendarEventStore.Span"}; }
constexpr TypeNameDeclaration codingTypeName(Tag<Participant>) {
  return {"TolvaneDesktopApp", "CalendarEventStore.Participant"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<Participant::Role>) {
  return {"TolvaneDesktopApp", "CalendarEventStore.Participant.Role"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<Participant::Status>) {
  return {"TolvaneDesktopApp", "CalendarEventStore.Participant.Status"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<Location>) {
  return {"TolvaneDesktopApp", "CalendarEventStore.Location"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<Alarm>) { return {"TolvaneDesktopApp", "CalendarEventStore.Alarm"}; }
constexpr TypeNameDeclaration codingTypeName(Tag<Alarm::Method>) {
  return {"TolvaneDesktopApp", "CalendarEventStore.Alarm.Method"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<Alarm::Proximity>) {
  return {"TolvaneDesktopApp", "CalendarEventStore.Alarm.Proximity"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<RecurrenceRule>) {
  return {"TolvaneDesktopApp", "CalendarEventStore.RecurrenceRule"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<RecurrenceRule::Frequency>) {
  return {"TolvaneDesktopApp", "CalendarEventStore.RecurrenceRule.Frequency"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<RecurrenceRule::DayOfWeek>) {
  return {"TolvaneDesktopApp", "CalendarEventStore.RecurrenceRule.DayOfWeek"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<RecurrenceRule::RecurrenceEnd>) {
  return {"TolvaneDesktopApp", "CalendarEventStore.RecurrenceRule.RecurrenceEnd"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<Event>) { return {"TolvaneDesktopApp", "CalendarEventStore.Event"}; }
constexpr TypeNameDeclaration codingTypeName(Tag<Event::Status>) {
  return {"TolvaneDesktopApp", "CalendarEventStore.Event.Status"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<Event::Availability>) {
  return {"TolvaneDesktopApp", "CalendarEventStore.Event.Availability"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<Reminder>) {
  return {"TolvaneDesktopApp", "CalendarEventStore.Reminder"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<Reminder::Priority>) {
  return {"TolvaneDesktopApp", "CalendarEventStore.Reminder.Priority"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<Source>) { return {"TolvaneDesktopApp", "CalendarEventStore.Source"}; }
constexpr TypeNameDeclaration codingTypeName(Tag<Source::SourceType>) {
  return {"TolvaneDesktopApp", "CalendarEventStore.Source.SourceType"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<Calendar>) {
  return {"TolvaneDesktopApp", "CalendarEventStore.Calendar"};
}

}  // namespace tolvane::PersonalData::CalendarRecords
