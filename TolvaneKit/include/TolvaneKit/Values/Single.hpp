#pragma once

#include <optional>
#include <string>
#include <utility>

#include "Foundation/FatalError.hpp"
#include "TolvaneKit/Coding/TypeName.hpp"

namespace tolvane {

// A property set exactly once after its owner was made, and read only after
// that. Reading it unset, or setting it twice, stops the process. A plain
// value: its owner serialises access.
template <class Value>
class Single {
 public:
  Single() = default;
  Single(Value value) : value_(std::move(value)) {}

  const Value& wrappedValue() const {
    if (!value_) {
      Foundation::fatalError("Tried to accessed a " + typeName() + " variable which hasn't been set");
    }
    return *value_;
  }
  Value& wrappedValue() {
    if (!value_) {
      Foundation::fatalError("Tried to accessed a " + typeName() + " variable which hasn't been set");
    }
    return *value_;
  }
  const Value& projectedValue() const { return wrappedValue(); }
  // Sets the value, once.
  void setProjectedValue(Value value) {
    if (value_) Foundation::fatalError("Tried to set a " + typeName() + " variable which is alreday set");
    value_.emplace(std::move(value));
  }
  const std::optional<Value>& optionalValue() const { return value_; }
  bool isSet() const { return value_.has_value(); }

  // "Single<Int>": the instantiated type's name as the messages give it.
  static std::string typeName() { return tolvane::typeName<Single>(); }

 private:
  std::optional<Value> value_;
};

template <class Value>
struct TypeName<Single<Value>> {
  static TypeNameInfo info() { return type_name_detail::genericIn<Value>("TolvaneKit", "Single"); }
};

}  // namespace tolvane
