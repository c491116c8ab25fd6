#include "TolvaneMacOSUtils/SystemPermission/SystemPermission+TCCBridge.hpp"

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <variant>

#include "AppKit/NSWorkspace.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/Notify.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Concurrency/AsyncStream.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/Disposable.hpp"
#include "TolvaneKit/Concurrency/TaskTimeout.hpp"
#include "TolvaneKit/Concurrency/ThrowingTaskGroup.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"
#include "TolvaneMacOSUtils/OSLog/OSLogStream.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+Deactivations.hpp"

namespace tolvane::SystemPermission {

namespace {

using Key = TCCBridge::Key;
using AuthorizationStatus = TCCBridge::AuthorizationStatus;
using BridgeError = TCCBridge::Error;

constexpr std::array<std::string_view, 14> kServiceNames{
    "kTCCServiceAccessibility",
    "kTCCServiceAppleEvents",
    "kTCCServiceCalendar",
    "kTCCServiceCamera",
    "kTCCServiceAddressBook",
    "kTCCServiceSystemPolicyDesktopFolder",
    "kTCCServiceSystemPolicyDownloadsFolder",
    "kTCCServiceSystemPolicyDocumentsFolder",
    "kTCCServiceSystemPolicyAllFiles",
    "kTCCServiceListenEvent",
    "kTCCServiceMicrophone",
    "kTCCServiceReminders",
    "kTCCServiceScreenCapture",
    "kTCCServiceSpeechRecognition",
};

constexpr const char* kAccessChangedNotification = "com.apple.tcc.access.changed";
constexpr std::string_view kSystemSettingsBundleIdentifier = "com.apple.systempreferences";

// The settings, swapped whole. Never destroyed: pool threads read them.
std::atomic<std::shared_ptr<const Settings>>& settingsSlot() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const Settings>>> slot(
      std::make_shared<const Settings>());
  return *slot;
}

// A location in this file, named by the function the records name.
Log::SourceCodeLocation at(std::string_view function,
                           Log::SourceCodeLocation location = Log::SourceCodeLocation::current()) {
  location.function = function;
  return location;
}

// The bridge or its kept error, for the life of the process (until a test
// resets it). Loaded under the lock, once; trivially destructible, so
// nothing of it is torn down at exit.
struct Loaded {
  std::mutex mutex;
  std::optional<std::variant<TCCBridge, BridgeError::Case>> outcome;
};

Loaded& loaded() {
  static Loaded shared;
  return shared;
}

std::variant<TCCBridge, BridgeError::Case> load() {
  auto path = settings().tccFrameworkPath;
  // The framework stays loaded for the process: its functions are kept.
  void* handle = ::dlopen(path.c_str(), RTLD_LAZY);
  if (!handle) {
    Log::logger::error(Log::Domains::DesktopUtils{},
                       Log::Message("Unable to load TCC framework for permissions checking."), nullptr,
                       Log::Submission{"system-permission", "load-tcc-framework"}, at("init()"));
    return BridgeError::Case::unableToLoadTCCFramework;
  }
  TCCBridge bridge;
  bridge.tccAccessRequest = reinterpret_cast<TCCBridge::AccessRequest>(::dlsym(handle, "TCCAccessRequest"));
  if (!bridge.tccAccessRequest) {
    Log::logger::debug(Log::Domains::DesktopUtils{},
                       Log::Message("Unable to load TCC request symbol for permission requests."), nullptr,
                       Log::Submission{"system-permission", "load-request-symbol"}, at("init()"));
    return BridgeError::Case::unableToFindRequestSymbol;
  }
  bridge.tccAccessPreflight = reinterpret_cast<TCCBridge::AccessPreflight>(::dlsym(handle, "TCCAccessPreflight"));
  if (!bridge.tccAccessPreflight) {
    Log::logger::debug(Log::Domains::DesktopUtils{},
                       Log::Message("Unable to load TCC preflight symbol for permissions checking."), nullptr,
                       Log::Submission{"system-permission", "load-preflight-symbol"}, at("init()"));
    return BridgeError::Case::unableToFindPreflightSymbol;
  }
  return bridge;
}

// The loaded bridge, or the kept error thrown again.
TCCBridge shared() {
  auto& state = loaded();
  std::lock_guard lock(state.mutex);
  if (!state.outcome) state.outcome = load();
  if (const auto* failure = std::get_if<BridgeError::Case>(&*state.outcome)) throw BridgeError(*failure);
  return std::get<TCCBridge>(*state.outcome);
}

AuthorizationStatus preflight(const TCCBridge& bridge, Key key) {
  auto raw = bridge.tccAccessPreflight(std::string(TCCBridge::rawValue(key)).c_str(), nullptr);
  // Read as unsigned: a negative result is out of range too.
  auto status = TCCBridge::authorizationStatusFromRawValue(static_cast<std::int32_t>(static_cast<std::uint32_t>(raw)));
  if (!status) throw BridgeError(BridgeError::Case::unownedAuthorizationStatus);
  return *status;
}

// One request's state: the pending continuation and whether the request
// is resolved, behind the state's own lock.
struct RequestContinuationState {
  std::mutex lock;
  std::optional<Continuation<bool>> continuation;
  bool resolved = false;

