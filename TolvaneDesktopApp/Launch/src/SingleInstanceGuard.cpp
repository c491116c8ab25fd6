/*
 * Lets one process at a time own a data folder, by taking an exclusive flock on a file inside it
 * and keeping the descriptor open until the process ends. enforce() drives the sequence: acquire()
 * returns true when another holder outlasted the timeout, and false when this process should go
 * on, either with the lock or after an unexpected error. A copy that must give way leaves quietly
 * if it was relaunched; otherwise it shows an alert and asks the workspace to reopen the running
 * copy. The process id in the lock file only helps to find and describe the holder; the lock
 * itself decides who runs.
 */
#include "TolvaneDesktopApp/Launch/SingleInstanceGuard.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include "AppKit/NSAlert.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/POSIXError.hpp"
#include "TolvaneDesktopApp/Launch/ApplicationDataDirectory.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Text/UTF8.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/AppProcessInfo.hpp"

namespace tolvane {

namespace {

using namespace std::chrono_literals;

// Used both between lock attempts and between checks for the reopen's completion. At 100 ms, the 3
// s limit allows about 30 attempts and the 15 s limit about 150.
constexpr Duration kRetryInterval = 100ms;
constexpr Duration kAcquireTimeout = 3s;
// Longer than the normal limit, so that a copy still shutting down has time to release the lock to
// the one replacing it.
constexpr Duration kRelaunchAcquireTimeout = 15s;
constexpr Duration kReopenTimeout = 5s;
// A lock file holds a process id; anything longer is not one.
constexpr std::size_t kLockFileReadLimit = 4096;

// The lock's descriptor: written once the lock is taken, never read and
// never closed, so the lock lasts until the process ends.
std::atomic<int> heldLockDescriptor{-1};

// The result is a view into the argument, so it must not outlive that text. Text that is empty or
// all whitespace gives an empty view.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kWhitespace = " \t\n\r\v\f";
  auto first = text.find_first_not_of(kWhitespace);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(kWhitespace);
  return text.substr(first, last - first + 1);
}

// A signed 32-bit decimal number: an optional "+" or "-", digits only.
std::optional<pid_t> parsePID(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char digit : text) {
    if (digit < '0' || digit > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  for (char digit : text) {
    value = value * 10 + (digit - '0');
    // Checked after each digit, so the 64-bit value cannot overflow however long the text is. The
    // limit is one above INT32_MAX because 2147483648 is valid with a minus sign; without one it
    // passes here and is refused by the range check below.
    if (value > std::int64_t{INT32_MAX} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return static_cast<pid_t>(value);
}

// The lock file's text, or nothing when it cannot be read as UTF-8 text.
std::optional<std::string> readLockFile(const std::string& path) {
  // O_NOFOLLOW makes a link at this path fail to open, and O_NONBLOCK keeps the open from hanging
  // if the path is a FIFO with no writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[512];
  bool failed = false;
  // Goes on until the text exceeds the limit, so that a file of exactly 4096 bytes can be told
  // from a longer one. At most 4608 bytes are gathered: 4096 plus one full buffer.
  while (text.size() <= kLockFileReadLimit) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failed = true;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (failed || text.size() > kLockFileReadLimit || utf8::replacingInvalid(text) != text) return std::nullopt;
  return text;
}

// The executable of a live process of this machine, from /proc.
std::optional<std::string> executablePath(pid_t pid) {
  std::error_code error;
  // The error_code overload reports failure without throwing. A process that has ended, a link
  // this user may not read or a system without /proc all give no path.
  auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  if (error) return std::nullopt;
  return target.string();
}

// Whether a process with this id exists on this machine (it may belong to
// another user). Ids of zero and below name process groups, never one
// process.
bool processExists(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// Makes the folder and its missing parents, private (0700).
bool makeFolders(const std::string& folder, int& error) {
  std::filesystem::path partial;
  // Builds the path one component at a time, so parents are made before children. EEXIST is
  // accepted at each step, and folders that already exist keep their permissions.
  for (const auto& component : std::filesystem::path(folder)) {
    partial /= component;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      error = errno;
      return false;
    }
  }
  // EEXIST is also what mkdir reports when a plain file has the name, so the final path is checked
  // to be a folder.
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    error = ENOTDIR;
    return false;
  }
  return true;
}

// A folder's path as the platform writes a bundle path: no trailing "/".
std::string bundlePath(const Foundation::URL& url) {
  std::string path = url.path();
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Takes the error number by value, because later calls can overwrite errno before the message is
// built.
void logUnexpected(int error) {
  Log::logger::error(
      Log::Domains::App{}, "Single instance: unexpected error acquiring lock; continuing as primary instance", nullptr,
      std::nullopt,
      [error](Log::MessageEvent& event) { event.metadata().set("Errno", std::string(std::strerror(error))); });
}

}  // namespace

// A silent restart and a launch at login both count as a relaunch, which selects the longer
// timeout and the exit without an alert.
SingleInstanceGuard::Context SingleInstanceGuard::current() {
  return Context{applicationDataDirectory(),
                 AppProcessInfo::isSilentRestart() || AppProcessInfo::isLaunchedAtLogin(),
                 ::getpid(),
                 ReverseDNS::current().rawValue(),
                 AppKit::NSWorkspace::shared(),
                 suspendingClock(),
                 [](Duration duration) { std::this_thread::sleep_for(duration); }};
}

SingleInstanceGuard::SingleInstanceGuard(Context context) : context_(std::move(context)) {}

std::string SingleInstanceGuard::lockFilePath() const {
  return context_.dataDirectory.appendingPathComponent(kLockFileName, false).path();
}

// Returns when this process may go on. exitProcess must not return; if it does, the fatal error
// stops a second copy from carrying on with data the first one is using.
void SingleInstanceGuard::enforce(const std::function<void(int status)>& exitProcess) const {
  if (!acquire()) return;
  handleAnotherInstanceRunning();
  exitProcess(0);
  Foundation::fatalError("The process did not end after handing over to the running instance");
}

bool SingleInstanceGuard::acquire() const {
  std::string path = lockFilePath();
  int folderError = 0;
  if (!makeFolders(context_.dataDirectory.path(), folderError)) {
    // Logged but not final: if the folder is really unusable, opening the lock file below fails
    // too, and the app goes on as the primary instance.
    Log::logger::error(Log::Domains::App{}, "Single instance: failed to create lock directory",
                       Foundation::posixError(folderError).clone());
  }
  auto timeout = context_.isRelaunch ? kRelaunchAcquireTimeout : kAcquireTimeout;
  auto deadline = context_.clock->now() + timeout;
  for (;;) {
    // The lock file is ours: private, and a link in its place is refused.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      logUnexpected(errno);
      return false;
    }
    int result = 0;
    do {
      // LOCK_NB makes a held lock return at once, leaving the waiting to the timed loop. A call
      // interrupted by a signal is repeated immediately and does not use up a pause.
      result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
      // The descriptor has to stay open, since closing it would release the lock.
      heldLockDescriptor.store(fd);
      // Written only after the lock is won. Opening the file does not truncate it, so a waiting
      // copy leaves the holder's id intact.
      recordHolderPID(fd);
      return false;
    }
    // Saved before close, which may change errno.
    int error = errno;
    ::close(fd);
    // EWOULDBLOCK means another holder has the lock and is worth waiting for. Other errors say
    // nothing about a second instance, so the app starts rather than refusing to run.
    if (error != EWOULDBLOCK) {
      logUnexpected(error);
      return false;
    }
    context_.pauseThread(kRetryInterval);
    // Tested after the attempt and the pause, so the lock is tried at least once whatever the
    // timeout.
    if (context_.clock->now() >= deadline) {
      Log::logger::info(Log::Domains::App{}, "Single instance: another instance holds the index lock");
      return true;
    }
  }
}

void SingleInstanceGuard::recordHolderPID(int descriptor) const {
  std::string text = std::to_string(context_.processIdentifier);
  int error = 0;
  // Without the truncation a shorter id would leave old digits behind: 812 written over 40517
  // would read as 81217.
  if (::ftruncate(descriptor, 0) != 0) error = errno;
  std::size_t written = 0;
  while (error == 0 && written < text.size()) {
    // Writes at an explicit offset, so a partial write resumes where it stopped and the file
    // position does not matter.
    ssize_t count = ::pwrite(descriptor, text.data() + written, text.size() - written, static_cast<off_t>(written));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) error = errno;
    if (count > 0) written += static_cast<std::size_t>(count);
  }
  // Failing to record the id does not give up the lock. Another copy can still find this one by
  // its bundle identifier.
  if (error != 0) {
    Log::logger::error(Log::Domains::App{}, "Single instance: failed to record holder PID",
                       Foundation::posixError(error).clone());
  }
}

void SingleInstanceGuard::handleAnotherInstanceRunning() const {
  if (context_.isRelaunch) {
    // A relaunched or login-started copy leaves without disturbing the
    // running one.
    std::string holder = lockHolderDescription();
    Log::logger::info(Log::Domains::App{}, "Single instance: relaunch lost the lock race; exiting without activating",
                      nullptr, false, [&](Log::MessageEvent& event) { event.metadata().set("Lock holder", holder); });
    return;
  }
  // The alert is modal, so the user dismisses it before the running copy is brought forward.
  showAlreadyRunningAlert();
  activateExistingInstance();
}

void SingleInstanceGuard::activateExistingInstance() const {
  auto target = instanceFromLockFile();
  // The recorded id is preferred because it names the holder of this data folder, while a copy
  // with the same bundle identifier may be using another folder. The search by identifier serves
  // when the file is unreadable, holds no number or names a process the workspace does not know.
  if (!target) target = otherInstanceWithBundleIdentifier();
  if (!target || !target->bundleURL) {
    Log::logger::warning(Log::Domains::App{},
                         "Single instance: lock is held but no other running instance was found to activate");
    return;
  }
  pid_t pid = target->processIdentifier;
  Log::logger::info(Log::Domains::App{}, "Single instance: reopening the already-running instance and exiting", nullptr,
                    false, [pid](Log::MessageEvent& event) { event.metadata().set("PID", std::int64_t{pid}); });
  // Shared with the completion, which may come after this call gave up.
  auto done = std::make_shared<std::atomic<bool>>(false);
  context_.workspace.openApplication(
      *target->bundleURL, AppKit::NSWorkspace::OpenConfiguration{true}, [done](Foundation::AnyError error) {
        if (error) {
          Log::logger::error(Log::Domains::App{}, "Single instance: failed to reopen the existing instance",
                             std::move(error));
        }
        done->store(true);
      });
  // Waits so that this process does not exit before the reopen request has finished, but for no
  // more than about 5 s. The completion sets the flag on failure as well, so an error ends the
  // wait early.
  auto deadline = context_.clock->now() + kReopenTimeout;
  while (!done->load() && context_.clock->now() < deadline) context_.pauseThread(kRetryInterval);
}

void SingleInstanceGuard::showAlreadyRunningAlert() const {
  AppKit::NSAlert alert;
  alert.messageText = "Tolvane is already running";
  alert.informativeText =
      "Another copy of Tolvane is already running on this Mac. This window will close and the existing Tolvane will "
      "be brought to the front.";
  alert.alertStyle = AppKit::NSAlert::Style::informational;
  alert.addButton("OK");
  alert.runModal();
}

// Gives nothing for an empty file, which is what a reader sees between the holder's truncation and
// its write.
std::optional<AppKit::NSRunningApplication> SingleInstanceGuard::instanceFromLockFile() const {
  auto text = readLockFile(lockFilePath());
  if (!text) return std::nullopt;
  auto pid = parsePID(trimmed(*text));
  if (!pid) return std::nullopt;
  return context_.workspace.runningApplication(*pid);
}

std::optional<AppKit::NSRunningApplication> SingleInstanceGuard::otherInstanceWithBundleIdentifier() const {
  for (auto& application : context_.workspace.runningApplications()) {
    // The workspace may list this process too, and it has the same bundle identifier, so its own
    // id is excluded.
    if (application.bundleIdentifier == context_.bundleIdentifier &&
        application.processIdentifier != context_.processIdentifier) {
      return std::move(application);
    }
  }
  return std::nullopt;
}

// Builds text for the log and reports each failure in words instead of throwing. A live process
// whose location cannot be found gives, for example, "PID 812 at unknown path".
std::string SingleInstanceGuard::lockHolderDescription() const {
  auto text = readLockFile(lockFilePath());
  if (!text) return "unknown (lock file unreadable)";
  auto value = trimmed(*text);
  auto pid = parsePID(value);
  if (!pid) return "unknown (lock file has no valid PID: \"" + std::string(value) + "\")";
  std::string number = std::to_string(*pid);
  // A process counts as running when the workspace knows it or, for the
  // real processes of this machine, when the kernel does.
  auto application = context_.workspace.runningApplication(*pid);
  if (application || processExists(*pid)) {
    std::optional<std::string> path;
    if (application && application->bundleURL) path = bundlePath(*application->bundleURL);
    // /proc is asked only when the workspace gave no bundle path. The check on the id matters
    // because the workspace lookup above accepts any number the file held.
    if (!path && *pid > 0) path = executablePath(*pid);
    return "PID " + number + " at " + path.value_or("unknown path");
  }
  // A flock belongs to the open file description, which a forked child shares, so the lock can
  // outlast the process whose id was recorded.
  return "recorded PID " + number + " is no longer running; lock likely held by an inherited descriptor";
}

}  // namespace tolvane
