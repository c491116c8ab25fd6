#pragma once

#include <cstddef>
#include <optional>

#include "IOKit/IOHIDManager.hpp"
#include "TolvaneHyperKey/HID+Types.hpp"
#include "TolvaneKit/Concurrency/AsyncStream.hpp"

namespace tolvane::HID {

// The one HID manager of the Hyper key (keyboards only, scheduled on the
// main queue): its raw element values to any number of subscribers, and the
// system's Caps Lock lock state through the HIDSystem's parameter
// connection. Static members only; main actor (the state has no lock).
class DeviceManager {
 public:
  DeviceManager() = delete;

  // The open manager, opened first when none is; throws `Error` (a failed
  // open caches nothing).
  static IOKit::IOHIDManagerRef useOrOpenHIDManager();
  // Closes the manager, when one is open; throws `Error` (the manager then
  // stays cached).
  static void closeHIDManager();
  // A new, independent stream of every element value (unbounded). It is
  // subscribed in a main-actor task of its own, so values before that ran
  // are not its; it ends only when its consumer stops, which unsubscribes
  // it (the last one removes the callback and closes the manager). A
  // failed open leaves it subscribed and silent.
  static AsyncStream<Value> inputValues();
  // Sets the system's Caps Lock lock state; throws `Error`.
  static void setCapsLockState(bool on);

  // For tests: whether a manager is cached, whether its callback is
  // installed, and how many streams are subscribed.
  static bool isOpen();
  static bool isInputValueCallbackInstalled();
  static std::size_t subscriptionCount();
};

// The key transitions of the keyboards, from the manager's values.
class KeyEventSource {
 public:
  KeyEventSource() = delete;
  // Key-down (non-zero) or key-up (zero) of a keyboard-page usage 4 to 240;
  // nothing for any other value.
  static std::optional<KeyEvent> keyEvent(const Value& value);
  // The manager's values as key events, the others dropped; as
  // `DeviceManager::inputValues`.
  static AsyncStream<KeyEvent> keyEvents();
};

}  // namespace tolvane::HID
