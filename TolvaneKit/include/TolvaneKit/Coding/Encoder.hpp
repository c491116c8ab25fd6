#pragma once

#include <any>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "Foundation/CodingUserInfoKey.hpp"
#include "TolvaneKit/Coding/CodingBox.hpp"
#include "TolvaneKit/Coding/CodingError.hpp"
#include "TolvaneKit/Coding/CodingKey.hpp"
#include "TolvaneKit/Coding/TypeName.hpp"

namespace CoreFoundation {
struct Null;
}

namespace tolvane {

// A coder's user information: where coding strategies live. Values are read
// with `userInfoValue<T>`; an entry of another type reads as absent.
using CodingUserInfo = std::map<Foundation::CodingUserInfoKey, std::any>;

template <class T>
const T* userInfoValue(const CodingUserInfo& userInfo, const Foundation::CodingUserInfoKey& key) {
  auto it = userInfo.find(key);
  return it == userInfo.end() ? nullptr : std::any_cast<T>(&it->second);
}

// The types that a coder may represent itself, before the type's own coding
// rule runs: dates, data, URLs and the null object. A coder that has no form
// of its own for one of them lets the type's rule run.
enum class SpecialCodingType : std::uint8_t { none, date, data, url, null };

template <class T>
inline constexpr SpecialCodingType kSpecialCodingType = SpecialCodingType::none;
template <>
inline constexpr SpecialCodingType kSpecialCodingType<Foundation::Date> = SpecialCodingType::date;
template <>
inline constexpr SpecialCodingType kSpecialCodingType<Foundation::Data> = SpecialCodingType::data;
template <>
inline constexpr SpecialCodingType kSpecialCodingType<Foundation::URL> = SpecialCodingType::url;
template <>
inline constexpr SpecialCodingType kSpecialCodingType<CoreFoundation::Null> = SpecialCodingType::null;

// The values with an entry point of their own in every container, so that a
// coder can keep their storage type. `long` is the platform word (Int),
// `long long` the explicit 64-bit width (Int64).
template <class T>
concept CodingScalar = std::same_as<T, bool> || std::same_as<T, signed char> || std::same_as<T, short> ||
    std::same_as<T, int> || std::same_as<T, long> || std::same_as<T, long long> || std::same_as<T, unsigned char> ||
    std::same_as<T, unsigned short> || std::same_as<T, unsigned int> || std::same_as<T, unsigned long> ||
    std::same_as<T, unsigned long long> || std::same_as<T, float> || std::same_as<T, double>;

// Text values: encoded through the text entry point.
template <class T>
concept CodingText =
    std::same_as<T, std::string> || std::same_as<T, std::string_view> || std::same_as < std::decay_t<T>,
const char* > || std::same_as<std::decay_t<T>, char*>;

class Encoder;

// A value of any other type, erased for the virtual entry points: its address,
// the rule that encodes it, its special kind and an optional configuration.
struct EncodableRef {
  const void* value;
  const void* configuration;
  void (*encodeFunction)(Encoder&, const void* value, const void* configuration);
  SpecialCodingType special;
  TypeNameInfo (*typeNameFunction)();

  // Runs the value's own coding rule.
  void encode(Encoder& encoder) const { encodeFunction(encoder, value, configuration); }
  // Returns the value as its special type (only for the type that `special` names).
  template <class T>
  const T& as() const {
    return *static_cast<const T*>(value);
  }
  TypeNameInfo typeName() const { return typeNameFunction(); }
};

namespace coding {
// The coding rule of a type at one level (defined in Codable.hpp).
template <class T>
void encodeValue(Encoder& encoder, const T& value);
template <class T, class C>
void encodeValue(Encoder& encoder, const T& value, const C& configuration);

template <class T>
EncodableRef encodableRef(const T& value) {
  return EncodableRef{
      &value, nullptr,
      [](Encoder& encoder, const void* v, const void*) { coding::encodeValue(encoder, *static_cast<const T*>(v)); },
      kSpecialCodingType<T>, &TypeName<T>::info};
}
template <class T, class C>
EncodableRef encodableRef(const T& value, const C& configuration) {
  return EncodableRef{&value, &configuration,
                      [](Encoder& encoder, const void* v, const void* c) {
                        coding::encodeValue(encoder, *static_cast<const T*>(v), *static_cast<const C*>(c));
                      },
                      kSpecialCodingType<T>, &TypeName<T>::info};
}
}  // namespace coding

class KeyedEncodingContainer;
class UnkeyedEncodingContainer;
class SuperEncoder;

// The single-value container of one level. Coders implement the entry points;
// callers use `encode(value)`, which picks the right one.
class SingleValueEncodingContainer {
 public:
  virtual ~SingleValueEncodingContainer() = default;

