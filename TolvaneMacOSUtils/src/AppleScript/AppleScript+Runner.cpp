#include "TolvaneMacOSUtils/AppleScript/AppleScript+Runner.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <utility>

#include "FileSystem/FileSystem+PrivateFolder.hpp"
#include "Foundation/NSUserAppleScriptTask.hpp"
#include "Foundation/NoDestructor.hpp"
#include "Foundation/POSIXError.hpp"
#include "Foundation/UUID.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneMacOSUtils/Process/Process.hpp"
#include "TolvaneMacOSUtils/URL+Tolvane.hpp"

namespace tolvane::AppleScript {

namespace {

std::atomic<std::shared_ptr<const Settings>>& settingsSlot() {
  // Never destroyed: runs on pool threads may read it while the process exits.
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const Settings>>> slot(
      std::make_shared<const Settings>());
  return *slot;
}

// The length of the line break starting at `text[i]`, or 0 when none does.
std::size_t lineBreakLength(std::string_view text, std::size_t i) {
  const auto byte = static_cast<unsigned char>(text[i]);
  if (byte == '\r') return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
  if (byte == '\n' || byte == '\v' || byte == '\f') return 1;
  auto at = [&text](std::size_t index) { return static_cast<unsigned char>(text[index]); };
  // U+0085 next line.
  if (byte == 0xC2 && i + 1 < text.size() && at(i + 1) == 0x85) return 2;
  // U+2028 line separator, U+2029 paragraph separator.
  if (byte == 0xE2 && i + 2 < text.size() && at(i + 1) == 0x80 && (at(i + 2) == 0xA8 || at(i + 2) == 0xA9)) return 3;
  return 0;
}

[[noreturn]] void throwFileError(int number, const std::string& path) {
  Foundation::UserInfo info;
  info.emplace(Foundation::NSFilePathErrorKey, path);
  info.emplace(Foundation::NSLocalizedDescriptionKey, std::string(std::strerror(number)));
  throw Foundation::NSError("NSPOSIXErrorDomain", number, std::move(info));
}

// A script file of one run: made exclusively in the private folder,
// removed (through the folder, never a path that could lead elsewhere)
// when the run is over.
class TemporaryScript {
 public:
  // Writes `script`; throws the file-system error. A file that could not
  // be written whole is removed before the throw.
  explicit TemporaryScript(const std::string& script) {
    const auto current = settings();
    const bool custom = current.temporaryDirectory.has_value();
    path_ = custom ? current.temporaryDirectory->string() : URL::tolvaneCachesDirectory().path() + "tmp";
    folder_ = FileSystem::openPrivateFolder(path_, custom ? 1 : 2);
    name_ = Foundation::UUID().uuidString() + ".scpt";
    const std::string file = path_ + (path_.ends_with('/') ? "" : "/") + name_;
    int descriptor = ::openat(folder_.get(), name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) throwFileError(errno, file);
    int failure = 0;
    std::size_t written = 0;
    while (written < script.size() && failure == 0) {
      ssize_t count = ::write(descriptor, script.data() + written, script.size() - written);
      if (count < 0) {
        if (errno != EINTR) failure = errno;
      } else {
        written += static_cast<std::size_t>(count);
      }
    }
    if (::close(descriptor) != 0 && failure == 0) failure = errno;
    if (failure != 0) {
      ::unlinkat(folder_.get(), name_.c_str(), 0);
      throwFileError(failure, file);
    }
    url_ = Foundation::URL::fileURL(file);
  }
  ~TemporaryScript() {
    // A failure to remove is ignored: the folder is private and the name
    // never used again.
    ::unlinkat(folder_.get(), name_.c_str(), 0);
  }
  TemporaryScript(const TemporaryScript&) = delete;
  TemporaryScript& operator=(const TemporaryScript&) = delete;

  const Foundation::URL& url() const { return *url_; }

