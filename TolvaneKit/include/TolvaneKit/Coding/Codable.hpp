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

std::string decimalText(long long value);
std::optional<long long> integerFromKey(std::string_view text);
}  // namespace coding_detail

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
    auto raw = coding_adl::callRawValue(value);
    encoder.singleValueContainer().encode(raw);
  } else if constexpr (IsOptional<T>::value) {
    if (value) {
      encoder.singleValueContainer().encode(*value);
    } else {
      encoder.singleValueContainer().encodeNil();
    }
  } else if constexpr (IsSequence<T>::value || IsSet<T>::value) {
    auto container = encoder.unkeyedContainer();
    container.reserve(value.size());
    for (const auto& element : value) container.encode(element);
  } else if constexpr (IsMap<T>::value) {
    using Key = typename T::key_type;
    if constexpr (std::same_as<Key, std::string>) {
      auto container = encoder.container();
      for (const auto& [key, element] : value) {
        container.encode(element, CodingKeyRef(key, std::nullopt, "_DictionaryCodingKey"));
      }
    } else if constexpr (std::is_integral_v<Key> && !std::same_as<Key, bool>) {
      auto container = encoder.container();
      for (const auto& [key, element] : value) {
        std::string text = decimalText(static_cast<long long>(key));
        container.encode(element, CodingKeyRef(text, static_cast<std::int64_t>(key), "_DictionaryCodingKey"));
      }
    } else {
      // Other keys: the platform's alternating key, value array.
      auto container = encoder.unkeyedContainer();
      for (const auto& [key, element] : value) {
        container.encode(key);
        container.encode(element);
      }
    }
  } else if constexpr (Described<T>) {
    auto container = encoder.container();
    container.reserve(boost::mp11::mp_size<Members<T>>::value);
    boost::mp11::mp_for_each<Members<T>>([&](auto member) {
      const auto& field = value.*member.pointer;
      CodingKeyRef key(coding_adl::callCodingKeyFor<T>(member.name));
      if constexpr (IsOptional<std::remove_cvref_t<decltype(field)>>::value) {
        container.encodeIfPresent(field, key);
      } else {
        container.encode(field, key);
      }
    });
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
    using Raw = std::remove_cvref_t<decltype(coding_adl::callRawValue(std::declval<T>()))>;
    using Stored = std::conditional_t<std::is_convertible_v<Raw, std::string_view>, std::string, Raw>;
    auto& container = decoder.singleValueContainer();
    Stored raw = container.template decode<Stored>();
    if (auto value = coding_adl::callFromRawValue<T>(raw)) return *value;
    std::string text;
    if constexpr (std::same_as<Stored, std::string>) {
      text = raw;
    } else {
      text = decimalText(static_cast<long long>(raw));
    }
    throw DecodingError::dataCorrupted({decoder.codingPath(),
                                        "Cannot initialize " + tolvane::typeName<T>() + " from invalid " +
                                            tolvane::typeName<Stored>() + " value " + text,
                                        nullptr});
  } else if constexpr (IsOptional<T>::value) {
    auto& container = decoder.singleValueContainer();
    if (container.decodeNil()) return std::nullopt;
    return container.template decode<typename T::value_type>();
  } else if constexpr (IsSequence<T>::value || IsSet<T>::value) {
    T result;
    auto container = decoder.unkeyedContainer();
    if constexpr (requires { result.reserve(std::size_t{}); }) {
      if (auto count = container.count()) result.reserve(static_cast<std::size_t>(*count));
    }
    while (!container.isAtEnd()) {
      if constexpr (IsSet<T>::value) {
        result.insert(container.template decode<typename T::value_type>());
      } else {
        result.push_back(container.template decode<typename T::value_type>());
      }
    }
    return result;
  } else if constexpr (IsMap<T>::value) {
    using Key = typename T::key_type;
    using Element = typename T::mapped_type;
    T result;
    if constexpr (std::same_as<Key, std::string>) {
      auto container = decoder.container();
      for (const auto& key : container.allKeys()) {
        result.insert_or_assign(
            key, container.template decode<Element>(CodingKeyRef(key, std::nullopt, "_DictionaryCodingKey")));
      }
    } else if constexpr (std::is_integral_v<Key> && !std::same_as<Key, bool>) {
      auto container = decoder.container();
      for (const auto& key : container.allKeys()) {
        auto number = integerFromKey(key);
        if (!number || static_cast<long long>(static_cast<Key>(*number)) != *number) {
          auto path = container.codingPath();
          path.emplace_back(key, std::nullopt, "_DictionaryCodingKey");
          throw DecodingError::typeMismatch(
              typeNameInfo<Key>(), {std::move(path), "Expected Int key but found String key instead.", nullptr});
        }
        result.insert_or_assign(static_cast<Key>(*number),
                                container.template decode<Element>(
                                    CodingKeyRef(key, static_cast<std::int64_t>(*number), "_DictionaryCodingKey")));
      }
    } else {
      auto container = decoder.unkeyedContainer();
      while (!container.isAtEnd()) {
        Key key = container.template decode<Key>();
        if (container.isAtEnd()) {
          throw DecodingError::dataCorrupted(
              {container.codingPath(), "Expected an even number of elements in the array", nullptr});
        }
        result.insert_or_assign(std::move(key), container.template decode<Element>());
      }
    }
    return result;
  } else if constexpr (Described<T>) {
    static_assert(std::is_default_constructible_v<T>, "a described record is decoded into a default-made value");
    T result{};
    auto container = decoder.container();
    boost::mp11::mp_for_each<Members<T>>([&](auto member) {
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
      } else if constexpr (IsOptional<Field>::value) {
        field = container.template decodeIfPresent<typename Field::value_type>(key);
      } else {
        field = container.template decode<Field>(key);
      }
    });
    return result;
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
