#pragma once

#include <concepts>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>
#include <variant>

#include "Foundation/Error.hpp"
#include "Foundation/FatalError.hpp"

namespace tolvane {

// A success value or a failure error, held as `Foundation::AnyError`.
// `Result<void>` carries no value on success. A plain value.
template <class T>
class Result {
 public:
  using Success = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

  static Result success(Success value) { return Result(std::in_place_index<0>, std::move(value)); }
  static Result success() requires std::is_void_v<T> { return Result(std::in_place_index<0>, std::monostate{}); }
  // A null error is a programming error.
  static Result failure(Foundation::AnyError error) {
    Foundation::precondition(error != nullptr, "A failure result needs an error");
    return Result(std::in_place_index<1>, std::move(error));
  }
  static Result failure(const Foundation::Error& error) { return failure(error.clone()); }

  // Runs `operation` and makes a success from its value or a failure from the
  // error it throws (any exception becomes an error, as `currentError()`
  // captures it).
  template <class Operation>
  static Result catching(Operation&& operation) {
    try {
      if constexpr (std::is_void_v<T>) {
        std::invoke(std::forward<Operation>(operation));
        return success();
      } else {
        return success(std::invoke(std::forward<Operation>(operation)));
      }
    } catch (...) {
      return failure(Foundation::currentError());
    }
  }

  bool isSuccess() const { return storage_.index() == 0; }
  bool isFailure() const { return storage_.index() == 1; }

  // The success value; a failure throws its error.
  const Success& get() const {
    if (isFailure()) std::get<1>(storage_)->raise();
    return std::get<0>(storage_);
  }
  // The failure error, or null for a success.
  Foundation::AnyError error() const { return isFailure() ? std::get<1>(storage_) : nullptr; }

  // Runs `operation` with the success value when this is a success; returns
  // this result unchanged, so that calls chain.
  template <class Operation>
  const Result& onSuccess(Operation&& operation) const {
    if (isSuccess()) invokeWithValue(std::forward<Operation>(operation), std::get<0>(storage_));
    return *this;
  }

  // Runs `operation` with the error when this is a failure; returns this
  // result unchanged.
  template <class Operation>
  const Result& onFailure(Operation&& operation) const {
    if (isFailure()) std::invoke(std::forward<Operation>(operation), std::get<1>(storage_));
    return *this;
  }

  // A success becomes a failure whose error is what `operation` answers for
  // the success value (handed over owned); a failure stays and `operation`
  // is not run.
  template <class Operation>
  void unconditionallyFail(Operation&& operation) {
    if (isFailure()) return;
    Success value = std::move(std::get<0>(storage_));
    Foundation::AnyError error = toAnyError(invokeWithValue(std::forward<Operation>(operation), std::move(value)));
    storage_.template emplace<1>(std::move(error));
  }

  // A failure becomes a success whose value is what `operation` answers for
  // the error; a success stays and `operation` is not run.
  template <class Operation>
  void unconditionallySucceed(Operation&& operation) {
    if (isSuccess()) return;
    Foundation::AnyError error = std::get<1>(storage_);
    if constexpr (std::is_void_v<T>) {
      std::invoke(std::forward<Operation>(operation), std::move(error));
      storage_.template emplace<0>();
    } else {
      storage_.template emplace<0>(std::invoke(std::forward<Operation>(operation), std::move(error)));
    }
  }

  friend bool operator==(const Result& lhs, const Result& rhs) requires std::equality_comparable<Success> {
    // Errors compare by identity: two failures are equal when they hold the
    // same error object.
    return lhs.storage_ == rhs.storage_;
  }

 private:
  template <std::size_t Index, class Value>
  Result(std::in_place_index_t<Index> index, Value&& value) : storage_(index, std::forward<Value>(value)) {}

  template <class Operation, class Value>
  static decltype(auto) invokeWithValue(Operation&& operation, Value&& value) {
    if constexpr (std::is_void_v<T>) {
      return std::invoke(std::forward<Operation>(operation));
    } else {
      return std::invoke(std::forward<Operation>(operation), std::forward<Value>(value));
    }
  }

  template <class E>
  static Foundation::AnyError toAnyError(E&& error) {
    if constexpr (std::is_convertible_v<E&&, Foundation::AnyError>) {
      return std::forward<E>(error);
    } else {
      return Foundation::makeAnyError(error);
    }
  }

  std::variant<Success, Foundation::AnyError> storage_;
};

}  // namespace tolvane
