// Screens, presentation modes and the cached window positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSEvent.hpp"
#include "AppKit/NSScreen.hpp"
#include "AppKit/NSWindow.hpp"
#include "KitFixture.hpp"
#include "TolvaneKit/Coding/JSONDecoder.hpp"
#include "TolvaneKit/Coding/JSONEncoder.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "TolvaneMacOSUI/NSScreen.hpp"
#include "TolvaneMacOSUI/NSWindow+PresentationMode.hpp"

namespace tolvane::MacOSUI {
namespace {

using Foundation::CGRect;
using ScreenRef = std::shared_ptr<AppKit::NSScreen>;

// Checks how a screen is picked, sorted, named and measured, how a presentation mode arrives at
// its screen, and how a window's top-left corner is stored per screen and restored. Each test
// seeds a simulated desktop with a JSON text and then asks for screens, so start() has to come
// first. Two directions of y meet here: seeds and flipped rectangles count downwards from the top
// of the first screen, while window frames and origins count upwards. The position tests also
// share stored defaults, which they read both through the window and directly.
class ScreensTest : public testing::KitFixture {
 protected:
  // The tests index this list in the order of the seeds, so moving an entry in a JSON text changes
  // which screen [0] and [1] stand for.
  std::vector<ScreenRef> screens() { return AppKit::NSScreen::screens(); }
};

// Two screens side by side (visible frames equal to their frames), and a
// small screen beside a large one.
constexpr const char* kSideBySide = R"({"screens": [
  {"frame": {"x": 0, "y": 0, "width": 1000, "height": 1000}, "visibleFrame": {"x": 0, "y": 0, "width": 1000, "height": 1000}},
  {"frame": {"x": 1000, "y": 0, "width": 1000, "height": 1000}, "visibleFrame": {"x": 1000, "y": 0, "width": 1000, "height": 1000}}
]})";
// A wide rectangle can cover the whole small screen and only a sliver of the large one while its
// midpoint lies on the large one. That sets the share of a screen covered against the midpoint.
constexpr const char* kSmallAndLarge = R"({"screens": [
  {"frame": {"x": 0, "y": 0, "width": 400, "height": 400}, "visibleFrame": {"x": 0, "y": 0, "width": 400, "height": 400}},
  {"frame": {"x": 400, "y": 0, "width": 2000, "height": 2000}, "visibleFrame": {"x": 400, "y": 0, "width": 2000, "height": 2000}}
]})";

TEST_F(ScreensTest, TheOnlyScreenHoldsEveryRectangle) {
  start(R"({"screens": [{"frame": {"x": 0, "y": 0, "width": 1440, "height": 900}}]})");
  ASSERT_EQ(screens().size(), 1u);
  // The rectangle touches the 1440 x 900 screen nowhere. With a single screen that does not
  // matter, whereas the same rectangle gives null when there are two.
  EXPECT_EQ(NSScreen::currentScreen({{5000, 5000}, {10, 10}}), screens().front());
}

TEST_F(ScreensTest, TheMidpointWinsWhateverTheOverlaps) {
  start(kSmallAndLarge);
  // Most of the rectangle by share lies on the small screen, its midpoint
  // (500, 200) on the large one.
  EXPECT_EQ(NSScreen::currentScreen({{0, 0}, {1000, 400}}), screens()[1]);
}

