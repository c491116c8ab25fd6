/*
 * Turns property lists in the application bundle into files that the user's session acts on:
 * systemd user units for launch agents, an autostart entry for the main application. Each
 * operation reads the bundle again through `agent` or `loginItem`; the state lives on disk and in
 * the service manager, not in this object. Registration goes from description to checked text,
 * then `writeWhole`, then `systemctl`. Unregistration needs the description to be readable still,
 * since the names of the files to remove come from it. The login item does not involve
 * `systemctl`.
 */
#include "ServiceManagement/UserServiceUnitManagement.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "CoreFoundation/PropertyListSerialization.hpp"
#include "Foundation/POSIXError.hpp"
#include "Foundation/RuntimeFolder.hpp"
#include "Foundation/SystemFacts.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration): systemctl needs the user's session variables.

namespace ServiceManagement {

namespace {

constexpr int kSystemctlBoundMilliseconds = 5000;
// A property list of a launch agent is small; more is not one.
constexpr std::size_t kDescriptionLimit = std::size_t{64} * 1024;

// Labels that pass become file names, unit names and lines of unit text without further escaping.
// Barring "/" keeps them in one folder, and barring a leading "." rules out "..":
// "com.example.helper" passes, "a/b" and ".hidden" do not.
bool isSafeLabel(const std::string& label) {
  if (label.empty() || label.front() == '.') return false;
  for (char character : label) {
    bool allowed = (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
                   (character >= '0' && character <= '9') || character == '.' || character == '-' || character == '_';
    if (!allowed) return false;
  }
  return true;
}

std::optional<std::string> readSmall(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) return std::nullopt;
  // The buffer is one byte larger than the limit, so a file of exactly 65536 bytes is accepted
  // while a longer one fills 65537 and is refused rather than cut short. A short read sets the
  // stream's fail state, so `gcount` is what tells the length.
  std::string text(kDescriptionLimit + 1, '\0');
  stream.read(text.data(), static_cast<std::streamsize>(text.size()));
  auto count = static_cast<std::size_t>(stream.gcount());
  if (count > kDescriptionLimit) return std::nullopt;
  text.resize(count);
  return text;
}

// A missing key, a value that is not a string and an empty string all give nothing, so an empty
// "BundleProgram" counts as absent and "Program" is tried.
std::optional<std::string> text(const CoreFoundation::PropertyList::Dictionary& dictionary, const char* key) {
  auto found = dictionary.find(key);
  if (found == dictionary.end()) return std::nullopt;
  const auto* value = found->second.get<std::string>();
  if (value == nullptr || value->empty()) return std::nullopt;
  return *value;
}

// Writes `contents` as the file at `path`, whole: a new private file beside
// it, then renamed into place.
void writeWhole(const std::filesystem::path& path, const std::string& contents) {
  // The temporary file shares the target's folder because a rename is atomic only within one file
  // system; readers see the old contents or the new, not a part.
  auto temporary = path;
  temporary += ".tmp-" + std::to_string(::getpid());
  // With `O_EXCL` the open fails if anything, a link included, already has the temporary name, so
  // the bytes go only into a file created here with mode 0600.
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) Foundation::throwPOSIXError(errno);
  std::size_t written = 0;
  while (written < contents.size()) {
    auto count = ::write(fd, contents.data() + written, contents.size() - written);
    if (count < 0) {
      // Saved first, because the close and unlink below may overwrite `errno`.
      int error = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      Foundation::throwPOSIXError(error);
    }
    // A write may take fewer bytes than asked; the loop goes on from where it stopped.
    written += static_cast<std::size_t>(count);
  }
  // The data is flushed before the rename, so the final name does not come to point at contents
  // that are not yet on disk. The chain stops at the first failing step, whose `errno` is
  // reported.
  if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    Foundation::throwPOSIXError(error);
  }
}

// The unregistering paths return errors as values for the completion, where the registering paths
// throw them; null stands for success.
Foundation::AnyError posixFailure(int code) {
  return std::make_shared<Foundation::NSError>(Foundation::posixError(code));
}

}  // namespace

UserServiceUnitManagement::UserServiceUnitManagement(std::filesystem::path bundlePath, std::filesystem::path unitFolder,
                                                     Systemctl systemctl, std::filesystem::path autostartFolder,
                                                     std::optional<std::filesystem::path> runtimeFolder)
    : bundlePath_(std::move(bundlePath)),
      unitFolder_(std::move(unitFolder)),
      systemctl_(std::move(systemctl)),
      autostartFolder_(std::move(autostartFolder)),
      runtimeFolder_(std::move(runtimeFolder)) {}

