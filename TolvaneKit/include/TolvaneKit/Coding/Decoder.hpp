#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "TolvaneKit/Coding/Encoder.hpp"

namespace tolvane {

class Decoder;

// A value of any other type to decode, erased for the virtual entry points:
// where the result goes (an empty `std::optional<T>`), the rule that decodes
// it, its special kind, its name for errors and an optional configuration.
struct DecodableRef {
  void* result;
  const void* configuration;
  void (*decodeFunction)(Decoder&, void* result, const void* configuration);
  SpecialCodingType special;
  TypeNameInfo (*typeNameFunction)();

  // Runs the type's own coding rule.
  void decode(Decoder& decoder) const { decodeFunction(decoder, result, configuration); }
  // Stores the value that a coder read itself (only for the type that
  // `special` names).
  template <class T>
  void set(T value) const {
    static_cast<std::optional<T>*>(result)->emplace(std::move(value));
  }
  TypeNameInfo typeName() const { return typeNameFunction(); }
};

namespace coding {
template <class T>
T decodeValue(Decoder& decoder, Tag<T>);
template <class T, class C>
T decodeValue(Decoder& decoder, Tag<T>, const C& configuration);

template <class T>
DecodableRef decodableRef(std::optional<T>& result) {
  return DecodableRef{&result, nullptr,
                      [](Decoder& decoder, void* r, const void*) {
                        static_cast<std::optional<T>*>(r)->emplace(coding::decodeValue(decoder, Tag<T>{}));
                      },
                      kSpecialCodingType<T>, &TypeName<T>::info};
}
template <class T, class C>
DecodableRef decodableRef(std::optional<T>& result, const C& configuration) {
  return DecodableRef{
      &result, &configuration,
      [](Decoder& decoder, void* r, const void* c) {
        static_cast<std::optional<T>*>(r)->emplace(coding::decodeValue(decoder, Tag<T>{}, *static_cast<const C*>(c)));
      },
      kSpecialCodingType<T>, &TypeName<T>::info};
}
}  // namespace coding

class KeyedDecodingContainer;
class UnkeyedDecodingContainer;
class SuperDecoder;

// The single-value container of one level. A failed read leaves it as it
// was, so that it can be read again as another type.
class SingleValueDecodingContainer {
 public:
  virtual ~SingleValueDecodingContainer() = default;

  virtual std::vector<CodingKey> codingPath() const = 0;
  virtual bool decodeNil() = 0;
  virtual bool decode(Tag<bool>) = 0;
  virtual std::string decode(Tag<std::string>) = 0;
  virtual signed char decode(Tag<signed char>) = 0;
  virtual short decode(Tag<short>) = 0;
  virtual int decode(Tag<int>) = 0;
  virtual long decode(Tag<long>) = 0;
  virtual long long decode(Tag<long long>) = 0;
  virtual unsigned char decode(Tag<unsigned char>) = 0;
  virtual unsigned short decode(Tag<unsigned short>) = 0;
  virtual unsigned int decode(Tag<unsigned int>) = 0;
  virtual unsigned long decode(Tag<unsigned long>) = 0;
  virtual unsigned long long decode(Tag<unsigned long long>) = 0;
  virtual float decode(Tag<float>) = 0;
  virtual double decode(Tag<double>) = 0;
  virtual void decodeValue(const DecodableRef& value) = 0;

  template <class T>
  T decode() {
    if constexpr (CodingScalar<T> || std::same_as<T, std::string>) {
      return decode(Tag<T>{});
    } else {
      std::optional<T> result;
      decodeValue(coding::decodableRef(result));
      return std::move(*result);
    }
  }
  template <class T, class C>
  T decode(const C& configuration) {
    std::optional<T> result;
    decodeValue(coding::decodableRef(result, configuration));
    return std::move(*result);
  }
};

// A keyed container as coders implement it (the platform's keyed decoding
// container protocol). Callers use it through `KeyedDecodingContainer`.
class KeyedDecodingContainerProtocol {
 public:
  virtual ~KeyedDecodingContainerProtocol() = default;

