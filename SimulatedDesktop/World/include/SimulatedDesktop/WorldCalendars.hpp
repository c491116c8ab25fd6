#pragma once

#include <sys/types.h>

#include <boost/describe/class.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "EventKit/EKStoreRecords.hpp"
#include "Foundation/Date.hpp"
#include "SimulatedDesktop/WorldRequest.hpp"

namespace SimulatedDesktop {

class World;

// A refusal of the store: its `EKErrorDomain` code and text; code 0 is none.
struct CalendarStoreError {
  std::int64_t code = 0;
  std::string description;
  bool operator==(const CalendarStoreError&) const = default;
};
BOOST_DESCRIBE_STRUCT(CalendarStoreError, (), (code, description))

// A write's answer: the event as stored (a save), or the refusal.
struct CalendarStoreWriteReply {
  std::optional<EventKit::EKEventRecord> event;
  CalendarStoreError error;
  bool operator==(const CalendarStoreWriteReply&) const = default;
};
BOOST_DESCRIBE_STRUCT(CalendarStoreWriteReply, (), (event, error))

// An item by identifier: an event (a series' first occurrence) or a reminder.
struct CalendarStoreItem {
  std::optional<EventKit::EKEventRecord> event;
  std::optional<EventKit::EKReminderRecord> reminder;
  bool operator==(const CalendarStoreItem&) const = default;
};
BOOST_DESCRIBE_STRUCT(CalendarStoreItem, (), (event, reminder))

// The calendar store of the world: accounts, calendars of events and
// reminder lists, events (a recurring one as its first occurrence and an
// RFC 5545 rule, expanded in a range by libical, with its moved and removed
// occurrences), reminders and the default calendar for new events. A
// process reads events with full calendar access and reminders with full
// reminders access, and writes with full or write-only access; without it
// a read finds nothing, a fetch of reminders brings no list and a write is
// refused. Saves and removals are journaled by identifier and span only
// ("calendarItemSaved", "calendarItemRemoved"), never a title, note or
// place. Part of the `World`, on its queue (checked).
class WorldCalendars {
 public:
  // The most occurrences one series gives in one query: a bound on the walk
  // over a rule of a huge count or a far-away range.
  static constexpr std::size_t kMaximumOccurrences = 100000;

  explicit WorldCalendars(World& world);
  WorldCalendars(const WorldCalendars&) = delete;
  WorldCalendars& operator=(const WorldCalendars&) = delete;

  // --- Contents (seed and tests) ----------------------------------------------
  void addSource(EventKit::EKSourceRecord source);
  // A calendar of its source (which must be there first).
  void addCalendar(const EventKit::EKCalendarRecord& calendar, const std::string& sourceIdentifier);
  void setDefaultCalendar(std::string identifier);
  // An event of the calendar (by identifier); `rule` is an RRULE value
  // ("FREQ=WEEKLY;BYDAY=MO,WE"), checked by libical; false when the
  // calendar or the rule is not sound.
  bool addEvent(EventKit::EKEventRecord event, const std::string& calendarIdentifier,
                const std::optional<std::string>& rule);
  bool addReminder(EventKit::EKReminderRecord reminder, const std::string& calendarIdentifier);
  // Controls: the next save or removal is refused with this error; the
  // next reminder fetch brings no list.
  void failNextWrite(CalendarStoreError error);
  void failNextReminderFetch();
  std::size_t eventCount() const { return series_.size(); }
  std::size_t reminderCount() const { return reminders_.size(); }

