/*
 * Turns each call on the calendar store into one blocking question to the world, stamped with the
 * process id so that the answer is for that process. Reads hand back the world's records as they
 * come, while the save and the two removals first pass the reply's error through one helper that
 * may throw. The reminder fetch alone answers through a completion, yet it too asks the world
 * before it returns. No calendar data is kept here, only the link and the process id.
 */
#include "SimulatedDesktop/SimulatedCalendarStore.hpp"

#include <boost/asio/post.hpp>

#include <stdexcept>
#include <utility>

#include "Dispatch/RuntimeActivity.hpp"
#include "Dispatch/SharedThreadPool.hpp"
#include "SimulatedDesktop/WorldCalendars.hpp"

namespace SimulatedDesktop {

namespace {

// Throws the store's refusal as the platform does.
void throwIfRefused(const CalendarStoreError& error) {
  // Code 0 means the world accepted the change. Any other code becomes the NSError's code
  // unchanged, with the world's text as its localized description.
  if (error.code == 0) return;
  throw Foundation::NSError(EventKit::EKErrorDomain, error.code,
                            {{Foundation::NSLocalizedDescriptionKey, error.description}});
}

}  // namespace

SimulatedCalendarStore::SimulatedCalendarStore(std::shared_ptr<WorldLink> link, pid_t self)
    : link_(std::move(link)), self_(self) {
  // Checked once here, because the methods below use the link without testing it.
  if (!link_) throw std::invalid_argument("SimulatedCalendarStore needs a world link");
}

std::vector<EventKit::EKCalendarRecord> SimulatedCalendarStore::calendars(EventKit::EKEntityType type) const {
  return link_->query(CalendarStoreCalendars{self_, static_cast<std::int64_t>(type)});
}

std::optional<EventKit::EKCalendarRecord> SimulatedCalendarStore::defaultCalendarForNewEvents() const {
  return link_->query(CalendarStoreDefaultCalendar{self_});
}

std::vector<EventKit::EKEventRecord> SimulatedCalendarStore::events(
    Foundation::Date start, Foundation::Date end, const std::optional<std::vector<std::string>>& calendars) const {
  return link_->query(CalendarStoreEvents{self_, start, end, calendars});
}

void SimulatedCalendarStore::reminders(const std::optional<std::vector<std::string>>& calendars,
                                       EventKit::EKRemindersCompletion completion) const {
  // Asked on the calling thread, so an exception from the query reaches the caller and the
  // completion is then not run. Only the delivery moves to the pool.
  auto found = link_->query(CalendarStoreReminders{self_, calendars});
  // Never inside the caller, as the platform's completions are not.
  boost::asio::post(Dispatch::sharedThreadPool(), [completion = std::move(completion), found = std::move(found),
                                                   activity = Dispatch::RuntimeActivity::Token()]() mutable {
    if (completion) completion(std::move(found));
  });
}

std::optional<std::variant<EventKit::EKEventRecord, EventKit::EKReminderRecord>> SimulatedCalendarStore::calendarItem(
    const std::string& identifier) const {
  auto found = link_->query(CalendarStoreFindItem{self_, identifier});
  // An event is preferred if both are set. An identifier that yields neither gives nullopt, not an
  // exception.
  if (found.event) return std::move(*found.event);
  if (found.reminder) return std::move(*found.reminder);
  return std::nullopt;
}

EventKit::EKEventRecord SimulatedCalendarStore::saveEvent(const EventKit::EKEventRecord& event,
                                                          EventKit::EKSpan span) const {
  auto reply = link_->query(CalendarStoreSaveEvent{self_, event, static_cast<std::int64_t>(span)});
  // The refusal is tested before the event, so the world's own code and text win over the bare
  // code 1 below, which covers a reply with neither an error nor an event.
  throwIfRefused(reply.error);
  if (!reply.event) throw Foundation::NSError(EventKit::EKErrorDomain, 1);
  return std::move(*reply.event);
}

void SimulatedCalendarStore::removeEvent(const EventKit::EKEventRecord& event, EventKit::EKSpan span) const {
  throwIfRefused(link_->query(CalendarStoreRemoveEvent{self_, event, static_cast<std::int64_t>(span)}).error);
}

void SimulatedCalendarStore::removeReminder(const std::string& identifier) const {
  throwIfRefused(link_->query(CalendarStoreRemoveReminder{self_, identifier}).error);
}

}  // namespace SimulatedDesktop