std::filesystem::path UserServiceUnitManagement::defaultUnitFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");  // NOLINT(concurrency-mt-unsafe): read only.
  // An empty value fails this test too, since its first character is the terminating NUL.
  if (config != nullptr && config[0] == '/') return std::filesystem::path(config) / "systemd" / "user";
  return std::filesystem::path(Foundation::homeDirectoryForCurrentUser()) / ".config" / "systemd" / "user";
}

std::optional<int> UserServiceUnitManagement::runSystemctl(const std::vector<std::string>& arguments) {
  std::vector<std::string> texts{"systemctl", "--user"};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(texts.size() + 1);
  // The pointers refer into `texts`, which must therefore stay unchanged until the spawn is done.
  for (auto& each : texts) argv.push_back(each.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int spawned = ::posix_spawnp(&pid, "systemctl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // `posix_spawnp` returns its error number directly, so zero is the only success.
  if (spawned != 0) return std::nullopt;

  // A pidfd becomes readable when the process ends, which lets `poll` wait with a time limit. If
  // none can be opened, the child is killed at once and the call gives nothing.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  bool ended = false;
  if (pidfd >= 0) {
    pollfd watch{pidfd, POLLIN, 0};
    int ready = 0;
    do {
      ready = ::poll(&watch, 1, kSystemctlBoundMilliseconds);
    } while (ready < 0 && errno == EINTR);
    // Zero means that the time ran out and a negative number that the wait failed; both count as
    // not ended.
    ended = ready > 0;
    // Not yet reaped: the id still names this child.
    if (!ended) ::kill(pid, SIGKILL);
    ::close(pidfd);
  } else {
    ::kill(pid, SIGKILL);
  }
  siginfo_t info{};
  // The wait comes first in the condition so that a killed child is reaped as well and leaves no
  // zombie; only then does `ended` decide whether there is a result.
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED) != 0 || !ended) return std::nullopt;
  // For a child ended by a signal, `si_status` holds the signal number, which must not pass for an
  // exit status.
  if (info.si_code != CLD_EXITED) return std::nullopt;
  return info.si_status;
}

// The label goes into the text as it is, so it must have passed `isSafeLabel`; only the program
// path is escaped. For example, `/opt/50%/$a` becomes `"/opt/50%%/$$a"`.
std::optional<std::string> UserServiceUnitManagement::unitText(const std::string& label, const std::string& program) {
  std::string quoted;
  for (char character : program) {
    auto code = static_cast<unsigned char>(character);
    // A newline would end the `ExecStart` line and begin another directive. The unsigned cast
    // keeps UTF-8 bytes from 0x80 up from comparing as negative and being refused.
    if (code < 0x20 || code == 0x7f) return std::nullopt;
    // Quotes and backslashes are escaped inside the quoted word; "%" and
    // "$" would otherwise be expanded by the manager.
    if (character == '"' || character == '\\') quoted.push_back('\\');
    if (character == '%') quoted.push_back('%');
    if (character == '$') quoted.push_back('$');
    quoted.push_back(character);
  }
  return "[Unit]\nDescription=" + label + "\n\n[Service]\nExecStart=\"" + quoted +
         "\"\n\n[Install]\nWantedBy=default.target\n";
}

std::optional<std::string> UserServiceUnitManagement::socketUnitText(const std::string& name,
                                                                     const std::string& socketPath,
                                                                     const std::string& label) {
  // A socket address holds 107 bytes and the terminating NUL.
  constexpr std::size_t kSocketPathLimit = 107;
  // The limit applies to the path before "%" is doubled, because the manager undoes the doubling:
  // a 107-byte path with one "%" is accepted though its text has 108 bytes.
  if (socketPath.empty() || socketPath.size() > kSocketPathLimit) return std::nullopt;
  std::string path;
  for (char character : socketPath) {
    auto code = static_cast<unsigned char>(character);
    if (code < 0x20 || code == 0x7f) return std::nullopt;
    // "%" would otherwise be expanded by the manager.
    if (character == '%') path.push_back('%');
    path.push_back(character);
  }
  // `Service=` names the unit that a connection starts, and `WantedBy=sockets.target` is where
  // `enable` hooks the socket in.
  return "[Unit]\nDescription=" + name + "\n\n[Socket]\nListenStream=" + path +
         "\nSocketMode=0600\nDirectoryMode=0700\nService=" + label + ".service\n\n[Install]\nWantedBy=sockets.target\n";
}

