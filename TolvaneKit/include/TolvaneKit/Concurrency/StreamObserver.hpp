#pragma once

#include "TolvaneKit/Concurrency/AsyncStream.hpp"
#include "TolvaneKit/Concurrency/Cancellable.hpp"
#include "TolvaneKit/Concurrency/Disposable.hpp"

namespace tolvane {

// Forwards values into an asynchronous stream. Its cancellation action runs
// exactly once (on `cancel()` or destruction) and receives the observer, so
// that the source can remove that very observer; during destruction the
// action may use the reference only while it runs. The source wires the
// stream's termination handler to `cancel()` itself.
template <class E>
class StreamObserver final : public CancellableReference {
 public:
  StreamObserver(typename AsyncStream<E>::Continuation continuation, UniqueFunction<void(StreamObserver&)> onCancel)
      : continuation_(std::move(continuation)), action_(std::move(onCancel)) {}
  ~StreamObserver() override { cancel(); }

  // Yields the value; whether the stream kept it is not looked at, and the
  // observer stays active either way.
  void forward(E value) const { continuation_.yield(std::move(value)); }

  void cancel() override {
    if (auto action = action_.take()) action(*this);
  }
  bool isCancelled() const { return action_.isTaken(); }

 private:
  typename AsyncStream<E>::Continuation continuation_;
  detail::OnceAction<StreamObserver&> action_;
};

// Forwards values to a closure at once, on the calling thread; a value
// forwarded during or after cancellation is still delivered. Its
// cancellation action behaves as `StreamObserver`'s.
template <class T>
class SynchronousObserver final : public CancellableReference {
 public:
  SynchronousObserver(UniqueFunction<void(T)> notifications, UniqueFunction<void(SynchronousObserver&)> onCancel)
      : onNotification_(std::move(notifications)), action_(std::move(onCancel)) {}
  ~SynchronousObserver() override { cancel(); }

  void forward(T value) { onNotification_(std::move(value)); }

  void cancel() override {
    if (auto action = action_.take()) action(*this);
  }
  bool isCancelled() const { return action_.isTaken(); }

 private:
  UniqueFunction<void(T)> onNotification_;
  detail::OnceAction<SynchronousObserver&> action_;
};

}  // namespace tolvane
