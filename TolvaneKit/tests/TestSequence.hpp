#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Foundation/Error.hpp"
#include "TolvaneKit/Concurrency/AsyncStream.hpp"
#include "TolvaneKitTesting/Blocking.hpp"

namespace tolvane::testing {

// A base sequence for operator tests: yields its elements, then ends, fails
// or waits until its consuming task is cancelled (and then ends). `exhausted`
// is set when the consumer asks past the last element, that is, once every
// element has been handed over and processed. `released` is set when the
// iterator is destroyed: a consumer that holds it in its reading task has
// then handled the end or the failure it got.
struct TestSequence {
  enum class After { end, fail, waitForCancellation };

  std::vector<int> elements;
  After after = After::end;
  std::shared_ptr<Event> exhausted = std::make_shared<Event>();
  std::shared_ptr<Event> released = std::make_shared<Event>();

  class Iterator {
   public:
    Async<std::optional<int>> next() {
      if (index_ < sequence_->elements.size()) co_return sequence_->elements[index_++];
      sequence_->exhausted->notify();
      switch (sequence_->after) {
        case After::end:
          co_return std::nullopt;
        case After::fail:
          throw Foundation::NSError("TestSequence", 9);
        case After::waitForCancellation: {
          auto made = AsyncStream<int>::makeStream();
          keep_ = made.second;
          co_return co_await made.first.next();
        }
      }
      co_return std::nullopt;
    }

   private:
    friend struct TestSequence;
    explicit Iterator(std::shared_ptr<const TestSequence> sequence)
        : sequence_(std::move(sequence)),
          // Shared by moved and copied iterators: set when the last one goes.
          release_(nullptr, [released = sequence_->released](void*) { released->notify(); }) {}
    std::shared_ptr<const TestSequence> sequence_;
    std::size_t index_ = 0;
    std::optional<AsyncStream<int>::Continuation> keep_;
    std::shared_ptr<void> release_;
  };

  Iterator makeAsyncIterator() const { return Iterator(std::make_shared<TestSequence>(*this)); }
};

}  // namespace tolvane::testing
