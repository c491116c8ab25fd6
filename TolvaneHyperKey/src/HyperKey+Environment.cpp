/*
 * Decides whether this process may run the Hyper key and announces it to others through small JSON
 * records in a folder. A record counts only while the running application with its pid still
 * agrees on bundle identifier and launch date; checking, writing, removing and listing all drop
 * stale records first. A fixed list of bundle identifiers is checked besides. Applications are
 * looked up through one replaceable set of functions, and without a base folder the record steps
 * do nothing. The module state has no lock, so calls belong on the main thread.
 */
#include "TolvaneHyperKey/HyperKey+Environment.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "AppKit/NSRunningApplication+LaunchDate.hpp"
#include "AppKit/NSRunningApplication.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/Bundle.hpp"
#include "Foundation/NoDestructor.hpp"
#include "Foundation/PrivateFolder.hpp"

namespace tolvane::HyperKey {

namespace {

using Application = Environment::RunningApplication;
using Severity = Environment::ConflictingApplication::Severity;

// One record: who runs the Hyper key.
struct Pidfile {
  std::int32_t processIdentifier = 0;
  std::optional<std::string> bundleIdentifier;
  // Seconds since the reference date. A pid can be reused, and this tells the old process from the
  // new one; without it the record never matches and counts as stale.
  std::optional<double> launchDate;
};

struct ConflictingBundleIdentifier {
  std::string_view bundleIdentifier;
  Severity severity;
};

// Only blocking entries stop a start; a warning entry is merely reported by
// conflictingApplications().
constexpr std::array<ConflictingBundleIdentifier, 3> kConflictingBundleIdentifiers{{
    {Environment::kBetterTouchToolBundleIdentifier, Severity::warning},
    {"com.knollsoft.Hyperkey", Severity::blocking},
    {"com.knollsoft.Superkey", Severity::blocking},
}};

// Deeper JSON than this is no record.
constexpr unsigned kMaximumDepth = 256;

struct ModuleState {
  std::optional<std::filesystem::path> base;
  // Empty until first use; setting it back to empty makes the next lookup install the workspace
  // functions again.
  std::optional<Environment::Processes> processes;
};

ModuleState& moduleState() {
  // Never destroyed: read on the main thread until the process ends.
  static Foundation::NoDestructor<ModuleState> state;
  return *state;
}

Application fromWorkspace(const AppKit::NSRunningApplication& application) {
  return Application{application.processIdentifier, application.bundleIdentifier, application.localizedName,
                     AppKit::launchDate(application)};
}

Environment::Processes workspaceProcesses() {
  Environment::Processes processes;
  processes.application = [](pid_t pid) -> std::optional<Application> {
    auto application = AppKit::NSWorkspace::shared().runningApplication(pid);
    if (!application) return std::nullopt;
    return fromWorkspace(*application);
  };
  processes.applications = [](std::string_view bundleIdentifier) {
    std::vector<Application> found;
    for (const auto& application :
         AppKit::NSWorkspace::shared().runningApplicationsWithBundleIdentifier(bundleIdentifier)) {
      found.push_back(fromWorkspace(application));
    }
    return found;
  };
  processes.current = [] {
    auto current = fromWorkspace(AppKit::NSRunningApplication::current());
    // Taken from the system, so that comparing a record's pid with our own holds whatever the
    // workspace reports.
    current.processIdentifier = ::getpid();
    if (!current.bundleIdentifier) {
      if (const auto& bundle = Foundation::Bundle::main()) current.bundleIdentifier = bundle->bundleIdentifier();
    }
    return current;
  };
  return processes;
}

const Environment::Processes& processes() {
  auto& state = moduleState();
  if (!state.processes) state.processes = workspaceProcesses();
  return *state.processes;
}

std::string pathText(const std::filesystem::path& folder, const std::string& name) { return (folder / name).string(); }

// The record folder, made when missing; none without a base.
std::optional<std::pair<Foundation::FolderDescriptor, std::filesystem::path>> pidfileDirectory() {
  const auto& base = moduleState().base;
  if (!base) return std::nullopt;
  auto path = *base / "HyperKey" / "pid";
  auto folder = Foundation::openPrivateFolder(path.string(), 2);
  return std::make_pair(std::move(folder), std::move(path));
}

// The names in the folder, in its listing order; throws the listing error.
std::vector<std::string> listEntries(int folder, const std::filesystem::path& path) {
  // A descriptor of its own: fdopendir takes it over and closedir closes it, which would otherwise
  // close the caller's folder. Opening "." again, unlike dup, also starts the listing at the
  // beginning, independent of earlier listings.
  const int copy = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) Foundation::throwFileError(errno, path.string());
  DIR* stream = ::fdopendir(copy);
  if (stream == nullptr) {
    const int number = errno;
    ::close(copy);
    Foundation::throwFileError(number, path.string());
  }
  // Gathered in full before returning, so callers can unlink entries without disturbing an open
  // listing.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(stream)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.push_back(std::move(name));
  }
  ::closedir(stream);
  return names;
}

