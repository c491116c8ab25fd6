/*
 * Finds the numeric identifier of the kind of object a PropertyList holds. The constant functions
 * each return one entry of the shared table, and CFGetTypeID chooses among them by the alternative
 * that is active in the variant. The content of the value plays no part, so an empty text is still
 * a string and false is still a Boolean.
 */
#pragma once

#include <variant>

#include "CoreFoundation/CFBase.hpp"
#include "CoreFoundation/PropertyList.hpp"

namespace CoreFoundation {

// The per-kind identifiers, from the one table in CFBase.hpp.
constexpr CFTypeID CFStringGetTypeID() { return kCFStringTypeID; }
constexpr CFTypeID CFNullGetTypeID() { return kCFNullTypeID; }
constexpr CFTypeID CFDictionaryGetTypeID() { return kCFDictionaryTypeID; }
constexpr CFTypeID CFArrayGetTypeID() { return kCFArrayTypeID; }
constexpr CFTypeID CFDataGetTypeID() { return kCFDataTypeID; }
constexpr CFTypeID CFBooleanGetTypeID() { return kCFBooleanTypeID; }
constexpr CFTypeID CFNumberGetTypeID() { return kCFNumberTypeID; }
constexpr CFTypeID CFURLGetTypeID() { return kCFURLTypeID; }
constexpr CFTypeID CFDateGetTypeID() { return kCFDateTypeID; }
constexpr CFTypeID CFAttributedStringGetTypeID() { return kCFAttributedStringTypeID; }

// Returns the type identifier of an object's kind (a typed object's own).
inline CFTypeID CFGetTypeID(const PropertyList& object) {
  // Each alternative of PropertyList::Storage has its own overload. A new arithmetic or pointer
  // alternative without one could convert to bool and be reported as a Boolean instead of failing
  // to compile.
  struct Visitor {
    CFTypeID operator()(const Null&) const { return CFNullGetTypeID(); }
    CFTypeID operator()(const std::string&) const { return CFStringGetTypeID(); }
    CFTypeID operator()(const Number&) const { return CFNumberGetTypeID(); }
    CFTypeID operator()(bool) const { return CFBooleanGetTypeID(); }
    CFTypeID operator()(const Foundation::Date&) const { return CFDateGetTypeID(); }
    CFTypeID operator()(const Foundation::Data&) const { return CFDataGetTypeID(); }
    CFTypeID operator()(const PropertyList::Array&) const { return CFArrayGetTypeID(); }
    CFTypeID operator()(const PropertyList::Dictionary&) const { return CFDictionaryGetTypeID(); }
    CFTypeID operator()(const Foundation::URL&) const { return CFURLGetTypeID(); }
    // TypedObject covers many kinds, so the object itself supplies the identifier.
    CFTypeID operator()(const TypedObject& object) const { return object.typeID(); }
  };
  return std::visit(Visitor{}, object.storage);
}

}  // namespace CoreFoundation
