// The launcher's web-content reset over the test desktop: when it is
// scheduled, what blocks it, how a window coming up cancels it before and
// during the replacement's readiness wait, the restore after a time-out,
// the swap with the old content process ended (or the old window closed
// when that fails), and the end of deferred releases scheduling it.
#include "TolvaneDesktopApp/WebViewWindows/Application+Windows.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSWindow.hpp"
#include "MainWindowTestSupport.hpp"
#include "PageWindowTestSupport.hpp"
#include "TolvaneDesktopApp/WebViewHost/NSWindow+WebHost.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewController.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "WebKit/WKWebView.hpp"

namespace tolvane::testing {
namespace {

using namespace std::chrono_literals;
using WebViewWindows::ApplicationWindows;

// The tests count these texts as they stand, so a reworded log line turns an expected 1 into 0,
// while an expected 0 would go on passing. Each text is therefore expected once in at least one
// test.
constexpr const char* kResetCanceledText =
    "Main window state reset was canceled while waiting for replacement readiness. Restoring previous state...";
constexpr const char* kResetTimedOutText =
    "Main window state reset timed out while waiting for replacement readiness. Restoring previous state...";
constexpr const char* kResetRestoredText = "Previous main window state successfully restored";
constexpr const char* kResetKillFallbackText =
    "Failed to terminate the web content process of the main window during sanity refresh. Falling back to regular "
    "closing.";

// A window of the platform's status bar, which never blocks a reset.
class ResetStatusBarWindow final : public AppKit::NSWindow {
 public:
  using AppKit::NSWindow::NSWindow;
  // The shown status bar window and the plain window of the blocking test differ in class name and
  // frame alone, and this name is what keeps the first from counting as an auxiliary window.
  std::string className() const override { return "NSStatusBarWindow"; }
};

class ApplicationWindowsResetTests : public PageWindowFixture {
 protected:
  ApplicationWindowsResetTests() {
    defaults_.setValue(Defaults::Key<bool>("tolvane_OnboardingCompleted"), std::optional<bool>(true));
    screens().setOcclusionPolicy({SimulatedDesktop::OcclusionPolicy::Kind::immediate});
  }
  // The private-API switches are shared by the whole process. The test that takes the kill
  // selector away relies on this to put it back, or later tests would find it missing too.
  ~ApplicationWindowsResetTests() override {
    onMain([] { WebKit::privateApi().restoreDefaults(); });
  }

