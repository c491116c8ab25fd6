/*
 * Runs a user's AppleScript through a replaceable host held in one process-wide atomic slot.
 * Making a task picks a host, reads the whole script into memory and passes it to the host's
 * prepare, so a bad file or an unwilling host shows up as a thrown error before the task exists.
 * Executing hands the stored URL and text, with the optional event, to the same host. Installing
 * another host later leaves existing tasks with the one they hold.
 */
#include "Foundation/NSUserAppleScriptTask.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include "Foundation/NoDestructor.hpp"
#include "Foundation/POSIXError.hpp"

namespace Foundation {

namespace {

// Cocoa's codes for a file that cannot be read.
constexpr std::int64_t kFileReadUnknownError = 256;
constexpr std::int64_t kFileReadNoPermissionError = 257;
constexpr std::int64_t kFileReadNoSuchFileError = 260;
constexpr std::int64_t kFileReadUnsupportedSchemeError = 262;
constexpr std::int64_t kFeatureUnsupportedError = 3328;

// The host of a process that installed none: it refuses every script.
class RefusingHost final : public AppleScriptHost {
 public:
  void prepare(const URL&, const std::string&) override { throw noAppleScriptHostError(); }
  void execute(AppleScriptRun, NSUserAppleScriptTaskCompletionHandler completion) override {
    // Unreachable through a task (it cannot be made), but a direct call
    // still ends once.
    if (completion) completion(std::nullopt, noAppleScriptHostError().clone());
  }
};

std::atomic<std::shared_ptr<AppleScriptHost>>& appleScriptHostSlot() {
  // Never destroyed: tasks may be made on pool threads while the process exits.
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<AppleScriptHost>>> slot(std::make_shared<RefusingHost>());
  return *slot;
}

// ENOTDIR gives 260 and EPERM gives 257, while EFBIG matches neither test and stays 256. The errno
// itself survives as the underlying error.
NSError readError(const URL& url, int number) {
  std::int64_t code = kFileReadUnknownError;
  if (number == ENOENT || number == ENOTDIR) code = kFileReadNoSuchFileError;
  if (number == EACCES || number == EPERM) code = kFileReadNoPermissionError;
  UserInfo info;
  info.emplace(NSFilePathErrorKey, url.path());
  info.emplace(NSURLErrorKey, url);
  info.emplace(NSUnderlyingErrorKey, AnyError(posixError(number).clone()));
  return NSError("NSCocoaErrorDomain", code, std::move(info));
}

// Reads the whole script file: a regular file (a link is refused, not
// followed), bounded in size.
std::string readScript(const URL& url) {
  if (!url.isFileURL()) {
    UserInfo info;
    info.emplace(NSURLErrorKey, url);
    throw NSError("NSCocoaErrorDomain", kFileReadUnsupportedSchemeError, std::move(info));
  }
  const std::string path = url.path();
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the regular-file test
  // then refuses it. O_NOFOLLOW covers only the last component, so links among the parent folders
  // are still followed.
  int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  // A link in the last place fails with ELOOP, which is turned into EACCES so that it is reported
  // as no permission.
  if (descriptor < 0) throw readError(url, errno == ELOOP ? EACCES : errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{descriptor};
  struct stat facts {};
  // Asking the descriptor, not the path, describes the very file that is read below, even if the
  // name is replaced meanwhile.
  if (::fstat(descriptor, &facts) != 0) throw readError(url, errno);
  if (!S_ISREG(facts.st_mode)) throw readError(url, EISDIR);
  if (facts.st_size < 0 || static_cast<std::uint64_t>(facts.st_size) > kMaxUserScriptSize) {
    throw readError(url, EFBIG);
  }
  std::string source;
  char buffer[8192];
  for (;;) {
    ssize_t count = ::read(descriptor, buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      throw readError(url, errno);
    }
    if (count == 0) break;
    // The file can grow after fstat, so the bound is tested again before each append.
    if (source.size() + static_cast<std::size_t>(count) > kMaxUserScriptSize) throw readError(url, EFBIG);
    source.append(buffer, static_cast<std::size_t>(count));
  }
  return source;
}

}  // namespace

void installAppleScriptHost(std::shared_ptr<AppleScriptHost> host) {
  // Null puts the refusing host back, so the slot is not left empty and callers can use what they
  // load without a null test.
  if (!host) host = std::make_shared<RefusingHost>();
  appleScriptHostSlot().store(std::move(host));
}

std::shared_ptr<AppleScriptHost> installedAppleScriptHost() { return appleScriptHostSlot().load(); }

NSError noAppleScriptHostError() {
  UserInfo info;
  info.emplace(NSLocalizedDescriptionKey, "No AppleScript host is installed.");
  return NSError("NSCocoaErrorDomain", kFeatureUnsupportedError, std::move(info));
}

NSUserAppleScriptTask::NSUserAppleScriptTask(const URL& scriptURL)
    : NSUserAppleScriptTask(scriptURL, installedAppleScriptHost()) {}

NSUserAppleScriptTask::NSUserAppleScriptTask(const URL& scriptURL, std::shared_ptr<AppleScriptHost> host)
    : scriptURL_(scriptURL), host_(host ? std::move(host) : installedAppleScriptHost()) {
  // Reading comes first, so a missing file is reported as such even when the refusing host is
  // installed.
  source_ = readScript(scriptURL_);
  host_->prepare(scriptURL_, source_);
}

void NSUserAppleScriptTask::executeWithAppleEvent(std::optional<NSAppleEventDescriptor> event,
                                                  NSUserAppleScriptTaskCompletionHandler completion) const {
  host_->execute(AppleScriptRun{scriptURL_, source_, std::move(event)}, std::move(completion));
}

}  // namespace Foundation
