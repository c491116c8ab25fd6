#pragma once

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "TolvaneKit/Coding/TypeName.hpp"

namespace tolvane {

class Encoder;
class Decoder;

// A free-form JSON value, for the few record fields that pass JSON through
// without a fixed shape (route parameters, window data, layout sizes). Six
// cases in this order: string, number (every JSON number, as a 64-bit
// float), boolean, object, array, null. Object members are kept sorted by
// key; member order carries no meaning in JSON.
struct AnyCodableValue {
  using Object = std::map<std::string, AnyCodableValue>;
  using Array = std::vector<AnyCodableValue>;
  struct Null {
    bool operator==(const Null&) const = default;
  };
  using Storage = std::variant<std::string, double, bool, Object, Array, Null>;

  // Decoding refuses values nested deeper than this many objects and arrays.
  static constexpr int kMaximumDepth = 256;

  Storage value = Null{};

  AnyCodableValue() = default;
  AnyCodableValue(Storage storage) : value(std::move(storage)) {}

  static AnyCodableValue string(std::string text) { return Storage(std::move(text)); }
  static AnyCodableValue number(double number) { return Storage(number); }
  static AnyCodableValue boolean(bool flag) { return Storage(flag); }
  static AnyCodableValue object(Object members) { return Storage(std::move(members)); }
  static AnyCodableValue array(Array elements) { return Storage(std::move(elements)); }
  static AnyCodableValue null() { return Storage(Null{}); }

  bool isNull() const { return std::holds_alternative<Null>(value); }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value);
  }

  bool operator==(const AnyCodableValue&) const = default;
};

// Writes one single value of the value's own JSON kind.
void encode(Encoder& encoder, const AnyCodableValue& value);
// Reads one value, trying null, Boolean, number, string, object, array in
// this order; the first kind that reads decides. Fails as corrupt data with
// "Unable to decode AnyCodableValue" at the value that fits none, and at the
// first object or array nested deeper than `kMaximumDepth` levels.
AnyCodableValue decode(Decoder& decoder, Tag<AnyCodableValue>);

constexpr TypeNameDeclaration codingTypeName(Tag<AnyCodableValue>) { return {"TolvaneIPC", "AnyCodableValue"}; }

}  // namespace tolvane
