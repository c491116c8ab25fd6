/*
 * Forwards store calls to two process-wide services, one for access rights and one for calendar
 * data. Each can be installed or swapped while other threads make calls, so a call loads its own
 * shared pointer, which keeps that service alive until it is done. Records coming back are moved
 * into new objects, and objects going out are turned into records. With no service installed,
 * lookups find nothing, access is refused and writes throw.
 */
#include "EventKit/EKEventStore.hpp"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <utility>

#include "Dispatch/SharedThreadPool.hpp"
#include "Foundation/NoDestructor.hpp"

namespace EventKit {

namespace {

// Never destroyed: a pool thread may ask while the process exits.
std::atomic<std::shared_ptr<const EventKitService>>& installed() {
  // Built on first use, which the language makes thread-safe, and null until a service is
  // installed.
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const EventKitService>>> service;
  return *service;
}

// A slot of its own, so access rights and calendar data can be installed independently.
std::atomic<std::shared_ptr<const EventKitStoreService>>& installedStore() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const EventKitStoreService>>> service;
  return *service;
}

// The refusal of a write when this machine has no store.
Foundation::NSError noStore() {
  return Foundation::NSError(EKErrorDomain, 1, {{Foundation::NSLocalizedDescriptionKey, "No calendar store."}});
}

// None stays none and an empty list stays empty, so the service can tell "no filter given" from
// "no calendars". Null entries are skipped: a list of nulls alone gives an empty list, not none.
std::optional<std::vector<std::string>> identifiers(const std::optional<std::vector<std::shared_ptr<EKCalendar>>>& in) {
  if (!in) return std::nullopt;
  std::vector<std::string> names;
  names.reserve(in->size());
  for (const auto& calendar : *in) {
    if (calendar) names.push_back(calendar->calendarIdentifier());
  }
  return names;
}

void request(EKEntityType type, EKRequestAccessCompletion completion) {
  if (auto service = installed().load()) {
    service->requestFullAccess(type, std::move(completion));
    return;
  }
  // Never inside the caller, as the platform's completions are not.
  if (completion) {
    // Reports a refusal without an error. The completion is moved into the task, so it outlives
    // this call.
    boost::asio::post(Dispatch::sharedThreadPool(),
                      [completion = std::move(completion)] { completion(false, nullptr); });
  }
}

}  // namespace

// Passing null goes back to having no service. Calls already running finish on the one they
// loaded.
void installEventKitService(std::shared_ptr<const EventKitService> service) { installed().store(std::move(service)); }

EKAuthorizationStatus EKEventStore::authorizationStatusForEntityType(EKEntityType type) {
  auto service = installed().load();
  // Restricted means the user can't grant access, which fits a machine with nothing to ask.
  return service ? service->authorizationStatus(type) : EKAuthorizationStatusRestricted;
}

void EKEventStore::requestFullAccessToEventsWithCompletion(EKRequestAccessCompletion completion) const {
  request(EKEntityType::event, std::move(completion));
}

void EKEventStore::requestFullAccessToRemindersWithCompletion(EKRequestAccessCompletion completion) const {
  request(EKEntityType::reminder, std::move(completion));
}

void installEventKitStoreService(std::shared_ptr<const EventKitStoreService> service) {
  installedStore().store(std::move(service));
}

std::vector<std::shared_ptr<EKCalendar>> EKEventStore::calendarsForEntityType(EKEntityType type) const {
  std::vector<std::shared_ptr<EKCalendar>> calendars;
  auto service = installedStore().load();
  if (!service) return calendars;
  auto records = service->calendars(type);
  calendars.reserve(records.size());
  // Moves each record out of the local list, so its texts aren't copied, and keeps the service's
  // order.
  for (auto& record : records) calendars.push_back(std::make_shared<EKCalendar>(std::move(record)));
  return calendars;
}

std::shared_ptr<EKCalendar> EKEventStore::calendarWithIdentifier(const std::string& identifier) const {
  // Event calendars are searched first, and the reminder list is fetched only if they hold no
  // match. The returned pointer shares ownership, so the calendar outlives the temporary list it
  // was found in.
  for (auto type : {EKEntityType::event, EKEntityType::reminder}) {
    for (auto& calendar : calendarsForEntityType(type)) {
      if (calendar->calendarIdentifier() == identifier) return calendar;
    }
  }
  return nullptr;
}

std::shared_ptr<EKCalendar> EKEventStore::defaultCalendarForNewEvents() const {
  auto service = installedStore().load();
  if (!service) return nullptr;
  auto record = service->defaultCalendarForNewEvents();
  return record ? std::make_shared<EKCalendar>(std::move(*record)) : nullptr;
}

