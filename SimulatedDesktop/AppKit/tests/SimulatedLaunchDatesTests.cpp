/*
 * Checks that launch dates are read from the shared world: they follow its simulated clock, agree
 * between readers and are absent for processes that are not running.
 */
#include "SimulatedDesktop/SimulatedLaunchDates.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

namespace {

// Seeds a world that holds just the test's own process, so the other applications are those the
// test launches.
class SimulatedLaunchDatesTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  SimulatedLaunchDatesTest() { seed(R"({"applications": [ { "self": true, "name": "Tests" } ]})"); }
};

TEST_F(SimulatedLaunchDatesTest, LaunchInstantsAreDatesEveryProcessReadsAlike) {
  SimulatedDesktop::SimulatedLaunchDates dates(sharedLink());
  auto first = launch({.bundleIdentifier = "com.example.first", .localizedName = "First"});
  // Simulated time moves by 1500 ms between the launches, hence the difference of 1.5 seconds
  // below.
  time().advance(std::chrono::milliseconds(1500));
  auto second = launch({.bundleIdentifier = "com.example.second", .localizedName = "Second"});
  auto firstDate = dates.launchDate(first);
  auto secondDate = dates.launchDate(second);
  ASSERT_TRUE(firstDate);
  ASSERT_TRUE(secondDate);
  EXPECT_DOUBLE_EQ(secondDate->timeIntervalSinceReferenceDate() - firstDate->timeIntervalSinceReferenceDate(), 1.5);
  // Another reader of the same world gets the same date.
  EXPECT_EQ(SimulatedDesktop::SimulatedLaunchDates(sharedLink()).launchDate(first), firstDate);
  // An ended or unknown process has none.
  query("terminate", [first](SimulatedDesktop::World& world) { world.terminate(first); });
  EXPECT_EQ(dates.launchDate(first), std::nullopt);
  // This identifier belongs to no process that the test launched.
  EXPECT_EQ(dates.launchDate(4'999'999), std::nullopt);
}

}  // namespace
