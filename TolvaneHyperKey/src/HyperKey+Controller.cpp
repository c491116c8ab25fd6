#include "TolvaneHyperKey/HyperKey+Controller.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>
#include <variant>
#include <vector>

#include "ApplicationServices/CGEventTapList.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Dispatch/Notify.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneHyperKey/HID+DeviceManager.hpp"
#include "TolvaneHyperKey/HyperKey+Diagnostics.hpp"
#include "TolvaneHyperKey/HyperKey+Environment.hpp"
#include "TolvaneHyperKey/HyperKey+ModifierKeyImplementation.hpp"
#include "TolvaneHyperKey/HyperKey+RegularKeyImplementation.hpp"
#include "TolvaneHyperKey/HyperKey+RightControlKeyImplementation.hpp"
#include "TolvaneHyperKey/HyperKey+Workspace.hpp"
#include "TolvaneHyperKey/Log+HyperKey.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane::HyperKey {

namespace {

namespace AS = ApplicationServices;

// The event taps of the system while an implementation is installed: each
// active filter tap (not a listen-only one) made or removed is logged.
// Main actor; the notification handlers hold it weakly.
class EventTapNotificationMonitor : public std::enable_shared_from_this<EventTapNotificationMonitor> {
 public:
  enum class NotificationType : std::uint8_t { added, removed };

  static std::shared_ptr<EventTapNotificationMonitor> make() {
    auto monitor = std::make_shared<EventTapNotificationMonitor>();
    for (const auto& tap : eventTapList()) monitor->knownEventTapsByID_.insert_or_assign(tap.eventTapID, tap);
    monitor->eventTapAddedToken_ = monitor->registerNotification(kAdded, NotificationType::added);
    monitor->eventTapRemovedToken_ = monitor->registerNotification(kRemoved, NotificationType::removed);
    return monitor;
  }

  ~EventTapNotificationMonitor() {
    cancelObserverToken(eventTapAddedToken_, kAdded);
    cancelObserverToken(eventTapRemovedToken_, kRemoved);
  }

  // The system's taps now; an empty list when they cannot be listed.
  static std::vector<AS::CGEventTapInformation> eventTapList() {
    std::uint32_t count = 0;
    if (auto status = AS::CGGetEventTapList(0, nullptr, &count); status != AS::kCGErrorSuccess) {
      logStatus("Failed to fetch event tap count", status);
      return {};
    }
    if (count == 0) return {};
    std::vector<AS::CGEventTapInformation> taps(count);
    std::uint32_t filled = 0;
    if (auto status = AS::CGGetEventTapList(count, taps.data(), &filled); status != AS::kCGErrorSuccess) {
      logStatus("Failed to fetch event tap list", status);
      return {};
    }
    taps.resize(std::min(count, filled));
    return taps;
  }

 private:
  static constexpr const char* kAdded = "com.apple.coregraphics.eventTapAdded";
  static constexpr const char* kRemoved = "com.apple.coregraphics.eventTapRemoved";

  static void logStatus(const char* message, AS::CGError status) {
    Log::logger::warning(Log::Domains::HyperKey(), message, nullptr, false, [status](Log::MessageEvent& event) {
      event.metadata().set("Status", static_cast<std::int64_t>(status));
    });
  }

  static const char* tapPointText(AS::CGEventTapLocation location) {
    switch (location) {
      case AS::kCGHIDEventTap:
        return "HID";
      case AS::kCGSessionEventTap:
        return "Session";
      case AS::kCGAnnotatedSessionEventTap:
        return "Annotated Session";
    }
    return "Unknown";
  }

  std::optional<int> registerNotification(const char* name, NotificationType type) {
    if (!Dispatch::DispatchQueue::hasMain()) return std::nullopt;
    int token = 0;
    std::weak_ptr<EventTapNotificationMonitor> weak = weak_from_this();
    auto status = Dispatch::notify_register_dispatch(name, &token, Dispatch::DispatchQueue::main(), [weak, type](int) {
      if (auto monitor = weak.lock()) monitor->handle(type);
    });
    if (status != Dispatch::NOTIFY_STATUS_OK) {
      Log::logger::warning(Log::Domains::HyperKey(), "Failed to register event tap notification observer", nullptr,
                           false, [name, status](Log::MessageEvent& event) {
                             event.metadata().set("Notification Name", std::string(name));
                             event.metadata().set("Status", static_cast<std::uint64_t>(status));
                           });
      return std::nullopt;
    }
    return token;
  }

