/*
 * Tests the rules for window visibility, front-to-back order and the space a window lands on. The
 * occlusion cases and the order test drive a whole World through the desktop fixture's query,
 * which hands the results back for the expectations. The later tests call the rule functions
 * directly on plain window and screen lists. There, seeded random layouts are judged both by the
 * real rule and by a slow reference rule written here, and a step counter bounds how the cost
 * grows. In window lists, a lower index means nearer the front.
 */
#include "SimulatedDesktop/WindowServerRules.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <vector>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

using namespace SimulatedDesktop;
using Foundation::CGRect;

namespace {

// The windows of one case: the window under test and the ones around it.
struct Scene {
  // The test body fills in app and the two spaces before arrange runs; arrange sets the windows
  // and, where a case needs one, otherApp. The subject must be set, since its visibility is what
  // gets checked.
  pid_t app = 0;
  pid_t otherApp = 0;
  SpaceID firstSpace = 0;
  SpaceID secondSpace = 0;
  WindowNumber subject = 0;
  WindowNumber other = 0;
  WindowNumber third = 0;
};

struct OcclusionCase {
  // Becomes part of the GoogleTest name, so it must be unique within the suite and hold only
  // letters, digits and underscores.
  const char* name;
  // Makes the scene (the screen is there already).
  std::function<void(World&, Scene&)> arrange;
  bool visibleBefore;
  // Changes the scene; nothing when the case has no second half.
  std::function<void(World&, Scene&)> act;
  // Also the expected answer of the on-screen list, which is read last. A case without act has to
  // repeat visibleBefore here.
  bool visibleAfter;
};

// Sets only what the cases vary most; the other fields keep their defaults, and a case changes
// them on the returned description before creating the window.
WindowDescription windowAt(pid_t owner, CGRect frame, std::int32_t level = 0) {
  WindowDescription description;
  description.owner = owner;
  description.frame = frame;
  description.level = level;
  return description;
}

// Covers x 100 to 500 and y 100 to 400.
constexpr CGRect kSubjectFrame{{100, 100}, {400, 300}};
// Covers x 50 to 650 and y 50 to 550, so it overlaps the subject with room to spare on all four
// sides.
constexpr CGRect kCoveringFrame{{50, 50}, {600, 500}};

class OcclusionTest : public SimulatedDesktop::testing::DesktopFixture,
                      public ::testing::WithParamInterface<OcclusionCase> {};

TEST_P(OcclusionTest, AppliesTheOcclusionRule) {
  const auto& param = GetParam();
  // All work on the world happens inside the query; only plain values come out, and the
  // expectations run on those.
  auto [visibleBefore, visibleAfter, listed] = query("occlusion case", [&param](World& world) {
    Scene scene;
    world.addScreen(ScreenDescription{{{0, 0}, {1512, 982}}, std::nullopt, 2, 2});
    scene.firstSpace = world.screens().front().spaces[0];
    // Reads a second space, so the screen above has to be made with at least two.
    scene.secondSpace = world.screens().front().spaces[1];
    scene.app = world.launch(ApplicationDescription{std::string("com.example.editor"), std::nullopt, "Editor"});
    param.arrange(world, scene);
    bool before = world.isVisible(scene.subject);
    // Without a second half the state cannot change, so the first reading serves as both.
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

// Windows created later at the same level lie in front of earlier ones, so the order of the
// createWindow calls in a case decides what covers what.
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
                        // The covering window now starts at x 700, past the subject's right edge
                        // at 500, so nothing overlaps the subject any more.
                        world.setFrame(scene.other, {{700, 50}, {600, 500}});
                      },
                      true},
        OcclusionCase{"CoveredByTwoOpaqueWindowsTogetherIsOccluded",
                      [](World& world, Scene& scene) {
                        scene.subject = world.createWindow(windowAt(scene.app, kSubjectFrame));
                        // This window covers x 100 to 300 and the next one x 300 to 500. Neither
                        // hides the subject alone, but they meet at 300 without a gap, so the rule
                        // has to add coverers together. Ordering the third one out bares the right
                        // half.
                        scene.other = world.createWindow(windowAt(scene.app, {{100, 100}, {200, 300}}));
                        scene.third = world.createWindow(windowAt(scene.app, {{300, 100}, {200, 300}}));
                      },
                      false, [](World& world, Scene& scene) { world.orderOut(scene.third); }, true},
        OcclusionCase{"CoveredByATranslucentWindowStaysVisible",
                      [](World& world, Scene& scene) {
                        scene.subject = world.createWindow(windowAt(scene.app, kSubjectFrame));
                        auto description = windowAt(scene.app, kCoveringFrame);
                        // The frame would cover the subject completely; only the alpha below 1
                        // keeps it from counting as a coverer.
                        description.alpha = 0.5;
                        scene.other = world.createWindow(description);
                      },
                      true, nullptr, true},
        OcclusionCase{"ACoveringWindowBehindItDoesNotOccludeIt",
                      [](World& world, Scene& scene) {
                        // Created first, so it lies behind the subject although its frame is the
                        // larger one.
                        scene.other = world.createWindow(windowAt(scene.app, kCoveringFrame));
                        scene.subject = world.createWindow(windowAt(scene.app, kSubjectFrame));
                      },
                      true, nullptr, true},
        OcclusionCase{"OnAnotherSpaceIsOccludedUntilItsSpaceBecomesCurrent",
                      [](World& world, Scene& scene) {
                        auto description = windowAt(scene.app, kSubjectFrame);
                        // The window is ordered in but sits on a space that is not current, which
                        // is enough to hide it until act switches to that space.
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
              // The screen ends at x 1512, so a window starting at 3000 touches no part of it.
              world.setFrame(scene.subject, {{3000, 100}, {400, 300}});
            },
            false},
        OcclusionCase{
            "OnAScreenThatWasRemovedIsOccluded",
            [](World& world, Scene& scene) { scene.subject = world.createWindow(windowAt(scene.app, kSubjectFrame)); },
            true, [](World& world, Scene&) { world.removeScreen(world.screens().front().display); }, false},
        OcclusionCase{
            "OfAHiddenApplicationIsOffScreen",
            [](World& world, Scene& scene) { scene.subject = world.createWindow(windowAt(scene.app, kSubjectFrame)); },
            true, [](World& world, Scene& scene) { world.setHidden(scene.app, true); }, false},
        OcclusionCase{"OfAHiddenApplicationComesBackWhenItIsShown",
                      [](World& world, Scene& scene) {
                        scene.subject = world.createWindow(windowAt(scene.app, kSubjectFrame));
                        // Hidden during the arranging, so the first reading already sees the
                        // hidden state and act only has to undo it.
                        world.setHidden(scene.app, true);
                      },
                      false, [](World& world, Scene& scene) { world.setHidden(scene.app, false); }, true},
        OcclusionCase{"CoveredByAHiddenApplicationsWindowIsVisible",
                      [](World& world, Scene& scene) {
                        scene.otherApp = world.launch(
                            ApplicationDescription{std::string("com.example.browser"), std::nullopt, "Browser"});
                        scene.subject = world.createWindow(windowAt(scene.app, kSubjectFrame));
                        scene.other = world.createWindow(windowAt(scene.otherApp, kCoveringFrame));
                      },
                      false, [](World& world, Scene& scene) { world.setHidden(scene.otherApp, true); }, true},
        OcclusionCase{"CoveredAgainWhenTheCoveringApplicationIsActivated",
                      [](World& world, Scene& scene) {
                        scene.otherApp = world.launch(
                            ApplicationDescription{std::string("com.example.browser"), std::nullopt, "Browser"});
                        scene.subject = world.createWindow(windowAt(scene.app, kSubjectFrame));
                        scene.other = world.createWindow(windowAt(scene.otherApp, kCoveringFrame));
                        // With the covering application hidden, the subject shows. Activating that
                        // application has to bring its windows back as well, or the second reading
                        // would still find the subject visible.
                        world.setHidden(scene.otherApp, true);
                      },
                      true, [](World& world, Scene& scene) { world.activate(scene.otherApp); }, false}),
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
    // Lists the window numbers front to back at this moment, so that the three stages can be
    // compared once the query is over.
    auto snapshot = [&world] {
      std::vector<WindowNumber> numbers;
      for (const auto& entry : world.windowList(false)) numbers.push_back(entry.number);
      return numbers;
    };
    steps.push_back(snapshot());
    world.orderFront(a);
    steps.push_back(snapshot());
    // Taking the floating window out and back in makes it the newest, but it is alone at level 3,
    // so its place stays the same.
    world.orderOut(floating);
    world.orderFront(floating);
    steps.push_back(snapshot());
    return std::tuple{steps, a, floating, c};
  });
  auto [steps, a, floating, c] = order;
  // The level 3 window leads although c is newer; c precedes a because it was created later.
  EXPECT_EQ(steps[0], (std::vector<WindowNumber>{floating, c, a}));
  // Bringing a to the front moves it past c, its equal in level, but not past the floating window.
  EXPECT_EQ(steps[1], (std::vector<WindowNumber>{floating, a, c}));
  EXPECT_EQ(steps[2], (std::vector<WindowNumber>{floating, a, c}));
}