// The first three midpoints have y = 1000, the lower edge of both screens, and a maximum edge
// counts as outside. The point test therefore finds nothing and the overlaps have to decide.
TEST_F(ScreensTest, WithTheMidpointOnNoScreenTheStrictlyLargerOverlapWinsAndTheEarlierOnTies) {
  start(kSideBySide);
  struct Case {
    CGRect rect;
    int expected;  // -1: none
  };
  // Only the strip from y = 900 to 1000 lies on a screen. The first row overlaps by 200 x 100 and
  // 100 x 100, the second by 50 x 100 and 150 x 100, and the third by 100 x 100 on both sides,
  // where the earlier screen is kept because the later one is not strictly larger.
  for (const auto& [rect, expected] : {
           Case{{{800, 900}, {300, 200}}, 0},   // more on the first
           Case{{{950, 900}, {200, 200}}, 1},   // more on the second
           Case{{{900, 900}, {200, 200}}, 0},   // equal: the earlier
           Case{{{5000, 5000}, {10, 10}}, -1},  // on none
       }) {
    auto found = NSScreen::currentScreen(rect);
    // Tested before the cast below, which would turn -1 into a huge index.
    if (expected < 0) {
      EXPECT_EQ(found, nullptr) << Foundation::CGRectGetMinX(rect);
    } else {
      EXPECT_EQ(found, screens()[static_cast<std::size_t>(expected)]) << Foundation::CGRectGetMinX(rect);
    }
  }
}

// A rectangle centred on the edge two screens share. The point test counts
// minimum edges inside and maximum edges outside.
struct SharedEdgeCase {
  const char* name;
  const char* screens;
  CGRect rect;  // flipped
  std::size_t expected;

  // GoogleTest finds this function by argument-dependent lookup and prints the name in its
  // messages instead of the bytes of the struct.
  friend void PrintTo(const SharedEdgeCase& c, std::ostream* os) { *os << c.name; }
};

class ScreensSharedEdgeTest : public ScreensTest, public ::testing::WithParamInterface<SharedEdgeCase> {};

TEST_P(ScreensSharedEdgeTest, TheMidpointOnASharedEdgeBelongsToTheScreenWhoseMinimumEdgeItIs) {
  const auto& c = GetParam();
  start(c.screens);
  ASSERT_EQ(screens().size(), 2u);
  // screens() returns a new vector on each call, so the list is held here: begin() and end() must
  // come from the same vector.
  auto all = screens();
  auto found = std::find(all.begin(), all.end(), NSScreen::currentScreen(c.rect));
  // If the result is null or not in the list, the search stops at end() and the difference is 2,
  // which matches neither screen's index.
  EXPECT_EQ(found - all.begin(), static_cast<std::ptrdiff_t>(c.expected));
}

// Both rectangles are split evenly by the edge, 100 on either side, with midpoints (1000, 500) and
// (500, 1000). Were the overlaps asked, the tie would go to the earlier screen, index 0; expecting
// 1 shows that the point test decides first.
INSTANTIATE_TEST_SUITE_P(Edges, ScreensSharedEdgeTest,
                         ::testing::Values(
                             // Side by side: the edge x = 1000 is the right-hand screen's.
                             SharedEdgeCase{"sideBySideGoesRight", kSideBySide, {{900, 400}, {200, 200}}, 1},
                             // The second screen below the first (seeds, like the rectangle, are
                             // y downwards): the edge y = 1000 is the lower screen's top, its
                             // minimum edge.
                             SharedEdgeCase{"stackedGoesDown",
                                            R"({"screens": [
          {"frame": {"x": 0, "y": 0, "width": 1000, "height": 1000}, "visibleFrame": {"x": 0, "y": 0, "width": 1000, "height": 1000}},
          {"frame": {"x": 0, "y": 1000, "width": 1000, "height": 1000}, "visibleFrame": {"x": 0, "y": 1000, "width": 1000, "height": 1000}}
        ]})",
                                            {{400, 900}, {200, 200}},
                                            1}),
                         [](const ::testing::TestParamInfo<SharedEdgeCase>& info) {
                           // This text becomes the end of the test's name, so a new case needs a
                           // unique one made of letters, digits or underscores.
                           return std::string(info.param.name);
                         });

