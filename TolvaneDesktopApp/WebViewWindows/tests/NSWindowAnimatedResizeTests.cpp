/*
 * Checks two things that a UI zoom does to a titled window: it shifts the title bar buttons and it
 * resizes the window with its page hidden. The button tests call the layout function directly on a
 * plain window and look at the state it keeps for that window, namely the base frames, the
 * adjusted frames and a deferred update. The resize tests go through setUiZoom on the settings and
 * theme studio windows and let time run until the page has faded back in. The last test drives the
 * animation alone, to pin when its callback runs and when it returns.
 */
#include "TolvaneDesktopApp/WebViewWindows/NSWindow+AnimatedResize.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "AppKit/NSButton.hpp"
#include "PageWindowTestSupport.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView.hpp"
#include "TolvaneDesktopApp/WebViewWindows/SettingsWindow.hpp"
#include "TolvaneDesktopApp/WebViewWindows/ThemeStudioWindow.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"

namespace tolvane::testing {
namespace {

using namespace std::chrono_literals;
using Foundation::CGRect;
using WebViewWindows::SettingsWindow;
using WebViewWindows::ThemeStudioWindow;

// A view whose coordinates grow downwards.
class FlippedView final : public AppKit::NSView {
 public:
  using AppKit::NSView::NSView;
  bool isFlipped() const override { return true; }
};

class AnimatedResizeTests : public PageWindowFixture {
 protected:
  std::shared_ptr<AppKit::NSWindow> titledWindow() {
    return onMain([] {
      auto window = std::make_shared<AppKit::NSWindow>(CGRect{{100, 100}, {800, 600}});
      window->setStyleMask(AppKit::NSWindowStyleMask{0x800F});
      return window;
    });
  }
  static CGRect buttonFrame(AppKit::NSWindow& window, AppKit::NSWindowButton button) {
    return window.standardWindowButton(button)->frame();
  }
  // Puts the page in its ready state and drains the loop before returning, so a test starts with
  // no creation work pending.
  std::shared_ptr<SettingsWindow> settings(double zoom = 1) {
    auto window = onMain([&] { return SettingsWindow::make(firstScreen(), std::nullopt, zoom, pageEnvironment()); });
    onMain([&] { window->webView()->advanceLoadState(WebView::LoadState::ready); });
    runUntilIdle();
    return window;
  }
  // Sets the zoom and lets the resize run to its end.
  template <class W>
  void zoomTo(W& window, double zoom) {
    onMain([&] { window.setUiZoom(zoom); });
    // Two seconds cover both the resize and the fade that follows it, so callers may check the
    // final frame and alpha straight away.
    runFor(2s);
  }
  template <class W>
  double pageAlpha(W& window) {
    return onMain([&] { return window.webView()->alphaValue(); });
  }
};

TEST_F(AnimatedResizeTests, theOffsetIsHalfTheZoomedGrowthRoundedAwayFromZero) {
  struct Row {
    double zoom;
    double size;
    double offset;
  };
  // The offset is (zoom − 1) × size / 2. For 1.25 and 52 that is 6.5, which becomes 7; for 1.1 and
  // 36 it is 1.8, which becomes 2; for 0.5 and 52 it is exactly −13. Zoom 1 gives 0 at both sizes.
  const Row rows[] = {{1, 52, 0}, {1, 36, 0}, {1.25, 52, 7}, {1.1, 36, 2}, {0.5, 52, -13}};
  for (const auto& row : rows) {
    EXPECT_EQ(WebViewWindows::trafficLightButtonsOffset(row.zoom, row.size), row.offset) << row.zoom << " " << row.size;
  }
}

TEST_F(AnimatedResizeTests, theButtonsMoveByTheZoomedInsetAndOffsetAndBackAtZoomOne) {
  auto window = titledWindow();
  onMain([&] {
    // Both frames are read before the first layout, since they are the base against which the
    // later positions are measured.
    auto close = buttonFrame(*window, AppKit::NSWindowButton::closeButton);
    auto zoomButton = buttonFrame(*window, AppKit::NSWindowButton::zoomButton);
    WebViewWindows::applyTrafficLightButtonsLayout(*window, 1.25, 52);
    // h = round(0.25 × 7) = 2; the container is not flipped: −7.
    EXPECT_EQ(buttonFrame(*window, AppKit::NSWindowButton::closeButton),
              (CGRect{{close.origin.x + 2, close.origin.y - 7}, close.size}));
    EXPECT_EQ(buttonFrame(*window, AppKit::NSWindowButton::zoomButton),
              (CGRect{{zoomButton.origin.x + 2, zoomButton.origin.y - 7}, zoomButton.size}));
    // The same zoom again: the stored base is reused, nothing moves twice.
    WebViewWindows::applyTrafficLightButtonsLayout(*window, 1.25, 52);
    EXPECT_EQ(buttonFrame(*window, AppKit::NSWindowButton::closeButton),
              (CGRect{{close.origin.x + 2, close.origin.y - 7}, close.size}));
    // At zoom 1 the inset and the offset are both 0, so the buttons must return to exactly the
    // frames they began with.
    WebViewWindows::applyTrafficLightButtonsLayout(*window, 1, 52);
    EXPECT_EQ(buttonFrame(*window, AppKit::NSWindowButton::closeButton), close);
    // Going back to zoom 1 keeps the state object and records the zoom in it; it is not dropped.
    auto state = WebViewWindows::existingTrafficLightButtonLayoutState(*window);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->uiZoom, 1.0);
    EXPECT_EQ(state->toolbarBaseHeight, 52.0);
  });
  // The deferred pass lays them out again, to the same place.
  runUntilIdle();
  onMain([&] {
    // The task slot must be empty once the deferred pass ran.
    EXPECT_FALSE(WebViewWindows::existingTrafficLightButtonLayoutState(*window)->scheduledUpdateTask.has_value());
  });
}

TEST_F(AnimatedResizeTests, aButtonMovedHalfAPointOrMoreGivesANewBaseAndLessKeepsTheStoredOne) {
  auto window = titledWindow();
  onMain([&] {
    auto button = window->standardWindowButton(AppKit::NSWindowButton::closeButton);
    auto base = button->frame();
    WebViewWindows::applyTrafficLightButtonsLayout(*window, 1.25, 52);
    auto adjusted = button->frame();
    // A shift of 0.4 is below the half point limit, so the button still counts as standing where
    // the last layout put it. The next call works from the stored base and sets it back.
    button->setFrame({{adjusted.origin.x + 0.4, adjusted.origin.y}, adjusted.size});
    WebViewWindows::applyTrafficLightButtonsLayout(*window, 1.25, 52);
    EXPECT_EQ(button->frame(), adjusted);
    EXPECT_EQ(WebViewWindows::existingTrafficLightButtonLayoutState(*window)->baseFrames.at(0), base);
    // A shift of 0.5 reaches the limit, so the button counts as moved by something else. Its
    // present frame becomes the new base, from which the zoom is then applied again.
    button->setFrame({{adjusted.origin.x + 0.5, adjusted.origin.y}, adjusted.size});
    WebViewWindows::applyTrafficLightButtonsLayout(*window, 1.25, 52);
    EXPECT_EQ(WebViewWindows::existingTrafficLightButtonLayoutState(*window)->baseFrames.at(0),
              (CGRect{{adjusted.origin.x + 0.5, adjusted.origin.y}, adjusted.size}));
  });
}

TEST_F(AnimatedResizeTests, aFlippedSuperviewMovesTheButtonsByAddingTheOffset) {
  auto window = titledWindow();
  onMain([&] {
    auto flipped = std::make_shared<FlippedView>(CGRect{{0, 0}, {800, 28}});
    window->titlebarContainerView()->addSubview(flipped);
    auto button = window->standardWindowButton(AppKit::NSWindowButton::closeButton);
    // addSubview takes the button out of its former superview, so from here on its frame is read
    // in coordinates that grow downwards. The base must therefore be taken after this line.
    flipped->addSubview(button);
    auto base = button->frame();
    WebViewWindows::applyTrafficLightButtonsLayout(*window, 1.25, 52);
    // The same 7 points that are subtracted in a container that is not flipped are added here,
    // which is down on screen in both cases.
    EXPECT_EQ(button->frame().origin.y, base.origin.y + 7);
  });
}

TEST_F(AnimatedResizeTests, aWindowWithoutButtonsIsLeftAlone) {
  auto window = onMain([] { return std::make_shared<AppKit::NSWindow>(CGRect{{0, 0}, {10, 10}}); });
  onMain([&] {
    window->setStyleMask(AppKit::NSWindowStyleMask::borderless());
    WebViewWindows::applyTrafficLightButtonsLayout(*window, 2, 52);
    // The state is still created for a window without buttons; it just holds no adjusted frames.
    EXPECT_TRUE(WebViewWindows::existingTrafficLightButtonLayoutState(*window)->adjustedFrames.empty());
  });
}

TEST_F(AnimatedResizeTests, theZoomTableResizesAroundTheCentreAndFadesThePageBackIn) {
  struct Row {
    double from;
    double to;
    CGRect start;
    Foundation::CGSize expected;
  };
  // The present frame is scaled, not a default one: in the last row a height of 400 becomes 500.
  // In the first row the centre is (700, 500), so the 1000 × 750 result starts at (200, 125).
  const Row rows[] = {
      {1, 1.25, {{300, 200}, {800, 600}}, {1000, 750}},
      {1, 0.5, {{300, 200}, {800, 600}}, {400, 300}},
      {1, 1.25, {{300, 200}, {800, 400}}, {1000, 500}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.to);
    auto window = settings(row.from);
    onMain([&] { window->setFrame(row.start); });
    zoomTo(*window, row.to);
    onMain([&] {
      auto frame = window->frame();
      EXPECT_EQ(frame.size, row.expected);
      EXPECT_EQ(frame.origin.x + frame.size.width / 2, row.start.origin.x + row.start.size.width / 2);
      EXPECT_EQ(frame.origin.y + frame.size.height / 2, row.start.origin.y + row.start.size.height / 2);
      EXPECT_EQ(window->minSize(), SettingsWindow::minimumSize(row.to));
      // Maximum and minimum width are equal, so the zoom fixes the width and leaves just the
      // height free to change.
      EXPECT_EQ(window->maxSize().width, SettingsWindow::minimumSize(row.to).width);
      EXPECT_FALSE(window->uiZoomWindowResizeTask().has_value());
    });
    // The resize hides the page, so an alpha of 1 shows that the fade back in ran to its end.
    EXPECT_EQ(pageAlpha(*window), 1);
  }
}

TEST_F(AnimatedResizeTests, theThemeStudioHalvesAroundItsCentre) {
  auto window = onMain([&] { return ThemeStudioWindow::make(firstScreen(), 1, pageEnvironment()); });
  onMain([&] { window->setFrame({{100, 100}, {1370, 570}}); });
  zoomTo(*window, 0.5);
  onMain([&] {
    // Half of 1370 × 570. The result stays above the minimum of 425 × 273 at this zoom, so the
    // limit does not alter it.
    EXPECT_EQ(window->frame().size, (Foundation::CGSize{685, 285}));
    EXPECT_EQ(window->minSize(), (Foundation::CGSize{425, 273}));
  });
}

TEST_F(AnimatedResizeTests, twoQuickChangesKeepThePageHiddenUntilTheSecondFadesIn) {
  auto window = settings();
  onMain([&] { window->setFrame({{300, 200}, {800, 600}}); });
  onMain([&] { window->setUiZoom(1.25); });
  runFor(100ms);
  EXPECT_EQ(pageAlpha(*window), 0);
  onMain([&] { window->setUiZoom(1.5); });
  // By now 350 ms have passed since the first zoom. The replaced change must not fade the page in
  // while the second is still resizing.
  runFor(250ms);
  EXPECT_EQ(pageAlpha(*window), 0);
  EXPECT_TRUE(onMain([&] { return window->uiZoomWindowResizeTask().has_value(); }));
  runFor(2s);
  EXPECT_EQ(pageAlpha(*window), 1);
  onMain([&] {
    EXPECT_FALSE(window->uiZoomWindowResizeTask().has_value());
    // 800 × 1.5. The second zoom has to scale the size that the first was heading for, 1000 × 1.5
    // / 1.25, and not the width reached when it broke in.
    EXPECT_EQ(window->frame().size.width, 1200);
  });
}

TEST_F(AnimatedResizeTests, aWindowThatWasNotResizableStaysSoAndTheSameZoomStartsNothing) {
  auto window = settings();
  onMain([&] {
    // This mask lacks the resizable flag. The zoom below must still change the size, and the flag
    // must be absent afterwards too.
    window->setStyleMask(AppKit::NSWindowStyleMask{0x8007});
    // The window is already at zoom 1, so this call must start no task and leave the recorded
    // button zoom at 1.
    window->setUiZoom(1);
    EXPECT_FALSE(window->uiZoomWindowResizeTask().has_value());
    EXPECT_FALSE(WebViewWindows::existingTrafficLightButtonLayoutState(*window)->uiZoom != 1.0);
  });
  zoomTo(*window, 1.25);
  onMain([&] {
    EXPECT_FALSE(window->styleMask().contains(AppKit::NSWindowStyleMask::resizable()));
    EXPECT_EQ(window->frame().size.width, 1000);
  });
}

TEST_F(AnimatedResizeTests, animateResizeRunsTheChangesFirstAndReturnsOnceTheAnimationEnded) {
  auto window = titledWindow();
  bool changed = false;
  bool ended = false;
  auto task = onMain([&] {
    // The coroutine writes to the test's locals by reference, so it has to finish before the test
    // returns; the one second run below sees to that.
    return MainActor::startTask([&]() -> Async<void> {
      auto animating = WebViewWindows::animateResize(window, {{0, 0}, {300, 300}}, [&] {
        changed = true;
        // Inside the callback the window must not have its target size yet, which proves that the
        // changes are applied before the resize lands.
        EXPECT_NE(window->frame().size, (Foundation::CGSize{300, 300}));
      });
      co_await std::move(animating);
      ended = true;
    });
  });
  runFor(50ms);
  // After 50 ms the callback has run but the await has not returned, so the two moments are told
  // apart.
  EXPECT_TRUE(changed);
  EXPECT_FALSE(ended);
  runFor(1s);
  EXPECT_TRUE(ended);
  EXPECT_EQ(onMain([&] { return window->frame().size; }), (Foundation::CGSize{300, 300}));
}

}  // namespace
}  // namespace tolvane::testing
