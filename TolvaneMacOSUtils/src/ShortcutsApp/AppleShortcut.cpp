#include "TolvaneMacOSUtils/ShortcutsApp/AppleShortcut.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/post.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <utility>

#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/RuntimeActivity.hpp"
#include "Dispatch/SharedThreadPool.hpp"
#include "Foundation/NoDestructor.hpp"
#include "ScriptingBridge/SBObject.hpp"
#include "TolvaneFoundation/NSException+Catch.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/TaskTimeout.hpp"
#include "TolvaneKit/Text/String.hpp"
#include "TolvaneKit/Text/UTF8.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"
#include "TolvaneMacOSUtils/Process/Process.hpp"
#include "TolvaneMacOSUtils/ShortcutsApp/ScriptingBridge+AppleShortcuts.hpp"
#include "TolvaneMacOSUtils/URL+Tolvane.hpp"

namespace tolvane {

namespace {

using namespace std::chrono_literals;
using BridgeError = AppleShortcut::Bridge::Error;
using ScriptingBridge::SBValue;

constexpr const char* kShortcutsEvents = "com.apple.shortcuts.events";

std::atomic<std::shared_ptr<const AppleShortcut::Settings>>& settingsSlot() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const AppleShortcut::Settings>>> slot(
      std::make_shared<const AppleShortcut::Settings>());
  return *slot;
}

Log::SourceCodeLocation at(std::string_view function,
                           Log::SourceCodeLocation location = Log::SourceCodeLocation::current()) {
  location.function = function;
  return location;
}

void debug(const char* message, std::exception_ptr failure, std::string_view function) {
  Log::logger::debug(Log::Domains::DesktopUtils{}, Log::Message(message), Foundation::errorFrom(std::move(failure)),
                     false, at(function));
}

// Runs blocking work on a pool thread of its own and waits for it. The
// caller's cancellation ends the wait at once (the work cannot be stopped;
// its late outcome is dropped).
template <class T, class F>
Async<T> runBlocking(const char* function, F work) {
  struct Shared {
    std::mutex mutex;
    std::optional<Continuation<T>> continuation;
    bool done = false;
  };
  auto shared = std::make_shared<Shared>();
  // Resumes the waiter once, whoever comes first.
  auto finish = [shared](std::function<void(Continuation<T>&)> deliver) {
    std::optional<Continuation<T>> taken;
    {
      std::lock_guard lock(shared->mutex);
      if (shared->done) return;
      shared->done = true;
      taken = std::move(shared->continuation);
      shared->continuation.reset();
    }
    if (taken) deliver(*taken);
  };
  auto body = [shared, work = std::move(work), finish](Continuation<T> continuation) mutable {
    {
      std::lock_guard lock(shared->mutex);
      if (shared->done) {
        continuation.resume(std::make_exception_ptr(Foundation::CancellationError()));
        return;
      }
      shared->continuation = continuation;
    }
    boost::asio::post(Dispatch::sharedThreadPool(),
                      [work = std::move(work), finish, activity = Dispatch::RuntimeActivity::Token()]() mutable {
                        try {
                          auto value = work();
                          finish([&value](Continuation<T>& waiter) { waiter.resume(std::move(value)); });
                        } catch (...) {
                          auto error = std::current_exception();
                          finish([error](Continuation<T>& waiter) { waiter.resume(error); });
                        }
                      });
  };
  auto wait = [function, body = std::move(body)]() mutable -> Async<T> {
    co_return co_await withCheckedContinuation<T>(function, std::move(body));
  };
  auto onCancel = [finish] {
    finish([](Continuation<T>& waiter) { waiter.resume(std::make_exception_ptr(Foundation::CancellationError())); });
  };
  co_return co_await withTaskCancellationHandler(std::move(wait), std::move(onCancel));
}

std::shared_ptr<const Clock> continuous() {
  auto clock = AppleShortcut::settings().continuousClock;
  return clock ? clock : continuousClock();
}

// Runs the tool; a run that did not exit with status 0 is
// `commandLineFailed`, any other failure the process runner's own error.
Async<Foundation::Data> executeCommandLineForData(std::vector<std::string> arguments) {
  try {
    auto tool = AppleShortcut::settings().tool;
    auto given = arguments;
    auto outcome = co_await NSTask::run(std::move(tool), std::move(given));
    co_return outcome.stdoutData;
  } catch (const NSTask::Error& error) {
    auto termination = error.termination();
    if (!termination) throw;
    throw BridgeError(arguments, AppleShortcut::Bridge::terminationStatus(termination->first, termination->second),
                      utf8::replacingInvalid(error.stderr().toString()));
  }
}

Async<std::string> executeCommandLine(std::vector<std::string> arguments) {
  auto data = co_await executeCommandLineForData(std::move(arguments));
  co_return utf8::replacingInvalid(data.toString());
}

// Splits at every newline character (LF, VT, FF, CR, CR LF, NEL, LS, PS),
// dropping empty pieces.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> pieces;
  std::string current;
  auto flush = [&] {
    if (!current.empty()) pieces.push_back(std::move(current));
    current.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || c == '\v' || c == '\f' || c == '\r') {
      flush();
      continue;
    }
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
      flush();
      ++i;
      continue;
    }
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      flush();
      i += 2;
      continue;
    }
    current.push_back(text[i]);
  }
  flush();
  return pieces;
}

