/*
 * Turns a type identifier into the name of its kind with a single switch. Identifiers without a
 * case share the generic name, so the result is never null.
 */
#include "CoreFoundation/CFBase.hpp"

namespace CoreFoundation {

// The names are string literals: they last for the whole process and the caller must not free
// them, despite the Copy in the function's name.
const char* CFCopyTypeIDDescription(CFTypeID type) {
  switch (type) {
    case kCFStringTypeID:
      return "CFString";
    case kCFNullTypeID:
      return "CFNull";
    case kCFDictionaryTypeID:
      return "CFDictionary";
    case kCFArrayTypeID:
      return "CFArray";
    case kCFDataTypeID:
      return "CFData";
    case kCFBooleanTypeID:
      return "CFBoolean";
    case kCFNumberTypeID:
      return "CFNumber";
    case kCFURLTypeID:
      return "CFURL";
    case kCFDateTypeID:
      return "CFDate";
    case kCFRunLoopSourceTypeID:
      return "CFRunLoopSource";
    case kCFAttributedStringTypeID:
      return "CFAttributedString";
    case kAXUIElementTypeID:
      return "AXUIElement";
    case kAXValueTypeID:
      return "AXValue";
    case kAXObserverTypeID:
      return "AXObserver";
    case kAXTextMarkerTypeID:
      return "AXTextMarker";
    case kAXTextMarkerRangeTypeID:
      return "AXTextMarkerRange";
    default:
      return "CFType";
  }
}

}  // namespace CoreFoundation
