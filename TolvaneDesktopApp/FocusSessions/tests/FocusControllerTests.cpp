#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FocusTestSupport.hpp"
#include "Foundation/Error.hpp"

namespace tolvane {
namespace {

using focus_testing::app;

class FocusControllerTest : public focus_testing::FocusFixture {};

TEST_F(FocusControllerTest, BeginningRunsTheSessionStartsItsClockAndObservesItsWebsiteReports) {
  makeFocus();
  focus_->beginSession(session("s1", 600));
  settle();
  ASSERT_TRUE(focus_->lifecycle());
  EXPECT_TRUE(std::holds_alternative<Focus::Running>(focus_->lifecycle()->phase));
  EXPECT_TRUE(focus_->sessionClock().hasSessionTimer());
  EXPECT_EQ(focus_->sessionClock().sessionDuration, 600);
  EXPECT_TRUE(focus_->isObservingWebsiteBlockedActivity());
  EXPECT_EQ(distributed_->observedName, "com.tolvane-m.macos.focus.websiteBlockedActivityEvent");
  EXPECT_EQ(websites_->journal, (std::vector<std::string>{"start active"}));
  EXPECT_FALSE(focus_->statusItemController());
}

TEST_F(FocusControllerTest, UpdatingThePausedSessionKeepsItsPauseAndElapsedTimeAndTakesTheNewLists) {
  makeFocus();
  focus_->beginSession(session("s1", 600));
  advance(4);
  focus_->pauseSession(120.0);
  advance(2);
  auto updated = session("s1", 900);
  updated.title = "Writing";
  updated.websiteHosts = {"example.com"};
  focus_->updateSession(updated);
  ASSERT_TRUE(focus_->lifecycle());
  EXPECT_EQ(focus_->lifecycle()->phase, Focus::SessionPhase(Focus::Paused{120.0}));
  EXPECT_EQ(focus_->lifecycle()->session.title, "Writing");
  EXPECT_EQ(focus_->sessionClock().elapsedTime, 4);
  EXPECT_EQ(focus_->sessionClock().pausedElapsedTime, 2);
  EXPECT_EQ(focus_->sessionClock().sessionDuration, 900);
}

TEST_F(FocusControllerTest, UpdatingToADurationNotAboveTheElapsedTimeCompletesTheSession) {
  makeFocus();
  focus_->beginSession(session("s1", 1000));
  // 900 elapsed seconds, counted by the clock's firings.
  for (int i = 0; i < 900; ++i) focus_->sessionClock().handleSessionTimerFire();
  focus_->updateSession(session("s1", 600));
  EXPECT_FALSE(focus_->lifecycle());
  ASSERT_FALSE(toasts_.empty());
  // Presented as completed, not as time that ran out.
  EXPECT_EQ(toasts_.back()->presentation().title, "Focus session completed");
}

TEST_F(FocusControllerTest, UpdatingToADurationEqualToTheElapsedTimeCompletesItTooButOneAboveKeepsIt) {
  makeFocus();
  focus_->beginSession(session("s1", 1000));
  for (int i = 0; i < 10; ++i) focus_->sessionClock().handleSessionTimerFire();
  focus_->updateSession(session("s1", 11));
  EXPECT_TRUE(focus_->lifecycle());
  focus_->updateSession(session("s1", 10));
  EXPECT_FALSE(focus_->lifecycle());
}

TEST_F(FocusControllerTest, AnUpdateWithAnotherIdentifierReplacesTheSession) {
  makeFocus();
  workspace_->running = {app(10, "com.apple.TextEdit", "TextEdit")};
  auto first = session("s1");
  first.restoreApps = true;
  first.appBundleIdentifiers = {"com.apple.TextEdit"};
  focus_->beginSession(first);
  focus_->updateSession(session("s2"));
  ASSERT_TRUE(focus_->lifecycle());
  EXPECT_EQ(focus_->lifecycle()->session.id, "s2");
  // Replaced: nothing reopened, even with `restoreApps`.
  EXPECT_TRUE(workspace_->opened.empty());
}

struct TeardownCase {
  const char* name;
  Focus::TeardownReason reason;
  bool reopens;
};

class FocusTeardownTest : public FocusControllerTest, public ::testing::WithParamInterface<TeardownCase> {};

TEST_P(FocusTeardownTest, OnlyACompletedOrCancelledSessionReopensWhatItQuit) {
  makeFocus();
  workspace_->running = {app(10, "com.apple.TextEdit", "TextEdit")};
  auto input = session("s1");
  input.restoreApps = true;
  input.appBundleIdentifiers = {"com.apple.TextEdit"};
  focus_->beginSession(input);
  focus_->tearDownSession(GetParam().reason);
  EXPECT_FALSE(focus_->lifecycle());
  EXPECT_FALSE(focus_->isObservingWebsiteBlockedActivity());
  EXPECT_FALSE(focus_->sessionClock().hasSessionTimer());
  if (GetParam().reopens) {
    ASSERT_EQ(workspace_->opened.size(), 1u);
    EXPECT_EQ(workspace_->opened[0].first.absoluteString(), "file:///Applications/com.apple.TextEdit.app/");
    EXPECT_FALSE(workspace_->opened[0].second) << "reopened without activating";
  } else {
    EXPECT_TRUE(workspace_->opened.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Reasons, FocusTeardownTest,
                         ::testing::Values(TeardownCase{"completed", Focus::TeardownReason::completed, true},
                                           TeardownCase{"cancelled", Focus::TeardownReason::cancelled, true},
                                           TeardownCase{"replaced", Focus::TeardownReason::replaced, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FocusControllerTest, WithoutRestoreAppsNothingIsReopened) {
  makeFocus();
  workspace_->running = {app(10, "com.apple.TextEdit", "TextEdit")};
  auto input = session("s1");
  input.appBundleIdentifiers = {"com.apple.TextEdit"};
  focus_->beginSession(input);
  focus_->tearDownSession(Focus::TeardownReason::completed);
  EXPECT_TRUE(workspace_->opened.empty());
}

TEST_F(FocusControllerTest, PausingAgainRestartsThePauseAndCancelsTheIndefiniteReminder) {
  makeFocus();
  focus_->beginSession(session("s1", 600));
  focus_->pauseSession(std::nullopt);
  EXPECT_TRUE(focus_->notificationsController().isLongPauseReminderArmed());
  advance(3);
  focus_->pauseSession(300.0);
  EXPECT_EQ(focus_->sessionClock().pausedElapsedTime, 0);
  EXPECT_EQ(focus_->sessionClock().pauseDuration, 300);
  EXPECT_FALSE(focus_->notificationsController().isLongPauseReminderArmed());
}

TEST_F(FocusControllerTest, ATimedPauseRunningOutResumesWithoutAskingTheOwner) {
  makeFocus();
  bool asked = false;
  focus_->callbacks.onResumeRequested = [&asked]() -> Async<void> {
    asked = true;
    co_return;
  };
  focus_->beginSession(session("s1", 600));
  focus_->pauseSession(10.0);
  advance(10);
  ASSERT_TRUE(focus_->lifecycle());
  EXPECT_TRUE(std::holds_alternative<Focus::Running>(focus_->lifecycle()->phase));
  EXPECT_FALSE(asked);
}

TEST_F(FocusControllerTest, ReachingTheDurationEndsTheSessionAndShowsTimeIsUp) {
  makeFocus();
  focus_->beginSession(session("s1", 3));
  advance(3);
  EXPECT_FALSE(focus_->lifecycle());
  ASSERT_FALSE(toasts_.empty());
  EXPECT_EQ(toasts_.back()->presentation().title, "Focus session is up.");
  ASSERT_EQ(toasts_.back()->presentation().actions.size(), 2u);
  EXPECT_EQ(toasts_.back()->presentation().actions[0].title, "Restart");
  EXPECT_EQ(toasts_.back()->presentation().actions[1].title, "Complete");
}

TEST_F(FocusControllerTest, OperationsWithoutASessionChangeNothing) {
  makeFocus();
  focus_->pauseSession(10.0);
  focus_->resumeSession();
  focus_->tearDownSession(Focus::TeardownReason::cancelled);
  focus_->ensureStatusItemController();
  focus_->refreshStatusItem();
  settle();
  EXPECT_FALSE(focus_->lifecycle());
  EXPECT_FALSE(focus_->makeSnapshot());
  EXPECT_TRUE(websites_->journal.empty());
  EXPECT_TRUE(toasts_.empty());
}

TEST_F(FocusControllerTest, TheSnapshotReportsRemainingTimesNeverBelowZero) {
  makeFocus();
  focus_->beginSession(session("s1", 1500));
  for (int i = 0; i < 600; ++i) focus_->sessionClock().handleSessionTimerFire();
  focus_->pauseSession(180.0);
  auto snapshot = focus_->makeSnapshot();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->state, Focus::SessionState::paused);
  EXPECT_EQ(snapshot->elapsedTime, 600);
  EXPECT_EQ(snapshot->timeRemaining, 900);
  EXPECT_EQ(snapshot->pauseTimeRemaining, 180);
  focus_->sessionClock().elapsedTime = 2000;
  EXPECT_EQ(focus_->makeSnapshot()->timeRemaining, 0);
}

TEST_F(FocusControllerTest, ASessionNeverMovedToTheMenuBarHasNoStatusItem) {
  makeFocus();
  focus_->beginSession(session("s1", 600));
  focus_->sessionClock().displayTickGranularity = Focus::SessionClock::DisplayTickGranularity::second;
  advance(3);
  EXPECT_TRUE(statusItems_.empty());
  focus_->ensureStatusItemController();
  focus_->refreshStatusItem();
  ASSERT_EQ(statusItems_.size(), 1u);
  EXPECT_EQ(statusItems_[0]->pill()->timeText, "09:57");
}

TEST_F(FocusControllerTest, WithCallbacksSetTheStatusItemOnlyAsksTheOwner) {
  makeFocus();
  std::vector<std::string> asked;
  focus_->callbacks.onPauseRequested = [&asked](std::optional<double> seconds) -> Async<void> {
    asked.push_back(seconds ? std::to_string(*seconds) : std::string("indefinitely"));
    co_return;
  };
  focus_->callbacks.onCancelRequested = [&asked]() -> Async<void> {
    asked.push_back("cancel");
    co_return;
  };
  focus_->beginSession(session("s1", 600));
  focus_->ensureStatusItemController();
  focus_->refreshStatusItem();
  auto& item = *statusItems_.at(0);
  item.selectPauseDuration(300.0);
  item.selectPauseDuration(std::nullopt);
  item.cancel();
  settle();
  EXPECT_EQ(asked, (std::vector<std::string>{"300.000000", "indefinitely", "cancel"}));
  ASSERT_TRUE(focus_->lifecycle());
  EXPECT_TRUE(std::holds_alternative<Focus::Running>(focus_->lifecycle()->phase));
}

TEST_F(FocusControllerTest, WithoutCallbacksTheStatusItemActsLocally) {
  makeFocus();
  focus_->beginSession(session("s1", 600));
  focus_->ensureStatusItemController();
  focus_->refreshStatusItem();
  auto item = statusItems_.at(0);
  item->selectPauseDuration(60.0);
  EXPECT_EQ(focus_->lifecycle()->phase, Focus::SessionPhase(Focus::Paused{60.0}));
  item->resume();
  EXPECT_TRUE(std::holds_alternative<Focus::Running>(focus_->lifecycle()->phase));
  item->complete();
  EXPECT_FALSE(focus_->lifecycle());
  EXPECT_TRUE(item->isRemoved());
  EXPECT_FALSE(focus_->statusItemController());
  EXPECT_EQ(toasts_.back()->presentation().title, "Focus session completed");
}

TEST_F(FocusControllerTest, AFailingDetachKeepsTheStatusItemAndASucceedingOneRemovesItAfterTheAnswer) {
  makeFocus();
  bool fails = true;
  focus_->callbacks.onDetachFromMenuBarRequested = [&fails]() -> Async<void> {
    if (fails) throw Foundation::CancellationError();
    co_return;
  };
  focus_->beginSession(session("s1", 600));
  focus_->ensureStatusItemController();
  focus_->refreshStatusItem();
  auto item = statusItems_.at(0);
  item->detachFromMenuBar();
  settle();
  EXPECT_TRUE(focus_->statusItemController());
  EXPECT_FALSE(item->isRemoved());
  fails = false;
  item->detachFromMenuBar();
  EXPECT_TRUE(focus_->statusItemController()) << "removed only once the owner answered";
  settle();
  EXPECT_FALSE(focus_->statusItemController());
  EXPECT_TRUE(item->isRemoved());
}

TEST_F(FocusControllerTest, HoveringTheStatusItemTicksEverySecondAndReportsOnceAtOnce) {
  makeFocus();
  focus_->beginSession(session("s1", 600));
  focus_->ensureStatusItemController();
  focus_->refreshStatusItem();
  auto item = statusItems_.at(0);
  item->pointerEntered();
  EXPECT_EQ(focus_->sessionClock().displayTickGranularity, Focus::SessionClock::DisplayTickGranularity::second);
  EXPECT_EQ(item->pill()->timeText, "10:00");
  advance(1);
  EXPECT_EQ(item->pill()->timeText, "09:59");
  item->pointerExited();
  EXPECT_EQ(focus_->sessionClock().displayTickGranularity, Focus::SessionClock::DisplayTickGranularity::fiveSeconds);
  advance(1);
  EXPECT_EQ(item->pill()->timeText, "09:59") << "the next report comes at 5 s";
}

TEST_F(FocusControllerTest, AnEditWithoutASessionStartsNoTask) {
  makeFocus();
  int edits = 0;
  focus_->callbacks.onEditRequested = [&edits](Focus::SessionSnapshot) -> Async<void> {
    ++edits;
    co_return;
  };
  focus_->beginSession(session("s1", 600));
  focus_->ensureStatusItemController();
  auto item = statusItems_.at(0);
  item->edit();
  settle();
  EXPECT_EQ(edits, 1);
  // The session ends, yet the old item is still asked.
  focus_->tearDownSession(Focus::TeardownReason::cancelled);
  item->edit();
  settle();
  EXPECT_EQ(edits, 1);
}

TEST_F(FocusControllerTest, ARestartFromAnOlderSessionsToastIsIgnoredWhileAnotherRuns) {
  makeFocus();
  int restarts = 0;
  focus_->callbacks.onRestartRequested = [&restarts]() -> Async<void> {
    ++restarts;
    co_return;
  };
  auto& toastCallbacks = focus_->notificationsController().callbacks;
  focus_->beginSession(session("s2"));
  toastCallbacks.onSessionRestartRequested("s1");
  settle();
  EXPECT_EQ(restarts, 0);
  focus_->tearDownSession(Focus::TeardownReason::completed);
  toastCallbacks.onSessionRestartRequested("s1");
  settle();
  EXPECT_EQ(restarts, 1);
}

TEST_F(FocusControllerTest, ASnoozeFromAToastNeedsTheSessionsSnoozeDuration) {
  makeFocus();
  auto input = session("s1");
  input.appBundleIdentifiers = {"com.apple.TextEdit"};
  focus_->beginSession(input);
  focus_->notificationsController().callbacks.onBlockedAppSnooze("com.apple.TextEdit", "/Applications/TextEdit.app");
  EXPECT_TRUE(focus_->appBlocker().snoozedBundleIdentifiers().empty());
  EXPECT_TRUE(workspace_->opened.empty());
  focus_->tearDownSession(Focus::TeardownReason::cancelled);
  input.snoozeDuration = 60;
  focus_->beginSession(input);
  focus_->notificationsController().callbacks.onBlockedAppSnooze("com.apple.TextEdit", "/Applications/TextEdit.app");
  EXPECT_TRUE(focus_->appBlocker().snoozedBundleIdentifiers().contains("com.apple.TextEdit"));
  ASSERT_EQ(workspace_->opened.size(), 1u);
  EXPECT_EQ(workspace_->opened[0].first.absoluteString(), "file:///Applications/TextEdit.app/");
}

TEST(FocusWindowFrameTest, AccessibilityPositionsBecomeBottomLeftFramesWithinTheScreens) {
  Foundation::CGRect screen{{0, 0}, {1728, 1117}};
  auto frame = Focus::windowFrame({{100, 50}, {800, 600}}, screen);
  ASSERT_TRUE(frame);
  EXPECT_EQ(*frame, (Foundation::CGRect{{100, 467}, {800, 600}}));
  EXPECT_FALSE(Focus::windowFrame({{100, 50}, {800, 600}}, Foundation::CGRectNull));
  EXPECT_FALSE(Focus::windowFrame({{100, 50}, {800, 600}}, Foundation::CGRect{{0, 0}, {1728, 0}}));
}

TEST(FocusWindowFrameTest, TheUnionOfScreensSpansThemAll) {
  auto unionFrame = Focus::screensUnionFrame(
      {focus_testing::screen("a", {{0, 0}, {1000, 800}}), focus_testing::screen("b", {{1000, -200}, {500, 1200}})});
  EXPECT_EQ(unionFrame, (Foundation::CGRect{{0, -200}, {1500, 1200}}));
  EXPECT_TRUE(Foundation::CGRectIsNull(Focus::screensUnionFrame({})));
}

}  // namespace
}  // namespace tolvane
