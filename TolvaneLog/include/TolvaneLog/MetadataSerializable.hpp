#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "CoreFoundation/PropertyList.hpp"
#include "Foundation/Data.hpp"
#include "Foundation/Date.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/Geometry.hpp"
#include "Foundation/URL.hpp"
#include "Foundation/UUID.hpp"
#include "TolvaneKit/Values/OrderedDictionary.hpp"
#include "TolvaneLog/Message.hpp"

namespace tolvane::Log {

using CoreFoundation::PropertyList;

// How a value of type T becomes a property-list object for log metadata.
// Specialise it, or give the type a member
// `PropertyList serializeForLogMetadata(bool redact) const`. With `redact`
// set, text that may carry personal data goes through the shared redactor.
// A conversion that fails throws; collections pass their element's error on.
template <class T, class Enable = void>
struct MetadataSerialization;

template <class T>
concept MetadataSerializable = requires(const T& value, bool redact) {
  { MetadataSerialization<std::remove_cvref_t<T>>::serialize(value, redact) } -> std::same_as<PropertyList>;
};

template <MetadataSerializable T>
PropertyList serializeForLogMetadata(const T& value, bool redact) {
  return MetadataSerialization<std::remove_cvref_t<T>>::serialize(value, redact);
}

// Types that convert themselves (errors, `Metadata`, records of other modules).
template <class T>
requires requires(const T& value, bool redact) {
  { value.serializeForLogMetadata(redact) } -> std::same_as<PropertyList>;
}
struct MetadataSerialization<T> {
  static PropertyList serialize(const T& value, bool redact) { return value.serializeForLogMetadata(redact); }
};

// The two forms a type may choose by declaring `using LogMetadataForm = ...;`:
// its raw value's form (the type has `rawValue()`), or its text description
// (the type has `description()`; the flag is ignored).
struct RawValueMetadataForm {};
struct DescriptionMetadataForm {};

template <class T>
requires std::same_as<typename T::LogMetadataForm, RawValueMetadataForm>
struct MetadataSerialization<T> {
  static PropertyList serialize(const T& value, bool redact) {
    return serializeForLogMetadata(value.rawValue(), redact);
  }
};
template <class T>
requires std::same_as<typename T::LogMetadataForm, DescriptionMetadataForm>
struct MetadataSerialization<T> {
  static PropertyList serialize(const T& value, bool) { return PropertyList(std::string(value.description())); }
};

// The texts of the value types; see the cpp for the rules.
PropertyList metadataText(std::string_view text, bool redact);
PropertyList metadataStaticText(const char* text, bool redact);
PropertyList metadataForm(const Foundation::URL& url, bool redact);
PropertyList metadataForm(const Foundation::CGPoint& point);
PropertyList metadataForm(const Foundation::CGSize& size);
PropertyList metadataForm(const Foundation::CGRect& rect);
PropertyList metadataForm(const Foundation::NSEdgeInsets& insets);
PropertyList metadataForm(const Foundation::NSRange& range);
// The error form of any error: a `TolvaneError`'s report, a cancellation's
// text, or the platform error report of its platform form. Never fails.
PropertyList errorMetadataForm(const Foundation::Error& error, bool redact);
// Writes a 64-bit float in its shortest round-trip form, with ".0" after an
// integral value: "10.0", "20.5", "1e-05".
std::string shortestDescription(double value);

template <>
struct MetadataSerialization<bool> {
  static PropertyList serialize(bool value, bool) { return PropertyList(std::string(value ? "true" : "false")); }
};
template <>
struct MetadataSerialization<std::string> {
  static PropertyList serialize(const std::string& value, bool redact) { return metadataText(value, redact); }
};
template <>
struct MetadataSerialization<std::string_view> {
  static PropertyList serialize(std::string_view value, bool redact) { return metadataText(value, redact); }
};
template <>
struct MetadataSerialization<const char*> {
  static PropertyList serialize(const char* value, bool redact) { return metadataStaticText(value, redact); }
};
template <>
struct MetadataSerialization<Message> {
  static PropertyList serialize(const Message& value, bool redact) { return PropertyList(value.formatted(redact)); }
};
template <>
struct MetadataSerialization<Foundation::UUID> {
  static PropertyList serialize(const Foundation::UUID& value, bool) { return PropertyList(value.uuidString()); }
};
template <>
struct MetadataSerialization<Foundation::Data> {
  static PropertyList serialize(const Foundation::Data& value, bool) {
    return PropertyList(value.base64EncodedString());
  }
};
template <>
struct MetadataSerialization<Foundation::Date> {
  static PropertyList serialize(Foundation::Date value, bool) { return PropertyList(value); }
};
template <>
struct MetadataSerialization<Foundation::URL> {
  static PropertyList serialize(const Foundation::URL& value, bool redact) { return metadataForm(value, redact); }
};
template <class T>
requires(std::same_as<T, Foundation::CGPoint> || std::same_as<T, Foundation::CGSize> ||
         std::same_as<T, Foundation::CGRect> || std::same_as<T, Foundation::NSEdgeInsets> ||
         std::same_as<T, Foundation::NSRange>) struct MetadataSerialization<T> {
  static PropertyList serialize(const T& value, bool) { return metadataForm(value); }
};

// Integers keep their width: signed types as char, short, int and long long
// numbers; unsigned ones in the next wider signed storage (the widest keeps
// its unsigned value).
template <std::integral T>
requires(!std::same_as<T, bool>) struct MetadataSerialization<T> {
  static PropertyList serialize(T value, bool) {
    using CoreFoundation::Number;
    using CoreFoundation::NumberType;
    if constexpr (std::is_signed_v<T>) {
      constexpr NumberType kType = sizeof(T) == 1   ? NumberType::sInt8
                                   : sizeof(T) == 2 ? NumberType::sInt16
                                   : sizeof(T) == 4 ? NumberType::sInt32
                                                    : NumberType::sInt64;
      return PropertyList(Number{static_cast<std::int64_t>(value), kType});
    } else if constexpr (sizeof(T) == 8) {
      return PropertyList(Number::uint64(value));
    } else {
      constexpr NumberType kType = sizeof(T) == 1   ? NumberType::sInt16
                                   : sizeof(T) == 2 ? NumberType::sInt32
                                                    : NumberType::sInt64;
      return PropertyList(Number{static_cast<std::int64_t>(value), kType});
    }
  }
};
template <>
struct MetadataSerialization<float> {
  static PropertyList serialize(float value, bool) { return PropertyList(CoreFoundation::Number::float32(value)); }
};
template <>
struct MetadataSerialization<double> {
  static PropertyList serialize(double value, bool) { return PropertyList(CoreFoundation::Number::float64(value)); }
};

// Errors: their report (see ErrorReports.hpp). Held as values as `AnyError`.
template <class T>
requires(std::derived_from<T, Foundation::Error> && !requires(const T& value, bool redact) {
  { value.serializeForLogMetadata(redact) } -> std::same_as<PropertyList>;
}) struct MetadataSerialization<T> {
  static PropertyList serialize(const T& value, bool redact) { return errorMetadataForm(value, redact); }
};
template <>
struct MetadataSerialization<Foundation::AnyError> {
  static PropertyList serialize(const Foundation::AnyError& value, bool redact) {
    return value ? errorMetadataForm(*value, redact) : PropertyList();
  }
};

namespace detail {
template <class Range>
PropertyList metadataArray(const Range& elements, bool redact) {
  PropertyList::Array array;
  array.reserve(elements.size());
  for (const auto& element : elements) array.push_back(serializeForLogMetadata(element, redact));
  return PropertyList(std::move(array));
}
template <class Dictionary>
PropertyList metadataDictionary(const Dictionary& dictionary, bool redact) {
  PropertyList::Dictionary result;
  for (const auto& [key, value] : dictionary) result.insert_or_assign(key, serializeForLogMetadata(value, redact));
  return PropertyList(std::move(result));
}
}  // namespace detail

template <MetadataSerializable T, class Allocator>
struct MetadataSerialization<std::vector<T, Allocator>> {
  static PropertyList serialize(const std::vector<T, Allocator>& value, bool redact) {
    return detail::metadataArray(value, redact);
  }
};
template <MetadataSerializable T, class Compare, class Allocator>
struct MetadataSerialization<std::set<T, Compare, Allocator>> {
  static PropertyList serialize(const std::set<T, Compare, Allocator>& value, bool redact) {
    return detail::metadataArray(value, redact);
  }
};
template <MetadataSerializable T, class Hash, class Equal, class Allocator>
struct MetadataSerialization<std::unordered_set<T, Hash, Equal, Allocator>> {
  static PropertyList serialize(const std::unordered_set<T, Hash, Equal, Allocator>& value, bool redact) {
    return detail::metadataArray(value, redact);
  }
};
template <MetadataSerializable T, class Compare, class Allocator>
struct MetadataSerialization<std::map<std::string, T, Compare, Allocator>> {
  static PropertyList serialize(const std::map<std::string, T, Compare, Allocator>& value, bool redact) {
    return detail::metadataDictionary(value, redact);
  }
};
template <MetadataSerializable T, class Hash, class Equal, class Allocator>
struct MetadataSerialization<std::unordered_map<std::string, T, Hash, Equal, Allocator>> {
  static PropertyList serialize(const std::unordered_map<std::string, T, Hash, Equal, Allocator>& value, bool redact) {
    return detail::metadataDictionary(value, redact);
  }
};
template <MetadataSerializable T, class Hash>
struct MetadataSerialization<OrderedDictionary<std::string, T, Hash>> {
  static PropertyList serialize(const OrderedDictionary<std::string, T, Hash>& value, bool redact) {
    return detail::metadataDictionary(value, redact);
  }
};

// Any metadata value, immutable once made and safe to hand to another thread.
class MetadataValue {
 public:
  template <class T>
  requires(MetadataSerializable<std::decay_t<T>> && !std::same_as<std::decay_t<T>, MetadataValue> &&
           !std::is_array_v<std::remove_cvref_t<T>>) MetadataValue(T&& value)
      : impl_(std::make_shared<const Model<std::decay_t<T>>>(std::forward<T>(value))) {}
  // Text literals are stored as text.
  MetadataValue(const char* text) : MetadataValue(std::string(text)) {}

  PropertyList serializeForLogMetadata(bool redact) const { return impl_->serialize(redact); }

  // Returns the stored value when it has type T, else null.
  template <class T>
  const T* as() const {
    if (impl_->type() != typeid(T)) return nullptr;
    return static_cast<const T*>(impl_->pointer());
  }

 private:
  struct Concept {
    virtual ~Concept() = default;
    virtual PropertyList serialize(bool redact) const = 0;
    virtual const std::type_info& type() const = 0;
    virtual const void* pointer() const = 0;
  };
  template <class T>
  struct Model final : Concept {
    template <class U>
    explicit Model(U&& value) : value(std::forward<U>(value)) {}
    PropertyList serialize(bool redact) const override { return Log::serializeForLogMetadata(value, redact); }
    const std::type_info& type() const override { return typeid(T); }
    const void* pointer() const override { return &value; }
    T value;
  };
  std::shared_ptr<const Concept> impl_;
};

}  // namespace tolvane::Log
