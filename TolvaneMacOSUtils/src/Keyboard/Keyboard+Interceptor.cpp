#include "TolvaneMacOSUtils/Keyboard/Keyboard+Interceptor.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <semaphore>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "ApplicationServices/AXIsProcessTrusted.hpp"
#include "ApplicationServices/CGEventTap.hpp"
#include "CoreFoundation/CFRunLoop.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"

namespace tolvane {

namespace AS = ApplicationServices;
namespace CF = CoreFoundation;
using Interceptor = Keyboard::Interceptor;

namespace {

constexpr std::string_view kThreadName = "com.tolvane.keyboard-event-tap";
constexpr int kLastRestoreAttemptWithDelay = 5;
constexpr auto kFirstRestoreDelay = std::chrono::milliseconds(50);

// --- The registry ------------------------------------------------------------------

struct Entry {
  Foundation::UUID id;
  Interceptor::EventMask mask;
  // Shared so the chain's copy for one event stays valid while a handler
  // is removed.
  std::shared_ptr<const Interceptor::Handler> handler;
};

// The handler chain; one per process, never freed (tap threads may read it
// while the process exits). The mutex is held only to change, test or copy
// the list, never while a handler runs.
struct Registry {
  std::mutex mutex;
  std::vector<Entry> entries;

  Interceptor::EventMask unionMask() {
    std::lock_guard lock(mutex);
    Interceptor::EventMask mask;
    for (const auto& entry : entries) mask = mask | entry.mask;
    return mask;
  }
  std::vector<std::shared_ptr<const Interceptor::Handler>> chain() {
    std::lock_guard lock(mutex);
    std::vector<std::shared_ptr<const Interceptor::Handler>> handlers;
    handlers.reserve(entries.size());
    for (const auto& entry : entries) handlers.push_back(entry.handler);
    return handlers;
  }
};

Registry& registry() {
  static Foundation::NoDestructor<Registry> shared;
  return *shared;
}

// --- The installation ------------------------------------------------------------

struct EventTapRunLoop;

// Handed to the tap as its user information.
struct EventTapCallbackContext {
  Foundation::UUID installationID;
  Registry* handlerRegistry = nullptr;  // the process's registry, never freed
  std::mutex mutex;
  std::weak_ptr<EventTapRunLoop> runLoop;  // under mutex

