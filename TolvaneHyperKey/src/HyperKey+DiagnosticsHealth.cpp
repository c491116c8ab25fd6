// The health accessors of the diagnostics: what the settings pages and the
// Secure Input feedback read of the running implementation. They live here,
// beside the controller whose state they read, on the main actor.
#include <optional>

#include "TolvaneHyperKey/HyperKey+Controller.hpp"
#include "TolvaneHyperKey/HyperKey+Diagnostics.hpp"

namespace tolvane::HyperKey {

bool Diagnostics::isHyperKeyActive() { return Controller::isHyperKeyActive(); }

std::optional<HID::Key> Diagnostics::activePhysicalKey() { return Controller::activePhysicalKey(); }

std::optional<bool> Diagnostics::keyEventHandlerActive() {
  auto health = Controller::activeHealth();
  if (!health) return std::nullopt;
  return health->keyEventHandlerActive;
}

std::optional<bool> Diagnostics::eventTapActive() {
  auto health = Controller::activeHealth();
  if (!health) return std::nullopt;
  return health->eventTapActive;
}

std::optional<bool> Diagnostics::runLoopSourceValid() {
  auto health = Controller::activeHealth();
  if (!health) return std::nullopt;
  return health->runLoopSourceValid;
}

std::optional<std::int64_t> Diagnostics::keyEventListenerMask() {
  auto health = Controller::activeHealth();
  if (!health) return std::nullopt;
  return health->keyEventListenerMask;
}

}  // namespace tolvane::HyperKey
