#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "EventKit/EKEventStore.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// The calendar store's data over the world (`WorldCalendars`), for this
// process: each read one synchronous question, each write one that answers
// the stored event or the store's refusal (thrown as `NSError`); the
// reminder fetch completes on the shared pool. Any thread; shares the link.
class SimulatedCalendarStore final : public EventKit::EventKitStoreService {
 public:
  SimulatedCalendarStore(std::shared_ptr<WorldLink> link, pid_t self);

  std::vector<EventKit::EKCalendarRecord> calendars(EventKit::EKEntityType type) const override;
  std::optional<EventKit::EKCalendarRecord> defaultCalendarForNewEvents() const override;
  std::vector<EventKit::EKEventRecord> events(Foundation::Date start, Foundation::Date end,
                                              const std::optional<std::vector<std::string>>& calendars) const override;
  void reminders(const std::optional<std::vector<std::string>>& calendars,
                 EventKit::EKRemindersCompletion completion) const override;
  std::optional<std::variant<EventKit::EKEventRecord, EventKit::EKReminderRecord>> calendarItem(
      const std::string& identifier) const override;
  EventKit::EKEventRecord saveEvent(const EventKit::EKEventRecord& event, EventKit::EKSpan span) const override;
  void removeEvent(const EventKit::EKEventRecord& event, EventKit::EKSpan span) const override;
  void removeReminder(const std::string& identifier) const override;

 private:
  std::shared_ptr<WorldLink> link_;
  pid_t self_;
};

}  // namespace SimulatedDesktop
