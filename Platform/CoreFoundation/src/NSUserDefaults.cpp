#include "Foundation/NSUserDefaults.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "CoreFoundation/PropertyListSerialization.hpp"
#include "Foundation/SystemFacts.hpp"

namespace Foundation {

namespace {

using CoreFoundation::PropertyList;

bool isSafeComponent(std::string_view text) {
  if (text.empty() || text == "." || text == "..") return false;
  return text.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string configFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return config;
  std::string home = homeDirectoryForCurrentUser();
  if (!home.empty() && home.back() == '/') home.pop_back();
  return home + "/.config";
}

// Makes every missing folder of an absolute path, private.
bool makeFolders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string prefix = path.substr(0, slash);
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

int retryingClose(int fd) { return fd >= 0 ? ::close(fd) : 0; }

std::mutex& renameMutex() {
  static std::mutex mutex;
  return mutex;
}
NSUserDefaults::RenameFunction& renameOverride() {
  static NSUserDefaults::RenameFunction function;
  return function;
}

int renameFile(int fromFolder, const char* from, int toFolder, const char* to) {
  NSUserDefaults::RenameFunction function;
  {
    std::lock_guard lock(renameMutex());
    function = renameOverride();
  }
  if (function) return function(fromFolder, from, toFolder, to);
  return ::renameat(fromFolder, from, toFolder, to);
}

bool writeAll(int fd, const std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    auto written = ::write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

std::optional<Data> readAll(int fd) {
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[16384];
  for (;;) {
    auto count = ::read(fd, buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (count == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + count);
  }
  return Data(std::move(bytes));
}

std::vector<std::string> changedKeys(const PropertyList::Dictionary& before, const PropertyList::Dictionary& after) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : before) {
    auto found = after.find(key);
    if (found == after.end() || !(found->second == value)) keys.push_back(key);
  }
  for (const auto& [key, value] : after) {
    if (!before.contains(key)) keys.push_back(key);
  }
  return keys;
}

// The living suites of the process, by file.
std::mutex& registryMutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<std::string, std::weak_ptr<NSUserDefaults>>& registry() {
  static std::map<std::string, std::weak_ptr<NSUserDefaults>> suites;
  return suites;
}

}  // namespace

std::shared_ptr<NSUserDefaults> NSUserDefaults::suite(std::string_view applicationIdentifier,
                                                      std::string_view suiteName) {
  if (!isSafeComponent(applicationIdentifier) || !isSafeComponent(suiteName)) return nullptr;
  std::string base = configFolder();
  std::string fileName = std::string(suiteName) + ".plist";
  std::string path = base + "/" + std::string(applicationIdentifier) + "/" + fileName;

  std::lock_guard lock(registryMutex());
  if (auto living = registry()[path].lock()) return living;

  if (!makeFolders(base)) return nullptr;
  int baseFd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (baseFd < 0) return nullptr;
  std::string application(applicationIdentifier);
  if (::mkdirat(baseFd, application.c_str(), 0700) != 0 && errno != EEXIST) {
    retryingClose(baseFd);
    return nullptr;
  }
  // The application's folder is ours: a link in its place is not followed.
  int folder = ::openat(baseFd, application.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  retryingClose(baseFd);
  if (folder < 0) return nullptr;
  std::string lockName = fileName + ".lock";
  int lockFd = ::openat(folder, lockName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lockFd < 0) {
    retryingClose(folder);
    return nullptr;
  }
  auto defaults = std::make_shared<NSUserDefaults>(folder, lockFd, std::move(fileName), path);
  registry()[path] = defaults;
  return defaults;
}

std::shared_ptr<NSUserDefaults> NSUserDefaults::standard(std::string_view applicationIdentifier) {
  if (auto defaults = suite(applicationIdentifier, applicationIdentifier)) return defaults;
  std::string name(applicationIdentifier);
  return std::make_shared<NSUserDefaults>(-1, -1, name + ".plist", name + ".plist");
}

NSUserDefaults::NSUserDefaults(int folder, int lock, std::string fileName, std::string path)
    : folder_(folder), lock_(lock), fileName_(std::move(fileName)), path_(std::move(path)) {
  std::lock_guard guard(mutex_);
  reloadIfChanged();
}

NSUserDefaults::~NSUserDefaults() {
  retryingClose(lock_);
  retryingClose(folder_);
  std::lock_guard lock(registryMutex());
  auto found = registry().find(path_);
  if (found != registry().end() && found->second.expired()) registry().erase(found);
}

void NSUserDefaults::setRenameForTesting(RenameFunction rename) {
  std::lock_guard lock(renameMutex());
  renameOverride() = std::move(rename);
}

NSUserDefaults::Stamp NSUserDefaults::currentStamp() const {
  struct stat info {};
  if (::fstatat(folder_, fileName_.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return {};
  return Stamp{true, static_cast<unsigned long long>(info.st_ino), static_cast<long long>(info.st_size),
               static_cast<long long>(info.st_mtim.tv_sec), static_cast<long long>(info.st_mtim.tv_nsec)};
}

std::vector<std::string> NSUserDefaults::reloadIfChanged() {
  Stamp stamp = currentStamp();
  if (stamp == stamp_) return {};
  PropertyList::Dictionary values;
  if (stamp.exists) {
    int fd = ::openat(folder_, fileName_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT) {
      // Not readable now (a link, no permission): keep the values read so
      // far and write nothing over the file.
      unreadable_ = true;
      return {};
    }
    if (fd >= 0) {
      std::optional<PropertyList> read;
      if (auto bytes = readAll(fd)) read = CoreFoundation::propertyListFromData(*bytes);
      retryingClose(fd);
      if (read && read->get<PropertyList::Dictionary>()) {
        values = std::move(*read->get<PropertyList::Dictionary>());
      } else if (!setAside()) {
        return {};
      }
      stamp = currentStamp();
    }
  }
  unreadable_ = false;
  auto changed = changedKeys(values_, values);
  values_ = std::move(values);
  stamp_ = stamp;
  return changed;
}

bool NSUserDefaults::setAside() {
  // Kept for the user to look at; the suite starts again empty.
  auto time = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                  .count();
  std::string aside = fileName_ + ".corrupt-" + std::to_string(time);
  if (::renameat2(folder_, fileName_.c_str(), folder_, aside.c_str(), RENAME_NOREPLACE) == 0) {
    reports_.push_back(Report{Report::Kind::setAside, path_.substr(0, path_.size() - fileName_.size()) + aside, {}});
    return true;
  }
  // Not moved aside: keep the values read so far and write nothing over
  // the file until it can be read.
  if (!unreadable_) reports_.push_back(Report{Report::Kind::setAside, path_, std::strerror(errno)});
  unreadable_ = true;
  return false;
}

bool NSUserDefaults::writeFile(const PropertyList::Dictionary& values) {
  auto bytes = CoreFoundation::propertyListData(PropertyList(values), CoreFoundation::PropertyListFormat::binary);
  if (!bytes) {
    reports_.push_back(Report{Report::Kind::writeFailed, path_, "the value has no property-list form"});
    return false;
  }
  static std::atomic<unsigned long> counter{0};
  std::string temporary = fileName_ + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
  int fd = ::openat(folder_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    reports_.push_back(Report{Report::Kind::writeFailed, path_, std::strerror(errno)});
    return false;
  }
  bool written = writeAll(fd, bytes->data(), bytes->size()) && ::fsync(fd) == 0;
  int error = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written && renameFile(folder_, temporary.c_str(), folder_, fileName_.c_str()) == 0) {
    ::fsync(folder_);
    return true;
  }
  if (written) error = errno;
  ::unlinkat(folder_, temporary.c_str(), 0);
  reports_.push_back(Report{Report::Kind::writeFailed, path_, std::strerror(error)});
  return false;
}

std::vector<std::string> NSUserDefaults::store(const std::string& key, std::optional<PropertyList> value) {
  // Other programs that share the suite write under the same lock; each
  // holds it for one read and one write of a small file, so the wait is
  // short and has no limit of its own.
  while (::flock(lock_, LOCK_EX) != 0 && errno == EINTR) {
  }
  auto changed = reloadIfChanged();
  if (unreadable_) {
    reports_.push_back(Report{Report::Kind::writeFailed, path_, "the file cannot be read"});
    ::flock(lock_, LOCK_UN);
    return changed;
  }
  auto found = values_.find(std::string(key));
  bool same = value ? (found != values_.end() && found->second == *value) : found == values_.end();
  if (!same) {
    auto values = values_;
    if (value) {
      values.insert_or_assign(key, std::move(*value));
    } else {
      values.erase(key);
    }
    if (writeFile(values)) {
      values_ = std::move(values);
      stamp_ = currentStamp();
      changed.push_back(key);
    }
  }
  ::flock(lock_, LOCK_UN);
  return changed;
}

void NSUserDefaults::announce(const std::vector<std::string>& keys) {
  for (const auto& key : keys) {
    willChangeValueForKey(key);
    didChangeValueForKey(key);
  }
}

std::optional<PropertyList> NSUserDefaults::objectForKey(std::string_view key) {
  std::optional<PropertyList> value;
  std::vector<std::string> changed;
  {
    std::lock_guard lock(mutex_);
    changed = reloadIfChanged();
    auto found = values_.find(std::string(key));
    if (found != values_.end()) value = found->second;
  }
  announce(changed);
  return value;
}

void NSUserDefaults::setObject(PropertyList value, std::string_view key) {
  std::vector<std::string> changed;
  {
    std::lock_guard lock(mutex_);
    changed = store(std::string(key), std::move(value));
  }
  announce(changed);
}

void NSUserDefaults::removeObjectForKey(std::string_view key) {
  std::vector<std::string> changed;
  {
    std::lock_guard lock(mutex_);
    changed = store(std::string(key), std::nullopt);
  }
  announce(changed);
}

PropertyList::Dictionary NSUserDefaults::dictionaryRepresentation() {
  PropertyList::Dictionary values;
  std::vector<std::string> changed;
  {
    std::lock_guard lock(mutex_);
    changed = reloadIfChanged();
    values = values_;
  }
  announce(changed);
  return values;
}

bool NSUserDefaults::synchronize() {
  std::vector<std::string> changed;
  bool clean = false;
  {
    std::lock_guard lock(mutex_);
    changed = reloadIfChanged();
    clean = reports_.empty();
  }
  announce(changed);
  return clean;
}

std::vector<NSUserDefaults::Report> NSUserDefaults::takeReports() {
  std::lock_guard lock(mutex_);
  return std::exchange(reports_, {});
}

std::any NSUserDefaults::valueForUndefinedKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto found = values_.find(std::string(key));
  if (found == values_.end()) return std::any();
  return std::any(found->second);
}

}  // namespace Foundation
