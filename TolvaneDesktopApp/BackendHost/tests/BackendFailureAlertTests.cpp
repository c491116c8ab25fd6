// The failure alert and the restart decision: its texts, Quit, and the
// restart that fails or returns while the application still runs.
#include "TolvaneDesktopApp/BackendHost/NodeBackend+FailureAlert.hpp"

#include <gtest/gtest.h>
#include <tolvane_host/tolvane_host.h>

#include <atomic>
#include <mutex>

#include "AppKitTesting/ScriptedAlertPresenter.hpp"
#include "BackendHostTesting.hpp"
#include "TolvaneDesktopApp/BackendHost/NodeBackend.hpp"
#include "TolvaneKitTesting/MainActorLoop.hpp"

namespace tolvane {
namespace {

using AppKit::NSAlertFirstButtonReturn;
using AppKit::NSAlertSecondButtonReturn;
using testing::RecordedLog;
using testing::RecordingTermination;

// The complete line, category prefix included, because count() compares whole lines. It is
// expected both when the restart throws and when it merely returns.
constexpr const char* kRestartFailed = "[macos-app] Failed to restart application, terminating";

// A presenter that records each alert together with the log lines written
// before it was shown, and answers as scripted.
class SnapshottingPresenter final : public AppKit::AlertPresenter {
 public:
  // The log is held by reference, so it has to outlive the presenter. The same answer is given to
  // every alert.
  SnapshottingPresenter(const RecordedLog& log, AppKit::NSModalResponse answer) : log_(log), answer_(answer) {}

  AppKit::NSModalResponse runModal(const AppKit::NSAlert& alert) override {
    std::lock_guard lock(mutex_);
    shown_.push_back(alert);
    // Overwritten at each alert, so with several alerts it holds the lines from before the last
    // one.
    linesBefore_ = log_.lines();
    return answer_;
  }
  std::vector<AppKit::NSAlert> shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  std::vector<std::string> linesBefore() const {
    std::lock_guard lock(mutex_);
    return linesBefore_;
  }

 private:
  const RecordedLog& log_;
  AppKit::NSModalResponse answer_;
  mutable std::mutex mutex_;
  std::vector<AppKit::NSAlert> shown_;
  std::vector<std::string> linesBefore_;
};

// Drives BackendFailureAlert with a scripted user: the presenter supplies the button, restarts_
// counts the restarts tried, termination_ the requests to end, and log_ shows whether a failure
// was recorded.
class BackendFailureAlertTest : public ::testing::Test {
 protected:
  BackendFailureAlertTest() { AppKit::NSAlert::installPresenter(presenter_); }
  // Takes out whichever presenter is installed, including one that a test put in the place of
  // presenter_, so none reaches the next test.
  ~BackendFailureAlertTest() override { AppKit::NSAlert::installPresenter(nullptr); }

  // Waits until the handler has finished on the main actor loop, so the counters can be read as
  // soon as this returns.
  void handle(const BackendFailureAlert& alert, bool duringStartup) {
    testing::runBlocking([alert, duringStartup] { return alert.handleUnrecoverableFailure(duringStartup); },
                         loop_.executor());
  }

  std::size_t count(const std::string& line) const {
    auto lines = log_.lines();
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
  }

  // A restart that counts its calls and then does `then`.
  BackendFailureAlert::Restart restart(std::function<void()> then) {
    // Counts before calling then, so an attempt is recorded even if then throws. The counter is
    // captured as a shared pointer, not through this. A coroutine lambda's captures live in the
    // closure, so the closure has to exist until the coroutine ends.
    return [calls = restarts_, then = std::move(then)]() -> Async<void> {
      calls->fetch_add(1);
      then();
      co_return;
    };
  }

  RecordedLog log_;
  testing::MainActorLoop loop_;
  std::shared_ptr<AppKit::testing::ScriptedAlertPresenter> presenter_ =
      std::make_shared<AppKit::testing::ScriptedAlertPresenter>();
  std::shared_ptr<RecordingTermination> termination_ = std::make_shared<RecordingTermination>();
  std::shared_ptr<std::atomic<int>> restarts_ = std::make_shared<std::atomic<int>>(0);
};

TEST_F(BackendFailureAlertTest, TheAlertNamesTheFailureAndQuitTerminatesNormally) {
  BackendFailureAlert alert(restart([] {}), termination_);
  // Set as the default because two alerts follow; answerNext in the other tests scripts just one.
  presenter_->setDefaultAnswer(NSAlertSecondButtonReturn);

  handle(alert, true);
  handle(alert, false);

  auto shown = presenter_->shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].messageText, "Tolvane failed to start.");
  EXPECT_EQ(shown[1].messageText, "Tolvane crashed unexpectedly and failed to restart.");
  for (const auto& each : shown) {
    // The order is part of the behaviour: the first button's answer means Restart and the second
    // Quit, so swapping the titles would swap the actions.
    EXPECT_EQ(each.buttons, (std::vector<std::string>{"Restart", "Quit"}));
    EXPECT_TRUE(each.informativeText.empty());
    EXPECT_EQ(each.icon, std::nullopt);
  }
  EXPECT_EQ(termination_->requests(), 2);
  EXPECT_EQ(restarts_->load(), 0);
  EXPECT_EQ(count(kRestartFailed), 0u);
}

