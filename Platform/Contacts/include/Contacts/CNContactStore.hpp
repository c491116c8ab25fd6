#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Contacts/CNContact.hpp"
#include "Foundation/Error.hpp"

namespace Contacts {

// The store's entity types, by the platform's numbers.
enum class CNEntityType : std::int64_t { contacts = 0 };

// The platform's authorisation statuses; other numbers are kept.
using CNAuthorizationStatus = std::int64_t;
inline constexpr CNAuthorizationStatus CNAuthorizationStatusNotDetermined = 0;  // NOLINT(readability-identifier-naming)
inline constexpr CNAuthorizationStatus CNAuthorizationStatusRestricted = 1;     // NOLINT(readability-identifier-naming)
inline constexpr CNAuthorizationStatus CNAuthorizationStatusDenied = 2;         // NOLINT(readability-identifier-naming)
inline constexpr CNAuthorizationStatus CNAuthorizationStatusAuthorized = 3;     // NOLINT(readability-identifier-naming)
inline constexpr CNAuthorizationStatus CNAuthorizationStatusLimited = 4;        // NOLINT(readability-identifier-naming)

// Posted on the default notification centre when the store changed.
inline constexpr const char* CNContactStoreDidChangeNotification =  // NOLINT(readability-identifier-naming)
    "CNContactStoreDidChangeNotification";

// Called once: whether access was granted, or the error that stopped the
// request. On a thread of the service's choice.
using CNRequestAccessCompletion = std::function<void(bool granted, Foundation::AnyError error)>;

// The store's error domain and the codes its change history fails with.
inline constexpr const char* CNErrorDomain = "CNErrorDomain";               // NOLINT(readability-identifier-naming)
inline constexpr std::int64_t CNErrorCodeAuthorizationDenied = 100;         // NOLINT(readability-identifier-naming)
inline constexpr std::int64_t CNErrorCodeChangeHistoryInvalidAnchor = 604;  // NOLINT(readability-identifier-naming)

// One event of the change history, as the enumerator's value sequence
// gives it: the contact of an add or update (with the keys asked for), the
// identifier of a deleted contact or of a group's change.
struct CNChangeHistoryEvent {
  enum class Kind { dropEverything, addContact, updateContact, deleteContact, addGroup };
  Kind kind = Kind::dropEverything;
  std::optional<CNContact> contact;
  std::string contactIdentifier;
};

// What a change-history fetch asks for (`CNChangeHistoryFetchRequest`):
// the changes after `startingToken` (all of them without one).
class CNChangeHistoryFetchRequest {
 public:
  void setStartingToken(std::optional<std::vector<std::uint8_t>> token) { startingToken_ = std::move(token); }
  void setShouldUnifyResults(bool unify) { shouldUnifyResults_ = unify; }
  void setIncludeGroupChanges(bool include) { includeGroupChanges_ = include; }
  void setAdditionalContactKeyDescriptors(std::vector<std::string> keys) { additionalKeys_ = std::move(keys); }

  const std::optional<std::vector<std::uint8_t>>& startingToken() const { return startingToken_; }
  bool shouldUnifyResults() const { return shouldUnifyResults_; }
  bool includeGroupChanges() const { return includeGroupChanges_; }
  const std::vector<std::string>& additionalContactKeyDescriptors() const { return additionalKeys_; }

 private:
  std::optional<std::vector<std::uint8_t>> startingToken_;
  bool shouldUnifyResults_ = false;
  bool includeGroupChanges_ = false;
  std::vector<std::string> additionalKeys_;
};

// A change-history enumerator (`CNFetchResult`): its events in order and
// the token of the history position after them.
struct CNChangeHistoryEnumerator {
  std::vector<CNChangeHistoryEvent> value;
  std::vector<std::uint8_t> currentHistoryToken;
};

// The orders a fetch may list contacts in, by the platform's numbers.
enum class CNContactSortOrder : std::int64_t { none = 0, userDefault = 1, givenName = 2, familyName = 3 };

// What an enumeration asks for (`CNContactFetchRequest`): the key
// descriptors to fetch and the order of the contacts.
class CNContactFetchRequest {
 public:
  explicit CNContactFetchRequest(std::vector<std::string> keysToFetch) : keysToFetch_(std::move(keysToFetch)) {}
  const std::vector<std::string>& keysToFetch() const { return keysToFetch_; }
  void setSortOrder(CNContactSortOrder order) { sortOrder_ = order; }
  CNContactSortOrder sortOrder() const { return sortOrder_; }