// The contents of a small regular file of the folder, never through a
// link and never waiting on a pipe; nothing otherwise.
std::optional<std::string> readEntry(int folder, const std::string& name) {
  const int file = ::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (file < 0) return std::nullopt;
  struct stat facts {};
  std::optional<std::string> contents;
  if (::fstat(file, &facts) == 0 && S_ISREG(facts.st_mode) &&
      facts.st_size <= static_cast<off_t>(Environment::kMaximumRecordSize)) {
    std::string data;
    std::array<char, 4096> buffer{};
    bool failed = false;
    // The file may grow after fstat, so the limit is enforced on the bytes read too. The loop
    // stops once the data passes it, at most one buffer beyond, and the check below then refuses
    // the whole file rather than cutting it.
    while (data.size() <= Environment::kMaximumRecordSize) {
      const ssize_t count = ::read(file, buffer.data(), buffer.size());
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) {
        failed = true;
        break;
      }
      if (count == 0) break;
      data.append(buffer.data(), static_cast<std::size_t>(count));
    }
    if (!failed && data.size() <= Environment::kMaximumRecordSize) contents = std::move(data);
  }
  ::close(file);
  return contents;
}

// Strict on types, lenient on absence: the pid is required, the other two fields may be missing or
// null, and a wrong type in one spoils the whole record. Unknown fields are ignored. A caller that
// gets nothing treats the entry as stale or skips it.
std::optional<Pidfile> decodePidfile(const std::string& text) {
  boost::json::parse_options options;
  options.max_depth = kMaximumDepth;
  boost::system::error_code error;
  auto value = boost::json::parse(text, error, {}, options);
  if (error || !value.is_object()) return std::nullopt;
  const auto& object = value.get_object();
  Pidfile pidfile;
  const auto* pid = object.if_contains("processIdentifier");
  if (pid == nullptr) return std::nullopt;
  if (pid->is_int64()) {
    const auto number = pid->get_int64();
    // Refused rather than narrowed: 4294967297 cast to 32 bits would become 1 and point at another
    // process.
    if (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max()) {
      return std::nullopt;
    }
    pidfile.processIdentifier = static_cast<std::int32_t>(number);
  } else if (pid->is_uint64()) {
    const auto number = pid->get_uint64();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
    pidfile.processIdentifier = static_cast<std::int32_t>(number);
  } else {
    return std::nullopt;
  }
  if (const auto* bundle = object.if_contains("bundleIdentifier"); bundle != nullptr && !bundle->is_null()) {
    if (!bundle->is_string()) return std::nullopt;
    pidfile.bundleIdentifier = std::string(bundle->get_string());
  }
  if (const auto* date = object.if_contains("launchDate"); date != nullptr && !date->is_null()) {
    // Any JSON number will do, as 5.0 is written as "5" and comes back as an integer.
    if (!date->is_number()) return std::nullopt;
    const double seconds = date->to_number<double>();
    if (!std::isfinite(seconds)) return std::nullopt;
    pidfile.launchDate = seconds;
  }
  return pidfile;
}

// The shortest decimal text that reads back to the same value.
std::string shortestText(double value) {
  std::array<char, 64> buffer{};
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
}

// The identifier goes through the JSON serializer for quoting and escaping, while numbers are
// appended as text. Pid 812 with launch date 5.5 and no identifier gives
// {"processIdentifier":812,"launchDate":5.5}; absent fields are left out, which the decoder
// accepts.
std::string encodePidfile(const Pidfile& pidfile) {
  std::string text = "{\"processIdentifier\":" + std::to_string(pidfile.processIdentifier);
  if (pidfile.bundleIdentifier) {
    text += ",\"bundleIdentifier\":" + boost::json::serialize(boost::json::value(*pidfile.bundleIdentifier));
  }
  if (pidfile.launchDate) text += ",\"launchDate\":" + shortestText(*pidfile.launchDate);
  text += "}";
  return text;
}

