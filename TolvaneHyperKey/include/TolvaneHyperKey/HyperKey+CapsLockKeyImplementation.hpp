#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "TolvaneHyperKey/HyperKey+CapsLockCGEventTapKeyImplementation.hpp"
#include "TolvaneHyperKey/HyperKey+Types.hpp"
#include "TolvaneHyperKey/KeyRemapper.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"

namespace tolvane::HyperKey {

// What the Caps Lock implementation asks of the system besides the event
// tap. Main actor.
struct CapsLockServices {
  // Remaps Caps Lock to F20 on the keyboards; none means the Hyper key
  // cannot be set up.
  std::shared_ptr<KeyRemapper> remapper;
  // Sets the HID system's Caps Lock lock state (and its light); throws
  // `HID::Error`. None means the state cannot be set.
  std::function<void(bool)> setCapsLockState;
  // Whether Caps Lock switches input sources (`TISRomanSwitchState` in
  // the global defaults); read from there when none is given.
  std::function<bool()> romanSwitchState;
  // Switches to the Latin input source used last, or back; the input
  // sources' own switch when none is given.
  std::function<void()> toggleLastLatinInputSource;
  // Times presses; the continuous clock when none is given.
  std::shared_ptr<const Clock> clock;
};

// `TISRomanSwitchState` of the global defaults: false when the domain or
// the key is missing or not a Bool.
bool readRomanSwitchState();

// The Caps Lock Hyper key as the controller holds it: owns the quick-press
// action and the Caps Lock lock state it last set, and drives the
// event-tap implementation. Main actor; owned by the controller (shared:
// the key-up callback holds it weakly).
class CapsLockKeyImplementation final : public KeyImplementation,
                                        public std::enable_shared_from_this<CapsLockKeyImplementation> {
 public:
  // A lone press shorter than this (75 ms; 150 ms when Caps Lock switches
  // input sources) does not toggle Caps Lock.
  static constexpr Duration kQuickPressThreshold = std::chrono::milliseconds(75);
  static constexpr Duration kRomanSwitchQuickPressThreshold = std::chrono::milliseconds(150);

  struct Enabled {
    bool capsLockEnabled = false;
  };
  struct NotEnabled {};

  CapsLockKeyImplementation(std::optional<QuickPressAction> quickPressAction,
                            ApplicationServices::CGEventFlags hyperKeyFlags, CapsLockServices services);

  HID::Key physicalKey() const override;
  KeyImplementationHealth health() const override;
  // Throws `StartupError` (other errors pass unchanged); no effect when
  // already enabled.
  void enable() override;
  // Drops the underlying implementation; the Caps Lock lock state stays.
  void disable() override;

  // The controller reconfigures a running key in place through these.
  std::optional<QuickPressAction> quickPressAction() const { return quickPressAction_; }
  void setQuickPressAction(std::optional<QuickPressAction> action) { quickPressAction_ = action; }
  ApplicationServices::CGEventFlags hyperKeyFlags() const { return hyperKeyFlags_; }
  void setHyperKeyFlags(ApplicationServices::CGEventFlags flags);

  // The Caps Lock lock state last set while enabled; nothing when not.
  std::optional<bool> capsLockEnabled() const;
  CapsLockPhysicalImplementation* underlyingImplementation() const { return underlying_.get(); }

  // Returns a new, not yet enabled, event-tap implementation.
  std::unique_ptr<CapsLockPhysicalImplementation> selectUnderlyingImplementation();
  // The key-up of a press: runs the quick-press action of a lone press.
  void quickPress(Duration held, bool wasUsed);

 private:
  void triggerEscape();
  void toggleCapsLock(bool capsLockEnabled);

  std::optional<QuickPressAction> quickPressAction_;
  ApplicationServices::CGEventFlags hyperKeyFlags_;
  CapsLockServices services_;
  std::variant<NotEnabled, Enabled> state_ = NotEnabled{};
  std::unique_ptr<CapsLockPhysicalImplementation> underlying_;
};

}  // namespace tolvane::HyperKey
