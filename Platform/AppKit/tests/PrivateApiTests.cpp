#include "AppKit/PrivateApi.hpp"

#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "AppKit/NSPopover.hpp"
#include "AppKit/NSThemeFrame.hpp"
#include "AppKit/NSWindow.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"

namespace {

using AppKit::NSThemeFrame;
using AppKit::PrivateApi;
using AppKit::PrivateApiExchange;
using AppKit::PrivateApiMethod;

class PrivateApiTest : public ::testing::Test {
 protected:
  PrivateApiTest() {
    api_.restoreDefaults();
    api_.defineMethod<double(NSThemeFrame&)>("NSView", "test_cornerRadius", [](NSThemeFrame& frame) {
      // The replacement reaches the system's implementation through its
      // own selector.
      return PrivateApi::shared().send<double(NSThemeFrame&)>("NSThemeFrame", "test_cornerRadius", frame) * 2;
    });
  }
  ~PrivateApiTest() override {
    api_.restoreDefaults();
    api_.setExchangeObserver(nullptr);
  }

  tolvane::testing::DrivenMainLoop loop_;
  PrivateApi& api_ = PrivateApi::shared();
  std::shared_ptr<AppKit::NSWindow> window_ =
      std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{0, 0}, {300, 200}}, "Window");
  NSThemeFrame frame_{window_};
};

TEST_F(PrivateApiTest, EveryEntryIsPresentByDefaultAndASwitchedOffOneIsMissing) {
  for (const auto& entry : api_.entries()) EXPECT_TRUE(api_.isPresent(entry)) << entry;
  EXPECT_EQ(api_.classNamed("NSThemeFrame"), "NSThemeFrame");
  EXPECT_TRUE(api_.hasFunction("CGEventCreateFromData"));

  api_.setPresent("NSThemeFrame", false);
  api_.setPresent("CGEventCreateFromData", false);
  EXPECT_FALSE(api_.classNamed("NSThemeFrame").has_value());
  EXPECT_FALSE(api_.instanceMethod("NSThemeFrame", "_cornerRadius").has_value());
  EXPECT_FALSE(api_.hasFunction("CGEventCreateFromData"));
  EXPECT_FALSE(api_.classNamed("NSNoSuchFrame").has_value());

  api_.restoreDefaults();
  EXPECT_TRUE(api_.classNamed("NSThemeFrame").has_value());
  EXPECT_TRUE(api_.hasFunction("CGEventCreateFromData"));
}

TEST_F(PrivateApiTest, AMethodIsFoundOnItsClassOrASuperclassUnlessItsEntryIsOff) {
  EXPECT_EQ(api_.instanceMethod("NSThemeFrame", "_cornerRadius"), (PrivateApiMethod{"NSThemeFrame", "_cornerRadius"}));
  // Views inherit the methods added to NSView.
  EXPECT_EQ(api_.instanceMethod("NSThemeFrame", "test_cornerRadius"),
            (PrivateApiMethod{"NSView", "test_cornerRadius"}));
  EXPECT_FALSE(api_.instanceMethod("NSThemeFrame", "_noSuchMethod").has_value());
  EXPECT_FALSE(api_.instanceMethod("NSWindow", "test_cornerRadius").has_value()) << "windows are no views";

  api_.setPresent("-[NSThemeFrame _cornerRadius]", false);
  EXPECT_FALSE(api_.respondsToSelector("NSThemeFrame", "_cornerRadius"));
  EXPECT_THROW(frame_.cornerRadius("_cornerRadius"), Foundation::NSException);
  EXPECT_EQ(frame_.cornerRadius("_getCachedDefaultWindowCornerRadius"), NSThemeFrame::kSystemCornerRadius);
}

TEST_F(PrivateApiTest, AnExchangeRunsTheReplacementWhichStillReachesTheSystemImplementation) {
  std::vector<PrivateApiExchange> told;
  api_.setExchangeObserver([&told](const PrivateApiExchange& exchange) { told.push_back(exchange); });
  EXPECT_EQ(frame_.cornerRadius("_cornerRadius"), 16);

  auto original = api_.instanceMethod("NSThemeFrame", "_cornerRadius");
  auto replacement = api_.instanceMethod("NSView", "test_cornerRadius");
  ASSERT_TRUE(original && replacement);
  api_.exchangeImplementations(*original, *replacement);

  EXPECT_EQ(frame_.cornerRadius("_cornerRadius"), 32);
  EXPECT_EQ(api_.send<double(NSThemeFrame&)>("NSThemeFrame", "test_cornerRadius", frame_), 16);
  ASSERT_EQ(told.size(), 1U);
  EXPECT_EQ(told[0].first, *original);
  EXPECT_EQ(api_.exchanges(), told);

  // A second exchange would swap them back: that is what the once-only
  // installers prevent.
  api_.restoreDefaults();
  EXPECT_EQ(frame_.cornerRadius("_cornerRadius"), 16);
  EXPECT_TRUE(api_.exchanges().empty());
}

