#include <gtest/gtest.h>

#include <optional>

#include "TolvaneDesktopApp/Snippets/SnippetActor+CuratedEvent.hpp"
#include "TolvaneDesktopApp/Snippets/SnippetActor.hpp"
#include "TolvaneKitTesting/Blocking.hpp"

namespace tolvane {
namespace {

using SnippetActor::CuratedEvent;
using SnippetActor::Monitor::CuratedEventIterator;

CuratedEvent event(std::string buffer) {
  return CuratedEvent{1, std::string("app"), std::move(buffer), CuratedEvent::Text{}};
}

// Runs `operation` on the snippet actor and waits for it.
template <class F>
void onActor(F operation) {
  testing::runBlocking(
      [&operation]() -> Async<void> {
        operation();
        co_return;
      },
      SnippetActor::shared().executor());
}

Task<std::optional<CuratedEvent>> consume(const std::shared_ptr<CuratedEventIterator>& iterator) {
  return startTask([iterator]() -> Async<std::optional<CuratedEvent>> { co_return co_await iterator->next(); },
                   TaskOptions{std::nullopt, std::nullopt, SnippetActor::shared().executor()});
}

bool parked(const std::shared_ptr<CuratedEventIterator>& iterator) {
  return testing::waitUntil([&] {
    bool result = false;
    onActor([&] { result = iterator->hasParkedConsumer(); });
    return result;
  });
}

TEST(SnippetCuratedEventIteratorTest, TwoSendsWhileTheConsumerIsBusyDeliverOnlyTheSecond) {
  auto iterator = std::make_shared<CuratedEventIterator>();
  onActor([&] {
    iterator->send(event("first"));
    iterator->send(event("second"));
  });
  auto first = testing::waitForValue(consume(iterator));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->buffer, "second");
  bool pending = true;
  onActor([&] { pending = iterator->hasPendingEvent(); });
  EXPECT_FALSE(pending);
}

TEST(SnippetCuratedEventIteratorTest, AParkedConsumerReceivesTheNextEventSent) {
  auto iterator = std::make_shared<CuratedEventIterator>();
  auto consumer = consume(iterator);
  ASSERT_TRUE(parked(iterator));
  onActor([&] { iterator->send(event("sig")); });
  auto received = testing::waitForValue(consumer);
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(received->buffer, "sig");
}

TEST(SnippetCuratedEventIteratorTest, ACancelledConsumerGetsNothing) {
  auto iterator = std::make_shared<CuratedEventIterator>();
  auto consumer = consume(iterator);
  ASSERT_TRUE(parked(iterator));
  consumer.cancel();
  EXPECT_EQ(testing::waitForValue(consumer), std::nullopt);
  // The slot is free again: a new consumer takes the next event.
  onActor([&] { iterator->send(event("after")); });
  auto next = testing::waitForValue(consume(iterator));
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->buffer, "after");
}

TEST(SnippetCuratedEventIteratorTest, AnAlreadyCancelledConsumerGetsNothingEvenWithAPendingEvent) {
  auto iterator = std::make_shared<CuratedEventIterator>();
  onActor([&] { iterator->send(event("pending")); });
  auto result = testing::runBlocking([iterator]() -> Async<std::optional<CuratedEvent>> {
    auto inner = startTask([iterator]() -> Async<std::optional<CuratedEvent>> { co_return co_await iterator->next(); });
    inner.cancel();
    co_return co_await inner.value();
  });
  EXPECT_EQ(result, std::nullopt);
}

TEST(SnippetCuratedEventIteratorTest, ReleasingTheIteratorResumesAParkedConsumerWithNothing) {
  auto iterator = std::make_shared<CuratedEventIterator>();
  auto consumer = startTask(
      [raw = std::weak_ptr<CuratedEventIterator>(iterator)]() -> Async<std::optional<CuratedEvent>> {
        auto held = raw.lock();
        if (!held) co_return std::nullopt;
        auto next = held->next();
        held.reset();
        co_return co_await std::move(next);
      },
      TaskOptions{std::nullopt, std::nullopt, SnippetActor::shared().executor()});
  ASSERT_TRUE(parked(iterator));
  iterator.reset();
  EXPECT_EQ(testing::waitForValue(consumer), std::nullopt);
}

TEST(SnippetCuratedEventIteratorDeathTest, ASecondConsumerStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto iterator = std::make_shared<CuratedEventIterator>();
        auto first = consume(iterator);
        if (!parked(iterator)) std::abort();
        auto second = consume(iterator);
        (void)testing::waitForValue(second);
      },
      "CuratedEventIterator cannot be subscribed twice");
}

}  // namespace
}  // namespace tolvane