  void makeController() {
    window_ = makeWindow(true);
    window_->setPresentationMode(MainWindow::PresentationMode::primaryScreen);
    ApplicationWindows::Dependencies dependencies;
    dependencies.clock = time().continuous();
    dependencies.defaults = defaults_;
    dependencies.requests = requests_;
    dependencies.suspending = time().suspending();
    dependencies.placeholders = placeholders_;
    dependencies.pageRequests = pageRequests_;
    // Records the window it is handed and ends at once, so the swap never waits for a page here.
    // An empty list after a reset therefore means that no replacement took the launcher's place.
    dependencies.syncMainPageState = [this](std::shared_ptr<MainWindow> window) -> Async<void> {
      synced_.push_back(window);
      co_return;
    };
    controller_ = onMain([&dependencies] { return ApplicationWindows::make(std::move(dependencies)); });
    onMain([this] { controller_->setMain(window_); });
  }
  void setCacheMode(std::optional<std::string> mode) {
    defaults_.setValue(Defaults::Key<std::string>("tolvane_WindowCacheMode_v2"), mode);
  }
  void schedule() {
    onMain([this] { controller_->scheduleWebContentProcessResetIfNeeded(); });
  }
  // A cancelled task may still be stored in the controller, so both conditions are needed: a reset
  // counts as pending only while its task exists and has not been cancelled.
  bool hasResetTask() {
    return onMain([this] {
      const auto& task = controller_->resetMainWindowStateTask();
      return task.has_value() && !task->isCancelled();
    });
  }
  bool idle() {
    return onMain([this] { return controller_->hasNoAuxiliaryWindows(); });
  }
  // The open is started and left running, because the window whose page must become ready exists
  // only once the open is under way. The task is waited for only after the page has been moved on.
  void openPage(FrontendIdentifier page) {
    auto task = MainActor::startTask([this, page]() -> Async<void> {
      auto opening = controller_->open(page, {});
      co_await std::move(opening);
    });
    runUntilIdle();
    onMain([this, page] {
      // Page windows and the notes panel alike host their page.
      auto window = std::dynamic_pointer_cast<NSWindow::WebHost>(controller_->window(page));
      // A window kept hidden comes back with its page already ready, so the state is advanced only
      // when it is not there yet.
      if (window && window->webView()->loadState() != WebView::LoadState::ready)
        window->webView()->advanceLoadState(WebView::LoadState::ready);
    });
    runUntilDone(task, 3s);
    runUntilIdle();
  }
  void closePage(FrontendIdentifier page) {
    auto task = MainActor::startTask([this, page]() -> Async<void> {
      auto closing = controller_->close(page);
      co_await std::move(closing);
    });
    runUntilDone(task, 3s);
    runUntilIdle();
  }
  // The launcher the controller holds now.
  std::shared_ptr<MainWindow> launcher() {
    return onMain([this] { return controller_->mainWindow(); });
  }
  std::shared_ptr<MainWindow> replacement() {
    return onMain([this] { return controller_->replacementMainWindow(); });
  }
  SharedWebProcessPool::Pool currentPool() {
    return onMain([] { return WebViewController::sharedWebProcessPool(); });
  }
  // Runs the scheduled reset to its readiness wait.
  void reachTheReadinessWait() {
    // The reset starts about 5 s after it is scheduled, so these 5 s end just as the replacement
    // exists and its page is still loading. From here a caller makes the page ready, opens a
    // window or lets the time run out.
    schedule();
    runFor(5s);
    ASSERT_EQ(count("Resetting main window state"), 1U);
    ASSERT_TRUE(replacement());
  }

  std::shared_ptr<PlaceholderSteps> placeholders_ = std::make_shared<PlaceholderSteps>();
  Defaults defaults_ = *Defaults::suite("application-windows-reset");
  std::shared_ptr<RecordingWindowRequests> requests_ = std::make_shared<RecordingWindowRequests>();
  std::shared_ptr<MainWindow> window_;
  std::shared_ptr<ApplicationWindows> controller_;
  std::vector<std::shared_ptr<MainWindow>> synced_;
};

// Only "auto" schedules; any other mode (or none) only cancels a pending
// reset.
TEST_F(ApplicationWindowsResetTests, onlyTheAutoModeSchedulesAndEveryOtherModeOnlyCancels) {
  makeController();
  // The last entry shows that the mode is compared with its case: "Auto" cancels just as
  // "no-cache" does. Each of the four passes schedules once under "auto", which gives the 4
  // schedule lines counted at the end.
  for (const auto& mode : std::vector<std::optional<std::string>>{std::nullopt, "no-cache", "always-cached", "Auto"}) {
    setCacheMode("auto");
    schedule();
    ASSERT_TRUE(hasResetTask());
    // The handle is copied before the second call, so the cancellation can be checked on this very
    // task even if the controller has let go of it by then.
    auto pending = onMain([this] { return *controller_->resetMainWindowStateTask(); });
    setCacheMode(mode);
    schedule();
    EXPECT_TRUE(pending.isCancelled()) << mode.value_or("none");
    EXPECT_FALSE(hasResetTask()) << mode.value_or("none");
  }
  // Twice the delay of about 5 s, so a pending reset that had survived its cancellation would have
  // started by now.
  runFor(10s);
  EXPECT_EQ(count("Resetting main window state"), 0U);
  EXPECT_EQ(count("Schedule main window state reset"), 4U);
}

TEST_F(ApplicationWindowsResetTests, aHiddenSettingsWindowBlocksAHiddenNotesPanelOrAStatusBarWindowDoesNot) {
  makeController();
  setCacheMode("auto");
  // Without the cache a closed settings window is dropped, and the last part of this test needs
  // one that is hidden but still held. The notes panel is kept by the "auto" mode instead.
  onMain([this] { controller_->setCachingWindows(true); });
  EXPECT_TRUE(idle());

  openPage(FrontendIdentifier::notes);
  EXPECT_FALSE(idle());  // shown
  closePage(FrontendIdentifier::notes);
  ASSERT_TRUE(onMain([this] { return controller_->window(FrontendIdentifier::notes) != nullptr; }));
  EXPECT_TRUE(idle());  // kept hidden

  auto statusBar = onMain([] {
    auto window = std::make_shared<ResetStatusBarWindow>(Foundation::CGRect{{0, 950}, {30, 24}});
    window->orderFrontRegardless();
    return window;
  });
  EXPECT_TRUE(idle());
  auto plain = onMain([] {
    auto window = std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{100, 100}, {200, 100}});
    window->orderFrontRegardless();
    return window;
  });
  EXPECT_FALSE(idle());
  onMain([&plain] { plain->setAlphaValue(0); });
  EXPECT_TRUE(idle());  // visible, but covering nothing

