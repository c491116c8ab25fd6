// Stage Manager: its switch, its strip and the visible frame clear of it.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSScreen.hpp"
#include "Foundation/NSUserDefaults.hpp"
#include "KitFixture.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "TolvaneMacOSUI/NSScreen.hpp"
#include "TolvaneMacOSUI/NSWorkspace+StageManager.hpp"

namespace tolvane::MacOSUI {
namespace {

using CoreFoundation::Number;
using CoreFoundation::PropertyList;
using SimulatedDesktop::ApplicationDescription;
using SimulatedDesktop::ElementDescription;
using SimulatedDesktop::WindowDescription;

// Checks when Stage Manager counts as on, where its strip sits and how wide it is, when the strip
// counts as visible, and how much of a screen it leaves free. The answers come from three places
// that the fixture fakes: stored defaults, the windows of a launched process, and that process's
// accessibility tree. A visible strip needs all of it in place: the process launched, the
// permission granted, the switch on, hiding off, and at least one item with window numbers. Most
// tests take away one of these and watch the result.
class StageManagerTest : public testing::KitFixture {
 protected:
  // The visible frames equal the full frames, so whatever is missing from a result further down
  // was taken by the strip alone.
  void SetUp() override {
    start(R"({"screens": [
      {"frame": {"x": 0, "y": 0, "width": 1440, "height": 900}, "visibleFrame": {"x": 0, "y": 0, "width": 1440, "height": 900}},
      {"frame": {"x": 1440, "y": 0, "width": 1440, "height": 900}, "visibleFrame": {"x": 1440, "y": 0, "width": 1440, "height": 900}}
    ], "applications": [{"self": true, "name": "Tests"}]})");
  }

  // Each call makes a new object for the named suite. What one writes the next one reads, which is
  // how a test changes a setting under a manager that already exists.
  static Defaults suite(const std::string& name) {
    return Defaults(Foundation::NSUserDefaults::suite("com.tolvane.tests", name));
  }
  StageManager manager() {
    return StageManager(suite("com.apple.WindowManager"), suite("com.apple.dock"),
                        [](std::string_view name) { return std::optional<Defaults>(suite(std::string(name))); });
  }
  // Both flags are written because a missing AutoHide counts as hiding: the first one alone would
  // not make the strip visible.
  void switchOn(bool autoHide) {
    suite("com.apple.WindowManager").setValue(Defaults::Key<bool>("GloballyEnabled"), std::optional<bool>(true));
    suite("com.apple.WindowManager").setValue(Defaults::Key<bool>("AutoHide"), std::optional<bool>(autoHide));
  }
  // Grants this process the accessibility permission. Without it, looking for the strip's items
  // leads to a prompt.
  void trust() {
    query("trust", [](SimulatedDesktop::World& world) { world.setTrusted(selfPid(), true); });
  }

  // The Stage Manager process: strip windows of the given widths on the
  // first screen, and a group holding a list of items, each with window
  // numbers unless told otherwise.
  pid_t launchStageManager(const std::vector<double>& widths, const std::vector<bool>& itemsWithIDs) {
    ElementDescription list;
    list.role = "AXList";
    std::uint32_t next = 1;
    for (bool withIDs : itemsWithIDs) {
      ElementDescription item;
      item.role = "AXButton";
      if (withIDs) {
        item.attributes["AXWindowsIDs"] =
            PropertyList::Array{PropertyList(Number::int64(next)), PropertyList(Number::int64(next + 1))};
      }
      // Moves on for items without numbers too, so the numbers tell an item's place: the first
      // would have 1 and 2, the second 3 and 4.
      next += 2;
      list.children.push_back(item);
    }
    ElementDescription group;
    group.role = "AXGroup";
    ElementDescription other;
    other.role = "AXStaticText";
    // The list stands behind another child, so code that simply took the group's first child would
    // miss it.
    group.children = {other, list};
    ElementDescription root;
    root.children = {group};
    std::vector<WindowDescription> windows;
    double y = 100;
    for (double width : widths) {
      windows.push_back(WindowDescription{.level = 0, .frame = {{20, y}, {width, 120}}, .title = "strip"});
      // Windows are 120 high and 150 apart, so they do not overlap.
      y += 150;
    }
    return launch(
        ApplicationDescription{
            .bundleIdentifier = "com.apple.WindowManager", .localizedName = "WindowManager", .tree = root},
        windows);
  }
  std::shared_ptr<AppKit::NSScreen> screen(std::size_t index) { return AppKit::NSScreen::screens().at(index); }
  int prompts() {
    return query("prompts",
                 [](SimulatedDesktop::World& world) { return world.accessibility().trustPromptCount(selfPid()); });
  }
};

TEST_F(StageManagerTest, TheStripIsTheWidestWindowAnd48) {
  launchStageManager({120, 180}, {true});
  auto stage = manager();
  // The widest window counts, not the sum: 180 + 48 = 228. A screen without strip windows gives 0,
  // not 48. Neither the permission nor the switch is set here, so the width does not depend on
  // them.
  EXPECT_EQ(stage.stripWidth(*screen(0)), 228);
  EXPECT_EQ(stage.stripWidth(*screen(1)), 0);
  EXPECT_EQ(stage.stripWindows(*screen(0)).size(), 2u);
}

