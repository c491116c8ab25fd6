#include "TolvaneMacOSUtils/Keyboard/SecureInputStateNotifications.hpp"

#include <dlfcn.h>

#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <variant>

#include "Carbon/SecureEventInput.hpp"
#include "Foundation/NoDestructor.hpp"
#include "IOKit/IOKitLib.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"

namespace tolvane {

namespace {

using NotifyProc = void (*)(std::uint32_t type, void* data, std::uint32_t dataLength, void* userData);
using RegisterNotifyProc = std::int32_t (*)(NotifyProc proc, std::uint32_t type, void* userData);
using RemoveNotifyProc = std::int32_t (*)(NotifyProc proc, std::uint32_t type, void* userData);
using GetTypingFocusProcess = std::int32_t (*)();

constexpr const char* kFrameworkPaths[] = {
    "/System/Library/PrivateFrameworks/SkyLight.framework/Versions/A/SkyLight",
    "/System/Library/PrivateFrameworks/SkyLight.framework/SkyLight",
};

// The third path; never destroyed, as pool threads may read it at exit.
struct FallbackPath {
  std::mutex mutex;
  std::optional<std::string> path;
};

FallbackPath& fallbackPath() {
  static Foundation::NoDestructor<FallbackPath> shared;
  return *shared;
}

// Opens the framework: the system paths first, then the fallback.
void* loadFramework() {
  for (const char* path : kFrameworkPaths) {
    if (void* handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL)) return handle;
  }
  std::optional<std::string> fallback;
  {
    auto& shared = fallbackPath();
    std::lock_guard lock(shared.mutex);
    fallback = shared.path;
  }
  if (!fallback) return nullptr;
  return ::dlopen(fallback->c_str(), RTLD_NOW | RTLD_LOCAL);
}

void warn(const char* message) {
  Log::logger::warning(Log::Domains::DesktopUtils{}, Log::Message(message), nullptr, false);
}

}  // namespace

std::optional<SecureInputNotifyType> secureInputNotifyTypeFromRawValue(std::uint32_t rawValue) {
  for (auto type : kAllSecureInputNotifyTypes) {
    if (tolvane::rawValue(type) == rawValue) return type;
  }
  return std::nullopt;
}

// One iteration: the producing end of its stream and its registration with
// the window server. Held by the stream's termination handler.
class SecureInputStateNotifications::Observer : public std::enable_shared_from_this<Observer> {
 public:
  class Registration;

  explicit Observer(AsyncStream<bool>::Continuation continuation) : continuation_(std::move(continuation)) {}
  ~Observer();

  // Registers; false when no type could be registered.
  bool start();
  void yieldState() const { continuation_.yield(Carbon::IsSecureEventInputEnabled()); }
  // Unregisters (step of the stream's end) and drops the registration.
  void stop();

 private:
  AsyncStream<bool>::Continuation continuation_;
  std::unique_ptr<Registration> registration_;
  std::mutex mutex_;
};

namespace {

// The living observers by token: the window server's callbacks carry a
// token, and find their observer only while its registration lasts. Never
// destroyed: callbacks may still arrive on pool threads at exit.
struct Observers {
  std::mutex mutex;
  std::map<std::uintptr_t, std::weak_ptr<SecureInputStateNotifications::Observer>> byToken;
  std::uintptr_t next = 1;
};

Observers& observers() {
  static Foundation::NoDestructor<Observers> shared;
  return *shared;
}

// The window server's callback: the type first, the token fourth.
void notifyCallback(std::uint32_t type, void* /*data*/, std::uint32_t /*dataLength*/, void* userData) {
  if (!userData || !secureInputNotifyTypeFromRawValue(type)) return;
  std::shared_ptr<SecureInputStateNotifications::Observer> observer;
  {
    auto& shared = observers();
    std::lock_guard lock(shared.mutex);
    auto it = shared.byToken.find(reinterpret_cast<std::uintptr_t>(userData));
    if (it == shared.byToken.end()) return;
    observer = it->second.lock();
  }
  // The state read now, not the type: both types deliver the current state.
  if (observer) observer->yieldState();
}

}  // namespace

// The registration of one observer with the window server. It refers to its
// observer only through its token's entry in the table.
class SecureInputStateNotifications::Observer::Registration {
 public:
  explicit Registration(const std::shared_ptr<Observer>& observer) {
    skyLightHandle_ = loadFramework();
    if (!skyLightHandle_) {
      warn("Failed to load SkyLight for secure input notifications");
      return;
    }
    auto registerNotifyProc = reinterpret_cast<RegisterNotifyProc>(::dlsym(skyLightHandle_, "SLSRegisterNotifyProc"));
    if (!registerNotifyProc) {
      warn("Failed to load SLSRegisterNotifyProc");
      closeHandle();
      return;
    }
    auto removeNotifyProc = reinterpret_cast<RemoveNotifyProc>(::dlsym(skyLightHandle_, "SLSRemoveNotifyProc"));
    if (!removeNotifyProc) {
      warn("Failed to load SLSRemoveNotifyProc");
      closeHandle();
      return;
    }
    removeNotifyProc_ = removeNotifyProc;
    {
      auto& shared = observers();
      std::lock_guard lock(shared.mutex);
      userData_ = shared.next++;
      shared.byToken.emplace(userData_, observer);
    }
    for (auto type : kAllSecureInputNotifyTypes) {
      auto status = registerNotifyProc(&notifyCallback, rawValue(type), reinterpret_cast<void*>(userData_));
      if (status == 0) {
        registeredNotifyTypes_.insert(type);
        continue;
      }
      Log::logger::warning(Log::Domains::DesktopUtils{},
                           Log::Message("Failed to register secure input notify callback"), nullptr, false,
                           [&](Log::MessageEvent& event) {
                             event.metadata().set("Type", rawValue(type));
                             event.metadata().set("Status", status);
                           });
    }
    if (registeredNotifyTypes_.empty()) {
      warn("Failed to register secure input notifications");
      unregister();
    }
  }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  ~Registration() { unregister(); }

