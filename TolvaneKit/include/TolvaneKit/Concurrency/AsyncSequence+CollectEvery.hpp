#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Foundation/Error.hpp"
#include "TolvaneKit/Concurrency/AsyncSequence.hpp"
#include "TolvaneKit/Concurrency/AsyncStream.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"

namespace tolvane {

namespace detail {

template <class E>
struct CollectEveryState {
  enum class Status { running, finished, cancelled };
  std::mutex mutex;
  std::vector<E> buffer;
  Status status = Status::running;
  std::exception_ptr error;  // when cancelled
};

}  // namespace detail

// Gathers the elements of `sequence` into batches and emits one batch per
// tick of `clock`: every `interval` (taken afresh after each tick's work),
// the elements that arrived since the previous tick; empty batches are left
// out when `skipEmpty`. The first batch comes one interval after the call;
// after the end of the base, one last batch, then the end. A failure of the
// base drops the collected elements and fails the output at the next tick.
// An interval that is not positive passes every element on at once as a
// batch of one. The base is read whether or not anybody iterates the output;
// when the output's consumer goes away, both tasks are cancelled.
template <AsyncSequence S>
AsyncStream<std::vector<AsyncSequenceElement<S>>> collectEvery(S sequence, Duration interval,
                                                               std::optional<Duration> tolerance,
                                                               std::shared_ptr<const Clock> clock, bool skipEmpty) {
  using E = AsyncSequenceElement<S>;
  using Batch = std::vector<E>;
  auto [output, continuation] = AsyncStream<Batch>::makeStream();

  if (interval <= Duration::zero()) {
    auto task = startTask([sequence = std::move(sequence), continuation = continuation]() mutable -> Async<void> {
      auto iterator = sequence.makeAsyncIterator();
      try {
        while (auto element = co_await iterator.next()) continuation.yield(Batch{std::move(*element)});
      } catch (...) {
        continuation.finish(std::current_exception());
        co_return;
      }
      continuation.finish();
    });
    continuation.setOnTermination([task](AsyncStreamTermination reason) {
      if (reason == AsyncStreamTermination::cancelled) task.cancel();
    });
    return output;
  }

  using State = detail::CollectEveryState<E>;
  using Status = typename State::Status;
  auto state = std::make_shared<State>();

  auto batching =
      startTask([state, continuation = continuation, clock, interval, tolerance, skipEmpty]() -> Async<void> {
        for (;;) {
          try {
            co_await clock->sleep(clock->now() + interval, tolerance);
          } catch (...) {
            co_return;  // cancelled
          }
          Batch batch;
          bool goOn;
          {
            std::lock_guard lock(state->mutex);
            if (state->status == Status::cancelled) {
              auto error = state->error;
              // Only a failure of the base is reported; a cancelled output has
              // nobody left to tell.
              if (error) continuation.finish(error);
              co_return;
            }
            batch = std::move(state->buffer);
            state->buffer = Batch();
            goOn = state->status == Status::running;
          }
          if (!(skipEmpty && batch.empty())) continuation.yield(std::move(batch));
          if (!goOn) {
            continuation.finish();
            co_return;
          }
        }
      });

  auto reading = startTask([state, sequence = std::move(sequence)]() mutable -> Async<void> {
    auto iterator = sequence.makeAsyncIterator();
    try {
      while (auto element = co_await iterator.next()) {
        std::lock_guard lock(state->mutex);
        if (state->status != Status::running) co_return;  // the element is dropped
        state->buffer.push_back(std::move(*element));
      }
    } catch (...) {
      std::lock_guard lock(state->mutex);
      if (state->status == Status::running) {
        state->buffer.clear();
        state->status = Status::cancelled;
        state->error = std::current_exception();
      }
      co_return;
    }
    std::lock_guard lock(state->mutex);
    if (state->status == Status::running) state->status = Status::finished;
  });

  continuation.setOnTermination([state, batching, reading](AsyncStreamTermination reason) {
    if (reason != AsyncStreamTermination::cancelled) return;
    {
      std::lock_guard lock(state->mutex);
      if (state->status == Status::running) {
        state->buffer.clear();
        state->status = Status::cancelled;
        state->error = nullptr;  // a cancelled output, not a failure
      }
    }
    batching.cancel();
    reading.cancel();
  });
  return output;
}

}  // namespace tolvane
