#pragma once

#include <sys/types.h>

#include <boost/describe/class.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Data.hpp"
#include "SimulatedDesktop/WorldRequest.hpp"

namespace SimulatedDesktop {

class World;

// The values of a card, as the seed writes them and a fetch gives them
// (only the keys asked for are filled). A label is stored as the platform
// stores it ("_$!<Home>!$_" or the user's own text); none: no label.
struct ContactLabeledText {
  std::optional<std::string> label;
  std::string value;
  bool operator==(const ContactLabeledText&) const = default;
};
BOOST_DESCRIBE_STRUCT(ContactLabeledText, (), (label, value))

struct ContactAddress {
  std::optional<std::string> label;
  std::optional<std::string> street;
  std::optional<std::string> city;
  std::optional<std::string> state;
  std::optional<std::string> postalCode;
  std::optional<std::string> country;
  bool operator==(const ContactAddress&) const = default;
};
BOOST_DESCRIBE_STRUCT(ContactAddress, (), (label, street, city, state, postalCode, country))

struct ContactProfile {
  std::optional<std::string> label;
  std::optional<std::string> service;
  std::optional<std::string> username;
  std::optional<std::string> url;
  bool operator==(const ContactProfile&) const = default;
};
BOOST_DESCRIBE_STRUCT(ContactProfile, (), (label, service, username, url))

struct ContactMessageAccount {
  std::optional<std::string> label;
  std::optional<std::string> service;
  std::optional<std::string> username;
  bool operator==(const ContactMessageAccount&) const = default;
};
BOOST_DESCRIBE_STRUCT(ContactMessageAccount, (), (label, service, username))

struct ContactCard {
  // "person" (also when absent) or "organization".
  std::optional<std::string> type;
  std::optional<std::string> givenName;
  std::optional<std::string> familyName;
  std::optional<std::string> organizationName;
  std::optional<std::vector<ContactLabeledText>> phoneNumbers;
  std::optional<std::vector<ContactLabeledText>> emailAddresses;
  std::optional<std::vector<ContactAddress>> postalAddresses;
  std::optional<std::vector<ContactLabeledText>> urlAddresses;
  std::optional<std::vector<ContactProfile>> socialProfiles;
  std::optional<std::vector<ContactMessageAccount>> instantMessageAddresses;
  bool operator==(const ContactCard&) const = default;
};
BOOST_DESCRIBE_STRUCT(ContactCard, (),
                      (type, givenName, familyName, organizationName, phoneNumbers, emailAddresses, postalAddresses,
                       urlAddresses, socialProfiles, instantMessageAddresses))

// A contact of the contacts store: its identifier, the file of its
// picture (a PNG or JPEG; none: no picture) and its card.
struct ContactRecord {
  std::string identifier;
  std::optional<std::filesystem::path> picture;
  ContactCard card;
  bool operator==(const ContactRecord&) const = default;
};

// A unified contact as a fetch gives it, with the keys asked for: whether
// it has a picture ("imageDataAvailable") and the picture's bytes
// ("thumbnailImageData").
struct FetchedContact {
  std::string identifier;
  bool imageDataAvailable = false;
  std::optional<Foundation::Data> thumbnailImageData;
  // The card's values of the keys asked for; the others none.
  ContactCard card;
  bool operator==(const FetchedContact&) const = default;
};
BOOST_DESCRIBE_STRUCT(FetchedContact, (), (identifier, imageDataAvailable, thumbnailImageData, card))

// Every contact of an enumeration, in the order asked for, or the store's
// error (100: not readable by the process; a scripted code) with none.
struct ContactEnumeration {
  std::int64_t errorCode = 0;
  std::vector<FetchedContact> contacts;
  bool operator==(const ContactEnumeration&) const = default;
};
BOOST_DESCRIBE_STRUCT(ContactEnumeration, (), (errorCode, contacts))

// One entry of the store's change history: its kind ("addContact",
// "updateContact", "deleteContact", "dropEverything", "addGroup") and the
// contact's or group's identifier (none for a drop).
struct ContactHistoryEntry {
  std::string kind;
  std::string identifier;
  bool operator==(const ContactHistoryEntry&) const = default;
};
BOOST_DESCRIBE_STRUCT(ContactHistoryEntry, (), (kind, identifier))

// A change-history read: the entries after the starting token, the
// contact of each add and update as a fetch with the keys gives it (its
// identifier alone once it is gone), and the token after the last entry.
// `errorCode` is the store's error (100: not readable by the process, 604:
// a token the store never gave), with nothing else; 0 otherwise.
struct ContactHistoryEvent {
  std::string kind;
  std::string identifier;
  std::optional<FetchedContact> contact;
  bool operator==(const ContactHistoryEvent&) const = default;
};
BOOST_DESCRIBE_STRUCT(ContactHistoryEvent, (), (kind, identifier, contact))

struct ContactHistory {
  std::int64_t errorCode = 0;
  std::vector<ContactHistoryEvent> events;
  Foundation::Data currentHistoryToken;
  bool operator==(const ContactHistory&) const = default;
};
BOOST_DESCRIBE_STRUCT(ContactHistory, (), (errorCode, events, currentHistoryToken))

// The contacts store of the world: contacts by identifier, their pictures
// read from their files when a fetch asks for them (a regular file of at
// most `kMaximumPictureBytes`, not through a link; any other file counts
// as no picture). A process fetches only with the contacts permission
// granted (full or limited), as the store refuses otherwise. Part of the
// `World`, on its queue (checked); reached through `World::contacts`.
class WorldContacts {
 public:
  static constexpr std::size_t kMaximumPictureBytes = std::size_t{8} * 1024 * 1024;

