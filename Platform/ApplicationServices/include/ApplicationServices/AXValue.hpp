#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "ApplicationServices/AXError.hpp"
#include "CoreFoundation/CFBase.hpp"
#include "CoreFoundation/CFObject.hpp"
#include "CoreFoundation/PropertyList.hpp"
#include "Foundation/Geometry.hpp"

namespace ApplicationServices {

// The kinds of value an AXValue wraps, with the platform's numbers.
enum AXValueType : std::uint32_t {
  kAXValueTypeIllegal = 0,
  kAXValueTypeCGPoint = 1,
  kAXValueTypeCGSize = 2,
  kAXValueTypeCGRect = 3,
  kAXValueTypeCFRange = 4,
  kAXValueTypeAXError = 5,
};

// What an AXValue holds: a point, a size, a rectangle, a character range or
// a result code.
using AXValueContent =
    std::variant<Foundation::CGPoint, Foundation::CGSize, Foundation::CGRect, Foundation::CFRange, AXError>;

// The platform's AXValue object (kind `kAXValueTypeID`).
using AXValue = CoreFoundation::CFValueObject<AXValueContent, CoreFoundation::kAXValueTypeID>;

constexpr CoreFoundation::CFTypeID AXValueGetTypeID() { return CoreFoundation::kAXValueTypeID; }

// Makes an AXValue of `type` from the value at `valuePtr`, laid out as the
// platform lays it out for that kind (`CGPoint`, `CGSize`, `CGRect`,
// `CFRange`, `AXError`). Nothing for an unknown kind or a null pointer.
std::optional<CoreFoundation::PropertyList> AXValueCreate(AXValueType type, const void* valuePtr);
// Returns the kind an AXValue holds; `kAXValueTypeIllegal` for another object.
AXValueType AXValueGetType(const CoreFoundation::PropertyList& value);
// Copies the value out when `value` is an AXValue of kind `type`; returns
// whether it did (`valuePtr` is left untouched otherwise).
bool AXValueGetValue(const CoreFoundation::PropertyList& value, AXValueType type, void* valuePtr);

}  // namespace ApplicationServices
