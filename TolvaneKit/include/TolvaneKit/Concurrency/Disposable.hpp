#pragma once

#include <mutex>

#include "TolvaneKit/Concurrency/Cancellable.hpp"
#include "TolvaneKit/Values/UniqueFunction.hpp"

namespace tolvane {

namespace detail {

// The cancellation action of a subscription handle: taken exactly once,
// under a lock, and run outside it.
template <class... Args>
class OnceAction {
 public:
  explicit OnceAction(UniqueFunction<void(Args...)> action) : action_(std::move(action)) {}

  // Takes the action; returns an empty one when it was already taken.
  UniqueFunction<void(Args...)> take() {
    std::lock_guard lock(mutex_);
    auto action = std::move(action_);
    action_ = nullptr;
    return action;
  }
  bool isTaken() const {
    std::lock_guard lock(mutex_);
    return !action_;
  }

 private:
  mutable std::mutex mutex_;
  UniqueFunction<void(Args...)> action_;
};

}  // namespace detail

// The standard subscription handle: runs its cancellation action exactly
// once, on `cancel()` or when the handle is destroyed, whichever comes
// first, from any thread, outside its lock.
class Disposable final : public CancellableReference {
 public:
  explicit Disposable(UniqueFunction<void()> onCancellation) : action_(std::move(onCancellation)) {}
  ~Disposable() override { cancel(); }

  void cancel() override {
    if (auto action = action_.take()) action();
  }
  bool isCancelled() const { return action_.isTaken(); }

 private:
  detail::OnceAction<> action_;
};

}  // namespace tolvane
