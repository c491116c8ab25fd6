#include "TolvaneDesktopApp/PersonalData/CalendarsHandlers.hpp"
#include "TolvaneMacOSUtils/SystemPermission/SystemPermission.hpp"

namespace tolvane::PersonalData {

Async<CalendarsDeleteEventHandler::Output> CalendarsDeleteEventHandler::handle(Input input, IPCComponent /*source*/) {
  if (!SystemPermission::Calendars{}.isGranted()) {
    throw CalendarRecords::CalendarsError(CalendarRecords::CalendarsError::Case::permissionDenied);
  }
  auto title = co_await CalendarEventStore::shared().deleteEvent(std::move(input.id), input.span);
  co_return Output{std::move(title)};
}

}  // namespace tolvane::PersonalData