  static void cancelObserverToken(const std::optional<int>& token, const char* name) {
    if (!token) return;
    auto status = Dispatch::notify_cancel(*token);
    if (status == Dispatch::NOTIFY_STATUS_OK) return;
    Log::logger::warning(Log::Domains::HyperKey(), "Failed to unregister event tap notification observer", nullptr,
                         false, [name, status](Log::MessageEvent& event) {
                           event.metadata().set("Notification Name", std::string(name));
                           event.metadata().set("Status", static_cast<std::uint64_t>(status));
                         });
  }

  void handle(NotificationType type) {
    std::map<std::uint32_t, AS::CGEventTapInformation> current;
    for (const auto& tap : eventTapList()) current.insert_or_assign(tap.eventTapID, tap);
    const auto& before = type == NotificationType::removed ? knownEventTapsByID_ : current;
    const auto& after = type == NotificationType::removed ? current : knownEventTapsByID_;
    for (const auto& entry : before) {
      const auto& tap = entry.second;
      if (after.contains(entry.first) || tap.options != AS::kCGEventTapOptionDefault) continue;
      Log::logger::debug(
          Log::Domains::HyperKey(),
          type == NotificationType::removed ? "Detected event tap removal" : "Detected event tap creation", nullptr,
          false, [tap](Log::MessageEvent& event) {
            event.metadata().set("Event Tap ID", static_cast<std::uint64_t>(tap.eventTapID));
            event.metadata().set("Tap Point", std::string(tapPointText(tap.tapPoint)));
            event.metadata().set("Enabled", tap.enabled);
          });
    }
    knownEventTapsByID_ = std::move(current);
  }

