/*
 * Runs main-actor tasks under a DrivenMainLoop that the test advances by hand. Starting a task
 * only queues it; its body runs during poll(), on the test's own thread, and leaves what it saw in
 * captured locals that are checked afterwards. The loop object has to exist before the call:
 * without one, runOrStartDetached does not run its function. With one, that call runs the function
 * at once on the main thread, and leaves it for poll() when made from another.
 */
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "TolvaneKitTesting/DrivenMainLoop.hpp"

using namespace tolvane;

namespace {

// Where a task ran: on the main actor, and with which priority.
struct MainActorTaskPlace {
  bool onMainActor = false;
  std::optional<TaskPriority> priority;
};

TEST(MainActorTaskTest, StartsOnTheMainActorWithItsNameAndPriorityAndNothingRunsInTheCaller) {
  tolvane::testing::DrivenMainLoop loop;
  // An empty place means the body has not run, which tells that apart from a run off the main
  // actor.
  std::optional<MainActorTaskPlace> place;
  auto task = MainActor::startTask(
      [&place]() -> Async<void> {
        place = MainActorTaskPlace{MainActor::isCurrent(), CurrentTask::priority()};
        co_return;
      },
      "Named", TaskPriority::low);
  EXPECT_FALSE(place);
  loop.poll();
  ASSERT_TRUE(task.isFinished());
  ASSERT_TRUE(place);
  EXPECT_TRUE(place->onMainActor);
  EXPECT_EQ(place->priority, TaskPriority::low);
  EXPECT_EQ(task.name(), "Named");
}

TEST(MainActorTaskTest, AStartedTaskTakesTheCallersPriorityADetachedOneDoesNot) {
  tolvane::testing::DrivenMainLoop loop;
  std::optional<TaskPriority> started;
  std::optional<TaskPriority> detached;
  bool bothOnMainActor = false;
  MainActor::startTask(
      [&]() -> Async<void> {
        // Started inside a task of high priority without one of its own, `inner` takes high, while
        // `loose` gets medium.
        auto inner = MainActor::startTask([]() -> Async<MainActorTaskPlace> {
          co_return MainActorTaskPlace{MainActor::isCurrent(), CurrentTask::priority()};
        });
        // Ends by itself, after one step: nothing needs to stop it.
        auto loose = MainActor::startDetachedTask([]() -> Async<MainActorTaskPlace> {
          co_return MainActorTaskPlace{MainActor::isCurrent(), CurrentTask::priority()};
        });
        auto innerPlace = co_await inner.value();
        auto loosePlace = co_await loose.value();
        started = innerPlace.priority;
        detached = loosePlace.priority;
        bothOnMainActor = innerPlace.onMainActor && loosePlace.onMainActor;
      },
      std::nullopt, TaskPriority::high);
  loop.poll();
  EXPECT_TRUE(bothOnMainActor);
  EXPECT_EQ(started, TaskPriority::high);
  EXPECT_EQ(detached, TaskPriority::medium);
}

TEST(MainActorTaskTest, AChildRunsOnTheMainActorAndSeesItsParentsCancellation) {
  tolvane::testing::DrivenMainLoop loop;
  std::optional<MainActorTaskPlace> childPlace;
  bool childCancelled = false;
  auto parent = MainActor::startTask([&]() -> Async<void> {
    auto child = MainActor::startChildTask([&childCancelled]() -> Async<MainActorTaskPlace> {
      childCancelled = CurrentTask::isCancelled();
      co_return MainActorTaskPlace{MainActor::isCurrent(), CurrentTask::priority()};
    });
    childPlace = co_await child.value();
  });
  // Cancelled before the first poll, so the body has not begun. It still runs to its end:
  // cancelling does not stop it but sets a state, which the child reads as true.
  parent.cancel();
  loop.poll();
  ASSERT_TRUE(parent.isFinished());
  ASSERT_TRUE(childPlace);
  EXPECT_TRUE(childPlace->onMainActor);
  EXPECT_TRUE(childCancelled);
}

TEST(MainActorTaskTest, RunOrStartDetachedRunsAtOnceOnTheMainThread) {
  tolvane::testing::DrivenMainLoop loop;
  bool ran = false;
  MainActor::runOrStartDetached([&ran] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(MainActorTaskTest, RunOrStartDetachedFromAnotherThreadRunsOnTheMainThreadLater) {
  tolvane::testing::DrivenMainLoop loop;
  std::optional<std::thread::id> ranOn;
  // join() lets the other thread finish first, so the empty result shows that the call queued the
  // work and did not run it there.
  std::thread([&ranOn] { MainActor::runOrStartDetached([&ranOn] { ranOn = std::this_thread::get_id(); }); }).join();
  EXPECT_FALSE(ranOn);
  loop.poll();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(MainActorTaskTest, RunOrStartDetachedRunsNothingWithoutAMainLoop) {
  bool ran = false;
  MainActor::runOrStartDetached([&ran] { ran = true; });
  EXPECT_FALSE(ran);
}

}  // namespace
