#include "TolvaneMacOSUtils/Keyboard/Keyboard+RawSubscription.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "ApplicationServices/CGEvent.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut+Registry.hpp"

namespace tolvane {

namespace {

using Subscription = Keyboard::RawEventSubscription;
using AppKit::NSEvent;

constexpr auto kMonitorMask =
    NSEvent::EventTypeMask::keyDown() | NSEvent::EventTypeMask::keyUp() | NSEvent::EventTypeMask::flagsChanged();

// One installed monitor, or the placeholder of one the application did not
// give: kept so that no later subscription tries again.
struct MonitorSlot {
  std::shared_ptr<AppKit::NSApplication::EventMonitor> token;
  std::weak_ptr<AppKit::NSApplication> application;
  bool placeholder = false;
  bool isEmpty() const { return !token && !placeholder; }
};

// Main-actor state, one per process.
struct RawEventModule {
  Keyboard::RawEvent::State state;
  std::vector<std::weak_ptr<Subscription>> local;
  std::vector<std::weak_ptr<Subscription>> global;
  MonitorSlot localMonitor;
  MonitorSlot globalMonitor;
};

RawEventModule& module() {
  // Main-thread state only; never destroyed, so a release at exit finds it.
  static Foundation::NoDestructor<RawEventModule> state;
  return *state;
}

bool keyIsDown(ApplicationServices::CGKeyCode code) {
  return ApplicationServices::CGEventSourceKeyState(ApplicationServices::kCGEventSourceStateCombinedSessionState, code);
}

void removeMonitor(MonitorSlot& slot) {
  // A placeholder stays: the monitor could not be installed, and is not
  // tried again.
  if (slot.placeholder || !slot.token) return;
  if (auto application = slot.application.lock()) application->removeMonitor(slot.token);
  slot.token.reset();
}

void stopIdleMonitors() {
  auto& state = module();
  if (!state.global.empty()) return;
  removeMonitor(state.globalMonitor);
  if (!state.local.empty()) return;
  removeMonitor(state.localMonitor);
  state.state.reset();
}

bool isDead(const std::weak_ptr<Subscription>& entry) {
  auto subscription = entry.lock();
  return !subscription || !subscription->eventHandler();
}

// Calls every live handler of `list` with the current state in `scope`;
// true when any answered true. Dead entries are removed afterwards.
bool dispatch(std::vector<std::weak_ptr<Subscription>>& list, Keyboard::Scope scope) {
  Keyboard::RawEvent event(module().state, scope);
  // A copy: a handler may subscribe or cancel while it runs.
  auto entries = list;
  bool consumed = false;
  for (const auto& entry : entries) {
    auto subscription = entry.lock();
    if (!subscription) continue;
    // Copied: the handler may cancel its own subscription.
    auto handler = subscription->eventHandler();
    if (!handler) continue;
    if (handler(event)) consumed = true;
  }
  std::erase_if(list, isDead);
  return consumed;
}

std::optional<NSEvent> localHandler(const NSEvent& event) {
  auto& state = module();
  if (!state.state.receive(event, Keyboard::Scope::local, keyIsDown)) return event;
  bool consumed = dispatch(state.local, Keyboard::Scope::local);
  consumed = dispatch(state.global, Keyboard::Scope::local) || consumed;
  stopIdleMonitors();
  if (consumed) return std::nullopt;
  return event;
}

void globalHandler(const NSEvent& event) {
  auto& state = module();
  if (!state.state.receive(event, Keyboard::Scope::global, keyIsDown)) return;
  // A global monitor cannot swallow: the answers are ignored.
  dispatch(state.global, Keyboard::Scope::global);
  stopIdleMonitors();
}

void install(MonitorSlot& slot, bool global) {
  if (!slot.isEmpty()) return;
  auto application = AppKit::NSApplication::shared();
  if (application) {
    slot.token = global ? application->addGlobalMonitorForEvents(kMonitorMask, globalHandler)
                        : application->addLocalMonitorForEvents(kMonitorMask, localHandler);
  }
  slot.application = application;
  slot.placeholder = !slot.token;
}

// Removes `subscription` (when given) and every entry whose subscription is
// gone from both lists.
void removeRawEventSubscription(const Subscription* subscription) {
  auto& state = module();
  auto matches = [subscription](const std::weak_ptr<Subscription>& entry) {
    auto held = entry.lock();
    return !held || held.get() == subscription;
  };
  std::erase_if(state.local, matches);
  std::erase_if(state.global, matches);
}

}  // namespace

Keyboard::RawEventSubscription::RawEventSubscription(Scope scope, std::shared_ptr<CancellableReference> pauseRequest,
                                                     RawEventHandler handler)
    : scope_(scope), pauseRequest_(std::move(pauseRequest)), eventHandler_(std::move(handler)) {}

Keyboard::RawEventSubscription::~RawEventSubscription() {
  // Its entries are already expired: the teardown prunes them. The pause
  // request ends with this object, on whatever thread (it hops itself).
  MainActor::runOrStartDetached([] {
    removeRawEventSubscription(nullptr);
    stopIdleMonitors();
  });
}

void Keyboard::RawEventSubscription::cancel() {
  if (MainActor::isMainThread()) {
    tearDown();
    return;
  }
  MainActor::runOrStartDetached([weak = weak_from_this()] {
    if (auto subscription = weak.lock()) {
      subscription->tearDown();
      return;
    }
    removeRawEventSubscription(nullptr);
    stopIdleMonitors();
  });
}

void Keyboard::RawEventSubscription::tearDown() {
  Dispatch::preconditionMainThread("Raw key events");
  if (!eventHandler_ && !pauseRequest_) return;
  // Moved out first: releasing them may call back into this module.
  auto handler = std::exchange(eventHandler_, nullptr);
  auto pauseRequest = std::exchange(pauseRequest_, nullptr);
  removeRawEventSubscription(this);
  stopIdleMonitors();
  pauseRequest.reset();
  handler = nullptr;
}

std::shared_ptr<Keyboard::RawEventSubscription> Keyboard::makeRawEventSubscription(Scope scope,
                                                                                   RawEventOperation operation,
                                                                                   RawEventHandler handler) {
  Dispatch::preconditionMainThread("Raw key events");
  std::shared_ptr<CancellableReference> pauseRequest;
  if (operation != RawEventOperation::regular) pauseRequest = Shortcut::Registry::shared().requestPause();
  auto subscription = std::make_shared<RawEventSubscription>(scope, std::move(pauseRequest), std::move(handler));
  auto& state = module();
  if (scope == Scope::global) {
    state.global.emplace_back(subscription);
    install(state.globalMonitor, true);
  } else {
    state.local.emplace_back(subscription);
  }
  install(state.localMonitor, false);
  return subscription;
}

std::shared_ptr<Keyboard::RawEventSubscription> Keyboard::subscribeToRawEvents(Scope scope, RawEventOperation operation,
                                                                               RawEventHandler handler) {
  return makeRawEventSubscription(scope, operation, std::move(handler));
}

AsyncStream<Keyboard::RawEvent> Keyboard::rawEvents(Scope scope, RawEventOperation operation) {
  Dispatch::preconditionMainThread("Raw key events");
  // Not a structured binding: a lambda below captures the continuation.
  auto made = AsyncStream<RawEvent>::makeStream(AsyncStreamBufferingPolicy::unbounded());
  auto stream = std::move(made.first);
  auto continuation = made.second;
  std::shared_ptr<RawEventSubscription> subscription;
  try {
    bool suppress = operation == RawEventOperation::suppress;
    subscription = makeRawEventSubscription(scope, operation, [continuation, suppress](const RawEvent& event) {
      continuation.yield(event);
      return suppress;
    });
  } catch (...) {
    continuation.finish(std::current_exception());
    return stream;
  }
  // The stream's end cancels the subscription (on the main actor: it hops
  // there itself).
  continuation.setOnTermination([subscription](auto) { subscription->cancel(); });
  return stream;
}

RawEventMonitorFacts rawEventMonitorFactsForTesting() {
  Dispatch::preconditionMainThread("Raw key events");
  auto& state = module();
  return RawEventMonitorFacts{!state.localMonitor.isEmpty(), !state.globalMonitor.isEmpty(), state.local.size(),
                              state.global.size(), state.state};
}

void resetRawEventsForTesting() {
  Dispatch::preconditionMainThread("Raw key events");
  auto& state = module();
  state.local.clear();
  state.global.clear();
  removeMonitor(state.localMonitor);
  removeMonitor(state.globalMonitor);
  state.localMonitor = {};
  state.globalMonitor = {};
  state.state.reset();
}

}  // namespace tolvane
