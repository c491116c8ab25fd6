#pragma once

#include <cstddef>
#include <optional>

#include "Foundation/Data.hpp"

namespace Foundation {

// The deepest nesting of arrays and dictionaries that the readers of
// property lists accept: the top-level container is depth 1.
inline constexpr int kMaximumPropertyListDepth = 256;

// Returns how deeply the arrays and dictionaries of a property list in XML
// or binary form nest (0 for a list without containers, 1 for a flat array
// or dictionary), counting no further than `limit` + 1; nothing when the
// bytes are not laid out as either form (a binary list whose objects refer
// in a cycle, or out of range, included).
//
// libplist walks, converts and frees trees recursively, so a deep list from
// outside would exhaust the stack: readers check the depth first and refuse
// what lies beyond their limit.
std::optional<int> propertyListDepth(const Data& bytes, int limit);

}  // namespace Foundation
