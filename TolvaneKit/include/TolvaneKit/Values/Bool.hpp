#pragma once

namespace tolvane {

// Returns the negation of `value`.
constexpr bool toggled(bool value) { return !value; }

// `||=`: `value` becomes true when `other` is true and keeps its value
// otherwise. `other` is a plain value, always evaluated by the caller.
constexpr void orAssign(bool& value, bool other) {
  if (other) value = true;
}

}  // namespace tolvane
