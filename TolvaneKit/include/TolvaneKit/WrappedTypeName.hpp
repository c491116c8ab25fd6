#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

namespace tolvane {

// The system's spelling of a type in fatal messages of the wrappers
// ("Int", "String", …). A type names itself with a static `typeName()`;
// others are "Value".
template <class T>
struct WrappedTypeName {
  static std::string value() {
    if constexpr (requires { T::typeName(); }) {
      return std::string(T::typeName());
    } else {
      return "Value";
    }
  }
};
template <>
struct WrappedTypeName<int> {
  static std::string value() { return "Int"; }
};
template <>
struct WrappedTypeName<std::int64_t> {
  static std::string value() { return "Int"; }
};
template <>
struct WrappedTypeName<bool> {
  static std::string value() { return "Bool"; }
};
template <>
struct WrappedTypeName<double> {
  static std::string value() { return "Double"; }
};
template <>
struct WrappedTypeName<std::string> {
  static std::string value() { return "String"; }
};

}  // namespace tolvane
