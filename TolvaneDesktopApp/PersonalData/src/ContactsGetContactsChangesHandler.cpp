/*
 * Answers a request for the contacts changed since a token. The contacts permission is checked
 * first, and the token goes to the shared changes fetcher only when it is granted.
 */
#include "PersonalData+Log.hpp"
#include "TolvaneDesktopApp/PersonalData/ContactsFetcher.hpp"
#include "TolvaneDesktopApp/PersonalData/ContactsHandlers.hpp"
#include "TolvaneMacOSUtils/SystemPermission/SystemPermission.hpp"

namespace tolvane::PersonalData {

Async<ContactsGetContactsChangesHandler::Output> ContactsGetContactsChangesHandler::handle(Input input,
                                                                                           IPCComponent /*source*/) {
  if (!SystemPermission::Contacts{}.isGranted()) {
    personalDataLog::info("Skipping contacts changes fetch: contacts permission not granted");
    // The caller's own token goes back with empty lists, so a later request can continue from the
    // same point.
    co_return Output{std::move(input.sinceToken), false, {}, {}};
  }
  auto fetch = ContactsChangesFetcher::shared().fetch(std::move(input.sinceToken));
  co_return co_await std::move(fetch);
}

}  // namespace tolvane::PersonalData
