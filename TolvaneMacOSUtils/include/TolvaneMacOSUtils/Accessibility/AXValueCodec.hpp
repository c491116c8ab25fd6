#pragma once

// The accessibility value codec: how the system's typed values become the
// objects the accessibility interface exchanges (`serializeForAX`) and back
// (`deserializeForAX`), one `AXCodable<T>` per supported type, with the
// coding path of a failure and the exact texts of its errors.

#include <any>
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "ApplicationServices/AXError.hpp"
#include "ApplicationServices/AXTextMarker.hpp"
#include "ApplicationServices/AXValue.hpp"
#include "ApplicationServices/AccessibilityNames.hpp"
#include "CoreFoundation/CFAttributedString.hpp"
#include "CoreFoundation/PropertyList.hpp"
#include "Foundation/Data.hpp"
#include "Foundation/Date.hpp"
#include "Foundation/Geometry.hpp"
#include "Foundation/URL.hpp"
#include "TolvaneKit/Coding/CodingError.hpp"
#include "TolvaneKit/Coding/CodingIndex.hpp"
#include "TolvaneKit/Coding/CodingKey.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+TableIndex.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement.hpp"

namespace tolvane {

// The coding path of a conversion, computed only when an error is built: a
// conversion that succeeds never makes one. Containers extend it by wrapping
// the caller's computation (held by reference: the caller's outlives the
// member's conversion).
using AXCodingPath = std::function<std::vector<CodingKey>()>;

// Returns the empty path the element operations start with.
const AXCodingPath& emptyAXCodingPath();

// A half-open range of integers; its accessibility form is a character
// range (location = lower bound, length = upper minus lower bound).
struct AXIntegerRange {
  std::int64_t lowerBound = 0;
  std::int64_t upperBound = 0;
  bool operator==(const AXIntegerRange&) const = default;
};

// The conversions of one type; specialised for every supported type.
template <class T, class Enable = void>
struct AXCodable;

// The two capabilities (`AXUIElement.Encodable`, `AXUIElement.Decodable`).
template <class T>
concept AXEncodable = requires(const T& value, const AXCodingPath& path) {
  { AXCodable<T>::serializeForAX(value, path) } -> std::same_as<CoreFoundation::PropertyList>;
};
template <class T>
concept AXDecodable = requires(const CoreFoundation::PropertyList& object, const AXCodingPath& path) {
  { AXCodable<T>::deserializeForAX(object, path) } -> std::same_as<T>;
};

template <class T>
CoreFoundation::PropertyList serializeForAX(const T& value, const AXCodingPath& path) {
  return AXCodable<T>::serializeForAX(value, path);
}
template <class T>
T deserializeForAX(const CoreFoundation::PropertyList& object, const AXCodingPath& path) {
  return AXCodable<T>::deserializeForAX(object, path);
}

namespace ax_codec {

// The readers and writers behind the specialisations (AXValueCodec.cpp).
bool readBool(const CoreFoundation::PropertyList& object, const AXCodingPath& path);
CoreFoundation::Number readNumber(const CoreFoundation::PropertyList& object, const AXCodingPath& path);
std::string readString(const CoreFoundation::PropertyList& object, const AXCodingPath& path);
Foundation::Data readData(const CoreFoundation::PropertyList& object, const AXCodingPath& path);
Foundation::Date readDate(const CoreFoundation::PropertyList& object, const AXCodingPath& path);
Foundation::URL readURL(const CoreFoundation::PropertyList& object, const AXCodingPath& path);
const CoreFoundation::PropertyList::Array& readArray(const CoreFoundation::PropertyList& object,
                                                     const AXCodingPath& path);
const CoreFoundation::PropertyList::Dictionary& readDictionary(const CoreFoundation::PropertyList& object,
                                                               const AXCodingPath& path);
// The typed objects: the object itself when its kind is `type`, else the
// type mismatch whose text names `expected`.
const CoreFoundation::TypedObject& readObject(const CoreFoundation::PropertyList& object, CoreFoundation::CFTypeID type,
                                              const char* text, const AXCodingPath& path);

// The number accessors: whatever number the object holds, as `T`, without a
// range test (an integer wraps, a fraction is cut toward zero). A floating
// value that no 64-bit integer holds (or that is not finite) read as an
// integer, and a finite one beyond `float` read as `float`, are corrupt data.
template <class T>
T numberValue(const CoreFoundation::Number& number, const AXCodingPath& path);
extern template std::int8_t numberValue<std::int8_t>(const CoreFoundation::Number&, const AXCodingPath&);
extern template std::int16_t numberValue<std::int16_t>(const CoreFoundation::Number&, const AXCodingPath&);
extern template std::int32_t numberValue<std::int32_t>(const CoreFoundation::Number&, const AXCodingPath&);
extern template long numberValue<long>(const CoreFoundation::Number&, const AXCodingPath&);
extern template long long numberValue<long long>(const CoreFoundation::Number&, const AXCodingPath&);
extern template std::uint8_t numberValue<std::uint8_t>(const CoreFoundation::Number&, const AXCodingPath&);
extern template std::uint16_t numberValue<std::uint16_t>(const CoreFoundation::Number&, const AXCodingPath&);
extern template std::uint32_t numberValue<std::uint32_t>(const CoreFoundation::Number&, const AXCodingPath&);
extern template unsigned long numberValue<unsigned long>(const CoreFoundation::Number&, const AXCodingPath&);
extern template unsigned long long numberValue<unsigned long long>(const CoreFoundation::Number&, const AXCodingPath&);
extern template float numberValue<float>(const CoreFoundation::Number&, const AXCodingPath&);
extern template double numberValue<double>(const CoreFoundation::Number&, const AXCodingPath&);
CoreFoundation::Number numberObject(std::int8_t value);
CoreFoundation::Number numberObject(std::int16_t value);
CoreFoundation::Number numberObject(std::int32_t value);
CoreFoundation::Number numberObject(long value);
CoreFoundation::Number numberObject(long long value);
CoreFoundation::Number numberObject(std::uint8_t value);
CoreFoundation::Number numberObject(std::uint16_t value);
CoreFoundation::Number numberObject(std::uint32_t value);
CoreFoundation::Number numberObject(unsigned long value);
CoreFoundation::Number numberObject(unsigned long long value);
CoreFoundation::Number numberObject(float value);
CoreFoundation::Number numberObject(double value);

// AXValue-backed kinds: writes through AXValueCreate; reads check the kind
// and copy the value out. `name` is the type's name in the texts.
CoreFoundation::PropertyList writeAXValue(ApplicationServices::AXValueType type, const void* value,
                                          const std::any& original, const std::string& description,
                                          const AXCodingPath& path);
void readAXValue(const CoreFoundation::PropertyList& object, ApplicationServices::AXValueType type, const char* name,
                 void* value, const AXCodingPath& path);

// The path of member `index` or key `key` under `parent`.
AXCodingPath member(const AXCodingPath& parent, std::int64_t index);
AXCodingPath member(const AXCodingPath& parent, const std::string& key);

[[noreturn]] void refusedRawValue(const std::string& rawDescription, const std::string& typeName,
                                  const TypeNameInfo& rawType, const AXCodingPath& path);

template <class T>
concept Number = (std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>) || std::floating_point<T>;

}  // namespace ax_codec

template <>
struct AXCodable<bool> {
  static CoreFoundation::PropertyList serializeForAX(bool value, const AXCodingPath&) { return value; }
  static bool deserializeForAX(const CoreFoundation::PropertyList& object, const AXCodingPath& path) {
    return ax_codec::readBool(object, path);
  }
};

template <class T>
struct AXCodable<T, std::enable_if_t<ax_codec::Number<T>>> {
  static CoreFoundation::PropertyList serializeForAX(T value, const AXCodingPath&) {
    return ax_codec::numberObject(value);
  }
  static T deserializeForAX(const CoreFoundation::PropertyList& object, const AXCodingPath& path) {
    return ax_codec::numberValue<T>(ax_codec::readNumber(object, path), path);
  }
};

template <>
struct AXCodable<std::string> {
  static CoreFoundation::PropertyList serializeForAX(const std::string& value, const AXCodingPath&) { return value; }
  static std::string deserializeForAX(const CoreFoundation::PropertyList& object, const AXCodingPath& path) {
    return ax_codec::readString(object, path);
  }
};

template <>
struct AXCodable<Foundation::Data> {
  static CoreFoundation::PropertyList serializeForAX(const Foundation::Data& value, const AXCodingPath&) {
    return value;
  }
  static Foundation::Data deserializeForAX(const CoreFoundation::PropertyList& object, const AXCodingPath& path) {
    return ax_codec::readData(object, path);
  }
};

template <>
struct AXCodable<Foundation::Date> {
  static CoreFoundation::PropertyList serializeForAX(const Foundation::Date& value, const AXCodingPath&) {
    return value;
  }
  static Foundation::Date deserializeForAX(const CoreFoundation::PropertyList& object, const AXCodingPath& path) {
    return ax_codec::readDate(object, path);
  }
};

template <>
struct AXCodable<Foundation::URL> {
  static CoreFoundation::PropertyList serializeForAX(const Foundation::URL& value, const AXCodingPath&) {
    return value;
  }
  static Foundation::URL deserializeForAX(const CoreFoundation::PropertyList& object, const AXCodingPath& path) {
    return ax_codec::readURL(object, path);
  }
};

// The platform's attributed string and text markers: the object itself.
template <class O>
struct AXObjectCodable {
  static CoreFoundation::PropertyList serializeForAX(const std::shared_ptr<const O>& value, const AXCodingPath&) {
    return CoreFoundation::TypedObject(value);
  }
};

template <>
struct AXCodable<std::shared_ptr<const CoreFoundation::CFAttributedString>>
    : AXObjectCodable<CoreFoundation::CFAttributedString> {
  static std::shared_ptr<const CoreFoundation::CFAttributedString> deserializeForAX(
      const CoreFoundation::PropertyList& object, const AXCodingPath& path);
};
template <>
struct AXCodable<std::shared_ptr<const ApplicationServices::AXTextMarker>>
    : AXObjectCodable<ApplicationServices::AXTextMarker> {
  static std::shared_ptr<const ApplicationServices::AXTextMarker> deserializeForAX(
      const CoreFoundation::PropertyList& object, const AXCodingPath& path);
};
template <>
struct AXCodable<std::shared_ptr<const ApplicationServices::AXTextMarkerRange>>
    : AXObjectCodable<ApplicationServices::AXTextMarkerRange> {
  static std::shared_ptr<const ApplicationServices::AXTextMarkerRange> deserializeForAX(
      const CoreFoundation::PropertyList& object, const AXCodingPath& path);
};

template <>
struct AXCodable<AXUIElement> {
  static CoreFoundation::PropertyList serializeForAX(const AXUIElement& value, const AXCodingPath& path);
  static AXUIElement deserializeForAX(const CoreFoundation::PropertyList& object, const AXCodingPath& path);
};

// The AXValue-backed kinds.
template <>
struct AXCodable<Foundation::CGPoint> {
  static CoreFoundation::PropertyList serializeForAX(const Foundation::CGPoint& value, const AXCodingPath& path);
  static Foundation::CGPoint deserializeForAX(const CoreFoundation::PropertyList& object, const AXCodingPath& path);
};
template <>
struct AXCodable<Foundation::CGSize> {
  static CoreFoundation::PropertyList serializeForAX(const Foundation::CGSize& value, const AXCodingPath& path);
  static Foundation::CGSize deserializeForAX(const CoreFoundation::PropertyList& object, const AXCodingPath& path);
};
template <>
struct AXCodable<Foundation::CGRect> {
  static CoreFoundation::PropertyList serializeForAX(const Foundation::CGRect& value, const AXCodingPath& path);
  static Foundation::CGRect deserializeForAX(const CoreFoundation::PropertyList& object, const AXCodingPath& path);
};
template <>
struct AXCodable<Foundation::CFRange> {
  static CoreFoundation::PropertyList serializeForAX(const Foundation::CFRange& value, const AXCodingPath& path);
  static Foundation::CFRange deserializeForAX(const CoreFoundation::PropertyList& object, const AXCodingPath& path);
};
template <>
struct AXCodable<AXIntegerRange> {
  static CoreFoundation::PropertyList serializeForAX(const AXIntegerRange& value, const AXCodingPath& path);
  static AXIntegerRange deserializeForAX(const CoreFoundation::PropertyList& object, const AXCodingPath& path);
};
template <>
struct AXCodable<ApplicationServices::AXError> {
  static CoreFoundation::PropertyList serializeForAX(ApplicationServices::AXError value, const AXCodingPath& path);
  static ApplicationServices::AXError deserializeForAX(const CoreFoundation::PropertyList& object,
                                                       const AXCodingPath& path);
};

// An orientation is a text: "AXHorizontalOrientation",
// "AXVerticalOrientation" or "AXUnknownOrientation".
template <>
struct AXCodable<AXUIElement::Orientation> {
  static CoreFoundation::PropertyList serializeForAX(AXUIElement::Orientation value, const AXCodingPath& path);
  static AXUIElement::Orientation deserializeForAX(const CoreFoundation::PropertyList& object,
                                                   const AXCodingPath& path);
};

// A table index is an array of two numbers, column then row; read from a
// list of at most two integers.
template <>
struct AXCodable<AXUIElement::TableIndex> {
  static CoreFoundation::PropertyList serializeForAX(const AXUIElement::TableIndex& value, const AXCodingPath& path);
  static AXUIElement::TableIndex deserializeForAX(const CoreFoundation::PropertyList& object, const AXCodingPath& path);
};

template <class E>
struct AXCodable<std::vector<E>> {
  static CoreFoundation::PropertyList serializeForAX(const std::vector<E>& value, const AXCodingPath& path) {
    CoreFoundation::PropertyList::Array array;
    array.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
      array.push_back(AXCodable<E>::serializeForAX(value[i], ax_codec::member(path, static_cast<std::int64_t>(i))));
    }
    return array;
  }
  static std::vector<E> deserializeForAX(const CoreFoundation::PropertyList& object, const AXCodingPath& path) {
    const auto& array = ax_codec::readArray(object, path);
    std::vector<E> result;
    result.reserve(array.size());
    for (std::size_t i = 0; i < array.size(); ++i) {
      result.push_back(AXCodable<E>::deserializeForAX(array[i], ax_codec::member(path, static_cast<std::int64_t>(i))));
    }
    return result;
  }
};

