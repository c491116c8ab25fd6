#include "PersonalData+Log.hpp"
#include "TolvaneDesktopApp/PersonalData/CalendarsHandlers.hpp"
#include "TolvaneMacOSUtils/SystemPermission/SystemPermission.hpp"

namespace tolvane::PersonalData {

Async<CalendarsGetRemindersHandler::Output> CalendarsGetRemindersHandler::handle(Input input, IPCComponent /*source*/) {
  // The events permission decides for reminders too.
  if (!SystemPermission::Calendars{}.isGranted()) {
    personalDataLog::info("Skipping reminders fetch: calendar permission not granted");
    co_return Output{};
  }
  co_return co_await CalendarEventStore::shared().reminders(
      input.disabledCalendarIds.value_or(std::vector<std::string>{}));
}

}  // namespace tolvane::PersonalData
