/*
 * Checks that exchanging two private methods through the shared `PrivateApi` leaves one event in
 * the world's journal, and that private interfaces switched off in one test are present again in
 * the next. The tests share the process-wide `AppKit::PrivateApi::shared()`, so what one of them
 * changes there has to be undone before another runs.
 */
#include "SimulatedDesktop/SimulatedPrivateApi.hpp"
#include "SimulatedDesktop/World.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "AppKit/NSThemeFrame.hpp"
#include "AppKit/PrivateApi.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

namespace SimulatedDesktop {
namespace {

class SimulatedPrivateApiTest : public testing::DesktopFixture {
 protected:
  // The shared object outlives this fixture, so an observer left on it could still be called in a
  // later test.
  ~SimulatedPrivateApiTest() override { AppKit::PrivateApi::shared().setExchangeObserver(nullptr); }

  std::vector<std::map<std::string, std::string>> exchangesJournaled() {
    return query("journal", [](World& world) {
      std::vector<std::map<std::string, std::string>> found;
      for (const auto& event : world.journal()) {
        if (event.kind == "methodsExchanged" && event.pid == selfPid()) found.push_back(event.fields);
      }
      return found;
    });
  }
};

TEST_F(SimulatedPrivateApiTest, AnExchangeOfPrivateMethodsIsJournaledWithBothMethods) {
  auto& api = AppKit::PrivateApi::shared();
  api.defineMethod<void(AppKit::NSThemeFrame&)>("NSView", "journal_updateButtons", [](AppKit::NSThemeFrame&) {});
  // Hooked up after the method is defined and before the exchange, so the exchange is the one
  // event expected.
  journalPrivateApiExchanges(sharedLink(), selfPid());

  api.exchangeImplementations(*api.instanceMethod("NSThemeFrame", "_updateButtons"),
                              *api.instanceMethod("NSView", "journal_updateButtons"));
  runUntilIdle();

  auto journaled = exchangesJournaled();
  ASSERT_EQ(journaled.size(), 1U);
  EXPECT_EQ(journaled[0].at("method"), "-[NSThemeFrame _updateButtons]");
  EXPECT_EQ(journaled[0].at("with"), "-[NSView journal_updateButtons]");
}

TEST_F(SimulatedPrivateApiTest, EachTestStartsWithEveryPrivateInterfacePresent) {
  // The switch below is undone by the fixture before the next test.
  privateApi().switchOff("NSPopoverFrame");
  EXPECT_FALSE(AppKit::PrivateApi::shared().classNamed("NSPopoverFrame").has_value());
  EXPECT_FALSE(privateApi().isPresent("NSPopoverFrame"));
}

// Proves something when the previous test ran first in the same process, which is gtest's default
// order.
TEST_F(SimulatedPrivateApiTest, APrivateInterfaceSwitchedOffByAnEarlierTestIsBack) {
  EXPECT_TRUE(privateApi().isPresent("NSPopoverFrame"));
  privateApi().switchOffAll();
  for (const auto& entry : AppKit::PrivateApi::shared().entries()) EXPECT_FALSE(privateApi().isPresent(entry));
}

}  // namespace
}  // namespace SimulatedDesktop
