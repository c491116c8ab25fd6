#pragma once

#include <sys/types.h>

#include <boost/describe/class.hpp>

#include <cstddef>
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

  // Adds a contact, or replaces the one with its identifier.
  void add(ContactRecord contact);
  const std::map<std::string, ContactRecord, std::less<>>& contacts() const;
  // The contact with `identifier` and the `keys` asked for, for process
  // `pid`; nothing when there is none or the process may not read contacts.
  std::optional<FetchedContact> fetch(pid_t pid, std::string_view identifier,
                                      const std::vector<std::string>& keys) const;

 private:
  void checkOnQueue() const;

  World& world_;
  std::map<std::string, ContactRecord, std::less<>> contacts_;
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

// Registers the request with the world's table.
void addContactsRequests(WorldRequestTable& table);

}  // namespace SimulatedDesktop