std::filesystem::path UserServiceUnitManagement::socketPath(const std::string& name) const {
  auto runtime = runtimeFolder_ ? *runtimeFolder_ : std::filesystem::path(Foundation::userRuntimeFolder());
  return runtime / "tolvane-xpc" / name;
}

// Stops at the first failure and leaves the remaining units alone. Units without a file are
// skipped, so a repeated call carries on with those still present.
Foundation::AnyError UserServiceUnitManagement::removeSocketUnits(const Agent& agent) const {
  for (const auto& name : agent.machServices) {
    auto unit = unitFolder_ / (name + ".socket");
    std::error_code error;
    if (!std::filesystem::is_regular_file(unit, error)) continue;
    // Stopped and disabled while the unit file still exists. An empty result also compares unequal
    // to 0, so a `systemctl` that could not run or timed out is a failure like a nonzero exit.
    if (systemctl_({"disable", "--now", name + ".socket"}) != 0) return posixFailure(EIO);
    // A file that has already gone is the wanted outcome, not an error.
    if (::unlink(unit.c_str()) != 0 && errno != ENOENT) return posixFailure(errno);
  }
  return nullptr;
}

// The one place where a launch agent's description is checked; status, registering and
// unregistering all start here. Every defect gives nothing, which `status` reports as not found
// and the other two as ENOENT.
std::optional<UserServiceUnitManagement::Agent> UserServiceUnitManagement::agent(const std::string& plistName) const {
  // The name must be a single path component, so that the lookup stays in the bundle's
  // LaunchAgents folder.
  if (plistName.empty() || plistName.find('/') != std::string::npos || plistName == "." || plistName == "..") {
    return std::nullopt;
  }
  auto contents = readSmall(bundlePath_ / "Contents" / "Library" / "LaunchAgents" / plistName);
  if (!contents) return std::nullopt;
  auto list = CoreFoundation::propertyListFromData(Foundation::Data::fromString(*contents));
  const auto* dictionary = list ? list->get<CoreFoundation::PropertyList::Dictionary>() : nullptr;
  if (dictionary == nullptr) return std::nullopt;
  auto label = text(*dictionary, "Label");
  if (!label || !isSafeLabel(*label)) return std::nullopt;
  std::filesystem::path program;
  // "BundleProgram" takes precedence, and a bad one rejects the agent without trying "Program".
  // "Contents/MacOS/helper" is joined to the bundle path; an absolute path would replace the
  // bundle path in the join, and ".." could climb out of it.
  if (auto relative = text(*dictionary, "BundleProgram")) {
    std::filesystem::path path(*relative);
    if (path.is_absolute()) return std::nullopt;
    for (const auto& component : path) {
      if (component == "..") return std::nullopt;
    }
    program = bundlePath_ / path;
  } else if (auto absolute = text(*dictionary, "Program")) {
    program = *absolute;
    if (!program.is_absolute()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  struct stat facts {};
  // `stat` follows links, so a link to an executable regular file is accepted, while a folder is
  // refused even though it may have the execute bit.
  if (::stat(program.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode) || ::access(program.c_str(), X_OK) != 0) {
    return std::nullopt;
  }
  // Each name becomes a socket unit's name and a socket's file name.
  std::vector<std::string> machServices;
  // Only the keys are used. Without the entry the agent has no sockets; an entry that is not a
  // dictionary, or one bad name in it, rejects the whole agent.
  if (auto found = dictionary->find("MachServices"); found != dictionary->end()) {
    const auto* names = found->second.get<CoreFoundation::PropertyList::Dictionary>();
    if (names == nullptr) return std::nullopt;
    for (const auto& entry : *names) {
      if (!isSafeLabel(entry.first)) return std::nullopt;
      machServices.push_back(entry.first);
    }
  }
  return Agent{*label, *label + ".service", program.string(), std::move(machServices)};
}

SMAppServiceStatus UserServiceUnitManagement::status(const SMAppServiceIdentity& service) {
  if (service.kind == SMAppServiceKind::mainApp) return loginItemStatus();
  if (service.kind != SMAppServiceKind::agent) return SMAppServiceStatus::notFound;
  auto described = agent(service.plistName);
  // The text is built only to learn whether a unit can carry the program's path; registering would
  // fail for the same path.
  if (!described || !unitText(described->label, described->program)) return SMAppServiceStatus::notFound;
  std::error_code error;
  if (!std::filesystem::is_regular_file(unitFolder_ / described->unitName, error)) {
    return SMAppServiceStatus::notRegistered;
  }
  auto enabled = systemctl_({"is-enabled", "--quiet", described->unitName});
  if (!enabled) return SMAppServiceStatus::notFound;
  // Exit status 0 gives enabled and any other, such as 1, requires approval; only a call without
  // an exit status counts as not found, above.
  return *enabled == 0 ? SMAppServiceStatus::enabled : SMAppServiceStatus::requiresApproval;
}

void UserServiceUnitManagement::registerService(const SMAppServiceIdentity& service) {
  if (service.kind == SMAppServiceKind::mainApp) return registerLoginItem();
  if (service.kind != SMAppServiceKind::agent) Foundation::throwPOSIXError(ENOENT);
  auto described = agent(service.plistName);
  if (!described) Foundation::throwPOSIXError(ENOENT);
  auto unit = unitText(described->label, described->program);
  if (!unit) Foundation::throwPOSIXError(EINVAL);
  // The folders above the unit folder are the user's and keep their modes.
  std::error_code ignored;
  // The error can be ignored because `mkdir` below fails with its own if the parent is still
  // missing.
  std::filesystem::create_directories(unitFolder_.parent_path(), ignored);
  // The mode is set at creation, so the folder is not open to others even briefly. EEXIST is
  // accepted, and a folder that was there keeps its mode.
  if (::mkdir(unitFolder_.c_str(), 0700) != 0 && errno != EEXIST) Foundation::throwPOSIXError(errno);
  // Every unit is checked before any is written.
  std::vector<std::pair<std::string, std::string>> sockets;
  for (const auto& name : described->machServices) {
    auto text = socketUnitText(name, socketPath(name).string(), described->label);
    if (!text) Foundation::throwPOSIXError(EINVAL);
    sockets.emplace_back(name + ".socket", std::move(*text));
  }
  // Files from an earlier registration are replaced by the rename, so registering again brings the
  // units up to date.
  writeWhole(unitFolder_ / described->unitName, *unit);
  for (const auto& socket : sockets) writeWhole(unitFolder_ / socket.first, socket.second);
  // The manager must read the new files before it is asked to enable them.
  if (systemctl_({"daemon-reload"}) != 0) Foundation::throwPOSIXError(EIO);
  // Without `--now` the agent is not started here; the sockets, enabled and started next, start it
  // when a client connects.
  if (systemctl_({"enable", described->unitName}) != 0) Foundation::throwPOSIXError(EIO);
  for (const auto& socket : sockets) {
    if (systemctl_({"enable", "--now", socket.first}) != 0) Foundation::throwPOSIXError(EIO);
  }
}

void UserServiceUnitManagement::unregisterService(const SMAppServiceIdentity& service,
                                                  SMAppServiceCompletion completion) {
  // Gathering every outcome in one value leaves a single place where the completion is called, so
  // it runs once whichever step ends the work.
  auto failure = [&]() -> Foundation::AnyError {
    if (service.kind == SMAppServiceKind::mainApp) return unregisterLoginItem();
    if (service.kind != SMAppServiceKind::agent) return posixFailure(ENOENT);
    auto described = agent(service.plistName);
    if (!described) return posixFailure(ENOENT);
    auto unitPath = unitFolder_ / described->unitName;
    std::error_code error;
    if (!std::filesystem::is_regular_file(unitPath, error)) {
      return posixFailure(ENOENT);
    }
    // The sockets go first, since one that still listened could start the agent while it is being
    // removed.
    if (auto failed = removeSocketUnits(*described)) return failed;
    // Disabled before its file is removed, so that a refusal leaves the unit file in place and the
    // call can be repeated.
    if (systemctl_({"disable", described->unitName}) != 0) {
      return posixFailure(EIO);
    }
    if (::unlink(unitPath.c_str()) != 0 && errno != ENOENT) {
      return posixFailure(errno);
    }
    // Makes the manager forget the unit whose file has just gone.
    if (systemctl_({"daemon-reload"}) != 0) return posixFailure(EIO);
    return nullptr;
  }();
  // An empty completion is allowed; the failure is then dropped.
  if (completion) completion(std::move(failure));
}

// --- The main application's login item ----------------------------------------

std::filesystem::path UserServiceUnitManagement::defaultAutostartFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");  // NOLINT(concurrency-mt-unsafe): read only.
  if (config != nullptr && config[0] == '/') return std::filesystem::path(config) / "autostart";
  return std::filesystem::path(Foundation::homeDirectoryForCurrentUser()) / ".config" / "autostart";
}

std::optional<std::string> UserServiceUnitManagement::desktopEntryText(const std::string& name,
                                                                       const std::string& program) {
  std::string quoted;
  for (char character : program) {
    const auto byte = static_cast<unsigned char>(character);
    if (byte < 0x20 || byte == 0x7F) return std::nullopt;
    // The argument's quoting first ("\"", "`", "$" and "\\" take a
    // backslash), then the value's own escaping of every backslash.
    if (character == '"' || character == '`' || character == '$') {
      // Two backslashes and then the character: `$` is written `\\$`, which the value's unescaping
      // turns into `\$` and the argument's unquoting into `$`.
      quoted += "\\\\";
    } else if (character == '\\') {
      // Three here and the character itself make four: `\\\\` is unescaped to `\\` and then
      // unquoted to one backslash.
      quoted += "\\\\\\";
    } else if (character == '%') {
      // A single "%" would begin a field code in `Exec`, so "50%" is written "50%%".
      quoted.push_back('%');
    }
    quoted.push_back(character);
  }
  // The name may come from "CFBundleName", which `isSafeLabel` does not check; a newline in it
  // would add a line of its own to the entry.
  for (char character : name) {
    const auto byte = static_cast<unsigned char>(character);
    if (byte < 0x20 || byte == 0x7F) return std::nullopt;
  }
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=\"" + quoted +
         "\"\nX-GNOME-Autostart-enabled=true\n";
}

std::optional<UserServiceUnitManagement::LoginItem> UserServiceUnitManagement::loginItem() const {
  auto contents = readSmall(bundlePath_ / "Contents" / "Info.plist");
  if (!contents) return std::nullopt;
  auto list = CoreFoundation::propertyListFromData(Foundation::Data::fromString(*contents));
  const auto* dictionary = list ? list->get<CoreFoundation::PropertyList::Dictionary>() : nullptr;
  if (dictionary == nullptr) return std::nullopt;
  auto identifier = text(*dictionary, "CFBundleIdentifier");
  auto executable = text(*dictionary, "CFBundleExecutable");
  // The identifier becomes the entry's file name and the executable a file name in
  // "Contents/MacOS", so both must be single safe components. The display name below is not used
  // in a path and is not held to that rule.
  if (!identifier || !isSafeLabel(*identifier) || !executable || !isSafeLabel(*executable)) return std::nullopt;
  auto name = text(*dictionary, "CFBundleName").value_or(*executable);
  return LoginItem{autostartFolder_ / (*identifier + ".desktop"), name,
                   (bundlePath_ / "Contents" / "MacOS" / *executable).string()};
}

SMAppServiceStatus UserServiceUnitManagement::loginItemStatus() const {
  auto item = loginItem();
  if (!item || !desktopEntryText(item->name, item->program)) return SMAppServiceStatus::notFound;
  struct stat facts {};
  // `lstat` looks at the entry itself, so a link or a folder under that name counts as not
  // registered, whatever a link points to.
  if (::lstat(item->entry.c_str(), &facts) == 0 && S_ISREG(facts.st_mode)) return SMAppServiceStatus::enabled;
  return SMAppServiceStatus::notRegistered;
}

void UserServiceUnitManagement::registerLoginItem() const {
  auto item = loginItem();
  if (!item) Foundation::throwPOSIXError(ENOENT);
  auto entry = desktopEntryText(item->name, item->program);
  if (!entry) Foundation::throwPOSIXError(EINVAL);
  std::error_code ignored;
  std::filesystem::create_directories(autostartFolder_.parent_path(), ignored);
  // EEXIST also comes back when a file or a link has the folder's name, which is why the type is
  // checked next.
  if (::mkdir(autostartFolder_.c_str(), 0700) != 0 && errno != EEXIST) Foundation::throwPOSIXError(errno);
  struct stat facts {};
  // A link in the folder's place is refused, never followed.
  if (::lstat(autostartFolder_.c_str(), &facts) != 0) Foundation::throwPOSIXError(errno);
  // `lstat` reports a link as a link, so even one that leads to a folder fails here with ENOTDIR.
  if (!S_ISDIR(facts.st_mode)) Foundation::throwPOSIXError(ENOTDIR);
  // The rename replaces whatever has the entry's name (a link too) without
  // following it.
  writeWhole(item->entry, *entry);
}

Foundation::AnyError UserServiceUnitManagement::unregisterLoginItem() const {
  auto item = loginItem();
  if (!item) return posixFailure(ENOENT);
  struct stat facts {};
  // An entry that does not exist gives ENOENT, so unregistering twice fails the second time.
  if (::lstat(item->entry.c_str(), &facts) != 0) return posixFailure(errno);
  // `unlink` removes the name itself; if that is a link, its target stays.
  if (::unlink(item->entry.c_str()) != 0) return posixFailure(errno);
  return nullptr;
}

}  // namespace ServiceManagement
