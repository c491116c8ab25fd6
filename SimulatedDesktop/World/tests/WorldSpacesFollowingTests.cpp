// The display in use follows the window server's space hot keys and whole
// dock swipes, one desktop or full-screen space at a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ApplicationServices/CGEvent.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldSpaces.hpp"
#include "SimulatedDesktop/WorldSymbolicHotKeys.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

using namespace SimulatedDesktop;
namespace AS = ApplicationServices;

namespace {

// A first screen with four spaces (the second a system space), a second
// screen with one.
class WorldSpacesFollowingTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  WorldSpacesFollowingTest() {
    seed(R"({"screens": [
      {"frame": {"x": 0, "y": 0, "width": 1440, "height": 900}, "spaces": 4},
      {"frame": {"x": 1440, "y": 0, "width": 1920, "height": 1080}}
    ]})");
    query("table", [](World& world) {
      world.spaces().setSpaceType(2, 2);
      world.spaces().setSpaceType(4, 4);
      world.symbolicHotKeys().set(79, {true, 0xFFFF, 123, 0x840000});
      world.symbolicHotKeys().set(81, {true, 0xFFFF, 124, 0x840000});
    });
  }
  SpaceID current(std::size_t screen) {
    return query("current", [screen](World& world) { return world.screens().at(screen).currentSpace; });
  }
  void hotKey(std::uint16_t keyCode) {
    query("key",
          [keyCode](World& world) { world.symbolicHotKeys().keyPosted(42, keyCode, AS::CGEventFlags{0x840000}); });
  }
  // One phase of a dock swipe in the form before macOS 27.
  void swipe(std::int64_t phase, double progress, pid_t poster = 42) {
    AS::CGEvent event;
    event.setIntegerValueField(static_cast<AS::CGEventField>(55), 30);
    event.setIntegerValueField(static_cast<AS::CGEventField>(110), 23);
    event.setIntegerValueField(static_cast<AS::CGEventField>(132), phase);
    event.setDoubleValueField(static_cast<AS::CGEventField>(129), progress);
    query("swipe", [event, poster](World& world) { world.spaces().eventPosted(poster, event); });
  }
};

TEST_F(WorldSpacesFollowingTest, TheSpaceHotKeysStepOverSystemSpacesAndStopAtTheEnds) {
  hotKey(124);
  EXPECT_EQ(current(0), 3u);
  hotKey(124);
  EXPECT_EQ(current(0), 4u);  // a full-screen space is one to step onto
  hotKey(124);
  EXPECT_EQ(current(0), 4u);
  hotKey(123);
  hotKey(123);
  EXPECT_EQ(current(0), 1u);
  hotKey(123);
  EXPECT_EQ(current(0), 1u);
  // Only the display in use moves.
  EXPECT_EQ(current(1), 5u);
}

TEST_F(WorldSpacesFollowingTest, OnlyAWholeSwipeMovesTheDisplayInUse) {
  swipe(1, 0);
  swipe(2, 999999);
  EXPECT_EQ(current(0), 1u);
  swipe(4, 999999);
  EXPECT_EQ(current(0), 3u);
  // An end without its beginning moves nothing; a left swipe moves left.
  swipe(4, -999999);
  EXPECT_EQ(current(0), 3u);
  swipe(1, 0);
  swipe(2, -999999);
  swipe(4, -999999);
  EXPECT_EQ(current(0), 1u);
  // Each poster's swipe is its own.
  swipe(1, 0, 7);
  swipe(2, 999999, 7);
  swipe(4, 999999, 8);
  EXPECT_EQ(current(0), 1u);
}

}  // namespace
