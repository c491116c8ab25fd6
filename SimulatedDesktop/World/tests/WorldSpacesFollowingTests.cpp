// The display in use follows the window server's space hot keys and whole
// dock swipes, one desktop or full-screen space at a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ApplicationServices/AXValue.hpp"
#include "ApplicationServices/CGEvent.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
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
  // Space ids run on from screen to screen: the first screen holds 1 to 4 and the second holds 5.
  // Space 2 gets type 2, which the steps pass over, and space 4 gets type 4, which they stop on.
  WorldSpacesFollowingTest() {
    seed(R"({"screens": [
      {"frame": {"x": 0, "y": 0, "width": 1440, "height": 900}, "spaces": 4},
      {"frame": {"x": 1440, "y": 0, "width": 1920, "height": 1080}}
    ]})");
    query("table", [](World& world) {
      world.spaces().setSpaceType(2, 2);
      world.spaces().setSpaceType(4, 4);
      // Entry 79 ties key code 123 to the step left, entry 81 ties 124 to the step right. hotKey()
      // posts the same codes with the same flags, 0x840000, so a change here has to be made there
      // too or the posted key no longer matches its entry.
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
    // The tests use phase 1 to begin a swipe, 2 to report progress and 4 to end it; in this form a
    // positive progress leads to the right. The poster travels beside the event because swipes are
    // told apart by process.
    AS::CGEvent event;
    event.setIntegerValueField(static_cast<AS::CGEventField>(55), 30);
    event.setIntegerValueField(static_cast<AS::CGEventField>(110), 23);
    event.setIntegerValueField(static_cast<AS::CGEventField>(132), phase);
    event.setDoubleValueField(static_cast<AS::CGEventField>(129), progress);
    query("swipe", [event, poster](World& world) { world.spaces().eventPosted(poster, event); });
  }
  // One phase of a dock swipe in the gesture form: its record, 68 bytes,
  // as the extension data of the posted event (progress in 16.16).
  void gestureSwipe(std::uint8_t phase, std::int32_t progress, pid_t poster = 42) {
    std::vector<std::uint8_t> payload(68, 0);
    // Writes four bytes, lowest first, so 1 << 16 at offset 64 becomes 00 00 01 00 in bytes 64 to
    // 67. That is the end of the 68 bytes; there is no bounds check, so a larger offset would
    // write past the vector.
    auto put = [&payload](std::size_t offset, std::uint32_t value) {
      for (std::size_t index = 0; index < 4; ++index) payload[offset + index] = (value >> (8 * index)) & 0xFF;
    };
    put(28, 40);
    put(32, 23);
    // The phase sits in the top byte of this word, which the byte order of put() places at offset
    // 39. Widening before the shift keeps the arithmetic unsigned.
    put(36, std::uint32_t{phase} << 24);
    // The cast keeps the two's complement bits, so a swipe the other way, -(1 << 16), is stored as
    // 0xFFFF0000.
    put(64, static_cast<std::uint32_t>(progress));
    AS::CGEvent event;
    event.setExtensionRecords({AS::CGEventExtensionRecord{4205, payload}});
    query("swipe", [event, poster](World& world) { world.spaces().eventPosted(poster, event); });
  }
  void naturalScrolling(std::optional<bool> on) {
    query("defaults", [on](World& world) {
      // With no value the dictionary is still handed over, but without the key. That lets a test
      // tell a setting that was never made from one that is switched off.
      CoreFoundation::PropertyList::Dictionary values;
      if (on) values.emplace("com.apple.swipescrolldirection", CoreFoundation::PropertyList(*on));
      world.setGlobalDefaults(values);
    });
  }
};

TEST_F(WorldSpacesFollowingTest, TheSpaceHotKeysStepOverSystemSpacesAndStopAtTheEnds) {
  hotKey(124);
  EXPECT_EQ(current(0), 3u);
  hotKey(124);
  EXPECT_EQ(current(0), 4u);  // a full-screen space is one to step onto
  hotKey(124);
  EXPECT_EQ(current(0), 4u);
  // Two presses are enough to get from 4 back to 1, because space 2 is passed over in this
  // direction as well: 4, 3, 1.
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
  // The end of the swipe is what moves the display, from 1 past the system space to 3. Before it,
  // a progress of 999999 had changed nothing.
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
  // Process 7 begins a swipe and process 8 sends the end. If the phases were kept in one shared
  // state, the display would go from 1 to 3 here.
  swipe(2, 999999, 7);
  swipe(4, 999999, 8);
  EXPECT_EQ(current(0), 1u);
}

