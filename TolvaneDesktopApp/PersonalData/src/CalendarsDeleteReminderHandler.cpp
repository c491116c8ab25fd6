#include "TolvaneDesktopApp/PersonalData/CalendarsHandlers.hpp"
#include "TolvaneMacOSUtils/SystemPermission/SystemPermission.hpp"

namespace tolvane::PersonalData {

Async<CalendarsDeleteReminderHandler::Output> CalendarsDeleteReminderHandler::handle(Input input,
                                                                                     IPCComponent /*source*/) {
  if (!SystemPermission::Calendars{}.isGranted()) {
    throw CalendarRecords::CalendarsError(CalendarRecords::CalendarsError::Case::permissionDenied);
  }
  auto title = co_await CalendarEventStore::shared().deleteReminder(std::move(input.id));
  co_return Output{std::move(title)};
}

}  // namespace tolvane::PersonalData
