#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "CoreFoundation/CFObject.hpp"
#include "Foundation/Data.hpp"
#include "Foundation/Date.hpp"
#include "Foundation/URL.hpp"

namespace CoreFoundation {

// The storage type of a property-list number, with the platform's raw values.
enum class NumberType : int {
  sInt8 = 1,
  sInt16 = 2,
  sInt32 = 3,
  sInt64 = 4,
  float32 = 5,
  float64 = 6,
};

// A property-list number: a signed or unsigned integer or a floating-point
// value, with the storage type it was made with.
struct Number {
  std::variant<std::int64_t, std::uint64_t, double> value;
  NumberType type = NumberType::sInt64;

  static Number int8(std::int8_t v) { return {std::int64_t{v}, NumberType::sInt8}; }
  static Number int16(std::int16_t v) { return {std::int64_t{v}, NumberType::sInt16}; }
  static Number int32(std::int32_t v) { return {std::int64_t{v}, NumberType::sInt32}; }
  static Number int64(std::int64_t v) { return {v, NumberType::sInt64}; }
  // Unsigned widths are stored in the next wider signed type, as the
  // platform's number objects store them (an 8-bit unsigned 200 is a 16-bit
  // signed number).
  static Number uint8(std::uint8_t v) { return {std::int64_t{v}, NumberType::sInt16}; }
  static Number uint16(std::uint16_t v) { return {std::int64_t{v}, NumberType::sInt32}; }
  static Number uint32(std::uint32_t v) { return {std::int64_t{v}, NumberType::sInt64}; }
  // Unsigned values above the signed 64-bit range keep their value; the
  // platform stores them in a wider signed type.
  static Number uint64(std::uint64_t v) { return {v, NumberType::sInt64}; }
  static Number float32(float v) { return {static_cast<double>(v), NumberType::float32}; }
  static Number float64(double v) { return {v, NumberType::float64}; }

  bool isFloatingPoint() const { return std::holds_alternative<double>(value); }
  bool operator==(const Number&) const = default;
};

struct Null {
  bool operator==(const Null&) const = default;
};

// One property-list object: a text, number, Boolean, date, data, array,
// dictionary or null; beyond the property-list kinds, a URL or an object of
// a kind another framework registers (`TypedObject`), as accessibility
// values and the window list carry them. The one value model of property
// lists, user defaults and accessibility values. Property-list files hold
// neither of the two extra kinds.
struct PropertyList {
  using Array = std::vector<PropertyList>;
  using Dictionary = std::map<std::string, PropertyList>;
  using Storage = std::variant<Null, std::string, Number, bool, Foundation::Date, Foundation::Data, Array, Dictionary,
                               Foundation::URL, TypedObject>;

  Storage storage;

  PropertyList() = default;
  PropertyList(Null) {}
  PropertyList(std::string text) : storage(std::move(text)) {}
  PropertyList(const char* text) : storage(std::string(text)) {}
  PropertyList(Number number) : storage(number) {}
  PropertyList(bool flag) : storage(flag) {}
  PropertyList(Foundation::Date date) : storage(date) {}
  PropertyList(Foundation::Data data) : storage(std::move(data)) {}
  PropertyList(Array array) : storage(std::move(array)) {}
  PropertyList(Dictionary dictionary) : storage(std::move(dictionary)) {}
  PropertyList(Foundation::URL url) : storage(std::move(url)) {}
  PropertyList(TypedObject object) : storage(std::move(object)) {}

  bool isNull() const { return std::holds_alternative<Null>(storage); }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&storage);
  }
  template <class T>
  T* get() {
    return std::get_if<T>(&storage);
  }

  bool operator==(const PropertyList&) const = default;
};

// The two shared Boolean objects. A Boolean is its own kind, never a number.
inline const PropertyList kCFBooleanTrue{true};
inline const PropertyList kCFBooleanFalse{false};

}  // namespace CoreFoundation
