/*
 * Exercises tasks, cancellation, continuations and clocks across real threads, with outcomes that
 * do not depend on timing. Tests start a task, hold it at a known point with a continuation passed
 * out through a promise or with a sleep on a manual clock, act on it from the test thread, and
 * then collect its value or error by blocking. The order of these steps matters: a test waits
 * until the continuation or the sleeper exists before it cancels, resumes or advances. Executors
 * are passed explicitly where a test checks which thread or strand runs the code.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <future>
#include <thread>

#include "Dispatch/SharedThreadPool.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"

using namespace tolvane;
using tolvane::testing::Event;
using tolvane::testing::runBlocking;
using tolvane::testing::waitForValue;

namespace {

TEST(TaskTest, ReturnsItsValueToAnotherTask) {
  auto task = startTask([]() -> Async<int> { co_return 42; });
  // The handle is captured by copy, so the waiting task has its own reference to the result.
  EXPECT_EQ(runBlocking([task]() -> Async<int> { co_return co_await task.value(); }), 42);
}

TEST(TaskTest, RethrowsItsErrorToEveryWaiter) {
  // With no co_await or co_return in its body this lambda is a plain function, so the error leaves
  // the call itself and not an awaited coroutine. The task must catch it there too and keep it for
  // more than one waiter.
  auto task = startTask([]() -> Async<int> { throw Foundation::CancellationError(); });
  EXPECT_THROW(waitForValue(task), Foundation::CancellationError);
  EXPECT_THROW(runBlocking([task]() -> Async<int> { co_return co_await task.value(); }), Foundation::CancellationError);
}

// A start never runs the task's code in the caller, also when the caller
// already runs on the task's executor; an immediate start does run it there.
TEST(TaskTest, StartIsPostedEvenFromTheTasksOwnExecutor) {
  boost::asio::io_context context;
  std::vector<std::string> events;
  // Posting the outer block puts it on the context's own thread, which is the situation under
  // test: both starts are made by code already running on the executor they name.
  boost::asio::post(context, [&] {
    startTask(
        [&]() -> Async<void> {
          events.push_back("ordinary");
          co_return;
        },
        TaskOptions{std::nullopt, std::nullopt, context.get_executor()});
    // The ordinary body is still queued here and runs only after the whole posted block has
    // returned, which is why its event comes last.
    events.push_back("after ordinary start");
    startImmediateTask(
        [&]() -> Async<void> {
          events.push_back("immediate");
          co_return;
        },
        TaskOptions{std::nullopt, std::nullopt, context.get_executor()});
    events.push_back("after immediate start");
  });
  context.run();
  EXPECT_EQ(events,
            (std::vector<std::string>{"after ordinary start", "immediate", "after immediate start", "ordinary"}));
}

TEST(TaskTest, ImmediateStartFromElsewhereRunsNothingInTheCaller) {
  boost::asio::io_context context;
  bool ran = false;
  auto task = startImmediateTask(
      [&]() -> Async<void> {
        ran = true;
        co_return;
      },
      TaskOptions{std::nullopt, std::nullopt, context.get_executor()});
  // This thread is not running the context, so even an immediate start can only queue the body; it
  // runs inside the call to run below.
  EXPECT_FALSE(ran);
  context.run();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(task.isFinished());
}

TEST(TaskTest, ImmediateStartWithoutActorRunsItsFirstStretchInline) {
  auto clock = std::make_shared<tolvane::testing::ManualClock>();
  std::thread::id ranOn;
  // No executor is given, so the body runs in the caller up to its first suspension, the sleep.
  // That makes it sound to read ranOn right after the start without any synchronisation.
  auto task = startImmediateTask([&, clock]() -> Async<void> {
    ranOn = std::this_thread::get_id();
    co_await clock->sleep(std::chrono::seconds(1));
  });
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  // The sleeper must be registered before the clock moves, or its one second would be counted from
  // the later time and never elapse.
  ASSERT_TRUE(clock->waitForSleepers(1));
  clock->advance(std::chrono::seconds(1));
  waitForValue(task);
}

TEST(TaskTest, RecordsNameAndPriorityAndChildrenInheritThePriority) {
  auto task = startTask(
      []() -> Async<std::optional<TaskPriority>> {
        // The inner task names no priority of its own and so reports background, taken from the
        // task that starts it.
        auto inner = startTask([]() -> Async<std::optional<TaskPriority>> { co_return CurrentTask::priority(); });
        co_return co_await inner.value();
      },
      TaskOptions{"worker", TaskPriority::background, {}});
  EXPECT_EQ(task.name(), "worker");
  EXPECT_EQ(waitForValue(task), TaskPriority::background);
  auto detached = startTask(
      []() -> Async<std::optional<TaskPriority>> {
        // A detached task takes nothing from its starter: the outer task is high, yet the inner
        // one reports the default, medium.
        co_return co_await startDetachedTask([]() -> Async<std::optional<TaskPriority>> {
          co_return CurrentTask::priority();
        }).value();
      },
      TaskOptions{std::nullopt, TaskPriority::high, {}});
  EXPECT_EQ(waitForValue(detached), TaskPriority::medium);
}

TEST(TaskTest, CancellationIsCooperative) {
  // A continuation wait does not end because its task is cancelled.
  std::promise<Continuation<int>> handedOut;
  auto task = startTask([&]() -> Async<int> {
    int value = co_await withCheckedContinuation<int>(
        "wait", [&](Continuation<int> continuation) { handedOut.set_value(continuation); });
    // The added 1000 shows in a single number that the value arrived and that the cancellation was
    // visible: 7 + 1000 gives 1007.
    co_return value + (CurrentTask::isCancelled() ? 1000 : 0);
  });
  // Blocks until the body has handed over its continuation, so the cancellation below meets a task
  // that is already waiting.
  auto continuation = handedOut.get_future().get();
  task.cancel();
  EXPECT_TRUE(task.isCancelled());
  EXPECT_FALSE(task.isFinished());
  continuation.resume(7);
  EXPECT_EQ(waitForValue(task), 1007);
}

TEST(TaskTest, CheckCancellationThrowsInACancelledTask) {
  auto task = startTask([]() -> Async<void> {
    // Passes, since nothing has cancelled the task yet. The same call two lines further down
    // throws, because the flag is then set.
    CurrentTask::checkCancellation();
    CurrentTask::core()->cancel();
    CurrentTask::checkCancellation();
    co_return;
  });
  EXPECT_THROW(waitForValue(task), Foundation::CancellationError);
  // The test thread runs no task, and the cancellation of the ended one has not leaked into it.
  EXPECT_FALSE(CurrentTask::isCancelled());
}

TEST(TaskTest, CancellationHandlerRunsAtOnceInACancelledTaskAndOnLaterCancellation) {
  auto result = runBlocking([]() -> Async<std::vector<std::string>> {
    std::vector<std::string> events;
    std::mutex mutex;
    auto record = [&](std::string event) {
      std::lock_guard lock(mutex);
      events.push_back(std::move(event));
    };
    // cancel runs the registered handler before it returns, so "handler" lands between the two
    // events of the operation.
    co_await withTaskCancellationHandler(
        [&]() -> Async<void> {
          record("operation");
          CurrentTask::core()->cancel();
          record("after cancel");
          co_return;
        },
        [&] { record("handler"); });
    // The task is still cancelled from the first part, so this handler runs although no new
    // cancellation occurs.
    co_await withTaskCancellationHandler([&]() -> Async<void> { co_return; }, [&] { record("at once"); });
    co_return events;
  });
  EXPECT_EQ(result, (std::vector<std::string>{"operation", "handler", "after cancel", "at once"}));
}

TEST(TaskTest, CancellationHandlerIsRemovedWhenTheOperationEnds) {
  std::atomic<int> calls{0};
  std::promise<void> done;
  auto gate = std::make_shared<std::promise<Continuation<void>>>();
  auto task = startTask([&, gate]() -> Async<void> {
    // The operation ends at once and takes its handler with it, so the cancellation made later
    // finds nothing to call and the count stays at zero.
    co_await withTaskCancellationHandler([]() -> Async<void> { co_return; }, [&] { ++calls; });
    auto* promise = gate.get();
    // Keeps the task alive past the handler's scope; otherwise the cancellation might reach a task
    // that has already finished and prove nothing.
    co_await withCheckedContinuation<void>("gate", [promise](Continuation<void> c) { promise->set_value(c); });
  });
  auto continuation = gate->get_future().get();
  task.cancel();
  continuation.resume();
  waitForValue(task);
  EXPECT_EQ(calls.load(), 0);
}

TEST(TaskTest, AChildThatHasEndedNoLongerHoldsAHandlerInItsParent) {
  auto counts = runBlocking([]() -> Async<std::pair<std::size_t, std::size_t>> {
    auto parent = CurrentTask::core();
    // The starting count is the reference, since the parent may hold handlers of its own that have
    // nothing to do with the children.
    auto before = parent->cancellationHandlerCountForTesting();
    for (int i = 0; i < 1000; ++i) {
      auto child = startChildTask([]() -> Async<int> { co_return 1; });
      // Each child is awaited before the next starts. If an ended child left its handler behind,
      // the count would grow by one per round, to 1000 more than at the start.
      co_await child.value();
    }
    co_return std::pair{before, parent->cancellationHandlerCountForTesting()};
  });
  EXPECT_EQ(counts.second, counts.first);
}

// A handler removed while a cancellation on another thread runs it: the
// removal returns only once the handlers are done.
TEST(TaskTest, RemovingAHandlerThatACancellationRunsWaitsUntilItIsDone) {
  // Shared, so that a removal that never returns holds nothing of the test's.
  struct State {
    std::shared_ptr<detail::TaskCore> core =
        std::make_shared<detail::TaskCore>(globalExecutor(), std::nullopt, TaskPriority::medium);
    Event running, release, aboutToRemove, removed;
    std::atomic<bool> handlerDone{false}, doneWhenRemoved{false};
  };
  auto state = std::make_shared<State>();
  // The handler captures a plain pointer because the state owns the core and the core holds the
  // handler; a shared pointer here would close a cycle. The threads below hold shared pointers and
  // keep the state alive.
  auto id = state->core->addCancellationHandler([state = state.get()] {
    state->running.notify();
    state->release.wait();
    state->handlerDone = true;
  });
  std::thread canceller([state] { state->core->cancel(); });
  ASSERT_TRUE(state->running.wait());
  std::thread remover([state, id] {
    // Notified before the call, so the release may come just before the removal begins or while it
    // waits. In both cases the handler must be done when the removal returns.
    state->aboutToRemove.notify();
    state->core->removeCancellationHandler(id);
    state->doneWhenRemoved = state->handlerDone.load();
    state->removed.notify();
  });
  ASSERT_TRUE(state->aboutToRemove.wait());
  state->release.notify();
  canceller.join();
  // A removal that is never woken fails here instead of hanging the suite.
  bool returned = state->removed.wait();
  EXPECT_TRUE(returned);
  if (!returned) {
    // A joinable thread may not be destroyed, and joining would hang. The thread owns its share of
    // the state, so it can outlive the test.
    remover.detach();
    return;
  }
  remover.join();
  EXPECT_TRUE(state->doneWhenRemoved.load());
}

// The waiter continues on its own executor even when the continuation is
// resumed from a foreign thread before the body that suspended it returned.
TEST(ContinuationTest, ResumeFromAForeignThreadBeforeSuspensionEndsContinuesOnTheWaitersExecutor) {
  auto strand = boost::asio::make_strand(Dispatch::sharedThreadPool().get_executor());
  auto onStrand = runBlocking(
      [strand]() -> Async<std::pair<int, bool>> {
        int value = co_await withCheckedContinuation<int>("foreign", [](Continuation<int> continuation) {
          // Joining inside the body guarantees that the resume has completed before the body
          // returns, and so before the waiter has finished suspending.
          std::thread([continuation] { continuation.resume(5); }).join();
        });
        co_return std::pair{value, strand.running_in_this_thread()};
      },
      strand);
  EXPECT_EQ(onStrand, (std::pair{5, true}));
}

TEST(ContinuationTest, DeliversErrorsWithTheirDynamicType) {
  EXPECT_THROW(runBlocking([]() -> Async<int> {
                 co_return co_await withCheckedContinuation<int>("error", [](Continuation<int> continuation) {
                   // The reference has the base type on purpose: resumeThrowing must deliver the
                   // CancellationError behind it and not a sliced Error.
                   const Foundation::Error& error = Foundation::CancellationError();
                   continuation.resumeThrowing(error);
                 });
               }),
               Foundation::CancellationError);
}

TEST(ContinuationDeathTest, SecondResumeStopsTheProcess) {
  // The pool's threads may already exist, and forking a process with several threads is
  // unreliable. This style runs the test binary afresh for the death test.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto resumeTwice = [] {
    std::promise<Continuation<void>> handedOut;
    startTask([&handedOut]() -> Async<void> {
      co_await withCheckedContinuation<void>("twice()", [&](Continuation<void> c) { handedOut.set_value(c); });
    });
    auto continuation = handedOut.get_future().get();
    continuation.resume();
    continuation.resume();
  };
  // The pattern is a regular expression, hence the escaped parentheses. The message carries the
  // name given to withCheckedContinuation.
  EXPECT_DEATH(resumeTwice(), "twice\\(\\) tried to resume its continuation more than once");
}

TEST(ClockTest, SleepOnAManualClockEndsOnlyWhenTheTestAdvancesIt) {
  auto clock = std::make_shared<tolvane::testing::ManualClock>();
  auto task = startTask([clock]() -> Async<ClockInstant> {
    co_await clock->sleep(std::chrono::seconds(2), std::chrono::milliseconds(5));
    co_return clock->now();
  });
  ASSERT_TRUE(clock->waitForSleepers(1));
  // One of two seconds has passed, so the sleeper must still be there; the next advance reaches
  // the deadline exactly and ends the sleep.
  clock->advance(std::chrono::seconds(1));
  EXPECT_EQ(clock->sleeperCount(), 1u);
  EXPECT_FALSE(task.isFinished());
  clock->advance(std::chrono::seconds(1));
  EXPECT_EQ(waitForValue(task).sinceOrigin, std::chrono::seconds(2));
  EXPECT_EQ(clock->lastTolerance(), std::chrono::milliseconds(5));
}

TEST(ClockTest, CancellingASleeperThrowsAndForgetsIt) {
  auto clock = std::make_shared<tolvane::testing::ManualClock>();
  auto task = startTask([clock]() -> Async<void> { co_await clock->sleep(std::chrono::seconds(2)); });
  ASSERT_TRUE(clock->waitForSleepers(1));
  task.cancel();
  EXPECT_THROW(waitForValue(task), Foundation::CancellationError);
  // A cancelled sleeper leaves the clock's list without any advance.
  EXPECT_EQ(clock->sleeperCount(), 0u);
}

TEST(ClockTest, RealClocksSleepAndReactToCancellation) {
  for (auto clock : {continuousClock(), suspendingClock()}) {
    auto start = clock->now();
    runBlocking([clock]() -> Async<void> { co_await clock->sleep(std::chrono::milliseconds(1)); });
    EXPECT_GE(clock->now() - start, std::chrono::milliseconds(1));
    auto task = startTask([clock]() -> Async<void> { co_await clock->sleep(std::chrono::hours(1)); });
    // The cancellation may arrive before the sleep begins or during it, and both must end in the
    // same error well before the hour is over.
    task.cancel();
    EXPECT_THROW(waitForValue(task), Foundation::CancellationError);
  }
}

}  // namespace
