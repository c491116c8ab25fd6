#pragma once

namespace CoreFoundation {

// The type identifier of a Core Foundation object. The platform hands them
// out as its types register; this stand-in fixes them all in the one table
// below, so that texts naming them ("CFTypeID received: 7") are stable and
// no two kinds share one. The `…GetTypeID()` functions of every framework
// return these.
using CFTypeID = unsigned long;

inline constexpr CFTypeID kCFStringTypeID = 7;
inline constexpr CFTypeID kCFNullTypeID = 16;
inline constexpr CFTypeID kCFDictionaryTypeID = 18;
inline constexpr CFTypeID kCFArrayTypeID = 19;
inline constexpr CFTypeID kCFDataTypeID = 20;
inline constexpr CFTypeID kCFBooleanTypeID = 21;
inline constexpr CFTypeID kCFNumberTypeID = 22;
inline constexpr CFTypeID kCFURLTypeID = 29;
inline constexpr CFTypeID kCFDateTypeID = 42;
inline constexpr CFTypeID kCFRunLoopSourceTypeID = 46;
inline constexpr CFTypeID kCFAttributedStringTypeID = 62;
// The accessibility kinds (ApplicationServices).
inline constexpr CFTypeID kAXUIElementTypeID = 100;
inline constexpr CFTypeID kAXValueTypeID = 101;
inline constexpr CFTypeID kAXObserverTypeID = 102;
inline constexpr CFTypeID kAXTextMarkerTypeID = 103;
inline constexpr CFTypeID kAXTextMarkerRangeTypeID = 104;

}  // namespace CoreFoundation

namespace CoreFoundation {

// Returns the name of a kind of the table ("CFString", "AXUIElement"), or
// "CFType" for an identifier outside it.
const char* CFCopyTypeIDDescription(CFTypeID type);

}  // namespace CoreFoundation
