#include "TolvaneDesktopApp/PersonalData/CalendarEventStore.hpp"

#include <atomic>
#include <unordered_set>
#include <utility>

#include "Foundation/NoDestructor.hpp"
#include "TolvaneDesktopApp/PersonalData/CalendarEventStore+Conversions.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneLog/CommonError.hpp"

namespace tolvane::PersonalData {

namespace {

std::atomic<bool>& sharedMade() {
  static std::atomic<bool> made{false};
  return made;
}

using ReminderObjects = std::vector<std::shared_ptr<EventKit::EKReminder>>;

}  // namespace

CalendarEventStore::CalendarEventStore() = default;

CalendarEventStore& CalendarEventStore::shared() {
  // Made once, thread-safely; never destroyed, as pool threads may still
  // call it while the process exits.
  static Foundation::NoDestructor<CalendarEventStore> store;
  sharedMade().store(true);
  return *store;
}

bool CalendarEventStore::sharedExistsForTesting() { return sharedMade().load(); }

std::optional<std::vector<std::shared_ptr<EventKit::EKCalendar>>> CalendarEventStore::calendars(
    EventKit::EKEntityType type, const std::vector<std::string>& disabledCalendarIds) const {
  actor_.preconditionIsolated();
  // A set, so that a long disabled list costs no more than its length.
  const std::unordered_set<std::string> disabled(disabledCalendarIds.begin(), disabledCalendarIds.end());
  std::vector<std::shared_ptr<EventKit::EKCalendar>> kept;
  for (auto& calendar : store_.calendarsForEntityType(type)) {
    if (!disabled.contains(calendar->calendarIdentifier())) kept.push_back(std::move(calendar));
  }
  if (kept.empty()) return std::nullopt;
  return kept;
}

Async<std::vector<CalendarEventStore::Event>> CalendarEventStore::events(std::vector<std::string> disabledCalendarIds,
                                                                         Foundation::Date startDate,
                                                                         Foundation::Date endDate) {
  return actor_.isolated(
      [this, disabledCalendarIds = std::move(disabledCalendarIds), startDate, endDate]() -> Async<std::vector<Event>> {
        std::vector<Event> events;
        auto calendars = this->calendars(EventKit::EKEntityType::event, disabledCalendarIds);
        // No calendar left is no event: a missing list would mean all of them.
        if (!calendars) co_return events;
        auto predicate = EventKit::EKEventStore::predicateForEventsWithStartDate(startDate, endDate, calendars);
        auto found = store_.eventsMatchingPredicate(predicate);
        events.reserve(found.size());
        for (const auto& event : found) {
          if (auto converted = CalendarConversions::event(*event)) events.push_back(std::move(*converted));
        }
        co_return events;
      });
}

Async<std::vector<CalendarEventStore::Reminder>> CalendarEventStore::reminders(
    std::vector<std::string> disabledCalendarIds) {
  return actor_.isolated([this,
                          disabledCalendarIds = std::move(disabledCalendarIds)]() -> Async<std::vector<Reminder>> {
    std::vector<Reminder> reminders;
    auto calendars = this->calendars(EventKit::EKEntityType::reminder, disabledCalendarIds);
    if (!calendars) co_return reminders;
    auto predicate = EventKit::EKEventStore::predicateForRemindersInCalendars(calendars);
    const EventKit::EKEventStore* store = &store_;
    auto fetch = [store, predicate](Continuation<ReminderObjects> continuation) {
      // The fetch's identifier is not kept: it is never cancelled. The
      // completion, on any thread, only resumes.
      store->fetchRemindersMatchingPredicate(predicate, [continuation](std::optional<ReminderObjects> found) {
        if (found) {
          continuation.resume(std::move(*found));
        } else {
          continuation.resumeThrowing(CommonError(Log::Domains::App{}, "Failed to fetch reminders."));
        }
      });
    };
    auto found = co_await withCheckedContinuation<ReminderObjects>("reminders(disabledCalendarIds:)", std::move(fetch));
    actor_.preconditionIsolated();
    reminders.reserve(found.size());
    for (const auto& reminder : found) {
      if (auto converted = CalendarConversions::reminder(*reminder)) reminders.push_back(std::move(*converted));
    }
    co_return reminders;
  });
}

Async<std::vector<CalendarEventStore::Calendar>> CalendarEventStore::calendars() {
  return actor_.isolated([this]() -> Async<std::vector<Calendar>> {
    std::vector<Calendar> calendars;
    auto found = store_.calendarsForEntityType(EventKit::EKEntityType::event);
    calendars.reserve(found.size());
    for (const auto& calendar : found) {
      if (auto converted = CalendarConversions::calendar(*calendar)) calendars.push_back(std::move(*converted));
    }
    co_return calendars;
  });
}

Async<CalendarEventStore::Event> CalendarEventStore::event(std::string id) {
  return actor_.isolated([this, id = std::move(id)]() -> Async<Event> {
    auto found = store_.eventWithIdentifier(id);
    // An event the record cannot hold is as good as none.
    std::optional<Event> converted;
    if (found) converted = CalendarConversions::event(*found);
    if (!converted) throw CalendarRecords::CalendarsError(CalendarRecords::CalendarsError::Case::eventNotFound);
    co_return std::move(*converted);
  });
}

Async<CalendarEventStore::Reminder> CalendarEventStore::reminder(std::string id) {
  return actor_.isolated([this, id = std::move(id)]() -> Async<Reminder> {
    auto found = std::dynamic_pointer_cast<EventKit::EKReminder>(store_.calendarItemWithIdentifier(id));
    std::optional<Reminder> converted;
    if (found) converted = CalendarConversions::reminder(*found);
    if (!converted) throw CalendarRecords::CalendarsError(CalendarRecords::CalendarsError::Case::reminderNotFound);
    co_return std::move(*converted);
  });
}

}  // namespace tolvane::PersonalData