// Trims spaces, tabs and the other space separators (no newline is left in
// a line) from both ends, by ICU's white-space property.
std::string trimmed(const std::string& line) {
  std::size_t start = 0;
  std::size_t end = line.size();
  auto blankAt = [&](std::size_t from, std::size_t length) {
    return isBlank(std::string_view(line).substr(from, length));
  };
  auto width = [&](std::size_t at) {
    auto c = static_cast<unsigned char>(line[at]);
    return c < 0x80 ? 1U : c < 0xE0 ? 2U : c < 0xF0 ? 3U : 4U;
  };
  while (start < end && blankAt(start, std::min<std::size_t>(width(start), end - start))) start += width(start);
  while (end > start) {
    std::size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(line[begin]) & 0xC0) == 0x80) --begin;
    if (!blankAt(begin, end - begin)) break;
    end = begin;
  }
  return line.substr(start, end - start);
}

// The private folder of the input files, opened without following a link
// and checked to be this user's and private.
struct PrivateFolder {
  std::string path;
  int descriptor = -1;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  explicit PrivateFolder(std::string folder) : path(std::move(folder)) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) return;
    descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) return;
    struct stat facts {};
    if (::fstat(descriptor, &facts) != 0 || facts.st_uid != ::geteuid() ||
        ((facts.st_mode & 07777) != 0700 && ::fchmod(descriptor, 0700) != 0)) {
      ::close(descriptor);
      descriptor = -1;
    }
  }
  ~PrivateFolder() {
    if (descriptor >= 0) ::close(descriptor);
  }
};

class InputFileError final : public Foundation::ErrorBase<InputFileError> {
 public:
  explicit InputFileError(int number) : number_(number) {}
  std::string typeName() const override { return "TolvaneMacOSUtils.AppleShortcut.InputFileError"; }
  std::int64_t errorCode() const override { return number_; }
  std::optional<std::string> errorDescription() const override { return std::string(std::strerror(number_)); }

 private:
  int number_;
};

