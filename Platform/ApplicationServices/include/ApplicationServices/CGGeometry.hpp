#pragma once

#include "CoreFoundation/PropertyList.hpp"
#include "Foundation/Geometry.hpp"

namespace ApplicationServices {

// The platform's dictionary form of a rectangle: numbers under "X", "Y",
// "Width" and "Height".
CoreFoundation::PropertyList::Dictionary CGRectCreateDictionaryRepresentation(const Foundation::CGRect& rect);
// Reads that form into `rect`; returns false (and leaves `rect` alone) when
// a key is missing or not a number.
bool CGRectMakeWithDictionaryRepresentation(const CoreFoundation::PropertyList::Dictionary& dictionary,
                                            Foundation::CGRect& rect);
// Whether two rectangles have the same origin and size, both standardized.
bool CGRectEqualToRect(const Foundation::CGRect& lhs, const Foundation::CGRect& rhs);

}  // namespace ApplicationServices
