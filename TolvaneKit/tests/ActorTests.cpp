/*
 * Tests that isolated runs an operation on the actor's strand and then takes the caller back to
 * its own executor. A test starts a coroutine with startTask or runBlocking, lets it await
 * isolated, notes where it runs inside and afterwards, and checks the notes on the test thread.
 * Others cover errors, cancellation, a strand shared with a serial queue, and the checks that stop
 * the process.
 */
#include "TolvaneKit/Concurrency/Actor.hpp"

#include <gtest/gtest.h>

#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Dispatch/DispatchQueue.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKit/Concurrency/TaskTimeout.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/MainActorLoop.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"

using namespace tolvane;
using tolvane::testing::Event;
using tolvane::testing::runBlocking;
using tolvane::testing::waitForValue;

namespace {

// The smallest actor: a count that only its strand touches.
class Counter {
 public:
  // The operation captures this, so the counter must outlive every call still under way.
  Async<int> increment() {
    return actor_.isolated([this]() -> Async<int> {
      // Checked on each increment, so an operation run off the strand ends the process instead of
      // quietly racing on the plain int.
      actor_.preconditionIsolated();
      co_return ++count_;
    });
  }
  const Actor& actor() const { return actor_; }

 private:
  Actor actor_{"Counter"};
  int count_ = 0;
};

TEST(ActorTest, IsolatedOperationRunsOnTheStrandAsPartOfTheCallersTask) {
  Actor actor("Registry");
  struct Seen {
    bool callerIsolated = true;
    bool operationIsolated = false;
    std::optional<TaskPriority> priority;
    int value = 0;
  };
  auto caller = startTask(
      [&actor]() -> Async<Seen> {
        Seen seen;
        seen.callerIsolated = actor.isIsolated();
        // Holding seen by reference works because the caller's coroutine stays suspended, with its
        // locals alive, until the operation ends.
        auto operation = [&actor, &seen]() -> Async<int> {
          seen.operationIsolated = actor.isIsolated();
          seen.priority = CurrentTask::priority();
          co_return 7;
        };
        seen.value = co_await actor.isolated(std::move(operation));
        co_return seen;
      },
      TaskOptions{std::nullopt, TaskPriority::high, {}});
  auto seen = waitForValue(caller);
  EXPECT_FALSE(seen.callerIsolated);
  EXPECT_TRUE(seen.operationIsolated);
  // The priority was given to the caller alone; reading it inside the operation shows that
  // isolated did not start a separate task.
  EXPECT_EQ(seen.priority, TaskPriority::high);
  EXPECT_EQ(seen.value, 7);
  EXPECT_EQ(actor.name(), "Registry");
}

// Where the caller comes from decides where it goes on. A caller on the
// shared pool is the case that matters most: the actor's job ends on a pool
// thread, and resuming the caller there would keep it inside the strand.
struct CallerCase {
  std::string name;
  // A function rather than an executor, because the parameters are made before the test body
  // creates its two actors.
  std::function<boost::asio::any_io_executor(const Actor& actor, const Actor& other)> executor;
  // True only where the caller runs on the actor's own strand, so that still being isolated
  // afterwards is right.
  bool callerIsTheActor = false;
};

// GoogleTest finds this by its name and prints the case's name instead of the raw bytes of the
// struct.
void PrintTo(const CallerCase& caller, std::ostream* out) { *out << caller.name; }

class ActorCallerTest : public ::testing::TestWithParam<CallerCase> {};

TEST_P(ActorCallerTest, CallerGoesOnOnItsOwnExecutor) {
  Actor actor("Registry");
  Actor other("Other");
  struct Seen {
    bool operationIsolated = false;
    bool backOnCallerExecutor = false;
    bool isolatedAfterwards = false;
  };
  auto seen = runBlocking(
      [&actor]() -> Async<Seen> {
        Seen seen;
        auto operation = [&actor, &seen]() -> Async<void> {
          seen.operationIsolated = actor.isIsolated();
          co_return;
        };
        co_await actor.isolated(std::move(operation));
        // The coroutine's executor alone would not prove where it was resumed, so this asks
        // whether the current thread is running that executor.
        seen.backOnCallerExecutor = runsInThisThread(co_await boost::asio::this_coro::executor);
        seen.isolatedAfterwards = actor.isIsolated();
        co_return seen;
      },
      GetParam().executor(actor, other));
  EXPECT_TRUE(seen.operationIsolated);
  EXPECT_TRUE(seen.backOnCallerExecutor);
  EXPECT_EQ(seen.isolatedAfterwards, GetParam().callerIsTheActor);
}

INSTANTIATE_TEST_SUITE_P(
    Callers, ActorCallerTest,
    ::testing::Values(CallerCase{"SharedPool", [](const Actor&, const Actor&) { return globalExecutor(); }},
                      CallerCase{"AnotherActor", [](const Actor&, const Actor& other) { return other.executor(); }},
                      CallerCase{"TheActorItself", [](const Actor& actor, const Actor&) { return actor.executor(); },
                                 true}),
    [](const auto& info) { return info.param.name; });

TEST(ActorTest, CallerOnTheMainLoopGoesOnThere) {
  tolvane::testing::MainActorLoop loop;
  Actor actor("Registry");
  // The test thread may block here because the loop runs on a thread of its own; a loop driven by
  // the test thread would never get to run the coroutine.
  auto onMainThread = runBlocking(
      [&actor]() -> Async<bool> {
        co_await actor.isolated([]() -> Async<void> { co_return; });
        // Both halves matter: the caller must be back on the main thread and must also have left
        // the strand.
        co_return MainActor::isCurrent() && !actor.isIsolated();
      },
      loop.executor());
  EXPECT_TRUE(onMainThread);
}

TEST(ActorTest, JobsOfManyCallersRunOneAtATime) {
  Counter counter;
  constexpr int kCallers = 8;
  constexpr int kCallsEach = 200;
  std::vector<Task<int>> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.push_back(startTask([&counter]() -> Async<int> {
      int last = 0;
      // The count only grows, so a caller's last result is its highest, and the greatest of the
      // eight is 8 × 200 = 1600 if none was lost.
      for (int call = 0; call < kCallsEach; ++call) last = co_await counter.increment();
      co_return last;
    }));
  }
  int highest = 0;
  for (const auto& caller : callers) highest = std::max(highest, waitForValue(caller));
  // No increment was lost: the last one saw every other.
  EXPECT_EQ(highest, kCallers * kCallsEach);
}