  // Resumes the waiter once, outside the lock; later calls do nothing.
  void resolve(bool granted) {
    std::optional<Continuation<bool>> taken;
    {
      std::lock_guard guard(lock);
      if (resolved) return;
      resolved = true;
      taken = std::move(continuation);
      continuation.reset();
    }
    if (taken) taken->resume(granted);
  }
};

// The framework's completion gets a number, never an address: the number
// finds the request's state here while the request waits. Never destroyed.
struct PendingRequests {
  std::mutex mutex;
  std::uintptr_t next = 1;
  std::map<std::uintptr_t, std::weak_ptr<RequestContinuationState>> byToken;
};

PendingRequests& pendingRequests() {
  static Foundation::NoDestructor<PendingRequests> shared;
  return *shared;
}

void requestCompleted(void* context, bool granted) {
  std::shared_ptr<RequestContinuationState> state;
  {
    auto& pending = pendingRequests();
    std::lock_guard lock(pending.mutex);
    auto found = pending.byToken.find(reinterpret_cast<std::uintptr_t>(context));
    if (found != pending.byToken.end()) state = found->second.lock();
  }
  if (state) state->resolve(granted);
}

}  // namespace

void setSettings(Settings settings) { settingsSlot().store(std::make_shared<const Settings>(std::move(settings))); }

Settings settings() { return *settingsSlot().load(); }

std::optional<TCCBridge::AuthorizationStatus> TCCBridge::authorizationStatusFromRawValue(std::int32_t raw) {
  if (raw < 0 || raw > 3) return std::nullopt;
  return static_cast<AuthorizationStatus>(raw);
}

std::string_view TCCBridge::rawValue(Key key) { return kServiceNames.at(static_cast<std::size_t>(key)); }

std::optional<TCCBridge::Key> TCCBridge::keyFromRawValue(std::string_view serviceName) {
  for (std::size_t i = 0; i < kServiceNames.size(); ++i) {
    if (kServiceNames[i] == serviceName) return static_cast<Key>(i);
  }
  return std::nullopt;
}

TCCBridge::AuthorizationStatus TCCBridge::status(Key key) { return preflight(shared(), key); }

bool TCCBridge::isGranted(Key key) { return status(key) == AuthorizationStatus::authorized; }

Async<TCCBridge::AuthorizationStatus> TCCBridge::request(Key key) {
  auto bridge = shared();
  auto state = std::make_shared<RequestContinuationState>();
  std::uintptr_t token = 0;
  {
    auto& pending = pendingRequests();
    std::lock_guard lock(pending.mutex);
    token = pending.next++;
    pending.byToken.emplace(token, state);
  }
  auto service = std::string(rawValue(key));
  auto body = [bridge, state, token, service](Continuation<bool> continuation) {
    bool alreadyResolved = false;
    {
      std::lock_guard guard(state->lock);
      if (state->resolved) {
        alreadyResolved = true;
      } else {
        state->continuation = continuation;
      }
    }
    if (alreadyResolved) {
      continuation.resume(false);
      return;
    }
    bridge.tccAccessRequest(service.c_str(), nullptr, &requestCompleted, reinterpret_cast<void*>(token));
  };
  (void)co_await withCheckedContinuation<bool>("TCCBridge.request", std::move(body));
  {
    auto& pending = pendingRequests();
    std::lock_guard lock(pending.mutex);
    pending.byToken.erase(token);
  }
  // The answer given at the prompt is not the decision: read it again.
  co_return preflight(bridge, key);
}

std::shared_ptr<CancellableReference> TCCBridge::subscribeToAccessChanges(bool includeInitialEvent,
                                                                          std::function<void()> handler) {
  int token = 0;
  auto shared = std::make_shared<const std::function<void()>>(std::move(handler));
  auto status = Dispatch::notify_register_dispatch(kAccessChangedNotification, &token, Dispatch::DispatchQueue::main(),
                                                   [shared](int) {
                                                     if (*shared) (*shared)();
                                                   });
  auto metadata = [](std::uint32_t code) {
    return [code](Log::MessageEvent& event) {
      event.metadata().set("Notification Name", std::string(kAccessChangedNotification));
      event.metadata().set("Status", static_cast<std::int64_t>(code));
    };
  };
  if (status != Dispatch::NOTIFY_STATUS_OK) {
    Log::logger::warning(Log::Domains::DesktopUtils{}, Log::Message("Failed to register TCC access change observer."),
                         nullptr, false, metadata(status),
                         at("subscribeToAccessChanges(includeInitialEvent:handler:)"));
    throw Error(Error::Case::unableToRegisterAuthorizationChangeObserver);
  }
  auto reference = std::make_shared<Disposable>([token, metadata] {
    auto cancelled = Dispatch::notify_cancel(token);
    if (cancelled != Dispatch::NOTIFY_STATUS_OK) {
      Log::logger::warning(Log::Domains::DesktopUtils{},
                           Log::Message("Failed to unregister TCC access change observer."), nullptr, false,
                           metadata(cancelled), at("subscribeToAccessChanges(includeInitialEvent:handler:)"));
    }
  });
  if (includeInitialEvent && *shared) (*shared)();
  return reference;
}

