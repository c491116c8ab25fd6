/*
 * Wraps a text marker's bytes, or a range's start and end bytes, in an immutable shared object
 * held as a typed property-list value; the bytes are not inspected.
 */
#include "ApplicationServices/AXTextMarker.hpp"

#include <memory>
#include <utility>

namespace ApplicationServices {

CoreFoundation::PropertyList AXTextMarkerCreate(Foundation::Data bytes) {
  return CoreFoundation::TypedObject(std::make_shared<const AXTextMarker>(std::move(bytes)));
}

CoreFoundation::PropertyList AXTextMarkerRangeCreate(Foundation::Data start, Foundation::Data end) {
  return CoreFoundation::TypedObject(
      std::make_shared<const AXTextMarkerRange>(AXTextMarkerRangeContent{std::move(start), std::move(end)}));
}

}  // namespace ApplicationServices
