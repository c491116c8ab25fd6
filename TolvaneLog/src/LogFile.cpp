#include "TolvaneLog/LogFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "Foundation/NoDestructor.hpp"
#include "Foundation/PrivateFolder.hpp"
#include "Foundation/SystemFacts.hpp"
#include "LogFileHeader.hpp"
#include "PrivateFolder.hpp"
#include "SettingSlot.hpp"
#include "TolvaneKit/Concurrency/Actor.hpp"
#include "TolvaneLog/Formatters.hpp"
#include "TolvaneLog/MessageEvent.hpp"

namespace tolvane {

namespace {

std::string stateFolder() {
  // Relative values are invalid for the XDG variables and are ignored.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') return state;
  std::string home = Foundation::homeDirectoryForCurrentUser();
  if (home.back() != '/') home.push_back('/');
  return home + ".local/state";
}

}  // namespace

Foundation::URL logsDirectory() {
  return Foundation::URL::fileURL(stateFolder(), true).appendingPathComponent("Logs", true);
}

Foundation::URL tolvaneLogsDirectory() { return tolvaneLogsDirectory(ReverseDNS::current()); }

Foundation::URL tolvaneLogsDirectory(const ReverseDNS& identifier) {
  return logsDirectory().appendingPathComponent(identifier.rawValue(), true);
}

}  // namespace tolvane

namespace tolvane::Log {

namespace {

using Foundation::throwFileError;

// A descriptor closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  ~Descriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  Descriptor(Descriptor&& other) noexcept : descriptor_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      if (descriptor_ >= 0) ::close(descriptor_);
      descriptor_ = other.release();
    }
    return *this;
  }
  int get() const { return descriptor_; }
  int release() { return std::exchange(descriptor_, -1); }

 private:
  int descriptor_;
};

// Makes an item the logger owns private: it must belong to the user, and
// gets exactly `mode`. Throws the POSIX error of what cannot be made so.
void makePrivate(int descriptor, mode_t mode, const std::string& path) {
  struct stat info {};
  if (::fstat(descriptor, &info) != 0) throwFileError(errno, path);
  if (info.st_uid != ::geteuid()) throwFileError(EPERM, path);
  if ((info.st_mode & 07777) != mode && ::fchmod(descriptor, mode) != 0) throwFileError(errno, path);
}

// Opens the folder `path`, creating it and its missing parents (0700). The
// last `ownedLevels` folders are the logger's own: each is opened without
// following a link, relative to the one above, and made private. Folders
// above them (the user's home, the state folder) are used as they are.
Descriptor openLogsFolder(const std::string& path, int ownedLevels) {
  return Descriptor(Foundation::openPrivateFolder(path, static_cast<std::size_t>(std::max(0, ownedLevels))).release());
}

// Opens the log file `name` in `folder` for appending (`flags` adds
// O_CREAT where it may be made): never through a link, and never anything
// but a regular file. Without blocking, since a FIFO in the file's place
// would hold the open until somebody reads it.
Descriptor openLogFile(int folder, const std::string& name, int flags, const std::string& path) {
  Descriptor file(
      ::openat(folder, name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | flags, 0600));
  if (file.get() < 0) throwFileError(errno, path);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) throwFileError(errno, path);
  if (!S_ISREG(info.st_mode)) throwFileError(EINVAL, path);
  // Writes to the file block as usual.
  int status = ::fcntl(file.get(), F_GETFL);
  if (status < 0 || ::fcntl(file.get(), F_SETFL, status & ~O_NONBLOCK) != 0) throwFileError(errno, path);
  return file;
}

SettingSlot<File>& fileSlot() {
  // Never destroyed: pool threads may still log during exit.
  static Foundation::NoDestructor<SettingSlot<File>> slot;
  return *slot;
}