  virtual std::vector<CodingKey> codingPath() const = 0;
  virtual void encodeNil() = 0;
  virtual void encode(bool value) = 0;
  virtual void encode(std::string_view value) = 0;
  virtual void encode(signed char value) = 0;
  virtual void encode(short value) = 0;
  virtual void encode(int value) = 0;
  virtual void encode(long value) = 0;
  virtual void encode(long long value) = 0;
  virtual void encode(unsigned char value) = 0;
  virtual void encode(unsigned short value) = 0;
  virtual void encode(unsigned int value) = 0;
  virtual void encode(unsigned long value) = 0;
  virtual void encode(unsigned long long value) = 0;
  virtual void encode(float value) = 0;
  virtual void encode(double value) = 0;
  // Any other type: a special type the coder represents itself, or the
  // type's own rule at this same level.
  virtual void encodeValue(const EncodableRef& value) = 0;

  template <class T>
  void encode(const T& value) {
    if constexpr (CodingText<T>) {
      encode(std::string_view(value));
    } else {
      encodeValue(coding::encodableRef(value));
    }
  }
  template <class T, class C>
  void encode(const T& value, const C& configuration) {
    encodeValue(coding::encodableRef(value, configuration));
  }
};

// A keyed container as coders implement it (the platform's keyed encoding
// container protocol). Callers use it through `KeyedEncodingContainer`.
class KeyedEncodingContainerProtocol {
 public:
  virtual ~KeyedEncodingContainerProtocol() = default;

  virtual std::vector<CodingKey> codingPath() const = 0;
  // Says how many more values are coming, so that a coder can make room once.
  virtual void reserve(std::size_t count) { (void)count; }
  virtual void encodeNil(CodingKeyRef key) = 0;
  virtual void encode(bool value, CodingKeyRef key) = 0;
  virtual void encode(std::string_view value, CodingKeyRef key) = 0;
  virtual void encode(signed char value, CodingKeyRef key) = 0;
  virtual void encode(short value, CodingKeyRef key) = 0;
  virtual void encode(int value, CodingKeyRef key) = 0;
  virtual void encode(long value, CodingKeyRef key) = 0;
  virtual void encode(long long value, CodingKeyRef key) = 0;
  virtual void encode(unsigned char value, CodingKeyRef key) = 0;
  virtual void encode(unsigned short value, CodingKeyRef key) = 0;
  virtual void encode(unsigned int value, CodingKeyRef key) = 0;
  virtual void encode(unsigned long value, CodingKeyRef key) = 0;
  virtual void encode(unsigned long long value, CodingKeyRef key) = 0;
  virtual void encode(float value, CodingKeyRef key) = 0;
  virtual void encode(double value, CodingKeyRef key) = 0;
  virtual void encodeValue(const EncodableRef& value, CodingKeyRef key) = 0;
  virtual KeyedEncodingContainer nestedContainer(CodingKeyRef key) = 0;
  virtual UnkeyedEncodingContainer nestedUnkeyedContainer(CodingKeyRef key) = 0;
  // The super encoder under the "super" key.
  virtual SuperEncoder superEncoder() = 0;
  virtual SuperEncoder superEncoder(CodingKeyRef key) = 0;
};

// An unkeyed container as coders implement it.
class UnkeyedEncodingContainerProtocol {
 public:
  virtual ~UnkeyedEncodingContainerProtocol() = default;

  virtual std::vector<CodingKey> codingPath() const = 0;
  virtual std::int64_t count() const = 0;
  // Says how many more values are coming, so that a coder can make room once.
  virtual void reserve(std::size_t count) { (void)count; }
  virtual void encodeNil() = 0;
  virtual void encode(bool value) = 0;
  virtual void encode(std::string_view value) = 0;
  virtual void encode(signed char value) = 0;
  virtual void encode(short value) = 0;
  virtual void encode(int value) = 0;
  virtual void encode(long value) = 0;
  virtual void encode(long long value) = 0;
  virtual void encode(unsigned char value) = 0;
  virtual void encode(unsigned short value) = 0;
  virtual void encode(unsigned int value) = 0;
  virtual void encode(unsigned long value) = 0;
  virtual void encode(unsigned long long value) = 0;
  virtual void encode(float value) = 0;
  virtual void encode(double value) = 0;
  virtual void encodeValue(const EncodableRef& value) = 0;
  virtual KeyedEncodingContainer nestedContainer() = 0;
  virtual UnkeyedEncodingContainer nestedUnkeyedContainer() = 0;
  virtual SuperEncoder superEncoder() = 0;
};

// Where a value writes itself: one level of the value being encoded.
class Encoder {
 public:
  virtual ~Encoder() = default;

