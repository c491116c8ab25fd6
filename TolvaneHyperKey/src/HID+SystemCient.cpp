#include "TolvaneHyperKey/HID+SystemCient.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Dispatch/DispatchQueue.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneHyperKey/Log+HyperKey.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/UnsafeSymbolCast.hpp"

namespace tolvane::HID {

namespace {

namespace CF = CoreFoundation;

enum class EventKind : std::uint8_t { deviceMatching, deviceRemoval };

struct ActiveContinuation {
  std::uint64_t id = 0;
  EventKind kind = EventKind::deviceMatching;
  std::function<void(const SystemClient::DeviceMatch&)> yieldMatch;
  std::function<void(const Device&)> yieldRemoval;
};

struct PrivateFunctions {
  std::optional<IOKit::IOHIDEventSystemClientScheduleWithDispatchQueueFunction*> schedule;
  std::optional<IOKit::IOHIDEventSystemClientUnscheduleFromDispatchQueueFunction*> unschedule;
  std::optional<IOKit::IOHIDEventSystemClientRegisterDeviceMatchingCallbackFunction*> registerMatching;
  std::optional<IOKit::IOHIDServiceClientRegisterRemovalCallbackFunction*> registerRemoval;
  bool lookedUp = false;
};

struct SystemClientState {
  IOKit::IOHIDEventSystemClientRef client;
  std::vector<ActiveContinuation> activeContinuations;
  std::set<EventKind> registeredEvents;
  std::set<std::uint64_t> knownRegistryIDs;
  std::map<std::uint64_t, std::int64_t> locationIDsByRegistryID;
  std::uint64_t nextId = 1;
  PrivateFunctions functions;
  std::function<bool(std::string_view)> available;
};

SystemClientState& state() {
  // Main actor only; never destroyed (a queue callback may hop at exit).
  static Foundation::NoDestructor<SystemClientState> shared;
  return *shared;
}

Dispatch::DispatchQueue& eventQueue() {
  // Made on first use, kept for the life of the process.
  static Foundation::NoDestructor<Dispatch::DispatchQueue> queue("hid.system.client.events");
  return *queue;
}

template <class F>
std::optional<F*> lookUp(const char* name) {
  const auto& available = state().available;
  if (available && !available(name)) return std::nullopt;
  return unsafeSymbolCast<F>(name);
}

PrivateFunctions& functions() {
  auto& shared = state();
  if (!shared.functions.lookedUp) {
    shared.functions.lookedUp = true;
    shared.functions.schedule = lookUp<IOKit::IOHIDEventSystemClientScheduleWithDispatchQueueFunction>(
        "IOHIDEventSystemClientScheduleWithDispatchQueue");
    shared.functions.unschedule = lookUp<IOKit::IOHIDEventSystemClientUnscheduleFromDispatchQueueFunction>(
        "IOHIDEventSystemClientUnscheduleFromDispatchQueue");
    shared.functions.registerMatching = lookUp<IOKit::IOHIDEventSystemClientRegisterDeviceMatchingCallbackFunction>(
        "IOHIDEventSystemClientRegisterDeviceMatchingCallback");
    shared.functions.registerRemoval =
        lookUp<IOKit::IOHIDServiceClientRegisterRemovalCallbackFunction>("IOHIDServiceClientRegisterRemovalCallback");
  }
  return shared.functions;
}

bool isKeyboard(const IOKit::IOHIDServiceClientRef& service) {
  return IOKit::IOHIDServiceClientConformsTo(service, 1, 6);
}

std::optional<std::int64_t> integerProperty(const IOKit::IOHIDServiceClientRef& service, std::string_view key) {
  auto value = IOKit::IOHIDServiceClientCopyProperty(service, key);
  if (!value) return std::nullopt;
  const auto* number = value->get<CF::Number>();
  if (number == nullptr) return std::nullopt;
  if (const auto* signedValue = std::get_if<std::int64_t>(&number->value)) return *signedValue;
  if (const auto* unsignedValue = std::get_if<std::uint64_t>(&number->value)) {
    return static_cast<std::int64_t>(*unsignedValue);
  }
  return std::nullopt;
}

std::optional<std::string> textProperty(const IOKit::IOHIDServiceClientRef& service, std::string_view key) {
  auto value = IOKit::IOHIDServiceClientCopyProperty(service, key);
  if (!value) return std::nullopt;
  if (const auto* text = value->get<std::string>()) return *text;
  return std::nullopt;
}

std::optional<std::uint64_t> registryIDOf(const IOKit::IOHIDServiceClientRef& service) {
  auto value = IOKit::IOHIDServiceClientGetRegistryID(service);
  if (!value) return std::nullopt;
  const auto* number = value->get<CF::Number>();
  if (number == nullptr) return std::nullopt;
  if (const auto* unsignedValue = std::get_if<std::uint64_t>(&number->value)) return *unsignedValue;
  if (const auto* signedValue = std::get_if<std::int64_t>(&number->value)) {
    return static_cast<std::uint64_t>(*signedValue);
  }
  return std::nullopt;
}

void logDevice(bool debugLevel, const char* message, std::int64_t locationID, const std::string& name) {
  auto metadata = [locationID, name](Log::MessageEvent& event) {
    event.metadata().set("ID", std::to_string(locationID));
    event.metadata().set("Name", name);
  };
  if (debugLevel) {
    Log::logger::debug(Log::Domains::HyperKey(), message, nullptr, false, metadata);
  } else {
    Log::logger::info(Log::Domains::HyperKey(), message, nullptr, false, metadata);
  }
}

void removalCallback(void* target, void* refcon, const IOKit::IOHIDServiceClient* service);

void registerRemoval(const IOKit::IOHIDServiceClientRef& service) {
  if (auto function = functions().registerRemoval) (**function)(service.get(), &removalCallback, nullptr, nullptr);
}

void matchingCallback(void* /*target*/, void* /*refcon*/, const IOKit::IOHIDServiceClient* raw) {
  if (raw == nullptr) return;
  IOKit::IOHIDServiceClientRef service = raw->shared_from_this();
  if (!isKeyboard(service)) return;
  auto locationID = integerProperty(service, "LocationID");
  if (!locationID) return;
  auto name = textProperty(service, "Product");
  logDevice(true, "Device connected", *locationID, name.value_or("N/A"));
  MainActor::runOrStartDetached([service, location = *locationID, name] {
    auto& shared = state();
    if (auto registryID = registryIDOf(service)) {
      shared.locationIDsByRegistryID[*registryID] = location;
      if (shared.knownRegistryIDs.insert(*registryID).second) registerRemoval(service);
    }
    auto continuations = shared.activeContinuations;
    const SystemClient::DeviceMatch match{Device{location, name}, service};
    for (const auto& continuation : continuations) {
      if (continuation.kind == EventKind::deviceMatching) continuation.yieldMatch(match);
    }
  });
}

void removalCallback(void* /*target*/, void* /*refcon*/, const IOKit::IOHIDServiceClient* raw) {
  if (raw == nullptr) return;
  IOKit::IOHIDServiceClientRef service = raw->shared_from_this();
  if (!isKeyboard(service)) return;
  auto registryID = registryIDOf(service);
  auto locationID = integerProperty(service, "LocationID");
  auto name = textProperty(service, "Product").value_or("N/A");
  const bool onMainThread = MainActor::isMainThread();
  MainActor::runOrStartDetached([registryID, locationID, name, onMainThread] {
    auto& shared = state();
    auto location = locationID;
    if (!location && registryID) {
      if (auto found = shared.locationIDsByRegistryID.find(*registryID);
          found != shared.locationIDsByRegistryID.end()) {
        location = found->second;
      }
    }
    if (!location) {
      Log::logger::warning(Log::Domains::HyperKey(), "Service removal callback without location ID", nullptr, false,
                           [registryID, name](Log::MessageEvent& event) {
                             event.metadata().set("Registry ID",
                                                  registryID ? std::to_string(*registryID) : std::string("nil"));
                             event.metadata().set("Name", name);
                           });
      return;
    }
    // Handled at once on the main thread (info), else in a task (debug).
    logDevice(!onMainThread, "Device disconnected", *location, name);
    if (registryID) {
      shared.knownRegistryIDs.erase(*registryID);
      shared.locationIDsByRegistryID.erase(*registryID);
    }
    auto continuations = shared.activeContinuations;
    const Device device{*location, name};
    for (const auto& continuation : continuations) {
      if (continuation.kind == EventKind::deviceRemoval) continuation.yieldRemoval(device);
    }
  });
}

void registerRemovalOnPresentKeyboards(const IOKit::IOHIDEventSystemClientRef& client) {
  auto& shared = state();
  auto services =
      IOKit::IOHIDEventSystemClientCopyServices(client).value_or(std::vector<IOKit::IOHIDServiceClientRef>{});
  for (const auto& service : services) {
    if (!isKeyboard(service)) continue;
    auto registryID = registryIDOf(service);
    if (!registryID || !shared.knownRegistryIDs.insert(*registryID).second) continue;
    if (auto location = integerProperty(service, "LocationID")) shared.locationIDsByRegistryID[*registryID] = *location;
    registerRemoval(service);
  }
}

void subscribe(ActiveContinuation continuation) {
  auto& shared = state();
  const auto kind = continuation.kind;
  shared.activeContinuations.push_back(std::move(continuation));
  if (shared.registeredEvents.contains(kind)) return;
  auto client = SystemClient::useOrOpenHIDSystemClient();
  if (kind == EventKind::deviceMatching) {
    if (auto function = functions().registerMatching) (**function)(client.get(), &matchingCallback, nullptr, nullptr);
  } else {
    registerRemovalOnPresentKeyboards(client);
  }
  shared.registeredEvents.insert(kind);
}

void unsubscribe(std::uint64_t id) {
  auto& shared = state();
  auto found = std::find_if(shared.activeContinuations.begin(), shared.activeContinuations.end(),
                            [id](const ActiveContinuation& continuation) { return continuation.id == id; });
  if (found == shared.activeContinuations.end()) return;
  const auto kind = found->kind;
  shared.activeContinuations.erase(found);
  if (!shared.registeredEvents.contains(kind) || !shared.client) return;
  bool matches = std::any_of(shared.activeContinuations.begin(), shared.activeContinuations.end(),
                             [kind](const ActiveContinuation& continuation) { return continuation.kind == kind; });
  // The system callbacks themselves stay in place.
  if (!matches) shared.registeredEvents.erase(kind);
  if (shared.activeContinuations.empty()) SystemClient::closeHIDSystemClient();
}

template <class T>
AsyncStream<T> subscribedStream(EventKind kind) {
  // Named apart: the lambdas below capture the continuation.
  auto made = AsyncStream<T>::makeStream(AsyncStreamBufferingPolicy::unbounded());
  auto stream = std::move(made.first);
  auto continuation = std::move(made.second);
  const auto id = state().nextId++;
  continuation.setOnTermination([id](AsyncStreamTermination) {
    // A task of its own, always: it runs after the subscribing task, which
    // may not have run yet.
    if (!Dispatch::DispatchQueue::hasMain()) return;
    MainActor::startDetachedTask([id]() -> Async<void> {
      unsubscribe(id);
      co_return;
    });
  });
  if (!Dispatch::DispatchQueue::hasMain()) return stream;
  MainActor::startDetachedTask([id, kind, continuation]() -> Async<void> {
    ActiveContinuation active{id, kind, nullptr, nullptr};
    if constexpr (std::is_same_v<T, SystemClient::DeviceMatch>) {
      active.yieldMatch = [continuation](const SystemClient::DeviceMatch& match) { continuation.yield(match); };
    } else {
      active.yieldRemoval = [continuation](const Device& device) { continuation.yield(device); };
    }
    subscribe(std::move(active));
    co_return;
  });
  return stream;
}

}  // namespace

IOKit::IOHIDEventSystemClientRef SystemClient::useOrOpenHIDSystemClient() {
  auto& shared = state();
  if (shared.client) return shared.client;
  Log::logger::debug(Log::Domains::HyperKey(), "Opening IOHIDEventSystemClient...");
  shared.client = IOKit::IOHIDEventSystemClientCreateSimpleClient(IOKit::kCFAllocatorDefault);
  if (auto function = functions().schedule; function && shared.client) (**function)(shared.client.get(), &eventQueue());
  Log::logger::debug(Log::Domains::HyperKey(), "Opened IOHIDEventSystemClient");
  return shared.client;
}

void SystemClient::closeHIDSystemClient() {
  auto& shared = state();
  if (!shared.client) return;
  Log::logger::debug(Log::Domains::HyperKey(), "Closing IOHIDEventSystemClient...");
  if (auto function = functions().unschedule) (**function)(shared.client.get(), &eventQueue());
  shared.knownRegistryIDs.clear();
  shared.locationIDsByRegistryID.clear();
  Log::logger::debug(Log::Domains::HyperKey(), "Closed IOHIDEventSystemClient");
  shared.client.reset();
}

AsyncStream<SystemClient::DeviceMatch> SystemClient::deviceMatching() {
  return subscribedStream<DeviceMatch>(EventKind::deviceMatching);
}

AsyncStream<Device> SystemClient::deviceRemoval() { return subscribedStream<Device>(EventKind::deviceRemoval); }

void SystemClient::setPrivateFunctionFilterForTesting(std::function<bool(std::string_view name)> available) {
  auto& shared = state();
  shared.available = std::move(available);
  shared.functions = PrivateFunctions{};
}

bool SystemClient::isOpen() { return static_cast<bool>(state().client); }
std::size_t SystemClient::subscriptionCount() { return state().activeContinuations.size(); }
std::size_t SystemClient::knownRegistryIDCount() { return state().knownRegistryIDs.size(); }

}  // namespace tolvane::HID
