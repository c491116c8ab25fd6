/*
 * Places status items in the simulated menu bar and reads their frames back, then checks the step
 * that moves the pointer. Items are told to the application layer as window server messages under
 * a process id, and the layout is worked out from what has been told so far. A frame is empty for
 * an item that is hidden or unknown. The pointer step goes from JSON through decoding to the
 * world, and its effect is read from the screen state and from the journal.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldApplicationLayer.hpp"
#include "SimulatedDesktop/WorldScreens.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "SimulatedDesktop/WorldStep.hpp"
#include "SimulatedDesktop/WorldWindowServerRequests.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

namespace {

using SimulatedDesktop::World;

// One screen of 1512 × 982 and a second one right of it; the application
// itself and one other.
constexpr const char* kStatusBarWorld = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } },
               { "frame": { "x": 1512, "y": 0, "width": 1000, "height": 800 } } ],
  "applications": [ { "self": true, "name": "Tolvane" },
                    { "bundleIdentifier": "com.example.Other", "bundlePath": "/Applications/Other.app", "name": "Other" } ],
  "frontmost": "self"
})";

// The seed's second application.
constexpr pid_t kOther = 5'000'000;

class WorldStatusBarTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  WorldStatusBarTest() { seed(kStatusBarWorld); }

  void tell(pid_t pid, AppKit::SetStatusItem item) {
    query("status item", [pid, item = std::move(item)](World& world) {
      world.applicationLayer().applyWindowServerMessage(pid, item);
    });
  }
  std::optional<Foundation::CGRect> frame(pid_t pid, std::uint64_t id) {
    return query("frame", [pid, id](World& world) { return world.applicationLayer().statusItemFrame(pid, id); });
  }

  // Without a saved position the item is placed left of those that have one. A length of -1 asks
  // for a width that fits the contents and -2 for a square; other lengths here are widths in
  // points.
  static AppKit::SetStatusItem item(std::uint64_t id, double length, std::optional<double> position = std::nullopt) {
    AppKit::SetStatusItem message;
    message.id = id;
    message.length = length;
    message.preferredPosition = position;
    return message;
  }

  // Carries out one step's JSON; the error text, empty when carried out.
  std::string apply(const std::string& json) {
    // Decoding and carrying out share one try block, so a returned text may come from either.
    // Other kinds of exception pass through and fail the test.
    try {
      auto step = SimulatedDesktop::decodeWorldStep(json, "(t)");
      SimulatedDesktop::SelfProcess self{selfPid(), std::string("com.tolvane.tests"), std::nullopt};
      query("step", [&](World& world) { SimulatedDesktop::applyWorldStep(world, step, self, "(t)"); });
    } catch (const SimulatedDesktop::WorldStepError& error) {
      return error.message();
    }
    return {};
  }
};

TEST_F(WorldStatusBarTest, ItemsSitLeftwardsFromTheMainScreensRightEdgeBySavedPosition) {
  const pid_t self = selfPid();
  // Told out of order: the saved positions decide, those without one go
  // further left in the order they came.
  tell(self, item(1, -1));
  tell(self, item(2, 20, 300));
  // This item shares id 1 with one of the application's own, so a lookup by id alone would mix the
  // two up.
  tell(kOther, item(1, -2, 0));
  auto titled = item(3, -1);
  titled.imageName = "star";
  titled.title = "ab";
  tell(self, titled);
  // Position 100 lies between the items at 0 and 300. If the hidden item took up its 50 points,
  // item 2 would start at 1420 and not at 1470.
  auto hidden = item(4, 50, 100);
  hidden.visible = false;
  tell(self, hidden);

  struct Case {
    const char* what;
    pid_t pid;
    std::uint64_t id;
    std::optional<Foundation::CGRect> expected;
  };
  // Each left edge is the one before less the item's own width: 1512 - 22 = 1490, 1490 - 20 =
  // 1470, 1470 - 22 = 1448, 1448 - 36 = 1412.
  const Case cases[] = {
      {"the square item at position 0, rightmost", kOther, 1, Foundation::CGRect{{1490, 0}, {22, 22}}},
      {"20 points at position 300, next", self, 2, Foundation::CGRect{{1470, 0}, {20, 22}}},
      {"variable without image or title, first without position", self, 1, Foundation::CGRect{{1448, 0}, {22, 22}}},
      {"an image and two characters, last", self, 3, Foundation::CGRect{{1412, 0}, {36, 22}}},
      {"an invisible item shows nowhere and takes no place", self, 4, std::nullopt},
      {"an id the process never told", self, 9, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(frame(c.pid, c.id), c.expected);
  }
}

TEST_F(WorldStatusBarTest, ALongItemPushesTheItemsLeftOfItPastTheScreensEdge) {
  const pid_t self = selfPid();
  tell(self, item(1, 10000, 0));
  tell(self, item(2, 20, 50));
  // The width is not cut to the screen, so the left edge falls at -8488 and the next item, 20
  // points wide, at -8508.
  EXPECT_EQ(frame(self, 1), (Foundation::CGRect{{1512 - 10000, 0}, {10000, 22}}));
  EXPECT_EQ(frame(self, 2), (Foundation::CGRect{{1512 - 10020, 0}, {20, 22}}));
  // The request answers in the framework's coordinates (y upwards).
  auto flipped = query("request", [self](World& world) {
    return SimulatedDesktop::StatusItemButtonFrame{self, 1}.handle(world);
  });
  // Measured from the bottom of a screen 982 high, an item 22 high at the top has its lower edge
  // at 982 - 22 = 960.
  EXPECT_EQ(flipped, (Foundation::CGRect{{1512 - 10000, 960}, {10000, 22}}));
}

TEST_F(WorldStatusBarTest, MovePointerIsCheckedWholeAndMovesThePointer) {
  const std::vector<std::pair<const char*, const char*>> errors{
      {R"({"step":"movePointer"})", "point: missing"},
      {R"({"step":"movePointer","point":{"x":1e999,"y":2}})", "Double"},
      {R"({"step":"movePointer","point":{"x":1,"y":2},"modifiers":["hyper"]})", "modifiers: not a modifier key name"},
      {R"({"step":"movePointer","point":{"x":1,"y":2},"button":"left"})",
       R"(button: not a field of "movePointer" steps)"},
  };
  for (const auto& [json, error] : errors) {
    SCOPED_TRACE(json);
    // A step that was wrongly accepted gives an empty text, in which no fragment is found, so that
    // fails here as well.
    EXPECT_NE(apply(json).find(error), std::string::npos);
  }
  EXPECT_EQ(apply(R"({"step":"movePointer","point":{"x":700.5,"y":10},"modifiers":["command"]})"), "");
  auto [location, moved] = query("after", [](World& world) {
    // Location and count are taken in one query so that both describe the same moment. The pointer
    // keeps the half point of 700.5, while the journal writes the location in whole points as
    // "700,10".
    const auto& journal = world.journal();
    return std::pair{world.screenState().mouseLocation(),
                     std::count_if(journal.begin(), journal.end(), [](const SimulatedDesktop::WorldEvent& e) {
                       return e.kind == "pointerMoved" && e.fields.at("location") == "700,10";
                     })};
  });
  EXPECT_EQ(location, (Foundation::CGPoint{700.5, 10}));
  EXPECT_EQ(moved, 1);
}

}  // namespace
