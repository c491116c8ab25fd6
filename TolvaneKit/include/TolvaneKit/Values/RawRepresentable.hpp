#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "Foundation/FatalError.hpp"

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

namespace tolvane {

// The raw texts of an enumeration's cases, for enumerations that define
// `rawValue` and `fromRawValue` from one table:
//
//   constexpr RawTextTable<Appearance, 3> kAppearances{{{Appearance::system, "system"}, ...}};
//   std::string_view rawValue(Appearance value) { return kAppearances.text(value); }
template <class E, std::size_t N>
struct RawTextTable {
  std::array<std::pair<E, std::string_view>, N> entries;

  // The case's text; a case missing from the table stops the process.
  constexpr std::string_view text(E value) const {
    for (const auto& [entry, raw] : entries) {
      if (entry == value) return raw;
    }
    Foundation::fatalError("A case has no raw text");
  }
  // The case whose text is exactly `raw`, or nothing.
  constexpr std::optional<E> find(std::string_view raw) const {
    for (const auto& [entry, text] : entries) {
      if (text == raw) return entry;
    }
    return std::nullopt;
  }
};

}  // namespace tolvane
