#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace tolvane {

// The two generic entry points of enumerations whose cases have raw texts:
// each such enumeration specialises them next to its declaration (and gives
// a free `rawValue(E)` found by argument-dependent lookup), so that generic
// code can turn a case into its raw text and back.

// Returns the case whose raw text is exactly `rawValue`, or nothing.
template <class E>
std::optional<E> fromRawValue(std::string_view rawValue);

// Returns every case, in declaration order.
template <class E>
std::span<const E> allCases();

}  // namespace tolvane
