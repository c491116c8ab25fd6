// Full screen, the title bar's container and standard buttons, the
// toolbar and the content size of a window.
#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSAnimationContext.hpp"
#include "AppKit/NSApplication.hpp"
#include "AppKit/NSButton.hpp"
#include "AppKit/NSToolbar.hpp"
#include "AppKit/NSWindow.hpp"
#include "AppKit/PrivateApi.hpp"
#include "AppKitTesting/RecordingWindowServerConnection.hpp"
#include "QuartzCore/AnimationTimer.hpp"
#include "QuartzCoreTesting/ManualAnimationTimer.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"

namespace {

using namespace AppKit;
using AppKit::testing::RecordingWindowServerConnection;
using Foundation::CGRect;

constexpr CGRect kChromeScreen{{0, 0}, {1512, 982}};

// Provides one screen and windows of a fixed starting frame. It installs no animation timer; the
// fixture further down adds that for tests that need the clock.
class NSWindowChromeTest : public ::testing::Test {
 protected:
  NSWindowChromeTest() {
    connection_->setScreens({ScreenInfo{1, kChromeScreen, kChromeScreen, {}, 2, "Built-in Retina Display"}});
    NSApplication::install(connection_);
  }
  ~NSWindowChromeTest() override { NSApplication::install(std::make_shared<NullWindowServerConnection>()); }

  // The frame does not depend on the mask, so the tests can rely on (100, 200) and 800 by 600 for
  // whichever style they ask for.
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
  // An explicit behaviour decides first: primary lets even a window of fixed size in, while none
  // and auxiliary keep a resizable one out. Only when nothing is said does the resizable bit
  // decide.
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
    // Entering fills the whole screen. A refused toggle must leave the frame exactly as it was.
    EXPECT_EQ(made->frame(), enters ? kChromeScreen : (CGRect{{100, 200}, {800, 600}}));
  }
}

TEST_F(NSWindowChromeTest, LeavingFullScreenGivesTheFrameBackAndTheActionToggles) {
  auto made = window(NSWindowStyleMask::titled() | NSWindowStyleMask::resizable());
  // The action is found by its selector name, colon included, and the result tells whether the
  // window handled it. The plain method call further down then leaves full screen again, so both
  // ways share one state.
  ASSERT_TRUE(made->performAction("toggleFullScreen:", {}));
  ASSERT_TRUE(made->isInFullScreen());
  EXPECT_TRUE(made->styleMask().contains(NSWindowStyleMask::resizable()));
  made->toggleFullScreen();
  EXPECT_FALSE(made->isInFullScreen());
  EXPECT_EQ(made->frame(), (CGRect{{100, 200}, {800, 600}}));
  // Compared as a whole, so nothing that full screen may have added to the mask can be left
  // behind.
  EXPECT_EQ(made->styleMask(), NSWindowStyleMask::titled() | NSWindowStyleMask::resizable());
}

TEST_F(NSWindowChromeTest, StandardButtonsAreEnabledByTheStyleMask) {
  struct Case {
    NSWindowStyleMask mask;
    std::vector<bool> enabled;  // close, miniaturise, zoom
  };
  // Each button follows its own bit: close follows closable, miniaturise follows miniaturizable,
  // zoom follows resizable. 0x800B is 0x800F without the 4 of miniaturizable. A titled window
  // still has all three buttons, only disabled.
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
      // Asking twice gives the same button, so a change a caller makes to it is not lost.
      EXPECT_EQ(button, made->standardWindowButton(type));
      EXPECT_EQ(button->superview(), made->titlebarContainerView());
      seen.push_back(button->isEnabled());
    }
    EXPECT_EQ(seen, enabled);
  }
  // Without a title bar there is neither a container nor a button, and both calls return null.
  auto borderless = window(NSWindowStyleMask::borderless());
  EXPECT_FALSE(borderless->standardWindowButton(NSWindowButton::closeButton));
  EXPECT_FALSE(borderless->titlebarContainerView());
}