  // --- What the platform's store asks, for process `pid` -----------------------
  std::vector<EventKit::EKCalendarRecord> calendars(pid_t pid, std::int64_t entityType) const;
  std::optional<EventKit::EKCalendarRecord> defaultCalendar(pid_t pid) const;
  std::vector<EventKit::EKEventRecord> events(pid_t pid, Foundation::Date start, Foundation::Date end,
                                              const std::optional<std::vector<std::string>>& calendars) const;
  std::optional<std::vector<EventKit::EKReminderRecord>> reminders(
      pid_t pid, const std::optional<std::vector<std::string>>& calendars);
  CalendarStoreItem item(pid_t pid, const std::string& identifier) const;
  CalendarStoreWriteReply saveEvent(pid_t pid, EventKit::EKEventRecord event, std::int64_t span);
  CalendarStoreWriteReply removeEvent(pid_t pid, const EventKit::EKEventRecord& event, std::int64_t span);
  CalendarStoreWriteReply removeReminder(pid_t pid, const std::string& identifier);

 private:
  struct Series {
    EventKit::EKEventRecord first;  // the first occurrence, its identifier and calendar
    std::optional<std::string> rule;
    std::map<double, EventKit::EKEventRecord> moved;  // by occurrence date
    std::set<double> removed;                         // occurrence dates
  };

  void checkOnQueue() const;
  bool reads(pid_t pid, std::int64_t entityType) const;
  bool writes(pid_t pid) const;
  std::optional<EventKit::EKCalendarRecord> calendarRecord(const std::string& identifier) const;
  // The event as the platform hands it out: its calendar, rule and URLs
  // filled in.
  EventKit::EKEventRecord published(const Series& series, EventKit::EKEventRecord occurrence) const;
  std::optional<CalendarStoreError> takeScriptedFailure();
  void journal(pid_t pid, bool saved, const std::string& identifier, std::int64_t span);

