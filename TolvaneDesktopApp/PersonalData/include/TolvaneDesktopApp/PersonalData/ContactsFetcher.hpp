#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TolvaneDesktopApp/PersonalData/Contact.hpp"
#include "TolvaneKit/Concurrency/Actor.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The full fetch and the change fetch of the user's contacts, each single
// flight: concurrent callers share the one running fetch. Each fetcher is an
// actor whose only state is the fetch in flight; the platform work runs in
// a task bound to no actor, so the actor admits joiners meanwhile. Every
// task is awaited by the caller that started it. `shared()` is made once
// and never destroyed.
namespace tolvane::PersonalData {

class ContactsFetcher {
 public:
  ContactsFetcher() = default;
  ContactsFetcher(const ContactsFetcher&) = delete;
  ContactsFetcher& operator=(const ContactsFetcher&) = delete;

  static ContactsFetcher& shared();

  // Every contact, basic conversion, in the user's order; joins the fetch
  // in flight, else starts one. Throws the enumeration's platform error,
  // for the starter and every joiner alike.
  Async<std::vector<Contact>> fetch();

  // One enumeration of `sharedContactStore()` (in a trace span), on the
  // calling thread.
  static std::vector<Contact> performFetch();

  // How many callers have joined a fetch in flight so far (tests wait on it).
  static std::size_t joinsForTesting();

 private:
  Actor actor_{"ContactsFetcher"};
  std::optional<Task<std::vector<Contact>>> inFlight_;  // on actor_
};

class ContactsChangesFetcher {
 public:
  ContactsChangesFetcher() = default;
  ContactsChangesFetcher(const ContactsChangesFetcher&) = delete;
  ContactsChangesFetcher& operator=(const ContactsChangesFetcher&) = delete;

  static ContactsChangesFetcher& shared();

  // What changed since the Base64 token; joins the fetch in flight for the
  // same token, else starts one (which later callers of another token
  // replace). Never throws: a token the store cannot continue from answers
  // `reset`.
  Async<ContactsChanges> fetch(std::string sinceToken);

  static ContactsChanges performChangeFetch(const std::string& sinceToken);

  static std::size_t joinsForTesting();

 private:
  Actor actor_{"ContactsChangesFetcher"};
  std::optional<std::pair<std::string, Task<ContactsChanges>>> inFlight_;  // on actor_
};

// The store's current history token as Base64; "" when it has none.
std::string currentContactsHistoryToken();

}  // namespace tolvane::PersonalData
