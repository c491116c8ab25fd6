/*
 * Checks the windows and menu bar parts of a focus session: toasts, the glow around the screen,
 * the overlay on a blocked app, the status item with its time pill, and the keeper of the item's
 * position. Nearly all of it runs on the fixture's clock, so timeouts, fades and countdowns happen
 * only when a test calls advance(). Some tests build one model and question it directly. Others
 * call makeFocus(), drive a whole session and read the toasts, glow calls and sounds the fixture
 * recorded.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FocusTestSupport.hpp"
#include "TolvaneDesktopApp/FocusSessions/FocusStatusItemPositionKeeper.hpp"

namespace tolvane {
namespace {

using focus_testing::app;

// The toasts, the glow, the overlay and the status item as models on the
// manual clock.
class FocusWindowModelTest : public focus_testing::FocusFixture {
 protected:
  // The toast is 80 points high. Its close callback writes to closes_ through this, so a toast
  // must not outlive the fixture. Toasts made in one test share that list, and their reasons stand
  // in the order of closing.
  std::shared_ptr<FocusNotificationToastController> toast(ToastPresentation presentation) {
    auto made = std::make_shared<FocusNotificationToastController>(std::move(presentation), clock_, screens_, 80);
    made->setOnClose([this](ToastCloseReason reason) { closes_.push_back(reason); });
    return made;
  }
  static ToastPresentation timed(double timeout) {
    ToastPresentation presentation;
    presentation.title = "Title";
    presentation.autoHideTimeout = timeout;
    return presentation;
  }
  std::vector<ToastCloseReason> closes_;
};

TEST_F(FocusWindowModelTest, AToastSitsCentredTenPointsUnderTheVisibleTop) {
  auto shown = toast(timed(5));
  auto visible = focus_testing::screen("s", {{0, 0}, {1728, 1117}});
  // The visible part ends at 1080, below the screen's top at 1117. With y counted from the bottom,
  // the toast starts at 1080 - 10 - 80 = 990, and the centred x of (1728 - 395) / 2 = 666.5 comes
  // out as 667.
  visible.visibleFrame = {{0, 0}, {1728, 1080}};
  shown->show(visible);
  EXPECT_EQ(shown->frame(), (Foundation::CGRect{{667, 990}, {395, 80}}));
  EXPECT_EQ(shown->alpha(), 1);
  EXPECT_TRUE(shown->isProgressBarVisible());
}

TEST_F(FocusWindowModelTest, HoveringKeepsTheRestOfTheTimeoutAndTheToastClosesThatLongAfterLeaving) {
  auto shown = toast(timed(45));
  shown->show(std::nullopt);
  advance(20, 0.5);
  // Of the 45 s, 20 have been used, so 25 are kept. The 60 s spent hovering below must not reduce
  // them.
  shown->hoverChanged(true);
  EXPECT_TRUE(shown->isDismissButtonVisible());
  EXPECT_EQ(shown->remainingAutoHideTime(), 25);
  advance(60, 1);
  EXPECT_TRUE(closes_.empty()) << "paused while hovered";
  shown->hoverChanged(false);
  EXPECT_FALSE(shown->isDismissButtonVisible());
  // One second short of the 25 that were left when the pointer came.
  advance(24, 1);
  EXPECT_FALSE(shown->isClosed());
  advance(1, 0.25);
  // Closed 25 s after leaving, then faded out over 0.75 s.
  EXPECT_TRUE(shown->isClosed());
  EXPECT_EQ(shown->fadeOutDuration(), 0.75);
  // The toast counts as closed as soon as the fade begins, but the callback comes only when the
  // fade has ended. Code that waits for the callback therefore runs 0.75 s later.
  EXPECT_TRUE(closes_.empty());
  advance(0.75, 0.25);
  EXPECT_EQ(closes_, (std::vector<ToastCloseReason>{ToastCloseReason::autoHide}));
}

TEST_F(FocusWindowModelTest, LeavingAfterTheWholeTimeoutWasUsedClosesAtOnce) {
  auto shown = toast(timed(5));
  shown->show(std::nullopt);
  advance(5, 0.5);
  EXPECT_TRUE(shown->isClosed());
  auto second = toast(timed(5));
  second->show(std::nullopt);
  // Hovering from the first moment keeps the whole 5 s, so the toast is still open after 10 s,
  // twice its timeout.
  second->hoverChanged(true);
  EXPECT_EQ(second->remainingAutoHideTime(), 5);
  advance(10, 1);
  EXPECT_FALSE(second->isClosed());
}

TEST_F(FocusWindowModelTest, AToastWithoutTimeoutStaysAndTheCloseButtonClosesItAtOnceOnlyOnce) {
  ToastPresentation presentation;
  presentation.title = "Forgot to resume?";
  auto shown = toast(presentation);
  shown->show(std::nullopt);
  EXPECT_FALSE(shown->isProgressBarVisible());
  advance(600, 10);
  EXPECT_TRUE(closes_.empty());
  shown->pressDismissButton();
  // A second close is ignored: the callback has already run with the button's reason, and no other
  // reason may follow. The button also skips the fade, so the reason is there without any
  // advance() and no fade duration is set.
  shown->close(ToastCloseReason::programmatic);
  EXPECT_EQ(closes_, (std::vector<ToastCloseReason>{ToastCloseReason::dismissButton}));
  EXPECT_FALSE(shown->fadeOutDuration());
}

TEST_F(FocusWindowModelTest, AnActionRunsItsHandlerAndFadesOutOnlyWhenItClosesTheToast) {
  int staying = 0;
  int closing = 0;
  ToastPresentation presentation;
  // The second field says whether pressing the action closes the toast, and the third is an
  // optional hover delay in seconds.
  presentation.actions.push_back({"Stay", false, std::nullopt, [&staying] { ++staying; }});
  presentation.actions.push_back({"Go", true, std::nullopt, [&closing] { ++closing; }});
  auto shown = toast(presentation);
  shown->show(std::nullopt);
  shown->pressAction(0);
  // There is no action 7. An index past the end is ignored and neither runs a handler nor closes
  // the toast.
  shown->pressAction(7);
  EXPECT_EQ(staying, 1);
  EXPECT_FALSE(shown->isClosed());
  shown->pressAction(1);
  EXPECT_EQ(closing, 1);
  // An action fades the toast out in 0.25 s, quicker than the 0.75 s after a timeout.
  EXPECT_EQ(shown->fadeOutDuration(), 0.25);
  advance(0.25, 0.05);
  EXPECT_EQ(closes_, (std::vector<ToastCloseReason>{ToastCloseReason::action}));
}

// The first title is the one shown as soon as the pointer enters, and each later one is read a
// second after the one before.
struct CountdownCase {
  double delay;
  std::vector<std::string> titles;
};

class FocusCountdownTest : public FocusWindowModelTest, public ::testing::WithParamInterface<CountdownCase> {};

TEST_P(FocusCountdownTest, AHoverDelayedButtonCountsDownWholeSecondsBeforeItCanBePressed) {
  int snoozes = 0;
  ToastPresentation presentation;
  presentation.actions.push_back({"Snooze", true, GetParam().delay, [&snoozes] { ++snoozes; }});
  auto shown = toast(presentation);
  shown->show(std::nullopt);
  shown->actionHoverChanged(0, true);
  std::vector<std::string> titles{shown->actionTitle(0)};
  // The press comes before the clock moves, so even in the last round the button is still at 1 and
  // must refuse. A delay of 2.2 s is rounded up and shows 3, 2 and 1 before the title returns.
  for (std::size_t i = 1; i < GetParam().titles.size(); ++i) {
    shown->pressAction(0);
    EXPECT_EQ(snoozes, 0) << "pressed while counting";
    advance(1, 0.5);
    titles.push_back(shown->actionTitle(0));
  }
  EXPECT_EQ(titles, GetParam().titles);
  EXPECT_TRUE(shown->isActionEnabled(0));
  shown->pressAction(0);
  EXPECT_EQ(snoozes, 1);
}

INSTANTIATE_TEST_SUITE_P(Delays, FocusCountdownTest,
                         ::testing::Values(CountdownCase{0.5, {"1", "Snooze"}},
                                           CountdownCase{2.2, {"3", "2", "1", "Snooze"}},
                                           CountdownCase{3, {"3", "2", "1", "Snooze"}}));

TEST_F(FocusWindowModelTest, LeavingAHoverDelayedButtonRestoresItAndEnteringAgainCountsFromTheStart) {
  ToastPresentation presentation;
  presentation.actions.push_back({"Snooze", true, 3.0, [] {}});
  auto shown = toast(presentation);
  shown->show(std::nullopt);
  shown->actionHoverChanged(0, true);
  advance(1, 0.5);
  EXPECT_EQ(shown->actionTitle(0), "2");
  // Leaving gives up the countdown at 2 and brings back the title. The next entry starts from 3
  // again, so short visits cannot add up to the full delay.
  shown->actionHoverChanged(0, false);
  EXPECT_EQ(shown->actionTitle(0), "Snooze");
  EXPECT_TRUE(shown->isActionEnabled(0));
  shown->actionHoverChanged(0, true);
  EXPECT_EQ(shown->actionTitle(0), "3");
  EXPECT_FALSE(shown->isActionEnabled(0));
}

TEST_F(FocusWindowModelTest, TheNewestToastReplacesTheOldOneAtOnceWithoutItsHooks) {
  makeFocus();
  auto& notifications = focus_->notificationsController();
  int hooks = 0;
  auto first = Focus::NotificationsController::sessionCompletedToast();
  first.onDismiss = [&hooks] { ++hooks; };
  first.onAutoHide = [&hooks] { ++hooks; };
  notifications.present(first, std::nullopt);
  // Showing a second toast closes the first with the reason replaced. That is neither a dismissal
  // nor a timeout, so neither of its hooks may run; otherwise a newer message would trigger the
  // old one's follow-up.
  notifications.present(Focus::NotificationsController::blockedAppToast("TextEdit", std::nullopt, {}), std::nullopt);
  ASSERT_EQ(toasts_.size(), 2u);
  EXPECT_EQ(toasts_[0]->closedWith, ToastCloseReason::replaced);
  EXPECT_EQ(hooks, 0);
  EXPECT_EQ(notifications.activeToast(), toasts_[1]);
}

TEST_F(FocusWindowModelTest, ClosingTheTimeIsUpToastByButtonOrTimeoutRequestsCompletion) {
  makeFocus();
  int completions = 0;
  // The co_return makes this lambda a coroutine, so it gives back the Async the callback type asks
  // for although it only counts. The count is read after settle(), once the request has been
  // carried out.
  focus_->callbacks.onCompleteRequested = [&completions]() -> Async<void> {
    ++completions;
    co_return;
  };
  focus_->beginSession(session("s1", 3));
  // The session lasts 3 s, so this uses it up and brings the toast that the rest of the test
  // closes.
  advance(3);
  ASSERT_EQ(toasts_.back()->presentation().title, "Focus session is up.");
  toasts_.back()->close(ToastCloseReason::dismissButton);
  settle();
  EXPECT_EQ(completions, 1);
  EXPECT_FALSE(focus_->notificationsController().activeToast());
}

TEST_F(FocusWindowModelTest, TheFourToastsHaveTheirTextsTimeoutsAndTheGlassSound) {
  auto up = Focus::NotificationsController::timeIsUpToast({});
  EXPECT_EQ(up.message, "You can restart if you need more time, or complete the session.");
  EXPECT_EQ(up.autoHideTimeout, 45);
  auto done = Focus::NotificationsController::sessionCompletedToast();
  EXPECT_EQ(done.message, "You stayed focused.");
  EXPECT_EQ(done.autoHideTimeout, 5);
  auto pause = Focus::NotificationsController::longPauseToast({});
  EXPECT_EQ(pause.title, "Forgot to resume?");
  EXPECT_EQ(pause.message, "You've been paused for 5 minutes.");
  // The other three toasts close by themselves after 45, 5 and 4 s. This one has no timeout, so
  // the reminder stays until it is acted on, closed or replaced.
  EXPECT_FALSE(pause.autoHideTimeout);
  auto blocked = Focus::NotificationsController::blockedAppToast("TextEdit", std::nullopt, {});
  EXPECT_EQ(blocked.title, "TextEdit is Blocked");
  EXPECT_EQ(blocked.message, "Tolvane Focus is blocking TextEdit");
  EXPECT_EQ(blocked.autoHideTimeout, 4);
  EXPECT_EQ(blocked.style, ToastStyle::warning);
}

TEST_F(FocusWindowModelTest, ABlockedAppWithoutNameUsesThisAppAndOffersSnoozeOnlyWithASnoozeDuration) {
  makeFocus();
  auto input = session("s1");
  focus_->beginSession(input);
  // An app with an empty name still needs a readable title, so the same fallback text goes into
  // title and message. The session has no snooze duration yet, hence no actions.
  focus_->showBlockedAppToast(app(40, "", ""));
  EXPECT_EQ(toasts_.back()->presentation().title, "This app is Blocked");
  EXPECT_EQ(toasts_.back()->presentation().message, "Tolvane Focus is blocking This app");
  EXPECT_TRUE(toasts_.back()->presentation().actions.empty());
  focus_->tearDownSession(Focus::TeardownReason::cancelled);
  input.snoozeDuration = 300;
  focus_->beginSession(input);
  focus_->showBlockedAppToast(app(41, "com.apple.TextEdit", "TextEdit"));
  ASSERT_EQ(toasts_.back()->presentation().actions.size(), 1u);
  EXPECT_EQ(toasts_.back()->presentation().actions[0].title, "Snooze");
  // The delay makes the Snooze button count down under the pointer before it can be pressed.
  EXPECT_EQ(toasts_.back()->presentation().actions[0].hoverDelay, 3);
  EXPECT_EQ(toasts_.back()->presentation().icon, "/Applications/com.apple.TextEdit.app/");
  EXPECT_EQ(sounds_.back(), "Glass");
  EXPECT_EQ(glow_->calls.back(), "pulse systemOrange main");
}

TEST_F(FocusWindowModelTest, TheLongPauseReminderComesAfterThreeHundredSecondsAndDismissArmsItAgain) {
  makeFocus();
  focus_->beginSession(session("s1", 1500));
  focus_->pauseSession(std::nullopt);
  // One second before the limit, where nothing may show yet.
  advance(299, 1);
  EXPECT_TRUE(toasts_.empty());
  advance(1, 0.5);
  ASSERT_EQ(toasts_.size(), 1u);
  EXPECT_EQ(toasts_[0]->presentation().title, "Forgot to resume?");
  EXPECT_EQ(glow_->calls.back(), "pulse systemRed main");
  // "Dismiss": shown again 300 s later while the session stays paused.
  toasts_[0]->presentation().actions.at(1).handler();
  toasts_[0]->close(ToastCloseReason::action);
  // Counts from the dismissal, so the second reminder comes 600 s into the pause.
  advance(300, 1);
  ASSERT_EQ(toasts_.size(), 2u);
  // "Resume" resumes.
  toasts_[1]->presentation().actions.at(0).handler();
  EXPECT_TRUE(std::holds_alternative<Focus::Running>(focus_->lifecycle()->phase));
}

TEST_F(FocusWindowModelTest, ResumingBeforeThreeHundredSecondsShowsNoReminder) {
  makeFocus();
  focus_->beginSession(session("s1", 1500));
  focus_->pauseSession(std::nullopt);
  advance(200, 1);
  focus_->resumeSession();
  // The pause began 400 s ago by now, beyond the 300 s limit. No toast means that resuming
  // cancelled the reminder rather than just delaying it.
  advance(200, 1);
  EXPECT_TRUE(toasts_.empty());
}

TEST_F(FocusWindowModelTest, BeginningASessionClosesASessionEndToastButKeepsABlockedAppToast) {
  makeFocus();
  focus_->beginSession(session("s1", 3));
  advance(3);
  ASSERT_EQ(toasts_.size(), 1u);
  // The toast about s1 being up no longer applies once s2 starts, so it is closed by the program
  // and not by the user. A blocked app toast is independent of the session's end and survives the
  // start of s3.
  focus_->beginSession(session("s2"));
  EXPECT_EQ(toasts_[0]->closedWith, ToastCloseReason::programmatic);
  focus_->showBlockedAppToast(app(41, "com.apple.TextEdit", "TextEdit"));
  focus_->beginSession(session("s3"));
  EXPECT_FALSE(toasts_[1]->closedWith);
}

TEST_F(FocusWindowModelTest, APulseFadesInForThreeQuartersOfASecondOutForAsLongThenCloses) {
  auto overlay = std::make_shared<FocusGlowOverlay>(clock_);
  int completions = 0;
  overlay->pulse(FocusColor::systemOrange, focus_testing::screen("main", {{0, 0}, {1728, 1117}}, true),
                 [&completions] { ++completions; });
  EXPECT_TRUE(overlay->isVisible());
  EXPECT_TRUE(overlay->isPulsating());
  EXPECT_TRUE(overlay->hasRoundedCorners());
  EXPECT_EQ(overlay->animations().back(), (FocusGlowOverlay::Animation{0.75, 1, 1}));
  // The pulse owns the overlay until it has faded in. The hide adds no animation, so the count
  // stays at one.
  overlay->hide(1, nullptr);
  EXPECT_EQ(overlay->animations().size(), 1u) << "hide is ignored while pulsing";
  advance(0.75, 0.05);
  // Only the fade in counts as pulsating. The overlay stays visible while it fades out and closes
  // after 1.5 s in all, which is when the completion runs.
  EXPECT_FALSE(overlay->isPulsating());
  EXPECT_EQ(overlay->animations().back(), (FocusGlowOverlay::Animation{0.75, 0, 0}));
  EXPECT_TRUE(overlay->isVisible());
  advance(0.75, 0.05);
  EXPECT_FALSE(overlay->isVisible());
  EXPECT_EQ(completions, 1);
}

TEST_F(FocusWindowModelTest, ASecondPulseDropsTheFirstCompletionAndEndsItsOwnPhaseLater) {
  auto overlay = std::make_shared<FocusGlowOverlay>(clock_);
  int first = 0;
  int second = 0;
  auto main = focus_testing::screen("main", {{0, 0}, {1728, 1117}});
  overlay->pulse(FocusColor::systemOrange, main, [&first] { ++first; });
  advance(0.5, 0.05);
  overlay->pulse(FocusColor::systemGreen, main, [&second] { ++second; });
  EXPECT_EQ(overlay->borderColor(), FocusColor::systemGreen);
  // Now 1 s after the first pulse, whose fade in would have ended at 0.75 s, but only 0.5 s after
  // the second. A timer left over from the first would have ended the phase already.
  advance(0.5, 0.05);
  EXPECT_TRUE(overlay->isPulsating()) << "0.75 s after the second pulse, not the first";
  // Reaches 2.25 s, past the end of the second pulse at 0.5 + 1.5 = 2 s. The first completion is
  // never called, so a caller cannot count on it once another pulse may follow.
  advance(1.25, 0.05);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
}

TEST_F(FocusWindowModelTest, APulseDuringAPendingCloseLeavesThatCloseInPlace) {
  auto overlay = std::make_shared<FocusGlowOverlay>(clock_);
  auto main = focus_testing::screen("main", {{0, 0}, {1728, 1117}});
  overlay->show(FocusColor::systemLightGray, main, 0.25, false);
  // Closes at 1 s. A hide is ignored only when it arrives during a pulse; this one came before the
  // pulse at 0.5 s and stays in force.
  overlay->hide(1, nullptr);
  advance(0.5, 0.05);
  overlay->pulse(FocusColor::systemRed, main, nullptr);
  EXPECT_TRUE(overlay->hasPendingHide());
  advance(0.5, 0.05);
  EXPECT_FALSE(overlay->isVisible()) << "the earlier close fired before the pulse ended";
  // Runs on to 2 s, where the pulse would have ended, to show that its remaining timers do not
  // bring the overlay back.
  advance(1.0, 0.05);
  EXPECT_FALSE(overlay->isVisible());
  EXPECT_FALSE(overlay->isPulsating());
}

TEST_F(FocusWindowModelTest, APulseWithoutAScreenShowsNothingButStillRunsItsTimers) {
  auto overlay = std::make_shared<FocusGlowOverlay>(clock_);
  int completions = 0;
  overlay->pulse(FocusColor::systemRed, std::nullopt, [&completions] { ++completions; });
  EXPECT_FALSE(overlay->isVisible());
  // With no screen to draw on, the completion still comes after the usual 1.5 s, so whoever waits
  // for the pulse is not left hanging.
  advance(1.5, 0.05);
  EXPECT_EQ(completions, 1);
}

TEST_F(FocusWindowModelTest, TheOverlayNamesTheAppOffersItsSnoozeAndFollowsTheWindow) {
  // The key is the process id. This rectangle counts y from the top of the screen, while the
  // overlay's frame counts from the bottom.
  accessibility_->windows[20] = {{100, 50}, {800, 600}};
  auto overlay = std::make_shared<FocusAppOverlay>(
      clock_, accessibility_, [this](const AppKit::NSRunningApplication& covered) -> std::optional<Foundation::CGRect> {
        auto geometry = accessibility_->focusedWindow(covered.processIdentifier);
        if (!geometry) return std::nullopt;
        return Focus::windowFrame(*geometry, {{0, 0}, {1728, 1117}});
      });
  std::vector<double> snoozed;
  overlay->onSnooze = [&snoozed](const AppKit::NSRunningApplication&, double duration) { snoozed.push_back(duration); };
  // Process 21 has no entry in the windows, so there is no frame to cover and show() reports
  // false.
  EXPECT_FALSE(overlay->show(app(21, "com.apple.Notes", "Notes"), 300.0)) << "no readable window";
  ASSERT_TRUE(overlay->show(app(20, "com.apple.TextEdit", "TextEdit"), 300.0));
  EXPECT_EQ(overlay->title(), "TextEdit has been blocked by Tolvane");
  EXPECT_EQ(overlay->snoozeButtonTitle(), "Snooze for 5 minutes");
  // The flip gives y = 1117 - 50 - 600 = 467, while x and the size stay as they are.
  EXPECT_EQ(overlay->frame(), (Foundation::CGRect{{100, 467}, {800, 600}}));
  accessibility_->windows[20] = {{200, 100}, {640, 480}};
  // Calls the observer registered for process 20, as a move of its window would. The overlay reads
  // the window again and lands at y = 1117 - 100 - 480 = 537.
  accessibility_->observers.at(20)();
  EXPECT_EQ(overlay->frame(), (Foundation::CGRect{{200, 537}, {640, 480}}));
  overlay->pressSnooze();
  EXPECT_EQ(snoozed, (std::vector<double>{300}));
  overlay->hide(true);
  // An animated hide keeps the app until the fade is over, so app() is not yet empty right after
  // the call.
  EXPECT_TRUE(overlay->app());
  advance(0.5, 0.05);
  EXPECT_FALSE(overlay->app());
  EXPECT_FALSE(overlay->isVisible());
}

TEST_F(FocusWindowModelTest, WithoutASnoozeDurationTheOverlayHasNoButtonAndSnoozesNothing) {
  accessibility_->windows[20] = {{0, 0}, {100, 100}};
  auto overlay = std::make_shared<FocusAppOverlay>(
      clock_, nullptr, [](const AppKit::NSRunningApplication&) -> std::optional<Foundation::CGRect> {
        return Foundation::CGRect{{0, 0}, {100, 100}};
      });
  int snoozes = 0;
  overlay->onSnooze = [&snoozes](const AppKit::NSRunningApplication&, double) { ++snoozes; };
  AppKit::NSRunningApplication nameless;
  nameless.processIdentifier = 20;
  // Works without accessibility, as the frame comes from the callback alone. No duration means no
  // button title, and pressing snooze then does nothing.
  ASSERT_TRUE(overlay->show(nameless, std::nullopt));
  EXPECT_EQ(overlay->title(), "This app has been blocked by Tolvane");
  EXPECT_FALSE(overlay->snoozeButtonTitle());
  overlay->pressSnooze();
  EXPECT_EQ(snoozes, 0);
  // Showing the overlay again for the same app takes over the new duration. Thirty seconds is less
  // than a full minute, so the label uses words instead of a number.
  ASSERT_TRUE(overlay->show(nameless, 30.0));
  EXPECT_EQ(overlay->snoozeButtonTitle(), "Snooze for Less than a minute");
  // Without animation the app is released at once, with no need to advance the clock.
  overlay->hide(false);
  EXPECT_FALSE(overlay->app());
}

TEST_F(FocusWindowModelTest, ThePillShowsTheRemainingTimeAndABarOfTheElapsedShare) {
  Focus::SessionSnapshot snapshot;
  snapshot.title = "Deep work";
  snapshot.duration = 1500;
  snapshot.elapsedTime = 600;
  snapshot.timeRemaining = 900;
  auto pill = focusStatusPill(snapshot, 22, FocusMenuBarAppearance::aqua);
  ASSERT_TRUE(pill);
  EXPECT_EQ(pill->timeText, "15:00");
  EXPECT_EQ(pill->width, 64);
  EXPECT_EQ(pill->height, 20);
  // The share done is 600 / 1500 = 0.4 of the width without 2 points at each end, which makes 24
  // points.
  EXPECT_DOUBLE_EQ(pill->barWidth, 0.4 * (64 - 4));
  EXPECT_EQ(pill->barAlpha, 0.35);
  snapshot.elapsedTime = 0;
  snapshot.timeRemaining = 1500;
  // At the very start the bar does not vanish but keeps a minimum width of 2.
  EXPECT_EQ(focusStatusPill(snapshot, 22, FocusMenuBarAppearance::aqua)->barWidth, 2);
  snapshot.duration = 7200;
  snapshot.timeRemaining = 3900;
  // 3900 s reads as hours and minutes, 01:05, while the 180 s of the pause below read as minutes
  // and seconds, 03:00, with the same session duration.
  EXPECT_EQ(focusStatusPill(snapshot, 22, FocusMenuBarAppearance::aqua)->timeText, "01:05");
  snapshot.state = Focus::SessionState::paused;
  snapshot.pauseTimeRemaining = 180;
  auto paused = focusStatusPill(snapshot, 22, FocusMenuBarAppearance::vibrantDark);
  EXPECT_EQ(paused->timeText, "03:00");
  EXPECT_TRUE(paused->paused);
  EXPECT_TRUE(paused->drawsBorder);
  EXPECT_EQ(paused->barAlpha, 0.15);
  snapshot.pauseTimeRemaining.reset();
  // A pause without an end has no time of its own, so the pill goes back to the session's
  // remaining 3900 s.
  EXPECT_EQ(focusStatusPill(snapshot, 22, FocusMenuBarAppearance::darkAqua)->timeText, "01:05");
  snapshot.timeRemaining.reset();
  // Without any time to show there is no pill at all, and callers have to check for that before
  // they use it.
  EXPECT_FALSE(focusStatusPill(snapshot, 22, FocusMenuBarAppearance::aqua));
}

TEST_F(FocusWindowModelTest, TheStatusMenuOffersTheFourPausesAndIndefinitelyAndSwapsPauseAndResume) {
  FocusStatusItemController item;
  std::vector<std::string> pauses;
  item.onPause = [&pauses](std::optional<double> seconds) {
    pauses.push_back(seconds ? std::to_string(static_cast<int>(*seconds)) : std::string("none"));
  };
  const auto& pause = item.menu().at(2);
  EXPECT_EQ(pause.title, "Pause");
  // The empty last entry stands for a pause without an end. It is passed on to onPause unchanged,
  // which the recorder below writes as none.
  EXPECT_EQ(pause.pauseDurations, (std::vector<std::optional<double>>{60.0, 120.0, 300.0, 600.0, std::nullopt}));
  std::vector<std::string> titles;
  for (const auto& seconds : pause.pauseDurations) {
    titles.push_back(seconds ? Focus::formattedDuration(*seconds) : std::string("Indefinitely"));
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"1 minute", "2 minutes", "5 minutes", "10 minutes", "Indefinitely"}));
  item.selectPauseDuration(pause.pauseDurations[2]);
  item.selectPauseDuration(pause.pauseDurations[4]);
  EXPECT_EQ(pauses, (std::vector<std::string>{"300", "none"}));
  Focus::SessionSnapshot snapshot;
  snapshot.title = "Deep work";
  snapshot.state = Focus::SessionState::paused;
  item.update(snapshot);
  // Entries 2 and 3 are both always in the menu and only trade visibility, so the positions used
  // here stay valid in either state.
  EXPECT_TRUE(item.menu().at(2).isHidden);
  EXPECT_FALSE(item.menu().at(3).isHidden);
  // This snapshot has no duration or remaining time, so the item shows the icon instead of a pill
  // and sets no fixed length.
  EXPECT_EQ(item.imageName(), "icons/target-16");
  EXPECT_FALSE(item.length());
  EXPECT_EQ(item.headerHeight(), 34);
  snapshot.state = Focus::SessionState::idle;
  snapshot.duration = 1500;
  snapshot.timeRemaining = 1500;
  item.update(snapshot);
  EXPECT_FALSE(item.menu().at(2).isHidden);
  EXPECT_TRUE(item.menu().at(3).isHidden);
  // With a time to show, the item is 66 wide, two more than the pill of 64 in the test above. The
  // header grows from 34 to 50 and has a subtitle.
  EXPECT_EQ(item.length(), 66);
  EXPECT_EQ(item.headerSubtitle(), "25 minutes");
  EXPECT_EQ(item.headerHeight(), 50);
}

// The pill as drawn: probes of its pixels (top row first in the image).
std::uint8_t pillAlpha(const CoreGraphics::CGImage& image, std::int64_t x, std::int64_t y) {
  // Here y counts up from the bottom edge, so y 0 reads row 19 of an image 20 rows high.
  return image.alphaAt(x, image.height() - 1 - y);
}

TEST_F(FocusWindowModelTest, ThePillIsDrawnWithItsBarItsTimeAndTheBorderOfVibrantAppearances) {
  Focus::SessionSnapshot snapshot;
  snapshot.title = "Deep work";
  snapshot.duration = 1500;
  snapshot.elapsedTime = 600;
  snapshot.timeRemaining = 900;
  auto pill = focusStatusPill(snapshot, 22, FocusMenuBarAppearance::aqua);
  auto image = focusStatusPillImage(*pill);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width(), 64);
  EXPECT_EQ(image->height(), 20);
  // The bar (green at 0.35) left of the text; nothing on the edge without a border.
  EXPECT_NEAR(pillAlpha(*image, 4, 10), 89, 2);
  EXPECT_EQ(pillAlpha(*image, 32, 0), 0);
  // The time text (tertiary label colour, alpha 0.26) past the bar's end
  // at x 26, and the ellipsis after it.
  auto inkIn = [&image](std::int64_t from, std::int64_t to) {
    // Counts the columns holding at least one pixel above alpha 20, and leaves a column at its
    // first hit. Text at 0.26 gives about 66 of 255, well over that limit.
    std::int64_t columns = 0;
    for (std::int64_t x = from; x < to; ++x) {
      for (std::int64_t y = 0; y < image->height(); ++y) {
        if (pillAlpha(*image, x, y) > 20) {
          ++columns;
          break;
        }
      }
    }
    return columns;
  };
  // Starts at 27 because the bar, at alpha 89, would count as ink too.
  EXPECT_GT(inkIn(27, 40), 5);
  EXPECT_GT(inkIn(44, 64), 3);
  // The 2 points before the bar stay empty.
  EXPECT_EQ(inkIn(0, 2), 0);
  // At 0 elapsed the bar is 2 points wide: nothing at x 4.
  snapshot.elapsedTime = 0;
  snapshot.timeRemaining = 1500;
  EXPECT_EQ(pillAlpha(*focusStatusPillImage(*focusStatusPill(snapshot, 22, FocusMenuBarAppearance::aqua)), 4, 10), 0);
  // A vibrant menu bar draws the border.
  auto vibrant = focusStatusPillImage(*focusStatusPill(snapshot, 22, FocusMenuBarAppearance::vibrantLight));
  // The same point on the edge was fully clear for aqua, so what is found here can only be the
  // border.
  EXPECT_GT(pillAlpha(*vibrant, 32, 0), 100);
}

TEST_F(FocusWindowModelTest, AnAppearanceChangeRedrawsThePillOnlyOnceItSettlesOnAnotherMatch) {
  auto item = std::make_shared<FocusStatusItemController>(FocusMenuBarAppearance::aqua, nullptr, clock_);
  Focus::SessionSnapshot snapshot;
  snapshot.title = "Deep work";
  snapshot.duration = 1500;
  snapshot.elapsedTime = 600;
  snapshot.timeRemaining = 900;
  item->update(snapshot);
  EXPECT_EQ(item->pillDraws(), 1u);
  // Dark and back within 0.1 s: nothing is drawn.
  item->appearanceChanged(FocusMenuBarAppearance::darkAqua);
  advance(0.05);
  item->appearanceChanged(FocusMenuBarAppearance::aqua);
  // Far longer than the 0.1 s wait, so the change has settled. The count stays at one because the
  // result equals what is already drawn, not because the time was too short.
  advance(0.5);
  EXPECT_EQ(item->pillDraws(), 1u);
  EXPECT_EQ(item->appearance(), FocusMenuBarAppearance::aqua);
  // Dark for good: drawn once, 0.1 s after the last change.
  item->appearanceChanged(FocusMenuBarAppearance::darkAqua);
  advance(0.05);
  EXPECT_EQ(item->pillDraws(), 1u);
  advance(0.05);
  EXPECT_EQ(item->pillDraws(), 2u);
  EXPECT_EQ(item->appearance(), FocusMenuBarAppearance::darkAqua);
  EXPECT_EQ(item->pill()->barAlpha, 0.22);
  // A settled change while the target icon shows draws nothing.
  snapshot.duration.reset();
  // Without a duration the pill gives way to the icon, and the later appearance change has nothing
  // to redraw.
  item->update(snapshot);
  item->appearanceChanged(FocusMenuBarAppearance::vibrantDark);
  advance(0.2);
  EXPECT_EQ(item->pillDraws(), 2u);
  EXPECT_FALSE(item->pillImage());
  item->remove();
}

TEST(FocusMenuBarAppearanceTest, TheBestMatchOfANamedAppearance) {
  EXPECT_EQ(focusMenuBarAppearance("NSAppearanceNameAqua"), FocusMenuBarAppearance::aqua);
  EXPECT_EQ(focusMenuBarAppearance("NSAppearanceNameDarkAqua"), FocusMenuBarAppearance::darkAqua);
  EXPECT_EQ(focusMenuBarAppearance("NSAppearanceNameVibrantLight"), FocusMenuBarAppearance::vibrantLight);
  EXPECT_EQ(focusMenuBarAppearance("NSAppearanceNameVibrantDark"), FocusMenuBarAppearance::vibrantDark);
  // A name that merely ends in Aqua is not taken for aqua; a name outside the four above counts as
  // other.
  EXPECT_EQ(focusMenuBarAppearance("NSAppearanceNameAccessibilityHighContrastAqua"), FocusMenuBarAppearance::other);
}

}  // namespace
}  // namespace tolvane

namespace tolvane {
namespace {

TEST(FocusStatusItemPositionKeeperTest, ADeletedPositionComesBackWhileTheKeeperLives) {
  auto defaults = Foundation::NSUserDefaults::suite("com.tolvane-m.focus-tests", "positions");
  ASSERT_TRUE(defaults);
  const std::string key(FocusStatusItemController::kPositionKey);
  defaults->setObject(CoreFoundation::PropertyList(CoreFoundation::Number::float64(412.0)), key);
  {
    FocusStatusItemPositionKeeper keeper(defaults, key);
    // Written while the keeper is alive, so it has to follow later changes. Had it kept only the
    // value present at its creation, the deletion below would bring back 412 instead of 380.
    defaults->setObject(CoreFoundation::PropertyList(CoreFoundation::Number::float64(380.0)), key);
    defaults->removeObjectForKey(key);
    // The value is back by the time the removal returns, with no clock or settling in between.
    auto restored = defaults->objectForKey(key);
    ASSERT_TRUE(restored);
    EXPECT_EQ(*restored, CoreFoundation::PropertyList(CoreFoundation::Number::float64(380.0)));
  }
  // The keeper was destroyed at the end of the block, so this deletion is final. It also leaves
  // the key empty for the next run.
  defaults->removeObjectForKey(key);
  EXPECT_FALSE(defaults->objectForKey(key)) << "nothing comes back once the keeper is gone";
}

}  // namespace
}  // namespace tolvane
