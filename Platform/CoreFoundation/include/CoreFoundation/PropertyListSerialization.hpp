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

// The two forms a property list is written in.
enum class PropertyListFormat { xml, binary };

// Writes a property list with libplist. Nothing for a value that has no
// property-list form: a null object, a date whose seconds do not fit the
// format's 32-bit field, or lists nested deeper than
// `Foundation::kMaximumPropertyListDepth`. Integers are written as their
// 64-bit two's complement, which `propertyListFromData` reads back as
// signed.
std::optional<Foundation::Data> propertyListData(const PropertyList& value, PropertyListFormat format);

}  // namespace CoreFoundation
