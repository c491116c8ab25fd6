#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "EventKit/EKObjects.hpp"
#include "EventKit/EKStoreRecords.hpp"
#include "Foundation/Date.hpp"
#include "Foundation/Error.hpp"

namespace EventKit {

// The store's entity types, by the platform's numbers.
enum class EKEntityType : std::int64_t { event = 0, reminder = 1 };

// Posted on the default notification centre when the store changed
// (another application, or a sync, edited it).
inline constexpr const char* EKEventStoreChangedNotification =  // NOLINT(readability-identifier-naming)
    "EKEventStoreChangedNotification";

// The platform's authorisation statuses (`EKAuthorizationStatus`); other
// numbers may come from a newer system and are kept as they are.
using EKAuthorizationStatus = std::int64_t;
inline constexpr EKAuthorizationStatus EKAuthorizationStatusNotDetermined = 0;  // NOLINT(readability-identifier-naming)
inline constexpr EKAuthorizationStatus EKAuthorizationStatusRestricted = 1;     // NOLINT(readability-identifier-naming)
inline constexpr EKAuthorizationStatus EKAuthorizationStatusDenied = 2;         // NOLINT(readability-identifier-naming)
inline constexpr EKAuthorizationStatus EKAuthorizationStatusFullAccess = 3;     // NOLINT(readability-identifier-naming)
inline constexpr EKAuthorizationStatus EKAuthorizationStatusWriteOnly = 4;      // NOLINT(readability-identifier-naming)

// Called once when a request ends: whether access was granted, or the error
// that stopped the request. On a thread of the service's choice.
using EKRequestAccessCompletion = std::function<void(bool granted, Foundation::AnyError error)>;

// The seam behind the store's class calls: the privacy decisions of this
// process. The simulated desktop answers from its world. Any thread.
class EventKitService {
 public:
  virtual ~EventKitService() = default;
  virtual EKAuthorizationStatus authorizationStatus(EKEntityType type) const = 0;
  // Asks the user for full access when it was never decided; `completion`
  // runs once, never inside this call.
  virtual void requestFullAccess(EKEntityType type, EKRequestAccessCompletion completion) const = 0;
};

// Installs the service behind every store; a later call replaces it. Swapped
// atomically.
void installEventKitService(std::shared_ptr<const EventKitService> service);

// The error domain of the store's refusals.
inline constexpr const char* EKErrorDomain = "EKErrorDomain";  // NOLINT(readability-identifier-naming)

// Called once with the reminders a fetch found, or with none when the fetch
// failed; on a thread of the service's choice, never inside the call.
using EKRemindersCompletion = std::function<void(std::optional<std::vector<EKReminderRecord>>)>;

// The seam behind the store's data: the calendars, events and reminders of
// this process's user, as records. The simulated desktop answers from its
// world. Any thread.
class EventKitStoreService {
 public:
  virtual ~EventKitStoreService() = default;
  virtual std::vector<EKCalendarRecord> calendars(EKEntityType type) const = 0;
  virtual std::optional<EKCalendarRecord> defaultCalendarForNewEvents() const = 0;
  // The events and occurrences that overlap [start, end), in the
  // calendars named (every calendar when none are named).
  virtual std::vector<EKEventRecord> events(Foundation::Date start, Foundation::Date end,
                                            const std::optional<std::vector<std::string>>& calendars) const = 0;
  virtual void reminders(const std::optional<std::vector<std::string>>& calendars,
                         EKRemindersCompletion completion) const = 0;
  // The event (a series' first occurrence) or reminder with the identifier.
  virtual std::optional<std::variant<EKEventRecord, EKReminderRecord>> calendarItem(
      const std::string& identifier) const = 0;
  // Saves the event (a new one has no identifier) and returns it as stored;
  // throws the store's `NSError` when refused.
  virtual EKEventRecord saveEvent(const EKEventRecord& event, EKSpan span) const = 0;
  virtual void removeEvent(const EKEventRecord& event, EKSpan span) const = 0;
  virtual void removeReminder(const std::string& identifier) const = 0;
};

// Installs the data behind every store; swapped atomically.
void installEventKitStoreService(std::shared_ptr<const EventKitStoreService> service);

// A query of events: the range (at most four years from its start, as the
// platform's store clips it) and the calendars, none meaning all.
struct EKEventPredicate {
  Foundation::Date startDate;
  Foundation::Date endDate;
  std::optional<std::vector<std::string>> calendarIdentifiers;
};

// A query of reminders in the calendars, none meaning all.
struct EKReminderPredicate {
  std::optional<std::vector<std::string>> calendarIdentifiers;
};

// The calendar store: the class call for the status, the two requests, and
// the data of the user's calendars over the installed store service.
// Without an authorisation service this machine has no calendar store:
// every status is restricted and a request is refused (not granted, no
// error); without a store service there is no data (empty lists, nothing
// found, every save refused). Objects it hands out are the caller's.
class EKEventStore {
 public:
  // The longest range of an event query.
  static constexpr double kLongestEventRange = 4 * 365.25 * 86400;

  static EKAuthorizationStatus authorizationStatusForEntityType(EKEntityType type);

  void requestFullAccessToEventsWithCompletion(EKRequestAccessCompletion completion) const;
  void requestFullAccessToRemindersWithCompletion(EKRequestAccessCompletion completion) const;

  std::vector<std::shared_ptr<EKCalendar>> calendarsForEntityType(EKEntityType type) const;
  std::shared_ptr<EKCalendar> calendarWithIdentifier(const std::string& identifier) const;
  std::shared_ptr<EKCalendar> defaultCalendarForNewEvents() const;

  static EKEventPredicate predicateForEventsWithStartDate(
      Foundation::Date start, Foundation::Date end, const std::optional<std::vector<std::shared_ptr<EKCalendar>>>& in);
  static EKReminderPredicate predicateForRemindersInCalendars(
      const std::optional<std::vector<std::shared_ptr<EKCalendar>>>& in);

  std::vector<std::shared_ptr<EKEvent>> eventsMatchingPredicate(const EKEventPredicate& predicate) const;
  // `completion` runs once, on any thread, with the reminders or with none
  // when the fetch failed; returns the fetch's identifier.
  std::string fetchRemindersMatchingPredicate(
      const EKReminderPredicate& predicate,
      std::function<void(std::optional<std::vector<std::shared_ptr<EKReminder>>>)> completion) const;

  std::shared_ptr<EKEvent> eventWithIdentifier(const std::string& identifier) const;
  std::shared_ptr<EKCalendarItem> calendarItemWithIdentifier(const std::string& identifier) const;

  // The store's writes; each throws the store's `NSError` when refused.
  // A saved event takes the record the store kept (its identifier).
  void saveEvent(EKEvent& event, EKSpan span, bool commit) const;
  void removeEvent(const EKEvent& event, EKSpan span, bool commit) const;
  void removeReminder(const EKReminder& reminder, bool commit) const;
};

// A new event of no calendar, not yet saved (`eventWithEventStore:`).
std::shared_ptr<EKEvent> eventWithEventStore(const EKEventStore& store);

}  // namespace EventKit
