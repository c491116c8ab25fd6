#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Foundation/FatalError.hpp"

namespace tolvane {

// A text that must not be empty when it is read. `value` is unchecked.
template <class Value = std::string>
class Filled {
 public:
  Filled(Value value) : value(std::move(value)) {}
  Filled(const char* literal) : value(literal) {}

  // Stops the process with "String cannot be empty" when the text is empty.
  const Value& wrappedValue() const {
    if (value.empty()) Foundation::fatalError("String cannot be empty");
    return value;
  }
  void setWrappedValue(Value newValue) { value = std::move(newValue); }
  // Checks like a read, then changes the text in place (unchecked after).
  template <class F>
  void modify(F change) {
    wrappedValue();
    change(value);
  }
  // Nothing for an empty text; never stops the process.
  std::optional<Value> projectedValue() const {
    if (value.empty()) return std::nullopt;
    return value;
  }

  Value value;
};

// An optional text that reads as absent when it is empty.
template <class Value = std::string>
class NilOnEmpty {
 public:
  NilOnEmpty() = default;
  NilOnEmpty(std::optional<Value> value) : value(std::move(value)) {}
  NilOnEmpty(const char* literal) : value(Value(literal)) {}

  std::optional<Value> wrappedValue() const {
    if (!value || value->empty()) return std::nullopt;
    return value;
  }
  void setWrappedValue(std::optional<Value> newValue) { value = std::move(newValue); }
  // Changes the read value in place and stores what the change leaves; an
  // empty text becomes absent.
  template <class F>
  void modify(F change) {
    auto current = wrappedValue();
    change(current);
    value = (current && current->empty()) ? std::nullopt : std::move(current);
  }

  std::optional<Value> value;
};

}  // namespace tolvane