  virtual std::vector<CodingKey> codingPath() const = 0;
  // The keys of the container, in the container's own order.
  virtual std::vector<std::string> allKeys() const = 0;
  virtual bool contains(CodingKeyRef key) const = 0;
  virtual bool decodeNil(CodingKeyRef key) = 0;
  // Whether `decodeIfPresent` reads a value: the key is there and not null.
  // Coders may answer in one look-up.
  virtual bool containsValue(CodingKeyRef key) { return contains(key) && !decodeNil(key); }
  virtual bool decode(Tag<bool>, CodingKeyRef key) = 0;
  virtual std::string decode(Tag<std::string>, CodingKeyRef key) = 0;
  virtual signed char decode(Tag<signed char>, CodingKeyRef key) = 0;
  virtual short decode(Tag<short>, CodingKeyRef key) = 0;
  virtual int decode(Tag<int>, CodingKeyRef key) = 0;
  virtual long decode(Tag<long>, CodingKeyRef key) = 0;
  virtual long long decode(Tag<long long>, CodingKeyRef key) = 0;
  virtual unsigned char decode(Tag<unsigned char>, CodingKeyRef key) = 0;
  virtual unsigned short decode(Tag<unsigned short>, CodingKeyRef key) = 0;
  virtual unsigned int decode(Tag<unsigned int>, CodingKeyRef key) = 0;
  virtual unsigned long decode(Tag<unsigned long>, CodingKeyRef key) = 0;
  virtual unsigned long long decode(Tag<unsigned long long>, CodingKeyRef key) = 0;
  virtual float decode(Tag<float>, CodingKeyRef key) = 0;
  virtual double decode(Tag<double>, CodingKeyRef key) = 0;
  virtual void decodeValue(const DecodableRef& value, CodingKeyRef key) = 0;
  virtual KeyedDecodingContainer nestedContainer(CodingKeyRef key) = 0;
  virtual UnkeyedDecodingContainer nestedUnkeyedContainer(CodingKeyRef key) = 0;
  // The super decoder under the "super" key.
  virtual SuperDecoder superDecoder() = 0;
  virtual SuperDecoder superDecoder(CodingKeyRef key) = 0;
};

// An unkeyed container as coders implement it.
class UnkeyedDecodingContainerProtocol {
 public:
  virtual ~UnkeyedDecodingContainerProtocol() = default;

  virtual std::vector<CodingKey> codingPath() const = 0;
  virtual std::optional<std::int64_t> count() const = 0;
  virtual bool isAtEnd() const = 0;
  virtual std::int64_t currentIndex() const = 0;
  virtual bool decodeNil() = 0;
  virtual bool decode(Tag<bool>) = 0;
  virtual std::string decode(Tag<std::string>) = 0;
  virtual signed char decode(Tag<signed char>) = 0;
  virtual short decode(Tag<short>) = 0;
  virtual int decode(Tag<int>) = 0;
  virtual long decode(Tag<long>) = 0;
  virtual long long decode(Tag<long long>) = 0;
  virtual unsigned char decode(Tag<unsigned char>) = 0;
  virtual unsigned short decode(Tag<unsigned short>) = 0;
  virtual unsigned int decode(Tag<unsigned int>) = 0;
  virtual unsigned long decode(Tag<unsigned long>) = 0;
  virtual unsigned long long decode(Tag<unsigned long long>) = 0;
  virtual float decode(Tag<float>) = 0;
  virtual double decode(Tag<double>) = 0;
  virtual void decodeValue(const DecodableRef& value) = 0;
  virtual KeyedDecodingContainer nestedContainer() = 0;
  virtual UnkeyedDecodingContainer nestedUnkeyedContainer() = 0;
  virtual SuperDecoder superDecoder() = 0;
};

// Where a value reads itself from: one level of the value being decoded.
class Decoder {
 public:
  virtual ~Decoder() = default;

  virtual std::vector<CodingKey> codingPath() const = 0;
  virtual const CodingUserInfo& userInfo() const = 0;
  // Returns the keyed container of this level, or throws a decoding error
  // when the level holds no keyed value.
  virtual KeyedDecodingContainer container() = 0;
  virtual UnkeyedDecodingContainer unkeyedContainer() = 0;
  virtual SingleValueDecodingContainer& singleValueContainer() = 0;
};

// A keyed decoding container as callers hold it.
class KeyedDecodingContainer {
 public:
  template <class T, class... Args>
  explicit KeyedDecodingContainer(std::in_place_type_t<T> type, Args&&... args)
      : box_(type, std::forward<Args>(args)...) {}

  KeyedDecodingContainerProtocol& container() const { return box_.object(); }
  std::vector<CodingKey> codingPath() const { return container().codingPath(); }
  std::vector<std::string> allKeys() const { return container().allKeys(); }
  bool contains(CodingKeyRef key) const { return container().contains(key); }
  bool decodeNil(CodingKeyRef key) { return container().decodeNil(key); }

