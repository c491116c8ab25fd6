// The desktops of the active display through the registry: the list, one
// of them, the current number, and switching by hot keys or swipes.
#include "TolvaneDesktopApp/WindowManagement/VirtualDesktopsHandlers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimulatedDesktop/WorldSymbolicHotKeys.hpp"
#include "WindowManagementFixture.hpp"

namespace tolvane {
namespace {

// A first screen with the spaces user, system, user, full screen; a second
// screen with one; the window server's space hot keys.
constexpr const char* kDesktopsSeed = R"({
  "screens": [
    { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 }, "spaces": 4, "name": "Built-in" },
    { "frame": { "x": 1512, "y": 0, "width": 1920, "height": 1080 }, "name": "Studio" }
  ],
  "applications": [ { "self": true, "name": "Tests" } ]
})";

class VirtualDesktopsTest : public tolvane::testing::WindowManagementFixture {
 protected:
  VirtualDesktopsTest() {
    start(kDesktopsSeed);
    spaces().setType(2, 2);
    spaces().setType(4, 4);
    installSpaceHotKeys();
    auto slots = RequestHandlerSlots::notImplemented();
    replaceVirtualDesktopsHandlers(slots);
    table_ = makeRequestHandlerTable(slots);
  }
  Reply call(std::string_view method, std::string data = "null") {
    return WindowManagementFixture::call(table_, method, std::move(data));
  }
  SimulatedDesktop::SpaceID current() {
    return query("current", [](SimulatedDesktop::World& world) { return world.screens().front().currentSpace; });
  }

  RequestHandlerTable table_;
};

TEST_F(VirtualDesktopsTest, TheActiveDisplaysDesktopsAreItsUserAndFullScreenSpaces) {
  EXPECT_EQ(table_.at("virtualDesktops.getAll"), &handleRequest<VirtualDesktopsGetAllHandler>);
  EXPECT_EQ(table_.at("virtualDesktops.switch"), &handleRequest<VirtualDesktopsSwitchHandler>);
  // The visible frame is the screen's less the 33-point menu bar.
  EXPECT_EQ(call("virtualDesktops.getAll").json,
            R"([{"id":"1","index":1,"thumbnailDataUrl":"","width":1512,"height":949},)"
            R"({"id":"3","index":2,"thumbnailDataUrl":"","width":1512,"height":949},)"
            R"({"id":"4","index":3,"thumbnailDataUrl":"","width":1512,"height":949}])");
  EXPECT_EQ(call("virtualDesktops.getByIndex", R"({"index":3})").json,
            R"({"id":"4","index":3,"thumbnailDataUrl":"","width":1512,"height":949})");
  for (const char* index : {"0", "-1", "4"}) {
    EXPECT_EQ(call("virtualDesktops.getByIndex", std::string(R"({"index":)") + index + "}").json, "null") << index;
  }
  EXPECT_EQ(call("virtualDesktops.getActiveIndex").json, "1");
  // The mouse on the second screen makes its display the active one.
  pointer().move({2000, 500});
  EXPECT_EQ(call("virtualDesktops.getAll").json,
            R"([{"id":"5","index":1,"thumbnailDataUrl":"","width":1920,"height":1047}])");
}

TEST_F(VirtualDesktopsTest, SwitchingStepsByTheSpaceHotKeys) {
  spaces().setCurrent(4);
  EXPECT_EQ(call("virtualDesktops.getActiveIndex").json, "3");
  EXPECT_EQ(call("virtualDesktops.switch", R"({"index":3})").json, "<none>");
  EXPECT_TRUE(performedHotKeys().empty());
  call("virtualDesktops.switch", R"({"index":1})");
  EXPECT_EQ(performedHotKeys(), (std::vector<std::uint32_t>{79, 79}));
  EXPECT_EQ(current(), 1u);
  call("virtualDesktops.switch", R"({"index":2,"animated":null})");
  EXPECT_EQ(performedHotKeys(), (std::vector<std::uint32_t>{79, 79, 81}));
  EXPECT_EQ(current(), 3u);
  // Out of range does nothing.
  call("virtualDesktops.switch", R"({"index":4})");
  call("virtualDesktops.switch", R"({"index":0})");
  EXPECT_EQ(performedHotKeys().size(), 3u);
}

TEST_F(VirtualDesktopsTest, SwitchingWithoutAnimationSwipes) {
  call("virtualDesktops.switch", R"({"index":2,"animated":false})");
  EXPECT_TRUE(performedHotKeys().empty());
  EXPECT_EQ(spaces().swipes().size(), 3u);
  EXPECT_EQ(current(), 3u);
}

TEST_F(VirtualDesktopsTest, OnASystemSpaceThereIsNoCurrentDesktopAndNoSwitch) {
  spaces().setCurrent(2);
  EXPECT_EQ(call("virtualDesktops.getActiveIndex").json, "null");
  call("virtualDesktops.switch", R"({"index":1})");
  EXPECT_TRUE(performedHotKeys().empty());
  EXPECT_EQ(current(), 2u);
  EXPECT_TRUE(call("virtualDesktops.switch", R"({"animated":true})").error);
  EXPECT_TRUE(call("virtualDesktops.switch", R"({"index":1,"animated":"yes"})").error);
}

}  // namespace
}  // namespace tolvane