TEST(FrontPositionTest, GoesInFrontOfItsLevelAndBehindHigherOnes) {
  // The levels run downward, 8, 0 and -1, as in a front-to-back list. The position is the index of
  // the first window whose level is not above the new one: level 8 gives 0, in front of its equal,
  // level 0 gives 1, and -5 passes all three and gives 3, the end.
  std::vector<Window> list(3);
  list[0].level = 8;
  list[1].level = 0;
  list[2].level = -1;
  EXPECT_EQ(frontPosition(list, 9), 0u);
  EXPECT_EQ(frontPosition(list, 8), 0u);
  EXPECT_EQ(frontPosition(list, 0), 1u);
  EXPECT_EQ(frontPosition(list, -5), 3u);
}

// --- The whole list at once ---------------------------------------------------

constexpr pid_t kFirstOwner = 5'000'000;

// What the visibility rules take as input. The windows run from front to back, and hidden holds
// the pids of owners whose windows must not show.
struct Layout {
  std::vector<Window> windows;
  std::vector<Screen> screens;
  std::set<pid_t> hidden;
};

// How a random layout is drawn.
enum class LayoutKind {
  // Frames on a 50-point grid, so edges meet and coincide often; also
  // windows ordered out, translucent, not opaque, empty, of a negative size,
  // off screen, on the other space or on every space, and a hidden owner.
  mixed,
  // Large opaque frames on a 1-point grid, piled over a small area: every
  // window meets most of those in front of it, with edges of their own.
  piled,
};