TEST_F(NSWindowChromeTest, TheTitleBarContainerIsTheTopStripAndFollowsTheSize) {
  auto made = window(NSWindowStyleMask{0x800F});
  auto container = made->titlebarContainerView();
  ASSERT_TRUE(container);
  // The strip is 28 high and y counts from the bottom, so it starts at 600 - 28 = 572.
  EXPECT_EQ(container->frame(), (CGRect{{0, 572}, {800, 28}}));
  // In the container's coordinates: 6 below, 16 of button and 6 above fill the 28.
  EXPECT_EQ(made->standardWindowButton(NSWindowButton::zoomButton)->frame(), (CGRect{{47, 6}, {14, 16}}));
  made->setFrame({{100, 200}, {400, 300}});
  // The resize moves the existing container and does not build a new one, so a pointer fetched
  // earlier stays good. Its new y is 300 - 28 = 272.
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
  // The raw value is checked as well as the name, since unified is 3 in AppKit.
  EXPECT_EQ(static_cast<int>(made->toolbarStyle()), 3);
  EXPECT_EQ(toolbar->delegate(), delegate);
  // The toolbar does not keep its delegate alive. Once the last owner lets go, it reports none.
  delegate.reset();
  EXPECT_FALSE(toolbar->delegate());

  made->setFrameAutosaveName("ai-chat-window");
  EXPECT_EQ(made->frameAutosaveName(), "ai-chat-window");
  // The top-left corner (100, 800) stays.
  made->setContentSize({420, 680});
  // The top edge was at 200 + 600 = 800, so the new origin is 800 - 680 = 120. The content reaches
  // under the title bar in this style, so the frame is as large as the content and no title bar
  // height is added.
  EXPECT_EQ(made->frame(), (CGRect{{100, 120}, {420, 680}}));
}

// A window that counts the two-argument frame changes it is asked for, as
// a subclass that defers them would see them.
class CountingFrameWindow : public NSWindow {
 public:
  using NSWindow::NSWindow;
  using NSWindow::setFrame;
  // Declaring this overload hides the base class's other setFrame functions, and the using
  // declaration above brings them back. Without it the three-argument calls in the tests would not
  // compile.
  void setFrame(CGRect frame, bool display) override {
    ++framesSet;
    NSWindow::setFrame(frame, display);
  }
  // Answers by the window's level and ignores the behaviour passed in, so its answer can be told
  // apart from the base class's.
  bool allowedInOtherAppsFullScreenSpace(NSWindowCollectionBehavior /*behavior*/) const override {
    return level() == NSModalPanelWindowLevel;
  }
  int framesSet = 0;
};

// Adds the manual clock to the chrome fixture. The base constructor has installed the application
// by the time the timer goes in, and on the way out the timer is removed before the base
// destructor replaces the connection. The private API table is shared by the whole process, so
// changes a test makes to it are undone here.
class NSWindowAnimationTest : public NSWindowChromeTest {
 protected:
  NSWindowAnimationTest() { QuartzCore::installAnimationTimer(timer_); }
  ~NSWindowAnimationTest() override {
    QuartzCore::installAnimationTimer(nullptr);
    PrivateApi::shared().restoreDefaults();
  }
  // Keeps only the window's own animations. The log can also hold entries for animation groups,
  // which would upset the counts. The result is a copy, so it has to be fetched again after each
  // change.
  std::vector<QuartzCore::AnimationRecord> windowAnimations() const {
    std::vector<QuartzCore::AnimationRecord> records;
    for (const auto& entry : timer_->log()) {
      if (entry.record.kind == "NSWindow") records.push_back(entry.record);
    }
    return records;
  }
  std::shared_ptr<QuartzCore::testing::ManualAnimationTimer> timer_ =
      std::make_shared<QuartzCore::testing::ManualAnimationTimer>();
};

TEST_F(NSWindowAnimationTest, AnAnimatedFrameChangeTakesTheResizeTimeThroughTheOverridableSetter) {
  auto made = std::make_shared<CountingFrameWindow>(CGRect{{100, 200}, {800, 600}}, "AI Chat");
  EXPECT_EQ(made->animationResizeTime({{0, 0}, {10, 10}}), 0.2);
  // With the last argument false the frame is simply set, and nothing is logged.
  made->setFrame({{0, 0}, {400, 300}}, true, false);
  EXPECT_TRUE(windowAnimations().empty());
  made->setFrame({{50, 60}, {1000, 750}}, true, true);
  EXPECT_EQ(made->frame(), (CGRect{{50, 60}, {1000, 750}}));
  // Both three-argument calls, plain and animated, went through the overridden two-argument setter
  // once each. A subclass that overrides only that one therefore sees animated changes too.
  EXPECT_EQ(made->framesSet, 2);
  EXPECT_EQ(windowAnimations(), (std::vector<QuartzCore::AnimationRecord>{{"NSWindow", "frame", "AI Chat", 0.2}}));
}

