#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace tolvane {

// A box that marks a value as free to cross tasks and threads. It adds no
// synchronisation: whoever moves it promises that doing so is safe.
template <class T>
struct UnsafeSendable {
  T value;

  UnsafeSendable(T value) : value(std::move(value)) {}

  const T& unwrapped() const { return value; }
  T& unwrapped() { return value; }
  void setUnwrapped(T newValue) { value = std::move(newValue); }
  // Members of the boxed value read as members of the box.
  const T* operator->() const { return &value; }
  T* operator->() { return &value; }

  bool operator==(const UnsafeSendable& other) const requires std::equality_comparable<T> {
    return value == other.value;
  }

  // A weak reference to an object (held by `shared_ptr` elsewhere), free to
  // cross tasks and threads without any synchronisation.
  class Weak {
   public:
    explicit Weak(const std::shared_ptr<T>& object = nullptr) : reference_(object) {}

    // The object, or nothing when it is gone.
    std::shared_ptr<T> unwrapped() const { return reference_.lock(); }
    // The same load, for callers that know the object is alive.
    std::shared_ptr<T> unsafelyUnwrapped() const { return reference_.lock(); }
    void unsafelySet(const std::shared_ptr<T>& object) { reference_ = object; }

    // Reads a member: nothing when the object is gone.
    template <class M>
    std::optional<M> get(M T::*member) const {
      if (auto object = reference_.lock()) return (*object).*member;
      return std::nullopt;
    }

    // Both gone: equal; one gone: unequal; both alive: the objects' equality.
    bool operator==(const Weak& other) const requires std::equality_comparable<T> {
      auto lhs = reference_.lock();
      auto rhs = other.reference_.lock();
      if (!lhs || !rhs) return !lhs && !rhs;
      return *lhs == *rhs;
    }

    // Hashes as an optional object: gone and alive hash differently.
    std::size_t hashValue() const {
      auto object = reference_.lock();
      if (!object) return 0x9e3779b97f4a7c15ull;
      return std::hash<T>{}(*object) ^ 0x51ed27ull;
    }

   private:
    std::weak_ptr<T> reference_;
  };
};

}  // namespace tolvane

template <class T>
requires requires(const T& value) { std::hash<T>{}(value); }
struct std::hash<tolvane::UnsafeSendable<T>> {
  std::size_t operator()(const tolvane::UnsafeSendable<T>& box) const noexcept { return std::hash<T>{}(box.value); }
};
