/*
 * Checks the window list that the service builds from a seeded desktop: the order of its entries,
 * the on-screen filter and the properties of single entries. Two further tests cover a desktop
 * without screens and the trust state of this process. The fixture seeds the world for each test
 * and the list reads it over the shared link. Where a test needs another state, it changes the
 * world through `query` first and then asks the service again.
 */
#include "SimulatedDesktop/SimulatedWindowList.hpp"

#include <gtest/gtest.h>

#include "ApplicationServices/CGGeometry.hpp"
#include "SimulatedDesktop/SimulatedAccessibility.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

using namespace SimulatedDesktop;
using ApplicationServices::CGWindowListOption;

namespace {

// The frames decide the expectations below. "Front" spans 50 to 450 on both axes and so covers
// "Behind", which spans 100 to 300. "Hidden" starts at x 600, clear of both, so only its
// `orderedIn` value keeps it off the screen.
constexpr std::string_view kWindowListSeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
  "applications": [
    { "self": true, "name": "Tests" },
    { "bundleIdentifier": "com.example.editor", "name": "Editor", "windows": [
      { "title": "Behind", "frame": { "x": 100, "y": 100, "width": 200, "height": 200 } },
      { "title": "Front", "frame": { "x": 50, "y": 50, "width": 400, "height": 400 }, "level": 3 },
      { "title": "Hidden", "frame": { "x": 600, "y": 100, "width": 200, "height": 200 }, "orderedIn": false }
    ] }
  ],
  "trusted": [ "com.example.editor" ]
})";

class SimulatedWindowListTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  // `list_` is initialized before this body runs, so the seed reaches the world after the list has
  // its link.
  SimulatedWindowListTest() { seed(kWindowListSeed); }
  SimulatedWindowList list_{sharedLink()};
};

using CoreFoundation::Number;
using CoreFoundation::PropertyList;

// The value under `key` of one entry of the list, or null when the entry
// is not a dictionary or lacks the key.
const PropertyList* value(const PropertyList& entry, const char* key) {
  const auto* dictionary = entry.get<PropertyList::Dictionary>();
  if (!dictionary) return nullptr;
  auto found = dictionary->find(key);
  return found == dictionary->end() ? nullptr : &found->second;
}

// An entry without a string name becomes "?" instead of being skipped, so the result keeps one
// element per entry and a lost title fails the comparison.
std::vector<std::string> names(const PropertyList::Array& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) {
    const auto* name = value(entry, ApplicationServices::kCGWindowName);
    const auto* text = name ? name->get<std::string>() : nullptr;
    names.push_back(text ? *text : "?");
  }
  return names;
}

TEST_F(SimulatedWindowListTest, ListsWindowsFrontToBackAndOnlyShownOnesOnScreen) {
  auto all = list_.copyWindowInfo(CGWindowListOption::optionAll(), ApplicationServices::kCGNullWindowID);
  ASSERT_TRUE(all);
  EXPECT_EQ(names(*all), (std::vector<std::string>{"Front", "Behind", "Hidden"}));
  auto onScreen = list_.copyWindowInfo(CGWindowListOption::optionOnScreenOnly(), ApplicationServices::kCGNullWindowID);
  ASSERT_TRUE(onScreen);
  // "Behind" lies wholly under the opaque "Front".
  EXPECT_EQ(names(*onScreen), (std::vector<std::string>{"Front"}));
  const auto& front = onScreen->front();
  EXPECT_EQ(*value(front, ApplicationServices::kCGWindowLayer), PropertyList(Number::int32(3)));
  // The seed gives the editor no process ID, so only a lower bound can be checked.
  const auto* owner = value(front, ApplicationServices::kCGWindowOwnerPID)->get<Number>();
  ASSERT_NE(owner, nullptr);
  EXPECT_GE(std::get<std::int64_t>(owner->value), kFirstSimulatedPid);
  EXPECT_EQ(*value(front, ApplicationServices::kCGWindowBounds),
            PropertyList(ApplicationServices::CGRectCreateDictionaryRepresentation({{50, 50}, {400, 400}})));
  EXPECT_EQ(*value(front, ApplicationServices::kCGWindowIsOnscreen), PropertyList(true));
  // The last entry is "Hidden": the full list keeps it but marks it as not on screen.
  EXPECT_EQ(*value(all->back(), ApplicationServices::kCGWindowIsOnscreen), PropertyList(false));
}

TEST_F(SimulatedWindowListTest, WithoutScreensTheListIsUnavailable) {
  // The seed has a single screen, so removing the first leaves none. The result is then no list at
  // all, which differs from an empty one.
  query("remove", [](World& world) { world.removeScreen(world.screens().front().display); });
  EXPECT_EQ(list_.copyWindowInfo(CGWindowListOption::optionAll(), ApplicationServices::kCGNullWindowID), std::nullopt);
}

TEST_F(SimulatedWindowListTest, TrustIsTheWorldsForThisProcess) {
  // The seed trusts only the editor, so this process starts without trust.
  EXPECT_FALSE(SimulatedAccessibility(sharedLink(), ::getpid()).isProcessTrusted());
  query("grant", [](World& world) { world.setTrusted(::getpid(), true); });
  EXPECT_TRUE(SimulatedAccessibility(sharedLink(), ::getpid()).isProcessTrusted());
}

}  // namespace
