/*
 * Tests what the manager does when its WebSocket closes: it reconnects after growing delays, gives
 * up after three, ends a waiting stop, or ignores the close. The scripted service closes
 * connections and counts the tasks opened, while a manual clock holds the delays until a test
 * advances it. Tests therefore wait for a sleeper before they move the clock, and then for the new
 * task or state, because the manager works asynchronously.
 */
#include <gtest/gtest.h>

#include "DictationFixture.hpp"

namespace tolvane::testing::dictation {
namespace {

// Closes the current connection and waits until the manager saw it.
void closeCurrent(DictationTest& test, ScriptedDictationService& service_, std::size_t taskIndex,
                  std::int64_t code = 1006) {
  // No waiting is added here. Each caller waits for the effect it expects, such as a sleeper on
  // the clock or the stop's result. The default code 1006 is the one for a connection lost without
  // a close frame.
  service_.close(0, service_.task(taskIndex), code);
  (void)test;
}

TEST_F(DictationTest, ReconnectsAfterOneTwoAndFourSecondsThenGivesUp) {
  start(demoRequest());
  const std::int64_t delays[] = {1000, 2000, 4000};
  for (std::size_t attempt = 0; attempt < 3; ++attempt) {
    closeCurrent(*this, service_, attempt);
    // The delay must be on the clock before its deadline is read. Advancing earlier would leave
    // the sleeper with a deadline still ahead, and no task would follow.
    ASSERT_TRUE(clock_->waitForSleepers(1));
    auto next = clock_->nextDeadline();
    ASSERT_TRUE(next);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(*next - clock_->now()).count(), delays[attempt]);
    clock_->advance(std::chrono::milliseconds(delays[attempt]));
    // Counts the first connection too: after the first delay there must be two tasks, after the
    // third four.
    ASSERT_TRUE(service_.waitForTasks(attempt + 2));
    // The same request: URL and headers.
    EXPECT_EQ(service_.task(attempt + 1)->request(), service_.task(0)->request());
    EXPECT_TRUE(service_.task(attempt + 1)->isResumed());
  }
  // The fourth close finds all three attempts used and becomes the failure. Its code differs from
  // the earlier ones, so the checks below show that the last close is the one reported.
  closeCurrent(*this, service_, 3, 1011);
  ASSERT_TRUE(waitUntil([this] { return observe().streamingFailed; }));
  auto state = observe();
  EXPECT_EQ(state.lastStreamingErrorSource, "websocket_close");
  EXPECT_EQ(state.lastStreamingErrorMessage, "WebSocket closed before dictation commit");
  EXPECT_EQ(state.lastWebSocketCloseCode, 1011);
  EXPECT_EQ(state.reconnectionAttempts, 3);
  auto warning = log_->find("Dictation WebSocket closed before commit");
  ASSERT_TRUE(warning);
  EXPECT_EQ(metadataValue<std::int64_t>(warning->metadata, "Close Code"), 1011);
  EXPECT_EQ(metadataValue<std::int64_t>(warning->metadata, "Reconnect Attempts"), 3);
  auto scheduled = log_->find("Dictation WebSocket reconnect scheduled");
  ASSERT_TRUE(scheduled);
  // The earliest of the three records, hence the first delay.
  EXPECT_EQ(metadataValue<std::int64_t>(scheduled->metadata, "Backoff Delay Ms"), 1000);
  EXPECT_EQ(log_->count("Dictation WebSocket reconnect scheduled"), 3U);
}

// A failed receive marks the stream as failed but does not stop the reconnections. When these run
// out, the final close is recorded with its code, yet the source of the first failure stays.
TEST_F(DictationTest, AnEarlierReceiveFailureKeepsItsSource) {
  start(demoRequest());
  service_.task(0)->fail(std::make_shared<Foundation::NSError>(kNSURLErrorDomain, -1005));
  ASSERT_TRUE(waitUntil([this] { return observe().streamingFailed; }));
  for (std::size_t attempt = 0; attempt < 3; ++attempt) {
    closeCurrent(*this, service_, attempt);
    ASSERT_TRUE(clock_->waitForSleepers(1));
    // Four seconds cover each of the three delays, so the loop need not know which one is pending.
    clock_->advance(std::chrono::seconds(4));
    ASSERT_TRUE(service_.waitForTasks(attempt + 2));
  }
  closeCurrent(*this, service_, 3);
  // streamingFailed has been true since the receive failure and cannot signal the end here, so the
  // wait is for the final close itself.
  ASSERT_TRUE(waitUntil([this] {
    return observe().lastWebSocketCloseCode.has_value() && observe().reconnectionAttempts == 3 &&
           log_->count("Dictation WebSocket closed before commit") == 1;
  }));
  EXPECT_EQ(observe().lastStreamingErrorSource, "websocket_receive");
}

// Once a stop is waiting, a close means that no more text will come. The stop answers at once with
// the partial text it has, and no reconnection is scheduled.
TEST_F(DictationTest, ACloseDuringTheStopsWaitEndsItWithoutAFailure) {
  start(demoRequest());
  sessionStarted();
  service_.task(0)->deliver(R"({"type":"partial_transcript","text":"kept"})");
  ASSERT_TRUE(waitUntil([this] { return observe().currentSegmentText == "kept"; }));
  auto stop = startStop();
  // The sleeper is the stop's own time limit, which shows that the stop is now waiting. The clock
  // is never advanced, so only the close can end the wait.
  ASSERT_TRUE(clock_->waitForSleepers(1));
  closeCurrent(*this, service_, 0, 1000);
  auto result = waitForValue(stop);
  EXPECT_EQ(result.transcription, "kept");
  EXPECT_EQ(log_->count("Dictation stop timed out"), 0U);
  EXPECT_EQ(log_->count("Dictation WebSocket reconnect scheduled"), 0U);
  auto summary = log_->find("Dictation completed");
  ASSERT_TRUE(summary);
  EXPECT_EQ(metadataValue<bool>(summary->metadata, "Streaming Failed"), false);
  EXPECT_EQ(metadataValue<std::int64_t>(summary->metadata, "WebSocket Close Code"), 1000);
}

TEST_F(DictationTest, ACloseOfAStaleTaskIsIgnored) {
  start(demoRequest());
  // A task the manager never opened, closed through the same path as a real one.
  auto stale = std::make_shared<ScriptedWebSocketTask>(Foundation::URLRequest());
  service_.close(0, stale, 1006);
  // Passes through the manager after the close, so that the checks below cannot run before the
  // close was handled.
  feed({1, 2});
  EXPECT_EQ(observe().lastWebSocketCloseCode, std::nullopt);
  EXPECT_EQ(clock_->sleeperCount(), 0U);
}

// The first session leaves a one-second delay behind when it is stopped. Waking up inside the
// second session, it must open no connection and must not count as an attempt there.
TEST_F(DictationTest, AnOlderSessionsReconnectionIsDropped) {
  start(demoRequest());
  closeCurrent(*this, service_, 0);
  ASSERT_TRUE(clock_->waitForSleepers(1));
  (void)stopNow();
  start(demoRequest());
  // One task for each session. This is the count that must not grow once the old delay has ended.
  ASSERT_EQ(service_.tasks().size(), 2U);
  clock_->advance(std::chrono::seconds(1));
  ASSERT_TRUE(waitUntil([this] { return clock_->sleeperCount() == 0; }));
  // A marker on the actor, after the reconnection's wake-up.
  feed({1, 2});
  EXPECT_EQ(service_.tasks().size(), 2U);
  EXPECT_EQ(observe().reconnectionAttempts, 0);
}

}  // namespace
}  // namespace tolvane::testing::dictation