 private:
  std::vector<std::string> keysToFetch_;
  CNContactSortOrder sortOrder_ = CNContactSortOrder::none;
};

// The seam behind the store's authorisation calls. The simulated desktop
// answers from its world. Any thread.
class ContactsService {
 public:
  virtual ~ContactsService() = default;
  virtual CNAuthorizationStatus authorizationStatus(CNEntityType type) const = 0;
  // Prompts when it was never decided; `completion` runs once, never inside
  // this call.
  virtual void requestAccess(CNEntityType type, CNRequestAccessCompletion completion) const = 0;
  // The unified contact with `identifier` and the keys asked for; nothing
  // when the store has none (or the service keeps no contacts).
  virtual std::optional<CNContact> unifiedContact(const std::string& /*identifier*/,
                                                  const std::vector<std::string>& /*keys*/) const {
    return std::nullopt;
  }
  // The change history the request asks for; throws the store's error
  // (`CNErrorDomain`) when it cannot be read.
  virtual CNChangeHistoryEnumerator changeHistory(const CNChangeHistoryFetchRequest& /*request*/) const {
    throw Foundation::NSError(CNErrorDomain, CNErrorCodeAuthorizationDenied);
  }
  // Every contact with the keys asked for, in the request's order; throws
  // the store's error (`CNErrorDomain`) when the store cannot be read.
  virtual std::vector<CNContact> enumerateContacts(const CNContactFetchRequest& /*request*/) const {
    throw Foundation::NSError(CNErrorDomain, CNErrorCodeAuthorizationDenied);
  }
  // The token of the history's current position; none when the store keeps
  // no history (or cannot be read).
  virtual std::optional<std::vector<std::uint8_t>> currentHistoryToken() const { return std::nullopt; }
  // The user's order of contacts.
  virtual CNContactSortOrder userSortOrder() const { return CNContactSortOrder::givenName; }
};

// Installs the service behind every store; swapped atomically.
void installContactsService(std::shared_ptr<const ContactsService> service);

// The contact store's authorisation calls. Without a service there is no
// contact store: restricted, and a request is refused. Any thread.
class CNContactStore {
 public:
  static CNAuthorizationStatus authorizationStatusForEntityType(CNEntityType type);
  void requestAccessForEntityType(CNEntityType type, CNRequestAccessCompletion completion) const;
  // Fetches the unified contact with `identifier` and the keys asked for
  // (`unifiedContactWithIdentifier:keysToFetch:error:`); nothing when there
  // is none, or no service.
  std::optional<CNContact> unifiedContactWithIdentifier(const std::string& identifier,
                                                        const std::vector<std::string>& keys) const;
  // The enumerator of the change history the request asks for
  // (`enumeratorForChangeHistoryFetchRequest:error:`); nothing, with
  // `error` set, when the store cannot read it (without a service: denied).
  std::optional<CNChangeHistoryEnumerator> enumeratorForChangeHistoryFetchRequest(
      const CNChangeHistoryFetchRequest& request, Foundation::AnyError& error) const;
  // Calls `block` with every contact the request asks for, in its order,
  // until the block sets `stop` (`enumerateContactsWithFetchRequest:error:
  // usingBlock:`); false, with `error` set, when the store cannot be read
  // (without a service: denied), and the block is then not called.
  bool enumerateContactsWithFetchRequest(const CNContactFetchRequest& request, Foundation::AnyError& error,
                                         const std::function<void(const CNContact& contact, bool& stop)>& block) const;
  // The history token of the store's current position; none without one.
  std::optional<std::vector<std::uint8_t>> currentHistoryToken() const;
};

// The user's contacts settings (`CNContactsUserDefaults`).
class CNContactsUserDefaults {
 public:
  static const CNContactsUserDefaults& sharedDefaults();
  // The user's order of contacts; by given name without a service.
  CNContactSortOrder sortOrder() const;
};

}  // namespace Contacts
