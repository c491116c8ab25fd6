#pragma once

#include <functional>
#include <utility>

namespace SwiftUI {

// A two-way connection to a value that something else owns: a control
// reads it through the getter and changes it through the setter. A value;
// copies share the two closures, which keep what they capture alive.
template <class Value>
class Binding {
 public:
  Binding(std::function<Value()> get, std::function<void(Value)> set) : get_(std::move(get)), set_(std::move(set)) {}

  Value wrappedValue() const { return get_(); }
  void setWrappedValue(Value value) const { set_(std::move(value)); }

 private:
  std::function<Value()> get_;
  std::function<void(Value)> set_;
};

}  // namespace SwiftUI