// Whether the record belongs to the application now running with its pid.
bool matches(const Pidfile& pidfile, const Application& application) {
  if (pidfile.bundleIdentifier.has_value() != application.bundleIdentifier.has_value()) return false;
  if (pidfile.bundleIdentifier && *pidfile.bundleIdentifier != *application.bundleIdentifier) return false;
  if (!pidfile.launchDate || !application.launchDate) return false;
  // Allows for small differences between two readings of the launch time: 100.2 and 100.9 agree,
  // 100.0 and 101.0 do not.
  return std::fabs(application.launchDate->timeIntervalSinceReferenceDate() - *pidfile.launchDate) < 1.0;
}

// Deletes each entry unless it can be read, decoded and matched to a running application, so
// broken files, oversized files, links and half-written temporaries go as well. Nothing else
// should be stored in this folder. Listing errors reach the caller; checkCanStart() ignores them,
// while writePidfile() and removePidfile() pass them on.
void removeStalePidfiles() {
  auto directory = pidfileDirectory();
  if (!directory) return;
  const int folder = directory->first.get();
  for (const auto& name : listEntries(folder, directory->second)) {
    Dispatch::preconditionMainThread("The Hyper key records");
    bool stale = true;
    if (auto contents = readEntry(folder, name)) {
      if (auto pidfile = decodePidfile(*contents)) {
        if (auto application = processes().application(pidfile->processIdentifier)) {
          stale = !matches(*pidfile, *application);
        }
      }
    }
    // Removes the entry itself (a link, not what it names); failures are
    // left for the next check.
    if (stale) ::unlinkat(folder, name.c_str(), 0);
  }
}

// An entry whose removal failed can still be listed, and an application can quit after the check,
// so both callers look each pid up again.
std::vector<Pidfile> pidfiles() {
  removeStalePidfiles();
  auto directory = pidfileDirectory();
  if (!directory) return {};
  std::vector<Pidfile> records;
  for (const auto& name : listEntries(directory->first.get(), directory->second)) {
    if (auto contents = readEntry(directory->first.get(), name)) {
      if (auto pidfile = decodePidfile(*contents)) records.push_back(std::move(*pidfile));
    }
  }
  return records;
}

void checkConflictingApplications() {
  for (const auto& entry : kConflictingBundleIdentifiers) {
    Dispatch::preconditionMainThread("The Hyper key environment");
    if (entry.severity != Severity::blocking) continue;
    auto running = processes().applications(entry.bundleIdentifier);
    if (!running.empty()) throw Environment::CannotStartError::conflictingAppRunning(running.front().localizedName);
  }
}

// Writes the data whole: a private temporary file, then a rename.
void writeWhole(int folder, const std::filesystem::path& path, const std::string& name, const std::string& data) {
  // In the same folder, so the rename replaces the target in one step and a reader finds the whole
  // record or none. A leftover from an interrupted write is unlinked first, since O_EXCL refuses
  // an existing file.
  const std::string temporary = "." + name + ".tmp";
  ::unlinkat(folder, temporary.c_str(), 0);
  const int file = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (file < 0) Foundation::throwFileError(errno, pathText(path, name));
  std::size_t written = 0;
  while (written < data.size()) {
    const ssize_t count = ::write(file, data.data() + written, data.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      const int number = errno;
      ::close(file);
      ::unlinkat(folder, temporary.c_str(), 0);
      Foundation::throwFileError(number, pathText(path, name));
    }
    written += static_cast<std::size_t>(count);
  }
  ::close(file);
  if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
    const int number = errno;
    ::unlinkat(folder, temporary.c_str(), 0);
    Foundation::throwFileError(number, pathText(path, name));
  }
}

}  // namespace

std::optional<std::string> Environment::CannotStartError::errorDescription() const {
  // Without a name, the first case falls back to the pid, as in "Hyper Key is already enabled in
  // process 812"; the second falls back to a general request.
  switch (case_) {
    case Case::hyperKeyAlreadyRunning:
      if (name_) return "Hyper Key is already enabled in '" + *name_ + "' (" + std::to_string(processIdentifier_) + ")";
      return "Hyper Key is already enabled in process " + std::to_string(processIdentifier_);
    case Case::conflictingAppRunning:
      if (name_) return "Quit application '" + *name_ + "' first.";
      return "Quit any other applications which are providing keyboard shortcut customization or Hyper Key support.";
  }
  return std::nullopt;
}

