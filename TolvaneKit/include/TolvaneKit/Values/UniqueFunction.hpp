#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace tolvane {

template <class Signature>
class UniqueFunction;

// A type-erased callable that may be moved but not copied, so that it can
// hold completion handlers and other move-only work (`std::function` needs
// copies). Small callables (a completion handler, a lambda holding a
// shared pointer or two) are stored in place, without an allocation; the
// runtime makes one for every task wait and cancellation handler.
template <class R, class... Args>
class UniqueFunction<R(Args...)> {
 public:
  UniqueFunction() = default;
  UniqueFunction(std::nullptr_t) {}
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, UniqueFunction>>>
  UniqueFunction(F&& f) {
    using Stored = std::decay_t<F>;
    if constexpr (kFitsInPlace<Stored>) {
      ::new (static_cast<void*>(storage_)) Stored(std::forward<F>(f));
      operations_ = &kInPlace<Stored>;
    } else {
      ::new (static_cast<void*>(storage_)) Stored*(new Stored(std::forward<F>(f)));
      operations_ = &kOnHeap<Stored>;
    }
  }

  UniqueFunction(UniqueFunction&& other) noexcept : operations_(other.operations_) {
    if (operations_) operations_->move(other.storage_, storage_);
    other.operations_ = nullptr;
  }
  UniqueFunction& operator=(UniqueFunction&& other) noexcept {
    if (this != &other) {
      reset();
      operations_ = other.operations_;
      if (operations_) operations_->move(other.storage_, storage_);
      other.operations_ = nullptr;
    }
    return *this;
  }
  UniqueFunction& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }
  ~UniqueFunction() { reset(); }

  explicit operator bool() const { return operations_ != nullptr; }
  R operator()(Args... args) { return operations_->call(storage_, std::forward<Args>(args)...); }

 private:
  static constexpr std::size_t kSize = 6 * sizeof(void*);
  static constexpr std::size_t kAlignment = alignof(std::max_align_t);

  template <class F>
  static constexpr bool kFitsInPlace = sizeof(F) <= kSize &&
                                       alignof(F) <= kAlignment&& std::is_nothrow_move_constructible_v<F>;

  struct Operations {
    R (*call)(void* storage, Args&&... args);
    // Moves the callable from `from` into the empty `to` and ends `from`.
    void (*move)(void* from, void* to) noexcept;
    void (*destroy)(void* storage) noexcept;
  };

  template <class F>
  static constexpr Operations kInPlace{
      [](void* storage, Args&&... args) -> R { return (*static_cast<F*>(storage))(std::forward<Args>(args)...); },
      [](void* from, void* to) noexcept {
        ::new (to) F(std::move(*static_cast<F*>(from)));
        static_cast<F*>(from)->~F();
      },
      [](void* storage) noexcept { static_cast<F*>(storage)->~F(); },
  };
  template <class F>
  static constexpr Operations kOnHeap{
      [](void* storage, Args&&... args) -> R { return (**static_cast<F**>(storage))(std::forward<Args>(args)...); },
      [](void* from, void* to) noexcept { ::new (to) F*(*static_cast<F**>(from)); },
      [](void* storage) noexcept { delete *static_cast<F**>(storage); },
  };

  void reset() noexcept {
    if (operations_) {
      auto* operations = operations_;
      operations_ = nullptr;
      operations->destroy(storage_);
    }
  }

  alignas(kAlignment) unsigned char storage_[kSize];
  const Operations* operations_ = nullptr;
};

}  // namespace tolvane
