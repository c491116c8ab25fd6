#include "SimulatedDesktop/SimulatedWindowList.hpp"

#include <gtest/gtest.h>

#include "SimulatedDesktop/SimulatedAccessibility.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

using namespace SimulatedDesktop;
using ApplicationServices::CGWindowListOption;

namespace {

constexpr std::string_view kSeed = R"({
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
  SimulatedWindowListTest() { seed(kSeed); }
  SimulatedWindowList list_{sharedLink()};
};

std::vector<std::string> names(const std::vector<ApplicationServices::CGWindowInfo>& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.name.value_or("?"));
  return names;
}

TEST_F(SimulatedWindowListTest, ListsWindowsFrontToBackAndOnlyShownOnesOnScreen) {
  auto all = list_.copyWindowInfo(CGWindowListOption::optionAll());
  ASSERT_TRUE(all);
  EXPECT_EQ(names(*all), (std::vector<std::string>{"Front", "Behind", "Hidden"}));
  auto onScreen = list_.copyWindowInfo(CGWindowListOption::optionOnScreenOnly());
  ASSERT_TRUE(onScreen);
  // "Behind" lies wholly under the opaque "Front".
  EXPECT_EQ(names(*onScreen), (std::vector<std::string>{"Front"}));
  const auto& front = onScreen->front();
  EXPECT_EQ(front.layer, 3);
  EXPECT_GE(front.ownerPID.value_or(0), kFirstSimulatedPid);
  EXPECT_EQ(front.bounds, (Foundation::CGRect{{50, 50}, {400, 400}}));
}

TEST_F(SimulatedWindowListTest, WithoutScreensTheListIsUnavailable) {
  query("remove", [](World& world) { world.removeScreen(world.screens().front().display); });
  EXPECT_EQ(list_.copyWindowInfo(CGWindowListOption::optionAll()), std::nullopt);
}

TEST_F(SimulatedWindowListTest, TrustIsTheWorldsForThisProcess) {
  EXPECT_FALSE(SimulatedAccessibility(sharedLink(), ::getpid()).isProcessTrusted());
  query("grant", [](World& world) { world.setTrusted(::getpid(), true); });
  EXPECT_TRUE(SimulatedAccessibility(sharedLink(), ::getpid()).isProcessTrusted());
}

}  // namespace
