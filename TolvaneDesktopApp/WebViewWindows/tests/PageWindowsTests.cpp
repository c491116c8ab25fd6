/*
 * Checks how the settings, theme studio, welcome and playground windows open, which stored places
 * they use, and how the theme studio answers a dismissal. Each test makes its windows with an
 * environment from the fixture, so the windows of one test share its clock, defaults and recorded
 * requests. A place stored by one window can therefore be seen by the next one made. Windows are
 * built and read inside onMain, while a started task is waited for outside it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "AppKit/NSButton.hpp"
#include "PageWindowTestSupport.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewController.hpp"
#include "TolvaneDesktopApp/WebViewWindows/SettingsWindow.hpp"
#include "TolvaneDesktopApp/WebViewWindows/ThemeStudioWindow.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneMacOSUI/NSScreen.hpp"

namespace tolvane::testing {
namespace {

using namespace std::chrono_literals;
using Foundation::CGRect;
using Foundation::CGSize;
using WebViewWindows::PlaygroundWindow;
using WebViewWindows::SettingsWindow;
using WebViewWindows::ThemeStudioWindow;
using WebViewWindows::WelcomeWindow;

class PageWindowsTests : public PageWindowFixture {
 protected:
  // The frame a window of `size` gets at the first screen's default origin
  // (asked on the main actor).
  CGRect defaultFrame(CGSize size) const {
    // The origin asked for is the top left corner, while an AppKit frame starts at the bottom
    // left, so the height is taken off y. A top edge at 900 and a height of 786 give a y of 114.
    // The rounding comes after the subtraction.
    auto origin = MacOSUI::NSScreen::defaultWindowOrigin(*firstScreen(), size.width, size.height);
    return CGRect{{std::round(origin.x), std::round(origin.y - size.height)}, size};
  }
  static bool enabled(const AppKit::NSWindow& window, AppKit::NSWindowButton button) {
    return window.standardWindowButton(button)->isEnabled();
  }
};

TEST_F(PageWindowsTests, theSettingsWindowOpensAtItsZoomedSizeAtTheDefaultOrigin) {
  struct Row {
    double zoom;
    CGSize size;
    CGSize minimum;
  };
  // The second row is the first times 1.25: 786 becomes 982.5 and is expected as 983, so a
  // fractional size is rounded to whole points.
  const Row rows[] = {{1, {800, 786}, {800, 400}}, {1.25, {1000, 983}, {1000, 500}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.zoom);
    auto window =
        onMain([&] { return SettingsWindow::make(firstScreen(), std::nullopt, row.zoom, pageEnvironment()); });
    onMain([&] {
      EXPECT_EQ(window->frame(), defaultFrame(row.size));
      EXPECT_EQ(window->minSize(), row.minimum);
      // Least and greatest width are the same, so only the height is left free to grow.
      EXPECT_EQ(window->maxSize(), (CGSize{row.minimum.width, std::numeric_limits<double>::max()}));
      EXPECT_EQ(window->title(), "Settings");
      EXPECT_EQ(window->styleMask().rawValue, 0x800FU);
      EXPECT_EQ(window->toolbarStyle(), AppKit::NSWindowToolbarStyle::unified);
      // A failed ASSERT returns from this lambda only, so the loop still goes on to the next zoom.
      ASSERT_NE(window->toolbar(), nullptr);
      EXPECT_EQ(window->toolbar()->delegate(), std::dynamic_pointer_cast<AppKit::NSToolbarDelegate>(window));
      EXPECT_FALSE(window->toolbar()->allowsUserCustomization());
      EXPECT_TRUE(window->toolbarDefaultItemIdentifiers().empty());
      EXPECT_EQ(window->frameAutosaveName(), "settings-window");
      EXPECT_EQ(window->uiZoom(), row.zoom);
      EXPECT_FALSE(window->isVisible());
      EXPECT_EQ(WebViewWindows::existingTrafficLightButtonLayoutState(*window)->toolbarBaseHeight, 52.0);
    });
  }
}

TEST_F(PageWindowsTests, aSettingsQueryIsThePagesOnlyQueryItem) {
  auto withQuery = onMain([&] { return SettingsWindow::make(firstScreen(), "dark mode", 1, pageEnvironment()); });
  auto without = onMain([&] { return SettingsWindow::make(firstScreen(), std::nullopt, 1, pageEnvironment()); });
  onMain([&] {
    ASSERT_EQ(withQuery->queryItems().size(), 1U);
    EXPECT_EQ(withQuery->queryItems().front().name, "query");
    EXPECT_EQ(withQuery->queryItems().front().value, "dark mode");
    EXPECT_EQ(withQuery->webViewController()->queryItems().size(), 1U);
    EXPECT_TRUE(without->queryItems().empty());
  });
}

TEST_F(PageWindowsTests, aHiddenSettingsWindowStoresItsPlaceOnlyWithAReadyPage) {
  auto window = onMain([&] { return SettingsWindow::make(firstScreen(), std::nullopt, 1, pageEnvironment()); });
  onMain([&] {
    window->makeKeyAndOrderFront({});
    window->setFrameTopLeftPoint({100, 900});
    window->orderOut({});
    // This hide came before the page was ready, so nothing may be stored. The second show and hide
    // repeat it at the same place, with the load state as the difference.
    EXPECT_FALSE(window->positionCache().cachedTopLeftOrigin(*firstScreen()));
    window->webView()->advanceLoadState(WebView::LoadState::ready);
    window->makeKeyAndOrderFront({});
    window->orderOut({});
    EXPECT_EQ(window->positionCache().cachedTopLeftOrigin(*firstScreen()),
              (MacOSUI::NSWindow::TopLeftOrigin{100, 900}));
  });
  auto again = onMain([&] { return SettingsWindow::make(firstScreen(), std::nullopt, 1, pageEnvironment()); });
  // The new window finds the place in the shared defaults. The stored point is its top left, so
  // the frame starts at 900 - 786 = 114.
  onMain([&] { EXPECT_EQ(again->frame(), (CGRect{{100, 900 - 786}, {800, 786}})); });
}

TEST_F(PageWindowsTests, theThemeStudioScalesItsSizeAndMinimumWithTheZoom) {
  struct Row {
    double zoom;
    CGSize size;
    CGSize minimum;
  };
  // At 0.8 the products stay whole: 1370 by 570 becomes 1096 by 456, and the minimum 850 by 545
  // becomes 680 by 436.
  const Row rows[] = {{1, {1370, 570}, {850, 545}}, {0.8, {1096, 456}, {680, 436}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.zoom);
    auto window = onMain([&] { return ThemeStudioWindow::make(firstScreen(), row.zoom, pageEnvironment()); });
    onMain([&] {
      EXPECT_EQ(window->frame(), defaultFrame(row.size));
      EXPECT_EQ(window->minSize(), row.minimum);
      EXPECT_EQ(window->title(), "Theme Studio");
      EXPECT_EQ(window->frameAutosaveName(), "theme-studio-window");
      EXPECT_EQ(WebViewWindows::existingTrafficLightButtonLayoutState(*window)->toolbarBaseHeight, 36.0);
    });
  }
}

TEST_F(PageWindowsTests, theWelcomeWindowIgnoresACachedPlaceAndIsDarkWithoutMinimiseOrZoom) {
  auto window = onMain([&] { return WelcomeWindow::make(firstScreen(), pageEnvironment()); });
  onMain([&] {
    EXPECT_EQ(window->frame(), defaultFrame({1280, 760}));
    ASSERT_NE(window->appearance(), nullptr);
    EXPECT_EQ(window->appearance()->name(), AppKit::NSAppearanceNameDarkAqua);
    EXPECT_TRUE(enabled(*window, AppKit::NSWindowButton::closeButton));
    EXPECT_FALSE(enabled(*window, AppKit::NSWindowButton::miniaturizeButton));
    EXPECT_FALSE(enabled(*window, AppKit::NSWindowButton::zoomButton));
    EXPECT_FALSE(window->styleMask().contains(AppKit::NSWindowStyleMask::resizable()));
    EXPECT_EQ(window->title(), "Welcome");
    EXPECT_EQ(window->frameAutosaveName(), "welcome-window");
  });
}

TEST_F(PageWindowsTests, theWelcomeWindowOpensAtTheDefaultOriginWhateverPlaceIsCached) {
  auto window = onMain([&] { return WelcomeWindow::make(firstScreen(), pageEnvironment()); });
  onMain([&] {
    window->makeKeyAndOrderFront({});
    window->setFrameTopLeftPoint({10, 900});
    // The place is written through a second cache over the same window and defaults, so the test
    // need not rely on the window storing it when hidden.
    WebViewWindows::PageWindowPositionCache cache(*window, FrontendIdentifier::welcome, pageDefaults_);
    ASSERT_TRUE(cache.cachePosition());
    // This shows that there is a place to ignore. With an empty cache the last check would pass
    // for the wrong reason.
    ASSERT_TRUE(cache.cachedTopLeftOrigin(*firstScreen()));
    window->orderOut({});
  });
  auto again = onMain([&] { return WelcomeWindow::make(firstScreen(), pageEnvironment()); });
  onMain([&] { EXPECT_EQ(again->frame(), defaultFrame({1280, 760})); });
}

TEST_F(PageWindowsTests, thePlaygroundIsUntitledAtItsOwnSize) {
  auto window = onMain([&] { return PlaygroundWindow::make(firstScreen(), pageEnvironment()); });
  onMain([&] {
    EXPECT_EQ(window->frame(), defaultFrame({801, 567}));
    EXPECT_EQ(window->title(), "");
    EXPECT_EQ(window->styleMask().rawValue, 0x8007U);
    EXPECT_EQ(window->frameAutosaveName(), "playground-window");
  });
}

TEST_F(PageWindowsTests, theThemeStudioClosesOnlyWhenItsPageAgreesOrCannotAnswer) {
  struct Row {
    std::optional<bool> answer;
    bool closes;
  };
  // No answer makes the recorder throw, and the window is then expected to close as if the page
  // had agreed.
  const Row rows[] = {{false, false}, {true, true}, {std::nullopt, true}};
  for (const auto& row : rows) {
    // The recorder is shared by the rows, so the lines of the row before must go ahead of the
    // exact comparison below.
    pageRequests_->lines.clear();
    pageRequests_->shouldClose = row.answer;
    auto window = onMain([&] { return ThemeStudioWindow::make(firstScreen(), 1, pageEnvironment()); });
    onMain([&] {
      // With a ready page an ordinary hide can store a place, as the settings test shows, so the
      // empty cache below says something about the way this window closes.
      window->webView()->advanceLoadState(WebView::LoadState::ready);
      window->makeKeyAndOrderFront({});
      window->setFrameTopLeftPoint({50, 800});
    });
    // dismiss has to wait for the page's answer, so it runs as a task that is driven to its end
    // outside onMain. The lambda holds the window by value to keep it alive meanwhile.
    auto task = onMain([&] { return MainActor::startTask([window]() { return window->dismiss({}); }); });
    runUntilDone(task, 3s);
    onMain([&] {
      EXPECT_EQ(window->isVisible(), !row.closes);
      EXPECT_EQ(window->isClosed(), row.closes);
      // The close goes past the window's own order-out: no place is stored.
      EXPECT_FALSE(window->positionCache().cachedTopLeftOrigin(*firstScreen()));
    });
    // The page is asked exactly once in each row, even when it fails to answer.
    EXPECT_EQ(pageRequests_->lines, (Lines{"page themeStudio shouldCloseWindow themeStudio"}));
  }
}

}  // namespace
}  // namespace tolvane::testing
