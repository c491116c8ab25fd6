/*
 * Checks what the main window does when it loses key status: ask for it back, hide, or stay as it
 * is. Most tests reveal a window, step time with runFor, take key focus away and then read the
 * window's state or its log lines. Limits are tested from both sides, one millisecond apart, so
 * changing a delay in the window means changing the steps here.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "AppKit/NSApplication.hpp"
#include "MainWindowTestSupport.hpp"
#include "TolvaneDesktopApp/WebViewWindows/MainWindow.hpp"

namespace tolvane::testing {
namespace {

using namespace std::chrono_literals;

class MainWindowKeyRecoveryTests : public MainWindowFixture {
 protected:
  // Keyboard focus leaves the application: the key window resigns.
  void revokeKey() { AppKit::NSApplication::shared()->handle(AppKit::KeyFocusRevoked{}); }
  // `change` edits the environment before the window is built from it. No time is stepped in here,
  // so a test's first runFor counts from the reveal.
  std::shared_ptr<MainWindow> revealed(std::function<void(MainWindow::Environment&)> change = {}) {
    auto window = makeWindow(true, std::move(change));
    window->makeKeyAndOrderFront({}, firstScreen());
    // The web view holds the focus, so only the recovery logs.
    window->makeFirstResponder(window->webView());
    return window;
  }
};

TEST_F(MainWindowKeyRecoveryTests, aRevokeSoonAfterARevealAsksForKeyBackAndSettles) {
  auto window = revealed();
  runFor(100ms);
  revokeKey();
  EXPECT_FALSE(window->isKeyWindow());
  EXPECT_EQ(count("Main window lost key right after a reveal, asking for it back"), 1U);
  // The revoke came at 100 ms. Key must still be missing at 115 ms and be back at 116 ms, and the
  // settled line is due 50 ms after that, at 166 ms.
  runFor(15ms);
  EXPECT_FALSE(window->isKeyWindow());
  runFor(1ms);
  EXPECT_TRUE(window->isKeyWindow()) << "key again 16 ms later";
  runFor(49ms);
  EXPECT_EQ(count("Main window key re-assertion settled"), 0U);
  runFor(1ms);
  EXPECT_EQ(count("Main window key re-assertion settled"), 1U);
  EXPECT_TRUE(window->isRevealed());
}

TEST_F(MainWindowKeyRecoveryTests, theSpuriousWindowEndsAt250Milliseconds) {
  struct Case {
    Duration after;
    bool recovers;
  };
  // The limit is inclusive: a revoke at 250 ms starts a recovery and leaves the window visible,
  // while one at 251 ms hides it at once.
  for (auto [after, recovers] : {Case{250ms, true}, Case{251ms, false}}) {
    auto window = revealed();
    runFor(after);
    revokeKey();
    EXPECT_EQ(window->hasKeyReassertionTask(), recovers) << after.count();
    EXPECT_EQ(window->isVisible(), recovers) << after.count();
    window->orderOut();
  }
}

TEST_F(MainWindowKeyRecoveryTests, aThirdRevokeWithinTheWindowHides) {
  auto window = revealed();
  // The revokes fall at 0, 16 and 32 ms, far inside the 250 ms limit, so the third one hides the
  // window because two recoveries are used up, not because time ran out.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    revokeKey();
    runFor(16ms);
    ASSERT_TRUE(window->isKeyWindow()) << attempt;
  }
  EXPECT_EQ(window->spuriousKeyRevokeRecoveries(), 2);
  revokeKey();
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->alphaValue(), 0);
}

TEST_F(MainWindowKeyRecoveryTests, anotherWindowOfTheApplicationTakingKeyIsAHandOff) {
  auto window = revealed();
  auto chat = std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{0, 0}, {300, 300}}, "AI Chat");
  AppKit::NSApplication::shared()->activate(true);
  runUntilIdle();
  // Here another window takes key, unlike revokeKey, where focus leaves the application. The main
  // window must hide even though its reveal is recent enough for a recovery.
  chat->makeKeyAndOrderFront();
  runFor(16ms);
  EXPECT_EQ(count("Main window key revoke was a hand-off, hiding"), 1U);
  EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindowKeyRecoveryTests, keepingTheWindowVisibleOnResignHoldsOnlyInDevelopmentAndInternalBuilds) {
  struct Case {
    BuildFlavor flavor;
    bool kept;
  };
  for (auto [flavor, kept] : {Case{BuildFlavor::development, true}, Case{BuildFlavor::internal, true},
                              Case{BuildFlavor::staging, false}, Case{BuildFlavor::production, false}}) {
    // The init capture gives the closure its own copy of the structured binding.
    auto window = revealed([flavor = flavor](MainWindow::Environment& environment) { environment.flavor = flavor; });
    window->setKeepVisibleOnResignKey(true);
    // Past the 250 ms limit, so a recovery cannot be what keeps the window visible.
    runFor(300ms);
    revokeKey();
    EXPECT_EQ(window->isVisible(), kept) << rawValue(flavor);
    window->orderOut();
  }
}

TEST_F(MainWindowKeyRecoveryTests, quickLookOnScreenKeepsTheWindow) {
  auto window =
      revealed([](MainWindow::Environment& environment) { environment.quickLookIsActive = [] { return true; }; });
  // Straight after the reveal this would normally start a recovery; with Quick Look active the
  // window stays without one.
  revokeKey();
  EXPECT_TRUE(window->isRevealed());
  EXPECT_FALSE(window->hasKeyReassertionTask());
}

TEST_F(MainWindowKeyRecoveryTests, aRevealThatDidNotSettleWithFocusLogsOnceWithItsEightKeys) {
  auto window = makeWindow();
  // The focus is on the window itself, not in the web view.
  window->makeFirstResponder(window);
  window->makeKeyAndOrderFront({}, firstScreen());
  runFor(249ms);
  EXPECT_EQ(count("Main window reveal did not settle with keyboard focus"), 0U);
  runFor(1ms);
  auto found = logged("Main window reveal did not settle with keyboard focus");
  ASSERT_EQ(found.size(), 1U);
  // The system log lists metadata by key; each of the eight is there.
  for (const char* entry : {"\tKey: true", "\tWeb View Holds Focus: false", "\tAlpha: 1",
                            "\tApp Active: ", "\tActual Key Window: Main Window",
                            "\tFrontmost App: ", "\tFirst Responder: MainWindow", "\tDisplay Mode: compact"}) {
    EXPECT_NE(found.front().find(entry), std::string::npos) << entry << " in " << found.front();
  }
  // Another second shows that the check does not repeat.
  runFor(1s);
  EXPECT_EQ(count("Main window reveal did not settle with keyboard focus"), 1U);
  EXPECT_TRUE(window->isRevealed());
}

}  // namespace
}  // namespace tolvane::testing
