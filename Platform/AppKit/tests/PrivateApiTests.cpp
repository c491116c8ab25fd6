#include "AppKit/PrivateApi.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using AppKit::PrivateApi;
using AppKit::PrivateApiExchange;
using AppKit::PrivateApiMethod;

// A receiver standing for a frame view.
struct Frame {
  double radius = 16;
  int updates = 0;
};

class PrivateApiTest : public ::testing::Test {
 protected:
  PrivateApiTest() {
    api_.restoreDefaults();
    api_.defineMethod<double(Frame&)>("NSThemeFrame", "_cornerRadius", [](Frame& frame) { return frame.radius; });
    api_.defineMethod<double(Frame&)>("NSView", "test_cornerRadius", [](Frame& frame) {
      // The replacement reaches the system's implementation through its
      // own selector.
      return PrivateApi::shared().send<double(Frame&)>("NSThemeFrame", "test_cornerRadius", frame) * 2;
    });
  }
  ~PrivateApiTest() override {
    api_.restoreDefaults();
    api_.setExchangeObserver(nullptr);
  }

  PrivateApi& api_ = PrivateApi::shared();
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
  EXPECT_FALSE(api_.instanceMethod("NSThemeFrame", "_updateButtons").has_value()) << "defined by no class here";

  api_.setPresent("-[NSThemeFrame _cornerRadius]", false);
  EXPECT_FALSE(api_.respondsToSelector("NSThemeFrame", "_cornerRadius"));
  Frame frame;
  EXPECT_THROW(api_.send<double(Frame&)>("NSThemeFrame", "_cornerRadius", frame), Foundation::NSException);
}

TEST_F(PrivateApiTest, AnExchangeRunsTheReplacementWhichStillReachesTheSystemImplementation) {
  std::vector<PrivateApiExchange> told;
  api_.setExchangeObserver([&told](const PrivateApiExchange& exchange) { told.push_back(exchange); });
  Frame frame;
  EXPECT_EQ(api_.send<double(Frame&)>("NSThemeFrame", "_cornerRadius", frame), 16);

  auto original = api_.instanceMethod("NSThemeFrame", "_cornerRadius");
  auto replacement = api_.instanceMethod("NSView", "test_cornerRadius");
  ASSERT_TRUE(original && replacement);
  api_.exchangeImplementations(*original, *replacement);

  EXPECT_EQ(api_.send<double(Frame&)>("NSThemeFrame", "_cornerRadius", frame), 32);
  EXPECT_EQ(api_.send<double(Frame&)>("NSThemeFrame", "test_cornerRadius", frame), 16);
  ASSERT_EQ(told.size(), 1U);
  EXPECT_EQ(told[0].first, *original);
  EXPECT_EQ(api_.exchanges(), told);

  // A second exchange would swap them back: that is what the once-only
  // installers prevent.
  api_.restoreDefaults();
  EXPECT_EQ(api_.send<double(Frame&)>("NSThemeFrame", "_cornerRadius", frame), 16);
  EXPECT_TRUE(api_.exchanges().empty());
}

TEST_F(PrivateApiTest, AMessageWithAnotherSignatureIsAnUnrecognizedSelector) {
  Frame frame;
  try {
    api_.send<int(Frame&)>("NSThemeFrame", "_cornerRadius", frame);
    FAIL() << "no exception";
  } catch (const Foundation::NSException& exception) {
    EXPECT_EQ(exception.name(), "NSInvalidArgumentException");
    EXPECT_EQ(exception.reason(), "-[NSThemeFrame _cornerRadius]: unrecognized selector sent to instance");
  }
}

TEST_F(PrivateApiTest, APrivateKeyReadsAndWritesUntilItsEntryIsOff) {
  api_.defineKey<Frame>(
      "NSPopoverFrame", "anchorSize", [](const Frame& frame) { return std::any(frame.radius); },
      [](Frame& frame, const std::any& value) { frame.radius = std::any_cast<double>(value); });
  Frame frame;
  api_.setValueForKey("NSPopoverFrame", frame, std::any(13.0), "anchorSize");
  EXPECT_EQ(std::any_cast<double>(api_.valueForKey("NSPopoverFrame", frame, "anchorSize")), 13.0);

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

TEST(PrivateApiDeathTest, SwitchingAnUnknownEntryStopsTheProcess) {
  EXPECT_DEATH(PrivateApi::shared().setPresent("-[NSThemeFrame _noSuchThing]", false), "Unknown private interface");
}

}  // namespace
