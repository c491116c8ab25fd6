#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ApplicationServices/AXUIElement.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

using namespace SimulatedDesktop;
using namespace ApplicationServices;
using CoreFoundation::PropertyList;

namespace {

// An application with a menu bar and two windows, the first with a close
// button.
constexpr std::string_view kSeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
  "applications": [
    { "self": true, "name": "Tests" },
    { "bundleIdentifier": "com.example.editor", "name": "Editor",
      "windows": [ { "title": "One", "frame": { "x": 0, "y": 0, "width": 300, "height": 300 } },
                   { "title": "Two", "frame": { "x": 400, "y": 0, "width": 300, "height": 300 } } ],
      "tree": { "children": [
        { "behaviour": "window", "window": 0, "children": [
          { "behaviour": "button", "attributes": { "AXSubrole": "AXCloseButton" } } ] },
        { "role": "AXMenuBar", "children": [ { "behaviour": "menuItem", "attributes": { "AXTitle": "File" } } ] },
        { "behaviour": "window", "window": 1 }
      ] } }
  ]
})";

// Children are numbered when their parent is made: the application's first.
constexpr std::uint64_t kFirstWindow = 1;
constexpr std::uint64_t kMenuBar = 2;
constexpr std::uint64_t kSecondWindow = 3;
constexpr std::uint64_t kCloseButton = 4;

class WorldWindowActionsTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  WorldWindowActionsTest() {
    seed(kSeed);
    editor_ = query("editor", [](World& world) { return world.runningApplications().at(1).pid; });
  }
  AXUIElementRef element(std::uint64_t id) const { return {editor_, id}; }
  AXAnswer<PropertyList> read(std::uint64_t id, const std::string& attribute) {
    return query("read",
                 [&](World& world) { return world.accessibility().copyAttributeValue(element(id), attribute); });
  }
  AXError write(std::uint64_t id, const std::string& attribute, const PropertyList& value) {
    return query("write",
                 [&](World& world) { return world.accessibility().setAttributeValue(element(id), attribute, value); });
  }
  std::vector<WindowNumber> windows() {
    return query("windows", [this](World& world) { return world.application(editor_)->windows; });
  }
  bool orderedIn(WindowNumber number) {
    return query("window", [number](World& world) { return world.window(number)->orderedIn; });
  }
  pid_t editor_ = 0;
};

TEST_F(WorldWindowActionsTest, TheApplicationAnswersItsMenuBarAndItsWindows) {
  EXPECT_EQ(read(AXUIElementRef::kApplicationElement, "AXMenuBar").value, elementObject(element(kMenuBar)));
  EXPECT_EQ(
      read(AXUIElementRef::kApplicationElement, "AXWindows").value,
      PropertyList(PropertyList::Array{elementObject(element(kFirstWindow)), elementObject(element(kSecondWindow))}));
  // A plain attribute still says otherwise when set.
  query("plain", [this](World& world) {
    world.accessibility().setAttribute(element(AXUIElementRef::kApplicationElement), "AXWindows",
                                       PropertyList(PropertyList::Array{}));
  });
  EXPECT_EQ(read(AXUIElementRef::kApplicationElement, "AXWindows").value, PropertyList(PropertyList::Array{}));
}

TEST_F(WorldWindowActionsTest, TheCloseButtonClosesItsWindow) {
  EXPECT_EQ(read(kFirstWindow, "AXCloseButton").value, elementObject(element(kCloseButton)));
  EXPECT_EQ(read(kSecondWindow, "AXCloseButton").error, kAXErrorNoValue);
  auto before = windows();
  ASSERT_EQ(before.size(), 2u);
  EXPECT_EQ(
      query("press",
            [this](World& world) { return world.accessibility().performAction(element(kCloseButton), "AXPress"); }),
      kAXErrorSuccess);
  EXPECT_EQ(windows(), std::vector<WindowNumber>{before[1]});
}

TEST_F(WorldWindowActionsTest, MinimisingOrdersOutAndFullScreenIsWindowState) {
  auto number = windows().at(1);
  EXPECT_EQ(write(kSecondWindow, "AXMinimized", true), kAXErrorSuccess);
  EXPECT_FALSE(orderedIn(number));
  EXPECT_EQ(read(kSecondWindow, "AXMinimized").value, PropertyList(true));
  EXPECT_EQ(write(kSecondWindow, "AXMinimized", false), kAXErrorSuccess);
  EXPECT_TRUE(orderedIn(number));
  EXPECT_EQ(read(kSecondWindow, "AXFullScreen").error, kAXErrorNoValue);
  EXPECT_EQ(write(kSecondWindow, "AXFullScreen", true), kAXErrorSuccess);
  EXPECT_EQ(read(kSecondWindow, "AXFullScreen").value, PropertyList(true));
  EXPECT_EQ(write(kSecondWindow, "AXFullScreen", PropertyList(std::string("yes"))), kAXErrorIllegalArgument);
  EXPECT_EQ(query("settable",
                  [this](World& world) {
                    return world.accessibility().isAttributeSettable(element(kSecondWindow), "AXMinimized").value;
                  }),
            std::optional<bool>(true));
}

}  // namespace
