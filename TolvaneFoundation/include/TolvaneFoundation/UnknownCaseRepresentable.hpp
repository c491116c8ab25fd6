#pragma once

#include <concepts>
#include <span>

#include "TolvaneKit/Coding/TypeName.hpp"
#include "TolvaneKit/Values/RawRepresentable.hpp"

namespace tolvane {

// An enumeration with raw values whose construction from a raw value never
// fails: besides `allCases<E>()` and `rawValue(E)` it declares, beside
// itself, the case that stands for every raw value that matches no case:
// `constexpr E unknownCase(tolvane::Tag<E>)`.
template <class E>
concept UnknownCaseRepresentable = requires(E value) {
  { allCases<E>() } -> std::convertible_to<std::span<const E>>;
  { rawValue(value) == rawValue(value) } -> std::convertible_to<bool>;
  { unknownCase(Tag<E>{}) } -> std::same_as<E>;
};

// Returns the first case (in `allCases` order) whose raw value equals `raw`,
// or the unknown case. A type can make its `fromRawValue(Tag<E>, raw)` give
// this, so that decoding an unknown raw value gives the unknown case.
template <UnknownCaseRepresentable E, class Raw>
E fromRawValueOrUnknown(const Raw& raw) {
  for (E value : allCases<E>()) {
    if (rawValue(value) == raw) return value;
  }
  return unknownCase(Tag<E>{});
}

}  // namespace tolvane
