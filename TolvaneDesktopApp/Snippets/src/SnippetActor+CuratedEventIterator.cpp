#include "TolvaneDesktopApp/Snippets/SnippetActor+CuratedEvent.hpp"

#include <boost/asio/post.hpp>

#include <cstdint>
#include <utility>

#include "Foundation/FatalError.hpp"
#include "TolvaneDesktopApp/Snippets/SnippetActor.hpp"

namespace tolvane::SnippetActor::Monitor {

// The slot: empty, one pending event, or one parked consumer. On the
// snippet actor only.
struct CuratedEventIterator::State {
  std::optional<CuratedEvent> pending;
  std::optional<Continuation<std::optional<CuratedEvent>>> consumer;
  // Counts parkings, so that a late cancellation never resumes a later one.
  std::uint64_t parking = 0;
};

CuratedEventIterator::CuratedEventIterator() : state_(std::make_shared<State>()) {}

CuratedEventIterator::~CuratedEventIterator() {
  auto state = state_;
  // The consumer must not wait for ever on an iterator that is gone.
  boost::asio::post(SnippetActor::shared().executor(), [state] {
    if (auto consumer = std::exchange(state->consumer, std::nullopt)) consumer->resume(std::optional<CuratedEvent>());
    state->pending.reset();
  });
}

void CuratedEventIterator::send(CuratedEvent event) {
  SnippetActor::shared().preconditionIsolated();
  if (auto consumer = std::exchange(state_->consumer, std::nullopt)) {
    consumer->resume(std::optional<CuratedEvent>(std::move(event)));
    return;
  }
  state_->pending = std::move(event);
}

bool CuratedEventIterator::hasPendingEvent() const { return state_->pending.has_value(); }
bool CuratedEventIterator::hasParkedConsumer() const { return state_->consumer.has_value(); }

Async<std::optional<CuratedEvent>> CuratedEventIterator::next() { return nextOf(state_); }

// A coroutine of the state alone, so that the iterator may go while it waits.
Async<std::optional<CuratedEvent>> CuratedEventIterator::nextOf(std::shared_ptr<State> state) {
  if (CurrentTask::isCancelled()) co_return std::nullopt;
  auto take = [state]() -> Async<std::optional<CuratedEvent>> {
    if (state->consumer) Foundation::fatalError("CuratedEventIterator cannot be subscribed twice");
    if (auto event = std::exchange(state->pending, std::nullopt)) co_return event;
    auto parking = ++state->parking;
    auto wait = [state]() -> Async<std::optional<CuratedEvent>> {
      auto park = [state](Continuation<std::optional<CuratedEvent>> continuation) {
        state->consumer = std::move(continuation);
      };
      auto parked =
          withCheckedContinuation<std::optional<CuratedEvent>>("CuratedEventIterator.next()", std::move(park));
      co_return co_await std::move(parked);
    };
    auto cancel = [state, parking] {
      boost::asio::post(SnippetActor::shared().executor(), [state, parking] {
        if (state->parking != parking) return;
        state->pending.reset();
        if (auto consumer = std::exchange(state->consumer, std::nullopt)) {
          consumer->resume(std::optional<CuratedEvent>());
        }
      });
    };
    auto waiting = withTaskCancellationHandler(std::move(wait), std::move(cancel));
    co_return co_await std::move(waiting);
  };
  // A consumer on the snippet actor already takes or parks in this same
  // step, without a hop there and back; any other goes there first.
  if (SnippetActor::shared().isIsolated()) {
    auto taking = take();
    co_return co_await std::move(taking);
  }
  auto taking = SnippetActor::shared().isolated(std::move(take));
  co_return co_await std::move(taking);
}

}  // namespace tolvane::SnippetActor::Monitor
