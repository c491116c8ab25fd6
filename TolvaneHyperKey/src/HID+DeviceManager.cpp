#include "TolvaneHyperKey/HID+DeviceManager.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "Dispatch/DispatchQueue.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneHyperKey/Log+HyperKey.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane::HID {

namespace {

// One subscription: its identifier and what hands a value to its stream.
struct ValueContinuation {
  std::uint64_t id = 0;
  std::function<void(const Value&)> yieldIfMatches;
};

struct DeviceManagerState {
  IOKit::IOHIDManagerRef manager;
  std::vector<ValueContinuation> activeContinuations;
  bool inputValueRegistered = false;
  std::uint64_t nextId = 1;
};

DeviceManagerState& managerState() {
  // Main actor only; never destroyed (a task may still run at exit).
  static Foundation::NoDestructor<DeviceManagerState> shared;
  return *shared;
}

void debug(const char* message) { Log::logger::debug(Log::Domains::HyperKey(), message); }

void dispatchValue(const Value& value) {
  // A copy: a stream's handler may end subscriptions.
  auto continuations = managerState().activeContinuations;
  for (const auto& continuation : continuations) continuation.yieldIfMatches(value);
}

void inputValueCallback(void* /*context*/, IOKit::IOReturn /*result*/, void* /*sender*/,
                        const IOKit::IOHIDValue* value) {
  if (value == nullptr) return;
  const Value read{value->usagePage, value->usage, value->integerValue};
  MainActor::runOrStartDetached([read] { dispatchValue(read); });
}

void subscribeValues(std::uint64_t id, std::function<void(const Value&)> yield) {
  auto& shared = managerState();
  shared.activeContinuations.push_back({id, std::move(yield)});
  if (shared.inputValueRegistered) return;
  try {
    auto manager = DeviceManager::useOrOpenHIDManager();
    IOKit::IOHIDManagerRegisterInputValueCallback(manager, &inputValueCallback, nullptr);
    shared.inputValueRegistered = true;
  } catch (const Error&) {
    // Dropped: the stream stays subscribed and silent.
  }
}

void unsubscribeValues(std::uint64_t id) {
  auto& shared = managerState();
  auto found = std::find_if(shared.activeContinuations.begin(), shared.activeContinuations.end(),
                            [id](const ValueContinuation& continuation) { return continuation.id == id; });
  if (found != shared.activeContinuations.end()) shared.activeContinuations.erase(found);
  if (!shared.inputValueRegistered || !shared.manager) return;
  if (!shared.activeContinuations.empty()) return;
  IOKit::IOHIDManagerRegisterInputValueCallback(shared.manager, nullptr, nullptr);
  shared.inputValueRegistered = false;
  try {
    DeviceManager::closeHIDManager();
  } catch (const Error&) {
    // Dropped, as every error of the subscription tasks.
  }
}

// A stream of `T` fed by every value that `map` turns into one.
template <class T>
AsyncStream<T> valueStream(std::function<std::optional<T>(const Value&)> map) {
  // Named apart: the lambdas below capture the continuation.
  auto made = AsyncStream<T>::makeStream(AsyncStreamBufferingPolicy::unbounded());
  auto stream = std::move(made.first);
  auto continuation = std::move(made.second);
  const auto id = managerState().nextId++;
  // The end may come on any thread: the unsubscription runs on the main
  // actor (nothing is left to do once the main loop is gone).
  continuation.setOnTermination([id](AsyncStreamTermination) {
    // A task of its own, always: it runs after the subscribing task, which
    // may not have run yet.
    if (!Dispatch::DispatchQueue::hasMain()) return;
    MainActor::startDetachedTask([id]() -> Async<void> {
      unsubscribeValues(id);
      co_return;
    });
  });
  if (!Dispatch::DispatchQueue::hasMain()) return stream;
  MainActor::startDetachedTask([id, continuation, map = std::move(map)]() -> Async<void> {
    subscribeValues(id, [continuation, map](const Value& value) {
      if (auto mapped = map(value)) continuation.yield(*mapped);
    });
    co_return;
  });
  return stream;
}

}  // namespace

IOKit::IOHIDManagerRef DeviceManager::useOrOpenHIDManager() {
  auto& shared = managerState();
  if (shared.manager) return shared.manager;
  debug("Opening IOHIDManager...");
  auto manager = IOKit::IOHIDManagerCreate(IOKit::kCFAllocatorDefault, 0);
  IOKit::IOHIDManagerSetDeviceMatching(
      manager, CoreFoundation::PropertyList::Dictionary{{"DeviceUsagePage", CoreFoundation::Number::int32(1)},
                                                        {"DeviceUsage", CoreFoundation::Number::int32(6)}});
  IOKit::IOHIDManagerScheduleWithRunLoop(manager, Dispatch::DispatchQueue::main());
  Error::check(IOKit::IOHIDManagerOpen(manager, 0), Error::Case::failedToOpenSystemResource);
  shared.manager = manager;
  debug("Opened IOHIDManager");
  return manager;
}

void DeviceManager::closeHIDManager() {
  auto& shared = managerState();
  if (!shared.manager) return;
  debug("Closing IOHIDManager...");
  IOKit::IOHIDManagerUnscheduleFromRunLoop(shared.manager);
  Error::check(IOKit::IOHIDManagerClose(shared.manager, 0), Error::Case::failedToCloseSystemResource);
  debug("Closed IOHIDManager");
  shared.manager.reset();
}

AsyncStream<Value> DeviceManager::inputValues() {
  return valueStream<Value>([](const Value& value) { return std::optional<Value>(value); });
}

void DeviceManager::setCapsLockState(bool on) {
  auto service = IOKit::IOServiceGetMatchingService(IOKit::kIOMainPortDefault, IOKit::IOServiceMatching("IOHIDSystem"));
  IOKit::io_connect_t connection = 0;
  auto opened = IOKit::IOServiceOpen(service, IOKit::mach_task_self_, IOKit::kIOHIDParamConnectType, &connection);
  if (service != IOKit::IO_OBJECT_NULL) IOKit::IOObjectRelease(service);
  Error::check(opened, Error::Case::failedToOpenSystemResource);
  auto set = IOKit::IOHIDSetModifierLockState(connection, IOKit::kIOHIDCapsLockState, on);
  IOKit::IOServiceClose(connection);
  Error::check(set, Error::Case::failedToSetSystemState);
}

bool DeviceManager::isOpen() { return static_cast<bool>(managerState().manager); }
bool DeviceManager::isInputValueCallbackInstalled() { return managerState().inputValueRegistered; }
std::size_t DeviceManager::subscriptionCount() { return managerState().activeContinuations.size(); }

std::optional<KeyEvent> KeyEventSource::keyEvent(const Value& value) {
  constexpr std::uint32_t kKeyboardPage = 7;
  if (value.usagePage != kKeyboardPage || value.usage < 0x04 || value.usage > 0xF0) return std::nullopt;
  return value.integerValue != 0 ? KeyEvent::keyDown(value.usage) : KeyEvent::keyUp(value.usage);
}

AsyncStream<KeyEvent> KeyEventSource::keyEvents() { return valueStream<KeyEvent>(&KeyEventSource::keyEvent); }

}  // namespace tolvane::HID