  virtual std::vector<CodingKey> codingPath() const = 0;
  virtual const CodingUserInfo& userInfo() const = 0;
  // Returns a keyed container for this level. A container that the level
  // cannot give is handed out anyway and fails when it is used.
  virtual KeyedEncodingContainer container() = 0;
  virtual UnkeyedEncodingContainer unkeyedContainer() = 0;
  virtual SingleValueEncodingContainer& singleValueContainer() = 0;
};

inline constexpr std::size_t kContainerBoxSize = 192;
// A super coder is a whole level (a coder's path node, its store).
inline constexpr std::size_t kSuperCoderBoxSize = kContainerBoxSize + 128;

// A keyed encoding container as callers hold it. `encode(value, key)` takes
// any codable value.
class KeyedEncodingContainer {
 public:
  template <class T, class... Args>
  explicit KeyedEncodingContainer(std::in_place_type_t<T> type, Args&&... args)
      : box_(type, std::forward<Args>(args)...) {}

  KeyedEncodingContainerProtocol& container() const { return box_.object(); }
  std::vector<CodingKey> codingPath() const { return container().codingPath(); }

  void reserve(std::size_t count) { container().reserve(count); }
  void encodeNil(CodingKeyRef key) { container().encodeNil(key); }
  template <class T>
  void encode(const T& value, CodingKeyRef key) {
    if constexpr (CodingScalar<T>) {
      container().encode(value, key);
    } else if constexpr (CodingText<T>) {
      container().encode(std::string_view(value), key);
    } else {
      container().encodeValue(coding::encodableRef(value), key);
    }
  }
  template <class T, class C>
  void encode(const T& value, CodingKeyRef key, const C& configuration) {
    container().encodeValue(coding::encodableRef(value, configuration), key);
  }
  // Writes the value when there is one; leaves the key out otherwise.
  template <class T>
  void encodeIfPresent(const std::optional<T>& value, CodingKeyRef key) {
    if (value) encode(*value, key);
  }
  KeyedEncodingContainer nestedContainer(CodingKeyRef key);
  UnkeyedEncodingContainer nestedUnkeyedContainer(CodingKeyRef key);
  SuperEncoder superEncoder();
  SuperEncoder superEncoder(CodingKeyRef key);

 private:
  coding_detail::InlineBox<KeyedEncodingContainerProtocol, kContainerBoxSize> box_;
};

// An unkeyed encoding container as callers hold it.
class UnkeyedEncodingContainer {
 public:
  template <class T, class... Args>
  explicit UnkeyedEncodingContainer(std::in_place_type_t<T> type, Args&&... args)
      : box_(type, std::forward<Args>(args)...) {}

  UnkeyedEncodingContainerProtocol& container() const { return box_.object(); }
  std::vector<CodingKey> codingPath() const { return container().codingPath(); }
  std::int64_t count() const { return container().count(); }

  void reserve(std::size_t count) { container().reserve(count); }
  void encodeNil() { container().encodeNil(); }
  template <class T>
  void encode(const T& value) {
    if constexpr (CodingScalar<T>) {
      container().encode(value);
    } else if constexpr (CodingText<T>) {
      container().encode(std::string_view(value));
    } else {
      container().encodeValue(coding::encodableRef(value));
    }
  }
  template <class T, class C>
  void encode(const T& value, const C& configuration) {
    container().encodeValue(coding::encodableRef(value, configuration));
  }
  KeyedEncodingContainer nestedContainer();
  UnkeyedEncodingContainer nestedUnkeyedContainer();
  SuperEncoder superEncoder();

 private:
  coding_detail::InlineBox<UnkeyedEncodingContainerProtocol, kContainerBoxSize> box_;
};

// A super encoder as callers hold it: an encoder whose result lands in the
// container that gave it.
class SuperEncoder {
 public:
  template <class T, class... Args>
  explicit SuperEncoder(std::in_place_type_t<T> type, Args&&... args) : box_(type, std::forward<Args>(args)...) {}

  Encoder& encoder() const { return box_.object(); }
  operator Encoder&() const { return box_.object(); }

 private:
  coding_detail::InlineBox<Encoder, kSuperCoderBoxSize> box_;
};

inline KeyedEncodingContainer KeyedEncodingContainer::nestedContainer(CodingKeyRef key) {
  return container().nestedContainer(key);
}
inline UnkeyedEncodingContainer KeyedEncodingContainer::nestedUnkeyedContainer(CodingKeyRef key) {
  return container().nestedUnkeyedContainer(key);
}
inline SuperEncoder KeyedEncodingContainer::superEncoder() { return container().superEncoder(); }
inline SuperEncoder KeyedEncodingContainer::superEncoder(CodingKeyRef key) { return container().superEncoder(key); }
inline KeyedEncodingContainer UnkeyedEncodingContainer::nestedContainer() { return container().nestedContainer(); }
inline UnkeyedEncodingContainer UnkeyedEncodingContainer::nestedUnkeyedContainer() {
  return container().nestedUnkeyedContainer();
}
inline SuperEncoder UnkeyedEncodingContainer::superEncoder() { return container().superEncoder(); }

}  // namespace tolvane