void Environment::setPidfileBaseDirectory(std::optional<std::filesystem::path> base) {
  moduleState().base = std::move(base);
}

const std::optional<std::filesystem::path>& Environment::pidfileBaseDirectory() { return moduleState().base; }

void Environment::setProcessesForTesting(std::optional<Processes> processes) {
  moduleState().processes = std::move(processes);
}

// Throws CannotStartError when something stands in the way and returns normally otherwise. Known
// conflicting applications are checked before records, so their error wins when both apply. It
// reserves nothing: the record appears only once writePidfile() is called.
void Environment::checkCanStart() {
  try {
    removeStalePidfiles();
  } catch (const Foundation::Error&) {
    // A folder that cannot be listed holds no record that could stop us.
  }
  checkConflictingApplications();
  std::vector<Pidfile> records;
  try {
    records = pidfiles();
  } catch (const Foundation::Error&) {
    return;
  }
  const pid_t self = processes().current().processIdentifier;
  // Every live record counts, whatever order the folder lists them in.
  for (const auto& record : records) {
    // Our own record is no obstacle. With records for pids 500 and 812 in process 500, the first
    // is skipped and the second throws if 812 still runs.
    if (record.processIdentifier == self) continue;
    if (auto application = processes().application(record.processIdentifier)) {
      throw CannotStartError::hyperKeyAlreadyRunning(application->localizedName, application->processIdentifier);
    }
  }
}

void Environment::writePidfile() {
  auto directory = pidfileDirectory();
  if (!directory) return;
  removeStalePidfiles();
  const auto current = processes().current();
  if (!current.bundleIdentifier) return;
  // The time of writing keeps names apart, so a later call adds another file rather than replacing
  // the first.
  const std::string name =
      *current.bundleIdentifier + "-" + shortestText(Foundation::Date::now().timeIntervalSinceReferenceDate());
  struct stat facts {};
  if (::fstatat(directory->first.get(), name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) == 0) return;
  Pidfile pidfile{current.processIdentifier, current.bundleIdentifier, std::nullopt};
  if (current.launchDate) pidfile.launchDate = current.launchDate->timeIntervalSinceReferenceDate();
  writeWhole(directory->first.get(), directory->second, name, encodePidfile(pidfile));
}

// Finds records by content, not by file name, so it removes all that match this process, however
// many were written. A match needs a launch date on both sides.
void Environment::removePidfile() {
  removeStalePidfiles();
  auto directory = pidfileDirectory();
  if (!directory) return;
  const auto current = processes().current();
  const int folder = directory->first.get();
  for (const auto& name : listEntries(folder, directory->second)) {
    auto contents = readEntry(folder, name);
    if (!contents) continue;
    auto pidfile = decodePidfile(*contents);
    if (pidfile && matches(*pidfile, current)) ::unlinkat(folder, name.c_str(), 0);
  }
}

// Lists warning and blocking entries alike, one result for each running instance, and never throws
// for a conflict.
std::vector<Environment::ConflictingApplication> Environment::conflictingApplications() {
  std::vector<ConflictingApplication> found;
  for (const auto& entry : kConflictingBundleIdentifiers) {
    Dispatch::preconditionMainThread("The Hyper key environment");
    for (const auto& application : processes().applications(entry.bundleIdentifier)) {
      found.push_back({std::string(entry.bundleIdentifier), application.localizedName, application.processIdentifier,
                       entry.severity});
    }
  }
  return found;
}

// A listing failure gives an empty list, so empty does not prove that no other process exists.
std::vector<Environment::ConflictingApplication> Environment::otherHyperKeyProcesses() {
  std::vector<Pidfile> records;
  try {
    records = pidfiles();
  } catch (const Foundation::Error&) {
    return {};
  }
  const pid_t self = processes().current().processIdentifier;
  std::vector<ConflictingApplication> found;
  for (const auto& record : records) {
    if (record.processIdentifier == self) continue;
    auto application = processes().application(record.processIdentifier);
    if (!application) continue;
    // What runs now is preferred to what the record says, with "unknown" when neither has an
    // identifier.
    found.push_back({application->bundleIdentifier.value_or(record.bundleIdentifier.value_or("unknown")),
                     application->localizedName, application->processIdentifier, Severity::blocking});
  }
  return found;
}

std::string_view Environment::rawValue(ConflictingApplication::Severity severity) {
  return severity == Severity::blocking ? "blocking" : "warning";
}

}  // namespace tolvane::HyperKey
