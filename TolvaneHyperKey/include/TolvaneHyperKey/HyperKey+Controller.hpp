#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Foundation/Error.hpp"
#include "TolvaneHyperKey/HyperKey+CapsLockKeyImplementation.hpp"
#include "TolvaneHyperKey/HyperKey+Types.hpp"
#include "TolvaneKit/Concurrency/AsyncStream.hpp"

namespace tolvane::HyperKey {

// The single entry point of the Hyper key: checks the environment, picks
// and starts the implementation for the chosen key (reconfiguring a
// running one of the same kind in place), writes this process's record,
// pauses on screen lock and sleep and reinstalls afterwards, and reports
// failed starts on its error stream. Static members only; main actor (the
// state has no lock).
class Controller {
 public:
  // What the workspace observation calls; main actor.
  struct WorkspaceReactions {
    std::function<void(bool isScreenLocked)> onWake;
    std::function<void()> onScreenLock;
    std::function<void()> onScreenUnlock;
    std::function<void()> onSleep;
  };
  // Starts observing lock, unlock, sleep and wake; the observation ends
  // when the returned handle is released.
  using WorkspaceObserver = std::function<std::shared_ptr<void>(WorkspaceReactions reactions)>;

  // What the implementations and the pausing need of the system.
  struct Services {
    // The remapper, the Caps Lock lock state, the input-source switch and
    // the clock of the Caps Lock and right Control implementations.
    CapsLockServices capsLock;
    // None: nothing pauses the Hyper key.
    WorkspaceObserver observeWorkspaceEvents;
  };

  Controller() = delete;

  // Sets the services, once, before the first `enable`.
  static void setServices(Services services);
  // The system's own: the keyboards' remapper, the HID system's Caps Lock
  // lock state, and the workspace's sleep and wake with the screen's lock
  // and unlock (`Workspace::EventObservation`).
  static Services systemServices();

  // Applies a configuration; throws what stopped it (the environment's
  // `CannotStartError`, the implementation's `StartupError`, file errors).
  static void enable(HID::Key key, bool includeShiftKey, std::optional<QuickPressAction> quickPressAction);
  // Turns the Hyper key off; throws the record file's errors only.
  static void disable();
  // Stops the running implementation but keeps the configuration; false
  // when the Hyper key is not enabled. Throws the record file's errors.
  static bool pause();

  static bool isEnabled();
  static const State& state();
  // The error of the last failed `enable`, while nothing has replaced it.
  static Foundation::AnyError startupFailure();
  // Failed starts from now on, the newest earlier one first.
  static AsyncStream<Error> errors();

  static bool useRightControlForCapsLock();
  static void setUseRightControlForCapsLock(bool value);
  static const SecureInputMirrorHandler& secureInputMirrorHandler();
  static void setSecureInputMirrorHandler(SecureInputMirrorHandler handler);

  // Health: whether an implementation is active, its key and its health
  // record (nothing unless active).
  static bool isHyperKeyActive();
  static std::optional<HID::Key> activePhysicalKey();
  static std::optional<KeyImplementationHealth> activeHealth();
  // Whether the controller is paused (for tests and the health snapshot).
  static bool isPaused();
  // The running implementation, for tests; none unless active.
  static KeyImplementation* activeImplementationForTesting();
  // Back to the initial state, services and settings included (tests).
  static void resetForTesting();
};

}  // namespace tolvane::HyperKey
