#include "TolvaneLog/LogFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <regex>
#include <vector>

#include "Foundation/SystemFacts.hpp"
#include "LogFileHeader.hpp"
#include "SettingSlot.hpp"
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

constexpr const char* kPOSIXErrorDomain = "NSPOSIXErrorDomain";

[[noreturn]] void throwPOSIXError(int code, const std::string& path) {
  throw Foundation::NSError(kPOSIXErrorDomain, code,
                            {{Foundation::NSLocalizedDescriptionKey, std::string(std::strerror(code))},
                             {Foundation::NSFilePathErrorKey, path}});
}

// Creates a folder and its missing parents, each 0700; an existing folder is
// left as it is.
void createFolder(const std::string& path) {
  std::string partial;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    std::size_t end = slash == std::string::npos ? path.size() : slash;
    partial = path.substr(0, end);
    start = end + 1;
    if (partial.empty()) continue;
    if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) throwPOSIXError(errno, partial);
    if (slash == std::string::npos) break;
  }
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) throwPOSIXError(errno, path);
  if (!S_ISDIR(info.st_mode)) throwPOSIXError(ENOTDIR, path);
}

SettingSlot<File>& fileSlot() {
  static SettingSlot<File> slot;
  return slot;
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

// The open file and the entries waiting for the file's queue. Appends are
// gathered here and written by one work item at a time, so that a burst of
// records costs one hand-over to the queue instead of one per record.
struct File::Handle {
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

  // Moves to the end; empties the file first when it is longer than the
  // cap; writes the bytes. Errors are ignored: the next write starts afresh.
  void write(const std::string& bytes) const {
    off_t end = ::lseek(descriptor, 0, SEEK_END);
    if (end != -1 && end > maxLogFileSize) {
      // Truncation keeps the position; moving back to the start leaves no hole.
      if (::ftruncate(descriptor, 0) == 0) ::lseek(descriptor, 0, SEEK_SET);
    }
    writeAll(descriptor, bytes);
  }
};

File::File(const Foundation::URL& url)
    : url_(url), queue_(ReverseDNS::current().rawValue() + ".log.file", Dispatch::DispatchQoS::utility) {
  open();
}

File::File(std::string_view fileName, const Foundation::URL& directory, Foundation::Date startTime,
           const CustomHeader& customHeader)
    : url_(directory.appendingPathComponent(File::fileName(fileName, startTime), false)),
      queue_(ReverseDNS::current().rawValue() + ".log.file", Dispatch::DispatchQoS::utility) {
  createFolder(directory.path());
  std::string path = url_.path();
  int created = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (created >= 0) ::close(created);
  open();
  auto bundle = Foundation::Bundle::main();
  append(FileDetail::headerReport(FileDetail::displayName(bundle, program_invocation_short_name),
                                  FileDetail::gatherHeaderValues(startTime, bundle), customHeader));
}

File::File(std::string_view fileName, const ReverseDNS& appIdentifier, Foundation::Date startTime,
           const CustomHeader& customHeader)
    : File(fileName, tolvaneLogsDirectory(appIdentifier), startTime, customHeader) {}

File::~File() {
  // The last pending write (or this empty item) releases the handle, which
  // closes it.
  queue_.async([handle = std::move(handle_)] {});
}

void File::open() {
  std::string path = url_.path();
  int descriptor = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) throwPOSIXError(errno, path);
  handle_ = std::make_shared<Handle>();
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

std::optional<Foundation::Date> creationDate(const fs::path& path) {
  struct statx attributes {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &attributes) != 0) return std::nullopt;
  if (!(attributes.stx_mask & STATX_BTIME)) return std::nullopt;
  return Foundation::Date::fromTimeIntervalSince1970(static_cast<double>(attributes.stx_btime.tv_sec) +
                                                     attributes.stx_btime.tv_nsec / 1e9);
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
  static const std::regex pattern(R"(-\d{4}-\d{2}-\d{2} \d{2}\.\d{2}\.\d{2}.*\.log$)");
  std::error_code error;
  fs::directory_iterator iterator(folder, error);
  if (error) return;
  std::vector<fs::directory_entry> entries;
  for (; iterator != fs::directory_iterator(); iterator.increment(error)) {
    if (error) break;
    entries.push_back(*iterator);
  }
  // A stable enumeration order, whatever the file system's.
  std::sort(entries.begin(), entries.end(),
            [](const auto& left, const auto& right) { return left.path().filename() < right.path().filename(); });
  for (const auto& entry : entries) {
    std::string name = entry.path().filename().string();
    if (name.empty() || name.front() == '.') continue;
    std::error_code statusError;
    bool isFolder = entry.symlink_status(statusError).type() == fs::file_type::directory;
    auto created = readCreationDate(entry.path());
    if (created) {
      if (olderThan && *created < *olderThan) {
        removeItem(entry.path());
        continue;
      }
      std::smatch match;
      if (std::regex_search(name, match, pattern)) {
        categories[name.substr(0, static_cast<std::size_t>(match.position(0)))].push_back({entry.path(), *created});
      }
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
