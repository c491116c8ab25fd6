#pragma once

#include <boost/describe/class.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TolvaneDesktopApp/PersonalData/CalendarEventStore.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The ten "calendars.*" requests. Stateless: each checks calendar access
// (full access to events; reminders follow the same check), never asks for
// it, and hands the work to `CalendarEventStore::shared()`, on whose actor
// every store object is used. Without access a read answers [] or null and
// logs one info record, without making the store; a write throws
// `CalendarsError::permissionDenied`.
namespace tolvane::PersonalData {

// --- Reads --------------------------------------------------------------------

struct CalendarsGetCalendarsHandler {
  static constexpr std::string_view method = "calendars.getCalendars";
  using Output = std::vector<CalendarEventStore::Calendar>;
  static Async<Output> handle(IPCComponent source);
};

struct CalendarsGetEventsHandler {
  struct Input {
    // Absent or null: no calendar is left out.
    std::optional<std::vector<std::string>> disabledCalendarIds;
    DateCodingStrategy::ISO8601String startDate;
    // Absent, null or empty: no end (the far future).
    std::optional<DateCodingStrategy::ISO8601StringOptional> endDate;
  };
  static constexpr std::string_view method = "calendars.getEvents";
  using Output = std::vector<CalendarEventStore::Event>;
  static Async<Output> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(CalendarsGetEventsHandler::Input, (), (disabledCalendarIds, startDate, endDate))

struct CalendarsGetEventHandler {
  struct Input {
    std::string id;
  };
  static constexpr std::string_view method = "calendars.getEvent";
  // Null only without access; a missing event is an error.
  using Output = std::optional<CalendarEventStore::Event>;
  static Async<Output> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(CalendarsGetEventHandler::Input, (), (id))

struct CalendarsGetRemindersHandler {
  struct Input {
    std::optional<std::vector<std::string>> disabledCalendarIds;
  };
  static constexpr std::string_view method = "calendars.getReminders";
  using Output = std::vector<CalendarEventStore::Reminder>;
  static Async<Output> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(CalendarsGetRemindersHandler::Input, (), (disabledCalendarIds))

struct CalendarsGetReminderHandler {
  struct Input {
    std::string id;
  };
  static constexpr std::string_view method = "calendars.getReminder";
  using Output = std::optional<CalendarEventStore::Reminder>;
  static Async<Output> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(CalendarsGetReminderHandler::Input, (), (id))

// --- Writes -------------------------------------------------------------------

struct CalendarsCreateEventHandler {
  struct Input {
    // Absent or null: the default calendar for new events.
    std::optional<std::string> calendarId;
    std::string title;
    DateCodingStrategy::ISO8601String startDate;
    DateCodingStrategy::ISO8601String endDate;
    // Absent: the store's default for a new event.
    std::optional<bool> isAllDay;
    std::optional<std::vector<CalendarEventStore::Participant>> attendees;
    std::optional<std::string> location;
    std::optional<std::string> notes;
  };
  static constexpr std::string_view method = "calendars.createEvent";
  using Output = CalendarEventStore::Event;
  static Async<Output> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(CalendarsCreateEventHandler::Input, (),
                      (calendarId, title, startDate, endDate, isAllDay, attendees, location, notes))

struct CalendarsEditEventHandler {
  // Every key but `id` may be absent or null, leaving the property as it
  // is; an empty date text counts as absent, an empty title or text is set.
  struct Input {
    std::string id;
    std::optional<std::string> title;
    std::optional<DateCodingStrategy::ISO8601StringOptional> startDate;
    std::optional<DateCodingStrategy::ISO8601StringOptional> endDate;
    std::optional<bool> isAllDay;
    std::optional<std::vector<CalendarEventStore::Participant>> attendees;
    std::optional<std::string> location;
    std::optional<std::string> notes;
    std::optional<CalendarEventStore::Span> span;
  };
  static constexpr std::string_view method = "calendars.editEvent";
  using Output = CalendarEventStore::Event;
  static Async<Output> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(CalendarsEditEventHandler::Input, (),
                      (id, title, startDate, endDate, isAllDay, attendees, location, notes, span))

struct CalendarsDeleteEventHandler {
  struct Input {
    std::string id;
    std::optional<CalendarEventStore::Span> span;
  };
  struct Output {
    std::string title;
  };
  static constexpr std::string_view method = "calendars.deleteEvent";
  static Async<Output> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(CalendarsDeleteEventHandler::Input, (), (id, span))
BOOST_DESCRIBE_STRUCT(CalendarsDeleteEventHandler::Output, (), (title))

struct CalendarsDeleteReminderHandler {
  struct Input {
    std::string id;
  };
  struct Output {
    std::string title;
  };
  static constexpr std::string_view method = "calendars.deleteReminder";
  static Async<Output> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(CalendarsDeleteReminderHandler::Input, (), (id))
BOOST_DESCRIBE_STRUCT(CalendarsDeleteReminderHandler::Output, (), (title))

struct CalendarsRespondToEventHandler {
  struct Input {
    std::string id;
    CalendarEventStore::Participant::Status status = CalendarEventStore::Participant::Status::pending;
  };
  static constexpr std::string_view method = "calendars.respondToEvent";
  using Output = CalendarEventStore::Event;
  static Async<Output> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(CalendarsRespondToEventHandler::Input, (), (id, status))

// Puts the ten handlers into their slots.
RequestHandlerSlots& replaceCalendarHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane::PersonalData
