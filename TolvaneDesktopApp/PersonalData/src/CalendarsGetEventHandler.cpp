#include "PersonalData+Log.hpp"
#include "TolvaneDesktopApp/PersonalData/CalendarsHandlers.hpp"
#include "TolvaneMacOSUtils/SystemPermission/SystemPermission.hpp"

namespace tolvane::PersonalData {

Async<CalendarsGetEventHandler::Output> CalendarsGetEventHandler::handle(Input input, IPCComponent /*source*/) {
  if (!SystemPermission::Calendars{}.isGranted()) {
    personalDataLog::info("Skipping calendar event lookup: calendar permission not granted");
    co_return std::nullopt;
  }
  co_return co_await CalendarEventStore::shared().event(std::move(input.id));
}

}  // namespace tolvane::PersonalData
