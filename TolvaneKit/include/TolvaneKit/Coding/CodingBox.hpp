#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace tolvane::coding_detail {

// Holds one object of a type derived from `Interface` in place, without a heap
// allocation: how containers and super coders are handed out. Neither
// copyable nor movable (a coder's container may refer to itself); it is
// returned as a prvalue, which needs no move.
template <class Interface, std::size_t Size>
class InlineBox {
 public:
  template <class T, class... Args>
  explicit InlineBox(std::in_place_type_t<T>, Args&&... args) {
    static_assert(std::is_base_of_v<Interface, T>);
    static_assert(sizeof(T) <= Size, "container too large for its box; raise the box size");
    static_assert(alignof(T) <= alignof(std::max_align_t));
    object_ = ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
  }
  ~InlineBox() { object_->~Interface(); }
  InlineBox(const InlineBox&) = delete;
  InlineBox& operator=(const InlineBox&) = delete;

  Interface& object() const { return *object_; }

 private:
  alignas(std::max_align_t) unsigned char storage_[Size];
  Interface* object_;
};

}  // namespace tolvane::coding_detail