TEST_F(ScreensTest, TheDefaultOriginIsCentredAndMovedHalfwayUp) {
  start(R"({"screens": [{"frame": {"x": 0, "y": 0, "width": 1440, "height": 900}}]})");
  auto screen = screens().front();
  // x is (1440 - 800) / 2 = 320. The centred window has its top at 450 + 300 = 750, which leaves a
  // gap of 150 below the screen's top at 900; half of it, 75, lifts the top to 825. The point is
  // the window's top-left corner with y upwards, and the full frame is used, not the visible one.
  EXPECT_EQ(NSScreen::defaultWindowOrigin(*screen, 800, 600), (Foundation::CGPoint{320, 825}));
  // A window as high as the screen: no gap, the centred top stays.
  EXPECT_EQ(NSScreen::defaultWindowOrigin(*screen, 800, 900), (Foundation::CGPoint{320, 900}));
}

TEST_F(ScreensTest, TheIdIsTheScreenNumberAndTheSize) {
  start(R"({"screens": [{"frame": {"x": 0, "y": 0, "width": 1440, "height": 900}}]})");
  // The position tests below find their entries under this same text, so changing its form changes
  // the stored keys, and a screen of another size has another id.
  EXPECT_EQ(NSScreen::id(*screens().front()), "1{1440, 900}");
}

TEST_F(ScreensTest, ScreensSortLeftToRightThenBottomToTop) {
  // The primary screen, one to its left and one above it.
  start(R"({"screens": [
    {"frame": {"x": 0, "y": 0, "width": 1440, "height": 900}},
    {"frame": {"x": -1440, "y": 0, "width": 1440, "height": 900}},
    {"frame": {"x": 0, "y": -900, "width": 1440, "height": 900}}
  ]})");
  auto all = screens();
  // x decides first, so the screen at -1440 leads. The other two both start at x = 0 and the lower
  // comes first; the one seeded at y = -900 is above, since seeds count downwards.
  auto sorted = NSScreen::sortedScreens();
  ASSERT_EQ(sorted.size(), 3u);
  EXPECT_EQ(sorted, (std::vector<ScreenRef>{all[1], all[0], all[2]}));
  // The neighbours follow the sorted order, not the seeded one. The flag says whether to wrap:
  // past the last screen, false gives null and true goes round to the first.
  EXPECT_EQ(NSScreen::nextScreen(*all[0], false), all[2]);
  EXPECT_EQ(NSScreen::nextScreen(*all[2], false), nullptr);
  EXPECT_EQ(NSScreen::nextScreen(*all[2], true), all[1]);
  EXPECT_EQ(NSScreen::previousScreen(*all[1], false), nullptr);
  EXPECT_EQ(NSScreen::previousScreen(*all[1], true), all[2]);
  // A screen built by hand is not in the sorted list, so it has no neighbour even with wrapping
  // on.
  AppKit::NSScreen stranger(AppKit::ScreenInfo{});
  EXPECT_EQ(NSScreen::nextScreen(stranger, true), nullptr);
}

TEST_F(ScreensTest, TheGuardedSortMovesAnElementOnlyWhileItGoesBefore) {
  // A predicate that is no ordering at all (a goes before b and b before
  // a): the sort ends, and moves nothing past a neighbour it does not go
  // before.
  std::vector<int> items{3, 1, 2, 1};
  // Passing std::sort a predicate that is no strict weak ordering is undefined behaviour, which is
  // why the two odd predicates below are worth pinning for this sort.
  NSScreen::guardedInsertionSort(items, [](int a, int b) { return a < b; });
  EXPECT_EQ(items, (std::vector<int>{1, 1, 2, 3}));
  std::vector<int> cyclic{0, 1, 2};
  // Here 0 goes before 1, 1 before 2 and 2 before 0. Neither 1 nor 2 goes before its left-hand
  // neighbour, so nothing moves; 2 never gets as far as being compared with 0.
  NSScreen::guardedInsertionSort(cyclic, [](int a, int b) { return (a + 1) % 3 == b; });
  EXPECT_EQ(cyclic, (std::vector<int>{0, 1, 2}));
  std::vector<int> always{1, 2, 3};
  // Every element goes before its neighbour, so each moves to the front and must stop at the start
  // of the list: 1 2 3 becomes 2 1 3, then 3 2 1.
  NSScreen::guardedInsertionSort(always, [](int, int) { return true; });
  EXPECT_EQ(always, (std::vector<int>{3, 2, 1}));
}

