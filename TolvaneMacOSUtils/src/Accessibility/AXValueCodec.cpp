#include "TolvaneMacOSUtils/Accessibility/AXValueCodec.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <utility>
#include <variant>

#include "CoreFoundation/CFTypeID.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneFoundation/CFDecoder.hpp"
#include "TolvaneFoundation/PropertyList+Boolean.hpp"

namespace tolvane {

using ApplicationServices::AXValueType;
using CoreFoundation::PropertyList;

const AXCodingPath& emptyAXCodingPath() {
  static const Foundation::NoDestructor<AXCodingPath> path([] { return std::vector<CodingKey>(); });
  return *path;
}

namespace ax_codec {

namespace {

[[noreturn]] void typeMismatch(const PropertyList& object, std::string text, const AXCodingPath& path) {
  throw DecodingError::typeMismatch(propertyListTypeName(object), {path(), std::move(text), nullptr});
}

[[noreturn]] void corrupt(std::string text, const AXCodingPath& path) {
  throw DecodingError::dataCorrupted({path(), std::move(text), nullptr});
}

const char* kindName(AXValueType type) {
  switch (type) {
    case ApplicationServices::kAXValueTypeCGPoint:
      return "CGPoint";
    case ApplicationServices::kAXValueTypeCGSize:
      return "CGSize";
    case ApplicationServices::kAXValueTypeCGRect:
      return "CGRect";
    case ApplicationServices::kAXValueTypeCFRange:
      return "CFRange";
    case ApplicationServices::kAXValueTypeAXError:
      return "AXError";
    default:
      return "illegal value";
  }
}

}  // namespace

bool readBool(const PropertyList& object, const AXCodingPath& path) {
  return CFDecoder::deserialize<bool>(object, path);
}

CoreFoundation::Number readNumber(const PropertyList& object, const AXCodingPath& path) {
  return CFDecoder::deserialize<CoreFoundation::Number>(object, path);
}

std::string readString(const PropertyList& object, const AXCodingPath& path) {
  return CFDecoder::deserialize<std::string>(object, path);
}

Foundation::Data readData(const PropertyList& object, const AXCodingPath& path) {
  return CFDecoder::deserialize<Foundation::Data>(object, path);
}

Foundation::Date readDate(const PropertyList& object, const AXCodingPath& path) {
  return CFDecoder::deserialize<Foundation::Date>(object, path);
}

Foundation::URL readURL(const PropertyList& object, const AXCodingPath& path) {
  if (const auto* url = object.get<Foundation::URL>()) return *url;
  typeMismatch(object, fmt::format("A CFURL was expected. CFTypeID received: {}", CoreFoundation::CFGetTypeID(object)),
               path);
}

const PropertyList::Array& readArray(const PropertyList& object, const AXCodingPath& path) {
  if (const auto* array = object.get<PropertyList::Array>()) return *array;
  // The decoder's own check, for its text.
  CFDecoder::deserialize<PropertyList::Array>(object, path);
  corrupt("A CFArray was expected.", path);
}

const PropertyList::Dictionary& readDictionary(const PropertyList& object, const AXCodingPath& path) {
  if (const auto* dictionary = object.get<PropertyList::Dictionary>()) return *dictionary;
  CFDecoder::deserialize<PropertyList::Dictionary>(object, path);
  corrupt("A CFDictionary was expected.", path);
}

const CoreFoundation::TypedObject& readObject(const PropertyList& object, CoreFoundation::CFTypeID type,
                                              const char* text, const AXCodingPath& path) {
  if (const auto* typed = object.get<CoreFoundation::TypedObject>(); typed && typed->typeID() == type) return *typed;
  typeMismatch(object, fmt::format(fmt::runtime(text), CoreFoundation::CFGetTypeID(object)), path);
}

namespace {

// A floating value read as an integer: cut toward zero, then taken by the
// 64-bit type's own conversion; a value no 64-bit integer holds is refused
// rather than left to undefined conversion.
template <class T>
T integerFromDouble(double value, const AXCodingPath& path) {
  double truncated = std::trunc(value);
  if constexpr (std::is_unsigned_v<T> && sizeof(T) == sizeof(std::uint64_t)) {
    if (std::isfinite(truncated) && truncated >= 0 && truncated < 18446744073709551616.0) {
      return static_cast<T>(static_cast<std::uint64_t>(truncated));
    }
  }
  if (std::isfinite(truncated) && truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0) {
    return static_cast<T>(static_cast<std::int64_t>(truncated));
  }
  corrupt(fmt::format("The number {} does not fit in {}.", value, typeNameInfo<T>().name), path);
}

}  // namespace

template <class T>
T numberValue(const CoreFoundation::Number& number, const AXCodingPath& path) {
  return std::visit(
      [&](auto held) -> T {
        using H = decltype(held);
        if constexpr (std::is_floating_point_v<T>) {
          if constexpr (std::is_same_v<T, float> && std::is_same_v<H, double>) {
            if (std::isfinite(held) && std::fabs(held) > static_cast<double>(std::numeric_limits<float>::max())) {
              corrupt(fmt::format("The number {} does not fit in {}.", held, typeNameInfo<T>().name), path);
            }
          }
          return static_cast<T>(held);
        } else if constexpr (std::is_floating_point_v<H>) {
          return integerFromDouble<T>(held, path);
        } else {
          // Integers wrap as the platform's number accessors do.
          return static_cast<T>(held);
        }
      },
      number.value);
}

template std::int8_t numberValue<std::int8_t>(const CoreFoundation::Number&, const AXCodingPath&);
template std::int16_t numberValue<std::int16_t>(const CoreFoundation::Number&, const AXCodingPath&);
template std::int32_t numberValue<std::int32_t>(const CoreFoundation::Number&, const AXCodingPath&);
template long numberValue<long>(const CoreFoundation::Number&, const AXCodingPath&);
template long long numberValue<long long>(const CoreFoundation::Number&, const AXCodingPath&);
template std::uint8_t numberValue<std::uint8_t>(const CoreFoundation::Number&, const AXCodingPath&);
template std::uint16_t numberValue<std::uint16_t>(const CoreFoundation::Number&, const AXCodingPath&);
template std::uint32_t numberValue<std::uint32_t>(const CoreFoundation::Number&, const AXCodingPath&);
template unsigned long numberValue<unsigned long>(const CoreFoundation::Number&, const AXCodingPath&);
template unsigned long long numberValue<unsigned long long>(const CoreFoundation::Number&, const AXCodingPath&);
template float numberValue<float>(const CoreFoundation::Number&, const AXCodingPath&);
template double numberValue<double>(const CoreFoundation::Number&, const AXCodingPath&);

CoreFoundation::Number numberObject(std::int8_t value) { return CoreFoundation::Number::int8(value); }
CoreFoundation::Number numberObject(std::int16_t value) { return CoreFoundation::Number::int16(value); }
CoreFoundation::Number numberObject(std::int32_t value) { return CoreFoundation::Number::int32(value); }
CoreFoundation::Number numberObject(long value) { return CoreFoundation::Number::int64(value); }
CoreFoundation::Number numberObject(long long value) { return CoreFoundation::Number::int64(value); }
CoreFoundation::Number numberObject(std::uint8_t value) { return CoreFoundation::Number::uint8(value); }
CoreFoundation::Number numberObject(std::uint16_t value) { return CoreFoundation::Number::uint16(value); }
CoreFoundation::Number numberObject(std::uint32_t value) { return CoreFoundation::Number::uint32(value); }
CoreFoundation::Number numberObject(unsigned long value) { return CoreFoundation::Number::uint64(value); }
CoreFoundation::Number numberObject(unsigned long long value) { return CoreFoundation::Number::uint64(value); }
CoreFoundation::Number numberObject(float value) { return CoreFoundation::Number::float32(value); }
CoreFoundation::Number numberObject(double value) { return CoreFoundation::Number::float64(value); }

PropertyList writeAXValue(AXValueType type, const void* value, const std::any& original, const std::string& description,
                          const AXCodingPath& path) {
  auto created = ApplicationServices::AXValueCreate(type, value);
  if (!created) {
    throw EncodingError::invalidValue(original, description,
                                      {path(), "AXValue couldn't be created from the given value", nullptr});
  }
  return std::move(*created);
}

void readAXValue(const PropertyList& object, AXValueType type, const char* name, void* value,
                 const AXCodingPath& path) {
  auto id = CoreFoundation::CFGetTypeID(object);
  if (id != ApplicationServices::AXValueGetTypeID()) {
    typeMismatch(object, fmt::format("An AXValue was expected, but a CFTypeID {} was found", id), path);
  }
  if (!ApplicationServices::AXValueGetValue(object, type, value)) {
    corrupt(fmt::format("A {} was expected within the hosting AXValue, but a {} was found", name,
                        kindName(ApplicationServices::AXValueGetType(object))),
            path);
  }
}

AXCodingPath member(const AXCodingPath& parent, std::int64_t index) {
  return [&parent, index] {
    auto path = parent();
    path.push_back(CodingIndex(index).codingKey());
    return path;
  };
}

AXCodingPath member(const AXCodingPath& parent, const std::string& key) {
  return [&parent, &key] {
    auto path = parent();
    path.push_back(CodingIndex(key).codingKey());
    return path;
  };
}

void refusedRawValue(const std::string& rawDescription, const std::string& typeName, const TypeNameInfo& rawType,
                     const AXCodingPath& path) {
  throw DecodingError::valueNotFound(
      rawType, {path(), "The underlying RawValue '" + rawDescription + "' produced a nil " + typeName, nullptr});
}

}  // namespace ax_codec

namespace {

template <class O>
std::shared_ptr<const O> readTyped(const PropertyList& object, CoreFoundation::CFTypeID type, const char* text,
                                   const AXCodingPath& path) {
  const auto& typed = ax_codec::readObject(object, type, text, path);
  return std::dynamic_pointer_cast<const O>(typed.shared());
}

std::string describePoint(const Foundation::CGPoint& point) { return fmt::format("({}, {})", point.x, point.y); }
std::string describeSize(const Foundation::CGSize& size) { return fmt::format("({}, {})", size.width, size.height); }

}  // namespace

std::shared_ptr<const CoreFoundation::CFAttributedString>
AXCodable<std::shared_ptr<const CoreFoundation::CFAttributedString>>::deserializeForAX(const PropertyList& object,
                                                                                       const AXCodingPath& path) {
  return readTyped<CoreFoundation::CFAttributedString>(object, CoreFoundation::CFAttributedStringGetTypeID(),
                                                       "A CFAttributedString was expected, but a CFTypeID {} was found",
                                                       path);
}

std::shared_ptr<const ApplicationServices::AXTextMarker>
AXCodable<std::shared_ptr<const ApplicationServices::AXTextMarker>>::deserializeForAX(const PropertyList& object,
                                                                                      const AXCodingPath& path) {
  return readTyped<ApplicationServices::AXTextMarker>(object, ApplicationServices::AXTextMarkerGetTypeID(),
                                                      "A AXTextMarker was expected but a CFTypeID {} was found", path);
}

std::shared_ptr<const ApplicationServices::AXTextMarkerRange>
AXCodable<std::shared_ptr<const ApplicationServices::AXTextMarkerRange>>::deserializeForAX(const PropertyList& object,
                                                                                           const AXCodingPath& path) {
  return readTyped<ApplicationServices::AXTextMarkerRange>(
      object, ApplicationServices::AXTextMarkerRangeGetTypeID(),
      "A AXTextMarkerRange was expected but a CFTypeID {} was found", path);
}

PropertyList AXCodable<AXUIElement>::serializeForAX(const AXUIElement& value, const AXCodingPath&) {
  return ApplicationServices::elementObject(value.reference());
}

AXUIElement AXCodable<AXUIElement>::deserializeForAX(const PropertyList& object, const AXCodingPath& path) {
  const auto& typed = ax_codec::readObject(object, ApplicationServices::AXUIElementGetTypeID(),
                                           "A AXUIElement was expected but a CFTypeID {} was found", path);
  return AXUIElement(typed.as<ApplicationServices::AXUIElementObject>()->value());
}

PropertyList AXCodable<Foundation::CGPoint>::serializeForAX(const Foundation::CGPoint& value,
                                                            const AXCodingPath& path) {
  return ax_codec::writeAXValue(ApplicationServices::kAXValueTypeCGPoint, &value, value, describePoint(value), path);
}
Foundation::CGPoint AXCodable<Foundation::CGPoint>::deserializeForAX(const PropertyList& object,
                                                                     const AXCodingPath& path) {
  Foundation::CGPoint value;
  ax_codec::readAXValue(object, ApplicationServices::kAXValueTypeCGPoint, "CGPoint", &value, path);
  return value;
}

PropertyList AXCodable<Foundation::CGSize>::serializeForAX(const Foundation::CGSize& value, const AXCodingPath& path) {
  return ax_codec::writeAXValue(ApplicationServices::kAXValueTypeCGSize, &value, value, describeSize(value), path);
}
Foundation::CGSize AXCodable<Foundation::CGSize>::deserializeForAX(const PropertyList& object,
                                                                   const AXCodingPath& path) {
  Foundation::CGSize value;
  ax_codec::readAXValue(object, ApplicationServices::kAXValueTypeCGSize, "CGSize", &value, path);
  return value;
}

PropertyList AXCodable<Foundation::CGRect>::serializeForAX(const Foundation::CGRect& value, const AXCodingPath& path) {
  return ax_codec::writeAXValue(ApplicationServices::kAXValueTypeCGRect, &value, value,
                                "(" + describePoint(value.origin) + ", " + describeSize(value.size) + ")", path);
}
Foundation::CGRect AXCodable<Foundation::CGRect>::deserializeForAX(const PropertyList& object,
                                                                   const AXCodingPath& path) {
  Foundation::CGRect value;
  ax_codec::readAXValue(object, ApplicationServices::kAXValueTypeCGRect, "CGRect", &value, path);
  return value;
}

PropertyList AXCodable<Foundation::CFRange>::serializeForAX(const Foundation::CFRange& value,
                                                            const AXCodingPath& path) {
  return ax_codec::writeAXValue(ApplicationServices::kAXValueTypeCFRange, &value, value,
                                fmt::format("CFRange(location: {}, length: {})", value.location, value.length), path);
}
Foundation::CFRange AXCodable<Foundation::CFRange>::deserializeForAX(const PropertyList& object,
                                                                     const AXCodingPath& path) {
  Foundation::CFRange value;
  ax_codec::readAXValue(object, ApplicationServices::kAXValueTypeCFRange, "CFRange", &value, path);
  return value;
}

PropertyList AXCodable<AXIntegerRange>::serializeForAX(const AXIntegerRange& value, const AXCodingPath& path) {
  std::int64_t length = 0;
  Foundation::CFRange range{value.lowerBound, 0};
  // A range longer than a character range can say has no such form.
  if (__builtin_sub_overflow(value.upperBound, value.lowerBound, &length) || length < 0) {
    throw EncodingError::invalidValue(range, fmt::format("{}..<{}", value.lowerBound, value.upperBound),
                                      {path(), "AXValue couldn't be created from the given value", nullptr});
  }
  range.length = length;
  return ax_codec::writeAXValue(ApplicationServices::kAXValueTypeCFRange, &range, range,
                                fmt::format("CFRange(location: {}, length: {})", range.location, range.length), path);
}
AXIntegerRange AXCodable<AXIntegerRange>::deserializeForAX(const PropertyList& object, const AXCodingPath& path) {
  auto range = AXCodable<Foundation::CFRange>::deserializeForAX(object, path);
  std::int64_t upper = 0;
  if (range.length < 0 || __builtin_add_overflow(range.location, range.length, &upper)) {
    throw DecodingError::dataCorrupted(
        {path(),
         fmt::format("The CFRange(location: {}, length: {}) has no integer range", range.location, range.length),
         nullptr});
  }
  return {range.location, upper};
}

PropertyList AXCodable<ApplicationServices::AXError>::serializeForAX(ApplicationServices::AXError value,
                                                                     const AXCodingPath& path) {
  return ax_codec::writeAXValue(ApplicationServices::kAXValueTypeAXError, &value, value,
                                std::to_string(static_cast<std::int32_t>(value)), path);
}
ApplicationServices::AXError AXCodable<ApplicationServices::AXError>::deserializeForAX(const PropertyList& object,
                                                                                       const AXCodingPath& path) {
  ApplicationServices::AXError value = ApplicationServices::kAXErrorSuccess;
  ax_codec::readAXValue(object, ApplicationServices::kAXValueTypeAXError, "AXError", &value, path);
  return value;
}

}  // namespace tolvane

