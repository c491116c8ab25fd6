/*
 * Reads one domain's stored settings from disk, afresh on each call, and returns them as a
 * dictionary. The name is checked first, since it becomes both a folder and a file name; base
 * folder, domain folder and file are then opened each relative to the last, and the bytes are read
 * and parsed. A failure at any step gives an empty optional, so an absent domain looks the same as
 * an unreadable one.
 */
#include "Foundation/NSUserDefaults+PersistentDomain.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "CoreFoundation/PropertyListSerialization.hpp"
#include "Foundation/SystemFacts.hpp"

namespace Foundation {

namespace {

// The suites' own limit: a domain holds settings, kilobytes of them.
constexpr std::size_t kPersistentDomainMaximumSize = std::size_t{16} * 1024 * 1024;

bool isPersistentDomainName(std::string_view text) {
  if (text.empty() || text == "." || text == "..") return false;
  // The explicit length 3 keeps the NUL in the set; a name holding one would be cut short by
  // `c_str()`.
  return text.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string persistentDomainsFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return config;
  std::string home = homeDirectoryForCurrentUser();
  // Avoids a double slash: "/home/u/" gives "/home/u/.config".
  if (!home.empty() && home.back() == '/') home.pop_back();
  return home + "/.config";
}

// Owns one descriptor, so every early return closes it. A negative one, from a failed open, is
// held but not closed.
class PersistentDomainDescriptor {
 public:
  explicit PersistentDomainDescriptor(int fd) : fd_(fd) {}
  PersistentDomainDescriptor(const PersistentDomainDescriptor&) = delete;
  PersistentDomainDescriptor& operator=(const PersistentDomainDescriptor&) = delete;
  ~PersistentDomainDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Up to one byte past the limit, so that a file that grew is seen.
std::optional<std::vector<std::uint8_t>> readPersistentDomainBytes(int fd) {
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[16384];
  while (bytes.size() <= kPersistentDomainMaximumSize) {
    // At exactly 16777216 bytes this asks for one more; getting it ends the loop and the file is
    // refused below.
    auto count = ::read(fd, buffer, std::min(sizeof buffer, kPersistentDomainMaximumSize + 1 - bytes.size()));
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (count == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + count);
  }
  if (bytes.size() > kPersistentDomainMaximumSize) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<CoreFoundation::PropertyList::Dictionary> persistentDomainForName(std::string_view name) {
  if (!isPersistentDomainName(name)) return std::nullopt;
  std::string domain(name);
  PersistentDomainDescriptor base(::open(persistentDomainsFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (base.get() < 0) return std::nullopt;
  PersistentDomainDescriptor folder(
      ::openat(base.get(), domain.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) return std::nullopt;
  std::string fileName = domain + ".plist";
  // Without O_NONBLOCK, opening a FIFO here would wait for a writer; `fstat` then refuses anything
  // but a regular file.
  PersistentDomainDescriptor file(
      ::openat(folder.get(), fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_size > static_cast<off_t>(kPersistentDomainMaximumSize)) {
    return std::nullopt;
  }
  auto bytes = readPersistentDomainBytes(file.get());
  if (!bytes) return std::nullopt;
  auto read = CoreFoundation::propertyListFromData(Data(std::move(*bytes)));
  if (!read) return std::nullopt;
  // A list whose root is, say, an array is no domain.
  auto* dictionary = read->get<CoreFoundation::PropertyList::Dictionary>();
  if (!dictionary) return std::nullopt;
  return std::move(*dictionary);
}

}  // namespace Foundation