TEST_F(ScreensTest, TheScreenUnderTheMouse) {
  start(kSideBySide);
  pointer().move({1500, 500});
  EXPECT_EQ(NSScreen::screenContainingMouse(), screens()[1]);
  pointer().move({-50, 500});
  // A pointer left of both screens gives null. This lookup has no fall-back of its own; the
  // presentation modes add one.
  EXPECT_EQ(NSScreen::screenContainingMouse(), nullptr);
}

TEST_F(ScreensTest, TheScreenOfTheFrontmostOrdinaryWindow) {
  start(R"({"screens": [
      {"frame": {"x": 0, "y": 0, "width": 1000, "height": 1000}, "visibleFrame": {"x": 0, "y": 0, "width": 1000, "height": 1000}},
      {"frame": {"x": 1000, "y": 0, "width": 1000, "height": 1000}, "visibleFrame": {"x": 1000, "y": 0, "width": 1000, "height": 1000}}],
    "applications": [{"bundleIdentifier": "com.example.Editor", "name": "Editor", "windows": [
      {"title": "Palette", "level": 3, "frame": {"x": 100, "y": 100, "width": 100, "height": 100}},
      {"title": "Document", "frame": {"x": 1200, "y": 100, "width": 400, "height": 300}}]}]})");
  // The palette is listed first and lies on the first screen, but its level is 3. The document
  // names no level and spans x = 1200 to 1600 on the second screen, so taking the first window
  // whatever its level would give the wrong one.
  EXPECT_EQ(NSScreen::screenWithActiveWindow(), screens()[1]);
}

TEST_F(ScreensTest, TheIdentifierMainOrTheDisplaysUUID) {
  start(R"({"screens": [{"frame": {"x": 0, "y": 0, "width": 1440, "height": 900}}]})");
  auto screen = screens().front();
  EXPECT_TRUE(NSScreen::hasIdentifier(*screen, "Main"));
  EXPECT_TRUE(NSScreen::hasIdentifier(*screen, "00000000-0000-4000-8000-000000000001"));
  // These two differ from the matching text in the last digit only, so the whole UUID has to be
  // compared.
  EXPECT_FALSE(NSScreen::hasIdentifier(*screen, "00000000-0000-4000-8000-00000000000a"));
  EXPECT_FALSE(NSScreen::hasIdentifier(*screen, "00000000-0000-4000-8000-000000000002"));
}

TEST_F(ScreensTest, MainIsFalseWithoutAMainScreen) {
  start(R"({})");
  AppKit::NSScreen screen(AppKit::ScreenInfo{1, {{0, 0}, {100, 100}}, {{0, 0}, {100, 100}}, {}, 2, "Display"});
  EXPECT_EQ(AppKit::NSScreen::main(), nullptr);
  // With no main screen to compare with, the word must match nothing, not even a screen that
  // exists on its own like this one.
  EXPECT_FALSE(NSScreen::hasIdentifier(screen, "Main"));
}

TEST_F(ScreensTest, TheFlippedVisibleFrameIsMeasuredFromTheTopOfTheFirstScreen) {
  // The second screen is 1080 high, its top 180 above the first's.
  start(R"({"screens": [
    {"frame": {"x": 0, "y": 0, "width": 1440, "height": 900}},
    {"frame": {"x": 1440, "y": -180, "width": 1920, "height": 1080}}
  ]})");
  // Turned upwards, the bottom edge is 900 + 180 - 1080 = 0, so both screens stand on the same
  // base line.
  EXPECT_EQ(screens()[1]->frame(), (CGRect{{1440, 0}, {1920, 1080}}));
  // The seeds give no visible frame, and the desktop then keeps 33 free at the top of each screen:
  // 900 - 33 = 867. On the second screen the top is -180 + 33 = -147 and the height 1080 - 33 =
  // 1047, so a negative y is a valid result.
  EXPECT_EQ(NSScreen::flippedVisibleFrame(*screens()[0], false), (CGRect{{0, 33}, {1440, 867}}));
  EXPECT_EQ(NSScreen::flippedVisibleFrame(*screens()[1], false), (CGRect{{1440, -147}, {1920, 1047}}));
}