  std::map<std::uint32_t, AS::CGEventTapInformation> knownEventTapsByID_;
  std::optional<int> eventTapAddedToken_;
  std::optional<int> eventTapRemovedToken_;
};

struct ActiveCase {
  std::shared_ptr<KeyImplementation> implementation;
  std::shared_ptr<EventTapNotificationMonitor> monitor;
  std::shared_ptr<void> observation;
};
struct PausedCase {
  std::shared_ptr<void> observation;
  State state;
};
struct FailedCase {
  Foundation::AnyError error;
};
struct InactiveCase {};
using ImplementationState = std::variant<InactiveCase, ActiveCase, PausedCase, FailedCase>;

// The error stream's subscribers and the newest error, which a new
// subscriber gets first. Behind its own mutex: a stream may end on any
// thread.
struct ErrorMulticaster {
  std::mutex mutex;
  std::optional<Error> newest;                                        // under mutex
  std::map<std::uint64_t, AsyncStream<Error>::Continuation> streams;  // under mutex
  std::uint64_t nextIdentifier = 1;                                   // under mutex
};

struct ControllerState {
  State state;
  ImplementationState implementation = InactiveCase{};
  bool useRightControlForCapsLock = false;
  SecureInputMirrorHandler secureInputMirrorHandler;
  Controller::Services services;
};

ControllerState& controllerState() {
  // Main actor only; never destroyed (tasks may still ask at exit).
  static Foundation::NoDestructor<ControllerState> state;
  return *state;
}

ErrorMulticaster& errorMulticaster() {
  // Never destroyed: a stream may end on a pool thread at exit.
  static Foundation::NoDestructor<ErrorMulticaster> multicaster;
  return *multicaster;
}

void yieldError(Error error) {
  std::vector<AsyncStream<Error>::Continuation> streams;
  auto& multicaster = errorMulticaster();
  {
    std::lock_guard lock(multicaster.mutex);
    multicaster.newest = error;
    for (const auto& [identifier, continuation] : multicaster.streams) streams.push_back(continuation);
  }
  for (auto& continuation : streams) continuation.yield(error);
}

void setImplementationState(ImplementationState next) {
  auto& state = controllerState();
  // What the previous case held goes after the new case is in place.
  ImplementationState previous = std::exchange(state.implementation, std::move(next));
}

void logWithKeyCode(const char* message, HID::Key key) {
  Log::logger::debug(Log::Domains::HyperKey(), message, nullptr, false,
                     [key](Log::MessageEvent& event) { event.metadata().set("Key Code", HID::rawValue(key)); });
}

void reinstall(const char* success) {
  auto& state = controllerState();
  if (!state.state.enabled) return;
  // Keeps the observation that called us alive until we return.
  std::shared_ptr<void> observation;
  if (auto* paused = std::get_if<PausedCase>(&state.implementation)) observation = paused->observation;
  try {
    if (auto* active = std::get_if<ActiveCase>(&state.implementation)) {
      observation = active->observation;
      Controller::pause();
    }
  } catch (const Foundation::Error& error) {
    Log::logger::error(Log::Domains::HyperKey(), "Failed to reinstall Hyper Key state", error.clone());
    return;
  }
  const State saved = std::holds_alternative<PausedCase>(state.implementation)
                          ? std::get<PausedCase>(state.implementation).state
                          : state.state;
  try {
    Controller::enable(saved.key, saved.includeShiftKey, saved.quickPressAction);
    Log::logger::info(Log::Domains::HyperKey(), success);
  } catch (const Foundation::Error& error) {
    Log::logger::error(Log::Domains::HyperKey(), "Failed to reinstall Hyper Key state", error.clone());
  }
}

void pauseFor(const char* success) {
  try {
    if (Controller::pause()) Log::logger::info(Log::Domains::HyperKey(), success);
  } catch (const Foundation::Error& error) {
    Log::logger::error(Log::Domains::HyperKey(), "Failed to pause Hyper Key state", error.clone());
  }
}

std::shared_ptr<void> observeWorkspaceEvents() {
  const auto& observe = controllerState().services.observeWorkspaceEvents;
  if (!observe) return nullptr;
  Controller::WorkspaceReactions reactions;
  reactions.onWake = [](bool isScreenLocked) {
    // A locked screen waits for its unlock.
    if (!isScreenLocked) reinstall("Reinstalled Hyper Key after wake from sleep");
  };
  reactions.onScreenLock = [] { pauseFor("Paused Hyper Key on locked screen"); };
  reactions.onScreenUnlock = [] { reinstall("Reinstalled Hyper Key from locked screen"); };
  reactions.onSleep = [] { pauseFor("Paused Hyper Key on system sleep"); };
  return observe(std::move(reactions));
}

// Installs an implementation of type `T`: reconfigures a running one of
// the same kind in place (`reconfigure` says whether it could), else
// stops the running one and starts a new one (`make`).
template <class T, class Reconfigure, class Make>
void install(Reconfigure reconfigure, Make make, const std::function<void(const T&)>& logEnabled) {
  auto& state = controllerState();
  if (auto* active = std::get_if<ActiveCase>(&state.implementation)) {
    if (auto* running = dynamic_cast<T*>(active->implementation.get()); running != nullptr && reconfigure(*running)) {
      return;
    }
    active->implementation->disable();
    setImplementationState(InactiveCase{});
  }
  std::shared_ptr<T> implementation = make();
  implementation->enable();
  auto monitor = EventTapNotificationMonitor::make();
  auto observation = observeWorkspaceEvents();
  setImplementationState(ActiveCase{implementation, std::move(monitor), std::move(observation)});
  logEnabled(*implementation);
}

void useRightControlCapsLockHyperKey(std::optional<QuickPressAction> quickPressAction, AS::CGEventFlags flags) {
  install<RightControlKeyImplementation>(
      [&](RightControlKeyImplementation& running) {
        running.setConfiguration(flags, quickPressAction);
        return true;
      },
      [&] {
        RightControlServices services{controllerState().services.capsLock, controllerState().secureInputMirrorHandler};
        return std::make_shared<RightControlKeyImplementation>(flags, quickPressAction, std::move(services));
      },
      [](const RightControlKeyImplementation&) {
        Log::logger::debug(Log::Domains::HyperKey(), "Enabled Right Control Caps Lock Hyper Key");
      });
}

void useCapsLockHyperKey(std::optional<QuickPressAction> quickPressAction, AS::CGEventFlags flags) {
  if (controllerState().useRightControlForCapsLock) {
    useRightControlCapsLockHyperKey(quickPressAction, flags);
    return;
  }
  install<CapsLockKeyImplementation>(
      [&](CapsLockKeyImplementation& running) {
        running.setQuickPressAction(quickPressAction);
        running.setHyperKeyFlags(flags);
        return true;
      },
      [&] {
        return std::make_shared<CapsLockKeyImplementation>(quickPressAction, flags,
                                                           controllerState().services.capsLock);
      },
      [](const CapsLockKeyImplementation&) {
        Log::logger::debug(Log::Domains::HyperKey(), "Enabled Caps Lock Hyper Key");
      });
}

void useModifierKeyHyperKey(HID::Key key, bool includeShiftKey, AS::CGEventFlags flags) {
  const ModifierKeyImplementation::Config config{key, includeShiftKey, flags};
  install<ModifierKeyImplementation>(
      [&](ModifierKeyImplementation& running) {
        logWithKeyCode("Updating Hyper Key", key);
        running.eventTapHandler()->setConfig(config);
        return true;
      },
      [&] { return std::make_shared<ModifierKeyImplementation>(config); },
      [key](const ModifierKeyImplementation&) { logWithKeyCode("Enabled Hyper Key", key); });
}

void useRegularKeyHyperKey(HID::Key key, std::optional<QuickPressAction> quickPressAction, AS::CGEventFlags flags) {
  install<RegularKeyImplementation>(
      [&](RegularKeyImplementation& running) {
        // Another function key is another implementation.
        if (running.physicalKey() != key) return false;
        running.setQuickPressAction(quickPressAction);
        running.setHyperKeyFlags(flags);
        return true;
      },
      [&] {
        const auto& capsLock = controllerState().services.capsLock;
        RegularKeyServices services{capsLock.remapper, {}, {}, capsLock.clock};
        return std::make_shared<RegularKeyImplementation>(quickPressAction, key, flags, std::move(services));
      },
      [key](const RegularKeyImplementation&) { logWithKeyCode("Enabled Regular Key Hyper Key", key); });
}

}  // namespace

