#include "TolvaneDesktopApp/PersonalData/ContactsFetcher.hpp"

#include <atomic>
#include <utility>

#include "Contacts/CNContactStore.hpp"
#include "Foundation/Data.hpp"
#include "Foundation/NoDestructor.hpp"
#include "PersonalData+Log.hpp"
#include "TolvaneDesktopApp/PersonalData/Contact+Conversion.hpp"
#include "TolvaneDesktopApp/Records/ContactsError.hpp"
#include "TolvaneLog/Trace.hpp"
#include "TolvaneMacOSUtils/Wrappers/Shims.hpp"

namespace tolvane::PersonalData {

namespace {

std::atomic<std::size_t>& fullFetchJoins() {
  static std::atomic<std::size_t> joins{0};
  return joins;
}

std::atomic<std::size_t>& changeFetchJoins() {
  static std::atomic<std::size_t> joins{0};
  return joins;
}

ContactsChanges resetChanges() { return ContactsChanges{currentContactsHistoryToken(), true, {}, {}}; }

}  // namespace

std::string currentContactsHistoryToken() {
  auto token = sharedContactStore().currentHistoryToken();
  if (!token) return "";
  return Foundation::Data(std::move(*token)).base64EncodedString();
}

ContactsFetcher& ContactsFetcher::shared() {
  // Never destroyed: a pool thread may still await it while the process exits.
  static Foundation::NoDestructor<ContactsFetcher> fetcher;
  return *fetcher;
}

std::size_t ContactsFetcher::joinsForTesting() { return fullFetchJoins().load(); }

std::size_t ContactsChangesFetcher::joinsForTesting() { return changeFetchJoins().load(); }

std::vector<Contact> ContactsFetcher::performFetch() {
  Contacts::CNContactFetchRequest request(basicKeysToFetch());
  request.setSortOrder(Contacts::CNContactsUserDefaults::sharedDefaults().sortOrder());
  return Log::logger::trace(Log::Domains::App{}, "Fetching contacts", "app-get-contacts", Trace::Exclusivity::unique(),
                            Log::Submission(false), [&request](Trace::Event&) {
                              std::vector<Contact> contacts;
                              Foundation::AnyError error;
                              bool enumerated = sharedContactStore().enumerateContactsWithFetchRequest(
                                  request, error, [&contacts](const Contacts::CNContact& contact, bool& /*stop*/) {
                                    contacts.push_back(makeContact(contact, false));
                                  });
                              if (!enumerated) {
                                if (error) error->raise();
                                throw Foundation::NSError(Contacts::CNErrorDomain,
                                                          Contacts::CNErrorCodeAuthorizationDenied);
                              }
                              return contacts;
                            });
}

Async<std::vector<Contact>> ContactsFetcher::fetch() {
  return actor_.isolated([this]() -> Async<std::vector<Contact>> {
    if (inFlight_) {
      // A joiner leaves the fetch in flight to its starter.
      fullFetchJoins().fetch_add(1);
      auto joined = inFlight_->value();
      co_return co_await std::move(joined);
    }
    auto started = startDetachedTask([]() -> Async<std::vector<Contact>> { co_return performFetch(); });
    inFlight_ = started;
    std::exception_ptr failure;
    std::vector<Contact> contacts;
    try {
      auto value = started.value();
      contacts = co_await std::move(value);
    } catch (...) {
      failure = std::current_exception();
    }
    // Back on the actor: the next caller starts afresh, after success or failure.
    inFlight_.reset();
    if (failure) std::rethrow_exception(failure);
    co_return contacts;
  });
}

ContactsChangesFetcher& ContactsChangesFetcher::shared() {
  static Foundation::NoDestructor<ContactsChangesFetcher> fetcher;
  return *fetcher;
}

ContactsChanges ContactsChangesFetcher::performChangeFetch(const std::string& sinceToken) {
  auto decoded = sinceToken.empty() ? std::nullopt : Foundation::Data::fromBase64(sinceToken);
  if (!decoded) return resetChanges();
  ContactsChangeHistoryResult result;
  try {
    result = CNContactStore::changesSinceToken(sharedContactStore(), std::move(decoded->bytes()), basicKeysToFetch());
  } catch (const Foundation::Error&) {
    // The platform's error says nothing the requester could use.
    personalDataLog::info("Contacts change history unavailable; requesting full re-fetch");
    return resetChanges();
  }
  if (result.didDropEverything) return resetChanges();
  ContactsChanges changes;
  changes.token = Foundation::Data(std::move(result.currentHistoryToken)).base64EncodedString();
  changes.upserted.reserve(result.upsertedContacts.size());
  for (const auto& contact : result.upsertedContacts) changes.upserted.push_back(makeContact(contact, false));
  changes.deletedIds = std::move(result.deletedContactIdentifiers);
  return changes;
}

Async<ContactsChanges> ContactsChangesFetcher::fetch(std::string sinceToken) {
  return actor_.isolated([this, sinceToken = std::move(sinceToken)]() -> Async<ContactsChanges> {
    if (inFlight_ && inFlight_->first == sinceToken) {
      changeFetchJoins().fetch_add(1);
      auto joined = inFlight_->second.value();
      co_return co_await std::move(joined);
    }
    auto started =
        startDetachedTask([sinceToken]() -> Async<ContactsChanges> { co_return performChangeFetch(sinceToken); });
    inFlight_.emplace(sinceToken, started);
    auto value = started.value();
    auto changes = co_await std::move(value);
    // A newer fetch for another token stays in flight.
    if (inFlight_ && inFlight_->first == sinceToken) inFlight_.reset();
    co_return changes;
  });
}

}  // namespace tolvane::PersonalData
