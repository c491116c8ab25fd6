#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EventKit/EKEventStore.hpp"
#include "Foundation/Date.hpp"
#include "TolvaneDesktopApp/PersonalData/CalendarEventStore+Records.hpp"
#include "TolvaneKit/Concurrency/Actor.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane::PersonalData {

// The one owner of the platform's calendar store in the application: every
// calendar request reads and writes through it. An actor of its own (not
// the main actor): each operation runs on its strand, one at a time, so the
// `EKEventStore` is only used there; the awaitable methods hop onto it and
// back. It never asks for access (the requests check it first) and keeps
// no cache. `shared()` is made once, on first use, and never destroyed.
class CalendarEventStore {
 public:
  using Event = CalendarRecords::Event;
  using Reminder = CalendarRecords::Reminder;
  using Calendar = CalendarRecords::Calendar;
  using Source = CalendarRecords::Source;
  using Alarm = CalendarRecords::Alarm;
  using Location = CalendarRecords::Location;
  using Participant = CalendarRecords::Participant;
  using RecurrenceRule = CalendarRecords::RecurrenceRule;
  using Weekday = CalendarRecords::Weekday;
  using Span = CalendarRecords::Span;

  CalendarEventStore();
  CalendarEventStore(const CalendarEventStore&) = delete;
  CalendarEventStore& operator=(const CalendarEventStore&) = delete;

  static CalendarEventStore& shared();
  // Whether `shared()` was made (tests of the requests that must not make it).
  static bool sharedExistsForTesting();

  // --- Reads ----------------------------------------------------------------------
  // The events of the range in the calendars not disabled, in the store's
  // order; none when the filter leaves no calendar.
  Async<std::vector<Event>> events(std::vector<std::string> disabledCalendarIds, Foundation::Date startDate,
                                   Foundation::Date endDate);
  // Throws the common error "Failed to fetch reminders." when the store's
  // fetch brings no list.
  Async<std::vector<Reminder>> reminders(std::vector<std::string> disabledCalendarIds);
  // The event calendars (never the reminder lists).
  Async<std::vector<Calendar>> calendars();
  // Throw `CalendarsError` eventNotFound / reminderNotFound.
  Async<Event> event(std::string id);
  Async<Reminder> reminder(std::string id);

  // --- Writes (CalendarEventStore+Writes.cpp) -------------------------------------
  Async<Event> createEvent(std::optional<std::string> calendarId, std::string title, Foundation::Date startDate,
                           Foundation::Date endDate, std::optional<bool> isAllDay,
                           std::optional<std::vector<Participant>> attendees, std::optional<std::string> location,
                           std::optional<std::string> notes);
  Async<Event> editEvent(std::string id, std::optional<std::string> title, std::optional<Foundation::Date> startDate,
                         std::optional<Foundation::Date> endDate, std::optional<bool> isAllDay,
                         std::optional<std::vector<Participant>> attendees, std::optional<std::string> location,
                         std::optional<std::string> notes, std::optional<Span> span);
  // Returns the title of what was deleted ("Untitled" without one).
  Async<std::string> deleteEvent(std::string id, std::optional<Span> span);
  Async<Event> respondToEvent(std::string id, Participant::Status status);
  Async<std::string> deleteReminder(std::string id);

  // On the strand: the calendars of the type that the disabled list leaves,
  // or none when it leaves none (the queries then answer nothing).
  std::optional<std::vector<std::shared_ptr<EventKit::EKCalendar>>> calendars(
      EventKit::EKEntityType type, const std::vector<std::string>& disabledCalendarIds) const;

 private:
  Actor actor_{"CalendarEventStore"};
  EventKit::EKEventStore store_;  // on actor_
};

// The attendee objects made from participants, in order, each through the
// platform's attendee class found by name and filled by key-value coding;
// a participant that gives no attendee is left out. Store strand.
std::vector<std::shared_ptr<EventKit::EKParticipant>> attendees(const std::vector<CalendarRecords::Participant>& list);

}  // namespace tolvane::PersonalData