 private:
  std::string path_;
  FileSystem::PrivateFolderDescriptor folder_;
  std::string name_;
  std::optional<Foundation::URL> url_;
};

// What a script task reported.
struct TaskOutcome {
  std::optional<Descriptor> result;
  Foundation::AnyError error;
};

}  // namespace

Settings settings() { return *settingsSlot().load(); }

void setSettings(Settings settings) { settingsSlot().store(std::make_shared<const Settings>(std::move(settings))); }

std::vector<std::string> subprocessArguments(std::string_view script) {
  std::vector<std::string> arguments{"osascript"};
  std::size_t start = 0;
  for (std::size_t i = 0; i <= script.size();) {
    std::size_t length = i < script.size() ? lineBreakLength(script, i) : 1;
    if (length == 0) {
      ++i;
      continue;
    }
    if (i > start) {
      arguments.emplace_back("-e");
      arguments.emplace_back(script.substr(start, i - start));
    }
    i += length;
    start = i;
  }
  return arguments;
}

Async<std::string> runAsSubprocess(std::string script) {
  auto arguments = subprocessArguments(script);
  CurrentTask::checkCancellation();
  auto launcher = settings().osascriptLauncher;
  auto priority = CurrentTask::priority().value_or(TaskPriority::medium);
  // The child inherits this process's working folder and environment.
  std::map<std::string, std::string> environment;
  std::optional<Foundation::URL> currentDirectory;
  auto outcome = co_await NSTask::run(std::move(launcher), std::move(arguments), std::move(currentDirectory),
                                      std::move(environment), priority);
  co_return outcome.stdout();
}

Descriptor subroutineEvent(const std::string& name, const std::vector<Descriptor>& arguments) {
  auto list = Descriptor::listDescriptor();
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    list.insertDescriptor(arguments[i], static_cast<std::int64_t>(i) + 1);
  }
  // The process serial number of the current process: high word 0, low
  // word kCurrentProcess, in the machine's byte order.
  const std::uint32_t serial[2] = {0, Foundation::kCurrentProcess};
  std::vector<std::uint8_t> bytes(sizeof serial);
  std::memcpy(bytes.data(), serial, sizeof serial);
  auto target = Descriptor::descriptorWithDescriptorType(Foundation::typeProcessSerialNumber, std::move(bytes));
  auto event =
      Descriptor::appleEventWithEventClass(Foundation::kASAppleScriptSuite, Foundation::kASSubroutineEvent, target,
                                           Foundation::kAutoGenerateReturnID, Foundation::kAnyTransactionID);
  event.setParamDescriptor(Descriptor::descriptorWithString(name), Foundation::keyASSubroutineName);
  event.setParamDescriptor(list, Foundation::keyDirectObject);
  return event;
}

Async<void> runAsAppleEvent(std::string script) {
  return detail::runTextDroppingResult(std::move(script), std::nullopt);
}

namespace detail {

Async<Descriptor> runText(std::string script, std::optional<HandlerCall> call) {
  if (script.empty()) throw Error::invalidScript();
  std::unique_ptr<TemporaryScript> file;
  try {
    file = std::make_unique<TemporaryScript>(script);
  } catch (...) {
    throw Error::scriptWriteFailed(Foundation::currentError());
  }
  auto url = file->url();
  // The file goes when `file` does, whether the run succeeded or failed.
  co_return co_await runFile(std::move(url), std::move(call));
}

Async<void> runTextDroppingResult(std::string script, std::optional<HandlerCall> call) {
  auto run = runText(std::move(script), std::move(call));
  auto descriptor = co_await std::move(run);
  (void)decode<EmptyResut>(descriptor);
}

Async<Descriptor> runFile(Foundation::URL script, std::optional<HandlerCall> call) {
  std::optional<Foundation::NSUserAppleScriptTask> task;
  try {
    task.emplace(script);
  } catch (...) {
    throw Error::scriptTaskFailed(Foundation::currentError());
  }
  const bool handlerCalled = call.has_value();
  std::optional<Descriptor> event;
  if (call) {
    if (call->name.empty()) throw Error::invalidFunctionName();
    std::vector<Descriptor> arguments;
    if (call->encodeArguments) arguments = call->encodeArguments();
    event = subroutineEvent(call->name, arguments);
  }
  // No time limit and no cancellation, as on the platform: the wait ends
  // when the script host reports the run's end, which it does exactly once
  // (a second report is dropped here).
  auto body = [task = std::move(*task), event = std::move(event)](Continuation<TaskOutcome> continuation) {
    auto reported = std::make_shared<std::atomic<bool>>(false);
    task.executeWithAppleEvent(event,
                               [continuation, reported](std::optional<Descriptor> result, Foundation::AnyError error) {
                                 if (reported->exchange(true)) return;
                                 continuation.resume(TaskOutcome{std::move(result), std::move(error)});
                               });
  };
  auto outcome = co_await withCheckedContinuation<TaskOutcome>("AppleScript.runAsAppleEvent", std::move(body));
  if (outcome.error) {
    auto number = errorNumber(*outcome.error);
    throw Error::executionFailed(std::string(executionFailureMessage(number, handlerCalled)), number,
                                 std::move(outcome.error));
  }
  // A host that reports neither a result nor an error: a failed run with
  // nothing known about it.
  if (!outcome.result) throw Error::executionFailed(std::string(kUnknownExecutionErrorMessage), std::nullopt, nullptr);
  co_return std::move(*outcome.result);
}

}  // namespace detail

}  // namespace tolvane::AppleScript
