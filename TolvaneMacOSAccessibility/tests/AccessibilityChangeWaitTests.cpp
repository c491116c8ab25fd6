#include "TolvaneMacOSAccessibility/AccessibilityChangeWait.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "SnippetInjectionWorldTest.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"

namespace {

using namespace std::chrono_literals;
using tolvane::AXUIElement;
using tolvane::MacOSAccessibility::SelectionChanges;
using tolvane::MacOSAccessibility::selectionMatches;
using tolvane::MacOSAccessibility::subscribeToSelectionChanges;
using tolvane::MacOSAccessibility::waitForAccessibilityChange;

class AccessibilityChangeWaitTest : public SnippetInjectionWorldTest {
 protected:
  AXUIElement element() const { return AXUIElement(field()); }

  // Starts the wait (the "instant" bounds: 60 ms, 2 polls) on the main
  // actor for the selection (location, 0), with or without notifications.
  tolvane::Task<bool> startWait(std::int64_t location, bool withNotifications) {
    auto target = element();
    return tolvane::MainActor::startTask([this, target, location, withNotifications]() -> tolvane::Async<bool> {
      std::optional<SelectionChanges> changes;
      if (withNotifications) changes = subscribeToSelectionChanges(target);
      std::function<bool()> condition = [this, target, location] {
        ++checks_;
        return selectionMatches(target, {location, 0});
      };
      auto clock = time().continuous();
      co_return co_await waitForAccessibilityChange(std::move(changes), 60ms, 2, std::move(condition), clock);
    });
  }
  void notifySelection() {
    query("notify",
          [this](SimulatedDesktop::World& world) { world.accessibility().post(field(), "AXSelectedTextChanged"); });
  }
  tolvane::Duration elapsedSince(tolvane::ClockInstant start) { return time().continuous()->now() - start; }

  int checks_ = 0;
};

TEST_F(AccessibilityChangeWaitTest, AConditionThatHoldsEndsTheWaitAtOnce) {
  setField("abc", 2);
  auto start = time().continuous()->now();
  EXPECT_TRUE(runUntilDone(startWait(2, true)));
  EXPECT_EQ(elapsedSince(start), tolvane::Duration::zero());
  EXPECT_EQ(checks_, 1);
}

TEST_F(AccessibilityChangeWaitTest, WithoutNotificationsItPollsTwiceFor50Milliseconds) {
  setField("abc", 2);
  auto start = time().continuous()->now();
  EXPECT_FALSE(runUntilDone(startWait(0, false), 1s));
  EXPECT_EQ(elapsedSince(start), 50ms);
  EXPECT_EQ(checks_, 3);  // once at first, once per poll
}

TEST_F(AccessibilityChangeWaitTest, APollSeesTheChange) {
  setField("abc", 2);
  auto start = time().continuous()->now();
  auto wait = startWait(0, false);
  runFor(30ms);
  setField("abc", 0);
  EXPECT_TRUE(runUntilDone(wait, 1s));
  EXPECT_EQ(elapsedSince(start), 50ms);
}

TEST_F(AccessibilityChangeWaitTest, NotificationsThatNeverSatisfyLastTheWholeTimeOutAndAFinalCheck) {
  setField("abc", 2);
  auto start = time().continuous()->now();
  auto wait = startWait(0, true);
  runFor(10ms);
  notifySelection();
  runFor(10ms);
  notifySelection();
  EXPECT_FALSE(runUntilDone(wait, 1s));
  EXPECT_EQ(elapsedSince(start), 60ms);
  EXPECT_EQ(checks_, 4);  // first, two notifications, the final check
}

TEST_F(AccessibilityChangeWaitTest, ANotificationBeforeTheChangeIsVisibleDoesNotEndTheWait) {
  setField("abc", 2);
  auto start = time().continuous()->now();
  auto wait = startWait(0, true);
  runFor(10ms);
  notifySelection();  // nothing visible yet
  runFor(10ms);
  EXPECT_FALSE(wait.isFinished());
  setField("abc", 0);
  notifySelection();
  EXPECT_TRUE(runUntilDone(wait, 1s));
  EXPECT_EQ(elapsedSince(start), 20ms);
}

TEST_F(AccessibilityChangeWaitTest, AChangeMadeAtTheLastMomentIsSeenByTheFinalCheck) {
  setField("abc", 2);
  auto wait = startWait(0, true);
  runFor(59ms);
  // Changed without a notification: only the final check can see it.
  setField("abc", 0);
  EXPECT_TRUE(runUntilDone(wait, 1s));
}

TEST_F(AccessibilityChangeWaitTest, AnElementThatCannotBeSubscribedToIsPolled) {
  query("end", [this](SimulatedDesktop::World& world) { world.terminate(editor_); });
  EXPECT_FALSE(subscribeToSelectionChanges(element()));
}

}  // namespace
