#include "TolvaneDesktopApp/PersonalData/CalendarsHandlers.hpp"
#include "TolvaneMacOSUtils/SystemPermission/SystemPermission.hpp"

namespace tolvane::PersonalData {

Async<CalendarsCreateEventHandler::Output> CalendarsCreateEventHandler::handle(Input input, IPCComponent /*source*/) {
  if (!SystemPermission::Calendars{}.isGranted()) {
    throw CalendarRecords::CalendarsError(CalendarRecords::CalendarsError::Case::permissionDenied);
  }
  co_return co_await CalendarEventStore::shared().createEvent(
      std::move(input.calendarId), std::move(input.title), input.startDate.wrappedValue, input.endDate.wrappedValue,
      input.isAllDay, std::move(input.attendees), std::move(input.location), std::move(input.notes));
}

}  // namespace tolvane::PersonalData
