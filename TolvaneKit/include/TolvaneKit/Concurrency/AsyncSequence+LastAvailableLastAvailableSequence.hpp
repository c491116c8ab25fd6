#pragma once

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "Foundation/FatalError.hpp"
#include "TolvaneKit/Coding/TypeName.hpp"
#include "TolvaneKit/Concurrency/AsyncSequence.hpp"
#include "TolvaneKit/Concurrency/AsyncStream.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneKit/Values/Single.hpp"

namespace tolvane {

// A sequence that always hands its consumer the newest element produced
// since the previous request: a producer task drains the base as fast as it
// yields and keeps only the latest element. Each iterator has its own
// producer, started when the iterator is made and cancelled when the
// iterator (with all its copies) is dropped or when a request is cancelled.
template <AsyncSequence Base>
class LastAvailableElement {
 public:
  using Element = AsyncSequenceElement<Base>;

  explicit LastAvailableElement(Base sequence) : sequence(std::move(sequence)) {}

  // "LastAvailableElement<AsyncStream<Int>>", as the messages give it.
  static std::string typeName() { return tolvane::typeName<LastAvailableElement>(); }

  class AsyncIterator {
    struct Idle {};
    struct Buffering {
      Element element;
    };
    struct Awaiting {
      Continuation<std::optional<Element>> continuation;
    };
    struct Ended {
      std::exception_ptr failure;
    };
    using Status = std::variant<Idle, Buffering, Awaiting, Ended>;

    struct State {
      std::mutex mutex;
      Status status = Idle{};
      Single<Task<void>> task;
    };

    // Cancels the producer when the last copy of the iterator goes away.
    struct Owner {
      std::shared_ptr<State> state;
      ~Owner() { state->task.wrappedValue().cancel(); }
    };

   public:
    explicit AsyncIterator(Base sequence) {
      auto state = std::make_shared<State>();
      state->task.setProjectedValue(startTask([state, sequence = std::move(sequence)]() mutable -> Async<void> {
        auto iterator = sequence.makeAsyncIterator();
        try {
          while (auto element = co_await iterator.next()) onElement(*state, std::move(*element));
        } catch (...) {
          onEnd(*state, std::current_exception());
          co_return;
        }
        onEnd(*state, nullptr);
      }));
      owner_ = std::make_shared<Owner>();
      owner_->state = std::move(state);
    }

    // Returns the newest element, waiting for one when none is buffered;
    // nothing at the end; throws the base's failure once. Cancelling the
    // requesting task cancels the producer; the request then ends with
    // whatever the producer's cancellation causes.
    Async<std::optional<Element>> next() {
      auto state = owner_->state;
      auto request = [state]() -> Async<std::optional<Element>> {
        auto* frameState = &state;
        co_return co_await withCheckedContinuation<std::optional<Element>>(
            "next(isolation:)", [frameState](Continuation<std::optional<Element>> continuation) {
              auto kept = *frameState;  // once resumed, the waiting frame may be gone
              onRequest(*kept, std::move(continuation));
            });
      };
      auto onCancel = [state] { state->task.wrappedValue().cancel(); };
      co_return co_await withTaskCancellationHandler(std::move(request), std::move(onCancel));
    }

   private:
    static void onElement(State& state, Element element) {
      std::optional<Continuation<std::optional<Element>>> waiting;
      {
        std::lock_guard lock(state.mutex);
        if (std::holds_alternative<Ended>(state.status)) {
          Foundation::fatalError("Sequence cannot be ended on an element action");
        }
        if (auto* awaiting = std::get_if<Awaiting>(&state.status)) {
          waiting.emplace(std::move(awaiting->continuation));
          state.status = Idle{};
        } else {
          state.status = Buffering{std::move(element)};
          return;
        }
      }
      waiting->resume(std::optional<Element>(std::move(element)));
    }

    static void onEnd(State& state, std::exception_ptr failure) {
      std::optional<Continuation<std::optional<Element>>> waiting;
      {
        std::lock_guard lock(state.mutex);
        if (std::holds_alternative<Ended>(state.status)) return;
        if (auto* awaiting = std::get_if<Awaiting>(&state.status)) {
          waiting.emplace(std::move(awaiting->continuation));
          state.status = Ended{nullptr};
        } else {
          state.status = Ended{failure};
          return;
        }
      }
      if (failure) {
        waiting->resume(failure);
      } else {
        waiting->resume(std::optional<Element>());
      }
    }

    static void onRequest(State& state, Continuation<std::optional<Element>> continuation) {
      std::unique_lock lock(state.mutex);
      if (std::holds_alternative<Idle>(state.status)) {
        state.status = Awaiting{std::move(continuation)};
        return;
      }
      if (auto* buffering = std::get_if<Buffering>(&state.status)) {
        std::optional<Element> element(std::move(buffering->element));
        state.status = Idle{};
        lock.unlock();
        continuation.resume(std::move(element));
        return;
      }
      if (std::holds_alternative<Awaiting>(state.status)) {
        Foundation::fatalError("The " + LastAvailableElement::typeName() + " sequence is not re-entrant");
      }
      auto failure = std::get<Ended>(state.status).failure;
      if (failure) state.status = Ended{nullptr};
      lock.unlock();
      if (failure) {
        continuation.resume(failure);
      } else {
        continuation.resume(std::optional<Element>());
      }
    }

    std::shared_ptr<Owner> owner_;
  };

  AsyncIterator makeAsyncIterator() const { return AsyncIterator(sequence); }

  Base sequence;
};

// Returns the latest-element form of `sequence`.
template <AsyncSequence S>
LastAvailableElement<S> lastAvailable(S sequence) {
  return LastAvailableElement<S>(std::move(sequence));
}

template <class Base>
struct TypeName<LastAvailableElement<Base>> {
  static TypeNameInfo info() { return type_name_detail::genericIn<Base>("TolvaneKit", "LastAvailableElement"); }
};

}  // namespace tolvane
