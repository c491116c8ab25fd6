/*
 * Checks the desktop fixture's own promises: what counts as idle, how virtual time moves and what
 * the idle report says. The tests start main-actor tasks that sleep on the manual clocks or
 * question the world through the link, then drive them with the fixture's run functions. Time is
 * compared exactly, since it moves only when a run or a simulated sleep moves it.
 */
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <vector>

#include "Dispatch/RuntimeActivity.hpp"
#include "SimulatedDesktop/World.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"

using namespace SimulatedDesktop;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using tolvane::Async;
using tolvane::Duration;

namespace {

class DesktopFixtureTest : public SimulatedDesktop::testing::DesktopFixture {};

// A main-actor task that goes to the pool, posts to the world and asks it:
// one idle run finishes all of it.
TEST_F(DesktopFixtureTest, RunUntilIdleReturnsWithNothingPending) {
  auto link = sharedLink();
  auto task = tolvane::MainActor::startTask([link]() -> Async<std::size_t> {
    auto onPool = [link]() -> Async<void> {
      link->post("launch", [](World& world) { world.launch(ApplicationDescription{std::string("com.example.a")}); });
      co_return;
    };
    auto hop = tolvane::startTask(std::move(onPool));
    // Waiting for the pool task puts the launch ahead of the question, so the count must be 1.
    co_await hop.value();
    auto question = [](World& world) { return world.runningApplications().size(); };
    co_return co_await link->ask("runningApplications", question);
  });
  runUntilIdle();
  // This stops the test if the task is unfinished, so the next line never waits for a value that
  // is not there.
  ASSERT_TRUE(task.isFinished());
  EXPECT_EQ(tolvane::testing::waitForValue(task), 1u);
  EXPECT_EQ(idleReport(), "idle");
  EXPECT_EQ(link->queuedJobs(), 0u);
  EXPECT_EQ(Dispatch::RuntimeActivity::pending(), 0);
}

// Sleepers wake in deadline order, each at its own deadline, and a woken
// task's new, earlier timer runs before the later ones.
TEST_F(DesktopFixtureTest, RunForWakesSleepersInDeadlineOrder) {
  auto clock = time().continuous();
  std::vector<std::pair<int, Duration>> woke;
  // Builds a task body that records its name on waking and, if then is set, sleeps again and
  // records ten times the name.
  auto sleeper = [&woke, clock](int name, Duration after, std::optional<Duration> then) {
    return [&woke, clock, name, after, then]() -> Async<void> {
      co_await clock->sleep(after);
      woke.emplace_back(name, clock->now().sinceOrigin);
      if (then) {
        co_await clock->sleep(*then);
        woke.emplace_back(name * 10, clock->now().sinceOrigin);
      }
    };
  };
  tolvane::MainActor::startTask(sleeper(3, 30ms, std::nullopt));
  tolvane::MainActor::startTask(sleeper(1, 10ms, 5ms));
  tolvane::MainActor::startTask(sleeper(2, 20ms, std::nullopt));
  runFor(25ms);
  // Within 25 ms, sleeper 1 wakes at 10 and again at 10 + 5 = 15, and sleeper 2 wakes at 20.
  // Sleeper 3 is due at 30 and has to wait for the next run.
  EXPECT_EQ(woke, (std::vector<std::pair<int, Duration>>{{1, 10ms}, {10, 15ms}, {2, 20ms}}));
  // The clock ends at the full 25 ms, not at the last deadline of 20 ms.
  EXPECT_EQ(clock->now().sinceOrigin, 25ms);
  runFor(10ms);
  EXPECT_EQ(woke.back(), (std::pair<int, Duration>{3, 30ms}));
  EXPECT_EQ(clock->now().sinceOrigin, 35ms);
}

TEST_F(DesktopFixtureTest, RunUntilDoneLetsAtMostTheLimitPass) {
  auto clock = time().suspending();
  auto task = tolvane::MainActor::startTask([clock]() -> Async<int> {
    co_await clock->sleep(2s);
    co_return 7;
  });
  // The task needs 2 s, so the first limit of 1 s runs out and throws. The task itself lives on,
  // and the second run supplies the remaining second.
  EXPECT_THROW(runUntilDone(task, 1s), std::runtime_error);
  EXPECT_EQ(clock->now().sinceOrigin, 1s);
  EXPECT_EQ(runUntilDone(task, 1s), 7);
}

TEST_F(DesktopFixtureTest, ASystemSleepMovesOnlyTheContinuousClock) {
  time().simulateSystemSleep(1h);
  EXPECT_EQ(time().continuous()->now().sinceOrigin, 1h);
  EXPECT_EQ(time().suspending()->now().sinceOrigin, 0s);
}

// A test that leaves a question unanswered fails with the report naming it,
// instead of hanging.
TEST_F(DesktopFixtureTest, TheIdleReportNamesAnUnansweredQueryAndEveryPendingSource) {
  std::size_t pendingSends = 1;
  // The closure reads the local counter by reference, so the test can end this activity later just
  // by setting it to 0.
  addQuiescenceSource("core library", "pending sends", [&pendingSends] { return pendingSends; });
  // Holding the link keeps the question below in its queue, which gives the report both a queued
  // job and an unanswered query.
  link().holdForTesting();
  auto link = sharedLink();
  auto task = tolvane::MainActor::startTask([link]() -> Async<bool> {
    auto question = [](World& world) { return world.frontmost().has_value(); };
    co_return co_await link->ask("frontmostApplication", question);
  });
  // This run is meant to fail, so a short bound keeps the test from waiting out the usual one.
  setIdleBound(200ms);
  ::testing::TestPartResultArray failures;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    // The expected failure is caught in the array instead of failing this test; only failures
    // raised on this thread are caught.
    runUntilIdle();
  }
  ASSERT_EQ(failures.size(), 1);
  std::string message = failures.GetTestPartResult(0).message();
  EXPECT_THAT(message, HasSubstr("The desktop did not become idle"));
  EXPECT_THAT(message, HasSubstr("world: 1 queued job, 1 unanswered query (frontmostApplication)"));
  EXPECT_THAT(message, HasSubstr("core library: 1 pending sends"));
  EXPECT_FALSE(task.isFinished());