  bool isRegistered() const { return !registeredNotifyTypes_.empty(); }

  // Removes every registered type (waiting for the window server), then
  // forgets the token, so later callbacks find nothing, and closes the
  // framework. A second call does nothing.
  void unregister() {
    if (removeNotifyProc_ && userData_ != 0) {
      for (auto type : registeredNotifyTypes_) {
        removeNotifyProc_(&notifyCallback, rawValue(type), reinterpret_cast<void*>(userData_));
      }
    }
    registeredNotifyTypes_.clear();
    removeNotifyProc_ = nullptr;
    if (userData_ != 0) {
      auto& shared = observers();
      std::lock_guard lock(shared.mutex);
      shared.byToken.erase(userData_);
      userData_ = 0;
    }
    closeHandle();
  }

 private:
  void closeHandle() {
    if (skyLightHandle_) ::dlclose(std::exchange(skyLightHandle_, nullptr));
  }

  void* skyLightHandle_ = nullptr;
  RemoveNotifyProc removeNotifyProc_ = nullptr;
  // The token handed to the window server; 0 when there is none.
  std::uintptr_t userData_ = 0;
  std::set<SecureInputNotifyType> registeredNotifyTypes_;
};

SecureInputStateNotifications::Observer::~Observer() = default;

bool SecureInputStateNotifications::Observer::start() {
  auto registration = std::make_unique<Registration>(shared_from_this());
  if (!registration->isRegistered()) return false;
  std::lock_guard lock(mutex_);
  registration_ = std::move(registration);
  return true;
}

void SecureInputStateNotifications::Observer::stop() {
  std::unique_ptr<Registration> registration;
  {
    std::lock_guard lock(mutex_);
    registration = std::move(registration_);
  }
  // Removal completes here, before the registration is freed.
  if (registration) registration->unregister();
}

AsyncStream<bool> SecureInputStateNotifications::makeAsyncIterator() const {
  auto [stream, continuation] = AsyncStream<bool>::makeStream(AsyncStream<bool>::BufferingPolicy::unbounded());
  auto observer = std::make_shared<Observer>(continuation);
  if (!observer->start()) {
    continuation.finish();
    return stream;
  }
  observer->yieldState();
  // The handler holds the observer until the consumer stops.
  continuation.setOnTermination([observer](AsyncStreamTermination) { observer->stop(); });
  return stream;
}

namespace SkyLight {

void setFallbackFrameworkPath(std::optional<std::string> path) {
  auto& shared = fallbackPath();
  std::lock_guard lock(shared.mutex);
  shared.path = std::move(path);
}

std::optional<std::int32_t> typingFocusProcessID() {
  void* handle = loadFramework();
  if (!handle) return std::nullopt;
  auto function = reinterpret_cast<GetTypingFocusProcess>(::dlsym(handle, "SLPSGetTypingFocusProcess"));
  std::int32_t pid = function ? function() : 0;
  ::dlclose(handle);
  if (pid <= 0) return std::nullopt;
  return pid;
}

std::optional<std::int32_t> secureInputProcessID() {
  auto service = IOKit::IOServiceGetMatchingService(IOKit::kIOMainPortDefault, IOKit::IOServiceMatching("IOResources"));
  if (service == IOKit::IO_OBJECT_NULL) return std::nullopt;
  auto users = IOKit::IORegistryEntryCreateCFProperty(service, "IOConsoleUsers", IOKit::kCFAllocatorDefault, 0);
  IOKit::IOObjectRelease(service);
  if (!users) return std::nullopt;
  const auto* list = users->get<CoreFoundation::PropertyList::Array>();
  if (!list) return std::nullopt;
  // Every element must be a dictionary, or the property has another shape.
  for (const auto& user : *list) {
    if (!user.get<CoreFoundation::PropertyList::Dictionary>()) return std::nullopt;
  }
  for (const auto& user : *list) {
    const auto& session = *user.get<CoreFoundation::PropertyList::Dictionary>();
    auto it = session.find("kCGSSessionSecureInputPID");
    if (it == session.end()) continue;
    const auto* number = it->second.get<CoreFoundation::Number>();
    if (!number) continue;
    // An integer that fits a process id; floating-point values are no integer.
    if (const auto* value = std::get_if<std::int64_t>(&number->value)) {
      if (*value > 0 && *value <= std::numeric_limits<std::int32_t>::max()) return static_cast<std::int32_t>(*value);
    } else if (const auto* unsignedValue = std::get_if<std::uint64_t>(&number->value)) {
      if (*unsignedValue > 0 &&
          *unsignedValue <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        return static_cast<std::int32_t>(*unsignedValue);
      }
    }
  }
  return std::nullopt;
}

}  // namespace SkyLight

}  // namespace tolvane