  World& world_;
  std::map<std::string, EventKit::EKSourceRecord, std::less<>> sources_;
  // Calendar records (their sources filled in), in the order added.
  std::vector<EventKit::EKCalendarRecord> calendars_;
  std::optional<std::string> defaultCalendar_;
  std::map<std::string, Series, std::less<>> series_;
  std::vector<std::string> seriesOrder_;
  std::map<std::string, EventKit::EKReminderRecord, std::less<>> reminders_;
  std::vector<std::string> reminderOrder_;
  std::optional<CalendarStoreError> failNextWrite_;
  bool failNextReminderFetch_ = false;
  std::uint64_t nextIdentifier_ = 1;
};

// --- The seed's calendars ("calendars") -------------------------------------------

struct SeedCalendar {
  std::string id;
  std::string title;
  std::string source;
  // 0 events, 1 reminders.
  std::int64_t entityType = 0;
  std::optional<EventKit::EKColorRecord> color;
  std::optional<bool> subscribed;
};
BOOST_DESCRIBE_STRUCT(SeedCalendar, (), (id, title, source, entityType, color, subscribed))

// An event; dates are RFC 5545 UTC text ("20240101T090000Z").
struct SeedCalendarEvent {
  std::string id;
  std::string calendar;
  std::string title;
  std::string start;
  std::string end;
  std::optional<bool> allDay;
  std::optional<std::string> timeZone;
  std::optional<std::string> location;
  std::optional<std::string> notes;
  std::optional<std::string> url;
  std::optional<std::string> externalId;
  std::optional<std::int64_t> availability;
  std::optional<std::int64_t> status;
  std::optional<std::string> rrule;
  std::optional<std::vector<EventKit::EKParticipantRecord>> attendees;
  std::optional<EventKit::EKParticipantRecord> organizer;
  std::optional<std::vector<EventKit::EKAlarmRecord>> alarms;
  std::optional<EventKit::EKStructuredLocationRecord> structuredLocation;
};
BOOST_DESCRIBE_STRUCT(SeedCalendarEvent, (),
                      (id, calendar, title, start, end, allDay, timeZone, location, notes, url, externalId,
                       availability, status, rrule, attendees, organizer, alarms, structuredLocation))

struct SeedReminder {
  std::string id;
  std::string calendar;
  std::string title;
  std::optional<EventKit::EKDateComponentsRecord> start;
  std::optional<EventKit::EKDateComponentsRecord> due;
  std::optional<bool> completed;
  std::optional<std::int64_t> priority;
  std::optional<std::string> notes;
};
BOOST_DESCRIBE_STRUCT(SeedReminder, (), (id, calendar, title, start, due, completed, priority, notes))

struct SeedCalendars {
  std::optional<std::vector<EventKit::EKSourceRecord>> sources;
  std::optional<std::vector<SeedCalendar>> calendars;
  std::optional<std::string> defaultCalendar;
  std::optional<std::vector<SeedCalendarEvent>> events;
  std::optional<std::vector<SeedReminder>> reminders;
};
BOOST_DESCRIBE_STRUCT(SeedCalendars, (), (sources, calendars, defaultCalendar, events, reminders))

// What is wrong with the seed's calendars ("events[1].rrule", what), or
// nothing.
struct CalendarsSeedFault {
  std::string where;
  std::string what;
};
std::optional<CalendarsSeedFault> calendarsSeedFault(const SeedCalendars& seed);
// Adds the seed's calendars (checked first); on the world's queue.
void applyCalendarsSeed(World& world, const SeedCalendars& seed);

// --- The requests -------------------------------------------------------------------

struct CalendarStoreCalendars {
  static constexpr std::string_view kName = "calendarStoreCalendars";
  using Reply = std::vector<EventKit::EKCalendarRecord>;
  pid_t pid = 0;
  std::int64_t entityType = 0;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(CalendarStoreCalendars, (), (pid, entityType))

struct CalendarStoreDefaultCalendar {
  static constexpr std::string_view kName = "calendarStoreDefaultCalendar";
  using Reply = std::optional<EventKit::EKCalendarRecord>;
  pid_t pid = 0;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(CalendarStoreDefaultCalendar, (), (pid))

struct CalendarStoreEvents {
  static constexpr std::string_view kName = "calendarStoreEvents";
  using Reply = std::vector<EventKit::EKEventRecord>;
  pid_t pid = 0;
  Foundation::Date start;
  Foundation::Date end;
  std::optional<std::vector<std::string>> calendars;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(CalendarStoreEvents, (), (pid, start, end, calendars))

struct CalendarStoreReminders {
  static constexpr std::string_view kName = "calendarStoreReminders";
  using Reply = std::optional<std::vector<EventKit::EKReminderRecord>>;
  pid_t pid = 0;
  std::optional<std::vector<std::string>> calendars;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(CalendarStoreReminders, (), (pid, calendars))

struct CalendarStoreFindItem {
  static constexpr std::string_view kName = "calendarStoreFindItem";
  using Reply = CalendarStoreItem;
  pid_t pid = 0;
  std::string identifier;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(CalendarStoreFindItem, (), (pid, identifier))

struct CalendarStoreSaveEvent {
  static constexpr std::string_view kName = "calendarStoreSaveEvent";
  using Reply = CalendarStoreWriteReply;
  pid_t pid = 0;
  EventKit::EKEventRecord event;
  std::int64_t span = 0;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(CalendarStoreSaveEvent, (), (pid, event, span))

struct CalendarStoreRemoveEvent {
  static constexpr std::string_view kName = "calendarStoreRemoveEvent";
  using Reply = CalendarStoreWriteReply;
  pid_t pid = 0;
  EventKit::EKEventRecord event;
  std::int64_t span = 0;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(CalendarStoreRemoveEvent, (), (pid, event, span))

struct CalendarStoreRemoveReminder {
  static constexpr std::string_view kName = "calendarStoreRemoveReminder";
  using Reply = CalendarStoreWriteReply;
  pid_t pid = 0;
  std::string identifier;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(CalendarStoreRemoveReminder, (), (pid, identifier))

// Registers the requests with the world's table.
void addCalendarsRequests(WorldRequestTable& table);

}  // namespace SimulatedDesktop
