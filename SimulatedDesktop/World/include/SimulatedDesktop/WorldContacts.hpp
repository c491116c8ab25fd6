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

// A contact of the contacts store: its identifier and the file of its
// picture (a PNG or JPEG; none: no picture).
struct ContactRecord {
  std::string identifier;
  std::optional<std::filesystem::path> picture;
  bool operator==(const ContactRecord&) const = default;
};

// A unified contact as a fetch gives it, with the keys asked for: whether
// it has a picture ("imageDataAvailable") and the picture's bytes
// ("thumbnailImageData").
struct FetchedContact {
  std::string identifier;
  bool imageDataAvailable = false;
  std::optional<Foundation::Data> thumbnailImageData;
  bool operator==(const FetchedContact&) const = default;
};
BOOST_DESCRIBE_STRUCT(FetchedContact, (), (identifier, imageDataAvailable, thumbnailImageData))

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

 private:
  void checkOnQueue() const;

  World& world_;
  std::map<std::string, ContactRecord, std::less<>> contacts_;
  std::vector<ContactHistoryEntry> history_;
};

// --- The seed's contacts ("contacts": an identifier and a picture file each) ---

struct SeedContact {
  std::string id;
  // A path; a relative one names a file of the simulated desktop's worlds
  // folder (`SimulatedDesktop/worlds`).
  std::optional<std::string> picture;
};
BOOST_DESCRIBE_STRUCT(SeedContact, (), (id, picture))

// What is wrong with the seed's contacts: the faulty field below
// "contacts" ("[1].id") and what; nothing when they are sound.
struct ContactsSeedFault {
  std::string where;
  std::string what;
};
std::optional<ContactsSeedFault> contactsSeedFault(const std::vector<SeedContact>& contacts);
// Adds the seed's contacts (checked first); on the world's queue.
void applyContactsSeed(World& world, const std::vector<SeedContact>& contacts);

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

// Registers the requests with the world's table.
void addContactsRequests(WorldRequestTable& table);

}  // namespace SimulatedDesktop
