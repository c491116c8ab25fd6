// A value that is built once and never destroyed.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

namespace Foundation {

// Holds a T built in place in its own storage and never destroys it. Meant
// for function-local statics of process-wide state: the value is built on
// first use (thread-safe, as every function-local static) and outlives
// static destruction, so a pool thread that touches it while the process
// exits finds it intact.
//
//   const std::map<std::string, int>& table() {
//     static const Foundation::NoDestructor<std::map<std::string, int>> table({{"one", 1}});
//     return *table;
//   }
//
// What the value owns stays reachable for LeakSanitizer: the storage lives
// in static memory. A type that is trivially destructible needs no wrapper;
// use a plain static of it.
//
// As a stack or member variable a NoDestructor leaks what its value owns:
// use it only for statics.
template <class T>
class NoDestructor {
 public:
  static_assert(!std::is_trivially_destructible_v<T>,
                "T is trivially destructible: use a function-local static of T itself");

  // Builds the value from `arguments`, as `T(arguments...)`. With arguments
  // it is constrained to what builds a T, so that a braced list goes to the
  // constructors below and never reads as a NoDestructor of its elements;
  // without, it also serves a T whose constructor is private to a friend
  // `NoDestructor<T>`.
  template <class... Arguments>
  requires(sizeof...(Arguments) == 0 ||
           std::is_constructible_v<T, Arguments...>) explicit NoDestructor(Arguments&&... arguments) {
    new (storage_) T(std::forward<Arguments>(arguments)...);
  }

  // Copies or moves `value` in, so that a braced list builds a T:
  // `NoDestructor<std::map<int, int>> table({{1, 2}, {3, 4}})`. Where the
  // list's elements could also be the arguments of a constructor of T
  // (`{1, 2}` for a vector), the call is ambiguous: name the type,
  // `NoDestructor<std::vector<int>> numbers(std::vector<int>{1, 2})`.
  explicit NoDestructor(const T& value) { new (storage_) T(value); }
  explicit NoDestructor(T&& value) { new (storage_) T(std::move(value)); }

  NoDestructor(const NoDestructor&) = delete;
  NoDestructor& operator=(const NoDestructor&) = delete;

  // Never destroys the value.
  ~NoDestructor() = default;

  T& operator*() { return *get(); }
  const T& operator*() const { return *get(); }
  T* operator->() { return get(); }
  const T* operator->() const { return get(); }
  T* get() { return std::launder(reinterpret_cast<T*>(storage_)); }
  const T* get() const { return std::launder(reinterpret_cast<const T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace Foundation
