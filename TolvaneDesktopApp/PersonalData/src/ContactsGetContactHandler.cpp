#include "Contacts/CNContactStore.hpp"
#include "TolvaneDesktopApp/PersonalData/Contact+Conversion.hpp"
#include "TolvaneDesktopApp/PersonalData/ContactsHandlers.hpp"
#include "TolvaneDesktopApp/Records/ContactsError.hpp"
#include "TolvaneMacOSUtils/SystemPermission/SystemPermission.hpp"

namespace tolvane::PersonalData {

Async<ContactsGetContactHandler::Output> ContactsGetContactHandler::handle(Input input, IPCComponent /*source*/) {
  if (!SystemPermission::Contacts{}.isGranted()) throw ContactsError::permissionDenied();
  // Whatever the platform's reason for no contact, the requester learns
  // only that there is none.
  auto contact = sharedContactStore().unifiedContactWithIdentifier(input.id, detailedKeysToFetch());
  if (!contact) throw ContactsError::contactNotFound();
  co_return makeContact(*contact, true);
}

}  // namespace tolvane::PersonalData
