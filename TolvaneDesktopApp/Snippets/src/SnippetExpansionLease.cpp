#include "TolvaneDesktopApp/Snippets/SnippetExpansionLease.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "Foundation/Date.hpp"
#include "Foundation/POSIXError.hpp"
#include "Foundation/SystemFacts.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Coding/JSONDecoder.hpp"
#include "TolvaneKit/Coding/JSONEncoder.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane {
namespace {

using Level = SnippetExpansionLease::Level;

// A holder record is a few dozen bytes; anything larger is not one.
constexpr std::size_t kMaximumRecordSize = std::size_t{64} * 1024;

struct LevelEntry {
  std::string_view bundleIdentifier;
  Level level;
};
constexpr std::array<LevelEntry, 7> kLevels{{
    {"com.tolvane.macos", Level::production},
    {"com.tolvane.macos.debug", Level::development},
    {"com.tolvane.macos.internal", Level::internal},
    {"com.tolvane-m.macos", Level::production},
    {"com.tolvane-m.macos.development", Level::development},
    {"com.tolvane-m.macos.internal", Level::internal},
    {"com.tolvane-m.macos.staging", Level::production},
}};

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Opens the shared folder without following a link; throws the system's
// error.
Descriptor openFolder(const std::string& path) {
  Descriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) Foundation::throwPOSIXError(errno);
  return folder;
}

// Reads the record another process wrote, without a lock; nothing when it
// is missing, not a regular file, too large or not a record.
std::optional<SnippetExpansionLease::Holder> readHolder(int folder, const std::string& name) {
  Descriptor file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string text;
  std::array<char, 4096> chunk{};
  while (text.size() <= kMaximumRecordSize) {
    auto count = ::read(file.get(), chunk.data(), chunk.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::nullopt;
    if (count == 0) break;
    text.append(chunk.data(), static_cast<std::size_t>(count));
  }
  if (text.size() > kMaximumRecordSize) return std::nullopt;
  return SnippetExpansionLease::decodeHolder(text);
}

void logAcquireFailure(int code) {
  Log::logger::error(Log::Domains::App{}, "Snippet expansion lease: failed to acquire lock", nullptr, std::nullopt,
                     [code](Log::MessageEvent& event) { event.metadata().set("Errno", std::string(strerror(code))); });
}

}  // namespace

SnippetExpansionLease::~SnippetExpansionLease() { ::close(descriptor_); }

std::string_view SnippetExpansionLease::text(Level level) {
  switch (level) {
    case Level::development:
      return "Development";
    case Level::internal:
      return "Internal";
    case Level::production:
      return "Production";
  }
  return "Production";
}

std::string SnippetExpansionLease::lockFileName(Level level) {
  return "SnippetExpansion." + std::string(text(level)) + ".lock";
}

Level SnippetExpansionLease::level(BuildFlavor flavor) {
  switch (flavor) {
    case BuildFlavor::development:
      return Level::development;
    case BuildFlavor::internal:
      return Level::internal;
    case BuildFlavor::staging:
    case BuildFlavor::production:
      return Level::production;
  }
  return Level::production;
}

std::optional<Level> SnippetExpansionLease::level(std::string_view bundleIdentifier) {
  for (const auto& entry : kLevels) {
    if (entry.bundleIdentifier == bundleIdentifier) return entry.level;
  }
  return std::nullopt;
}

std::string SnippetExpansionLease::sharedFolder() {
  auto support = Foundation::applicationSupportDirectory().path();
  std::filesystem::create_directories(support);
  auto path = support + "/com.tolvane.shared";
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) Foundation::throwPOSIXError(errno);
  // Every edition of this user shares the folder; nobody else needs it.
  auto folder = openFolder(path);
  struct stat info {};
  if (::fstat(folder.get(), &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 0777) != 0700) {
    ::fchmod(folder.get(), 0700);
  }
  return path;
}

std::unique_ptr<SnippetExpansionLease> SnippetExpansionLease::acquire() {
  auto flavor = currentBuildFlavor();
  return acquire(Identity{level(flavor), ReverseDNS::current().rawValue(), flavor}, sharedFolder());
}

std::unique_ptr<SnippetExpansionLease> SnippetExpansionLease::acquire(const Identity& identity,
                                                                      const std::string& sharedFolder) {
  auto folder = openFolder(sharedFolder);
  auto name = lockFileName(identity.level);
  // No link is followed and a FIFO in the file's place cannot hold us up.
  Descriptor file(::openat(folder.get(), name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644));
  if (file.get() < 0) {
    logAcquireFailure(errno);
    throw Unavailable(std::nullopt);
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    logAcquireFailure(EINVAL);
    throw Unavailable(std::nullopt);
  }
  int locked = 0;
  do {
    locked = ::flock(file.get(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    auto code = errno;
    if (code == EWOULDBLOCK) throw Unavailable(readHolder(folder.get(), name));
    logAcquireFailure(code);
    throw Unavailable(std::nullopt);
  }
  recordHolder(file.get(), identity);
  return std::unique_ptr<SnippetExpansionLease>(new SnippetExpansionLease(file.release()));
}

void SnippetExpansionLease::recordHolder(int descriptor, const Identity& identity) {
  try {
    Holder holder{static_cast<std::int32_t>(::getpid()), identity.bundleId, std::string(rawValue(identity.flavor)),
                  Foundation::Date::now().timeIntervalSinceReferenceDate()};
    auto bytes = JSONEncoder().encode(holder);
    if (::ftruncate(descriptor, 0) != 0) Foundation::throwPOSIXError(errno);
    std::size_t written = 0;
    while (written < bytes.size()) {
      auto count = ::pwrite(descriptor, bytes.data() + written, bytes.size() - written, static_cast<off_t>(written));
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) Foundation::throwPOSIXError(count < 0 ? errno : EIO);
      written += static_cast<std::size_t>(count);
    }
  } catch (...) {
    Log::logger::error(Log::Domains::App{}, "Snippet expansion lease: failed to record holder",
                       Foundation::currentError());
  }
}

std::optional<SnippetExpansionLease::Holder> SnippetExpansionLease::decodeHolder(std::string_view text) {
  try {
    return JSONDecoder().decode<Holder>(text);
  } catch (...) {
    return std::nullopt;
  }
}

bool SnippetExpansionLease::isHolder(const std::optional<AppKit::NSRunningApplication>& application,
                                     const std::optional<Holder>& holder, pid_t ownProcess, Level ownLevel) {
  if (!application) return false;
  if (application->processIdentifier == ownProcess) return false;
  if (holder) return holder->pid == application->processIdentifier;
  if (!application->bundleIdentifier) return false;
  auto other = level(*application->bundleIdentifier);
  return other && *other == ownLevel;
}

}  // namespace tolvane
