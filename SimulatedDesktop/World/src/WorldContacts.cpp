/*
 * Holds the world's contacts and a history of changes to them, and answers fetch, enumerate and
 * history requests. Changes go through add, remove, dropEverything and changeGroup, which append
 * to history_; a history token is simply a position in that list. Reads check the process's
 * contacts permission first, and both enumerate and history build their contacts through fetch, so
 * the requested keys are handled in one place. Seeds are checked by contactsSeedFault and stored
 * by applyContactsSeed through the same add.
 */
#include "SimulatedDesktop/WorldContacts.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <tuple>
#include <utility>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldPermissions.hpp"
#include "WorldAccess.hpp"

#ifndef TOLVANE_WORLDS_FOLDER
// Without a folder from the build, relative picture paths start at the current directory.
#define TOLVANE_WORLDS_FOLDER "."
#endif

namespace SimulatedDesktop {

namespace {

// The bytes of a picture file: a regular file of at most the limit, not
// reached through a link; nothing otherwise.
std::optional<Foundation::Data> contactPictureBytes(const std::filesystem::path& path) {
  // O_NOFOLLOW makes open fail when the last part of the path is a symbolic link.
  int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (file < 0) return std::nullopt;
  struct stat facts {};
  // The facts come from the open descriptor, so they describe the very file that is read below.
  // The test for a negative size must come before the cast, which would turn it into a huge
  // number.
  if (::fstat(file, &facts) != 0 || !S_ISREG(facts.st_mode) || facts.st_size < 0 ||
      static_cast<std::uintmax_t>(facts.st_size) > WorldContacts::kMaximumPictureBytes) {
    ::close(file);
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(facts.st_size));
  std::size_t read = 0;
  while (read < bytes.size()) {
    auto got = ::read(file, bytes.data() + read, bytes.size() - read);
    // A read interrupted by a signal is tried again; end of file or another error ends the loop
    // and leaves the count short.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    read += static_cast<std::size_t>(got);
  }
  ::close(file);
  // A file that shrank while it was read is not a picture to trust.
  if (read != bytes.size()) return std::nullopt;
  return Foundation::Data(std::move(bytes));
}

// The card's values of the keys asked for; an asked key without a value
// gives the empty value, so that the reader sees it was fetched.
ContactCard cardOfKeys(const ContactCard& card, const std::vector<std::string>& keys) {
  auto asked = [&keys](std::string_view key) { return std::find(keys.begin(), keys.end(), key) != keys.end(); };
  // Fields whose keys were not asked for stay unset, which is how they differ from fetched but
  // empty ones.
  ContactCard fetched;
  if (asked("contactType")) fetched.type = card.type.value_or("person");
  if (asked("givenName")) fetched.givenName = card.givenName.value_or("");
  if (asked("familyName")) fetched.familyName = card.familyName.value_or("");
  if (asked("organizationName")) fetched.organizationName = card.organizationName.value_or("");
  if (asked("phoneNumbers")) fetched.phoneNumbers = card.phoneNumbers.value_or(std::vector<ContactLabeledText>{});
  if (asked("emailAddresses")) fetched.emailAddresses = card.emailAddresses.value_or(std::vector<ContactLabeledText>{});
  if (asked("postalAddresses")) fetched.postalAddresses = card.postalAddresses.value_or(std::vector<ContactAddress>{});
  if (asked("urlAddresses")) fetched.urlAddresses = card.urlAddresses.value_or(std::vector<ContactLabeledText>{});
  if (asked("socialProfiles")) fetched.socialProfiles = card.socialProfiles.value_or(std::vector<ContactProfile>{});
  if (asked("instantMessageAddresses")) {
    fetched.instantMessageAddresses = card.instantMessageAddresses.value_or(std::vector<ContactMessageAccount>{});
  }
  return fetched;
}

bool contactsReadable(const World& world, pid_t pid) {
  auto status = world.permissions().status(PermissionKey{pid, PermissionKind::contacts});
  // Full access (3) and limited access (4) both read.
  return status == WorldPermissions::grantedStatus(PermissionKind::contacts) || status == 4;
}

}  // namespace

WorldContacts& World::contacts() {
  checkOnQueue();
  if (!contacts_) contacts_ = std::make_unique<WorldContacts>(*this);
  return *contacts_;
}

const WorldContacts& World::contacts() const {
  checkOnQueue();
  // A read through a const world may be the first use, so this overload creates the store as well;
  // both overloads share one object.
  if (!contacts_) contacts_ = std::make_unique<WorldContacts>(const_cast<World&>(*this));
  return *contacts_;
}

WorldContacts::WorldContacts(World& world) : world_(world) {}

void WorldContacts::checkOnQueue() const { World::Access(world_).checkOnQueue(); }

void WorldContacts::add(ContactRecord contact) {
  checkOnQueue();
  // Copied before the record is moved from, as both the map and the history need it.
  auto identifier = contact.identifier;
  auto [where, added] = contacts_.insert_or_assign(identifier, std::move(contact));
  // A new identifier is logged as an addition, and a known one replaces the old record and is
  // logged as an update.
  history_.push_back({added ? "addContact" : "updateContact", std::move(identifier)});
}

// An unknown identifier returns false and leaves no history entry.
bool WorldContacts::remove(std::string_view identifier) {
  checkOnQueue();
  auto found = contacts_.find(identifier);
  if (found == contacts_.end()) return false;
  contacts_.erase(found);
  history_.push_back({"deleteContact", std::string(identifier)});
  return true;
}

void WorldContacts::dropEverything() {
  checkOnQueue();
  // Only the history gets an entry; the stored contacts stay.
  history_.push_back({"dropEverything", {}});
}

void WorldContacts::changeGroup(std::string identifier) {
  checkOnQueue();
  history_.push_back({"addGroup", std::move(identifier)});
}

// Lists the changes after the starting token. With 5 entries, a token of 3 gives entries 3 and 4,
// a token of 5 gives none, and a missing or empty token gives them all. Tokens of another length,
// or past the end, are answered with error 604.
ContactHistory WorldContacts::history(pid_t pid, const std::optional<Foundation::Data>& startingToken,
                                      const std::vector<std::string>& keys, bool includeGroupChanges) const {
  checkOnQueue();
  ContactHistory read;
  if (!contactsReadable(world_, pid)) {
    read.errorCode = 100;
    return read;
  }
  // A token is the number of entries before it, as 8 bytes, high first.
  std::uint64_t start = 0;
  if (startingToken && !startingToken->bytes().empty()) {
    const auto& bytes = startingToken->bytes();
    if (bytes.size() != 8) {
      read.errorCode = 604;
      return read;
    }
    // Bytes ending in 1, 2 after six zeros give 1 * 256 + 2 = 258, the reverse of tokenAt.
    for (auto byte : bytes) start = (start << 8U) | byte;
    if (start > history_.size()) {
      read.errorCode = 604;
      return read;
    }
  }
  for (auto index = static_cast<std::size_t>(start); index < history_.size(); ++index) {
    const auto& entry = history_[index];
    if (entry.kind == "addGroup" && !includeGroupChanges) continue;
    ContactHistoryEvent event{entry.kind, entry.identifier, std::nullopt};
    // The contact is read as it is now, not as it was at the change. If it has been deleted since,
    // the event carries a bare contact with just the identifier, and the deletion follows as its
    // own event.
    if (entry.kind == "addContact" || entry.kind == "updateContact") {
      event.contact =
          fetch(pid, entry.identifier, keys).value_or(FetchedContact{entry.identifier, false, std::nullopt, {}});
    }
    read.events.push_back(std::move(event));
  }
  // The token covers the whole list, including group entries skipped above, so these are not
  // offered again from here.
  read.currentHistoryToken = tokenAt(history_.size());
  return read;
}

// Writes the lowest byte last: position 258 becomes six zeros, then 1 and 2.
Foundation::Data WorldContacts::tokenAt(std::size_t position) const {
  std::vector<std::uint8_t> token(8);
  auto count = static_cast<std::uint64_t>(position);
  for (std::size_t byte = 0; byte < 8; ++byte) token[7 - byte] = static_cast<std::uint8_t>(count >> (8U * byte));
  return Foundation::Data(std::move(token));
}

std::optional<Foundation::Data> WorldContacts::currentHistoryToken(pid_t pid) const {
  checkOnQueue();
  if (!contactsReadable(world_, pid)) return std::nullopt;
  return tokenAt(history_.size());
}

std::int64_t WorldContacts::userSortOrder() const {
  checkOnQueue();
  return userSortOrder_;
}

void WorldContacts::setUserSortOrder(std::int64_t order) {
  checkOnQueue();
  userSortOrder_ = order;
}

void WorldContacts::failNextEnumeration(std::int64_t code) {
  checkOnQueue();
  nextEnumerationError_ = code;
}

std::size_t WorldContacts::enumerationCount() const {
  checkOnQueue();
  return enumerations_;
}

ContactEnumeration WorldContacts::enumerate(pid_t pid, const std::vector<std::string>& keys, std::int64_t sortOrder) {
  checkOnQueue();
  // Counted before any check, so refused and failed enumerations count too.
  ++enumerations_;
  ContactEnumeration read;
  if (!contactsReadable(world_, pid)) {
    read.errorCode = 100;
    return read;
  }
  // Zero means no failure is waiting. The code is cleared as it is reported, so it fails one
  // enumeration, and a call refused for lack of permission does not use it up.
  if (nextEnumerationError_ != 0) {
    read.errorCode = std::exchange(nextEnumerationError_, 0);
    return read;
  }
  // Pointers avoid copying the records for the sort. They stay valid because nothing below changes
  // contacts_.
  std::vector<const ContactRecord*> order;
  order.reserve(contacts_.size());
  for (const auto& entry : contacts_) order.push_back(&entry.second);
  // Order 1 stands for the user's own setting and is replaced by it. Values other than 2 and 3
  // then keep the map's order, by identifier.
  if (sortOrder == 1) sortOrder = userSortOrder_;
  if (sortOrder == 2 || sortOrder == 3) {
    auto byFamily = sortOrder == 3;
    auto sortKey = [byFamily](const ContactRecord* contact) {
      const auto& card = contact->card;
      auto first = byFamily ? card.familyName.value_or("") : card.givenName.value_or("");
      auto second = byFamily ? card.givenName.value_or("") : card.familyName.value_or("");
      // Ties on the names fall to the organization and then the identifier, so the order is fully
      // determined. By family name, Ann Berg comes before Carl Berg; by given name, Carl Berg
      // comes before Dora Abel.
      return std::tuple(first, second, card.organizationName.value_or(""), contact->identifier);
    };
    std::stable_sort(order.begin(), order.end(), [&sortKey](const ContactRecord* left, const ContactRecord* right) {
      return sortKey(left) < sortKey(right);
    });
  }
  read.contacts.reserve(order.size());
  for (const auto* contact : order) {
    if (auto fetched = fetch(pid, contact->identifier, keys)) read.contacts.push_back(std::move(*fetched));
  }
  return read;
}

const std::map<std::string, ContactRecord, std::less<>>& WorldContacts::contacts() const {
  checkOnQueue();
  return contacts_;
}

std::optional<FetchedContact> WorldContacts::fetch(pid_t pid, std::string_view identifier,
                                                   const std::vector<std::string>& keys) const {
  checkOnQueue();
  if (!contactsReadable(world_, pid)) return std::nullopt;
  auto found = contacts_.find(identifier);
  if (found == contacts_.end()) return std::nullopt;
  const auto& contact = found->second;
  auto asked = [&keys](std::string_view key) { return std::find(keys.begin(), keys.end(), key) != keys.end(); };
  FetchedContact fetched{contact.identifier, false, std::nullopt, cardOfKeys(contact.card, keys)};
  // The picture file is opened only when there is one and a picture key was asked for, which
  // spares plain enumerations the disk access.
  if (!contact.picture || (!asked("imageDataAvailable") && !asked("thumbnailImageData"))) return fetched;
  auto picture = contactPictureBytes(*contact.picture);
  // Availability reflects whether the file could be read just now, so a missing or oversized file
  // gives false even though the record names a picture.
  if (asked("imageDataAvailable")) fetched.imageDataAvailable = picture.has_value();
  if (asked("thumbnailImageData")) fetched.thumbnailImageData = std::move(picture);
  return fetched;
}

// Stops at the first fault and names its place: if the third contact repeats an earlier id, the
// fault is at "[2].id".
std::optional<ContactsSeedFault> contactsSeedFault(const std::vector<SeedContact>& contacts) {
  std::set<std::string> seen;
  for (std::size_t index = 0; index < contacts.size(); ++index) {
    std::string where = "[" + std::to_string(index) + "]";
    const auto& contact = contacts[index];
    if (contact.id.empty()) return ContactsSeedFault{where + ".id", "empty"};
    if (!seen.insert(contact.id).second) return ContactsSeedFault{where + ".id", "a second contact of this id"};
    if (contact.picture && contact.picture->empty()) return ContactsSeedFault{where + ".picture", "empty"};
    if (contact.card && contact.card->type && *contact.card->type != "person" &&
        *contact.card->type != "organization") {
      return ContactsSeedFault{where + ".card.type", "not \"person\" or \"organization\""};
    }
  }
  return std::nullopt;
}

void applyContactsSeed(World& world, const std::vector<SeedContact>& contacts) {
  for (const auto& contact : contacts) {
    std::optional<std::filesystem::path> picture;
    if (contact.picture) {
      std::filesystem::path path(*contact.picture);
      // A relative path is taken from the worlds folder; the file itself is not opened until a
      // fetch asks for it.
      picture = path.is_absolute() ? path : std::filesystem::path(TOLVANE_WORLDS_FOLDER) / path;
    }
    world.contacts().add(ContactRecord{contact.id, std::move(picture), contact.card.value_or(ContactCard{})});
  }
}

std::optional<std::string> contactsSortOrderSeedFault(std::int64_t order) {
  // Order 1 is refused because enumerate replaces it with this very setting just once, so storing
  // 1 would leave the contacts unsorted by name.
  if (order == 2 || order == 3) return std::nullopt;
  return "not 2 (by given name) or 3 (by family name)";
}

FetchContact::Reply FetchContact::handle(World& world) const { return world.contacts().fetch(pid, identifier, keys); }

FetchContactHistory::Reply FetchContactHistory::handle(World& world) const {
  return world.contacts().history(pid, startingToken, keys, includeGroupChanges);
}

EnumerateContacts::Reply EnumerateContacts::handle(World& world) const {
  return world.contacts().enumerate(pid, keys, sortOrder);
}

// A process without permission still gets the sort order, but no history token.
ReadContactsStoreState::Reply ReadContactsStoreState::handle(World& world) const {
  const auto& contacts = world.contacts();
  return ContactsStoreState{contacts.currentHistoryToken(pid), contacts.userSortOrder()};
}

void addContactsRequests(WorldRequestTable& table) {
  table.add<FetchContact>();
  table.add<FetchContactHistory>();
  table.add<EnumerateContacts>();
  table.add<ReadContactsStoreState>();
}

}  // namespace SimulatedDesktop
