#include "PersonalData+Log.hpp"
#include "TolvaneDesktopApp/PersonalData/CalendarsHandlers.hpp"
#include "TolvaneMacOSUtils/SystemPermission/SystemPermission.hpp"

namespace tolvane::PersonalData {

Async<CalendarsGetCalendarsHandler::Output> CalendarsGetCalendarsHandler::handle(IPCComponent /*source*/) {
  if (!SystemPermission::Calendars{}.isGranted()) {
    personalDataLog::info("Skipping calendars fetch: calendar permission not granted");
    co_return Output{};
  }
  co_return co_await CalendarEventStore::shared().calendars();
}

}  // namespace tolvane::PersonalData
