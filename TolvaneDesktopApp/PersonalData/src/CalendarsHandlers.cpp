#include "TolvaneDesktopApp/PersonalData/CalendarsHandlers.hpp"

namespace tolvane::PersonalData {

RequestHandlerSlots& replaceCalendarHandlers(RequestHandlerSlots& slots) {
  return slots.replace<CalendarsGetCalendarsHandler>()
      .replace<CalendarsGetEventsHandler>()
      .replace<CalendarsGetEventHandler>()
      .replace<CalendarsGetRemindersHandler>()
      .replace<CalendarsGetReminderHandler>()
      .replace<CalendarsCreateEventHandler>()
      .replace<CalendarsEditEventHandler>()
      .replace<CalendarsRespondToEventHandler>()
      .replace<CalendarsDeleteEventHandler>()
      .replace<CalendarsDeleteReminderHandler>();
}

}  // namespace tolvane::PersonalData
