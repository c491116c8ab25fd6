#pragma once

#include <variant>

#include "CoreFoundation/PropertyList.hpp"

namespace CoreFoundation {

// The type identifier of a Core Foundation object. The platform hands them
// out when its types register; this stand-in fixes one per property-list
// kind, so that texts naming them are stable.
using CFTypeID = unsigned long;

constexpr CFTypeID CFStringGetTypeID() { return 7; }
constexpr CFTypeID CFNullGetTypeID() { return 16; }
constexpr CFTypeID CFDictionaryGetTypeID() { return 18; }
constexpr CFTypeID CFArrayGetTypeID() { return 19; }
constexpr CFTypeID CFDataGetTypeID() { return 20; }
constexpr CFTypeID CFBooleanGetTypeID() { return 21; }
constexpr CFTypeID CFNumberGetTypeID() { return 22; }
constexpr CFTypeID CFDateGetTypeID() { return 42; }

// Returns the type identifier of a property-list object's kind.
inline CFTypeID CFGetTypeID(const PropertyList& object) {
  struct Visitor {
    CFTypeID operator()(const Null&) const { return CFNullGetTypeID(); }
    CFTypeID operator()(const std::string&) const { return CFStringGetTypeID(); }
    CFTypeID operator()(const Number&) const { return CFNumberGetTypeID(); }
    CFTypeID operator()(bool) const { return CFBooleanGetTypeID(); }
    CFTypeID operator()(const Foundation::Date&) const { return CFDateGetTypeID(); }
    CFTypeID operator()(const Foundation::Data&) const { return CFDataGetTypeID(); }
    CFTypeID operator()(const PropertyList::Array&) const { return CFArrayGetTypeID(); }
    CFTypeID operator()(const PropertyList::Dictionary&) const { return CFDictionaryGetTypeID(); }
  };
  return std::visit(Visitor{}, object.storage);
}

}  // namespace CoreFoundation
