/*
 * Serves keychain calls from a JSON file, with no items cached between calls. The public
 * operations pass a lambda to `withItems`, which takes the lock, opens the folder, loads the items
 * into a map and hands over the map with the folder's descriptor. An add or update changes that
 * map and gives it to `storeItems`, which replaces the file. Loading and storing both work
 * relative to the one open descriptor, so they reach the same folder even if its path changes in
 * between.
 */
#include "Security/FileKeychainService.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <atomic>
#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "Foundation/Error.hpp"
#include "Foundation/PrivateFolder.hpp"
#include "Foundation/SystemFacts.hpp"

namespace Security {

namespace {

// What the map keeps under a key. The key includes the access group, so the same service and
// account in two groups are two items.
struct StoredItem {
  Foundation::Data value;
  ItemAttributes attributes;
};
using Items = std::map<GenericPasswordItem, StoredItem>;

// An open descriptor, closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same number twice, and the second close could hit a descriptor another
  // thread had just opened.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

constexpr char kHexDigits[] = "0123456789abcdef";

// Writes the high half of each byte first: 167 is 10 * 16 + 7 and becomes "a7".
std::string hexText(const Foundation::Data& data) {
  std::string text;
  text.reserve(data.size() * 2);
  for (std::uint8_t byte : data) {
    text.push_back(kHexDigits[byte >> 4]);
    text.push_back(kHexDigits[byte & 0xF]);
  }
  return text;
}

// Takes lower case only, as `hexText` writes it; an upper-case digit makes the whole file count as
// unparsable.
std::optional<int> hexDigit(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  return std::nullopt;
}

// An odd length or one bad digit refuses the whole text. Empty text gives empty data, so an empty
// value survives being stored and read back.
std::optional<Foundation::Data> dataFromHex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t index = 0; index < text.size(); index += 2) {
    auto high = hexDigit(text[index]);
    auto low = hexDigit(text[index + 1]);
    if (!high || !low) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>((*high << 4) | *low));
  }
  return Foundation::Data(std::move(bytes));
}

// Makes the folder and its missing parents (0700) and opens it without
// following a link in its place; the folder must be ours and is made
// private.
std::optional<int> openPrivateFolder(const std::filesystem::path& folder) {
  try {
    // `release` passes ownership of the descriptor to the caller, who has to close it.
    return Foundation::openPrivateFolder(folder.string(), 1).release();
  } catch (const Foundation::NSError&) {
    return std::nullopt;
  }
}

// Reads to the end of the file. An empty file gives empty text, which is not valid JSON and so
// fails to parse, unlike a missing file, which counts as no items.
std::optional<std::string> readAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take only part of the text; the loop goes on with the rest.
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// These words are part of the file format: `parseItems` looks for "afterFirstUnlock" and reads any
// other string as `whenUnlocked`, so change both together.
std::string_view accessibilityText(Accessibility accessible) {
  return accessible == Accessibility::afterFirstUnlock ? "afterFirstUnlock" : "whenUnlocked";
}

// One malformed entry refuses the whole list. Skipping it would lose it for good, since the next
// store writes back only what was parsed.
std::optional<Items> parseItems(std::string_view text) {
  boost::system::error_code error;
  auto value = boost::json::parse(text, error);
  const auto* list = error ? nullptr : value.if_array();
  if (!list) return std::nullopt;
  Items items;
  for (const auto& entry : *list) {
    const auto* object = entry.if_object();
    if (!object) return std::nullopt;
    const auto* service = object->if_contains("service");
    const auto* account = object->if_contains("account");
    const auto* group = object->if_contains("group");
    const auto* data = object->if_contains("data");
    const auto* accessible = object->if_contains("accessible");
    const auto* synchronizable = object->if_contains("synchronizable");
    // Each pointer is tested before its type because a missing member gives null. "group" must be
    // present even when it is null.
    if (!service || !service->is_string() || !account || !account->is_string() || !group ||
        !(group->is_null() || group->is_string()) || !data || !data->is_string() || !accessible ||
        !accessible->is_string() || !synchronizable || !synchronizable->is_bool()) {
      return std::nullopt;
    }
    auto bytes = dataFromHex(data->get_string());
    if (!bytes) return std::nullopt;
    GenericPasswordItem key{group->is_null() ? std::nullopt : std::optional<std::string>(group->get_string()),
                            std::string(service->get_string()), std::string(account->get_string())};
    ItemAttributes attributes{
        accessible->get_string() == "afterFirstUnlock" ? Accessibility::afterFirstUnlock : Accessibility::whenUnlocked,
        synchronizable->get_bool()};
    // If two entries name the same item, the later one wins.
    items.insert_or_assign(std::move(key), StoredItem{std::move(*bytes), attributes});
  }
  return items;
}

