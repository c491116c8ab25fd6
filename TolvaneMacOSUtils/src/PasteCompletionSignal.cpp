#include "TolvaneMacOSUtils/PasteCompletionSignal.hpp"

namespace tolvane {

PasteCompletionSignal::PasteCompletionSignal() : PasteCompletionSignal(AsyncStream<bool>::makeStream()) {}

PasteCompletionSignal::PasteCompletionSignal(std::pair<AsyncStream<bool>, AsyncStream<bool>::Continuation> stream)
    : pasteCompletionStream_(std::move(stream.first)), pasteCompletionContinuation_(std::move(stream.second)) {}

void PasteCompletionSignal::signal() {
  if (didSignalPasteCompletion_.exchange(true, std::memory_order_acq_rel)) return;
  pasteCompletionContinuation_.yield(true);
  pasteCompletionContinuation_.finish();
}

Async<bool> PasteCompletionSignal::wait() {
  if (didSignalPasteCompletion()) co_return true;
  auto iterator = pasteCompletionStream_.makeAsyncIterator();
  auto element = co_await iterator.next();
  if (element) co_return true;
  co_return didSignalPasteCompletion();
}

Async<void> PasteCompletionSignal::waitForPasteCompletion() { (void)co_await wait(); }

}  // namespace tolvane
