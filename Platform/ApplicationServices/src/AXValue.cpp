#include "ApplicationServices/AXValue.hpp"

#include <memory>
#include <type_traits>

namespace ApplicationServices {

namespace {

template <class T>
CoreFoundation::PropertyList make(const void* valuePtr) {
  return CoreFoundation::TypedObject(std::make_shared<const AXValue>(AXValueContent(*static_cast<const T*>(valuePtr))));
}

template <class T>
bool copy(const AXValueContent& content, void* valuePtr) {
  const auto* held = std::get_if<T>(&content);
  if (!held) return false;
  *static_cast<T*>(valuePtr) = *held;
  return true;
}

const AXValue* axValue(const CoreFoundation::PropertyList& value) {
  const auto* object = value.get<CoreFoundation::TypedObject>();
  return object ? object->as<AXValue>() : nullptr;
}

}  // namespace

std::optional<CoreFoundation::PropertyList> AXValueCreate(AXValueType type, const void* valuePtr) {
  if (!valuePtr) return std::nullopt;
  switch (type) {
    case kAXValueTypeCGPoint:
      return make<Foundation::CGPoint>(valuePtr);
    case kAXValueTypeCGSize:
      return make<Foundation::CGSize>(valuePtr);
    case kAXValueTypeCGRect:
      return make<Foundation::CGRect>(valuePtr);
    case kAXValueTypeCFRange:
      return make<Foundation::CFRange>(valuePtr);
    case kAXValueTypeAXError:
      return make<AXError>(valuePtr);
    default:
      return std::nullopt;
  }
}

AXValueType AXValueGetType(const CoreFoundation::PropertyList& value) {
  const auto* held = axValue(value);
  if (!held) return kAXValueTypeIllegal;
  // The variant's alternatives are in the order of the kinds, from 1.
  return static_cast<AXValueType>(held->value().index() + 1);
}

bool AXValueGetValue(const CoreFoundation::PropertyList& value, AXValueType type, void* valuePtr) {
  const auto* held = axValue(value);
  if (!held || !valuePtr) return false;
  switch (type) {
    case kAXValueTypeCGPoint:
      return copy<Foundation::CGPoint>(held->value(), valuePtr);
    case kAXValueTypeCGSize:
      return copy<Foundation::CGSize>(held->value(), valuePtr);
    case kAXValueTypeCGRect:
      return copy<Foundation::CGRect>(held->value(), valuePtr);
    case kAXValueTypeCFRange:
      return copy<Foundation::CFRange>(held->value(), valuePtr);
    case kAXValueTypeAXError:
      return copy<AXError>(held->value(), valuePtr);
    default:
      return false;
  }
}

}  // namespace ApplicationServices