void Controller::setServices(Services services) { controllerState().services = std::move(services); }

Controller::Services Controller::systemServices() {
  Services services;
  services.capsLock.remapper = KeyRemapper::keyboards();
  services.capsLock.setCapsLockState = [](bool on) { HID::DeviceManager::setCapsLockState(on); };
  services.observeWorkspaceEvents = [](WorkspaceReactions reactions) -> std::shared_ptr<void> {
    return std::make_shared<Workspace::EventObservation>(
        Workspace::EventObservation::Closures{std::move(reactions.onWake), std::move(reactions.onScreenLock),
                                              std::move(reactions.onScreenUnlock), std::move(reactions.onSleep)});
  };
  return services;
}

void Controller::enable(HID::Key key, bool includeShiftKey, std::optional<QuickPressAction> quickPressAction) {
  Dispatch::preconditionMainThread("The Hyper key controller");
  auto& state = controllerState();
  try {
    Environment::checkCanStart();
    const State previous = state.state;
    const AS::CGEventFlags flags = hyperKeyFlags(includeShiftKey);
    if (HID::isModifier(key)) {
      useModifierKeyHyperKey(key, includeShiftKey, flags);
    } else if (key == HID::Key::capsLock) {
      useCapsLockHyperKey(quickPressAction, flags);
    } else {
      useRegularKeyHyperKey(key, quickPressAction, flags);
    }
    Environment::writePidfile();
    state.state = State{true, key, includeShiftKey, quickPressAction};
    if (previous.enabled && previous == state.state) return;
    if (previous.enabled) {
      Diagnostics::record(DiagnosticsEvent::ConfigurationChanged{key, includeShiftKey, quickPressAction});
    } else {
      Diagnostics::record(DiagnosticsEvent::HyperKeyEnabled{key, includeShiftKey, quickPressAction});
    }
  } catch (const Foundation::Error& error) {
    auto failure = error.clone();
    // A running implementation goes without `disable()`: its release is
    // its teardown.
    setImplementationState(FailedCase{failure});
    yieldError(Error{Error::FailedToStart{failure->localizedDescription()}});
    Diagnostics::record(DiagnosticsEvent::FailedToStartHyperKey{failure});
    throw;
  }
}