  openPage(FrontendIdentifier::settings);
  closePage(FrontendIdentifier::settings);
  ASSERT_TRUE(onMain([this] { return controller_->window(FrontendIdentifier::settings) != nullptr; }));
  EXPECT_FALSE(idle());  // hidden, but a page window
  schedule();
  EXPECT_FALSE(hasResetTask());
  onMain([&] {
    statusBar->close();
    plain->close();
  });
}

TEST_F(ApplicationWindowsResetTests, aWindowOpenedInTheDelayCancelsTheResetBeforeItStarts) {
  makeController();
  setCacheMode("auto");
  schedule();
  // 3 s lie inside the delay of about 5 s, so the reset is still pending when the window opens.
  // The 10 s that follow go well past the moment it would have started.
  runFor(3s);
  openPage(FrontendIdentifier::feedback);
  EXPECT_FALSE(hasResetTask());
  runFor(10s);
  EXPECT_EQ(count("Resetting main window state"), 0U);
  EXPECT_EQ(launcher(), window_);
}

TEST_F(ApplicationWindowsResetTests, aWindowOpenedDuringTheReadinessWaitRestoresThePreviousState) {
  makeController();
  setCacheMode("auto");
  // Taken before the reset, which installs a pool of its own for the replacement's page. Comparing
  // with it afterwards shows that a cancelled reset puts back the old pool and not just the old
  // window.
  auto pool = currentPool();
  reachTheReadinessWait();
  auto copy = replacement();
  EXPECT_NE(currentPool(), pool);  // the copy's page runs in a fresh pool
  onMain([this] { controller_->setCachingWindows(true); });
  openPage(FrontendIdentifier::settings);
  EXPECT_EQ(count(kResetCanceledText), 1U);
  EXPECT_EQ(count(kResetRestoredText), 1U);
  EXPECT_EQ(replacement(), nullptr);
  EXPECT_EQ(launcher(), window_);
  EXPECT_EQ(currentPool(), pool);
  onMain([&copy] {
    EXPECT_EQ(copy->webView()->loadState(), WebView::LoadState::starting);
    // The cancelled wait must not leave its waiter on the replacement's page, which this test
    // still holds and which never became ready.
    EXPECT_EQ(copy->webView()->loadStateWaiterCount(), 0U);
  });
  EXPECT_TRUE(synced_.empty());
}

// The readiness wait allows 30 s, the reset only 5.
TEST_F(ApplicationWindowsResetTests, aReplacementNotReadyWithinFiveSecondsIsRestoredWithTheTimedOutText) {
  makeController();
  setCacheMode("auto");
  auto pool = currentPool();
  reachTheReadinessWait();
  // The wait began about 5 s after scheduling, so it has lasted 4.9 s here and 5.1 s after the
  // next step. The two checks pin the limit between those values.
  runFor(4900ms);
  EXPECT_EQ(count(kResetTimedOutText), 0U);
  runFor(200ms);
  EXPECT_EQ(count(kResetTimedOutText), 1U);
  EXPECT_EQ(count(kResetRestoredText), 1U);
  EXPECT_EQ(replacement(), nullptr);
  EXPECT_EQ(launcher(), window_);
  EXPECT_EQ(currentPool(), pool);
}

