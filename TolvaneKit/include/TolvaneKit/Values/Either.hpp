#pragma once

#include <compare>
#include <concepts>
#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include <boost/container_hash/hash.hpp>

#include "Foundation/Error.hpp"

namespace tolvane {

template <class Left, class Right>
class Either;

namespace detail {

// Returns 0 or 1 for the case of `Either` that a `Value` constructs, or -1
// when none or both would.
// NOLINTBEGIN(bugprone-branch-clone): one rule per branch; rules may give the same case.
template <class Left, class Right, class Self, class Value>
constexpr int eitherCase() {
  using V = std::remove_cvref_t<Value>;
  if constexpr (std::is_same_v<Left, Right> || std::is_same_v<V, Self>) {
    return -1;
  } else if constexpr (std::is_same_v<V, Left>) {
    return 0;
  } else if constexpr (std::is_same_v<V, Right>) {
    return 1;
  } else if constexpr (std::is_convertible_v<Value&&, Left> && !std::is_convertible_v<Value&&, Right>) {
    return 0;
  } else if constexpr (std::is_convertible_v<Value&&, Right> && !std::is_convertible_v<Value&&, Left>) {
    return 1;
  } else {
    return -1;
  }
}
// NOLINTEND(bugprone-branch-clone)

// Makes `Either` an error itself when both of its types are errors; an empty
// base otherwise.
template <class Derived, class Left, class Right,
          bool = std::derived_from<Left, Foundation::Error>&& std::derived_from<Right, Foundation::Error>>
class EitherErrorBase {};

template <class Derived, class Left, class Right>
class EitherErrorBase<Derived, Left, Right, true> : public Foundation::Error {
 public:
  std::string typeName() const override { return "TolvaneKit.Either"; }
  // The case's ordinal, as for every enumeration-shaped error.
  std::int64_t errorCode() const override { return derived().isLeft() ? 0 : 1; }
  std::string debugDescription() const override {
    const Foundation::Error& inner = derived().isLeft()
                                         ? static_cast<const Foundation::Error&>(*derived().leftValue())
                                         : static_cast<const Foundation::Error&>(*derived().rightValue());
    return (derived().isLeft() ? "left(" : "right(") + inner.debugDescription() + ")";
  }
  Foundation::AnyError clone() const override { return std::make_shared<Derived>(derived()); }
  [[noreturn]] void raise() const override { throw derived(); }

 private:
  const Derived& derived() const { return static_cast<const Derived&>(*this); }
};

}  // namespace detail

// A value of one of two types: `left` holding a `Left` or `right` holding a
// `Right`. Equal only for the same case with equal values; every `left`
// orders before every `right`, and values of one case order by their
// contents. A plain value.
template <class Left, class Right>
class Either : public detail::EitherErrorBase<Either<Left, Right>, Left, Right> {
 public:
  static Either left(Left value) { return Either(std::in_place_index<0>, std::move(value)); }
  static Either right(Right value) { return Either(std::in_place_index<1>, std::move(value)); }

  // A value of the first type gives `left`, of the second gives `right`
  // (only when the two types differ; a value of another type goes to the
  // one type it converts to).
  template <class Value>
  requires(detail::eitherCase<Left, Right, Either, Value>() == 0)
      Either(Value&& value)  // NOLINT(google-explicit-constructor)
      : storage_(std::in_place_index<0>, std::forward<Value>(value)) {}
  template <class Value>
  requires(detail::eitherCase<Left, Right, Either, Value>() == 1)
      Either(Value&& value)  // NOLINT(google-explicit-constructor)
      : storage_(std::in_place_index<1>, std::forward<Value>(value)) {}

  bool isLeft() const { return storage_.index() == 0; }
  bool isRight() const { return storage_.index() == 1; }

  // The held value of that case, or null when the other case is held.
  const Left* leftValue() const { return isLeft() ? &std::get<0>(storage_) : nullptr; }
  const Right* rightValue() const { return isRight() ? &std::get<1>(storage_) : nullptr; }

  // Calls `onLeft` or `onRight` with the held value and returns its answer.
  template <class OnLeft, class OnRight>
  decltype(auto) match(OnLeft&& onLeft, OnRight&& onRight) const {
    if (isLeft()) return std::forward<OnLeft>(onLeft)(std::get<0>(storage_));
    return std::forward<OnRight>(onRight)(std::get<1>(storage_));
  }

  // The variant compares by case first, then by contents: exactly the rule.
  friend bool operator==(const Either& lhs,
                         const Either& rhs) requires std::equality_comparable<Left> && std::equality_comparable<Right> {
    return lhs.storage_ == rhs.storage_;
  }
  friend auto operator<=>(const Either& lhs, const Either& rhs) requires std::three_way_comparable<Left> &&
      std::three_way_comparable<Right> {
    return lhs.storage_ <=> rhs.storage_;
  }

  // Returns the hash: the case number (0 for `left`, 1 for `right`) as an
  // unsigned machine word, then the held value.
  std::size_t hashValue() const {
    std::size_t seed = 0;
    boost::hash_combine(seed, static_cast<std::size_t>(storage_.index()));
    if (isLeft()) {
      boost::hash_combine(seed, std::hash<Left>{}(std::get<0>(storage_)));
    } else {
      boost::hash_combine(seed, std::hash<Right>{}(std::get<1>(storage_)));
    }
    return seed;
  }

 private:
  template <std::size_t Index, class Value>
  Either(std::in_place_index_t<Index> index, Value&& value) : storage_(index, std::forward<Value>(value)) {}

  std::variant<Left, Right> storage_;
};

}  // namespace tolvane

template <class Left, class Right>
requires requires(const Left& l, const Right& r) {
  std::hash<Left>{}(l);
  std::hash<Right>{}(r);
}
struct std::hash<tolvane::Either<Left, Right>> {
  std::size_t operator()(const tolvane::Either<Left, Right>& value) const { return value.hashValue(); }
};
