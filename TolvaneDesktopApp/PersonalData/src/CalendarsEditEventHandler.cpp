#include "TolvaneDesktopApp/PersonalData/CalendarsHandlers.hpp"
#include "TolvaneMacOSUtils/SystemPermission/SystemPermission.hpp"

namespace tolvane::PersonalData {

Async<CalendarsEditEventHandler::Output> CalendarsEditEventHandler::handle(Input input, IPCComponent /*source*/) {
  if (!SystemPermission::Calendars{}.isGranted()) {
    throw CalendarRecords::CalendarsError(CalendarRecords::CalendarsError::Case::permissionDenied);
  }
  // A present wrapper holding no date (null or empty text) is no date.
  std::optional<Foundation::Date> start;
  if (input.startDate) start = input.startDate->wrappedValue;
  std::optional<Foundation::Date> end;
  if (input.endDate) end = input.endDate->wrappedValue;
  co_return co_await CalendarEventStore::shared().editEvent(
      std::move(input.id), std::move(input.title), start, end, input.isAllDay, std::move(input.attendees),
      std::move(input.location), std::move(input.notes), input.span);
}

}  // namespace tolvane::PersonalData