  // Everything held back is let go and the usual bound restored, so that the desktop can become
  // idle again.
  link->releaseForTesting();
  pendingSends = 0;
  setIdleBound(tolvane::testing::kWaitBound);
  // The delayed question is still answered. The answer is false because no application is
  // frontmost.
  EXPECT_FALSE(runUntilDone(task));
  EXPECT_EQ(idleReport(), "idle");
}

// A seed's step waiting for its time is not activity (runs stay idle and
// step the clock to it) but the report names it.
TEST_F(DesktopFixtureTest, TheIdleReportNamesSeedStepsWhileTheyWait) {
  seed(R"({"applications": [{"bundleIdentifier": "com.example.a", "name": "A"}],
           "steps": [{"step": "wait", "seconds": 2}, {"step": "activate", "application": "com.example.a"}]})");
  auto activated = [this] { return query("frontmost", [](World& world) { return world.frontmost().has_value(); }); };
  // The activation is due at 2 s, so a run of 1 s must end without it. The second run below covers
  // the remaining second, and the clock then stands at exactly 2 s.
  EXPECT_FALSE(runUntil(activated, 1s));
  // The condition's own query may still be counted for a moment.
  runUntilIdle();
  EXPECT_EQ(idleReport(), "pending:\n  world steps: 1 step waits until 2.000s, the next: activate");
  EXPECT_TRUE(runUntil(activated, 1s));
  EXPECT_EQ(time().continuous()->now().sinceOrigin, 2s);
  runUntilIdle();
  EXPECT_EQ(idleReport(), "idle");
}

}  // namespace