void TCCBridge::resetForTesting() {
  auto& state = loaded();
  std::lock_guard lock(state.mutex);
  state.outcome.reset();
}

namespace {

// The watch's own error: the log stream could not be opened.
class OSLogStreamCreationError final : public Foundation::ErrorBase<OSLogStreamCreationError> {
 public:
  std::string typeName() const override { return "TolvaneMacOSUtils.SystemPermission.OSLogStreamCreationError"; }
};

// The settings application's privacy entries, built once per process.
const CoreServices::OSLogPredicate& settingsPredicate() {
  static const Foundation::NoDestructor<CoreServices::OSLogPredicate> predicate(
      {{{"subsystem", "com.apple.Settings"}, {"process", "SecurityPrivacyExtension"}, {"category", "framework"}},
       std::string("loadAuthorizationStates(for:) new entry:")});
  return *predicate;
}

bool endsWithFull(const std::string& message) {
  constexpr std::string_view kFull = "full";
  return message.size() >= kFull.size() && message.compare(message.size() - kFull.size(), kFull.size(), kFull) == 0;
}

// Observer A: the settings application's log entries for this program.
Async<bool> observeSettingsLog(Key key, bool waitForGranted) {
  std::optional<OSLogStream> stream;
  try {
    stream.emplace(settingsPredicate(), OSLogStream::Level{OSLogStream::Level::fault},
                   AsyncStreamBufferingPolicy::bufferingNewest(1), settings().logSupport);
  } catch (...) {
    throw OSLogStreamCreationError();
  }
  auto pattern = std::string(TCCBridge::rawValue(key)) + " " + ReverseDNS::current().rawValue();
  auto events = stream->makeAsyncIterator();
  stream.reset();
  while (auto event = co_await events.next()) {
    if (!event->message) continue;
    if (event->message->find(pattern) == std::string::npos) continue;
    bool granted = endsWithFull(*event->message);
    if (!waitForGranted || granted) co_return granted;
  }
  co_return false;
}

// Observer B: the settings application losing the focus.
Async<bool> observeSettingsDeactivation(Key key, bool waitForGranted) {
  auto deactivated = NSWorkspace::deactivatedApplications(AppKit::NSWorkspace::shared());
  while (auto application = co_await deactivated.next()) {
    CurrentTask::checkCancellation();
    if (application->bundleIdentifier != kSystemSettingsBundleIdentifier) continue;
    bool granted = TCCBridge::status(key) == AuthorizationStatus::authorized;
    if (granted || !waitForGranted) co_return granted;
  }
  co_return false;
}

// The first decision of the group: a value ends the watch; an empty group
// is false; the log stream's creation error leaves the other observer in
// charge; any other failure ends the watch with false at once, the other
// observer cancelled (so the watch keeps its promise of false rather than
// running into its deadline).
Async<bool> firstDecision(ThrowingTaskGroup<bool>& group, bool streamFailed) {
  if (streamFailed) {
    // The other observer alone: its error is the watch's.
    auto result = co_await group.next();
    group.cancelAll();
    co_return result.value_or(false);
  }
  try {
    auto result = co_await group.next();
    group.cancelAll();
    co_return result.value_or(false);
  } catch (const OSLogStreamCreationError&) {
    // Handled below: the other observer decides.
  } catch (const Foundation::CancellationError&) {
    throw;
  } catch (...) {
    group.cancelAll();
    co_return false;
  }
  co_return co_await firstDecision(group, true);
}

}  // namespace

Async<bool> systemSettingStatus(TCCBridge::Key key, bool waitForGranted, Duration timeout,
                                std::optional<Duration> tolerance) {
  auto clock = settings().continuousClock;
  if (!clock) clock = continuousClock();
  auto watch = [key, waitForGranted]() -> Async<bool> {
    auto body = [key, waitForGranted](ThrowingTaskGroup<bool>& group) -> Async<bool> {
      group.addTask(
          [key, waitForGranted]() -> Async<bool> { co_return co_await observeSettingsLog(key, waitForGranted); });
      group.addTask([key, waitForGranted]() -> Async<bool> {
        co_return co_await observeSettingsDeactivation(key, waitForGranted);
      });
      co_return co_await firstDecision(group, false);
    };
    co_return co_await withThrowingTaskGroup<bool>(std::move(body));
  };
  co_return co_await withTaskTimeout(timeout, tolerance, std::move(clock), std::move(watch));
}

}  // namespace tolvane::SystemPermission
