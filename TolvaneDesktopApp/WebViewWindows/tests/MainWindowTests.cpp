/*
 * Pins down the launcher window's fixed rules: its state when new, its sizes per zoom and emulated
 * system, its default place, its position cache, the key equivalent it swallows, copying and
 * dragging. Most tests set state directly on a window that was never revealed and compare exact
 * numbers. Coordinates have their origin at the bottom left, while home and cached positions are
 * top left corners, so y means the bottom edge in a frame and the top edge in a TopLeftOrigin.
 */
#include "TolvaneDesktopApp/WebViewWindows/MainWindow.hpp"

#include <gtest/gtest.h>

#include "AppKit/NSLayoutConstraint.hpp"
#include "Foundation/NotificationCenter.hpp"
#include "MainWindowTestSupport.hpp"
#include "TolvaneMacOSUI/WindowContainerViewController.hpp"
#include "TolvaneMacOSUtils/Workspace/NSApplication+Activations.hpp"

namespace tolvane::testing {
namespace {

using namespace std::chrono_literals;

using TopLeftOrigin = MacOSUI::NSWindow::TopLeftOrigin;
using KeyEquivalentFlags = AppKit::NSEvent::ModifierFlags;

class MainWindowTests : public MainWindowFixture {};

TEST_F(MainWindowTests, aNewLauncherIsAHiddenCompactNonActivatingPanelAtTheOrigin) {
  auto window = makeWindow();
  EXPECT_EQ(window->styleMask(), AppKit::NSWindowStyleMask{0x8081});
  EXPECT_TRUE(window->isNonactivating());
  EXPECT_EQ(window->title(), "Main Window");
  EXPECT_EQ(window->alphaValue(), 0);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->frame(), (Foundation::CGRect{{0, 0}, {750, 64}}));
  // The largest size is the regular one although the window starts compact at 64 points, which
  // leaves room for the change of display mode.
  EXPECT_EQ(window->maxSize(), (Foundation::CGSize{750, 475}));
  EXPECT_EQ(window->displayMode(), MainWindow::DisplayMode::compact);
  EXPECT_EQ(window->level(), AppKit::NSModalPanelWindowLevel);
  EXPECT_EQ(window->cornerRadius(), 26.0);
  auto container = std::dynamic_pointer_cast<MacOSUI::WindowContainerViewController>(window->contentViewController());
  ASSERT_NE(container, nullptr);
  EXPECT_FALSE(container->autoFillParent());
  EXPECT_EQ(window->webView()->webViewId(), FrontendIdentifier::main);
  // The web view keeps the regular size; its right edge is pinned.
  ASSERT_EQ(window->webViewSizeConstraints().size(), 2U);
  // The order counts: index 0 is the width and index 1 the height. The copy test below relies on
  // it too.
  EXPECT_EQ(window->webViewSizeConstraints()[0]->constant(), 750);
  EXPECT_EQ(window->webViewSizeConstraints()[1]->constant(), 475);
  ASSERT_NE(window->webViewRightConstraint(), nullptr);
  EXPECT_EQ(window->webViewRightConstraint()->firstAttribute(), AppKit::NSLayoutAttribute::right);
}

TEST_F(MainWindowTests, thePageHasTheKeysOnceTheLauncherIsKey) {
  auto window = makeWindow();
  // The web view holds focus inside the window even before the reveal; being key is what comes
  // later.
  EXPECT_TRUE(window->webViewHoldsFocus());
  window->makeKeyAndOrderFront({}, firstScreen());
  // Gives the checks started by the reveal time to run, so that the zero counts below speak of
  // work done and not of work still pending.
  runFor(300ms);
  EXPECT_TRUE(window->isKeyWindow());
  EXPECT_EQ(count("Main window became key without keyboard focus in the web view"), 0U);
  EXPECT_EQ(count("Main window reveal did not settle with keyboard focus"), 0U);
}

// At 1.25 the width is 937.5, which becomes 938, and the height 593.75 becomes 594. At 0.5 the
// height 237.5 becomes 238. The compact heights, 64 × 1.25 = 80 and 64 × 0.5 = 32, need no
// rounding.
TEST_F(MainWindowTests, sizesFollowTheZoomRoundedHalfAwayFromZero) {
  struct Case {
    double zoom;
    Foundation::CGSize regular;
    Foundation::CGSize compact;
  };
  auto window = makeWindow();
  for (const auto& [zoom, regular, compact] :
       {Case{1, {750, 475}, {750, 64}}, Case{1.25, {938, 594}, {938, 80}}, Case{0.5, {375, 238}, {375, 32}}}) {
    EXPECT_EQ(MainWindow::regularSize(zoom), regular) << zoom;
    EXPECT_EQ(window->compactSize(zoom), compact) << zoom;
  }
}

TEST_F(MainWindowTests, underAnEmulatedWindowsTheCompactHeightAndCornersChange) {
  struct Case {
    std::int64_t version;
    double radius;
  };
  for (auto [version, radius] : {Case{10, 0}, Case{11, 8}}) {
    // The emulated system is part of the environment a window is made from, so each case makes its
    // own window. The version is copied by an init-capture because lambdas before C++20 cannot
    // capture a structured binding by name.
    auto window = makeWindow(true, [version = version](MainWindow::Environment& environment) {
      environment.emulatedOS = EmulatedOS::windows(version);
    });
    EXPECT_EQ(window->cornerRadius(), radius) << version;
    // Both versions share the compact height of 66 instead of 64; only the corner radius tells
    // them apart.
    EXPECT_EQ(window->compactSize(1), (Foundation::CGSize{750, 66})) << version;
  }
}

TEST_F(MainWindowTests, aDisplayModeChangeKeepsTheTopEdgeAndTheSameModeDoesNothing) {
  auto window = makeWindow();
  window->setFrame({{100, 500}, {750, 64}});
  window->setDisplayMode(MainWindow::DisplayMode::compact);
  EXPECT_EQ(window->frame(), (Foundation::CGRect{{100, 500}, {750, 64}}));
  // Frames grow upwards from y, so keeping the top edge means moving y: 500 + 64 = 564, and 564 -
  // 475 = 89. Going back to compact gives 564 - 64 = 500 again.
  window->setDisplayMode(MainWindow::DisplayMode::regular);
  // The top edge stays at 564; the window grows downwards.
  EXPECT_EQ(window->frame(), (Foundation::CGRect{{100, 89}, {750, 475}}));
  window->setDisplayMode(MainWindow::DisplayMode::compact);
  EXPECT_EQ(window->frame(), (Foundation::CGRect{{100, 500}, {750, 64}}));
}

TEST_F(MainWindowTests, theDefaultOriginIsCentredInTheUpperPartOfTheScreen) {
  struct Case {
    const char* name;
    Foundation::CGRect frame;
    double width;
    TopLeftOrigin origin;
  };
  for (const auto& [name, frame, width, origin] : {
           // The top edge is the window's height plus k times the free height. For 982 points: 475
           // + 0.73 × 507 = 845.11, so 845. For 800 points: 475 + 0.54 × 325 = 650.5, which rounds
           // up to 651. The left edge rounds the other way: (1512 - 751) / 2 = 380.5 gives 380.
           Case{"tall screen, k 0.73", {{0, 0}, {1512, 982}}, 750, {381, 845}},
           Case{"short screen, k 0.54: round(650.5)", {{0, 0}, {1512, 800}}, 750, {381, 651}},
           Case{"a remainder of one half rounds down", {{0, 0}, {1512, 982}}, 751, {380, 845}},
       }) {
    AppKit::NSScreen screen(AppKit::ScreenInfo{1, frame, frame, {}, 2, "Built-in Retina Display"});
    EXPECT_EQ(MainWindow::defaultOrigin(screen, width, 475), origin) << name;
  }
}

TEST_F(MainWindowTests, aPositionWithinOnePointOfTheDefaultIsNotCached) {
  auto window = makeWindow();
  window->setDisplayMode(MainWindow::DisplayMode::regular);
  auto screen = firstScreen();
  // Left at home but for a point: no entry; moved further: cached.
  window->setFrameTopLeftPoint({382, 844});
  // Home is (381, 845), so this corner is off by one point on both axes and still counts as home.
  // The result tells whether a position was cached, so false also covers the case below where an
  // old entry is removed.
  EXPECT_FALSE(window->updateCachedPosition());
  EXPECT_FALSE(window->positionCache().cachedTopLeftOrigin(*screen));
  window->setFrameTopLeftPoint({300, 700});
  EXPECT_TRUE(window->updateCachedPosition());
  EXPECT_EQ(window->positionCache().cachedTopLeftOrigin(*screen), (TopLeftOrigin{300, 700}));
  // Back home: the cached entry goes.
  window->setFrameTopLeftPoint({381, 845});
  EXPECT_FALSE(window->updateCachedPosition());
  EXPECT_FALSE(window->positionCache().cachedTopLeftOrigin(*screen));
}

TEST_F(MainWindowTests, resettingThePositionClearsTheCacheAndGoesHome) {
  auto window = makeWindow();
  window->setDisplayMode(MainWindow::DisplayMode::regular);
  window->setFrameTopLeftPoint({300, 700});
  // Puts an entry into the cache first; otherwise the last check would hold even if the reset left
  // the cache alone.
  ASSERT_TRUE(window->updateCachedPosition());
  window->resetPosition(true);
  EXPECT_EQ(MacOSUI::NSWindow::topLeftOrigin(window->frame()), (Foundation::CGPoint{381, 845}));
  EXPECT_FALSE(window->positionCache().cachedTopLeftOrigin(*firstScreen()));
}

TEST_F(MainWindowTests, commandShiftQuestionMarkIsSwallowedOnlyExactlyAndWithoutAToken) {
  struct Case {
    const char* name;
    std::uint64_t flags;
    const char* characters;
    bool token;
    bool swallowed;
  };
  auto window = makeWindow();
  constexpr std::uint64_t kCommandShift = 0x120000;
  // Each case differs from the first in one respect. The extra 0x108 lies below the modifier flags
  // and is left out of the comparison, so 0x120108 still matches, whereas one more modifier, even
  // Caps Lock, does not.
  for (const auto& c : {
           Case{"exactly", kCommandShift, "?", false, true},
           Case{"low bits ignored", kCommandShift | 0x108, "?", false, true},
           Case{"with a token", kCommandShift, "?", true, false},
           Case{"with Option", kCommandShift | KeyEquivalentFlags::option().rawValue, "?", false, false},
           Case{"with Control", kCommandShift | KeyEquivalentFlags::control().rawValue, "?", false, false},
           Case{"with Caps Lock", kCommandShift | KeyEquivalentFlags::capsLock().rawValue, "?", false, false},
           Case{"another key", kCommandShift, "/", false, false},
       }) {
    auto token = c.token ? NSApplication::Activations::makeToken() : nullptr;
    auto event = AppKit::NSEvent::keyDown(c.characters, KeyEquivalentFlags{c.flags}, 44);
    EXPECT_EQ(window->performKeyEquivalent(event), c.swallowed) << c.name;
    // A token left active would keep the later cases from being swallowed whatever their flags or
    // key, and they would no longer test what their names say.
    if (token) token->cancel();
  }
}

TEST_F(MainWindowTests, aCopyTakesTheOriginalsStateAndEndsWithItsFrameButNoShortcut) {
  auto original = makeWindow();
  original->setPresentationMode(MainWindow::PresentationMode::primaryScreen);
  original->setDisplayMode(MainWindow::DisplayMode::regular);
  original->setFrame({{200, 150}, {750, 475}});
  original->setKeepVisibleOnResignKey(true);
  // Made on the main actor, as makeWindow does for the original.
  auto copy = onMain([&original] { return MainWindow::makeCopy(*original); });
  runUntilIdle();
  EXPECT_NE(copy, original);
  EXPECT_EQ(copy->presentationMode(), MainWindow::PresentationMode::primaryScreen);
  EXPECT_EQ(copy->displayMode(), MainWindow::DisplayMode::regular);
  // The display mode and the zoom both resize the copy, so its frame matches only if it is applied
  // after them.
  EXPECT_EQ(copy->frame(), original->frame());
  EXPECT_TRUE(copy->keepVisibleOnResignKey());
  EXPECT_EQ(copy->shortcut(), std::nullopt);
  EXPECT_EQ(copy->alphaValue(), 0);
  EXPECT_FALSE(copy->isVisible());

  // A zoomed original: the copy is resized for its zoom and still ends with
  // exactly its frame.
  original->setUiZoomForCopy(1.25);
  // 938 × 594 is the regular size at zoom 1.25. The copy must neither scale this frame a second
  // time nor move it to keep an edge in place.
  original->setFrame({{10, 20}, {938, 594}});
  auto zoomed = onMain([&original] { return MainWindow::makeCopy(*original); });
  EXPECT_EQ(zoomed->uiZoom(), 1.25);
  EXPECT_EQ(zoomed->frame(), (Foundation::CGRect{{10, 20}, {938, 594}}));
  // The web view's width follows the copied zoom as well: 750 × 1.25 = 937.5, rounded to 938.
  EXPECT_EQ(zoomed->webViewSizeConstraints()[0]->constant(), 938);
}

TEST_F(MainWindowTests, aSecondDragWhileOneRunsStartsNothing) {
  auto window = makeWindow();
  window->makeKeyAndOrderFront({}, firstScreen());
  std::vector<std::string> moves;
  auto center = Foundation::NotificationCenter::defaultCenter();
  // The null object means that moves of every window are heard. Both observers write into the
  // local list by reference, so they are removed before it goes out of scope.
  auto will = center->addObserver(Foundation::Notification::Name(AppKit::NSWindowWillMoveNotification), nullptr,
                                  [&](const Foundation::Notification&) { moves.push_back("will"); });
  auto did = center->addObserver(Foundation::Notification::Name(AppKit::NSWindowDidMoveNotification), nullptr,
                                 [&](const Foundation::Notification&) { moves.push_back("did"); });
  auto down =
      AppKit::NSEvent::mouseEvent(AppKit::NSEvent::EventType::leftMouseDown, {10, 10}, window->windowNumber(), 1);
  window->performWindowDrag(down);
  runUntilIdle();
  ASSERT_TRUE(window->isDragging());
  window->performWindowDrag(down);
  runUntilIdle();
  // Two drag requests give a single "will": the second posts nothing and does not end the first,
  // as no "did" has come either.
  EXPECT_EQ(moves, (std::vector<std::string>{"will"}));
  // Hiding ends the drag.
  window->orderOut();
  runUntilIdle();
  EXPECT_FALSE(window->isDragging());
  center->removeObserver(will);
  center->removeObserver(did);
}

}  // namespace
}  // namespace tolvane::testing