TEST_F(StageManagerTest, TheStripSitsOppositeTheDock) {
  // One object serves the checks up to the last, so its answer has to follow the stored
  // orientation, not one read when it was made. Only a Dock on the left sends the strip to the
  // right; a missing orientation or missing suites give left.
  auto stage = manager();
  EXPECT_EQ(stage.position(), StageManager::Position::left);
  suite("com.apple.dock").setValue(Defaults::Key<std::string>("orientation"), std::optional<std::string>("left"));
  EXPECT_EQ(stage.position(), StageManager::Position::right);
  suite("com.apple.dock").setValue(Defaults::Key<std::string>("orientation"), std::optional<std::string>("bottom"));
  EXPECT_EQ(stage.position(), StageManager::Position::left);
  StageManager noSuites(std::nullopt, std::nullopt, [](std::string_view) { return std::optional<Defaults>(); });
  EXPECT_EQ(noSuites.position(), StageManager::Position::left);
}

TEST_F(StageManagerTest, WithoutThePermissionThePromptIsAskedAndTheStripIsNotVisible) {
  launchStageManager({120}, {true});
  switchOn(false);
  // The switch is on and hiding is off, so the defaults do not end the check early and it gets as
  // far as asking for the permission.
  EXPECT_FALSE(manager().isStripVisible());
  EXPECT_EQ(prompts(), 1);
}

TEST_F(StageManagerTest, TheDefaultsAreReadBeforeAnyElement) {
  launchStageManager({120}, {true});
  trust();
  auto stage = manager();
  // The strip and the permission stay the same throughout; only the flags change, so each false
  // below comes from the defaults.
  EXPECT_FALSE(stage.isEnabled());
  EXPECT_FALSE(stage.isStripVisible());
  suite("com.apple.WindowManager").setValue(Defaults::Key<bool>("GloballyEnabled"), std::optional<bool>(true));
  // "AutoHide" absent counts as hiding.
  EXPECT_FALSE(stage.isStripVisible());
  switchOn(true);
  EXPECT_FALSE(stage.isStripVisible());
  EXPECT_EQ(prompts(), 0);
  switchOn(false);
  EXPECT_TRUE(stage.isStripVisible());
}

TEST_F(StageManagerTest, ItemsWithoutWindowNumbersAreLeftOut) {
  launchStageManager({120}, {false, true, false});
  trust();
  // Three items stand for the pairs 1-2, 3-4 and 5-6, and only the middle one carries its numbers.
  // The others add no empty group.
  EXPECT_EQ(StageManager::stripWindowIDGroups(), (std::vector<std::vector<std::uint32_t>>{{3, 4}}));
}

TEST_F(StageManagerTest, AStripOfItemsWithoutNumbersIsNotVisible) {
  launchStageManager({120}, {false, false});
  trust();
  switchOn(false);
  EXPECT_TRUE(StageManager::stripWindowIDGroups().empty());
  // Window, permission and switches are all in place, so the missing groups alone decide: a strip
  // window on the screen is not enough.
  EXPECT_FALSE(manager().isStripVisible());
}

TEST_F(StageManagerTest, SwitchingItOnStoresTheFlag) {
  manager().setEnabled(true);
  // Read from the suite first and then through a second manager, so the flag must really be stored
  // and not just remembered by the object that set it.
  EXPECT_EQ(suite("com.apple.WindowManager").value(Defaults::Key<bool>("GloballyEnabled")), true);
  EXPECT_TRUE(manager().isEnabled());
}

TEST_F(StageManagerTest, TheVisibleFrameStaysClearOfAStripOnTheLeftOrTheRight) {
  // One strip window 152 wide: a strip of 200.
  launchStageManager({152}, {true});
  trust();
  switchOn(false);
  auto stage = manager();
  // On the left the strip moves x by 152 + 48 = 200 and narrows the frame to 1440 - 200 = 1240.
  // With false the same strip is ignored.
  EXPECT_EQ(NSScreen::flippedVisibleFrame(*screen(0), true, stage), (Foundation::CGRect{{200, 0}, {1240, 900}}));
  EXPECT_EQ(NSScreen::flippedVisibleFrame(*screen(0), false, stage), (Foundation::CGRect{{0, 0}, {1440, 900}}));
  suite("com.apple.dock").setValue(Defaults::Key<std::string>("orientation"), std::optional<std::string>("left"));
  // With the Dock on the left the strip is on the right: the width shrinks by the same 200, but x
  // stays 0.
  EXPECT_EQ(NSScreen::flippedVisibleFrame(*screen(0), true, stage), (Foundation::CGRect{{0, 0}, {1240, 900}}));
  // The second screen has no strip.
  EXPECT_EQ(NSScreen::flippedVisibleFrame(*screen(1), true, stage), (Foundation::CGRect{{1440, 0}, {1440, 900}}));
}

}  // namespace
}  // namespace tolvane::MacOSUI
