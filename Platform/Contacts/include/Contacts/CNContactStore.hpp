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
};

}  // namespace Contacts
