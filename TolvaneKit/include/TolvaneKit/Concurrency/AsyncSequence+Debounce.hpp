#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

#include "Foundation/Error.hpp"
#include "TolvaneKit/Concurrency/AsyncSequence.hpp"
#include "TolvaneKit/Concurrency/AsyncStream.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"

namespace tolvane {

namespace detail {

template <class E>
struct DebounceState {
  std::mutex mutex;
  // The newest element not yet delivered, and how many elements arrived:
  // a timer delivers only when no newer element came while it slept.
  std::optional<E> pending;
  std::uint64_t generation = 0;
  std::optional<Task<void>> timer;
  bool ended = false;
};

}  // namespace detail

// Delivers an element of `sequence` only once `interval` has passed on
// `clock` without a newer one, and then only the newest: a burst becomes
// its last element, `interval` after the last arrival. The wait has no
// tolerance. When the base ends, the pending element is delivered at once,
// then the end; a failure of the base drops the pending element and fails
// the output. The base is read (on the shared pool) whether or not the
// output is iterated; when the output's consumer goes away, the reading
// task and the pending timer are cancelled.
template <AsyncSequence S>
AsyncStream<AsyncSequenceElement<S>> debounce(S sequence, Duration interval, std::shared_ptr<const Clock> clock) {
  using E = AsyncSequenceElement<S>;
  using State = detail::DebounceState<E>;
  auto [output, continuation] = AsyncStream<E>::makeStream();
  auto state = std::make_shared<State>();

  auto reading = startTask(
      [state, sequence = std::move(sequence), continuation = continuation, interval, clock]() mutable -> Async<void> {
        auto iterator = sequence.makeAsyncIterator();
        std::exception_ptr failure;
        try {
          while (auto element = co_await iterator.next()) {
            const auto deadline = clock->now() + interval;
            std::optional<Task<void>> previous;
            std::uint64_t generation = 0;
            {
              std::lock_guard lock(state->mutex);
              if (state->ended) co_return;
              state->pending = std::move(*element);
              generation = ++state->generation;
              previous = std::exchange(state->timer, std::nullopt);
            }
            if (previous) previous->cancel();
            auto timer = startTask([state, continuation, clock, deadline, generation]() -> Async<void> {
              try {
                co_await clock->sleep(deadline, std::nullopt);
              } catch (const Foundation::CancellationError&) {
                co_return;
              }
              std::optional<E> due;
              {
                std::lock_guard lock(state->mutex);
                if (state->ended || state->generation != generation || !state->pending) co_return;
                due = std::exchange(state->pending, std::nullopt);
              }
              continuation.yield(std::move(*due));
            });
            bool stale = false;
            {
              std::lock_guard lock(state->mutex);
              stale = state->ended || state->generation != generation;
              if (!stale) state->timer = timer;
            }
            if (stale) timer.cancel();
          }
        } catch (...) {
          failure = std::current_exception();
        }
        std::optional<E> last;
        std::optional<Task<void>> timer;
        {
          std::lock_guard lock(state->mutex);
          if (state->ended) co_return;
          state->ended = true;
          if (!failure) last = std::exchange(state->pending, std::nullopt);
          state->pending.reset();
          timer = std::exchange(state->timer, std::nullopt);
        }
        if (timer) timer->cancel();
        if (last) continuation.yield(std::move(*last));
        if (failure) {
          continuation.finish(failure);
        } else {
          continuation.finish();
        }
      });

  continuation.setOnTermination([state, reading](AsyncStreamTermination) {
    std::optional<Task<void>> timer;
    {
      std::lock_guard lock(state->mutex);
      state->ended = true;
      state->pending.reset();
      timer = std::exchange(state->timer, std::nullopt);
    }
    if (timer) timer->cancel();
    reading.cancel();
  });
  return output;
}

}  // namespace tolvane