// `count` windows over one 1512×982 screen with two spaces, drawn from a
// seeded generator.
Layout randomLayout(std::uint32_t seed, std::size_t count, LayoutKind kind) {
  std::mt19937 random(seed);
  // The generator's raw output is fixed by the standard; distributions are
  // not, so the layout is made from it directly.
  auto pick = [&random](std::uint32_t choices) { return static_cast<double>(random() % choices); };
  Layout layout;
  Screen screen;
  screen.display = 1;
  screen.frame = {{0, 0}, {1512, 982}};
  screen.spaces = {1, 2};
  screen.currentSpace = 1;
  layout.screens.push_back(screen);
  for (std::size_t index = 0; index < count; ++index) {
    Window window;
    window.number = static_cast<WindowNumber>(index + 1);
    window.owner = kFirstOwner + static_cast<pid_t>(pick(4));
    window.orderedIn = true;
    window.space = 1;
    if (kind == LayoutKind::piled) {
      // Origins reach 699 and 399, widths run from 600 to 899 and heights from 400 to 599. A
      // braced list is evaluated from left to right, so the draws keep their order on every
      // compiler. Some frames pass the screen's edge: 699 + 899 is 1598, beyond 1512.
      window.frame = {{pick(700), pick(400)}, {600 + pick(300), 400 + pick(200)}};
      layout.windows.push_back(window);
      continue;
    }
    // Origins run from -100 to 1450 across and from -100 to 950 down, sizes from 50 to 700 and
    // from 50 to 500, all multiples of 50. Some windows therefore hang over an edge of the screen.
    window.frame = {{50 * pick(32) - 100, 50 * pick(22) - 100}, {50 * (1 + pick(14)), 50 * (1 + pick(10))}};
    // Eight of the twelve outcomes give the window one peculiarity; the other four leave it
    // ordinary, so about a third can act as plain coverers.
    switch (static_cast<int>(pick(12))) {
      case 0:
        window.orderedIn = false;
        break;
      case 1:
        window.alpha = 0.5;
        break;
      case 2:
        window.opaque = false;
        break;
      case 3:
        window.frame.size.width = 0;
        break;
      case 4:
        // The frame now extends the other way from its origin: y 200 with height -150 spans 50 to
        // 200. It still has area, so it can show and can cover.
        window.frame.size.height = -window.frame.size.height;
        break;
      case 5:
        // The smallest x becomes 1900, which lies past the screen's right edge at 1512.
        window.frame.origin.x += 2000;
        break;
      case 6:
        window.space = 2;
        break;
      case 7:
        window.space = std::nullopt;
        break;
      default:
        break;
    }
    layout.windows.push_back(window);
  }
  // Owners are drawn from four pids, so hiding the last one takes out about a quarter of the
  // windows.
  if (kind == LayoutKind::mixed) layout.hidden = {kFirstOwner + 3};
  return layout;
}

