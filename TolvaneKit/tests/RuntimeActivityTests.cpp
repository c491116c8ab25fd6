#include "Dispatch/RuntimeActivity.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "Dispatch/DispatchQueue.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"

using namespace tolvane;
using namespace std::chrono_literals;
using Dispatch::RuntimeActivity;

namespace {

// Each test runs in a process of its own, so the process-wide count starts
// at zero and only the test's own work moves it.

TEST(RuntimeActivityTest, APostedTaskStretchCountsUntilItHasRun) {
  tolvane::testing::DrivenMainLoop loop;
  ASSERT_EQ(RuntimeActivity::pending(), 0);
  auto task = MainActor::startTask([]() -> Async<void> { co_return; });
  EXPECT_GE(RuntimeActivity::pending(), 1);
  while (loop.poll() > 0) {
  }
  EXPECT_TRUE(task.isFinished());
  EXPECT_EQ(RuntimeActivity::pending(), 0);
}

TEST(RuntimeActivityTest, AQueueWorkItemCountsWhileItRuns) {
  Dispatch::DispatchQueue queue("com.tolvane.tests.activity");
  tolvane::testing::Event entered;
  tolvane::testing::Event release;
  queue.async([&] {
    entered.notify();
    release.wait();
  });
  ASSERT_TRUE(entered.wait());
  EXPECT_EQ(RuntimeActivity::pending(), 1);
  release.notify();
  EXPECT_TRUE(tolvane::testing::waitUntil([] { return RuntimeActivity::pending() == 0; }));
}

// A task asleep on a clock waits for time, not for a thread: it is not
// activity, and it becomes activity again when the advance wakes it.
TEST(RuntimeActivityTest, ATaskAsleepOnTheManualClockIsNotActivity) {
  tolvane::testing::DrivenMainLoop loop;
  auto clock = std::make_shared<tolvane::testing::ManualClock>();
  auto task = MainActor::startTask([clock]() -> Async<void> { co_await clock->sleep(1s); });
  while (loop.poll() > 0) {
  }
  ASSERT_EQ(clock->sleeperCount(), 1u);
  EXPECT_EQ(RuntimeActivity::pending(), 0);
  clock->advance(1s);
  EXPECT_GE(RuntimeActivity::pending(), 1);
  while (loop.poll() > 0) {
  }
  EXPECT_TRUE(task.isFinished());
  EXPECT_EQ(RuntimeActivity::pending(), 0);
}

TEST(RuntimeActivityTest, WorkDroppedUnrunWithItsLoopStopsCounting) {
  {
    boost::asio::io_context context;
    startTask([]() -> Async<void> { co_return; }, TaskOptions{std::nullopt, std::nullopt, context.get_executor()});
    EXPECT_GE(RuntimeActivity::pending(), 1);
  }
  EXPECT_EQ(RuntimeActivity::pending(), 0);
}

}  // namespace