// The input file of one command-line run: made by `mkstemp` inside the
// private folder (0600, a fresh name), removed through the folder when the
// run is over, whatever its outcome.
class InputFile {
 public:
  InputFile(const std::optional<Foundation::UUID>& id, const std::string& input) {
    auto settings = AppleShortcut::settings();
    folder_ =
        std::make_unique<PrivateFolder>(settings.temporaryDirectory ? settings.temporaryDirectory->string()
                                                                    : URL::tolvaneCachesDirectory().path() + "tmp");
    if (folder_->descriptor < 0) throw InputFileError(EACCES);
    std::string name = "tolvane_shortcut_" + (id ? id->uuidString() + "_" : std::string()) + "input_" + stamp() + "_";
    // Made through the folder's descriptor, so the checked folder is the
    // one written to.
    std::string pattern = "/proc/self/fd/" + std::to_string(folder_->descriptor) + "/" + name + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    int descriptor = ::mkstemp(buffer.data());
    if (descriptor < 0) throw InputFileError(errno);
    std::string made(buffer.data());
    name_ = made.substr(made.rfind('/') + 1);
    int failure = 0;
    std::size_t written = 0;
    while (written < input.size() && failure == 0) {
      auto count = ::write(descriptor, input.data() + written, input.size() - written);
      if (count < 0) {
        if (errno != EINTR) failure = errno;
      } else {
        written += static_cast<std::size_t>(count);
      }
    }
    if (::close(descriptor) != 0 && failure == 0) failure = errno;
    if (failure != 0) {
      remove();
      throw InputFileError(failure);
    }
    path_ = folder_->path + (folder_->path.ends_with('/') ? "" : "/") + name_;
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() { remove(); }

  const std::string& path() const { return path_; }

 private:
  // The date and time parts of the name, in plain decimal.
  static std::string stamp() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct tm local {};
    ::localtime_r(&now.tv_sec, &local);
    return std::to_string(local.tm_year + 1900) + "-" + std::to_string(local.tm_mon + 1) + "-" +
           std::to_string(local.tm_mday) + "_" + std::to_string(local.tm_hour) + ":" + std::to_string(local.tm_min) +
           ":" + std::to_string(local.tm_sec) + "-" + std::to_string(now.tv_nsec);
  }
  void remove() {
    // A failed removal is ignored: the folder is private.
    if (!name_.empty()) ::unlinkat(folder_->descriptor, name_.c_str(), 0);
    name_.clear();
  }

  std::unique_ptr<PrivateFolder> folder_;
  std::string name_;
  std::string path_;
};

std::optional<ScriptingBridge::SBElementArray> shortcutsElements(const ScriptingBridge::SBApplication& application) {
  auto shortcuts = application.valueForKey("shortcuts");
  const auto* array = shortcuts.get<std::shared_ptr<const ScriptingBridge::SBElementArray>>();
  if (!array || !*array) return std::nullopt;
  return **array;
}

const std::shared_ptr<const ScriptingBridge::SBObject>* objectIn(const SBValue& value) {
  const auto* object = value.get<std::shared_ptr<const ScriptingBridge::SBObject>>();
  return object && *object ? object : nullptr;
}

}  // namespace

struct AppleShortcut::Bridge::State {
  Dispatch::DispatchQueue queue{ReverseDNS::current().rawValue() + ".apple-shortcuts"};
};

AppleShortcut::Settings AppleShortcut::settings() { return *settingsSlot().load(); }

void AppleShortcut::setSettings(Settings settings) {
  settingsSlot().store(std::make_shared<const Settings>(std::move(settings)));
}

AppleShortcut::Bridge& AppleShortcut::bridge() {
  static Foundation::NoDestructor<Bridge> shared;
  return *shared;
}

AppleShortcut AppleShortcut::fromScriptingBridge(ScriptingBridgeShortcut& shortcut) {
  AppleShortcut record;
  record.id = shortcut.uuid();
  record.name = shortcut.name();
  record.acceptsInput = shortcut.acceptsInput();
  if (const auto& folder = shortcut.folder()) record.folder = Folder{folder->uuid(), folder->name()};
  record.imagePath = shortcut.cachedImagePath();
  return record;
}

AppleShortcut::Bridge::Bridge() : state_(std::make_shared<State>()) {}

std::string AppleShortcut::Bridge::terminationStatus(std::int32_t status, std::int64_t reason) {
  // The platform's termination reasons: 2 an uncaught signal, else an exit.
  return (reason == 2 ? "signaled(" : "exited(") + std::to_string(status) + ")";
}

