#include "Foundation/NSUserDefaults.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "CoreFoundation/PropertyListSerialization.hpp"
#include "Foundation/NoDestructor.hpp"
#include "Foundation/SystemFacts.hpp"

namespace Foundation {

namespace {

using CoreFoundation::PropertyList;

// A suite holds settings, kilobytes of them; a file above this is not read
// (a quarter of a gigabyte took seconds and most of a gigabyte of memory)
// and no write makes one.
constexpr std::size_t kMaximumFileSize = std::size_t{16} * 1024 * 1024;
constexpr const char* kTooLarge = "larger than 16 MiB";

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

// The process-wide state below is never destroyed: a suite may go on a
// pool thread while the process exits.
std::mutex& hooksMutex() {
  static std::mutex mutex;
  return mutex;
}
NSUserDefaults::RenameFunction& renameOverride() {
  static Foundation::NoDestructor<NSUserDefaults::RenameFunction> function;
  return *function;
}
NSUserDefaults::ReadHook& readHook() {
  static Foundation::NoDestructor<NSUserDefaults::ReadHook> hook;
  return *hook;
}

int renameFile(int fromFolder, const char* from, int toFolder, const char* to) {
  NSUserDefaults::RenameFunction function;
  {
    std::lock_guard lock(hooksMutex());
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

// The file's bytes, at most `limit` + 1 of them (more than `limit` says the
// file is too large), or nothing when reading fails.
std::optional<Data> readAtMost(int fd, std::size_t limit, std::size_t expected) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(std::min(expected, limit) + 1);
  std::uint8_t buffer[16384];
  while (bytes.size() <= limit) {
    auto count = ::read(fd, buffer, std::min(sizeof buffer, limit + 1 - bytes.size()));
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

// The living suites of the process, by file. The lock only guards the map:
// nothing under it touches a file, so one suite's slow or blocking file
// never holds up another.
std::mutex& registryMutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<std::string, std::weak_ptr<NSUserDefaults>>& registry() {
  static Foundation::NoDestructor<std::map<std::string, std::weak_ptr<NSUserDefaults>>> suites;
  return *suites;
}

// The managed layers supplied for a suite's file (`setManagedValues`), by
// file, for the process's life: management forces a value for every reader
// of the domain, also for an object made after the one it was handed to.
std::mutex& suppliedManagedMutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<std::string, PropertyList::Dictionary>& suppliedManagedLayers() {
  static Foundation::NoDestructor<std::map<std::string, PropertyList::Dictionary>> layers;
  return *layers;
}

std::shared_ptr<NSUserDefaults> livingSuite(const std::string& path) {
  std::lock_guard lock(registryMutex());
  auto found = registry().find(path);
  return found == registry().end() ? nullptr : found->second.lock();
}

}  // namespace

std::shared_ptr<NSUserDefaults> NSUserDefaults::suite(std::string_view applicationIdentifier,
                                                      std::string_view suiteName) {
  if (!isSafeComponent(applicationIdentifier) || !isSafeComponent(suiteName)) return nullptr;
  std::string base = configFolder();
  std::string fileName = std::string(suiteName) + ".plist";
  std::string path = base + "/" + std::string(applicationIdentifier) + "/" + fileName;

  if (auto living = livingSuite(path)) {
    living->reload();
    return living;
  }

  // The folders and files are opened outside the registry's lock.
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
  // Nothing but a regular file serves as the lock (a FIFO would not block
  // the open, but it is not ours).
  int lockFd = ::openat(folder, lockName.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600);
  struct stat lockInfo {};
  if (lockFd < 0 || ::fstat(lockFd, &lockInfo) != 0 || !S_ISREG(lockInfo.st_mode)) {
    retryingClose(lockFd);
    retryingClose(folder);
    return nullptr;
  }
  auto made = std::make_shared<NSUserDefaults>(folder, lockFd, std::move(fileName), path);
  std::shared_ptr<NSUserDefaults> defaults;
  {
    std::lock_guard lock(registryMutex());
    auto& entry = registry()[path];
    defaults = entry.lock();
    if (!defaults) entry = defaults = made;
  }
  // Another thread registered the suite meanwhile: `made` has read nothing
  // and goes (outside the lock, which its destructor takes).
  made.reset();
  defaults->reload();
  return defaults;
}

std::shared_ptr<NSUserDefaults> NSUserDefaults::standard(std::string_view applicationIdentifier) {
  auto defaults = suite(applicationIdentifier, applicationIdentifier);
  if (!defaults) {
    std::string name(applicationIdentifier);
    defaults = std::make_shared<NSUserDefaults>(-1, -1, name + ".plist", name + ".plist");
  }
  // The global domain itself searches nothing further (it would hold itself).
  if (applicationIdentifier != kGlobalDomain) {
    auto global = suite(kGlobalDomain, kGlobalDomain);
    std::lock_guard lock(defaults->mutex_);
    defaults->global_ = std::move(global);
  }
  // The program's management, unless a layer was supplied already (the
  // identifier is one safe component: `suite` checked it, or failed and
  // the store keeps no file).
  if (isSafeComponent(applicationIdentifier)) {
    std::vector<std::string> changed;
    {
      std::lock_guard lock(defaults->mutex_);
      if (defaults->managedPath_.empty() && defaults->managed_.empty() && !defaults->managedStamp_.exists) {
        defaults->managedPath_ = "/etc/" + std::string(applicationIdentifier) + "/managed.plist";
        changed = defaults->reloadManagedIfChanged();
      }
    }
    defaults->announce(changed);
  }
  return defaults;
}

NSUserDefaults::NSUserDefaults(int folder, int lock, std::string fileName, std::string path)
    : folder_(folder), lock_(lock), fileName_(std::move(fileName)), path_(std::move(path)) {
  std::lock_guard guard(suppliedManagedMutex());
  auto& layers = suppliedManagedLayers();
  if (auto found = layers.find(path_); found != layers.end()) {
    managed_ = found->second;
    // Supplied: no file is read for it.
    managedStamp_.exists = true;
  }
}

NSUserDefaults::~NSUserDefaults() {
  retryingClose(lock_);
  retryingClose(folder_);
  std::lock_guard lock(registryMutex());
  auto found = registry().find(path_);
  if (found != registry().end() && found->second.expired()) registry().erase(found);
}

void NSUserDefaults::setRenameForTesting(RenameFunction rename) {
  std::lock_guard lock(hooksMutex());
  renameOverride() = std::move(rename);
}

void NSUserDefaults::setReadHookForTesting(ReadHook hook) {
  std::lock_guard lock(hooksMutex());
  readHook() = std::move(hook);
}

NSUserDefaults::Stamp NSUserDefaults::stampOf(const struct stat& info) {
  return Stamp{true,
               static_cast<unsigned long long>(info.st_dev),
               static_cast<unsigned long long>(info.st_ino),
               static_cast<long long>(info.st_size),
               static_cast<long long>(info.st_mtim.tv_sec),
               static_cast<long long>(info.st_mtim.tv_nsec)};
}

NSUserDefaults::Stamp NSUserDefaults::currentStamp() const {
  struct stat info {};
  if (::fstatat(folder_, fileName_.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return {};
  return stampOf(info);
}

void NSUserDefaults::reload() {
  std::vector<std::string> changed;
  {
    std::lock_guard lock(mutex_);
    changed = reloadIfChanged();
  }
  announce(changed);
}

std::vector<std::string> NSUserDefaults::reloadIfChanged() {
  // A file replaced between its reading and its setting aside is read
  // again; one that keeps being replaced (nobody writing as this store
  // does) is not written over.
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (auto changed = reloadOnce()) return std::move(*changed);
  }
  unreadable_ = true;
  return {};
}

std::optional<std::vector<std::string>> NSUserDefaults::reloadOnce() {
  // The path's stamp only says whether to look; what is kept is the stamp
  // of the file actually read, since another program may rename a new file
  // in at any moment.
  if (currentStamp() == stamp_) return std::vector<std::string>{};
  Stamp stamp;
  PropertyList::Dictionary values;
  // Without blocking (a FIFO in the file's place) and without following a
  // link.
  int fd = ::openat(folder_, fileName_.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno != ENOENT) {
    struct stat info {};
    if (::fstatat(folder_, fileName_.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISREG(info.st_mode)) {
      // A file we may not read: keep the values read so far and write
      // nothing over it.
      unreadable_ = true;
      return std::vector<std::string>{};
    }
    // A link or a socket.
    if (auto aside = setAside(info, "not a regular file"); aside != Aside::moved) {
      if (aside == Aside::replaced) return std::nullopt;
      return std::vector<std::string>{};
    }
  } else if (fd >= 0) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      retryingClose(fd);
      unreadable_ = true;
      return std::vector<std::string>{};
    }
    stamp = stampOf(info);
    if (stamp == stamp_) {
      retryingClose(fd);
      return std::vector<std::string>{};
    }
    std::optional<PropertyList> read;
    std::string problem;
    if (!S_ISREG(info.st_mode)) {
      problem = "not a regular file";
    } else if (info.st_size > static_cast<off_t>(kMaximumFileSize)) {
      problem = kTooLarge;
    } else if (auto bytes = readAtMost(fd, kMaximumFileSize, static_cast<std::size_t>(info.st_size))) {
      ReadHook hook;
      {
        std::lock_guard lock(hooksMutex());
        hook = readHook();
      }
      if (hook) hook(path_);
      if (bytes->size() > kMaximumFileSize) {
        problem = kTooLarge;
      } else {
        read = CoreFoundation::propertyListFromData(*bytes);
      }
    }
    retryingClose(fd);
    if (read && read->get<PropertyList::Dictionary>()) {
      values = std::move(*read->get<PropertyList::Dictionary>());
    } else {
      if (auto aside = setAside(info, problem); aside != Aside::moved) {
        if (aside == Aside::replaced) return std::nullopt;
        return std::vector<std::string>{};
      }
      stamp = {};
    }
  }
  unreadable_ = false;
  auto changed = changedKeys(values_, values);
  rememberOldValues(changed);
  values_ = std::move(values);
  stamp_ = stamp;
  return changed;
}

NSUserDefaults::Aside NSUserDefaults::setAside(const struct stat& read, const std::string& problem) {
  // Under the lock of the suite's writers, so that a good file another
  // program renames in meanwhile is never the one moved.
  bool take = !lockHeld_;
  if (take) {
    // As in `store`: a writer holds the lock for one small write.
    while (::flock(lock_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  auto outcome = Aside::moved;
  struct stat now {};
  if (::fstatat(folder_, fileName_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != read.st_dev ||
      now.st_ino != read.st_ino) {
    // Replaced (or removed) since it was read: the next read looks again.
    outcome = Aside::replaced;
  } else {
    // Kept for the user to look at; the suite starts again empty.
    auto time =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    std::string aside = fileName_ + ".corrupt-" + std::to_string(time);
    if (::renameat2(folder_, fileName_.c_str(), folder_, aside.c_str(), RENAME_NOREPLACE) == 0) {
      reports_.push_back(
          Report{Report::Kind::setAside, path_.substr(0, path_.size() - fileName_.size()) + aside, problem});
    } else {
      // Not moved aside: keep the values read so far and write nothing
      // over the file until it can be read.
      if (!unreadable_) reports_.push_back(Report{Report::Kind::setAside, path_, std::strerror(errno)});
      unreadable_ = true;
      outcome = Aside::failed;
    }
  }
  if (take) ::flock(lock_, LOCK_UN);
  return outcome;
}

std::optional<NSUserDefaults::Stamp> NSUserDefaults::writeFile(const PropertyList::Dictionary& values) {
  auto bytes = CoreFoundation::propertyListData(PropertyList(values), CoreFoundation::PropertyListFormat::binary);
  if (!bytes) {
    reports_.push_back(Report{Report::Kind::writeFailed, path_, "the value has no property-list form"});
    return std::nullopt;
  }
  // Every reader would set such a file aside.
  if (bytes->size() > kMaximumFileSize) {
    reports_.push_back(Report{Report::Kind::writeFailed, path_, kTooLarge});
    return std::nullopt;
  }
  static std::atomic<unsigned long> counter{0};
  std::string temporary = fileName_ + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
  int fd = ::openat(folder_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    reports_.push_back(Report{Report::Kind::writeFailed, path_, std::strerror(errno)});
    return std::nullopt;
  }
  // The stamp is the written file's own: the rename keeps its inode, size
  // and modification time.
  struct stat info {};
  bool written = writeAll(fd, bytes->data(), bytes->size()) && ::fsync(fd) == 0 && ::fstat(fd, &info) == 0;
  int error = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written && renameFile(folder_, temporary.c_str(), folder_, fileName_.c_str()) == 0) {
    ::fsync(folder_);
    return stampOf(info);
  }
  if (written) error = errno;
  ::unlinkat(folder_, temporary.c_str(), 0);
  reports_.push_back(Report{Report::Kind::writeFailed, path_, std::strerror(error)});
  return std::nullopt;
}

std::vector<std::string> NSUserDefaults::store(const std::string& key, std::optional<PropertyList> value) {
  // Other programs that share the suite write under the same lock; each
  // holds it for one read and one write of a small file, so the wait is
  // short and has no limit of its own.
  while (::flock(lock_, LOCK_EX) != 0 && errno == EINTR) {
  }
  lockHeld_ = true;
  auto changed = reloadIfChanged();
  if (unreadable_) {
    reports_.push_back(Report{Report::Kind::writeFailed, path_, "the file cannot be read"});
    lockHeld_ = false;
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
    if (auto written = writeFile(values)) {
      rememberOldValues({key});
      values_ = std::move(values);
      stamp_ = *written;
      changed.push_back(key);
    }
  }
  lockHeld_ = false;
  ::flock(lock_, LOCK_UN);
  return changed;
}

void NSUserDefaults::rememberOldValues(const std::vector<std::string>& keys) {
  for (const auto& key : keys) {
    // The earliest value not yet told stays: it is what observers last saw.
    if (oldValues_.contains(key)) continue;
    std::optional<PropertyList> old;
    if (auto managed = managed_.find(key); managed != managed_.end()) {
      old = managed->second;
    } else if (auto found = values_.find(key); found != values_.end()) {
      old = found->second;
    }
    oldValues_.emplace(key, std::move(old));
  }
}

void NSUserDefaults::announce(const std::vector<std::string>& keys) {
  for (const auto& key : keys) {
    std::optional<std::optional<PropertyList>> old;
    {
      std::lock_guard lock(mutex_);
      if (auto found = oldValues_.find(key); found != oldValues_.end()) {
        old = std::move(found->second);
        oldValues_.erase(found);
      }
    }
    // The value before the change is what the observers asking for the old
    // value read while the change is announced on this thread.
    Announcing announcing{this, key, old ? std::move(*old) : std::nullopt, old.has_value()};
    {
      // Restored however the will-change ends (an observer may raise).
      struct Restore {
        Announcing* outer;
        ~Restore() { announcingNow() = outer; }
      } restore{std::exchange(announcingNow(), &announcing)};
      willChangeValueForKey(key);
    }
    didChangeValueForKey(key);
  }
}

NSUserDefaults::Announcing*& NSUserDefaults::announcingNow() {
  thread_local Announcing* current = nullptr;
  return current;
}

std::optional<PropertyList> NSUserDefaults::objectForKey(std::string_view key) {
  std::optional<PropertyList> value;
  std::vector<std::string> changed;
  std::shared_ptr<NSUserDefaults> global;
  {
    std::lock_guard lock(mutex_);
    changed = reloadIfChanged();
    auto forced = reloadManagedIfChanged();
    changed.insert(changed.end(), forced.begin(), forced.end());
    // A forced value wins over the suite's own.
    if (auto managed = managed_.find(std::string(key)); managed != managed_.end()) {
      value = managed->second;
    } else if (auto found = values_.find(std::string(key)); found != values_.end()) {
      value = found->second;
    }
    global = global_;
  }
  announce(changed);
  // Outside this suite's lock: the global domain takes its own.
  if (!value && global) value = global->objectForKey(key);
  if (!value) {
    std::lock_guard lock(mutex_);
    if (auto found = registered_.find(std::string(key)); found != registered_.end()) value = found->second;
  }
  return value;
}

void NSUserDefaults::registerDefaults(const PropertyList::Dictionary& values) {
  std::lock_guard lock(mutex_);
  for (const auto& [key, value] : values) registered_.insert_or_assign(key, value);
}

bool NSUserDefaults::objectIsForcedForKey(std::string_view key) {
  std::vector<std::string> changed;
  bool forced = false;
  {
    std::lock_guard lock(mutex_);
    changed = reloadManagedIfChanged();
    forced = managed_.find(std::string(key)) != managed_.end();
  }
  announce(changed);
  return forced;
}

void NSUserDefaults::setManagedValues(PropertyList::Dictionary values) {
  std::vector<std::string> changed;
  {
    std::lock_guard lock(mutex_);
    managedPath_.clear();
    // Marks the layer as supplied: `standard` then reads no file.
    managedStamp_ = Stamp{};
    managedStamp_.exists = true;
    changed = changedKeys(managed_, values);
    rememberOldValues(changed);
    {
      std::lock_guard layers(suppliedManagedMutex());
      suppliedManagedLayers().insert_or_assign(path_, values);
    }
    managed_ = std::move(values);
  }
  announce(changed);
}

std::vector<std::string> NSUserDefaults::reloadManagedIfChanged() {
  if (managedPath_.empty()) return {};
  Stamp stamp;
  struct stat info {};
  if (::lstat(managedPath_.c_str(), &info) == 0) {
    stamp = stampOf(info);
    stamp.seconds = static_cast<long long>(info.st_ctim.tv_sec);
    stamp.nanoseconds = static_cast<long long>(info.st_ctim.tv_nsec);
  }
  if (stamp == managedStamp_) return {};
  managedStamp_ = stamp;
  auto values = stamp.exists ? readManagedFile(managedPath_, 0) : std::nullopt;
  auto next = values.value_or(PropertyList::Dictionary{});
  auto changed = changedKeys(managed_, next);
  rememberOldValues(changed);
  managed_ = std::move(next);
  return changed;
}

std::optional<PropertyList::Dictionary> NSUserDefaults::readManagedFile(const std::string& path, uid_t trustedOwner) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 == path.size()) return std::nullopt;
  std::string folderPath = slash == 0 ? std::string("/") : path.substr(0, slash);
  std::string name = path.substr(slash + 1);
  // Whoever may write the file or its folder could force any value.
  auto trusted = [trustedOwner](const struct stat& info) {
    return info.st_uid == trustedOwner && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  };
  int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return std::nullopt;
  struct stat folderInfo {};
  if (::fstat(folder, &folderInfo) != 0 || !trusted(folderInfo)) {
    retryingClose(folder);
    return std::nullopt;
  }
  int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  retryingClose(folder);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<Data> bytes;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && trusted(info) &&
      info.st_size <= static_cast<off_t>(kMaximumFileSize)) {
    bytes = readAtMost(fd, kMaximumFileSize, static_cast<std::size_t>(info.st_size));
  }
  retryingClose(fd);
  if (!bytes || bytes->size() > kMaximumFileSize) return std::nullopt;
  auto read = CoreFoundation::propertyListFromData(*bytes);
  if (!read) return std::nullopt;
  auto* dictionary = read->get<PropertyList::Dictionary>();
  if (!dictionary) return std::nullopt;
  return std::move(*dictionary);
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
    auto forced = reloadManagedIfChanged();
    changed.insert(changed.end(), forced.begin(), forced.end());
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
  if (const auto* announcing = announcingNow();
      announcing && announcing->defaults == this && announcing->known && announcing->key == key) {
    return announcing->old ? std::any(*announcing->old) : std::any();
  }
  std::lock_guard lock(mutex_);
  if (auto managed = managed_.find(std::string(key)); managed != managed_.end()) return std::any(managed->second);
  auto found = values_.find(std::string(key));
  if (found == values_.end()) return std::any();
  return std::any(found->second);
}

}  // namespace Foundation
