#pragma once

#include <optional>

#include "CoreFoundation/PropertyList.hpp"
#include "Foundation/Data.hpp"
#include "Foundation/PropertyListReader.hpp"

namespace CoreFoundation {

// Reads a property list in XML or binary form (`Foundation::readPropertyList`).
// Nothing when the bytes are neither, nest deeper than
// `Foundation::kMaximumPropertyListDepth` (256), expand beyond
// `Foundation::kMaximumPropertyListValues` values, or hold a keyed-archive
// identifier (which the value model has no case for). Integers read as
// `Number::int64`, or `Number::uint64` above the signed 64-bit range; reals
// as `Number::float64`; dates as their seconds since 2001, fractions and
// sign kept.
std::optional<PropertyList> propertyListFromData(const Foundation::Data& data);

// The two forms a property list is written in.
enum class PropertyListFormat { xml, binary };

// Writes a property list so that `propertyListFromData` reads back the same
// value (a float32 number reads back as float64). Nothing for a value that
// has no property-list form: a null object, a URL or typed object, a date
// that is not finite (in XML also one beyond ±2^62 seconds), text that is
// not UTF-8 (in XML also text with control characters other than tab, line
// feed and carriage return), lists nested deeper than
// `Foundation::kMaximumPropertyListDepth` or holding more than
// `Foundation::kMaximumPropertyListValues` values and keys.
std::optional<Foundation::Data> propertyListData(const PropertyList& value, PropertyListFormat format);

}  // namespace CoreFoundation