TEST_F(WorldSpacesFollowingTest, InTheGestureFormNaturalScrollingTurnsAPositiveProgressToTheLeft) {
  struct Row {
    std::optional<bool> natural;
    std::int32_t progress;
    SpaceID landsOn;
  };
  const std::vector<Row> rows = {
      // From space 3: left steps over the system space 2 onto 1, right onto 4.
      {true, 1 << 16, 1u},    {false, 1 << 16, 4u},    {std::nullopt, 1 << 16, 4u},
      {true, -(1 << 16), 4u}, {false, -(1 << 16), 1u},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.natural.has_value() ? int(*row.natural) : -1) + " " + std::to_string(row.progress));
    // Space 3 has a neighbour to step onto on either side, so both directions can be told apart
    // from no movement. It is set again for each row because the row before ended on 1 or 4.
    query("space 3", [](World& world) { world.setCurrentSpace(3); });
    naturalScrolling(row.natural);
    gestureSwipe(1, 0);
    gestureSwipe(2, row.progress);
    // The end carries a progress of 0, so the direction has to come from the phase before it. In
    // the older form above, the end repeats the progress.
    gestureSwipe(4, 0);
    EXPECT_EQ(current(0), row.landsOn);
  }
}

}  // namespace

namespace {

// An editor with a window that has size limits and one without.
class WorldWindowMovesTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  WorldWindowMovesTest() {
    seed(R"({"screens": [
      {"frame": {"x": 0, "y": 0, "width": 1440, "height": 900}, "spaces": 3},
      {"frame": {"x": 1440, "y": 0, "width": 1920, "height": 1080}}
    ],
    "applications": [ { "bundleIdentifier": "com.example.Editor", "name": "Editor",
      "windows": [
        { "title": "Limited", "frame": { "x": 100, "y": 100, "width": 400, "height": 300 },
          "minSize": { "width": 200, "height": 150 }, "maxSize": { "width": 800, "height": 600 } },
        { "title": "Free", "frame": { "x": 600, "y": 400, "width": 300, "height": 200 } } ],
      "tree": { "children": [ { "behaviour": "window", "window": 0 }, { "behaviour": "window", "window": 1 } ] } } ]
    })");
    // back() relies on the editor being the last running application. The window numbers are kept
    // in the seed's order, so index 0 is "Limited" and index 1 is "Free".
    editor_ = query("editor", [](World& world) { return world.runningApplications().back().pid; });
    windows_ = query("windows", [pid = editor_](World& world) { return world.application(pid)->windows; });
  }
  // Elements are counted from 1 in the order of the seed's tree, one above the index in
  // `windows_`: element 1 is window 0, "Limited", and element 2 is window 1, "Free".
  AS::AXError write(std::uint64_t element, const std::string& attribute, const CoreFoundation::PropertyList& value) {
    return query("write", [&](World& world) {
      return world.accessibility().setAttributeValue({editor_, element}, attribute, value);
    });
  }
  // Returns a copy made inside the query, so a result is a snapshot and window() has to be called
  // again after each change.
  Window window(std::size_t index) {
    return query("window", [number = windows_.at(index)](World& world) { return *world.window(number); });
  }
  std::vector<SpaceID> spacesOfFirstScreen() {
    return query("spaces", [](World& world) { return world.screens().front().spaces; });
  }
  SpaceID current() {
    return query("current", [](World& world) { return world.screens().front().currentSpace; });
  }
  // Type 1 is the press of the left button and type 2 its release.
  void post(std::uint32_t type, Foundation::CGPoint location) {
    AS::CGEvent event;
    event.setType(static_cast<AS::CGEventType>(type));
    event.setLocation(location);
    query("post", [event](World& world) { world.mouseButtonPosted(event); });
  }

  pid_t editor_ = 0;
  std::vector<WindowNumber> windows_;
};

CoreFoundation::PropertyList sizeValue(double width, double height) {
  Foundation::CGSize size{width, height};
  return *AS::AXValueCreate(AS::kAXValueTypeCGSize, &size);
}

TEST_F(WorldWindowMovesTest, SizeWritesStayInsideTheWindowsLimits) {
  struct Case {
    Foundation::CGSize written;
    Foundation::CGSize kept;
  };
  // Each side is limited by itself. For 1000 × 100 the width comes down to the maximum of 800
  // while the height goes up to the minimum of 150. The write still reports success, so the size
  // has to be read back to see what was kept.
  for (const auto& each :
       {Case{{1000, 100}, {800, 150}}, Case{{100, 1000}, {200, 600}}, Case{{500, 400}, {500, 400}}}) {
    EXPECT_EQ(write(1, "AXSize", sizeValue(each.written.width, each.written.height)), AS::kAXErrorSuccess);
    EXPECT_EQ(window(0).frame.size, each.kept);
  }
  EXPECT_EQ(write(2, "AXSize", sizeValue(5000, 1)), AS::kAXErrorSuccess);
  EXPECT_EQ(window(1).frame.size, (Foundation::CGSize{5000, 1}));
}

