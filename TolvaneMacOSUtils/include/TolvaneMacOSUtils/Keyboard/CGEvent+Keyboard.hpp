#pragma once

#include <cstdint>

#include "ApplicationServices/CGEvent.hpp"

namespace tolvane {

// The key code of a keyboard event (its key-code field).
inline ApplicationServices::CGKeyCode keyCode(const ApplicationServices::CGEvent& event) {
  // The field holds 16 bits; its low 16 bits are the code.
  return static_cast<ApplicationServices::CGKeyCode>(
      event.getIntegerValueField(ApplicationServices::kCGKeyboardEventKeycode) & 0xFFFF);
}

// Whether a keyboard event repeats a held key (its auto-repeat field is 1).
inline bool isAutorepeat(const ApplicationServices::CGEvent& event) {
  return event.getIntegerValueField(ApplicationServices::kCGKeyboardEventAutorepeat) == 1;
}

}  // namespace tolvane