TEST(ActorTest, ErrorsReachTheCallerWithTheirOwnType) {
  Actor actor("Registry");
  EXPECT_THROW(runBlocking([&actor]() -> Async<int> {
                 // Without a co_await or co_return this lambda is a plain function, so it throws
                 // when called, before any Async exists; that error must reach the caller too.
                 co_return co_await actor.isolated([]() -> Async<int> { throw TimeoutError(); });
               }),
               TimeoutError);
}

TEST(ActorTest, CancellingTheCallerReachesItsOperation) {
  Actor actor("Registry");
  auto clock = std::make_shared<tolvane::testing::ManualClock>();
  auto caller = startTask([&actor, clock]() -> Async<void> {
    // Nobody advances this clock, so only cancellation can end the sleep.
    auto operation = [clock]() -> Async<void> { co_await clock->sleep(std::chrono::hours(1)); };
    co_await actor.isolated(std::move(operation));
  });
  // Waits until the operation is asleep inside the actor; cancelling sooner could stop the caller
  // before it got there.
  ASSERT_TRUE(clock->waitForSleepers(1));
  caller.cancel();
  EXPECT_THROW(waitForValue(caller), Foundation::CancellationError);
}

// Checked both ways: a work item of the queue counts as isolated to the actor, and an isolated
// operation finds the queue current.
TEST(ActorTest, ActorOfASerialQueueSharesItsStrand) {
  Dispatch::DispatchQueue queue("com.tolvane-m.actor-queue");
  Actor actor(queue);
  EXPECT_EQ(actor.name(), "com.tolvane-m.actor-queue");
  Event ran;
  bool isolatedInWorkItem = false;
  queue.async([&] {
    isolatedInWorkItem = actor.isIsolated();
    ran.notify();
  });
  // The flag is written before notify, and the event's mutex orders that write before the read
  // below, so a plain bool is enough.
  ASSERT_TRUE(ran.wait());
  EXPECT_TRUE(isolatedInWorkItem);
  EXPECT_TRUE(runBlocking([&]() -> Async<bool> {
    co_return co_await actor.isolated([&queue]() -> Async<bool> { co_return queue.isCurrent(); });
  }));
}

TEST(ActorDeathTest, IsolationCheckOffTheStrandStopsTheProcess) {
  // The threadsafe style runs the statement in a freshly started copy of the test program, as
  // forking alone is unreliable once other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Counter counter;
  // The message names the code that made the wrong assumption.
  const char* expected =
      "ActorTests:[0-9]+: Fatal error: Incorrect actor executor assumption; Expected same executor "
      "as Counter\\.";
  EXPECT_DEATH(counter.actor().preconditionIsolated(), expected);
  // The first check ran on no strand at all; this one runs on another actor's strand, which must
  // be refused just the same.
  Actor other("Other");
  EXPECT_DEATH(runBlocking(
                   [&]() -> Async<void> {
                     counter.actor().preconditionIsolated();
                     co_return;
                   },
                   other.executor()),
               expected);
}

TEST(ActorDeathTest, OnlyASerialQueueMakesAnActor) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Dispatch::DispatchQueue concurrent("com.tolvane-m.concurrent", Dispatch::DispatchQoS::unspecified,
                                     Dispatch::DispatchQueue::Attributes::concurrentQueue());
  // The expected text is a regular expression, so the brackets are escaped to stand for themselves
  // and not for a set of characters.
  EXPECT_DEATH(Actor{concurrent}, "An actor needs a serial queue; \\[com.tolvane-m.concurrent\\] has no strand");
}

}  // namespace
