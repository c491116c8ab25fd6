#pragma once

#include <vector>

#include "CoreFoundation/PropertyList.hpp"
#include "TolvaneKit/Coding/CodingKey.hpp"
#include "TolvaneKit/Coding/TypeName.hpp"

namespace tolvane {

// Reads a Boolean from a property-list object, the rule that every
// property-list decoder applies (single values, unkeyed containers and its
// general Boolean reading):
// - a Boolean gives its value;
// - a number gives whether its value, truncated toward zero, is not zero
//   (the platform number's `boolValue`; NaN gives false);
// - a text is read by its first five characters, lower-cased: "true",
//   "yes" and "1" give true, "false", "no" and "0" false ("Falsehood" is
//   false); any other text throws a data-corrupted `DecodingError` at
//   `codingPath`: "A CFString was received but its value is a non supported
//   boolean literal. Value received: '<the whole text>'";
// - any other object throws a type mismatch naming the object's type: "A
//   CFBoolean, CFNumber, or CFString was expected. CFTypeID received: <id>".
bool decodePropertyListBoolean(const CoreFoundation::PropertyList& object, const CodingPath& codingPath);

// The type that a type mismatch names for a property-list object found
// where another kind was expected ("NSNumber", "String", "Date", ...).
TypeNameInfo propertyListTypeName(const CoreFoundation::PropertyList& object);

}  // namespace tolvane