// A straightforward occlusion rule for the comparison: the plane cut along
// every edge inside the window, each cell tested against every coverer.
struct ReferenceBox {
  double minX, minY, maxX, maxY;
};

// Sorts the corners so that min never exceeds max, whatever the sign of the size: x 300 with width
// -100 gives 200 to 300.
ReferenceBox referenceBox(const CGRect& rect) {
  double x2 = rect.origin.x + rect.size.width;
  double y2 = rect.origin.y + rect.size.height;
  return {std::min(rect.origin.x, x2), std::min(rect.origin.y, y2), std::max(rect.origin.x, x2),
          std::max(rect.origin.y, y2)};
}

// Says whether a window is on the screen at all, leaving aside what lies in front of it. It looks
// only at the first screen, which is the only one a random layout has.
bool referencePlaced(const Window& window, const Layout& layout) {
  if (!window.orderedIn || layout.hidden.contains(window.owner)) return false;
  const auto& screen = layout.screens.front();
  // An empty space means every space, so such a window passes whichever space is current.
  if (window.space && *window.space != screen.currentSpace) return false;
  auto box = referenceBox(window.frame);
  auto screenBox = referenceBox(screen.frame);
  // A box without area can overlap nothing, so it is judged by its corner point, and a point on
  // the screen's edge counts as inside.
  if (box.maxX <= box.minX || box.maxY <= box.minY) {
    return screenBox.minX <= box.minX && box.minX <= screenBox.maxX && screenBox.minY <= box.minY &&
           box.minY <= screenBox.maxY;
  }
  // The comparisons are strict: a window that merely touches the screen, such as one starting at x
  // 1512, shares no area with it and is not placed.
  return box.minX < screenBox.maxX && screenBox.minX < box.maxX && box.minY < screenBox.maxY &&
         screenBox.minY < box.maxY;
}

std::vector<bool> referenceVisibility(const Layout& layout) {
  std::vector<bool> shown;
  for (std::size_t index = 0; index < layout.windows.size(); ++index) {
    const auto& window = layout.windows[index];
    if (!referencePlaced(window, layout)) {
      shown.push_back(false);
      continue;
    }
    auto target = referenceBox(window.frame);
    // A placed window without area counts as shown whatever lies in front of it, because there is
    // no cell to test.
    if (target.maxX <= target.minX || target.maxY <= target.minY) {
      shown.push_back(true);
      continue;
    }
    std::vector<ReferenceBox> above;
    // Only earlier windows are in front. One that is translucent, not opaque or not placed itself
    // hides nothing and is left out.
    for (std::size_t other = 0; other < index; ++other) {
      const auto& front = layout.windows[other];
      if (front.opaque && front.alpha >= 1 && referencePlaced(front, layout))
        above.push_back(referenceBox(front.frame));
    }
    // The cuts begin with the window's own edges. Coverer edges outside it or exactly on its
    // border are skipped, as they would divide nothing.
    std::vector<double> xs{target.minX, target.maxX};
    std::vector<double> ys{target.minY, target.maxY};
    for (const auto& box : above) {
      for (double x : {box.minX, box.maxX}) {
        if (x > target.minX && x < target.maxX) xs.push_back(x);
      }
      for (double y : {box.minY, box.maxY}) {
        if (y > target.minY && y < target.maxY) ys.push_back(y);
      }
    }
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    bool covered = true;
    for (std::size_t i = 0; covered && i + 1 < xs.size(); ++i) {
      for (std::size_t j = 0; covered && j + 1 < ys.size(); ++j) {
        // Edges that coincide give strips of no width. With a target from 100 to 500 and coverers
        // 100 to 300 and 300 to 500, xs is 100, 300, 300, 500; the middle strip is skipped, and
        // the midpoints 200 and 400 each find a coverer.
        if (xs[i] == xs[i + 1] || ys[j] == ys[j + 1]) continue;
        // No coverer's edge runs through a cell, so its midpoint speaks for all of it: a box holds
        // either the whole cell or none of it.
        double x = (xs[i] + xs[i + 1]) / 2;
        double y = (ys[j] + ys[j + 1]) / 2;
        // With nothing in front this is false at the first cell, so the window counts as shown.
        // Both loops stop at the first bare cell.
        covered = std::any_of(above.begin(), above.end(), [&](const ReferenceBox& box) {
          return box.minX < x && x < box.maxX && box.minY < y && y < box.maxY;
        });
      }
    }
    shown.push_back(!covered);
  }
  return shown;
}

