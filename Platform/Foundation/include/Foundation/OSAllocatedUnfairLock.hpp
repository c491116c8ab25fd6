#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace os {

// A lock with the state it protects, allocated once and shared by every
// copy of the handle. The state is reached only inside `withLock`, so it is
// never touched without the lock. A leaf utility: it holds its mutex only
// for the body it is given, which must not suspend.
template <class State>
class OSAllocatedUnfairLock {
 public:
  explicit OSAllocatedUnfairLock(State initial = State{}) : box_(std::make_shared<Box>(std::move(initial))) {}

  // Runs `body` with the state, under the lock, and returns what it returns.
  template <class Body>
  decltype(auto) withLock(Body&& body) const {
    std::lock_guard lock(box_->mutex);
    return std::forward<Body>(body)(box_->state);
  }

 private:
  struct Box {
    explicit Box(State initial) : state(std::move(initial)) {}
    std::mutex mutex;
    State state;
  };
  std::shared_ptr<Box> box_;
};

// A lock whose state is an optional `V`, initially empty.
template <class V>
OSAllocatedUnfairLock<std::optional<V>> makeOptionalUnfairLock() {
  return OSAllocatedUnfairLock<std::optional<V>>(std::nullopt);
}

}  // namespace os