std::string serializeItems(const Items& items) {
  boost::json::array list;
  for (const auto& [key, stored] : items) {
    boost::json::object object;
    object["group"] = key.accessGroup ? boost::json::value(*key.accessGroup) : boost::json::value(nullptr);
    object["service"] = key.service;
    object["account"] = key.account;
    object["data"] = hexText(stored.value);
    object["accessible"] = accessibilityText(stored.attributes.accessible);
    object["synchronizable"] = stored.attributes.synchronizable;
    list.push_back(std::move(object));
  }
  return boost::json::serialize(list);
}

// The file's items: empty when there is no file yet, an error status when
// the folder or the file cannot be used.
std::pair<OSStatus, Items> loadItems(int folder) {
  // Without blocking: a FIFO in the file's place would hold the open (and
  // the program's start-up) until somebody writes to it.
  Descriptor file(::openat(folder, FileKeychainService::kFileName, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  // A missing file is the normal first use, so it loads as an empty map and an add can create it.
  // A link in its place fails the open and gives `errSecDecode`.
  if (!file.valid()) return {errno == ENOENT ? errSecSuccess : errSecDecode, {}};
  struct stat info {};
  // Asks about the open descriptor, not the name, so the file checked is the one that is read.
  if (::fstat(file.get(), &info) != 0) return {errSecIO, {}};
  // Anything but a regular file is as a file that does not parse.
  if (!S_ISREG(info.st_mode)) return {errSecDecode, {}};
  auto text = readAll(file.get());
  if (!text) return {errSecIO, {}};
  auto items = parseItems(*text);
  if (!items) return {errSecDecode, {}};
  return {errSecSuccess, std::move(*items)};
}

OSStatus storeItems(int folder, const Items& items) {
  // Shared by all keychain objects in the process, hence atomic. With the process number it keeps
  // names apart: the first store of process 4321 writes "items.json.tmp-4321-1".
  static std::atomic<unsigned long> counter{0};
  std::string temporary = std::string(FileKeychainService::kFileName) + ".tmp-" + std::to_string(::getpid()) + "-" +
                          std::to_string(++counter);
  int fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errSecIO;
  // Synced before the rename, so that after a power cut the real name does not point to contents
  // that never reached the disk.
  bool written = writeAll(fd, serializeItems(items)) && ::fsync(fd) == 0;
  // Closing can report a late write error, so it comes before the rename and can still stop it.
  if (::close(fd) != 0) written = false;
  // The rename replaces the old file in one step. It is a change to the folder, so the folder is
  // synced after it.
  if (written && ::renameat(folder, temporary.c_str(), folder, FileKeychainService::kFileName) == 0) {
    ::fsync(folder);
    return errSecSuccess;
  }
  ::unlinkat(folder, temporary.c_str(), 0);
  // Here "items.json" still holds its earlier contents, and only the temporary file is removed.
  return errSecIO;
}

}  // namespace

FileKeychainService::FileKeychainService(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::filesystem::path FileKeychainService::defaultFolder() {
  return std::filesystem::path(Foundation::applicationSupportDirectory().path()) / "keychains";
}

// The map is local to the call: what the operation changes is lost unless it calls `storeItems`
// before it returns.
template <class Operation>
OSStatus FileKeychainService::withItems(Operation operation) {
  std::lock_guard lock(mutex_);
  auto folder = openPrivateFolder(folder_);
  if (!folder) return errSecIO;
  // Takes over the descriptor at once, so each return below closes it.
  Descriptor guard(*folder);
  auto [status, items] = loadItems(guard.get());
  if (status != errSecSuccess) return status;
  return operation(items, guard.get());
}

ItemReadResult FileKeychainService::copyMatching(const GenericPasswordItem& item) {
  std::optional<Foundation::Data> value;
  OSStatus status = withItems([&](Items& items, int) {
    auto found = items.find(item);
    if (found == items.end()) return OSStatus{errSecItemNotFound};
    // Copied out because the map is gone once `withItems` returns.
    value = found->second.value;
    return OSStatus{errSecSuccess};
  });
  return {status, status == errSecSuccess ? std::move(value) : std::nullopt};
}

OSStatus FileKeychainService::add(const GenericPasswordItem& item, const Foundation::Data& value,
                                  const ItemAttributes& attributes) {
  return withItems([&](Items& items, int folder) {
    // The cast gives both returns of the lambda one type, which its deduced result needs. A
    // duplicate returns before anything is written.
    if (items.contains(item)) return OSStatus{errSecDuplicateItem};
    items.emplace(item, StoredItem{value, attributes});
    return storeItems(folder, items);
  });
}

OSStatus FileKeychainService::update(const GenericPasswordItem& item, const Foundation::Data& value) {
  return withItems([&](Items& items, int folder) {
    auto found = items.find(item);
    if (found == items.end()) return OSStatus{errSecItemNotFound};
    found->second.value = value;
    return storeItems(folder, items);
  });
}

}  // namespace Security