TEST_F(ScreensTest, TheSafeAreaIsLeftOutOnlyInCompatibilityMode) {
  start(R"({"screens": [{"frame": {"x": 0, "y": 0, "width": 1512, "height": 982}}]})");
  AppKit::NSScreen screen(
      AppKit::ScreenInfo{1, {{0, 0}, {1512, 982}}, {{0, 0}, {1512, 949}}, {32, 0, 0, 0}, 2, "Built-in Retina Display"});
  {
    // The inner braces end this override before the next one for the same variable is made, so the
    // two never overlap.
    tolvane::testing::ScopedEnvironment off{"APPLE_DISPLAY_SAFE_AREA_COMPATIBILITY_MODE", nullptr};
    EXPECT_EQ(NSScreen::frameExcludingSafeArea(screen), (CGRect{{0, 0}, {1512, 982}}));
  }
  tolvane::testing::ScopedEnvironment on{"APPLE_DISPLAY_SAFE_AREA_COMPATIBILITY_MODE", ""};
  // The top inset of 32 comes off the height, 982 - 32 = 950, and the origin stays because y
  // counts upwards. The visible frame's 949 plays no part.
  EXPECT_EQ(NSScreen::frameExcludingSafeArea(screen), (CGRect{{0, 0}, {1512, 950}}));
}

// --- Presentation modes -------------------------------------------------------------

TEST_F(ScreensTest, TheModesRawValues) {
  using NSWindow::PresentationMode;
  // Going over allCases takes in a mode added later, while the texts below are fixed one by one
  // because encoded values carry them.
  for (auto mode : allCases<PresentationMode>()) {
    EXPECT_EQ(fromRawValue<PresentationMode>(NSWindow::rawValue(mode)), mode);
  }
  EXPECT_EQ(NSWindow::rawValue(PresentationMode::screenContainingMouse), "mouse-screen");
  EXPECT_EQ(NSWindow::rawValue(PresentationMode::screenWithActiveWindow), "active-screen");
  EXPECT_EQ(NSWindow::rawValue(PresentationMode::primaryScreen), "primary-screen");
  // The match is exact, case included, and an unknown text gives an empty optional here. Decoding
  // one throws instead.
  EXPECT_EQ(fromRawValue<PresentationMode>("Mouse-Screen"), std::nullopt);
  // Coded as the raw value; another text does not decode.
  EXPECT_EQ(JSONEncoder().encode(PresentationMode::screenWithActiveWindow), R"("active-screen")");
  EXPECT_EQ(JSONDecoder().decode<PresentationMode>(R"("primary-screen")"), PresentationMode::primaryScreen);
  EXPECT_THROW(JSONDecoder().decode<PresentationMode>(R"("main-screen")"), DecodingError);
  EXPECT_EQ(JSONEncoder().encode(NSWindow::TopLeftOrigin{1.5, -2}), R"({"x":1.5,"y":-2})");
}

