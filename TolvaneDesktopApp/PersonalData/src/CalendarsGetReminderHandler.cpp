#include "PersonalData+Log.hpp"
#include "TolvaneDesktopApp/PersonalData/CalendarsHandlers.hpp"
#include "TolvaneMacOSUtils/SystemPermission/SystemPermission.hpp"

namespace tolvane::PersonalData {

Async<CalendarsGetReminderHandler::Output> CalendarsGetReminderHandler::handle(Input input, IPCComponent /*source*/) {
  if (!SystemPermission::Calendars{}.isGranted()) {
    personalDataLog::info("Skipping reminder lookup: calendar permission not granted");
    co_return std::nullopt;
  }
  co_return co_await CalendarEventStore::shared().reminder(std::move(input.id));
}

}  // namespace tolvane::PersonalData