TEST_F(BackendFailureAlertTest, ARestartThatFailsIsRecordedThenTheApplicationTerminates) {
  BackendFailureAlert alert(
      [calls = restarts_]() -> Async<void> {
        calls->fetch_add(1);
        throw std::runtime_error("the updater agent cannot be reached");
        // Never reached, but it makes the lambda a coroutine, so the error is thrown when the
        // restart is awaited and not at the plain call.
        co_return;
      },
      termination_);
  presenter_->answerNext(NSAlertFirstButtonReturn);

  handle(alert, false);

  // handle() has returned normally by now, so the restart's error was dealt with inside the
  // handler.
  EXPECT_EQ(restarts_->load(), 1);
  EXPECT_EQ(count(kRestartFailed), 1u);
  EXPECT_EQ(termination_->requests(), 1);
  EXPECT_EQ(presenter_->shown().size(), 1u);
}

TEST_F(BackendFailureAlertTest, ARestartThatReturnsWhileTheApplicationRunsEndsItToo) {
  // This restart succeeds without asking for termination. Coming back with the application still
  // running counts as a failure: the line is logged and the handler terminates by itself.
  BackendFailureAlert alert(restart([] {}), termination_);
  presenter_->answerNext(NSAlertFirstButtonReturn);

  handle(alert, true);

  EXPECT_EQ(restarts_->load(), 1);
  EXPECT_EQ(count(kRestartFailed), 1u);
  EXPECT_EQ(termination_->requests(), 1);
}

TEST_F(BackendFailureAlertTest, ARestartThatStartedTerminationIsDone) {
  // Here the restart requests the termination. The total has to stay at 1, so the handler must
  // notice that it has begun and neither log a failure nor ask again.
  BackendFailureAlert alert(restart([termination = termination_] { termination->terminate(); }), termination_);
  presenter_->answerNext(NSAlertFirstButtonReturn);

  handle(alert, true);

  EXPECT_EQ(restarts_->load(), 1);
  EXPECT_EQ(count(kRestartFailed), 0u);
  EXPECT_EQ(termination_->requests(), 1);
}

TEST_F(BackendFailureAlertTest, AnyOtherAnswerDoesNothing) {
  BackendFailureAlert alert(restart([] {}), termination_);
  // The alert has two buttons, so this answer matches neither and must lead to no action.
  presenter_->answerNext(AppKit::NSAlertThirdButtonReturn);
  handle(alert, true);
  EXPECT_EQ(restarts_->load(), 0);
  EXPECT_EQ(termination_->requests(), 0);
}

TEST_F(BackendFailureAlertTest, AStartFailureIsRecordedBeforeTheAlertAndQuitEndsTheApplication) {
  auto presenter = std::make_shared<SnapshottingPresenter>(log_, NSAlertSecondButtonReturn);
  // Takes the place of the fixture's presenter, since this test has to know what had been logged
  // when the alert came up.
  AppKit::NSAlert::installPresenter(presenter);
  testing::TemporaryFolder folder{"failure-alert"};
  NodeBackend::Dependencies dependencies;
  dependencies.locations = NodeBackendLocations{folder / "data", TOLVANE_RESOURCE_BUNDLE};
  dependencies.databasePassphrase = []() -> Async<std::string> {
    // Makes start() fail early, through a dependency of the backend. The co_return below is
    // unreachable and only makes the lambda a coroutine.
    throw std::runtime_error("the keychain is locked");
    co_return "";
  };
  dependencies.signatureSecret = std::string(64, 'a');
  dependencies.environment = minimalBackendEnvironmentProvider();
  dependencies.flags = DeveloperFeatureFlags{};
  dependencies.handleUnrecoverableFailure = BackendFailureAlert(restart([] {}), termination_).handler();
  {
    auto backend = std::make_shared<NodeBackend>(std::move(dependencies), std::nullopt);
    // The original error still reaches the caller of start(), in addition to the alert. The
    // enclosing block then drops the test's hold on the backend before the wait for the host to
    // become idle.
    EXPECT_THROW(testing::runBlocking([backend] { return backend->start(); }, loop_.executor()), std::runtime_error);
  }
  tolvane_host_testing_wait_idle(60);

  auto shown = presenter->shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].messageText, "Tolvane failed to start.");
  auto before = presenter->linesBefore();
  // Searched in the lines captured when the alert was shown, not in the final log, which is what
  // proves the order.
  EXPECT_NE(std::find(before.begin(), before.end(), "[macos-app] Failed to launch backend"), before.end());
  EXPECT_EQ(termination_->requests(), 1);
}

}  // namespace
}  // namespace tolvane