TEST_F(ApplicationWindowsResetTests, aReadyReplacementTakesTheLaunchersPlaceAndTheOldContentProcessEnds) {
  makeController();
  setCacheMode("auto");
  reachTheReadinessWait();
  auto copy = replacement();
  onMain([this, &copy] {
    EXPECT_TRUE(controller_->isReplacementMainWebView(*copy->webViewController()));
    EXPECT_FALSE(controller_->isReplacementMainWebView(*window_->webViewController()));
    copy->webView()->advanceLoadState(WebView::LoadState::ready);
  });
  runFor(5s);  // the priming of the new launcher's page ends within it
  EXPECT_EQ(launcher(), copy);
  EXPECT_EQ(replacement(), nullptr);
  ASSERT_EQ(synced_.size(), 1U);
  EXPECT_EQ(synced_.front(), copy);
  onMain([this] {
    EXPECT_FALSE(window_->isVisible());
    EXPECT_EQ(window_->alphaValue(), 0);
    EXPECT_EQ(controller_->window(FrontendIdentifier::main), controller_->mainWindow());
    // A closed window has the number -1, as the fallback test shows. Any other number means the
    // old window was hidden and its content process ended without the window being closed.
    EXPECT_NE(window_->windowNumber(), -1);  // ended, not closed
  });
  // The old page's process ended as the reset expected, not as a crash.
  EXPECT_EQ(count("Process terminated by the main window reset task"), 1U);
  EXPECT_EQ(count("WebView content process terminated, reloading..."), 0U);
  EXPECT_EQ(count(kResetKillFallbackText), 0U);
}

TEST_F(ApplicationWindowsResetTests, aFailingKillFallsBackToClosingTheOldWindow) {
  makeController();
  setCacheMode("auto");
  // With the selector reported as absent the kill cannot succeed, which leads the reset to the
  // fallback. The replacement has already become the launcher's successor, so the old window is
  // what remains to be closed.
  onMain([] { WebKit::privateApi().setPresent("-[WKWebView _killWebContentProcessAndResetState]", false); });
  reachTheReadinessWait();
  auto copy = replacement();
  onMain([&copy] { copy->webView()->advanceLoadState(WebView::LoadState::ready); });
  runFor(5s);
  EXPECT_EQ(launcher(), copy);
  EXPECT_EQ(count(kResetKillFallbackText), 1U);
  onMain([this] {
    // The old page no longer expects its process to end, since that announcement belonged to the
    // kill that failed.
    EXPECT_FALSE(window_->webView()->expectsContentProcessTermination());
    EXPECT_EQ(window_->windowNumber(), -1);  // closed
  });
}

TEST_F(ApplicationWindowsResetTests, twoDeferredReleasesScheduleOneResetAfterTheSecond) {
  makeController();
  setCacheMode("auto");
  openPage(FrontendIdentifier::ai);
  openPage(FrontendIdentifier::notes);
  closePage(FrontendIdentifier::ai);
  runFor(100s);
  closePage(FrontendIdentifier::notes);
  // Releases come 300 s after a close. Counted from the chat's close, the panel closes at 100 s
  // and this step ends at 301 s: the chat's release is over, the panel's is due at 400 s.
  runFor(201s);  // the AI chat's release ended; the notes panel's is pending
  EXPECT_EQ(onMain([this] { return controller_->window(FrontendIdentifier::ai); }), nullptr);
  EXPECT_FALSE(hasResetTask());
  EXPECT_EQ(count("Schedule main window state reset"), 0U);
  // This reaches 401 s, about 1 s after the panel's release. The reset is scheduled by then but
  // still within its delay, so its task is found pending.
  runFor(100s);
  EXPECT_TRUE(hasResetTask());
  EXPECT_EQ(count("Schedule main window state reset"), 1U);
}

}  // namespace
}  // namespace tolvane::testing