std::optional<std::pair<Foundation::UUID, std::string>> AppleShortcut::Bridge::parseIdentifiedLine(
    std::string_view line) {
  auto close = line.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  auto open = close == 0 ? std::string_view::npos : line.rfind('(', close - 1);
  if (open == std::string_view::npos) return std::nullopt;
  auto uuid = Foundation::UUID::fromString(line.substr(open + 1, close - open - 1));
  if (!uuid) return std::nullopt;
  auto before = line.substr(0, open);
  if (before.empty()) return std::pair{*uuid, std::string()};
  // The separating blank is the last character before "(": one whole
  // UTF-8 sequence.
  std::size_t last = before.size() - 1;
  while (last > 0 && (static_cast<unsigned char>(before[last]) & 0xC0) == 0x80) --last;
  return std::pair{*uuid, std::string(before.substr(0, last))};
}

std::vector<AppleShortcut> AppleShortcut::Bridge::getAllViaScriptingBridge() {
  auto application = ScriptingBridge::SBApplication::applicationWithBundleIdentifier(kShortcutsEvents);
  if (!application) throw Error(Error::Case::appUnavailable);
  // No automation prompt during a listing: an event that would need
  // consent fails instead.
  application->setSendMode(application->sendMode() | ScriptingBridge::kAEDoNotPromptForUserConsent);
  auto elements = shortcutsElements(*application);
  if (!elements) throw Error(Error::Case::shortcutsUnavailable);
  auto listed = elements->get();
  const auto* list = listed.get<ScriptingBridge::SBList>();
  if (!list) throw Error(Error::Case::shortcutsUnavailable);
  std::vector<AppleShortcut> records;
  for (const auto& element : *list) {
    try {
      catchingNSException([&] {
        if (auto shortcut = ScriptingBridgeShortcut::make(element)) records.push_back(fromScriptingBridge(*shortcut));
      });
    } catch (...) {
      // A shortcut that cannot be read is left out, without a log.
    }
  }
  return records;
}

std::optional<Foundation::Data> AppleShortcut::Bridge::runViaScriptingBridge(std::optional<Foundation::UUID> id,
                                                                             const std::string& name,
                                                                             const std::optional<std::string>& input) {
  auto application = ScriptingBridge::SBApplication::applicationWithBundleIdentifier(kShortcutsEvents);
  if (!application) throw Error(Error::Case::appUnavailable);
  auto elements = shortcutsElements(*application);
  if (!elements) throw Error(Error::Case::shortcutsUnavailable);
  std::shared_ptr<const ScriptingBridge::SBObject> found;
  if (id) {
    auto byID = elements->objectWithID(id->uuidString());
    if (const auto* object = objectIn(byID)) found = *object;
  }
  if (!found) {
    auto byName = elements->objectWithName(name);
    if (const auto* object = objectIn(byName)) found = *object;
  }
  std::shared_ptr<const ScriptingBridge::SBObject> shortcut;
  if (found) {
    auto resolved = found->get();
    if (const auto* object = objectIn(resolved)) shortcut = *object;
  }
  if (!shortcut) throw Error(elements->count() > 0 ? Error::Case::shortcutNotFound : Error::Case::shortcutsEmpty);
  if (!shortcut->respondsToSelector("runWithInput:")) throw Error(Error::Case::actionNotFound);
  auto reply = shortcut->perform("runWithInput:", input ? SBValue{*input} : SBValue{});
  if (const auto* data = reply.get<Foundation::Data>()) return *data;
  return std::nullopt;
}

