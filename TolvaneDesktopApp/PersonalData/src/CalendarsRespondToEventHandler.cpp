#include "TolvaneDesktopApp/PersonalData/CalendarsHandlers.hpp"
#include "TolvaneMacOSUtils/SystemPermission/SystemPermission.hpp"

namespace tolvane::PersonalData {

Async<CalendarsRespondToEventHandler::Output> CalendarsRespondToEventHandler::handle(Input input,
                                                                                     IPCComponent /*source*/) {
  if (!SystemPermission::Calendars{}.isGranted()) {
    throw CalendarRecords::CalendarsError(CalendarRecords::CalendarsError::Case::permissionDenied);
  }
  co_return co_await CalendarEventStore::shared().respondToEvent(std::move(input.id), input.status);
}

}  // namespace tolvane::PersonalData
