/*
 * Opens gesture connections on the simulated dock, sets their event masks, sends swipes and
 * restarts the dock, then checks the answers, the events delivered and the journal. A connection
 * gets swipe events only while its gesture submask is not zero. Events travel through callbacks on
 * the main loop, so a test has to run the loop until idle before it looks at what was collected.
 * The calls on the dock itself are made inside queries on the world.
 */
#include "SimulatedDesktop/WorldGestures.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldDock.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

namespace {

using SimulatedDesktop::GestureEventArrived;
using SimulatedDesktop::World;

class WorldGesturesTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  // The journal's entries of `kind`, each as its fields "name=value".
  std::vector<std::string> journaled(const std::string& kind) {
    return query("journal", [kind](World& world) {
      std::vector<std::string> found;
      for (const auto& event : world.journal()) {
        if (event.kind != kind) continue;
        std::string line;
        // The fields are a map ordered by name, so a line comes out in alphabetical order whatever
        // order they were recorded in, as in "connections=1 motion=3 phases=2".
        for (const auto& [name, value] : event.fields) line += (line.empty() ? "" : " ") + name + "=" + value;
        found.push_back(line);
      }
      return found;
    });
  }

  // A connection whose events the test collects.
  struct Collected {
    std::mutex mutex;
    std::vector<GestureEventArrived> events;
  };
  // Opens a callback address first, then hands it to the dock as the place to send this
  // connection's events. The callback shares ownership of the collector, so the collector lives as
  // long as the callback may need it.
  std::int32_t open(const std::shared_ptr<Collected>& collected) {
    auto [address, subscription] = link().openCallbacks<GestureEventArrived>(
        mainLoop().context().get_executor(), [collected](const GestureEventArrived& arrived) {
          std::lock_guard lock(collected->mutex);
          collected->events.push_back(arrived);
        });
    // The subscription is kept in the fixture so that it outlasts this method and can still bring
    // events to the test.
    subscriptions_.push_back(std::move(subscription));
    return query("open", [address = address](World& world) { return world.dock().gestures().open(42, address); });
  }

  std::vector<SimulatedDesktop::WorldSubscription> subscriptions_;
};

TEST_F(WorldGesturesTest, AConnectionKeepsItsMasksAndJournalsItsHooks) {
  auto collected = std::make_shared<Collected>();
  auto connection = open(collected);
  EXPECT_EQ(connection, 1);
  auto codes = query("masks", [connection](World& world) {
    auto& gestures = world.dock().gestures();
    // The elements of a braced list are evaluated from left to right, so these calls run in the
    // order written and each answer stands at its call's place.
    std::vector<std::int32_t> answers{gestures.setBackgroundEventMask(connection, 0xFFC01CFE),
                                      gestures.setGestureEventSubmask(connection, 0xFFFFFFFF),
                                      // Another non-zero submask is no new hook.
                                      gestures.setGestureEventSubmask(connection, 0x10),
                                      gestures.setGestureEventSubmask(connection + 1, 0xFFFFFFFF),
                                      gestures.setBackgroundEventMask(connection + 1, 0)};
    return std::pair(answers,
                     std::pair(gestures.backgroundEventMask(connection), gestures.gestureEventSubmask(connection)));
  });
  // The three calls on the open connection answer 0; the two on a number that was never opened
  // answer 1001.
  EXPECT_EQ(codes.first, (std::vector<std::int32_t>{0, 0, 0, 1001, 1001}));
  // The submask reads back as the last value set, 0x10, not as a union with the earlier one.
  EXPECT_EQ(codes.second, std::pair(0xFFC01CFEU, 0x10U));
  // Two non-zero submasks were set, but only the change from zero counts as a hook, so there is
  // one entry.
  EXPECT_EQ(journaled("gestureHooked"), std::vector<std::string>{"connection=1"});
  EXPECT_TRUE(journaled("gestureUnhooked").empty());
  // Setting the submask to zero is what unhooks a connection; it stays open.
  query("unhook", [connection](World& world) { world.dock().gestures().setGestureEventSubmask(connection, 0); });
  EXPECT_EQ(journaled("gestureUnhooked"), std::vector<std::string>{"connection=1"});
}

TEST_F(WorldGesturesTest, ASwipeReachesHookedConnectionsOnlyOneEventPerPhase) {
  auto hooked = std::make_shared<Collected>();
  auto idle = std::make_shared<Collected>();
  auto first = open(hooked);
  auto second = open(idle);
  EXPECT_NE(first, second);
  auto sent = query("swipe", [first](World& world) {
    // Only the first connection gets a submask; the second is left as it was opened, to show that
    // opening alone brings no events.
    world.dock().gestures().setGestureEventSubmask(first, 0xFFFFFFFF);
    return world.dock().gestures().swipe(
        3, {SimulatedDesktop::kGesturePhaseBegan, SimulatedDesktop::kGesturePhaseEnded}, -0.4, true);
  });
  // The swipe only queues its events; they reach the collector when the main loop runs.
  runUntilIdle();
  // The answer counts connections, not events: one connection was reached, though it gets two
  // events, one for each phase.
  EXPECT_EQ(sent, 1U);
  ASSERT_EQ(hooked->events.size(), 2U);
  EXPECT_EQ(hooked->events[0].connection, first);
  EXPECT_EQ(hooked->events[0].phase, SimulatedDesktop::kGesturePhaseBegan);
  EXPECT_EQ(hooked->events[1].phase, SimulatedDesktop::kGesturePhaseEnded);
  EXPECT_EQ(hooked->events[1].motion, 3);
  EXPECT_EQ(hooked->events[1].progress, -0.4);
  EXPECT_TRUE(hooked->events[1].reversed);
  EXPECT_TRUE(idle->events.empty());
  EXPECT_EQ(journaled("trackpadSwipe"), std::vector<std::string>{"connections=1 motion=3 phases=2"});
}

TEST_F(WorldGesturesTest, EachDockRestartIsCounted) {
  query("restart", [](World& world) {
    world.dock().gestures().restartDock(7);
    world.dock().gestures().restartDock(7);
  });
  // Both restarts come from the same caller, and the second still gets its own entry with the
  // running count.
  EXPECT_EQ(journaled("dockRestarted"), (std::vector<std::string>{"count=1", "count=2"}));
  EXPECT_EQ(query("count", [](World& world) { return world.dock().gestures().dockRestarts(); }), 2U);
}

}  // namespace
