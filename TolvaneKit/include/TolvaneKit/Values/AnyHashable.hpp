#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_set>
#include <utility>

namespace tolvane {

// A type-erased hashable value: equal to another only when both hold the
// same type and the values are equal. Text literals are held as
// `std::string`, so "a" and std::string("a") are one value. A plain value.
class AnyHashable {
 public:
  template <class T>
  requires(!std::is_same_v<std::decay_t<T>, AnyHashable>)
      AnyHashable(T&& value)  // NOLINT(google-explicit-constructor): erasing is the point
      : box_(makeBox(std::forward<T>(value))) {}

  const std::type_info& type() const { return box_->type(); }

  // The held value when it is a `T`, else null.
  template <class T>
  const T* get() const {
    if (type() != typeid(T)) return nullptr;
    return &static_cast<const Box<T>&>(*box_).value;
  }

  std::size_t hashValue() const { return box_->hash(); }

  friend bool operator==(const AnyHashable& lhs, const AnyHashable& rhs) {
    return lhs.type() == rhs.type() && lhs.box_->equals(*rhs.box_);
  }

 private:
  struct BoxBase {
    virtual ~BoxBase() = default;
    virtual const std::type_info& type() const = 0;
    virtual std::size_t hash() const = 0;
    virtual bool equals(const BoxBase& other) const = 0;  // `other` holds the same type
  };
  template <class T>
  struct Box final : BoxBase {
    explicit Box(T v) : value(std::move(v)) {}
    const std::type_info& type() const override { return typeid(T); }
    std::size_t hash() const override { return std::hash<std::type_index>{}(typeid(T)) ^ (std::hash<T>{}(value)*31u); }
    bool equals(const BoxBase& other) const override { return value == static_cast<const Box&>(other).value; }
    T value;
  };

  template <class T>
  static std::shared_ptr<const BoxBase> makeBox(T&& value) {
    using Stored =
        std::conditional_t<std::is_convertible_v<std::decay_t<T>, const char*>, std::string, std::decay_t<T>>;
    return std::make_shared<Box<Stored>>(Stored(std::forward<T>(value)));
  }

  std::shared_ptr<const BoxBase> box_;
};

}  // namespace tolvane

template <>
struct std::hash<tolvane::AnyHashable> {
  std::size_t operator()(const tolvane::AnyHashable& value) const noexcept { return value.hashValue(); }
};

namespace tolvane {

using AnyHashableSet = std::unordered_set<AnyHashable>;

// Makes a set of type-erased values from one or more values of any hashable
// types, inserted in the given order.
template <class First, class... Rest>
AnyHashableSet makeAnyHashableSet(First&& first, Rest&&... rest) {
  AnyHashableSet set;
  set.insert(AnyHashable(std::forward<First>(first)));
  (set.insert(AnyHashable(std::forward<Rest>(rest))), ...);
  return set;
}

}  // namespace tolvane