TEST_F(ScreensTest, EachModesFallBacksAndTheirRecords) {
  start(R"({"screens": [{"frame": {"x": 0, "y": 0, "width": 1440, "height": 900}}]})");
  auto screen = screens().front();
  auto none = [] { return ScreenRef(); };
  using NSWindow::PresentationMode;
  struct Case {
    PresentationMode mode;
    bool withScreen;  // the main screen (and the list) hold a screen
    std::string text;
  };
  for (const auto& [mode, withScreen, text] : {
           Case{PresentationMode::screenContainingMouse, true,
                "Failed to find screen containing mouse, fell back to primary screen"},
           Case{PresentationMode::screenContainingMouse, false,
                "Failed to find screen containing mouse nor primary screen"},
           Case{PresentationMode::screenWithActiveWindow, true,
                "Failed to find screen containing the active window, fell back to primary screen"},
           Case{PresentationMode::screenWithActiveWindow, false,
                "Failed to find screen containing the active window nor primary screen"},
           Case{PresentationMode::primaryScreen, true, "Failed to find primary screen, fell back to primary screen"},
           Case{PresentationMode::primaryScreen, false, "Failed to find the primary window nor the main screen"},
       }) {
    // Made anew for each row, so that the count of one record below covers this row alone.
    tolvane::testing::LoggingScope logging;
    Log::setSystemLogs(Log::SystemSettings(false, false));
    NSWindow::ScreenSources sources;
    // The primary mode's fall-back: a main screen while the list is empty.
    sources.screens = [&, withScreen = withScreen, mode = mode] {
      return withScreen && mode != PresentationMode::primaryScreen ? std::vector<ScreenRef>{screen}
                                                                   : std::vector<ScreenRef>{};
    };
    sources.main = [&, withScreen = withScreen] { return withScreen ? screen : nullptr; };
    // Both finders come back empty in every row, which forces the first two modes into their
    // fall-back. The rows with a screen must then return it, and the others null.
    sources.containingMouse = none;
    sources.withActiveWindow = none;
    EXPECT_EQ(NSWindow::screen(mode, sources), withScreen ? screen : nullptr) << text;
    auto texts = logging.systemLog().texts();
    ASSERT_EQ(texts.size(), 1u) << text;
    // Looked for inside the record, so whatever the log puts around the message is not pinned
    // here.
    EXPECT_NE(texts.front().find(text), std::string::npos) << texts.front();
  }
}

TEST_F(ScreensTest, APrimaryScreenIsFoundWithoutARecord) {
  start(kSideBySide);
  tolvane::testing::LoggingScope logging;
  Log::setSystemLogs(Log::SystemSettings(false, false));
  // Without the sources argument the real lookups run. Both modes find their screen directly, and
  // only a fall-back or a failure leaves a record, so the log must stay empty.
  EXPECT_EQ(NSWindow::screen(NSWindow::PresentationMode::primaryScreen), screens().front());
  pointer().move({1500, 10});
  EXPECT_EQ(NSWindow::screen(NSWindow::PresentationMode::screenContainingMouse), screens()[1]);
  EXPECT_TRUE(logging.systemLog().texts().empty());
}

// --- Cached positions ----------------------------------------------------------------

class ThemeStudioWindow final : public AppKit::NSWindow, public NSWindow::CacheablePosition {
 public:
  using AppKit::NSWindow::NSWindow;
  // This id is the tail of the defaults key that stored() reads, so the two have to change
  // together.
  std::string id() const override { return "themeStudio"; }
  // The window and its second base are one object here, so it hands over itself.
  AppKit::NSWindow& cacheableWindow() override { return *this; }
};

class CachedPositionTest : public ScreensTest {
 protected:
  void SetUp() override {
    start(R"({"screens": [
      {"frame": {"x": 0, "y": 0, "width": 1440, "height": 900}},
      {"frame": {"x": 1440, "y": 0, "width": 1440, "height": 900}}
    ]})");
    // The frame's origin is the bottom-left corner, so the top-left corner that gets cached is
    // (100, 100 + 300) = (100, 400).
    window_ = std::make_shared<ThemeStudioWindow>(CGRect{{100, 100}, {400, 300}});
  }
  using Positions = std::map<std::string, NSWindow::TopLeftOrigin>;
  // Reads the defaults without going through the window, which shows exactly what is stored and
  // tells an empty map from an absent key.
  std::optional<Positions> stored() {
    return Defaults().value(Defaults::Key<Positions>("tolvane_window_cachedPosition_themeStudio"));
  }
  std::shared_ptr<ThemeStudioWindow> window_;
};

