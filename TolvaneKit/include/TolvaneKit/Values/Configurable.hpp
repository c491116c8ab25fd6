#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace tolvane {

// Inline configuration of objects and values by a closure:
//
//   auto decoder = configure(std::make_shared<JSONDecoder>(), [](auto& d) { d.userInfo = ...; });
//   auto insets = configure(EdgeInsets{}, [](auto& i) { i.top = 4; });
//
// Objects (held by pointer) are configured in place and handed back; values
// are taken by value, changed and returned, so the caller's own storage
// never changes. When the closure throws, the error passes on (a value being
// configured is dropped).

namespace detail {

template <class T>
struct IsObjectHandle : std::is_pointer<T> {};
template <class T>
struct IsObjectHandle<std::shared_ptr<T>> : std::true_type {};
template <class T, class D>
struct IsObjectHandle<std::unique_ptr<T, D>> : std::true_type {};

}  // namespace detail

// Calls `configuration` with the object itself, then returns the same handle.
template <class Handle, class Configuration>
requires detail::IsObjectHandle<std::remove_cvref_t<Handle>>::value std::remove_cvref_t<Handle> configure(
    Handle&& object, Configuration&& configuration) {
  std::invoke(std::forward<Configuration>(configuration), *object);
  return std::forward<Handle>(object);
}

// Hands `value`, changeable in place, to `configuration`, then returns it.
template <class Value, class Configuration>
requires(!detail::IsObjectHandle<std::remove_cvref_t<Value>>::value) std::remove_cvref_t<Value> configure(
    Value&& value, Configuration&& configuration) {
  std::remove_cvref_t<Value> configured(std::forward<Value>(value));
  std::invoke(std::forward<Configuration>(configuration), configured);
  return configured;
}

}  // namespace tolvane
