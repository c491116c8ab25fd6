#include "SimulatedDesktop/WindowServerRules.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

using namespace SimulatedDesktop;
using Foundation::CGRect;

namespace {

// The windows of one case: the window under test and the ones around it.
struct Scene {
  pid_t app = 0;
  SpaceID firstSpace = 0;
  SpaceID secondSpace = 0;
  WindowNumber subject = 0;
  WindowNumber other = 0;
  WindowNumber third = 0;
};

struct OcclusionCase {
  const char* name;
  // Makes the scene (the screen is there already).
  std::function<void(World&, Scene&)> arrange;
  bool visibleBefore;
  // Changes the scene; nothing when the case has no second half.
  std::function<void(World&, Scene&)> act;
  bool visibleAfter;
};

WindowDescription windowAt(pid_t owner, CGRect frame, std::int32_t level = 0) {
  WindowDescription description;
  description.owner = owner;
  description.frame = frame;
  description.level = level;
  return description;
}

constexpr CGRect kSubjectFrame{{100, 100}, {400, 300}};
constexpr CGRect kCoveringFrame{{50, 50}, {600, 500}};

class OcclusionTest : public SimulatedDesktop::testing::DesktopFixture,
                      public ::testing::WithParamInterface<OcclusionCase> {};

TEST_P(OcclusionTest, AppliesTheOcclusionRule) {
  const auto& param = GetParam();
  auto [visibleBefore, visibleAfter, listed] = query("occlusion case", [&param](World& world) {
    Scene scene;
    world.addScreen(ScreenDescription{{{0, 0}, {1512, 982}}, std::nullopt, 2, 2});
    scene.firstSpace = world.screens().front().spaces[0];
    scene.secondSpace = world.screens().front().spaces[1];
    scene.app = world.launch(ApplicationDescription{std::string("com.example.editor"), std::nullopt, "Editor"});
    param.arrange(world, scene);
    bool before = world.isVisible(scene.subject);
    bool after = before;
    if (param.act) {
      param.act(world, scene);
      after = world.isVisible(scene.subject);
    }
    bool inOnScreenList = false;
    for (const auto& entry : world.windowList(true)) inOnScreenList = inOnScreenList || entry.number == scene.subject;
    return std::tuple{before, after, inOnScreenList};
  });
  EXPECT_EQ(visibleBefore, param.visibleBefore);
  EXPECT_EQ(visibleAfter, param.visibleAfter);
  // The on-screen list holds exactly the windows that show.
  EXPECT_EQ(listed, param.visibleAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OcclusionTest,
    ::testing::Values(
        OcclusionCase{
            "OrderedInOnTheActiveSpaceIsVisible",
            [](World& world, Scene& scene) { scene.subject = world.createWindow(windowAt(scene.app, kSubjectFrame)); },
            true, nullptr, true},
        OcclusionCase{"FullyCoveredByAnOpaqueWindowAboveIsOccludedUntilThatWindowMoves",
                      [](World& world, Scene& scene) {
                        scene.subject = world.createWindow(windowAt(scene.app, kSubjectFrame));
                        scene.other = world.createWindow(windowAt(scene.app, kCoveringFrame));
                      },
                      false,
                      [](World& world, Scene& scene) {
                        world.setFrame(scene.other, {{700, 50}, {600, 500}});
                      },
                      true},
        OcclusionCase{"CoveredByTwoOpaqueWindowsTogetherIsOccluded",
                      [](World& world, Scene& scene) {
                        scene.subject = world.createWindow(windowAt(scene.app, kSubjectFrame));
                        scene.other = world.createWindow(windowAt(scene.app, {{100, 100}, {200, 300}}));
                        scene.third = world.createWindow(windowAt(scene.app, {{300, 100}, {200, 300}}));
                      },
                      false, [](World& world, Scene& scene) { world.orderOut(scene.third); }, true},
        OcclusionCase{"CoveredByATranslucentWindowStaysVisible",
                      [](World& world, Scene& scene) {
                        scene.subject = world.createWindow(windowAt(scene.app, kSubjectFrame));
                        auto description = windowAt(scene.app, kCoveringFrame);
                        description.alpha = 0.5;
                        scene.other = world.createWindow(description);
                      },
                      true, nullptr, true},
        OcclusionCase{"ACoveringWindowBehindItDoesNotOccludeIt",
                      [](World& world, Scene& scene) {
                        scene.other = world.createWindow(windowAt(scene.app, kCoveringFrame));
                        scene.subject = world.createWindow(windowAt(scene.app, kSubjectFrame));
                      },
                      true, nullptr, true},
        OcclusionCase{"OnAnotherSpaceIsOccludedUntilItsSpaceBecomesCurrent",
                      [](World& world, Scene& scene) {
                        auto description = windowAt(scene.app, kSubjectFrame);
                        description.space = scene.secondSpace;
                        scene.subject = world.createWindow(description);
                      },
                      false, [](World& world, Scene& scene) { world.setCurrentSpace(scene.secondSpace); }, true},
        OcclusionCase{"OnEverySpaceStaysVisibleWhenTheSpaceChanges",
                      [](World& world, Scene& scene) {
                        auto description = windowAt(scene.app, kSubjectFrame);
                        description.allSpaces = true;
                        scene.subject = world.createWindow(description);
                      },
                      true, [](World& world, Scene& scene) { world.setCurrentSpace(scene.secondSpace); }, true},
        OcclusionCase{
            "OrderedOutIsNotOnScreen",
            [](World& world, Scene& scene) { scene.subject = world.createWindow(windowAt(scene.app, kSubjectFrame)); },
            true, [](World& world, Scene& scene) { world.orderOut(scene.subject); }, false},
        OcclusionCase{
            "OffEveryScreenIsOccluded",
            [](World& world, Scene& scene) { scene.subject = world.createWindow(windowAt(scene.app, kSubjectFrame)); },
            true,
            [](World& world, Scene& scene) {
              world.setFrame(scene.subject, {{3000, 100}, {400, 300}});
            },
            false},
        OcclusionCase{
            "OnAScreenThatWasRemovedIsOccluded",
            [](World& world, Scene& scene) { scene.subject = world.createWindow(windowAt(scene.app, kSubjectFrame)); },
            true, [](World& world, Scene&) { world.removeScreen(world.screens().front().display); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

class WindowOrderTest : public SimulatedDesktop::testing::DesktopFixture {};

// Front to back by level, then by recency within a level.
TEST_F(WindowOrderTest, OrdersByLevelThenRecency) {
  auto order = query("window order", [](World& world) {
    world.addScreen(ScreenDescription{{{0, 0}, {1512, 982}}});
    auto app = world.launch(ApplicationDescription{std::string("com.example.editor"), std::nullopt, "Editor"});
    auto a = world.createWindow(windowAt(app, kSubjectFrame, 0));
    auto floating = world.createWindow(windowAt(app, kSubjectFrame, 3));
    auto c = world.createWindow(windowAt(app, kSubjectFrame, 0));
    std::vector<std::vector<WindowNumber>> steps;
    auto snapshot = [&world] {
      std::vector<WindowNumber> numbers;
      for (const auto& entry : world.windowList(false)) numbers.push_back(entry.number);
      return numbers;
    };
    steps.push_back(snapshot());
    world.orderFront(a);
    steps.push_back(snapshot());
    world.orderOut(floating);
    world.orderFront(floating);
    steps.push_back(snapshot());
    return std::tuple{steps, a, floating, c};
  });
  auto [steps, a, floating, c] = order;
  EXPECT_EQ(steps[0], (std::vector<WindowNumber>{floating, c, a}));
  EXPECT_EQ(steps[1], (std::vector<WindowNumber>{floating, a, c}));
  EXPECT_EQ(steps[2], (std::vector<WindowNumber>{floating, a, c}));
}

TEST(FrontPositionTest, GoesInFrontOfItsLevelAndBehindHigherOnes) {
  std::vector<Window> list(3);
  list[0].level = 8;
  list[1].level = 0;
  list[2].level = -1;
  EXPECT_EQ(frontPosition(list, 9), 0u);
  EXPECT_EQ(frontPosition(list, 8), 0u);
  EXPECT_EQ(frontPosition(list, 0), 1u);
  EXPECT_EQ(frontPosition(list, -5), 3u);
}

}  // namespace
