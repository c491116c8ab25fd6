// Full screen, the title bar's container and standard buttons, the
// toolbar and the content size of a window.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSButton.hpp"
#include "AppKit/NSToolbar.hpp"
#include "AppKit/NSWindow.hpp"
#include "AppKitTesting/RecordingWindowServerConnection.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"

namespace {

using namespace AppKit;
using AppKit::testing::RecordingWindowServerConnection;
using Foundation::CGRect;

constexpr CGRect kChromeScreen{{0, 0}, {1512, 982}};

class NSWindowChromeTest : public ::testing::Test {
 protected:
  NSWindowChromeTest() {
    connection_->setScreens({ScreenInfo{1, kChromeScreen, kChromeScreen, {}, 2}});
    NSApplication::install(connection_);
  }
  ~NSWindowChromeTest() override { NSApplication::install(std::make_shared<NullWindowServerConnection>()); }

  std::shared_ptr<NSWindow> window(NSWindowStyleMask mask) {
    auto made = std::make_shared<NSWindow>(CGRect{{100, 200}, {800, 600}});
    made->setStyleMask(mask);
    return made;
  }

  tolvane::testing::DrivenMainLoop loop_;
  std::shared_ptr<RecordingWindowServerConnection> connection_ = std::make_shared<RecordingWindowServerConnection>();
};

TEST_F(NSWindowChromeTest, FullScreenIsEnteredWhereTheCollectionBehaviourAllowsIt) {
  using Behavior = NSWindowCollectionBehavior;
  auto titled = NSWindowStyleMask::titled();
  auto resizable = titled | NSWindowStyleMask::resizable();
  struct Case {
    std::string name;
    NSWindowStyleMask mask;
    Behavior behavior;
    bool enters;
  };
  const std::vector<Case> cases = {
      {"primary", titled, Behavior::fullScreenPrimary(), true},
      {"resizable, unsaid", resizable, {}, true},
      {"not resizable, unsaid", titled, {}, false},
      {"none", resizable, Behavior::fullScreenNone(), false},
      {"auxiliary", resizable, Behavior::fullScreenAuxiliary(), false},
  };
  for (const auto& [name, mask, behavior, enters] : cases) {
    SCOPED_TRACE(name);
    auto made = window(mask);
    made->setCollectionBehavior(behavior);
    made->toggleFullScreen();
    EXPECT_EQ(made->isInFullScreen(), enters);
    EXPECT_EQ(made->frame(), enters ? kChromeScreen : (CGRect{{100, 200}, {800, 600}}));
  }
}

TEST_F(NSWindowChromeTest, LeavingFullScreenGivesTheFrameBackAndTheActionToggles) {
  auto made = window(NSWindowStyleMask::titled() | NSWindowStyleMask::resizable());
  ASSERT_TRUE(made->performAction("toggleFullScreen:", {}));
  ASSERT_TRUE(made->isInFullScreen());
  EXPECT_TRUE(made->styleMask().contains(NSWindowStyleMask::resizable()));
  made->toggleFullScreen();
  EXPECT_FALSE(made->isInFullScreen());
  EXPECT_EQ(made->frame(), (CGRect{{100, 200}, {800, 600}}));
  EXPECT_EQ(made->styleMask(), NSWindowStyleMask::titled() | NSWindowStyleMask::resizable());
}

TEST_F(NSWindowChromeTest, StandardButtonsAreEnabledByTheStyleMask) {
  struct Case {
    NSWindowStyleMask mask;
    std::vector<bool> enabled;  // close, miniaturise, zoom
  };
  const std::vector<Case> cases = {
      // 0x800F: titled, closable, miniaturizable, resizable, full-size content.
      {NSWindowStyleMask{0x800F}, {true, true, true}},
      // 0x800B: no miniaturise button to press.
      {NSWindowStyleMask{0x800B}, {true, false, true}},
      {NSWindowStyleMask::titled(), {false, false, false}},
  };
  for (const auto& [mask, enabled] : cases) {
    SCOPED_TRACE(mask.rawValue);
    auto made = window(mask);
    std::vector<bool> seen;
    for (auto type : {NSWindowButton::closeButton, NSWindowButton::miniaturizeButton, NSWindowButton::zoomButton}) {
      auto button = made->standardWindowButton(type);
      ASSERT_TRUE(button);
      EXPECT_EQ(button, made->standardWindowButton(type));
      EXPECT_EQ(button->superview(), made->titlebarContainerView());
      seen.push_back(button->isEnabled());
    }
    EXPECT_EQ(seen, enabled);
  }
  auto borderless = window(NSWindowStyleMask::borderless());
  EXPECT_FALSE(borderless->standardWindowButton(NSWindowButton::closeButton));
  EXPECT_FALSE(borderless->titlebarContainerView());
}

TEST_F(NSWindowChromeTest, TheTitleBarContainerIsTheTopStripAndFollowsTheSize) {
  auto made = window(NSWindowStyleMask{0x800F});
  auto container = made->titlebarContainerView();
  ASSERT_TRUE(container);
  EXPECT_EQ(container->frame(), (CGRect{{0, 572}, {800, 28}}));
  EXPECT_EQ(made->standardWindowButton(NSWindowButton::zoomButton)->frame(), (CGRect{{47, 6}, {14, 16}}));
  made->setFrame({{100, 200}, {400, 300}});
  EXPECT_EQ(made->titlebarContainerView(), container);
  EXPECT_EQ(container->frame(), (CGRect{{0, 272}, {400, 28}}));
}

TEST_F(NSWindowChromeTest, TheToolbarAndTheContentSize) {
  auto made = window(NSWindowStyleMask{0x800F});
  EXPECT_FALSE(made->toolbar());
  EXPECT_EQ(made->toolbarStyle(), NSWindowToolbarStyle::automatic);
  auto toolbar = std::make_shared<NSToolbar>();
  EXPECT_FALSE(toolbar->allowsUserCustomization());
  EXPECT_TRUE(toolbar->allowsDisplayModeCustomization());
  auto delegate = std::make_shared<NSToolbarDelegate>();
  toolbar->setDelegate(delegate);
  made->setToolbar(toolbar);
  made->setToolbarStyle(NSWindowToolbarStyle::unified);
  EXPECT_EQ(made->toolbar(), toolbar);
  EXPECT_EQ(static_cast<int>(made->toolbarStyle()), 3);
  EXPECT_EQ(toolbar->delegate(), delegate);
  delegate.reset();
  EXPECT_FALSE(toolbar->delegate());

  made->setFrameAutosaveName("ai-chat-window");
  EXPECT_EQ(made->frameAutosaveName(), "ai-chat-window");
  // The top-left corner (100, 800) stays.
  made->setContentSize({420, 680});
  EXPECT_EQ(made->frame(), (CGRect{{100, 120}, {420, 680}}));
}

}  // namespace
