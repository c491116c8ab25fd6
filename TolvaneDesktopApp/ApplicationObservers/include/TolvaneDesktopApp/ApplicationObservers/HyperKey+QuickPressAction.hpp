#pragma once

#include <cstdint>

namespace tolvane::HyperKey {

// What a quick press of the Hyper key does on its own: send the key itself,
// or Escape. The Hyper key subsystem owns this type; it lives here until
// that subsystem's controller exists.
enum class QuickPressAction : std::uint8_t { triggerKey, triggerEscape };

}  // namespace tolvane::HyperKey