TEST_F(CachedPositionTest, APositionIsKeptPerScreen) {
  EXPECT_TRUE(window_->cachePosition());
  window_->setFrame({{1600, 200}, {400, 300}});
  EXPECT_TRUE(window_->cachePosition());
  // The two screens have the same size, so only the number at the front of the id keeps their
  // entries apart. The second top is 200 + 300 = 500.
  EXPECT_EQ(stored(), (Positions{{"1{1440, 900}", {100, 400}}, {"2{1440, 900}", {1600, 500}}}));
  EXPECT_EQ(window_->cachedTopLeftOrigin(*screens()[0]), (NSWindow::TopLeftOrigin{100, 400}));
  window_->restorePosition(*screens()[0]);
  // The window comes back from the second screen, and the stored top becomes a bottom edge again:
  // 400 - 300 = 100.
  EXPECT_EQ(window_->frame(), (CGRect{{100, 100}, {400, 300}}));
}

TEST_F(CachedPositionTest, AWindowHalfOffItsScreenIsNotCached) {
  EXPECT_TRUE(window_->cachePosition());
  window_->setFrame({{-200, 100}, {400, 300}});
  // The frame runs from x = -200 to 200, half of it off the screen. The refusal leaves the earlier
  // entry as it was, neither overwritten nor removed.
  EXPECT_FALSE(window_->cachePosition());
  EXPECT_EQ(stored(), (Positions{{"1{1440, 900}", {100, 400}}}));
}

TEST_F(CachedPositionTest, AStalePointIsDeletedAtTheFirstReadAndTheOtherScreensKept) {
  window_->cachePosition();
  window_->setFrame({{1600, 200}, {400, 300}});
  window_->cachePosition();
  // The window grew: at (100, 400) it no longer fits the first screen.
  window_->setFrame({{1600, 100}, {1000, 700}});
  // The stored point is checked against the window's present size: a top at 400 with a height of
  // 700 puts the bottom at -300. This read also writes, as it deletes the entry it rejects.
  EXPECT_EQ(window_->cachedTopLeftOrigin(*screens()[0]), std::nullopt);
  // The second screen's point would not fit either, with 500 - 700 = -200, yet it stays because
  // only the entry of the screen asked for is checked.
  EXPECT_EQ(stored(), (Positions{{"2{1440, 900}", {1600, 500}}}));
  EXPECT_EQ(window_->cachedTopLeftOrigin(*screens()[0]), std::nullopt);
  EXPECT_EQ(stored(), (Positions{{"2{1440, 900}", {1600, 500}}}));
}

TEST_F(CachedPositionTest, WithoutAnEntryTheWindowOpensAtTheDefaultOrigin) {
  window_->setFrame({{0, 0}, {800, 600}});
  window_->restorePosition(*screens()[0]);
  // The default top of 825 less the height of 600 gives the frame's bottom edge, 225.
  EXPECT_EQ(window_->frame(), (CGRect{{320, 225}, {800, 600}}));
  window_->cachePosition();
  window_->removeCachedPosition(*screens()[0]);
  // Removing the last screen's entry leaves an empty map under the key, while removing all
  // positions takes the key away, hence nullopt further down.
  EXPECT_EQ(stored(), Positions{});
  window_->cachePosition();
  window_->removeCachedPositions();
  EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(CachedPositionTest, TheOriginsTextAndHash) {
  EXPECT_EQ(NSWindow::description(NSWindow::TopLeftOrigin{320, 825.5}), "{320, 825.5}");
  // 0.0 and -0.0 compare equal but differ in their bits, and equal keys must hash alike, so the
  // hash cannot be taken from the raw bits.
  EXPECT_EQ(std::hash<NSWindow::TopLeftOrigin>{}({0.0, 1}), std::hash<NSWindow::TopLeftOrigin>{}({-0.0, 1}));
}

}  // namespace
}  // namespace tolvane::MacOSUI
