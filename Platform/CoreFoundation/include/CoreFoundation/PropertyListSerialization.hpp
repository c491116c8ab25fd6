#pragma once

#include <optional>

#include "CoreFoundation/PropertyList.hpp"
#include "Foundation/Data.hpp"
#include "Foundation/PropertyListDepth.hpp"

namespace CoreFoundation {

// Reads a property list in XML or binary form (with libplist). Nothing when
// the bytes are neither, nest deeper than `Foundation::kMaximumPropertyListDepth` (256; checked
// before libplist reads them), or
// hold a keyed-archive identifier (which the value model has no case for).
// Integers above the signed 64-bit range read as their two's-complement
// signed value: the reader does not say whether a stored integer was
// negative or that large.
std::optional<PropertyList> propertyListFromData(const Foundation::Data& data);

}  // namespace CoreFoundation
