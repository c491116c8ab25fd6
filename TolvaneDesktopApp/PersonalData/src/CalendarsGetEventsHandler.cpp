#include "PersonalData+Log.hpp"
#include "TolvaneDesktopApp/PersonalData/CalendarsHandlers.hpp"
#include "TolvaneMacOSUtils/SystemPermission/SystemPermission.hpp"

namespace tolvane::PersonalData {

Async<CalendarsGetEventsHandler::Output> CalendarsGetEventsHandler::handle(Input input, IPCComponent /*source*/) {
  if (!SystemPermission::Calendars{}.isGranted()) {
    personalDataLog::info("Skipping calendar events fetch: calendar permission not granted");
    co_return Output{};
  }
  auto end = Foundation::Date::distantFuture();
  if (input.endDate && input.endDate->wrappedValue) end = *input.endDate->wrappedValue;
  co_return co_await CalendarEventStore::shared().events(input.disabledCalendarIds.value_or(std::vector<std::string>{}),
                                                         input.startDate.wrappedValue, end);
}

}  // namespace tolvane::PersonalData
