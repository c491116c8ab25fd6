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
    if (!service) throw Foundation::NSError(CNErrorDomain, CNErrorCodeAuthorizationDenied);
    return service->changeHistory(request);
  } catch (const Foundation::Error& failure) {
    error = failure.clone();
  }
  return std::nullopt;
}

}  // namespace Contacts
