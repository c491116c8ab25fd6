#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "TolvaneFoundation/Defaults.hpp"
#include "TolvaneHyperKey/HID+Key.hpp"
#include "TolvaneKit/Concurrency/AsyncStream.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut+Subscription.hpp"

namespace tolvane {

class ApplicationContext;

// While Secure Input keeps the Caps Lock Hyper key from its event tap, holds
// a global hotkey on F20 (the key the Caps Lock form turns Caps Lock into):
// a press of the Hyper key then reaches it, and the launcher page is asked
// to tell the user that Secure Input blocks the Hyper key
// ("general.notifyHyperKeyError", "secure-input-active").
//
// Main actor only (checked on the main thread). Owned by the application
// for its life; its two observer tasks and the F20 handler hold it weakly,
// and releasing it releases the F20 subscription and cancels the tasks.
class HyperKeySecureInputFeedback final : public std::enable_shared_from_this<HyperKeySecureInputFeedback> {
 public:
  // The Hyper key's diagnostics events, as far as the feedback tells them
  // apart; every other case is `other`.
  enum class HyperKeyEvent : std::uint8_t {
    keysRemapped,
    keyMapReset,
    hyperKeyEnabled,
    configurationChanged,
    hyperKeyDisabled,
    other
  };

  static constexpr std::uint16_t kF20 = 90;
  static constexpr const char* kSecureInputModeKey = "tolvane_HyperKeySecureInputMode";
  static constexpr const char* kRightControlVariable = "TOLVANE_HYPERKEY_RIGHT_CONTROL";

  // What the feedback reads of the Hyper key and the system.
  struct Dependencies {
    // Carries the request to the launcher page.
    std::shared_ptr<ApplicationContext> context;
    // A new stream of the Hyper key's diagnostics events.
    std::function<AsyncStream<HyperKeyEvent>()> hyperKeyEvents;
    // Whether a Hyper key implementation is active, and its physical key
    // (the Hyper key's health accessors when none).
    std::function<bool()> isHyperKeyActive;
    std::function<std::optional<HID::Key>()> activePhysicalKey;
    // Whether Secure Input is on, asked anew each time
    // (`IsSecureEventInputEnabled` when none).
    std::function<bool()> isSecureInputEnabled;
  };

  // True when the user default `tolvane_HyperKeySecureInputMode` is true, or
  // else when the environment holds "TOLVANE_HYPERKEY_RIGHT_CONTROL" (with
  // any value, an empty one included).
  static bool isSecureInputModeEnabled(const Defaults& defaults = Defaults());

  static std::shared_ptr<HyperKeySecureInputFeedback> make(Dependencies dependencies);
  explicit HyperKeySecureInputFeedback(Dependencies dependencies);
  ~HyperKeySecureInputFeedback();
  HyperKeySecureInputFeedback(const HyperKeySecureInputFeedback&) = delete;
  HyperKeySecureInputFeedback& operator=(const HyperKeySecureInputFeedback&) = delete;

  // Starts the Secure Input and the Hyper key observers; nothing when they
  // run already.
  void start();
  // Registers the F20 hotkey unless it is registered.
  void registerF20HotkeyIfNeeded();
  // The rule: F20 registered exactly while Secure Input is on and Caps Lock
  // is the active Hyper key.
  void applyF20Rule();
  // One diagnostics event of the Hyper key.
  void handle(HyperKeyEvent event);

  bool isArmed() const { return f20Hotkey_ != nullptr; }

 private:
  void cancelF20Hotkey();

  Dependencies dependencies_;
  // Everything below: on the main actor.
  std::optional<Task<void>> secureInputObserver_;
  std::optional<Task<void>> hyperKeyEventObserver_;
  std::shared_ptr<Keyboard::Shortcut::Subscription> f20Hotkey_;
};

}  // namespace tolvane