  template <class T>
  T decode(CodingKeyRef key) {
    if constexpr (CodingScalar<T> || std::same_as<T, std::string>) {
      return container().decode(Tag<T>{}, key);
    } else {
      std::optional<T> result;
      container().decodeValue(coding::decodableRef(result), key);
      return std::move(*result);
    }
  }
  template <class T, class C>
  T decode(CodingKeyRef key, const C& configuration) {
    std::optional<T> result;
    container().decodeValue(coding::decodableRef(result, configuration), key);
    return std::move(*result);
  }
  // Nothing when the key is missing or holds null; the value otherwise.
  template <class T>
  std::optional<T> decodeIfPresent(CodingKeyRef key) {
    if (!container().containsValue(key)) return std::nullopt;
    return decode<T>(key);
  }
  KeyedDecodingContainer nestedContainer(CodingKeyRef key);
  UnkeyedDecodingContainer nestedUnkeyedContainer(CodingKeyRef key);
  SuperDecoder superDecoder();
  SuperDecoder superDecoder(CodingKeyRef key);

 private:
  coding_detail::InlineBox<KeyedDecodingContainerProtocol, kContainerBoxSize> box_;
};

// An unkeyed decoding container as callers hold it.
class UnkeyedDecodingContainer {
 public:
  template <class T, class... Args>
  explicit UnkeyedDecodingContainer(std::in_place_type_t<T> type, Args&&... args)
      : box_(type, std::forward<Args>(args)...) {}

  UnkeyedDecodingContainerProtocol& container() const { return box_.object(); }
  std::vector<CodingKey> codingPath() const { return container().codingPath(); }
  std::optional<std::int64_t> count() const { return container().count(); }
  bool isAtEnd() const { return container().isAtEnd(); }
  std::int64_t currentIndex() const { return container().currentIndex(); }
  bool decodeNil() { return container().decodeNil(); }

  template <class T>
  T decode() {
    if constexpr (CodingScalar<T> || std::same_as<T, std::string>) {
      return container().decode(Tag<T>{});
    } else {
      std::optional<T> result;
      container().decodeValue(coding::decodableRef(result));
      return std::move(*result);
    }
  }
  template <class T, class C>
  T decode(const C& configuration) {
    std::optional<T> result;
    container().decodeValue(coding::decodableRef(result, configuration));
    return std::move(*result);
  }
  // Nothing at the end, nothing (the null consumed) for null, else the value.
  template <class T>
  std::optional<T> decodeIfPresent() {
    if (isAtEnd() || decodeNil()) return std::nullopt;
    return decode<T>();
  }
  KeyedDecodingContainer nestedContainer();
  UnkeyedDecodingContainer nestedUnkeyedContainer();
  SuperDecoder superDecoder();

 private:
  coding_detail::InlineBox<UnkeyedDecodingContainerProtocol, kContainerBoxSize> box_;
};

// A super decoder as callers hold it.
class SuperDecoder {
 public:
  template <class T, class... Args>
  explicit SuperDecoder(std::in_place_type_t<T> type, Args&&... args) : box_(type, std::forward<Args>(args)...) {}

  Decoder& decoder() const { return box_.object(); }
  operator Decoder&() const { return box_.object(); }

 private:
  coding_detail::InlineBox<Decoder, kSuperCoderBoxSize> box_;
};

inline KeyedDecodingContainer KeyedDecodingContainer::nestedContainer(CodingKeyRef key) {
  return container().nestedContainer(key);
}
inline UnkeyedDecodingContainer KeyedDecodingContainer::nestedUnkeyedContainer(CodingKeyRef key) {
  return container().nestedUnkeyedContainer(key);
}
inline SuperDecoder KeyedDecodingContainer::superDecoder() { return container().superDecoder(); }
inline SuperDecoder KeyedDecodingContainer::superDecoder(CodingKeyRef key) { return container().superDecoder(key); }
inline KeyedDecodingContainer UnkeyedDecodingContainer::nestedContainer() { return container().nestedContainer(); }
inline UnkeyedDecodingContainer UnkeyedDecodingContainer::nestedUnkeyedContainer() {
  return container().nestedUnkeyedContainer();
}
inline SuperDecoder UnkeyedDecodingContainer::superDecoder() { return container().superDecoder(); }

// The platform's helpers that make a data-corrupted error at a container's
// coding path (for a keyed container, followed by the key).
DecodingError dataCorruptedError(const SingleValueDecodingContainer& container, std::string debugDescription);
DecodingError dataCorruptedError(CodingKeyRef key, const KeyedDecodingContainer& container,
                                 std::string debugDescription);
DecodingError dataCorruptedError(const UnkeyedDecodingContainer& container, std::string debugDescription);

}  // namespace tolvane
