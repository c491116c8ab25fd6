#pragma once

#include "CoreFoundation/CFBase.hpp"
#include "CoreFoundation/CFObject.hpp"
#include "CoreFoundation/PropertyList.hpp"
#include "Foundation/Data.hpp"

namespace ApplicationServices {

// A position in an element's text, opaque to its user: the bytes the
// application made it from.
using AXTextMarker = CoreFoundation::CFValueObject<Foundation::Data, CoreFoundation::kAXTextMarkerTypeID>;

// A range between two text markers.
struct AXTextMarkerRangeContent {
  Foundation::Data start;
  Foundation::Data end;
  bool operator==(const AXTextMarkerRangeContent&) const = default;
};
using AXTextMarkerRange =
    CoreFoundation::CFValueObject<AXTextMarkerRangeContent, CoreFoundation::kAXTextMarkerRangeTypeID>;

constexpr CoreFoundation::CFTypeID AXTextMarkerGetTypeID() { return CoreFoundation::kAXTextMarkerTypeID; }
constexpr CoreFoundation::CFTypeID AXTextMarkerRangeGetTypeID() { return CoreFoundation::kAXTextMarkerRangeTypeID; }

CoreFoundation::PropertyList AXTextMarkerCreate(Foundation::Data bytes);
CoreFoundation::PropertyList AXTextMarkerRangeCreate(Foundation::Data start, Foundation::Data end);

}  // namespace ApplicationServices