// The list form gives what the straightforward rule gives, window by
// window, and what the one-window form gives.
TEST(VisibleWindowsTest, AgreesWithAStraightforwardRuleOnRandomLayouts) {
  for (std::uint32_t seed : {1U, 2U, 3U, 4U}) {
    auto mixed = randomLayout(seed, 300, LayoutKind::mixed);
    auto piled = randomLayout(seed, 200, LayoutKind::piled);
    for (const auto* each : {&mixed, &piled}) {
      auto shown = visibleWindows(each->windows, each->screens, each->hidden);
      auto expected = referenceVisibility(*each);
      // Has to end the test on a mismatch, since the loop below indexes both lists up to the size
      // of shown.
      ASSERT_EQ(shown.size(), expected.size());
      std::size_t visibleCount = 0;
      for (std::size_t index = 0; index < shown.size(); ++index) {
        EXPECT_EQ(shown[index], expected[index]) << "seed " << seed << ", window " << index;
        // Asks again about the same window through the one-window form, so that the two forms
        // cannot drift apart.
        EXPECT_EQ(isWindowVisible(each->windows, index, each->screens, each->hidden), expected[index])
            << "seed " << seed << ", window " << index;
        visibleCount += expected[index] ? 1 : 0;
      }
      // Both answers occur, so the comparison means something.
      EXPECT_GT(visibleCount, 10u) << "seed " << seed;
      EXPECT_LT(visibleCount, shown.size() - 10) << "seed " << seed;
    }
  }
}

// Occlusion for N windows compares each with the opaque ones in front of
// it: O(N² log N) steps, which stays under 32 · N² steps here up to 1,000
// windows (about 8 · N² for this pile). A rule that cuts each window's frame
// along every edge in front of it takes about 80 · N² steps at 100 windows
// and over 400 · N² at 1,000, growing with N³.
TEST(VisibleWindowsTest, CostGrowsWithTheSquareOfTheWindowCount) {
  struct Row {
    std::size_t windows;
    std::uint64_t maximumSteps;
  };
  // The limits come to 320,000, 2,880,000 and 32,000,000 steps. Between the last two rows the
  // windows grow 3.3 times and the limit about 11 times, which a rule growing with the cube would
  // outrun.
  for (auto row : {Row{100, 32ULL * 100 * 100}, Row{300, 32ULL * 300 * 300}, Row{1000, 32ULL * 1000 * 1000}}) {
    auto layout = randomLayout(7, row.windows, LayoutKind::piled);
    // Counts steps instead of time, so the result does not depend on the speed of the machine.
    OcclusionWork work;
    auto shown = visibleWindows(layout.windows, layout.screens, layout.hidden, &work);
    EXPECT_EQ(shown.size(), row.windows);
    // The pile hides most windows, not all.
    EXPECT_GT(std::count(shown.begin(), shown.end(), true), 0);
    // Fewer than 50, 150 and 500 windows may show. A pile that hid little would not exercise the
    // costly path.
    EXPECT_LT(std::count(shown.begin(), shown.end(), true), static_cast<std::ptrdiff_t>(row.windows / 2));
    EXPECT_LE(work.steps, row.maximumSteps) << row.windows << " windows";
  }
}

// The collection-behaviour rule: every space, the active space, the space
// kept while ordered in, else the current space of the window's screen.
TEST(SpaceWhenOrderedFrontTest, TheBehaviourDecides) {
  constexpr std::uint64_t kAllSpaces = 1;
  constexpr std::uint64_t kMoveToActive = 2;
  struct Row {
    std::uint64_t behaviour;
    bool wasOrderedIn;
    std::optional<SpaceID> expected;
  };
  // The first two rows show that the every-space bit wins, even with the other bit set. The next
  // two show that moving to the active space ignores whether the window was in. Without either
  // bit, a window that was in keeps its space, and one that was out takes the current space of its
  // screen.
  for (const auto& [behaviour, wasOrderedIn, expected] : {
           Row{kAllSpaces, false, std::nullopt},
           Row{kAllSpaces | kMoveToActive, true, std::nullopt},
           Row{kMoveToActive, true, SpaceID{7}},
           Row{kMoveToActive, false, SpaceID{7}},
           Row{0, true, SpaceID{1}},
           Row{0, false, SpaceID{3}},
       }) {
    Window window;
    // The window's own space is 1, the active space 7 and its screen's current space 3. All three
    // differ, so a wrong choice cannot give the right number by chance.
    window.space = 1;
    window.collectionBehavior = behaviour;
    EXPECT_EQ(spaceWhenOrderedFront(window, wasOrderedIn, SpaceID{7}, SpaceID{3}), expected)
        << behaviour << " " << wasOrderedIn;
  }
}

}  // namespace
