#pragma once

#include <atomic>
#include <utility>

#include "TolvaneKit/Concurrency/AsyncStream.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// The proof that a paste reached its target: the data providers of the
// items one write put on the pasteboard share one signal, which the first
// read of any of their types fires, on whatever thread the pasteboard
// calls them. It fires once (an atomic exchange on the flag), and its
// stream buffers without bound, so a signal that fires before anyone waits
// is kept. Any thread; shared by its providers and the waiting paste.
class PasteCompletionSignal {
 public:
  PasteCompletionSignal();
  PasteCompletionSignal(const PasteCompletionSignal&) = delete;
  PasteCompletionSignal& operator=(const PasteCompletionSignal&) = delete;

  // Fires the first time; later calls do nothing.
  void signal();
  // True once fired; waits for the signal otherwise. Cancelling the
  // waiting task ends the wait with the flag's value.
  Async<bool> wait();
  // `waitForPasteCompletion()`: returns when the signal has fired (or the
  // waiting task is cancelled).
  Async<void> waitForPasteCompletion();
  bool didSignalPasteCompletion() const { return didSignalPasteCompletion_.load(std::memory_order_acquire); }

 private:
  explicit PasteCompletionSignal(std::pair<AsyncStream<bool>, AsyncStream<bool>::Continuation> stream);

  std::atomic<bool> didSignalPasteCompletion_{false};
  AsyncStream<bool> pasteCompletionStream_;
  AsyncStream<bool>::Continuation pasteCompletionContinuation_;
};

}  // namespace tolvane
