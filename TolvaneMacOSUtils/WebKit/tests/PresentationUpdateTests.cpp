// The presentation wait on virtual time: how it ends (updates, time-out,
// cancellation, an engine without the call) and what it records for each.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/PrivateApi.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"
#include "TolvaneLog/SentrySettings.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "TolvaneMacOSUtils/WebKit/WebKit+Private.hpp"
#include "WebKit/WKWebView.hpp"
#include "WebKitTestSupport.hpp"

using namespace tolvane;
using namespace std::chrono_literals;

namespace {

class PresentationUpdateTest : public ::testing::Test {
 protected:
  PresentationUpdateTest() {
    Log::setSystemLogs(Log::SystemSettings(false, false));
    Log::setSentryLogs(Log::SentrySettings("https://key@reports.example/1", "user-1", "1.2.3", "production",
                                           std::nullopt, std::nullopt, false, 1, 1, true, true, {}, false, false));
    WebKit::privateApi();
    AppKit::PrivateApi::shared().restoreDefaults();
    WebKit::WebContentBackend::install(backend_);
    view_->pagePort();
  }
  ~PresentationUpdateTest() override {
    AppKit::PrivateApi::shared().restoreDefaults();
    WebKit::WebContentBackend::install(nullptr);
    Log::setSentryLogs(std::nullopt);
  }

  tolvane::testing::HeldPresentationPort& page() const { return *backend_->last; }

  // Starts the wait on the main actor; it runs as far as it can.
  Task<void> wait(int count, Duration timeout) {
    std::weak_ptr<WebKit::WKWebView> weak = view_;
    auto task = MainActor::startTask([weak, count, timeout, clock = clock_]() -> Async<void> {
      auto waiting = WKWebView::nextPresentationUpdate(weak, count, timeout, std::nullopt, clock);
      co_await std::move(waiting);
    });
    runUntilIdle();
    return task;
  }
  void runUntilIdle() {
    while (loop_.poll() > 0) {
    }
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> logged;
    for (const auto& record : logging_.systemLog().records()) {
      if (record.text.find("presentation update") != std::string::npos) logged.push_back(record.text);
    }
    return logged;
  }
  static bool mentions(const std::vector<std::string>& logged, const std::string& message) {
    return logged.size() == 1 && logged.front().find(message) != std::string::npos;
  }

  tolvane::testing::LoggingScope logging_;
  tolvane::testing::DrivenMainLoop loop_;
  std::shared_ptr<tolvane::testing::ManualClock> clock_ = std::make_shared<tolvane::testing::ManualClock>();
  std::shared_ptr<tolvane::testing::HeldPresentationBackend> backend_ =
      std::make_shared<tolvane::testing::HeldPresentationBackend>();
  std::shared_ptr<WebKit::WKWebView> view_ = std::make_shared<WebKit::WKWebView>(Foundation::CGRect{}, nullptr);
};

TEST_F(PresentationUpdateTest, CountZeroEndsAtOnceWithoutAskingOrLogging) {
  auto task = wait(0, 1s);
  EXPECT_TRUE(task.isFinished());
  EXPECT_EQ(page().presentationRequests, 0);
  EXPECT_TRUE(texts().empty());
}

TEST_F(PresentationUpdateTest, TheUpdatesAreAwaitedOneAfterTheOtherAndEndSilently) {
  auto task = wait(2, 1s);
  EXPECT_EQ(page().presentationRequests, 1);
  ASSERT_TRUE(page().presentOne());
  runUntilIdle();
  EXPECT_FALSE(task.isFinished());
  EXPECT_EQ(page().presentationRequests, 2);
  ASSERT_TRUE(page().presentOne());
  runUntilIdle();
  EXPECT_TRUE(task.isFinished());
  EXPECT_TRUE(texts().empty());
}

TEST_F(PresentationUpdateTest, AZeroTimeOutIsTheWarningWhateverTheCount) {
  for (int count : {0, 1, 3}) {
    auto before = logging_.systemLog().records().size();
    auto task = wait(count, 0s);
    EXPECT_TRUE(task.isFinished()) << count;
    auto records = logging_.systemLog().records();
    ASSERT_EQ(records.size(), before + 1) << count;
    EXPECT_NE(records.back().text.find("Timeout while waiting for web view presentation update"), std::string::npos);
    EXPECT_EQ(records.back().type, Log::SystemLogType::default_);
  }
  EXPECT_EQ(page().presentationRequests, 0);
  EXPECT_TRUE(logging_.crashReporter().captures().empty());
}

TEST_F(PresentationUpdateTest, AnUpdateThatNeverComesTimesOutOnceAndALateOneChangesNothing) {
  auto task = wait(1, 500ms);
  clock_->advance(499ms);
  runUntilIdle();
  EXPECT_FALSE(task.isFinished());
  clock_->advance(1ms);
  runUntilIdle();
  EXPECT_TRUE(task.isFinished());
  EXPECT_TRUE(mentions(texts(), "Timeout while waiting for web view presentation update"));
  // The engine's late callback finds the wait resumed already.
  EXPECT_TRUE(page().presentOne());
  runUntilIdle();
  EXPECT_EQ(texts().size(), 1U);
}

TEST_F(PresentationUpdateTest, WithoutTheCallItIsOneErrorRecordWithItsFingerprintAndNoWait) {
  AppKit::PrivateApi::shared().setPresent("-[WKWebView _doAfterNextPresentationUpdate:]", false);
  auto task = wait(3, 1h);
  EXPECT_TRUE(task.isFinished());
  EXPECT_EQ(page().presentationRequests, 0);
  auto records = logging_.systemLog().records();
  ASSERT_EQ(records.size(), 1U);
  EXPECT_EQ(records.back().type, Log::SystemLogType::error);
  EXPECT_NE(records.back().text.find("Cannot synchronize with web view presentation update"), std::string::npos);
  auto captures = logging_.crashReporter().captures();
  ASSERT_EQ(captures.size(), 1U);
  EXPECT_EQ(captures.back().event.fingerprint,
            (std::vector<std::string>{"webview", "presentation", "sync", "unsupported"}));
}

TEST_F(PresentationUpdateTest, CancellingWhileItWaitsEndsItSilentlyWithoutTheUpdate) {
  auto task = wait(2, 1s);
  EXPECT_EQ(page().presentationRequests, 1);
  task.cancel();
  runUntilIdle();
  EXPECT_TRUE(task.isFinished());
  EXPECT_EQ(page().presentationRequests, 1);
  EXPECT_TRUE(texts().empty());
  // Neither the update nor the time-out after it tells anything.
  EXPECT_TRUE(page().presentOne());
  clock_->advance(2s);
  runUntilIdle();
  EXPECT_TRUE(texts().empty());
}

TEST_F(PresentationUpdateTest, AWebViewThatGoesEndsTheWait) {
  auto task = wait(2, 1s);
  EXPECT_EQ(page().presentationRequests, 1);
  ASSERT_TRUE(page().presentOne());
  view_.reset();
  runUntilIdle();
  EXPECT_TRUE(task.isFinished());
  EXPECT_EQ(page().presentationRequests, 1);
  EXPECT_TRUE(texts().empty());
}

}  // namespace
