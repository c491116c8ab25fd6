#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// The keys of a contact's picture that a fetch may ask for.
// NOLINTNEXTLINE(readability-identifier-naming): the platform's name
inline constexpr const char* CNContactThumbnailImageDataKey = "thumbnailImageData";
// NOLINTNEXTLINE(readability-identifier-naming): the platform's name
inline constexpr const char* CNContactImageDataAvailableKey = "imageDataAvailable";

// A unified contact with the keys that were fetched: whether it has a
// picture and its thumbnail's encoded bytes.
struct CNContact {
  std::string identifier;
  bool imageDataAvailable = false;
  std::optional<std::vector<std::uint8_t>> thumbnailImageData;
};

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
};

}  // namespace Contacts
