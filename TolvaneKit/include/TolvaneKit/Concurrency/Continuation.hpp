#pragma once

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "Foundation/Error.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneKit/Values/UniqueFunction.hpp"

namespace tolvane {

namespace detail {
// Stops the process for a second resume of a continuation.
[[noreturn]] void continuationResumedTwice(const std::string& function);
// Reports a continuation dropped without being resumed.
void continuationLeaked(const std::string& function);
}  // namespace detail

// A one-shot continuation: resumes the task suspended in
// `withCheckedContinuation` with a value or an error. It may be resumed from
// any thread; the waiter always continues on its own executor (the resume is
// posted there), also when the resume comes before the waiter has finished
// suspending. A second resume stops the process. Copies share one
// continuation.
template <class T>
class Continuation {
 public:
  using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

  struct State {
    explicit State(std::string function) : function(std::move(function)) {}
    ~State() {
      if (!resumed.load(std::memory_order_acquire)) detail::continuationLeaked(function);
    }
    std::string function;
    std::atomic<bool> resumed{false};
    UniqueFunction<void(std::exception_ptr, std::optional<Stored>)> deliver;
  };

  explicit Continuation(std::shared_ptr<State> state) : state_(std::move(state)) {}

  template <class U = T, class = std::enable_if_t<!std::is_void_v<U>>>
  void resume(U value) const {
    deliver(nullptr, std::optional<Stored>(std::in_place, std::move(value)));
  }
  template <class U = T, class = std::enable_if_t<std::is_void_v<U>>>
  void resume() const {
    deliver(nullptr, std::optional<Stored>(std::in_place));
  }
  // Resumes the waiter by throwing `error`.
  void resume(std::exception_ptr error) const { deliver(std::move(error), std::nullopt); }
  void resumeThrowing(const Foundation::Error& error) const {
    deliver(std::make_exception_ptr(ErrorThrower{error.clone()}), std::nullopt);
  }

 private:
  // Throws the dynamic type of a held error when rethrown through
  // `std::exception_ptr` would lose it: `make_exception_ptr` copies the
  // static type, so errors are rethrown by `raise()` in the waiter instead.
  struct ErrorThrower {
    Foundation::AnyError error;
  };

  void deliver(std::exception_ptr error, std::optional<Stored> value) const {
    if (state_->resumed.exchange(true, std::memory_order_acq_rel)) detail::continuationResumedTwice(state_->function);
    auto deliverFunction = std::move(state_->deliver);
    deliverFunction(std::move(error), std::move(value));
  }

  template <class U, class F>
  friend Async<U> withCheckedContinuation(const char* function, F body);

  std::shared_ptr<State> state_;
};

// Suspends the caller, hands `body` a continuation (after the caller has
// suspended) and returns what the continuation is resumed with. `function`
// names the waiting operation in misuse messages.
//
// Coroutines here never pass temporaries that own resources (lambdas with
// captures, texts) to an awaited call: g++ 12 may destroy such temporaries
// twice. They are named first and moved in.
template <class T, class F>
Async<T> withCheckedContinuation(const char* function, F body) {
  using Stored = typename Continuation<T>::Stored;
  auto initiation = [&function, &body](auto handler) {
    auto state = std::make_shared<typename Continuation<T>::State>(function);
    state->deliver = [handler = std::move(handler)](std::exception_ptr error, std::optional<Stored> value) mutable {
      auto executor = boost::asio::get_associated_executor(handler);
      boost::asio::post(executor,
                        [handler = std::move(handler), error = std::move(error), value = std::move(value)]() mutable {
                          handler(std::move(error), std::move(value));
                        });
    };
    body(Continuation<T>(std::move(state)));
  };
  std::optional<Stored> result;
  try {
    result = co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                                  void(std::exception_ptr, std::optional<Stored>)>(
        initiation, boost::asio::use_awaitable);
  } catch (const typename Continuation<T>::ErrorThrower& thrower) {
    thrower.error->raise();
  }
  if constexpr (!std::is_void_v<T>) co_return std::move(*result);
}

}  // namespace tolvane
