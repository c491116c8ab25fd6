#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "Foundation/FatalError.hpp"

namespace tolvane {

// A range that can clamp a value: a closed range and the two one-sided
// ranges (half-open ranges have no largest member to clamp to).
template <class R>
concept BoundedRangeExpression = requires(const R& range, const typename R::Bound& value) {
  { range.clamp(value) } -> std::convertible_to<typename R::Bound>;
};

// lower...upper, both included.
template <class T>
struct ClosedRange {
  using Bound = T;
  ClosedRange(T lower, T upper) : lowerBound(std::move(lower)), upperBound(std::move(upper)) {
    Foundation::precondition(!(upperBound < lowerBound), "Range requires lowerBound <= upperBound");
  }
  // The lower bound is tested first; a value that compares neither below nor
  // above (not a number) stays as it is.
  T clamp(const T& value) const {
    if (value < lowerBound) return lowerBound;
    if (upperBound < value) return upperBound;
    return value;
  }
  T lowerBound;
  T upperBound;
};

// lower...
template <class T>
struct PartialRangeFrom {
  using Bound = T;
  T clamp(const T& value) const { return value < lowerBound ? lowerBound : value; }
  T lowerBound;
};

// ...upper
template <class T>
struct PartialRangeThrough {
  using Bound = T;
  T clamp(const T& value) const { return upperBound < value ? upperBound : value; }
  T upperBound;
};

// Returns `value` clamped to `range`.
template <BoundedRangeExpression R>
typename R::Bound clamped(const typename R::Bound& value, const R& range) {
  return range.clamp(value);
}

// A comparable value always kept inside a range; the initial value is
// clamped too. Over an optional, absent stays absent.
template <class Value>
class Clamp {
 public:
  template <BoundedRangeExpression R>
  requires std::same_as<typename R::Bound, Value> Clamp(Value value, R range)
      : clamp_([range](const Value& v) { return range.clamp(v); }), value_(clamp_(value)) {}

  template <BoundedRangeExpression R>
  requires std::same_as<std::optional<typename R::Bound>, Value> Clamp(Value value, R range)
      : clamp_([range](const Value& v) -> Value {
          if (!v) return std::nullopt;
          return range.clamp(*v);
        }),
        value_(clamp_(value)) {}

  const Value& wrappedValue() const { return value_; }
  void setWrappedValue(Value value) { value_ = clamp_(value); }
  // Changes the value in place, then clamps it.
  template <class F>
  void modify(F change) {
    Value value = value_;
    change(value);
    value_ = clamp_(value);
  }

 private:
  std::function<Value(const Value&)> clamp_;
  Value value_;
};

}  // namespace tolvane