TEST_F(WorldWindowMovesTest, FullScreenMakesASpaceOfItsOwnAndGivesEverythingBack) {
  EXPECT_EQ(write(2, "AXFullScreen", true), AS::kAXErrorSuccess);
  auto spaces = spacesOfFirstScreen();
  // An assertion that ends the test, since `spaces[1]` is read next. The new space is expected
  // directly after space 1, where the window was, and not at the end of the list.
  ASSERT_EQ(spaces.size(), 4u);
  auto own = spaces[1];
  EXPECT_EQ(current(), own);
  EXPECT_EQ(window(1).space, std::optional<SpaceID>(own));
  EXPECT_EQ(window(1).frame, (Foundation::CGRect{{0, 0}, {1440, 900}}));
  EXPECT_EQ(query("type", [own](World& world) { return world.spaces().spaceType(own); }), 4);
  // Leaving has to undo four things: the extra space goes, the display returns to space 1, and the
  // window gets back both its space and its frame of 300 × 200 at (600, 400).
  EXPECT_EQ(write(2, "AXFullScreen", false), AS::kAXErrorSuccess);
  EXPECT_EQ(spacesOfFirstScreen(), (std::vector<SpaceID>{1, 2, 3}));
  EXPECT_EQ(current(), 1u);
  EXPECT_EQ(window(1).space, std::optional<SpaceID>(1));
  EXPECT_EQ(window(1).frame, (Foundation::CGRect{{600, 400}, {300, 200}}));
  // Leaving full screen again changes nothing.
  EXPECT_FALSE(query("again", [number = windows_[1]](World& world) { return world.exitFullScreen(number); }));
}

TEST_F(WorldWindowMovesTest, AWindowHeldByItsTitleBarFollowsItsDisplayUntilReleased) {
  query("hotKeys", [](World& world) { world.symbolicHotKeys().set(81, {true, 0xFFFF, 124, 0x840000}); });
  auto step = [this] {
    query("key", [](World& world) { world.symbolicHotKeys().keyPosted(42, 124, AS::CGEventFlags{0x840000}); });
  };
  // A press below the title bar holds nothing.
  post(1, {130, 140});
  // The window's top edge is at y 100, so a press at 140 is 40 points down and takes no hold. The
  // display goes on to space 2 and the window stays on 1.
  step();
  EXPECT_EQ(window(0).space, std::optional<SpaceID>(1));
  post(2, {130, 140});
  // The step above left the display on space 2. It has to show space 1 again before the next
  // press, or "Limited" would not be there to be grabbed.
  query("back", [](World& world) { world.setCurrentSpace(1); });
  post(1, {130, 105});
  step();
  step();
  EXPECT_EQ(current(), 3u);
  EXPECT_EQ(window(0).space, std::optional<SpaceID>(3));
  EXPECT_EQ(window(1).space, std::optional<SpaceID>(1));
  post(2, {130, 105});
  // The display stands on 3, the last space, where another step right would go nowhere. From 2 the
  // step has a space to reach, and the empty heldWindow() below shows that the release let go of
  // the window.
  query("back", [](World& world) { world.setCurrentSpace(2); });
  step();
  EXPECT_EQ(window(0).space, std::optional<SpaceID>(3));
  EXPECT_EQ(current(), 3u);
  EXPECT_EQ(query("held", [](World& world) { return world.heldWindow(); }), std::nullopt);
}

}  // namespace

namespace {

class WorldSeedHotKeysTest : public SimulatedDesktop::testing::DesktopFixture {};

TEST_F(WorldSeedHotKeysTest, ASeedFillsTheSymbolicHotKeyTableAndRefusesBadEntries) {
  // The decimal 8650752 is 0x840000. The first entry leaves out "enabled" and is expected to be
  // on; neither gives a character, which is expected to be filled in as 0xFFFF.
  seed(R"({"windowServer": {"symbolicHotKeys": [
    {"identifier": 79, "keyCode": 123, "modifierFlags": 8650752},
    {"identifier": 81, "keyCode": 124, "modifierFlags": 8650752, "enabled": false}]}})");
  EXPECT_EQ(query("79", [](World& world) { return world.symbolicHotKeys().entry(79); }),
            (SymbolicHotKeyEntry{true, 0xFFFF, 123, 0x840000}));
  EXPECT_EQ(query("81", [](World& world) { return world.symbolicHotKeys().entry(81); }),
            (SymbolicHotKeyEntry{false, 0xFFFF, 124, 0x840000}));
  // Each entry has one number just out of range: an identifier below zero, a key code of 2^16 and
  // modifier flags of 2^32.
  for (const char* bad :
       {R"({"windowServer": {"symbolicHotKeys": [{"identifier": -1, "keyCode": 1, "modifierFlags": 0}]}})",
        R"({"windowServer": {"symbolicHotKeys": [{"identifier": 1, "keyCode": 65536, "modifierFlags": 0}]}})",
        R"({"windowServer": {"symbolicHotKeys": [{"identifier": 1, "keyCode": 1, "modifierFlags": 4294967296}]}})"}) {
    EXPECT_THROW(seed(bad), WorldSeedError) << bad;
  }
  // The default world has the two space hot keys.
  auto defaults = decodeWorldSeed(defaultWorldSeedText(), "default");
  ASSERT_TRUE(defaults.windowServer && defaults.windowServer->symbolicHotKeys);
  EXPECT_EQ(defaults.windowServer->symbolicHotKeys->size(), 2u);
}

}  // namespace