void writeAll(int descriptor, const std::string& bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t written = ::write(descriptor, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace

int openPrivateFolder(const std::string& path, int ownedLevels) { return openLogsFolder(path, ownedLevels).release(); }

std::string stateHomeFolder() { return stateFolder(); }

// The open file and the entries waiting for the file's queue. Appends are
// gathered here and written by one work item at a time, so that a burst of
// records costs one hand-over to the queue instead of one per record.
struct File::Handle {
  explicit Handle(Actor queue) : queue(std::move(queue)) {}

  // The file's queue, which alone writes to the descriptor.
  Actor queue;
  int descriptor = -1;
  std::mutex mutex;
  std::vector<std::string> pending;
  bool isDraining = false;

  ~Handle() {
    if (descriptor >= 0) ::close(descriptor);
  }

  // Adds an entry; returns whether the caller must queue a drain.
  bool enqueue(std::string bytes) {
    std::lock_guard lock(mutex);
    pending.push_back(std::move(bytes));
    if (isDraining) return false;
    isDraining = true;
    return true;
  }

  // Writes the waiting entries in order until none is left. Runs on the
  // file's queue only.
  void drain() {
    queue.preconditionIsolated();
    std::vector<std::string> batch;
    for (;;) {
      {
        std::lock_guard lock(mutex);
        batch.clear();
        batch.swap(pending);
        if (batch.empty()) {
          isDraining = false;
          return;
        }
      }
      for (const auto& bytes : batch) write(bytes);
    }
  }

  // Empties the file first when it is longer than the cap; writes the bytes
  // at the end. The file is open for appending, so writers that share it
  // (two runs started in the same second) never overwrite each other.
  // Errors are ignored: the next write starts afresh.
  void write(const std::string& bytes) const {
    struct stat info {};
    if (::fstat(descriptor, &info) == 0 && info.st_size > maxLogFileSize) ::ftruncate(descriptor, 0);
    writeAll(descriptor, bytes);
  }
};

File::File(const Foundation::URL& url)
    : url_(url), queue_(ReverseDNS::current().rawValue() + ".log.file", Dispatch::DispatchQoS::utility) {
  std::string path = url_.path();
  adopt(openLogFile(AT_FDCWD, path, 0, path).release());
}

File::File(std::string_view fileName, const Foundation::URL& directory, Foundation::Date startTime,
           const CustomHeader& customHeader)
    : File(fileName, directory, startTime, customHeader, 1) {}

File::File(std::string_view fileName, const ReverseDNS& appIdentifier, Foundation::Date startTime,
           const CustomHeader& customHeader)
    // "Logs" and the identifier's folder are the logger's own.
    : File(fileName, tolvaneLogsDirectory(appIdentifier), startTime, customHeader, 2) {}

File::File(std::string_view fileName, const Foundation::URL& directory, Foundation::Date startTime,
           const CustomHeader& customHeader, int ownedFolderLevels)
    : url_(directory.appendingPathComponent(File::fileName(fileName, startTime), false)),
      queue_(ReverseDNS::current().rawValue() + ".log.file", Dispatch::DispatchQoS::utility) {
  auto folder = openLogsFolder(directory.path(), ownedFolderLevels);
  std::string name = url_.lastPathComponent();
  std::string path = url_.path();
  auto file = openLogFile(folder.get(), name, O_CREAT, path);
  makePrivate(file.get(), 0600, path);
  adopt(file.release());
  auto bundle = Foundation::Bundle::main();
  append(FileDetail::headerReport(FileDetail::displayName(bundle, program_invocation_short_name),
                                  FileDetail::gatherHeaderValues(startTime, bundle), customHeader));
}

File::File(Foundation::URL url, int ownedFolderLevels)
    : url_(std::move(url)), queue_(ReverseDNS::current().rawValue() + ".log.file", Dispatch::DispatchQoS::utility) {
  auto folder = openLogsFolder(url_.deletingLastPathComponent().path(), ownedFolderLevels);
  std::string name = url_.lastPathComponent();
  std::string path = url_.path();
  auto file = openLogFile(folder.get(), name, O_CREAT, path);
  makePrivate(file.get(), 0600, path);
  adopt(file.release());
}

std::unique_ptr<File> File::openPrivate(const Foundation::URL& url, int ownedFolderLevels) {
  return std::unique_ptr<File>(new File(url, ownedFolderLevels));
}

File::~File() {
  // The last pending write (or this empty item) releases the handle, which
  // closes it.
  queue_.async([handle = std::move(handle_)] {});
}

void File::adopt(int descriptor) {
  handle_ = std::make_shared<Handle>(Actor(queue_));
  handle_->descriptor = descriptor;
}

std::string File::fileName(std::string_view stem, Foundation::Date startTime) {
  return fmt::format("{}-{}.log", stem, FileDetail::fileNameDateString(startTime));
}

void File::append(std::string_view text) const {
  std::string bytes;
  bytes.reserve(text.size() + 1);
  bytes.append(text);
  bytes.push_back('\n');
  if (handle_->enqueue(std::move(bytes))) queue_.async([handle = handle_] { handle->drain(); });
}

void File::flush() const {
  queue_.sync([] {});
}

void File::clearOldEntries(const Foundation::URL& directory, std::optional<Foundation::Date> olderThan,
                           std::int64_t maxFilesPerCategory) {
  if (!olderThan) olderThan = FileDetail::oneMonthBefore(Foundation::Date::now());
  FileDetail::clearOldEntries(directory.path(), olderThan, maxFilesPerCategory, &FileDetail::creationDate);
}

std::shared_ptr<File> fileLogs() { return fileSlot().load(); }

void setFileLogs(std::shared_ptr<File> file) { fileSlot().store(std::move(file)); }

void MessageEvent::fileLog(CachedInfo& cache) const {
  if (!fileSlot().isSet()) return;
  auto file = fileSlot().load();
  if (!file) return;
  const auto& message = messageText(cache);
  const auto& details = detailsText(cache);
  std::string line;
  line.reserve(message.size() + 64 + (details ? details->size() + 1 : 0));
  line.push_back('[');
  line.append(description(level_));
  line.push_back(' ');
  line.append(timeFormatter().string(timestamp_));
  line.append("] ");
  line.append(domain_->emoji());
  line.push_back(' ');
  line.append(domain_->id());
  line.push_back(' ');
  line.append(message);
  if (details) {
    line.push_back('\n');
    line.append(*details);
  }
  file->append(line);
}

namespace FileDetail {

namespace fs = std::filesystem;

std::optional<Foundation::Date> creationDateFromAttributes(const struct statx& attributes) {
  // A file system that records no creation time: the modification time
  // stands in, so that old logs are still pruned there.
  const statx_timestamp* time = nullptr;
  if (attributes.stx_mask & STATX_BTIME) {
    time = &attributes.stx_btime;
  } else if (attributes.stx_mask & STATX_MTIME) {
    time = &attributes.stx_mtime;
  } else {
    return std::nullopt;
  }
  return Foundation::Date::fromTimeIntervalSince1970(static_cast<double>(time->tv_sec) + time->tv_nsec / 1e9);
}

std::optional<Foundation::Date> creationDate(const fs::path& path) {
  struct statx attributes {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &attributes) != 0) {
    return std::nullopt;
  }
  return creationDateFromAttributes(attributes);
}

std::optional<std::size_t> datedLogNameCategoryEnd(std::string_view name) {
  // "-" then the date and time: 20 characters, '9' for a digit.
  constexpr std::string_view kShape = "-9999-99-99 99.99.99";
  constexpr std::string_view kExtension = ".log";
  if (name.size() < kShape.size() + kExtension.size() || !name.ends_with(kExtension)) return std::nullopt;
  const std::size_t last = name.size() - kExtension.size() - kShape.size();
  for (std::size_t start = 0; start <= last; ++start) {
    bool matches = true;
    for (std::size_t index = 0; index < kShape.size() && matches; ++index) {
      const char character = name[start + index];
      matches = kShape[index] == '9' ? character >= '0' && character <= '9' : character == kShape[index];
    }
    if (matches) return start;
  }
  return std::nullopt;
}

namespace {

struct Candidate {
  fs::path path;
  Foundation::Date created;
};

// Removes an item; a folder with its contents. Symbolic links are removed
// themselves, never followed.
void removeItem(const fs::path& path) {
  std::error_code error;
  fs::remove_all(path, error);
}

void walk(const fs::path& folder, const std::optional<Foundation::Date>& olderThan,
          std::map<std::string, std::vector<Candidate>>& categories, const CreationDateReader& readCreationDate,
          std::size_t depth) {
  // Far deeper than any logs folder; keeps a pathological tree off the stack.
  if (depth > 256) return;
  std::error_code error;
  fs::directory_iterator iterator(folder, error);
  if (error) return;
  // Each entry with its name, taken once.
  std::vector<std::pair<std::string, fs::directory_entry>> entries;
  for (; iterator != fs::directory_iterator(); iterator.increment(error)) {
    if (error) break;
    entries.emplace_back(iterator->path().filename().string(), *iterator);
  }
  // A stable enumeration order, whatever the file system's (the entries
  // stay in place: only pointers move).
  std::vector<const std::pair<std::string, fs::directory_entry>*> order;
  order.reserve(entries.size());
  for (const auto& named : entries) order.push_back(&named);
  std::sort(order.begin(), order.end(), [](const auto* left, const auto* right) { return left->first < right->first; });
  for (const auto* named : order) {
    const auto& name = named->first;
    const auto& entry = named->second;
    if (name.empty() || name.front() == '.') continue;
    // The type the listing gave; a link is never a folder here.
    std::error_code statusError;
    bool isFolder = !entry.is_symlink(statusError) && entry.is_directory(statusError);
    auto created = readCreationDate(entry.path());
    if (created) {
      if (olderThan && *created < *olderThan) {
        removeItem(entry.path());
        continue;
      }
      if (auto end = datedLogNameCategoryEnd(name))
        categories[name.substr(0, *end)].push_back({entry.path(), *created});
    }
    if (isFolder) walk(entry.path(), olderThan, categories, readCreationDate, depth + 1);
  }
}

}  // namespace

void clearOldEntries(const fs::path& directory, std::optional<Foundation::Date> olderThan,
                     std::int64_t maxFilesPerCategory, const CreationDateReader& readCreationDate) {
  std::map<std::string, std::vector<Candidate>> categories;
  walk(directory, olderThan, categories, readCreationDate, 0);
  auto keep = static_cast<std::size_t>(std::max<std::int64_t>(0, maxFilesPerCategory));
  for (auto& [category, files] : categories) {
    if (files.size() <= keep) continue;
    std::stable_sort(files.begin(), files.end(),
                     [](const Candidate& left, const Candidate& right) { return left.created > right.created; });
    for (std::size_t index = keep; index < files.size(); ++index) removeItem(files[index].path);
  }
}

}  // namespace FileDetail

}  // namespace tolvane::Log
