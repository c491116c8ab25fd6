/*
 * Forwards contact-store calls to one process-wide service kept in an atomic shared pointer, with
 * a fixed answer for when none is set. A call loads the pointer once and works through that local
 * reference, so a swap on another thread can neither change the service midway nor free it before
 * the call returns.
 */
#include "Contacts/CNContactStore.hpp"

#include <boost/asio/post.hpp>

#include <atomic>
#include <utility>

#include "Dispatch/SharedThreadPool.hpp"
#include "Foundation/NoDestructor.hpp"

namespace Contacts {

namespace {

// Never destroyed: a pool thread may ask while the process exits.
std::atomic<std::shared_ptr<const ContactsService>>& installed() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const ContactsService>>> service;
  return *service;
}

}  // namespace

void installContactsService(std::shared_ptr<const ContactsService> service) { installed().store(std::move(service)); }

CNAuthorizationStatus CNContactStore::authorizationStatusForEntityType(CNEntityType type) {
  auto service = installed().load();
  return service ? service->authorizationStatus(type) : CNAuthorizationStatusRestricted;
}

void CNContactStore::requestAccessForEntityType(CNEntityType type, CNRequestAccessCompletion completion) const {
  if (auto service = installed().load()) {
    service->requestAccess(type, std::move(completion));
    return;
  }
  // Posted, not called here, so the completion never runs inside the caller's own stack, where it
  // could meet a lock the caller still holds.
  if (completion) {
    boost::asio::post(Dispatch::sharedThreadPool(),
                      [completion = std::move(completion)] { completion(false, nullptr); });
  }
}

std::optional<CNContact> CNContactStore::unifiedContactWithIdentifier(const std::string& identifier,
                                                                      const std::vector<std::string>& keys) const {
  if (auto service = installed().load()) return service->unifiedContact(identifier, keys);
  return std::nullopt;
}

std::optional<CNChangeHistoryEnumerator> CNContactStore::enumeratorForChangeHistoryFetchRequest(
    const CNChangeHistoryFetchRequest& request, Foundation::AnyError& error) const {
  auto service = installed().load();
  try {
    // Thrown inside the try so that a missing service and a failing one leave by the same catch.
    // Exceptions of other types pass through to the caller.
    if (!service) throw Foundation::NSError(CNErrorDomain, CNErrorCodeAuthorizationDenied);
    return service->changeHistory(request);
  } catch (const Foundation::Error& failure) {
    error = failure.clone();
  }
  return std::nullopt;
}

bool CNContactStore::enumerateContactsWithFetchRequest(
    const CNContactFetchRequest& request, Foundation::AnyError& error,
    const std::function<void(const CNContact& contact, bool& stop)>& block) const {
  auto service = installed().load();
  // Declared outside the try so that `block` runs after it: an error thrown by `block` reaches the
  // caller instead of being reported as a failed fetch.
  std::vector<CNContact> contacts;
  try {
    if (!service) throw Foundation::NSError(CNErrorDomain, CNErrorCodeAuthorizationDenied);
    contacts = service->enumerateContacts(request);
  } catch (const Foundation::Error& failure) {
    error = failure.clone();
    return false;
  }
  // If `block` sets this on the second of three contacts, the third is skipped and the result is
  // still true; false means only that the fetch failed.
  bool stop = false;
  for (const auto& contact : contacts) {
    block(contact, stop);
    if (stop) break;
  }
  return true;
}

std::optional<std::vector<std::uint8_t>> CNContactStore::currentHistoryToken() const {
  if (auto service = installed().load()) return service->currentHistoryToken();
  return std::nullopt;
}

const CNContactsUserDefaults& CNContactsUserDefaults::sharedDefaults() {
  static const CNContactsUserDefaults defaults;
  return defaults;
}

CNContactSortOrder CNContactsUserDefaults::sortOrder() const {
  if (auto service = installed().load()) return service->userSortOrder();
  return CNContactSortOrder::givenName;
}

}  // namespace Contacts
