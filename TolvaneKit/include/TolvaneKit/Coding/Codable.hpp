#pragma once

// The coding rules of every type: scalars and text through the containers'
// own entry points, then a rule a type defines beside itself, raw-value
// enumerations, optionals, sequences, dictionaries and described records.
// See docs/architecture.md, "Coding", for how to make a type codable.

#include <array>
#include <boost/describe.hpp>
#include <boost/mp11/algorithm.hpp>
#include <charconv>
#include <concepts>
#include <deque>
#include <limits>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "CoreFoundation/PropertyList.hpp"
#include "Foundation/Data.hpp"
#include "Foundation/Date.hpp"
#include "Foundation/Geometry.hpp"
#include "Foundation/URL.hpp"
#include "Foundation/UUID.hpp"
#include "TolvaneKit/Coding/Decoder.hpp"
#include "TolvaneKit/Coding/Encoder.hpp"

namespace tolvane {

namespace coding_adl {
// Poison pills: only functions found by argument-dependent lookup count.
void encode() = delete;
void decode() = delete;
void rawValue() = delete;
void fromRawValue() = delete;
void codingKeyFor() = delete;
void codingDefaults() = delete;

// A type with its own coding rule: `void encode(tolvane::Encoder&, const T&)`
// and `T decode(tolvane::Decoder&, tolvane::Tag<T>)` beside the type.
template <class T>
concept CustomEncodable = requires(Encoder& encoder, const T& value) {
  encode(encoder, value);
};
template <class T>
concept CustomDecodable = requires(Decoder& decoder) {
  { decode(decoder, Tag<T>{}) } -> std::same_as<T>;
};
template <class T, class C>
concept ConfigurationEncodable = requires(Encoder& encoder, const T& value, const C& configuration) {
  encode(encoder, value, configuration);
};
template <class T, class C>
concept ConfigurationDecodable = requires(Decoder& decoder, const C& configuration) {
  { decode(decoder, Tag<T>{}, configuration) } -> std::same_as<T>;
};

// A raw-value enumeration: `rawValue(E)` and `std::optional<E> fromRawValue(Tag<E>, Raw)`.
template <class E>
concept RawValueEnum = std::is_enum_v<E> && requires(E value) {
  rawValue(value);
  { fromRawValue(Tag<E>{}, rawValue(value)) } -> std::same_as<std::optional<E>>;
};

template <class T>
concept HasCodingKeyNames = requires(std::string_view field) {
  { codingKeyFor(Tag<T>{}, field) } -> std::convertible_to<std::string_view>;
};
template <class T>
concept HasCodingDefaults = requires {
  codingDefaults(Tag<T>{});
};

template <class T>
auto callRawValue(const T& value) {
  return rawValue(value);
}
template <class T, class R>
std::optional<T> callFromRawValue(const R& raw) {
  return fromRawValue(Tag<T>{}, raw);
}
template <class T>
std::string_view callCodingKeyFor(std::string_view field) {
  if constexpr (HasCodingKeyNames<T>) {
    return codingKeyFor(Tag<T>{}, field);
  } else {
    return field;
  }
}
template <class A, class B>
constexpr bool sameMember(A a, B b) {
  if constexpr (std::is_same_v<A, B>) {
    return a == b;
  } else {
    return false;
  }
}
// Whether a record declares the field as defaulted, by
// `constexpr auto codingDefaults(tolvane::Tag<T>) { return std::tuple{&T::field, ...}; }`.
template <class T, class P>
constexpr bool isDefaulted(P member) {
  if constexpr (HasCodingDefaults<T>) {
    bool found = false;
    std::apply([&](auto... defaulted) { ((found = found || sameMember(defaulted, member)), ...); },
               codingDefaults(Tag<T>{}));
    return found;
  } else {
    return false;
  }
}
}  // namespace coding_adl

namespace coding_detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsSequence : std::false_type {};
template <class T, class A>
struct IsSequence<std::vector<T, A>> : std::true_type {};
template <class T, class A>
struct IsSequence<std::deque<T, A>> : std::true_type {};
template <class T, class A>
struct IsSequence<std::list<T, A>> : std::true_type {};

template <class T>
struct IsSet : std::false_type {};
template <class T, class C, class A>
struct IsSet<std::set<T, C, A>> : std::true_type {};
template <class T, class H, class E, class A>
struct IsSet<std::unordered_set<T, H, E, A>> : std::true_type {};

template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};
template <class K, class V, class H, class E, class A>
struct IsMap<std::unordered_map<K, V, H, E, A>> : std::true_type {};

