/*
 * Answers a request for the contacts by awaiting the shared fetcher, once the contacts permission
 * is known to be granted.
 */
#include "PersonalData+Log.hpp"
#include "TolvaneDesktopApp/PersonalData/ContactsFetcher.hpp"
#include "TolvaneDesktopApp/PersonalData/ContactsHandlers.hpp"
#include "TolvaneMacOSUtils/SystemPermission/SystemPermission.hpp"

namespace tolvane::PersonalData {

Async<ContactsGetContactsHandler::Output> ContactsGetContactsHandler::handle(IPCComponent /*source*/) {
  if (!SystemPermission::Contacts{}.isGranted()) {
    personalDataLog::info("Skipping contacts fetch: contacts permission not granted");
    // A missing permission gives a default-built output, not an error.
    co_return Output{};
  }
  auto fetch = ContactsFetcher::shared().fetch();
  co_return co_await std::move(fetch);
}

}  // namespace tolvane::PersonalData