void Controller::disable() {
  Dispatch::preconditionMainThread("The Hyper key controller");
  auto& state = controllerState();
  if (auto* active = std::get_if<ActiveCase>(&state.implementation)) {
    active->implementation->disable();
    Log::logger::debug(Log::Domains::HyperKey(), "Disabled Hyper Key");
    Diagnostics::record(DiagnosticsEvent::HyperKeyDisabled{});
  }
  state.state.enabled = false;
  setImplementationState(InactiveCase{});
  Environment::removePidfile();
}

bool Controller::pause() {
  Dispatch::preconditionMainThread("The Hyper key controller");
  auto& state = controllerState();
  if (!state.state.enabled) return false;
  if (auto* active = std::get_if<ActiveCase>(&state.implementation)) {
    active->implementation->disable();
    Log::logger::debug(Log::Domains::HyperKey(), "Disabled Hyper Key");
    Diagnostics::record(DiagnosticsEvent::HyperKeyDisabled{});
    auto observation = active->observation;
    setImplementationState(PausedCase{std::move(observation), state.state});
  }
  Environment::removePidfile();
  return true;
}

bool Controller::isEnabled() { return controllerState().state.enabled; }

const State& Controller::state() { return controllerState().state; }

Foundation::AnyError Controller::startupFailure() {
  const auto* failed = std::get_if<FailedCase>(&controllerState().implementation);
  return failed != nullptr ? failed->error : nullptr;
}

AsyncStream<Error> Controller::errors() {
  auto [stream, continuation] = AsyncStream<Error>::makeStream(AsyncStreamBufferingPolicy::bufferingNewest(1));
  auto& multicaster = errorMulticaster();
  std::uint64_t identifier = 0;
  {
    std::lock_guard lock(multicaster.mutex);
    if (multicaster.newest) continuation.yield(*multicaster.newest);
    identifier = multicaster.nextIdentifier++;
    multicaster.streams.emplace(identifier, continuation);
  }
  continuation.setOnTermination([identifier](AsyncStreamTermination) {
    auto& shared = errorMulticaster();
    std::lock_guard lock(shared.mutex);
    shared.streams.erase(identifier);
  });
  return stream;
}

bool Controller::useRightControlForCapsLock() { return controllerState().useRightControlForCapsLock; }
void Controller::setUseRightControlForCapsLock(bool value) { controllerState().useRightControlForCapsLock = value; }
const SecureInputMirrorHandler& Controller::secureInputMirrorHandler() {
  return controllerState().secureInputMirrorHandler;
}
void Controller::setSecureInputMirrorHandler(SecureInputMirrorHandler handler) {
  controllerState().secureInputMirrorHandler = std::move(handler);
}

bool Controller::isHyperKeyActive() { return std::holds_alternative<ActiveCase>(controllerState().implementation); }

std::optional<HID::Key> Controller::activePhysicalKey() {
  const auto* active = std::get_if<ActiveCase>(&controllerState().implementation);
  if (active == nullptr) return std::nullopt;
  return active->implementation->physicalKey();
}

std::optional<KeyImplementationHealth> Controller::activeHealth() {
  const auto* active = std::get_if<ActiveCase>(&controllerState().implementation);
  if (active == nullptr) return std::nullopt;
  return active->implementation->health();
}

bool Controller::isPaused() { return std::holds_alternative<PausedCase>(controllerState().implementation); }

KeyImplementation* Controller::activeImplementationForTesting() {
  auto* active = std::get_if<ActiveCase>(&controllerState().implementation);
  return active != nullptr ? active->implementation.get() : nullptr;
}

void Controller::resetForTesting() {
  auto& state = controllerState();
  setImplementationState(InactiveCase{});
  state.state = State{};
  state.useRightControlForCapsLock = false;
  state.secureInputMirrorHandler = nullptr;
  state.services = Services{};
  auto& multicaster = errorMulticaster();
  std::lock_guard lock(multicaster.mutex);
  multicaster.newest.reset();
}

}  // namespace tolvane::HyperKey