namespace tolvane {

PropertyList AXCodable<AXUIElement::Orientation>::serializeForAX(AXUIElement::Orientation value, const AXCodingPath&) {
  switch (value) {
    case AXUIElement::Orientation::horizontal:
      return "AXHorizontalOrientation";
    case AXUIElement::Orientation::vertical:
      return "AXVerticalOrientation";
    case AXUIElement::Orientation::unknown:
      break;
  }
  return "AXUnknownOrientation";
}

AXUIElement::Orientation AXCodable<AXUIElement::Orientation>::deserializeForAX(const PropertyList& object,
                                                                               const AXCodingPath& path) {
  auto text = ax_codec::readString(object, path);
  if (text == "AXHorizontalOrientation") return AXUIElement::Orientation::horizontal;
  if (text == "AXVerticalOrientation") return AXUIElement::Orientation::vertical;
  if (text == "AXUnknownOrientation") return AXUIElement::Orientation::unknown;
  throw DecodingError::dataCorrupted(
      {path(), "The constant value '" + text + "' was not recognized as a valid orientation value.", nullptr});
}

PropertyList AXCodable<AXUIElement::TableIndex>::serializeForAX(const AXUIElement::TableIndex& value,
                                                                const AXCodingPath&) {
  return PropertyList::Array{CoreFoundation::Number::int64(value.column), CoreFoundation::Number::int64(value.row)};
}

AXUIElement::TableIndex AXCodable<AXUIElement::TableIndex>::deserializeForAX(const PropertyList& object,
                                                                             const AXCodingPath& path) {
  auto list = AXCodable<std::vector<std::int64_t>>::deserializeForAX(object, path);
  if (list.size() == 1) return {0, list[0]};
  if (list.size() == 2) return {list[0], list[1]};
  if (list.empty()) return {};
  throw DecodingError::dataCorrupted({path(), "The Array<Int> couldn't be transformed into TableIndex", nullptr});
}

}  // namespace tolvane
