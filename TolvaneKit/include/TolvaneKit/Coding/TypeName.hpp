#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Foundation {
class Date;
class Data;
class URL;
class UUID;
}  // namespace Foundation
namespace CoreFoundation {
struct Null;
}

namespace tolvane {

// Names a type in overload sets and customisation points.
template <class T>
struct Tag {
  using type = T;
};

// A type's name as the system spells it in messages ("Int", "Array<String>")
// and its module-qualified form ("Swift.Int", "Swift.Array<Swift.String>").
struct TypeNameInfo {
  std::string name;
  std::string qualifiedName;
  bool operator==(const TypeNameInfo&) const = default;
};

// What a type of the system declares beside itself to name itself, by
// `constexpr tolvane::TypeNameDeclaration codingTypeName(tolvane::Tag<Foo>)`
// found by argument-dependent lookup: its module and its name inside the
// module ("XPC.Accessibility.Request.AppMenuBar" for a nested type; the
// unqualified name is the last component).
struct TypeNameDeclaration {
  std::string_view module;
  std::string_view name;
};

namespace type_name_detail {
void codingTypeName() = delete;
template <class T>
concept Declared = requires {
  { codingTypeName(Tag<T>{}) } -> std::convertible_to<TypeNameDeclaration>;
};

inline TypeNameInfo builtin(std::string_view module, std::string_view name) {
  return {std::string(name), std::string(module) + "." + std::string(name)};
}
}  // namespace type_name_detail

// The one type-name helper: `TypeName<T>::info()`. Built-in and standard
// types are named here; a type of the system declares `codingTypeName`
// (above). A type that declares nothing is named "Any".
template <class T, class = void>
struct TypeName {
  static TypeNameInfo info() {
    if constexpr (type_name_detail::Declared<T>) {
      constexpr TypeNameDeclaration kDeclaration = codingTypeName(Tag<T>{});
      std::string_view name = kDeclaration.name;
      if (auto dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(dot + 1);
      return {std::string(name), std::string(kDeclaration.module) + "." + std::string(kDeclaration.name)};
    } else {
      return type_name_detail::builtin("Swift", "Any");
    }
  }
};

template <class T>
TypeNameInfo typeNameInfo() {
  return TypeName<std::remove_cvref_t<T>>::info();
}
// Returns the unqualified name ("Int").
template <class T>
std::string typeName() {
  return typeNameInfo<T>().name;
}

#define TOLVANE_CODING_BUILTIN_NAME(Type, Module, Name)                            \
  template <>                                                                      \
  struct TypeName<Type> {                                                          \
    static TypeNameInfo info() { return type_name_detail::builtin(Module, Name); } \
  };
// `long` is the platform word (Int); `long long` is the explicit 64-bit width.
static_assert(sizeof(long) == 8, "Int is the 64-bit platform word");
TOLVANE_CODING_BUILTIN_NAME(bool, "Swift", "Bool")
TOLVANE_CODING_BUILTIN_NAME(std::string, "Swift", "String")
TOLVANE_CODING_BUILTIN_NAME(signed char, "Swift", "Int8")
TOLVANE_CODING_BUILTIN_NAME(short, "Swift", "Int16")
TOLVANE_CODING_BUILTIN_NAME(int, "Swift", "Int32")
TOLVANE_CODING_BUILTIN_NAME(long, "Swift", "Int")
TOLVANE_CODING_BUILTIN_NAME(long long, "Swift", "Int64")
TOLVANE_CODING_BUILTIN_NAME(unsigned char, "Swift", "UInt8")
TOLVANE_CODING_BUILTIN_NAME(unsigned short, "Swift", "UInt16")
TOLVANE_CODING_BUILTIN_NAME(unsigned int, "Swift", "UInt32")
TOLVANE_CODING_BUILTIN_NAME(unsigned long, "Swift", "UInt")
TOLVANE_CODING_BUILTIN_NAME(unsigned long long, "Swift", "UInt64")
TOLVANE_CODING_BUILTIN_NAME(float, "Swift", "Float")
TOLVANE_CODING_BUILTIN_NAME(double, "Swift", "Double")
TOLVANE_CODING_BUILTIN_NAME(Foundation::Date, "Foundation", "Date")
TOLVANE_CODING_BUILTIN_NAME(Foundation::Data, "Foundation", "Data")
TOLVANE_CODING_BUILTIN_NAME(Foundation::URL, "Foundation", "URL")
TOLVANE_CODING_BUILTIN_NAME(Foundation::UUID, "Foundation", "UUID")
TOLVANE_CODING_BUILTIN_NAME(CoreFoundation::Null, "Foundation", "NSNull")
#undef TOLVANE_CODING_BUILTIN_NAME

// The container types that coders name when a keyed or unkeyed container
// cannot be made ("Dictionary<String, Any>", "Array<Any>").
inline TypeNameInfo keyedContainerTypeName() {
  return {"Dictionary<String, Any>", "Swift.Dictionary<Swift.String, Any>"};
}
inline TypeNameInfo unkeyedContainerTypeName() { return {"Array<Any>", "Swift.Array<Any>"}; }

namespace type_name_detail {
// "Name<A, B>" and "Module.Name<Module.A, Module.B>".
template <class... A>
TypeNameInfo genericIn(std::string_view module, std::string_view name) {
  TypeNameInfo info{std::string(name) + "<", std::string(module) + "." + std::string(name) + "<"};
  bool first = true;
  ((info.name += (first ? "" : ", ") + typeNameInfo<A>().name,
    info.qualifiedName += (first ? "" : ", ") + typeNameInfo<A>().qualifiedName, first = false),
   ...);
  info.name += ">";
  info.qualifiedName += ">";
  return info;
}
template <class... A>
TypeNameInfo generic(std::string_view name) {
  return genericIn<A...>("Swift", name);
}
}  // namespace type_name_detail

template <class T, class A>
struct TypeName<std::vector<T, A>> {
  static TypeNameInfo info() { return type_name_detail::generic<T>("Array"); }
};
template <class T>
struct TypeName<std::optional<T>> {
  static TypeNameInfo info() { return type_name_detail::generic<T>("Optional"); }
};
template <class T, class C, class A>
struct TypeName<std::set<T, C, A>> {
  static TypeNameInfo info() { return type_name_detail::generic<T>("Set"); }
};
template <class T, class H, class E, class A>
struct TypeName<std::unordered_set<T, H, E, A>> {
  static TypeNameInfo info() { return type_name_detail::generic<T>("Set"); }
};
template <class K, class V, class C, class A>
struct TypeName<std::map<K, V, C, A>> {
  static TypeNameInfo info() { return type_name_detail::generic<K, V>("Dictionary"); }
};
template <class K, class V, class H, class E, class A>
struct TypeName<std::unordered_map<K, V, H, E, A>> {
  static TypeNameInfo info() { return type_name_detail::generic<K, V>("Dictionary"); }
};

}  // namespace tolvane
