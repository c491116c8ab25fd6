#pragma once

#include <concepts>

namespace tolvane {

// Returns whether two integers of one type are equal.
template <std::integral Integer>
constexpr bool isEqual(Integer value, std::type_identity_t<Integer> other) {
  return value == other;
}

}  // namespace tolvane