EKEventPredicate EKEventStore::predicateForEventsWithStartDate(
    Foundation::Date start, Foundation::Date end, const std::optional<std::vector<std::shared_ptr<EKCalendar>>>& in) {
  // The platform's store answers at most four years from the start.
  auto longest = start.addingTimeInterval(kLongestEventRange);
  // Only the end moves: a ten-year span is cut to about four, a one-year span stays as it is. An
  // end before the start also passes unchanged.
  if (end.timeIntervalSince(longest) > 0) end = longest;
  // Keeps identifiers instead of calendar objects, so the predicate stays usable after the
  // calendars are released.
  return EKEventPredicate{start, end, identifiers(in)};
}

EKReminderPredicate EKEventStore::predicateForRemindersInCalendars(
    const std::optional<std::vector<std::shared_ptr<EKCalendar>>>& in) {
  return EKReminderPredicate{identifiers(in)};
}

std::vector<std::shared_ptr<EKEvent>> EKEventStore::eventsMatchingPredicate(const EKEventPredicate& predicate) const {
  std::vector<std::shared_ptr<EKEvent>> events;
  auto service = installedStore().load();
  if (!service) return events;
  auto records = service->events(predicate.startDate, predicate.endDate, predicate.calendarIdentifiers);
  events.reserve(records.size());
  for (auto& record : records) events.push_back(std::make_shared<EKEvent>(std::move(record)));
  return events;
}

std::string EKEventStore::fetchRemindersMatchingPredicate(
    const EKReminderPredicate& predicate,
    std::function<void(std::optional<std::vector<std::shared_ptr<EKReminder>>>)> completion) const {
  // Shared by all stores in the process and atomic, so no two fetches get the same name. It is
  // raised before use: the first is "fetch-1".
  static std::atomic<std::uint64_t> fetches{0};
  auto identifier = "fetch-" + std::to_string(++fetches);
  // Turns the service's records into reminders before calling back. None is passed on as none, so
  // the caller can tell it from a fetch that found nothing.
  auto deliver = [completion = std::move(completion)](std::optional<std::vector<EKReminderRecord>> records) {
    if (!completion) return;
    if (!records) {
      completion(std::nullopt);
      return;
    }
    std::vector<std::shared_ptr<EKReminder>> reminders;
    reminders.reserve(records->size());
    for (auto& record : *records) reminders.push_back(std::make_shared<EKReminder>(std::move(record)));
    completion(std::move(reminders));
  };
  if (auto service = installedStore().load()) {
    service->reminders(predicate.calendarIdentifiers, std::move(deliver));
  } else {
    // With no store the answer is an empty list, not none, and it comes from a pool thread rather
    // than inside this call.
    boost::asio::post(Dispatch::sharedThreadPool(),
                      [deliver = std::move(deliver)] { deliver(std::vector<EKReminderRecord>{}); });
  }
  // The completion may already have run by now, so a caller must not count on knowing the
  // identifier first.
  return identifier;
}

std::shared_ptr<EKEvent> EKEventStore::eventWithIdentifier(const std::string& identifier) const {
  // The cast gives null when the identifier belongs to a reminder, as well as when nothing was
  // found.
  auto item = std::dynamic_pointer_cast<EKEvent>(calendarItemWithIdentifier(identifier));
  return item;
}

std::shared_ptr<EKCalendarItem> EKEventStore::calendarItemWithIdentifier(const std::string& identifier) const {
  auto service = installedStore().load();
  if (!service) return nullptr;
  auto item = service->calendarItem(identifier);
  if (!item) return nullptr;
  // The item holds one of two record types. Once it is not an event, std::get can take the
  // reminder, and would throw if it held anything else.
  if (auto* event = std::get_if<EKEventRecord>(&*item)) return std::make_shared<EKEvent>(std::move(*event));
  return std::make_shared<EKReminder>(std::get<EKReminderRecord>(std::move(*item)));
}

void EKEventStore::saveEvent(EKEvent& event, EKSpan span, bool /*commit*/) const {
  auto service = installedStore().load();
  if (!service) throw noStore();
  // Sends the full current record and takes back the saved one, so a new event gets its identifier
  // here. If the service throws, the replacement is never reached and the event keeps its unsaved
  // changes.
  event.replaceRecord(service->saveEvent(event.record(), span));
}

void EKEventStore::removeEvent(const EKEvent& event, EKSpan span, bool /*commit*/) const {
  auto service = installedStore().load();
  if (!service) throw noStore();
  // Sends the whole record, not just the identifier, so the dates can show which occurrence is
  // meant. The event object itself stays unchanged.
  service->removeEvent(event.record(), span);
}

void EKEventStore::removeReminder(const EKReminder& reminder, bool /*commit*/) const {
  auto service = installedStore().load();
  if (!service) throw noStore();
  service->removeReminder(reminder.calendarItemIdentifier());
}

std::shared_ptr<EKEvent> eventWithEventStore(const EKEventStore& /*store*/) {
  // Starts from the default record: no identifier, dates or calendar, and availability -1. The
  // store doesn't know the event until saveEvent().
  return std::make_shared<EKEvent>(EKEventRecord{});
}

}  // namespace EventKit