TEST_F(PrivateApiTest, AMessageWithAnotherSignatureIsAnUnrecognizedSelector) {
  try {
    api_.send<int(NSThemeFrame&)>("NSThemeFrame", "_cornerRadius", frame_);
    FAIL() << "no exception";
  } catch (const Foundation::NSException& exception) {
    EXPECT_EQ(exception.name(), "NSInvalidArgumentException");
    EXPECT_EQ(exception.reason(), "-[NSThemeFrame _cornerRadius]: unrecognized selector sent to instance");
  }
}

TEST_F(PrivateApiTest, APrivateKeyIsReadUntilItsEntryIsOffAndAReadOnlyOneRefusesAWrite) {
  AppKit::NSPopoverFrame frame(window_);
  EXPECT_FALSE(api_.valueForKey("NSPopoverFrame", frame, "anchorSize").has_value()) << "no anchor: nil";
  frame.setAnchorSize(Foundation::CGSize{20, 11});
  EXPECT_EQ(std::any_cast<Foundation::CGSize>(api_.valueForKey("NSPopoverFrame", frame, "anchorSize")),
            (Foundation::CGSize{20, 11}));
  EXPECT_THROW(api_.setValueForKey("NSPopoverFrame", frame, std::any(Foundation::CGSize{1, 1}), "anchorSize"),
               Foundation::NSException);

  auto popover = std::make_shared<AppKit::NSPopover>();
  EXPECT_EQ(AppKit::NSPopover::popoverOfWindow(*window_), nullptr);
  popover->showInWindow(window_);
  EXPECT_EQ(AppKit::NSPopover::popoverOfWindow(*window_), popover);

  api_.setPresent("NSPopoverFrame.anchorSize", false);
  EXPECT_FALSE(api_.hasKey("NSPopoverFrame", "anchorSize"));
  try {
    api_.valueForKey("NSPopoverFrame", frame, "anchorSize");
    FAIL() << "no exception";
  } catch (const Foundation::NSException& exception) {
    EXPECT_EQ(exception.name(), "NSUnknownKeyException");
  }
}

TEST_F(PrivateApiTest, AOnceOnlyBodyRunsOnceAmongConcurrentCallersAndAgainAfterARestore) {
  std::atomic<int> runs{0};
  std::vector<std::thread> threads;
  threads.reserve(4);
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([this, &runs] { api_.once("test.install", [&runs] { ++runs; }); });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_FALSE(api_.once("test.install", [&runs] { ++runs; }));
  api_.restoreDefaults();
  EXPECT_TRUE(api_.once("test.install", [&runs] { ++runs; }));
  EXPECT_EQ(runs.load(), 2);
}

TEST_F(PrivateApiTest, TheSystemsFrameAndWindowMethodsAnswerAsTheSystemDoes) {
  frame_.updateButtons();
  EXPECT_EQ(frame_.systemButtonUpdates(), 1);
  EXPECT_FALSE(frame_.shouldFlipTrafficLightsForRTL());
  frame_.setRightToLeft(true);
  EXPECT_TRUE(frame_.shouldFlipTrafficLightsForRTL());

  EXPECT_FALSE(AppKit::NSWindowPrivateState::forcesMainAppearance(*window_));
  api_.send<void(AppKit::NSWindow&, bool)>("NSWindow", "_setForceMainAppearance:", *window_, true);
  api_.send<void(AppKit::NSWindow&, bool)>("NSPanel", "_setSharesParentFirstResponder:", *window_, true);
  EXPECT_TRUE(AppKit::NSWindowPrivateState::forcesMainAppearance(*window_));
  EXPECT_TRUE(AppKit::NSWindowPrivateState::sharesParentFirstResponder(*window_));
}

TEST(PrivateApiDeathTest, SwitchingAnUnknownEntryStopsTheProcess) {
  EXPECT_DEATH(PrivateApi::shared().setPresent("-[NSThemeFrame _noSuchThing]", false), "Unknown private interface");
}

}  // namespace