  std::shared_ptr<EventTapRunLoop> lockRunLoop() {
    std::lock_guard lock(mutex);
    return runLoop.lock();
  }
};

struct EventTapRunLoop {
  AS::CFMachPortRef tap;
  CF::CFRunLoopSourceRef source;
  std::shared_ptr<EventTapCallbackContext> context;
  std::binary_semaphore ready{0};
  // Written once by the tap thread before `ready`; read after the wait.
  CF::CFRunLoopRef runLoop;
};

struct EventTapInstallation {
  Foundation::UUID id;
  std::shared_ptr<EventTapRunLoop> runLoop;
  Interceptor::EventMask mask;
};

// Main-actor state: the installation, if any.
std::optional<EventTapInstallation>& state() {
  static Foundation::NoDestructor<std::optional<EventTapInstallation>> installed;
  return *installed;
}

std::atomic<int>& tapThreads() {
  static std::atomic<int> count(0);
  return count;
}

std::mutex& clockMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<const Clock>& clockSlot() {
  static Foundation::NoDestructor<std::shared_ptr<const Clock>> clock(continuousClock());
  return *clock;
}

std::shared_ptr<const Clock> currentClock() {
  std::lock_guard lock(clockMutex());
  return clockSlot();
}

// Measures the retry delays; the attempts themselves run on the tap thread.
const Dispatch::DispatchQueue& restoreQueue() {
  static Foundation::NoDestructor<Dispatch::DispatchQueue> queue(std::string(kThreadName) + ".restore");
  return *queue;
}

template <class Fill>
void logDebug(std::string_view message, Fill fill) {
  Log::logger::debug(Log::Domains::DesktopUtils{}, Log::Message(std::string(message)), nullptr, false,
                     [&](Log::MessageEvent& event) { fill(event.metadata()); });
}

template <class Fill>
void logWarning(std::string_view message, Fill fill) {
  Log::logger::warning(Log::Domains::DesktopUtils{}, Log::Message(std::string(message)), nullptr, false,
                       [&](Log::MessageEvent& event) { fill(event.metadata()); });
}

Interceptor::EventModification runChain(Registry& registry, const AS::CGEventRef& event) {
  for (const auto& handler : registry.chain()) {
    auto verdict = (*handler)(event);
    if (verdict.kind != Interceptor::EventModification::Kind::passthrough) return verdict;
  }
  return Interceptor::EventModification::passthrough();
}

void restoreTap(const std::weak_ptr<EventTapRunLoop>& weak, int attempt);

void scheduleRestore(const std::weak_ptr<EventTapRunLoop>& weak, int attempt) {
  auto runLoop = weak.lock();
  if (!runLoop || !runLoop->runLoop) return;
  CF::CFRunLoopPerformBlock(runLoop->runLoop, CF::kCFRunLoopCommonModes,
                            [weak, attempt] { restoreTap(weak, attempt); });
  CF::CFRunLoopWakeUp(runLoop->runLoop);
}

// On the tap thread.
void restoreTap(const std::weak_ptr<EventTapRunLoop>& weak, int attempt) {
  auto runLoop = weak.lock();
  if (!runLoop || !CF::CFRunLoopContainsSource(runLoop->runLoop, runLoop->source, CF::kCFRunLoopCommonModes)) return;
  AS::CGEventTapEnable(runLoop->tap, true);
  if (AS::CGEventTapIsEnabled(runLoop->tap)) return;
  if (attempt <= kLastRestoreAttemptWithDelay) {
    auto delay = kFirstRestoreDelay * (1 << (attempt - 1));
    auto clock = currentClock();
    auto sleeper = std::make_shared<detail::Sleeper>();
    sleeper->setCompletion([weak, attempt](SleepOutcome outcome) {
      if (outcome == SleepOutcome::elapsed) scheduleRestore(weak, attempt + 1);
    });
    detail::startSleep(clock, clock->now() + delay, std::nullopt, sleeper, restoreQueue().executor());
    return;
  }
  logWarning("Failed to re-enable disabled event tap, scheduling reinstall",
             [&](Log::Metadata& metadata) { metadata.set("Restore Attempts", static_cast<std::int64_t>(attempt)); });
  Dispatch::DispatchQueue::main().async(
      [id = runLoop->context->installationID] { Interceptor::reinstallEventTapAfterRestoreFailure(id); });
}

// The tap callback, on the tap thread.
AS::CGEventRef tapCallback(AS::CGEventTapProxy /*proxy*/, AS::CGEventType type, const AS::CGEventRef& event,
                           const std::shared_ptr<void>& userInfo) {
  if (!userInfo) return event;
  auto context = std::static_pointer_cast<EventTapCallbackContext>(userInfo);
  if (type == AS::kCGEventTapDisabledByTimeout || type == AS::kCGEventTapDisabledByUserInput) {
    logWarning("Event tap was disabled by the system, restoring on event tap run loop", [&](Log::Metadata& metadata) {
      metadata.set("Event Type", static_cast<std::int64_t>(static_cast<std::uint32_t>(type)));
    });
    (void)runChain(*context->handlerRegistry, event);
    auto runLoop = context->lockRunLoop();
    if (runLoop) scheduleRestore(runLoop, 1);
    return event;
  }
  auto verdict = runChain(*context->handlerRegistry, event);
  switch (verdict.kind) {
    case Interceptor::EventModification::Kind::drop:
      return nullptr;
    case Interceptor::EventModification::Kind::replace:
      return verdict.event;
    case Interceptor::EventModification::Kind::passthrough:
      break;
  }
  return event;
}

void installEventTap(Interceptor::EventMask mask) {
  logDebug("Installing event tap", [&](Log::Metadata& metadata) { metadata.set("Event Mask", mask.description()); });
  CoreFoundation::PropertyList::Dictionary options{{std::string(AS::kAXTrustedCheckOptionPrompt), false}};
  if (!AS::AXIsProcessTrustedWithOptions(options)) {
    throw Interceptor::SetupError(Interceptor::SetupError::Case::missingAccessibilityPermissions, mask);
  }
  auto context = std::make_shared<EventTapCallbackContext>();
  context->handlerRegistry = &registry();
  auto tap = AS::CGEventTapCreate(AS::kCGHIDEventTap, AS::kCGHeadInsertEventTap, AS::kCGEventTapOptionDefault,
                                  mask.tapMask(), tapCallback, context);
  if (!tap) throw Interceptor::SetupError(Interceptor::SetupError::Case::failedToCreateEventTap, mask);
  auto source = CF::CFMachPortCreateRunLoopSource(CF::kCFAllocatorDefault, tap, 0);
  if (!source) throw Interceptor::SetupError(Interceptor::SetupError::Case::failedToCreateRunLoopSource, mask);
  auto runLoop = std::make_shared<EventTapRunLoop>();
  runLoop->tap = tap;
  runLoop->source = source;
  runLoop->context = context;
  {
    std::lock_guard lock(context->mutex);
    context->runLoop = runLoop;
  }
  // A thread of its own, as the tap's run loop must be: the shared
  // executors' threads cannot sit in a run loop. It holds its run loop
  // record until its run loop is stopped, then ends.
  tapThreads().fetch_add(1);
  std::thread([runLoop] {
    std::string kernelName(kThreadName.substr(0, 15));
    pthread_setname_np(pthread_self(), kernelName.c_str());
    runLoop->runLoop = CF::CFRunLoopGetCurrent();
    CF::CFRunLoopAddSource(runLoop->runLoop, runLoop->source, CF::kCFRunLoopCommonModes);
    AS::CGEventTapEnable(runLoop->tap, true);
    runLoop->ready.release();
    CF::CFRunLoopRun();
    tapThreads().fetch_sub(1);
  }).detach();
  // No time limit: the thread only adds its source and sends a one-way
  // enable before it signals; nothing there waits on anyone.
  runLoop->ready.acquire();
  state() = EventTapInstallation{context->installationID, runLoop, mask};
}

void uninstallEventTap() {
  auto& installed = state();
  if (!installed) return;
  logDebug("Uninstalling event tap",
           [&](Log::Metadata& metadata) { metadata.set("Event Mask", installed->mask.description()); });
  const auto& runLoop = installed->runLoop;
  if (runLoop->runLoop) {
    AS::CGEventTapEnable(runLoop->tap, false);
    CF::CFRunLoopRemoveSource(runLoop->runLoop, runLoop->source, CF::kCFRunLoopCommonModes);
    CF::CFRunLoopStop(runLoop->runLoop);
    CF::CFRunLoopWakeUp(runLoop->runLoop);
  }
  installed.reset();
}

void removeHandler(const Foundation::UUID& id) {
  Dispatch::preconditionMainThread("Removing an event tap handler");
  logDebug("Removing event tap handler", [&](Log::Metadata& metadata) { metadata.set("ID", id.uuidString()); });
  bool empty = false;
  {
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    std::erase_if(shared.entries, [&id](const Entry& entry) { return entry.id == id; });
    empty = shared.entries.empty();
  }
  if (empty) uninstallEventTap();
}

std::shared_ptr<Interceptor::EventHandlerRegistration> registration(Interceptor::EventMask mask,
                                                                    Interceptor::Handler handler, bool atFront) {
  Dispatch::preconditionMainThread("Registering an event tap handler");
  Foundation::UUID id;
  logDebug("Registering event tap handler", [&](Log::Metadata& metadata) { metadata.set("ID", id.uuidString()); });
  auto wanted = registry().unionMask() | mask;
  auto& installed = state();
  if (!wanted.isEmpty() && (!installed || !installed->mask.contains(wanted))) {
    uninstallEventTap();
    installEventTap(wanted);
  }
  auto result = std::make_shared<Interceptor::EventHandlerRegistration>(id);
  Entry entry{id, mask, std::make_shared<const Interceptor::Handler>(std::move(handler))};
  auto& shared = registry();
  std::lock_guard lock(shared.mutex);
  shared.entries.insert(atFront ? shared.entries.begin() : shared.entries.end(), std::move(entry));
  return result;
}

}  // namespace

std::string Interceptor::EventMask::description() const {
  constexpr std::array<std::pair<std::int64_t, std::string_view>, 4> kNames{
      {{1, "keyDown"}, {2, "keyUp"}, {4, "flagsChanged"}, {8, "systemDefined"}}};
  std::string text;
  for (const auto& [bit, name] : kNames) {
    if ((rawValue & bit) == 0) continue;
    if (!text.empty()) text += " | ";
    text += name;
  }
  return text;
}

AS::CGEventMask Interceptor::EventMask::tapMask() const {
  AS::CGEventMask mask = 0;
  if (contains(keyDown())) mask |= AS::CGEventMaskBit(AS::kCGEventKeyDown);
  if (contains(keyUp())) mask |= AS::CGEventMaskBit(AS::kCGEventKeyUp);
  if (contains(flagsChanged())) mask |= AS::CGEventMaskBit(AS::kCGEventFlagsChanged);
  if (contains(systemDefined())) mask |= AS::CGEventMaskBit(AS::kCGEventSystemDefined);
  return mask;
}

std::optional<std::string> Interceptor::SetupError::errorDescription() const {
  switch (case_) {
    case Case::failedToCreateEventTap:
      return "Failed to create event tap for event mask " + std::to_string(mask_.rawValue);
    case Case::failedToCreateRunLoopSource:
      return "Failed to create run loop source for event mask " + std::to_string(mask_.rawValue);
    case Case::missingAccessibilityPermissions:
      return "Accessibility permissions have not been granted";
  }
  return std::nullopt;
}

Interceptor::EventHandlerRegistration::~EventHandlerRegistration() {
  if (Dispatch::DispatchQueue::isMainThread()) {
    removeHandler(id_);
  } else {
    Dispatch::DispatchQueue::main().async([id = id_] { removeHandler(id); });
  }
}

bool Interceptor::EventHandlerRegistration::isActive() const {
  auto& shared = registry();
  std::lock_guard lock(shared.mutex);
  return std::any_of(shared.entries.begin(), shared.entries.end(),
                     [this](const Entry& entry) { return entry.id == id_; });
}

std::shared_ptr<Interceptor::EventHandlerRegistration> Interceptor::addHandler(EventMask mask, Handler handler) {
  return registration(mask, std::move(handler), false);
}

std::shared_ptr<Interceptor::EventHandlerRegistration> Interceptor::insertHandler(EventMask mask, Handler handler) {
  return registration(mask, std::move(handler), true);
}

bool Interceptor::isEventTapActive() {
  const auto& installed = state();
  return installed && AS::CGEventTapIsEnabled(installed->runLoop->tap);
}

bool Interceptor::isRunLoopSourceValid() {
  const auto& installed = state();
  if (!installed || !installed->runLoop->runLoop) return false;
  return CF::CFRunLoopContainsSource(installed->runLoop->runLoop, installed->runLoop->source,
                                     CF::kCFRunLoopCommonModes) &&
         CF::CFRunLoopSourceIsValid(installed->runLoop->source);
}

Interceptor::EventMask Interceptor::eventsListenedFor() {
  const auto& installed = state();
  return installed ? installed->mask : EventMask{};
}

std::optional<Foundation::UUID> Interceptor::installationID() {
  const auto& installed = state();
  if (!installed) return std::nullopt;
  return installed->id;
}

void Interceptor::setClock(std::shared_ptr<const Clock> clock) {
  std::lock_guard lock(clockMutex());
  clockSlot() = clock ? std::move(clock) : continuousClock();
}

int Interceptor::runningTapThreads() { return tapThreads().load(); }

void Interceptor::reinstallEventTapAfterRestoreFailure(const Foundation::UUID& installationID) {
  Dispatch::preconditionMainThread("Reinstalling the event tap");
  auto& installed = state();
  if (!installed || installed->id != installationID || AS::CGEventTapIsEnabled(installed->runLoop->tap)) return;
  auto mask = installed->mask;
  logWarning("Reinstalling event tap after repeated restore failures",
             [&](Log::Metadata& metadata) { metadata.set("Event Mask", mask.description()); });
  uninstallEventTap();
  try {
    installEventTap(mask);
  } catch (const SetupError& error) {
    Log::logger::error(Log::Domains::DesktopUtils{}, "Failed to reinstall disabled event tap", error.clone(),
                       std::nullopt,
                       [&](Log::MessageEvent& event) { event.metadata().set("Event Mask", mask.description()); });
  }
}

}  // namespace tolvane