Async<std::vector<AppleShortcut>> AppleShortcut::Bridge::getAllViaCommandLine(bool withIdentifiers) {
  std::vector<std::string> arguments{"list"};
  if (withIdentifiers) arguments.emplace_back("--show-identifiers");
  auto text = co_await executeCommandLine(arguments);
  std::vector<AppleShortcut> records;
  for (const auto& line : lines(text)) {
    if (isBlank(line)) continue;
    if (withIdentifiers) {
      if (auto parsed = parseIdentifiedLine(line)) records.push_back(AppleShortcut{parsed->first, parsed->second});
      continue;
    }
    auto name = trimmed(line);
    if (!name.empty()) records.push_back(AppleShortcut{std::nullopt, std::move(name)});
  }
  co_return records;
}

Async<std::optional<Foundation::Data>> AppleShortcut::Bridge::runViaCommandLine(std::optional<Foundation::UUID> id,
                                                                                std::string name,
                                                                                std::optional<std::string> input) {
  std::unique_ptr<InputFile> file;
  if (input && !input->empty()) {
    try {
      file = std::make_unique<InputFile>(id, *input);
    } catch (const InputFileError& error) {
      // The shortcut runs without its input.
      Log::logger::warning(Log::Domains::DesktopUtils{},
                           Log::Message("Unable to create temporary file for shortcut input"), error.clone(), false,
                           at("runViaCommandLine(id:name:input:)"));
    }
  }
  std::vector<std::string> arguments{"run", id ? id->uuidString() : name};
  if (file) {
    arguments.emplace_back("-i");
    arguments.push_back(Foundation::URL::fileURL(file->path()).absoluteString().substr(std::string("file://").size()));
  }
  // The file goes with `file`, whether the run succeeds or fails.
  auto output = co_await executeCommandLineForData(std::move(arguments));
  co_return output;
}

Async<std::vector<AppleShortcut>> AppleShortcut::Bridge::getAll() {
  auto work = []() -> Async<std::vector<AppleShortcut>> {
    std::exception_ptr failure;
    try {
      auto listing = []() -> Async<std::vector<AppleShortcut>> {
        auto work = [] { return catchingNSException(&getAllViaScriptingBridge); };
        co_return co_await runBlocking<std::vector<AppleShortcut>>("AppleShortcut.getAllViaScriptingBridge",
                                                                   std::move(work));
      };
      auto clock = continuous();
      co_return co_await withTaskTimeout(10s, std::nullopt, std::move(clock), std::move(listing));
    } catch (const Foundation::CancellationError&) {
      if (CurrentTask::isCancelled()) throw;
      failure = std::current_exception();
    } catch (...) {
      failure = std::current_exception();
    }
    debug("ScriptingBridge shortcuts fetch failed, falling back to command line", failure, "getAll()");
    try {
      co_return co_await getAllViaCommandLine(true);
    } catch (const Foundation::CancellationError&) {
      throw;
    } catch (...) {
      failure = std::current_exception();
    }
    debug("Command-line shortcuts fetch with identifiers failed, falling back to names", failure, "getAll()");
    co_return co_await getAllViaCommandLine(false);
  };
  auto task = startChildTask(std::move(work), state_->queue.executor());
  co_return co_await task.value();
}

Async<std::optional<Foundation::Data>> AppleShortcut::Bridge::run(std::optional<Foundation::UUID> id, std::string name,
                                                                  std::optional<std::string> input) {
  auto work = [id, name, input]() -> Async<std::optional<Foundation::Data>> {
    std::exception_ptr failure;
    try {
      auto scripted = [id, name, input] {
        return catchingNSException([&] { return runViaScriptingBridge(id, name, input); });
      };
      co_return co_await runBlocking<std::optional<Foundation::Data>>("AppleShortcut.runViaScriptingBridge",
                                                                      std::move(scripted));
    } catch (const Foundation::CancellationError&) {
      throw;
    } catch (...) {
      failure = std::current_exception();
    }
    debug("ScriptingBridge failed, falling back to command line", failure, "run(id:name:input:)");
    co_return co_await runViaCommandLine(id, name, input);
  };
  auto task = startChildTask(std::move(work), state_->queue.executor());
  co_return co_await task.value();
}

}  // namespace tolvane