template <class V>
struct AXCodable<std::map<std::string, V>> {
  static CoreFoundation::PropertyList serializeForAX(const std::map<std::string, V>& value, const AXCodingPath& path) {
    CoreFoundation::PropertyList::Dictionary dictionary;
    for (const auto& [key, element] : value) {
      dictionary[key] = AXCodable<V>::serializeForAX(element, ax_codec::member(path, key));
    }
    return dictionary;
  }
  // The model's dictionaries have text keys only, so the platform's
  // non-text key cannot reach this reader.
  static std::map<std::string, V> deserializeForAX(const CoreFoundation::PropertyList& object,
                                                   const AXCodingPath& path) {
    std::map<std::string, V> result;
    for (const auto& [key, element] : ax_codec::readDictionary(object, path)) {
      result[key] = AXCodable<V>::deserializeForAX(element, ax_codec::member(path, key));
    }
    return result;
  }
};

// Raw-value types: written as their raw value; read from one, refused when
// the type gives nothing for it.
template <class T>
concept AXRawValueType = requires(const T& value) {
  typename T::RawValue;
  { value.rawValue } -> std::convertible_to<typename T::RawValue>;
  { T::fromRawValue(std::declval<typename T::RawValue>()) } -> std::same_as<std::optional<T>>;
  { T::kTypeName } -> std::convertible_to<const char*>;
};

template <AXRawValueType T>
struct AXCodable<T> {
  using Raw = typename T::RawValue;
  static CoreFoundation::PropertyList serializeForAX(const T& value, const AXCodingPath& path) {
    return AXCodable<Raw>::serializeForAX(value.rawValue, path);
  }
  static T deserializeForAX(const CoreFoundation::PropertyList& object, const AXCodingPath& path) {
    auto raw = AXCodable<Raw>::deserializeForAX(object, path);
    auto value = T::fromRawValue(raw);
    if (!value) {
      if constexpr (std::is_same_v<Raw, std::string>) {
        ax_codec::refusedRawValue(raw, T::kTypeName, typeNameInfo<Raw>(), path);
      } else {
        ax_codec::refusedRawValue(std::to_string(raw), T::kTypeName, typeNameInfo<Raw>(), path);
      }
    }
    return *value;
  }
};

}  // namespace tolvane