TEST_F(NSWindowAnimationTest, TheAnimatorTimesAlphaAndFrameInAGroupAndTheGroupWaitsForThem) {
  auto made = window(NSWindowStyleMask::titled());
  bool completed = false;
  NSAnimationContext::runAnimationGroup(
      [&](NSAnimationContext& context) {
        context.setDuration(0.25);
        made->animator().setAlphaValue(0);
      },
      [&] { completed = true; });
  // The window holds its final alpha as soon as the group has run, while the completion still
  // waits for the clock.
  EXPECT_EQ(made->alphaValue(), 0);
  ASSERT_EQ(windowAnimations().size(), 1u);
  EXPECT_EQ(windowAnimations()[0].keyPath, "alphaValue");
  // One millisecond short of the 0.25 seconds the group is still open, and the next one closes it.
  timer_->advance(std::chrono::milliseconds(249));
  EXPECT_FALSE(completed);
  timer_->advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(completed);
  // A group of no duration changes the frame without an animation.
  NSAnimationContext::runAnimationGroup([&](NSAnimationContext& context) {
    context.setDuration(0);
    made->animator().setFrame({{0, 0}, {10, 10}});
  });
  EXPECT_EQ(made->frame(), (CGRect{{0, 0}, {10, 10}}));
  // Still the one record from the alpha change, so the frame change added none.
  EXPECT_EQ(windowAnimations().size(), 1u);
}

TEST_F(NSWindowAnimationTest, ThePrivateTitleBarKeyAndTheFullScreenSpaceQuestion) {
  auto& api = PrivateApi::shared();
  auto titled = window(NSWindowStyleMask{0x800F});
  // The value arrives as std::any, and the cast throws unless it holds exactly a shared pointer to
  // NSView.
  auto container =
      std::any_cast<std::shared_ptr<NSView>>(api.valueForKey("NSWindow", *titled, "_titlebarContainerView"));
  EXPECT_EQ(container, titled->titlebarContainerView());
  auto borderless = window(NSWindowStyleMask::borderless());
  // A window without a title bar gives an empty value, not one that holds a null pointer.
  EXPECT_FALSE(api.valueForKey("NSWindow", *borderless, "_titlebarContainerView").has_value());

  constexpr std::string_view kQuery = "_allowedInOtherAppsFullScreenSpaceWithCollectionBehavior:";
  using Query = bool(NSWindow&, NSWindowCollectionBehavior);
  // The signature has to be spelled out because the selector is only a string. A plain window
  // answers from the behaviour passed in: yes for auxiliary, no for primary.
  EXPECT_TRUE(api.send<Query>("NSWindow", kQuery, *titled, NSWindowCollectionBehavior::fullScreenAuxiliary()));
  EXPECT_FALSE(api.send<Query>("NSWindow", kQuery, *titled, NSWindowCollectionBehavior::fullScreenPrimary()));
  // A subclass's own answer is the one the query gets.
  auto floating = std::make_shared<CountingFrameWindow>(CGRect{{0, 0}, {10, 10}});
  // The level alone makes the override say yes, even though the behaviour passed below is empty.
  floating->setLevel(NSModalPanelWindowLevel);
  EXPECT_TRUE(api.send<Query>("NSWindow", kQuery, *floating, NSWindowCollectionBehavior{}));

  // Marks the key and the method as absent, as on a system that lacks them, so that the two
  // lookups below report them missing. The fixture's destructor restores the table afterwards.
  api.setPresent("NSWindow._titlebarContainerView", false);
  api.setPresent("-[NSWindow _allowedInOtherAppsFullScreenSpaceWithCollectionBehavior:]", false);
  EXPECT_FALSE(api.hasKey("NSWindow", "_titlebarContainerView"));
  EXPECT_FALSE(api.respondsToSelector("NSWindow", kQuery));
}

}  // namespace
