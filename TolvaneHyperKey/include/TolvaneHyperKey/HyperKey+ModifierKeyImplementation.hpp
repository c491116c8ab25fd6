#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "ApplicationServices/CGEvent.hpp"
#include "TolvaneHyperKey/HyperKey+Types.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Interceptor.hpp"

namespace tolvane::HyperKey {

// The side-specific flag the system sets while the key is down (Caps Lock:
// alpha shift); nothing for the function keys.
std::optional<std::uint64_t> deviceFlag(HID::Key key);

// Adds the hyper flags to events while one modifier key is held. The
// modifier keeps working; nothing is remapped and there is no quick press.
// Main actor; owned by the controller.
class ModifierKeyImplementation final : public KeyImplementation {
 public:
  struct Config {
    // One of the eight modifier keys.
    HID::Key physicalKey = HID::Key::leftControl;
    bool includeShiftKey = false;
    ApplicationServices::CGEventFlags hyperKeyFlags;
    friend bool operator==(const Config&, const Config&) = default;
  };

  // The handler of the interceptor: the configuration behind its mutex,
  // held only to copy or replace it. Any thread.
  class EventTapHandler {
   public:
    explicit EventTapHandler(Config config) : config_(config) {}
    // Changes the event in place; always `passthrough`.
    Keyboard::Interceptor::EventModification handle(const ApplicationServices::CGEventRef& event) const;
    Config config() const;
    // Takes effect from the next event on.
    void setConfig(Config config);

   private:
    mutable std::mutex mutex_;
    Config config_;  // under mutex_
  };

  explicit ModifierKeyImplementation(Config config);

  HID::Key physicalKey() const override { return handler_->config().physicalKey; }
  KeyImplementationHealth health() const override;
  // Installs the handler for key-down and flags-changed events; throws
  // `StartupError`. No effect when enabled.
  void enable() override;
  void disable() override;

  const std::shared_ptr<EventTapHandler>& eventTapHandler() const { return handler_; }

 private:
  std::shared_ptr<EventTapHandler> handler_;
  // Present while enabled.
  std::shared_ptr<Keyboard::Interceptor::EventHandlerRegistration> registration_;
};

}  // namespace tolvane::HyperKey
