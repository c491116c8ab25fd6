#include <string_view>
#include <utility>

#include "Foundation/UUID.hpp"
#include "TolvaneDesktopApp/PersonalData/CalendarEventStore+Conversions.hpp"
#include "TolvaneDesktopApp/PersonalData/CalendarEventStore.hpp"

// The store's writes: each reads its item, changes only the fields named,
// and saves or removes it with the commit at once. Alarms, rules,
// availability, status, time zone, URL and structured location are never
// written, nor are reminders made or changed.
namespace tolvane::PersonalData {

namespace {

using CalendarRecords::CalendarsError;

EventKit::EKSpan ekSpan(std::optional<CalendarRecords::Span> span) {
  return span == CalendarRecords::Span::future ? EventKit::EKSpan::futureEvents : EventKit::EKSpan::thisEvent;
}

CalendarEventStore::Event savedRecord(const EventKit::EKEvent& event) {
  auto converted = CalendarConversions::event(event);
  // The store gave back an event the record cannot hold.
  if (!converted) throw CalendarsError(CalendarsError::Case::eventNotFound);
  return std::move(*converted);
}

// The first piece up to a space and the rest after it, leading spaces
// skipped; none for a name of spaces only.
std::optional<std::pair<std::string, std::string>> nameParts(std::string_view name) {
  auto start = name.find_first_not_of(' ');
  if (start == std::string_view::npos) return std::nullopt;
  name.remove_prefix(start);
  auto space = name.find(' ');
  if (space == std::string_view::npos || space + 1 == name.size()) {
    std::string word(name.substr(0, space));
    return std::pair{word, word};
  }
  return std::pair{std::string(name.substr(0, space)), std::string(name.substr(space + 1))};
}

// Sets the event's whole attendee list, unless a non-empty list gave no
// attendee at all: then the list stays as it was (nothing is lost to a
// missing attendee class). An empty list clears it.
void setAttendees(EventKit::EKEvent& event, const std::vector<CalendarRecords::Participant>& participants) {
  auto built = attendees(participants);
  if (built.empty() && !participants.empty()) return;
  event.setValueForKey(std::any(std::move(built)), "attendees");
}

}  // namespace

std::vector<std::shared_ptr<EventKit::EKParticipant>> attendees(const std::vector<CalendarRecords::Participant>& list) {
  std::vector<std::shared_ptr<EventKit::EKParticipant>> built;
  auto make = EventKit::classNamed("EKAttendee");
  if (!make) return built;
  for (const auto& participant : list) {
    auto object = make();
    if (!object) continue;
    object->setValueForKey(std::any(std::optional<std::string>(Foundation::UUID().uuidString())), "UUID");
    if (participant.name) {
      auto parts = nameParts(*participant.name);
      std::optional<std::string> first;
      std::optional<std::string> last;
      if (parts) {
        first = std::move(parts->first);
        last = std::move(parts->second);
      }
      object->setValueForKey(std::any(first), "firstName");
      object->setValueForKey(std::any(last), "lastName");
    }
    if (participant.email) object->setValueForKey(std::any(participant.email), "emailAddress");
    if (participant.role) {
      object->setValueForKey(std::any(CalendarConversions::roleNumber(*participant.role)), "participantRole");
    }
    if (participant.status) {
      object->setValueForKey(std::any(CalendarConversions::statusNumber(*participant.status)), "participantStatus");
    }
    if (auto attendee = std::dynamic_pointer_cast<EventKit::EKParticipant>(object))
      built.push_back(std::move(attendee));
  }
  return built;
}

Async<CalendarEventStore::Event> CalendarEventStore::createEvent(std::optional<std::string> calendarId,
                                                                 std::string title, Foundation::Date startDate,
                                                                 Foundation::Date endDate, std::optional<bool> isAllDay,
                                                                 std::optional<std::vector<Participant>> attendees,
                                                                 std::optional<std::string> location,
                                                                 std::optional<std::string> notes) {
  return actor_.isolated([this, calendarId = std::move(calendarId), title = std::move(title), startDate, endDate,
                          isAllDay, attendees = std::move(attendees), location = std::move(location),
                          notes = std::move(notes)]() -> Async<Event> {
    auto calendar = calendarId ? store_.calendarWithIdentifier(*calendarId) : store_.defaultCalendarForNewEvents();
    if (!calendar) throw CalendarsError(CalendarsError::Case::calendarNotFound);
    auto event = EventKit::eventWithEventStore(store_);
    event->setStartDate(startDate);
    event->setEndDate(endDate);
    event->setTitle(title);
    event->setCalendar(calendar);
    event->setNotes(notes);
    event->setLocation(location);
    if (isAllDay) event->setAllDay(*isAllDay);
    if (attendees) setAttendees(*event, *attendees);
    store_.saveEvent(*event, EventKit::EKSpan::thisEvent, true);
    co_return savedRecord(*event);
  });
}

Async<CalendarEventStore::Event> CalendarEventStore::editEvent(
    std::string id, std::optional<std::string> title, std::optional<Foundation::Date> startDate,
    std::optional<Foundation::Date> endDate, std::optional<bool> isAllDay,
    std::optional<std::vector<Participant>> attendees, std::optional<std::string> location,
    std::optional<std::string> notes, std::optional<Span> span) {
  return actor_.isolated([this, id = std::move(id), title = std::move(title), startDate, endDate, isAllDay,
                          attendees = std::move(attendees), location = std::move(location), notes = std::move(notes),
                          span]() -> Async<Event> {
    auto event = store_.eventWithIdentifier(id);
    if (!event) throw CalendarsError(CalendarsError::Case::eventNotFound);
    if (startDate) event->setStartDate(*startDate);
    if (endDate) event->setEndDate(*endDate);
    if (title) event->setTitle(*title);
    if (isAllDay) event->setAllDay(*isAllDay);
    if (location) event->setLocation(*location);
    if (notes) event->setNotes(*notes);
    if (attendees) setAttendees(*event, *attendees);
    store_.saveEvent(*event, ekSpan(span), true);
    co_return savedRecord(*event);
  });
}

Async<std::string> CalendarEventStore::deleteEvent(std::string id, std::optional<Span> span) {
  return actor_.isolated([this, id = std::move(id), span]() -> Async<std::string> {
    auto event = store_.eventWithIdentifier(id);
    if (!event) throw CalendarsError(CalendarsError::Case::eventNotFound);
    auto title = event->title().value_or("Untitled");
    store_.removeEvent(*event, ekSpan(span), true);
    co_return title;
  });
}

Async<CalendarEventStore::Event> CalendarEventStore::respondToEvent(std::string id, Participant::Status status) {
  return actor_.isolated([this, id = std::move(id), status]() -> Async<Event> {
    auto event = store_.eventWithIdentifier(id);
    if (!event || !event->attendees()) throw CalendarsError(CalendarsError::Case::eventNotFound);
    std::shared_ptr<EventKit::EKParticipant> user;
    for (const auto& attendee : *event->attendees()) {
      if (attendee && attendee->isCurrentUser()) {
        user = attendee;
        break;
      }
    }
    if (!user) throw CalendarsError(CalendarsError::Case::eventNotFound);
    user->setValueForKey(std::any(CalendarConversions::statusNumber(status)), "participantStatus");
    // An answer never spreads to the other occurrences.
    store_.saveEvent(*event, EventKit::EKSpan::thisEvent, true);
    co_return savedRecord(*event);
  });
}

Async<std::string> CalendarEventStore::deleteReminder(std::string id) {
  return actor_.isolated([this, id = std::move(id)]() -> Async<std::string> {
    auto reminder = std::dynamic_pointer_cast<EventKit::EKReminder>(store_.calendarItemWithIdentifier(id));
    if (!reminder) throw CalendarsError(CalendarsError::Case::reminderNotFound);
    auto title = reminder->title().value_or("Untitled");
    store_.removeReminder(*reminder, true);
    co_return title;
  });
}

}  // namespace tolvane::PersonalData
