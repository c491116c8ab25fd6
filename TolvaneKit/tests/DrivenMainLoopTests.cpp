/*
 * Checks that a driven loop makes the test thread the main thread for its lifetime, and that work
 * queued for the main thread waits until poll() is called and then runs on the calling thread.
 */
#include "TolvaneKitTesting/DrivenMainLoop.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Dispatch/DispatchQueue.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

using namespace tolvane;

namespace {

TEST(DrivenMainLoopTest, TheTestThreadIsTheMainThreadAndWorkRunsOnlyWhenPolled) {
  tolvane::testing::DrivenMainLoop loop;
  EXPECT_TRUE(MainActor::isMainThread());
  std::vector<std::thread::id> ranOn;
  bool wasMainActor = false;
  auto task = MainActor::startTask([&]() -> Async<void> {
    ranOn.push_back(std::this_thread::get_id());
    wasMainActor = MainActor::isCurrent();
    co_return;
  });
  EXPECT_TRUE(ranOn.empty());
  EXPECT_FALSE(task.isFinished());
  // The exact number of steps a task takes is left open here; a plain closure, further down,
  // counts as exactly one.
  EXPECT_GT(loop.poll(), 0u);
  ASSERT_EQ(ranOn.size(), 1u);
  EXPECT_EQ(ranOn.front(), std::this_thread::get_id());
  EXPECT_TRUE(wasMainActor);
  EXPECT_TRUE(task.isFinished());
  EXPECT_EQ(loop.poll(), 0u);
  // An empty poll leaves the loop usable.
  bool later = false;
  Dispatch::DispatchQueue::main().async([&later] { later = true; });
  EXPECT_EQ(loop.poll(), 1u);
  EXPECT_TRUE(later);
}

// The inner scope ends the loop before the checks, which then find neither a main thread nor a
// main queue.
TEST(DrivenMainLoopTest, DestroyingItUnbindsTheMainThread) {
  { tolvane::testing::DrivenMainLoop loop; }
  EXPECT_FALSE(MainActor::isMainThread());
  EXPECT_FALSE(Dispatch::DispatchQueue::hasMain());
}

}  // namespace