template <class T>
concept Described = boost::describe::has_describe_members<T>::value;

template <class T>
using Members = boost::describe::describe_members<T, boost::describe::mod_public | boost::describe::mod_inherited>;

template <class T>
inline constexpr bool kAlwaysFalse = false;

// The decimal text of an integer ("-1", "18446744073709551615").
template <std::integral I>
std::string decimalText(I value) {
  char buffer[24];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// Reads a dictionary key as an integer of type I: decimal digits with an
// optional sign; nothing for other text or a number that does not fit.
template <std::integral I>
std::optional<I> integerFromKey(std::string_view text) {
  I value{};
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  if (first != last && *first == '+') return std::nullopt;
  auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last || first == end) return std::nullopt;
  return value;
}
}  // namespace coding_detail

namespace coding_kinds {

// The coding rule of each kind of type, one function per kind; `encodeValue`
// and `decodeValue` pick one.

template <class T>
void encodeRawValueEnum(Encoder& encoder, const T& value) {
  auto raw = coding_adl::callRawValue(value);
  encoder.singleValueContainer().encode(raw);
}

template <class T>
T decodeRawValueEnum(Decoder& decoder) {
  using Raw = std::remove_cvref_t<decltype(coding_adl::callRawValue(std::declval<T>()))>;
  using Stored = std::conditional_t<std::is_convertible_v<Raw, std::string_view>, std::string, Raw>;
  auto& container = decoder.singleValueContainer();
  Stored raw = container.template decode<Stored>();
  if (auto value = coding_adl::callFromRawValue<T>(raw)) return *value;
  std::string text;
  if constexpr (std::same_as<Stored, std::string>) {
    text = raw;
  } else {
    text = coding_detail::decimalText(raw);
  }
  throw DecodingError::dataCorrupted({decoder.codingPath(),
                                      "Cannot initialize " + tolvane::typeName<T>() + " from invalid " +
                                          tolvane::typeName<Stored>() + " value " + text,
                                      nullptr});
}

template <class T>
void encodeOptional(Encoder& encoder, const std::optional<T>& value) {
  if (value) {
    encoder.singleValueContainer().encode(*value);
  } else {
    encoder.singleValueContainer().encodeNil();
  }
}

template <class T>
T decodeOptional(Decoder& decoder) {
  auto& container = decoder.singleValueContainer();
  if (container.decodeNil()) return std::nullopt;
  return container.template decode<typename T::value_type>();
}

// Sequences and sets: an array.
template <class T>
void encodeSequence(Encoder& encoder, const T& value) {
  auto container = encoder.unkeyedContainer();
  container.reserve(value.size());
  for (const auto& element : value) container.encode(element);
}

template <class T>
T decodeSequence(Decoder& decoder) {
  T result;
  auto container = decoder.unkeyedContainer();
  if constexpr (requires { result.reserve(std::size_t{}); }) {
    if (auto count = container.count()) result.reserve(static_cast<std::size_t>(*count));
  }
  while (!container.isAtEnd()) {
    if constexpr (coding_detail::IsSet<T>::value) {
      result.insert(container.template decode<typename T::value_type>());
    } else {
      result.push_back(container.template decode<typename T::value_type>());
    }
  }
  return result;
}

// Dictionaries with text keys: a keyed container.
template <class T>
void encodeTextKeyedMap(Encoder& encoder, const T& value) {
  auto container = encoder.container();
  for (const auto& [key, element] : value) {
    container.encode(element, CodingKeyRef(key, std::nullopt, "_DictionaryCodingKey"));
  }
}

template <class T>
T decodeTextKeyedMap(Decoder& decoder) {
  T result;
  auto container = decoder.container();
  for (const auto& key : container.allKeys()) {
    result.insert_or_assign(key, container.template decode<typename T::mapped_type>(
                                     CodingKeyRef(key, std::nullopt, "_DictionaryCodingKey")));
  }
  return result;
}

// Returns the integer value of a key, when it fits the platform's Int.
template <class Key>
std::optional<std::int64_t> keyIntValue(Key key) {
  if constexpr (std::is_unsigned_v<Key>) {
    if (static_cast<std::uint64_t>(key) > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
  }
  return static_cast<std::int64_t>(key);
}

// Dictionaries with integer keys: a keyed container whose keys are the
// numbers' decimal text.
template <class T>
void encodeIntegerKeyedMap(Encoder& encoder, const T& value) {
  auto container = encoder.container();
  for (const auto& [key, element] : value) {
    std::string text = coding_detail::decimalText(key);
    container.encode(element, CodingKeyRef(text, keyIntValue(key), "_DictionaryCodingKey"));
  }
}

template <class T>
T decodeIntegerKeyedMap(Decoder& decoder) {
  using Key = typename T::key_type;
  T result;
  auto container = decoder.container();
  for (const auto& key : container.allKeys()) {
    auto number = coding_detail::integerFromKey<Key>(key);
    if (!number) {
      auto path = container.codingPath();
      path.emplace_back(key, std::nullopt, "_DictionaryCodingKey");
      throw DecodingError::typeMismatch(typeNameInfo<Key>(),
                                        {std::move(path), "Expected Int key but found String key instead.", nullptr});
    }
    result.insert_or_assign(*number, container.template decode<typename T::mapped_type>(
                                         CodingKeyRef(key, keyIntValue(*number), "_DictionaryCodingKey")));
  }
  return result;
}

// Dictionaries with other keys: the platform's alternating key, value array.
template <class T>
void encodePairedMap(Encoder& encoder, const T& value) {
  auto container = encoder.unkeyedContainer();
  for (const auto& [key, element] : value) {
    container.encode(key);
    container.encode(element);
  }
}

template <class T>
T decodePairedMap(Decoder& decoder) {
  T result;
  auto container = decoder.unkeyedContainer();
  while (!container.isAtEnd()) {
    auto key = container.template decode<typename T::key_type>();
    if (container.isAtEnd()) {
      throw DecodingError::dataCorrupted(
          {container.codingPath(), "Expected an even number of elements in the array", nullptr});
    }
    result.insert_or_assign(std::move(key), container.template decode<typename T::mapped_type>());
  }
  return result;
}

template <class Key>
concept IntegerKey = std::is_integral_v<Key> && !std::same_as<Key, bool>;

template <class T>
void encodeMap(Encoder& encoder, const T& value) {
  using Key = typename T::key_type;
  if constexpr (std::same_as<Key, std::string>) {
    encodeTextKeyedMap(encoder, value);
  } else if constexpr (IntegerKey<Key>) {
    encodeIntegerKeyedMap(encoder, value);
  } else {
    encodePairedMap(encoder, value);
  }
}

template <class T>
T decodeMap(Decoder& decoder) {
  using Key = typename T::key_type;
  if constexpr (std::same_as<Key, std::string>) {
    return decodeTextKeyedMap<T>(decoder);
  } else if constexpr (IntegerKey<Key>) {
    return decodeIntegerKeyedMap<T>(decoder);
  } else {
    return decodePairedMap<T>(decoder);
  }
}

// Described records: a keyed container, keys in declared order.
template <class T>
void encodeRecord(Encoder& encoder, const T& value) {
  using coding_detail::Members;
  auto container = encoder.container();
  container.reserve(boost::mp11::mp_size<Members<T>>::value);
  boost::mp11::mp_for_each<Members<T>>([&](auto member) {
    const auto& field = value.*member.pointer;
    CodingKeyRef key(coding_adl::callCodingKeyFor<T>(member.name));
    if constexpr (coding_detail::IsOptional<std::remove_cvref_t<decltype(field)>>::value) {
      container.encodeIfPresent(field, key);
    } else {
      container.encode(field, key);
    }
  });
}

template <class T>
T decodeRecord(Decoder& decoder) {
  static_assert(std::is_default_constructible_v<T>, "a described record is decoded into a default-made value");
  T result{};
  auto container = decoder.container();
  boost::mp11::mp_for_each<coding_detail::Members<T>>([&](auto member) {
    using Descriptor = decltype(member);
    auto& field = result.*Descriptor::pointer;
    using Field = std::remove_cvref_t<decltype(field)>;
    CodingKeyRef key(coding_adl::callCodingKeyFor<T>(Descriptor::name));
    if constexpr (coding_adl::isDefaulted<T>(Descriptor::pointer)) {
      // A defaulted field keeps its initial value when missing or unreadable.
      try {
        if (container.contains(key)) field = container.template decode<Field>(key);
      } catch (const DecodingError&) {
      }
    } else if constexpr (coding_detail::IsOptional<Field>::value) {
      field = container.template decodeIfPresent<typename Field::value_type>(key);
    } else {
      field = container.template decode<Field>(key);
    }
  });
  return result;
}

}  // namespace coding_kinds

namespace coding {

// Encodes `value` by its type's rule into one level.
template <class T>
void encodeValue(Encoder& encoder, const T& value) {
  using namespace coding_detail;
  if constexpr (CodingScalar<T>) {
    encoder.singleValueContainer().encode(value);
  } else if constexpr (CodingText<T>) {
    encoder.singleValueContainer().encode(std::string_view(value));
  } else if constexpr (coding_adl::CustomEncodable<T>) {
    encode(encoder, value);
  } else if constexpr (coding_adl::RawValueEnum<T>) {
    coding_kinds::encodeRawValueEnum(encoder, value);
  } else if constexpr (IsOptional<T>::value) {
    coding_kinds::encodeOptional(encoder, value);
  } else if constexpr (IsSequence<T>::value || IsSet<T>::value) {
    coding_kinds::encodeSequence(encoder, value);
  } else if constexpr (IsMap<T>::value) {
    coding_kinds::encodeMap(encoder, value);
  } else if constexpr (Described<T>) {
    coding_kinds::encodeRecord(encoder, value);
  } else {
    static_assert(kAlwaysFalse<T>,
                  "type is not codable: describe its fields with BOOST_DESCRIBE_STRUCT or define "
                  "encode(tolvane::Encoder&, const T&) beside it");
  }
}

template <class T, class C>
void encodeValue(Encoder& encoder, const T& value, const C& configuration) {
  static_assert(coding_adl::ConfigurationEncodable<T, C>,
                "define encode(tolvane::Encoder&, const T&, const Configuration&) beside the type");
  encode(encoder, value, configuration);
}

// Decodes a value of type T by its type's rule from one level.
template <class T>
T decodeValue(Decoder& decoder, Tag<T>) {
  using namespace coding_detail;
  if constexpr (CodingScalar<T> || std::same_as<T, std::string>) {
    return decoder.singleValueContainer().decode(Tag<T>{});
  } else if constexpr (coding_adl::CustomDecodable<T>) {
    return decode(decoder, Tag<T>{});
  } else if constexpr (coding_adl::RawValueEnum<T>) {
    return coding_kinds::decodeRawValueEnum<T>(decoder);
  } else if constexpr (IsOptional<T>::value) {
    return coding_kinds::decodeOptional<T>(decoder);
  } else if constexpr (IsSequence<T>::value || IsSet<T>::value) {
    return coding_kinds::decodeSequence<T>(decoder);
  } else if constexpr (IsMap<T>::value) {
    return coding_kinds::decodeMap<T>(decoder);
  } else if constexpr (Described<T>) {
    return coding_kinds::decodeRecord<T>(decoder);
  } else {
    static_assert(kAlwaysFalse<T>,
                  "type is not codable: describe its fields with BOOST_DESCRIBE_STRUCT or define "
                  "T decode(tolvane::Decoder&, tolvane::Tag<T>) beside it");
  }
}

template <class T, class C>
T decodeValue(Decoder& decoder, Tag<T>, const C& configuration) {
  static_assert(coding_adl::ConfigurationDecodable<T, C>,
                "define T decode(tolvane::Decoder&, tolvane::Tag<T>, const Configuration&) beside the type");
  return decode(decoder, Tag<T>{}, configuration);
}

}  // namespace coding

// The platform types' own coding rules, used where a coder does not
// represent them itself: a date as its seconds since 2001, data as an array
// of bytes, a URL as a keyed "relative" text, a UUID as its text.
void encode(Encoder& encoder, const Foundation::Date& date);
Foundation::Date decode(Decoder& decoder, Tag<Foundation::Date>);
void encode(Encoder& encoder, const Foundation::Data& data);
Foundation::Data decode(Decoder& decoder, Tag<Foundation::Data>);
void encode(Encoder& encoder, const Foundation::URL& url);
Foundation::URL decode(Decoder& decoder, Tag<Foundation::URL>);
void encode(Encoder& encoder, const Foundation::UUID& uuid);
Foundation::UUID decode(Decoder& decoder, Tag<Foundation::UUID>);
// The null object: nil where the coder has no object of its own for it.
void encode(Encoder& encoder, const CoreFoundation::Null& null);
CoreFoundation::Null decode(Decoder& decoder, Tag<CoreFoundation::Null>);

}  // namespace tolvane

namespace Foundation {

// The platform's coding of a rectangle: a list of two lists, the origin
// [x, y] and then the size [width, height]. Declared beside the coder, so
// that every coded record holding a rectangle codes it this one way (a
// world in another process decodes what this process encodes).
void encode(tolvane::Encoder& encoder, const CGRect& rect);
CGRect decode(tolvane::Decoder& decoder, tolvane::Tag<CGRect>);
constexpr tolvane::TypeNameDeclaration codingTypeName(tolvane::Tag<CGRect>) { return {"CoreFoundation", "CGRect"}; }

}  // namespace Foundation
