/*
 * Puts the three contacts handlers into the given slots and returns the result of the last
 * replacement for chaining.
 */
#include "TolvaneDesktopApp/PersonalData/ContactsHandlers.hpp"

namespace tolvane::PersonalData {

RequestHandlerSlots& replaceContactsHandlers(RequestHandlerSlots& slots) {
  return slots.replace<ContactsGetContactsHandler>()
      .replace<ContactsGetContactHandler>()
      .replace<ContactsGetContactsChangesHandler>();
}

}  // namespace tolvane::PersonalData
