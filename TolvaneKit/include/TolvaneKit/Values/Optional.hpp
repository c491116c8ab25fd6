#pragma once

#include <concepts>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace tolvane {

// Operations on optional values. Closures may throw; each operation states
// what it leaves behind when one does.

template <class T>
bool isNone(const std::optional<T>& value) {
  return !value.has_value();
}

template <class T>
bool isSome(const std::optional<T>& value) {
  return value.has_value();
}

// `?!`: returns the wrapped value; when absent, calls `makeError` and throws
// its answer.
template <class Optional, class MakeError>
decltype(auto) orThrow(Optional&& value, MakeError&& makeError) {
  if (!value) throw std::invoke(std::forward<MakeError>(makeError));
  return *std::forward<Optional>(value);
}

// `??=`: when `value` is absent it becomes what `other` gives (which may be
// absent too); when present, `other` is not called and nothing changes.
template <class T, class Other>
void assignIfNone(std::optional<T>& value, Other&& other) {
  if (!value) value = std::invoke(std::forward<Other>(other));
}

// Runs `action` when `value` is absent; returns `value` unchanged, so that
// calls chain.
template <class Optional, class Action>
Optional onNone(Optional&& value, Action&& action) {
  if (!value) std::invoke(std::forward<Action>(action));
  return std::forward<Optional>(value);
}

// Runs `action` with the wrapped value when present; returns `value`
// unchanged.
template <class Optional, class Action>
Optional onSome(Optional&& value, Action&& action) {
  if (value) std::invoke(std::forward<Action>(action), *value);
  return std::forward<Optional>(value);
}

// Moves the wrapped value out, leaving `value` absent, then hands it, owned,
// to `action`. Nothing runs when `value` is absent.
template <class T, class Action>
void unset(std::optional<T>& value, Action&& action) {
  if (!value) return;
  T owned = std::move(*value);
  value.reset();
  std::invoke(std::forward<Action>(action), std::move(owned));
}

// Get-or-create: returns the wrapped value when present; otherwise stores
// what `make` gives and returns it. When `make` throws, `value` stays absent.
template <class T, class Make>
T& set(std::optional<T>& value, Make&& make) {
  if (!value) value.emplace(std::invoke(std::forward<Make>(make)));
  return *value;
}

// Get-or-create with set-up: when absent, `make` gives a value, `operation`
// sets it up in place, and only then is it stored. When either throws,
// `value` stays absent and the value made is dropped.
template <class T, class Make, class Operation>
T& set(std::optional<T>& value, Make&& make, Operation&& operation) {
  if (value) return *value;
  T made = std::invoke(std::forward<Make>(make));
  std::invoke(std::forward<Operation>(operation), made);
  value.emplace(std::move(made));
  return *value;
}

}  // namespace tolvane
