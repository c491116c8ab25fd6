/*
 * Builds web view panels for several pages inside a simulated desktop and checks their content,
 * window settings and key-window behaviour. Each test gets a fresh fixture whose constructor seeds
 * the world and installs the application, then obtains panels through one shared helper. That
 * helper lets pending work finish before returning, so assertions read a settled panel.
 */
#include "TolvaneDesktopApp/WebViewHost/WebViewPanel.hpp"

#include <gtest/gtest.h>

#include "SimulatedDesktop/WorldSeed.hpp"
#include "TolvaneMacOSUI/WindowContainerViewController.hpp"
#include "WebViewHostTestSupport.hpp"

namespace tolvane::testing {
namespace {

class WebViewPanelTests : public WebViewHostFixture {
 protected:
  // The seed goes in first, so the application is installed into a world that is already
  // populated.
  WebViewPanelTests() {
    seed(SimulatedDesktop::defaultWorldSeedText());
    installApplication();
  }

  // Creates the panel through onMain and drains queued work. The query item a=1 and the boot JSON
  // are fixed here because the first test reads both back from the notes controller.
  std::shared_ptr<WebViewPanel> make(FrontendIdentifier page) {
    auto style = AppKit::NSWindowStyleMask::titled() | AppKit::NSWindowStyleMask::nonactivatingPanel();
    auto panel = onMain([page, style] {
      return WebViewPanel::make(page, {{"a", "1"}}, style, Trace::DistributedMetadata{"t", "b"}, "{\"boot\":1}");
    });
    runUntilIdle();
    return panel;
  }
};

TEST_F(WebViewPanelTests, theMainPanelHasNoContentAndTheNotesPanelHostsItsPage) {
  auto main = make(FrontendIdentifier::main);
  EXPECT_EQ(main->contentViewController(), nullptr);
  EXPECT_EQ(main->title(), "Main");
  auto notes = make(FrontendIdentifier::notes);
  // The cast yields null for missing content as well as for another controller type, so the
  // assertion below must stop the test before the dereferences.
  auto container = std::dynamic_pointer_cast<MacOSUI::WindowContainerViewController>(notes->contentViewController());
  ASSERT_NE(container, nullptr);
  EXPECT_TRUE(container->autoFillParent());
  EXPECT_TRUE(container->containerViewIsFlipped());
  auto controller = notes->webViewController();
  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(controller->webViewId(), FrontendIdentifier::notes);
  EXPECT_EQ(controller->notesBootJSON(), "{\"boot\":1}");
  EXPECT_EQ(controller->queryItems(), (std::vector<Foundation::URLQueryItem>{{"a", "1"}}));
  EXPECT_NE(controller->sentryLoadTracingScript(), nullptr);
  EXPECT_EQ(notes->webView()->webViewId(), FrontendIdentifier::notes);
  EXPECT_EQ(notes->id(), FrontendIdentifier::notes);
  EXPECT_EQ(notes->title(), "Notes");
}

TEST_F(WebViewPanelTests, aPanelIsAFloatingModalPanelThatStaysWhenClosed) {
  auto panel = make(FrontendIdentifier::notes);
  EXPECT_TRUE(panel->isFloatingPanel());
  EXPECT_FALSE(panel->isReleasedWhenClosed());
  EXPECT_FALSE(panel->isOpaque());
  EXPECT_EQ(panel->level(), 8);
  // Compares the whole mask, 0x40000 + 0x40 + 0x8, so one extra or missing behaviour bit fails.
  EXPECT_EQ(panel->collectionBehavior().rawValue, 0x40048U);
  EXPECT_EQ(panel->tabbingMode(), AppKit::NSWindowTabbingMode::disallowed);
  EXPECT_FALSE(panel->isMovable());
  EXPECT_FALSE(panel->isMovableByWindowBackground());
  EXPECT_EQ(panel->titleVisibility(), AppKit::NSWindowTitleVisibility::hidden);
  EXPECT_TRUE(panel->titlebarAppearsTransparent());
  EXPECT_EQ(panel->animationBehavior(), AppKit::NSWindowAnimationBehavior::none);
  EXPECT_TRUE(panel->styleMask().contains(AppKit::NSWindowStyleMask::nonactivatingPanel()));
}

TEST_F(WebViewPanelTests, aPageWithoutATitleKeepsTheDefaultTitle) {
  EXPECT_EQ(make(FrontendIdentifier::playground)->title(), "");
}

TEST_F(WebViewPanelTests, oneRefusedKeyThenNormal) {
  auto panel = make(FrontendIdentifier::notes);
  EXPECT_TRUE(panel->canBecomeKeyWindow());
  // Asking does not use up the refusal: the flag holds across both questions and is cleared only
  // by work that runUntilIdle runs.
  panel->setPreventNextBecomeKey(true);
  EXPECT_FALSE(panel->canBecomeKeyWindow());
  // Every question before the clearing task runs is answered no.
  EXPECT_FALSE(panel->canBecomeKeyWindow());
  runUntilIdle();
  EXPECT_FALSE(panel->preventNextBecomeKey());
  EXPECT_TRUE(panel->canBecomeKeyWindow());
}

}  // namespace
}  // namespace tolvane::testing