  explicit WorldContacts(World& world);
  WorldContacts(const WorldContacts&) = delete;
  WorldContacts& operator=(const WorldContacts&) = delete;

  // Adds a contact, or replaces the one with its identifier: an
  // "addContact" or "updateContact" entry of the history.
  void add(ContactRecord contact);
  // Deletes the contact ("deleteContact"); false, recording nothing, when
  // there is none.
  bool remove(std::string_view identifier);
  // Controls of the history itself: the store dropped everything (a reader
  // must start over), and a change of the group `identifier`.
  void dropEverything();
  void changeGroup(std::string identifier);
  // The history after `startingToken` (from its start without one) for
  // process `pid`; group changes only when asked for.
  ContactHistory history(pid_t pid, const std::optional<Foundation::Data>& startingToken,
                         const std::vector<std::string>& keys, bool includeGroupChanges) const;
  const std::map<std::string, ContactRecord, std::less<>>& contacts() const;
  // The contact with `identifier` and the `keys` asked for, for process
  // `pid`; nothing when there is none or the process may not read contacts.
  std::optional<FetchedContact> fetch(pid_t pid, std::string_view identifier,
                                      const std::vector<std::string>& keys) const;
  // Every contact with the `keys`, for process `pid`, in `sortOrder` (the
  // platform's numbers: 0 by identifier, 1 the user's order, 2 by given
  // name, 3 by family name). Counted; the next one fails with a scripted
  // code when one is set.
  ContactEnumeration enumerate(pid_t pid, const std::vector<std::string>& keys, std::int64_t sortOrder);
  // The token of the history's current position; none for a process that
  // may not read contacts.
  std::optional<Foundation::Data> currentHistoryToken(pid_t pid) const;
  // The user's order of contacts (2 or 3; 2 unless set).
  std::int64_t userSortOrder() const;
  void setUserSortOrder(std::int64_t order);
  // Controls: the next enumeration fails with the store's error `code`;
  // how many enumerations ran.
  void failNextEnumeration(std::int64_t code);
  std::size_t enumerationCount() const;

 private:
  void checkOnQueue() const;
  Foundation::Data tokenAt(std::size_t position) const;

  World& world_;
  std::int64_t userSortOrder_ = 2;
  std::int64_t nextEnumerationError_ = 0;
  std::size_t enumerations_ = 0;
  std::map<std::string, ContactRecord, std::less<>> contacts_;
  std::vector<ContactHistoryEntry> history_;
};

// --- The seed's contacts ("contacts": an identifier and a picture file each) ---

struct SeedContact {
  std::string id;
  // A path; a relative one names a file of the simulated desktop's worlds
  // folder (`SimulatedDesktop/worlds`).
  std::optional<std::string> picture;
  // Names, labeled lists and the kind of card; none: an empty person card.
  std::optional<ContactCard> card;
};
BOOST_DESCRIBE_STRUCT(SeedContact, (), (id, picture, card))

// What is wrong with the seed's contacts: the faulty field below
// "contacts" ("[1].id") and what; nothing when they are sound.
struct ContactsSeedFault {
  std::string where;
  std::string what;
};
std::optional<ContactsSeedFault> contactsSeedFault(const std::vector<SeedContact>& contacts);
// Adds the seed's contacts (checked first); on the world's queue.
void applyContactsSeed(World& world, const std::vector<SeedContact>& contacts);
// What is wrong with the seed's order of contacts (2 or 3), or nothing.
std::optional<std::string> contactsSortOrderSeedFault(std::int64_t order);

// --- The request ---------------------------------------------------------------

// Fetches the unified contact with the identifier and keys for process
// `pid` (`WorldContacts::fetch`).
struct FetchContact {
  static constexpr std::string_view kName = "fetchContact";
  using Reply = std::optional<FetchedContact>;
  pid_t pid = 0;
  std::string identifier;
  std::vector<std::string> keys;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(FetchContact, (), (pid, identifier, keys))

// Reads the change history for process `pid` (`WorldContacts::history`).
struct FetchContactHistory {
  static constexpr std::string_view kName = "fetchContactHistory";
  using Reply = ContactHistory;
  pid_t pid = 0;
  std::optional<Foundation::Data> startingToken;
  std::vector<std::string> keys;
  bool includeGroupChanges = false;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(FetchContactHistory, (), (pid, startingToken, keys, includeGroupChanges))

// Enumerates every contact with the keys, in the order, for process `pid`
// (`WorldContacts::enumerate`).
struct EnumerateContacts {
  static constexpr std::string_view kName = "enumerateContacts";
  using Reply = ContactEnumeration;
  pid_t pid = 0;
  std::vector<std::string> keys;
  std::int64_t sortOrder = 0;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(EnumerateContacts, (), (pid, keys, sortOrder))

// The history's current token for process `pid`, and the user's order of
// contacts.
struct ContactsStoreState {
  std::optional<Foundation::Data> currentHistoryToken;
  std::int64_t userSortOrder = 2;
  bool operator==(const ContactsStoreState&) const = default;
};
BOOST_DESCRIBE_STRUCT(ContactsStoreState, (), (currentHistoryToken, userSortOrder))

struct ReadContactsStoreState {
  static constexpr std::string_view kName = "readContactsStoreState";
  using Reply = ContactsStoreState;
  pid_t pid = 0;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(ReadContactsStoreState, (), (pid))

// Registers the requests with the world's table.
void addContactsRequests(WorldRequestTable& table);

}  // namespace SimulatedDesktop
