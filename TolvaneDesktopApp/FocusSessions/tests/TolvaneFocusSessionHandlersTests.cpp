#include "TolvaneDesktopApp/FocusSessions/TolvaneFocusSessionHandlers.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FocusTestSupport.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/FocusSessions/FocusSystemEnvironment.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/RequestHandler.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace tolvane {
namespace {

using focus_testing::app;

struct Outcome {
  bool done = false;
  std::optional<std::string> error;
};

class FocusHandlersTest : public focus_testing::FocusFixture {
 protected:
  FocusHandlersTest() {
    workspace_->bundleIdentifiers["/Applications/TextEdit.app"] = "com.apple.TextEdit";
    installSharedFocusEnvironment(
        [this] { return environment_; },
        [this] { return useCallbacks_ ? focusSessionCallbacks(recordingSend()) : Focus::Callbacks{}; });
  }
  ~FocusHandlersTest() override {
    installSharedFocusEnvironment(nullptr, nullptr);
    settle();
  }

  // Sends like the backend sender does, keeping the method and JSON.
  struct RecordingSend {
    std::vector<std::string>* requests_;
    template <class R>
    Async<void> operator()(std::string method, R record) const {
      requests_->push_back(method + " " + JSON::encoder().encode(record));
      co_return;
    }
  };
  RecordingSend recordingSend() { return RecordingSend{&requests_}; }

  template <class H>
  Outcome call(std::string json) {
    auto outcome = std::make_shared<Outcome>();
    MainActor::startTask([outcome, json]() -> Async<void> {
      try {
        auto handling = handleRequest<H>(json, IPCComponent::backend(), RequestOptions{});
        co_await std::move(handling);
      } catch (const Foundation::Error& error) {
        outcome->error = error.localizedDescription();
      } catch (...) {
        outcome->error = "failed";
      }
      outcome->done = true;
    });
    settle();
    EXPECT_TRUE(outcome->done);
    return *outcome;
  }

  const Focus::Lifecycle& lifecycle() { return sharedFocus().lifecycle(); }

  bool useCallbacks_ = false;
  std::vector<std::string> requests_;
};

TEST_F(FocusHandlersTest, AnEmptyStartBeginsTheDefaultSessionAndASecondOneUpdatesItInPlace) {
  EXPECT_FALSE(call<TolvaneFocusStartSessionHandler>("{}").error);
  ASSERT_TRUE(lifecycle());
  const auto& session = lifecycle()->session;
  EXPECT_EQ(session.id, "tolvane-focus-session");
  EXPECT_EQ(session.title, "Focus session");
  EXPECT_FALSE(session.duration);
  EXPECT_EQ(session.mode, Focus::Mode::block);
  EXPECT_TRUE(session.appBundleIdentifiers.empty());
  EXPECT_TRUE(session.websiteHosts.empty());
  EXPECT_FALSE(session.snoozeDuration);
  EXPECT_FALSE(session.restoreApps);
  advance(3);
  EXPECT_FALSE(call<TolvaneFocusStartSessionHandler>(R"({"title":"Again"})").error);
  EXPECT_EQ(lifecycle()->session.title, "Again");
  EXPECT_EQ(sharedFocus().sessionClock().elapsedTime, 3) << "updated in place, not begun anew";
}

struct DurationCase {
  const char* json;
  std::optional<double> duration;
};

class FocusStartDurationTest : public FocusHandlersTest, public ::testing::WithParamInterface<DurationCase> {};

TEST_P(FocusStartDurationTest, MillisecondsOfAtLeastOneBecomeSecondsElseNoLimit) {
  EXPECT_FALSE(call<TolvaneFocusStartSessionHandler>(GetParam().json).error);
  ASSERT_TRUE(lifecycle());
  EXPECT_EQ(lifecycle()->session.duration, GetParam().duration);
}

INSTANTIATE_TEST_SUITE_P(Durations, FocusStartDurationTest,
                         ::testing::Values(DurationCase{R"({"durationMs":0})", std::nullopt},
                                           DurationCase{R"({"durationMs":-1})", std::nullopt},
                                           DurationCase{R"({"durationMs":null})", std::nullopt},
                                           DurationCase{R"({"durationMs":1})", 0.001},
                                           DurationCase{R"({"durationMs":1500})", 1.5},
                                           DurationCase{R"({"durationMs":9007199254740992})", 9007199254740.992}));

class FocusStartRejectionTest : public FocusHandlersTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FocusStartRejectionTest, ABadRecordFailsToDecodeAndLeavesTheSessionAsItWas) {
  EXPECT_FALSE(call<TolvaneFocusStartSessionHandler>(R"({"id":"kept","durationMs":60000})").error);
  auto outcome = call<TolvaneFocusStartSessionHandler>(GetParam());
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(*outcome.error, "Failed to decode request");
  ASSERT_TRUE(lifecycle());
  EXPECT_EQ(lifecycle()->session.id, "kept");
  EXPECT_EQ(lifecycle()->session.duration, 60);
}

INSTANTIATE_TEST_SUITE_P(Records, FocusStartRejectionTest,
                         ::testing::Values(R"({"mode":"Allow"})", R"({"mode":"deny"})", R"({"durationMs":1.5})",
                                           R"({"durationMs":"1500"})", R"({"snoozeDurationMs":2.5})",
                                           R"({"tolvaneAppIds":"/Applications/TextEdit.app"})",
                                           R"({"restoreAppsWhenSessionEnds":"yes"})"));

TEST_F(FocusHandlersTest, AppPathsThatNameNoBundleAreDroppedAndEqualIdentifiersMerge) {
  workspace_->bundleIdentifiers["/Applications/TextEdit Copy.app"] = "com.apple.TextEdit";
  EXPECT_FALSE(
      call<TolvaneFocusStartSessionHandler>(
          R"({"tolvaneAppIds":["","/Applications","/Applications/TextEdit.app","/Applications/TextEdit Copy.app"],)"
          R"("websiteHosts":["","news.com","*.example.com"],"mode":"allow","snoozeDurationMs":30000,)"
          R"("restoreAppsWhenSessionEnds":true,"allowAllOnEmptyWebsiteAllowlist":true})")
          .error);
  const auto& session = lifecycle()->session;
  EXPECT_EQ(session.appBundleIdentifiers, (std::set<std::string>{"com.apple.TextEdit"}));
  EXPECT_EQ(session.websiteHosts, (std::vector<std::string>{"news.com", "*.example.com"}));
  EXPECT_EQ(session.mode, Focus::Mode::allow);
  EXPECT_EQ(session.snoozeDuration, 30);
  EXPECT_TRUE(session.restoreApps);
  EXPECT_TRUE(session.allowAllOnEmptyWebsiteAllowlist);
}

TEST_F(FocusHandlersTest, AStartWithAnotherIdentifierReplacesTheSessionWithoutReopening) {
  workspace_->running = {app(8, "com.apple.TextEdit", "TextEdit")};
  call<TolvaneFocusStartSessionHandler>(
      R"({"id":"a","tolvaneAppIds":["/Applications/TextEdit.app"],"restoreAppsWhenSessionEnds":true})");
  call<TolvaneFocusStartSessionHandler>(R"({"id":"b"})");
  EXPECT_EQ(lifecycle()->session.id, "b");
  EXPECT_TRUE(workspace_->opened.empty());
}

TEST_F(FocusHandlersTest, ToggleStartsTheDefaultSessionThenPausesIndefinitelyThenResumes) {
  EXPECT_FALSE(call<TolvaneFocusToggleSessionHandler>("null").error);
  ASSERT_TRUE(lifecycle());
  EXPECT_EQ(lifecycle()->session.id, "tolvane-focus-session");
  EXPECT_FALSE(call<TolvaneFocusToggleSessionHandler>(R"({"id":"other","durationMs":1000})").error);
  EXPECT_EQ(lifecycle()->session.id, "tolvane-focus-session") << "the input is not used on a running session";
  EXPECT_EQ(lifecycle()->phase, Focus::SessionPhase(Focus::Paused{std::nullopt}));
  EXPECT_FALSE(call<TolvaneFocusToggleSessionHandler>("null").error);
  EXPECT_TRUE(std::holds_alternative<Focus::Running>(lifecycle()->phase));
}

struct PauseCase {
  const char* json;
  std::optional<double> duration;
};

class FocusPauseHandlerTest : public FocusHandlersTest, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(FocusPauseHandlerTest, APauseWithoutPositiveMillisecondsIsIndefinite) {
  call<TolvaneFocusStartSessionHandler>("{}");
  EXPECT_FALSE(call<TolvaneFocusPauseSessionHandler>(GetParam().json).error);
  EXPECT_EQ(lifecycle()->phase, Focus::SessionPhase(Focus::Paused{GetParam().duration}));
}

INSTANTIATE_TEST_SUITE_P(Pauses, FocusPauseHandlerTest,
                         ::testing::Values(PauseCase{"{}", std::nullopt},
                                           PauseCase{R"({"durationMs":0})", std::nullopt},
                                           PauseCase{R"({"durationMs":300000})", 300.0}));

TEST_F(FocusHandlersTest, RequestsThatNeedASessionSucceedWithoutOne) {
  EXPECT_FALSE(call<TolvaneFocusCompleteSessionHandler>("null").error);
  EXPECT_FALSE(call<TolvaneFocusCancelSessionHandler>("null").error);
  EXPECT_FALSE(call<TolvaneFocusMoveSessionToMenuBarHandler>("null").error);
  EXPECT_FALSE(call<TolvaneFocusResumeSessionHandler>("null").error);
  EXPECT_FALSE(call<TolvaneFocusPauseSessionHandler>("{}").error);
  EXPECT_FALSE(lifecycle());
  EXPECT_TRUE(statusItems_.empty());
  EXPECT_TRUE(toasts_.empty());
}

TEST_F(FocusHandlersTest, CompletingPresentsTheEndAndMovingToTheMenuBarMakesTheItem) {
  call<TolvaneFocusStartSessionHandler>(R"({"durationMs":1500000})");
  call<TolvaneFocusMoveSessionToMenuBarHandler>("null");
  ASSERT_EQ(statusItems_.size(), 1u);
  EXPECT_EQ(statusItems_[0]->pill()->timeText, "25:00");
  call<TolvaneFocusCompleteSessionHandler>("null");
  EXPECT_FALSE(lifecycle());
  EXPECT_TRUE(statusItems_[0]->isRemoved());
  ASSERT_FALSE(toasts_.empty());
  EXPECT_EQ(toasts_.back()->presentation().title, "Focus session completed");
}

TEST_F(FocusHandlersTest, AWebsiteSnoozeNeedsAllThreeFieldsAndAPositiveDuration) {
  call<TolvaneFocusStartSessionHandler>(R"({"id":"s1","websiteHosts":["news.com"]})");
  auto missing =
      call<TolvaneFocusHandleWebsiteSnoozeHandler>(R"({"redirectUrl":"https://news.com","durationMs":1000})");
  ASSERT_TRUE(missing.error);
  EXPECT_EQ(*missing.error, "Failed to decode request");
  EXPECT_FALSE(call<TolvaneFocusHandleWebsiteSnoozeHandler>(
                   R"({"redirectUrl":"https://news.com","durationMs":0,"sessionId":"s1"})")
                   .error);
  EXPECT_TRUE(sharedFocus().websiteBlocker().snoozedHosts().empty());
  EXPECT_FALSE(call<TolvaneFocusHandleWebsiteSnoozeHandler>(
                   R"({"redirectUrl":"https://news.com","durationMs":60000,"sessionId":"s1"})")
                   .error);
  EXPECT_EQ(sharedFocus().websiteBlocker().snoozedHosts(), (std::set<std::string>{"news.com"}));
}

TEST_F(FocusHandlersTest, WithCallbacksAPauseOnTheStatusItemSendsMillisecondsAndChangesNothingUntilTheBackendCalls) {
  useCallbacks_ = true;
  installSharedFocusEnvironment([this] { return environment_; },
                                [this] { return focusSessionCallbacks(recordingSend()); });
  call<TolvaneFocusStartSessionHandler>(R"({"durationMs":1500000})");
  call<TolvaneFocusMoveSessionToMenuBarHandler>("null");
  auto& item = *statusItems_.at(0);
  item.selectPauseDuration(90.0004);
  item.selectPauseDuration(std::nullopt);
  item.edit();
  item.resume();
  item.complete();
  item.cancel();
  settle();
  EXPECT_EQ(requests_,
            (std::vector<std::string>{R"(focus.pauseSession {"durationMs":90000})", R"(focus.pauseSession {})",
                                      R"(focus.openEditSessionForm {})", R"(focus.resumeSession {})",
                                      R"(focus.completeSession {})", R"(focus.cancelSession {})"}));
  ASSERT_TRUE(lifecycle());
  EXPECT_TRUE(std::holds_alternative<Focus::Running>(lifecycle()->phase));
  call<TolvaneFocusPauseSessionHandler>(R"({"durationMs":90000})");
  EXPECT_EQ(lifecycle()->phase, Focus::SessionPhase(Focus::Paused{90.0}));
}

TEST(FocusMillisecondsTest, SecondsRoundHalfAwayFromZeroAndOutOfRangeGivesNone) {
  EXPECT_EQ(focusMillisecondsFromSeconds(90.0004), 90000);
  EXPECT_EQ(focusMillisecondsFromSeconds(0.0005), 1);
  EXPECT_EQ(focusMillisecondsFromSeconds(-0.0005), -1);
  EXPECT_EQ(focusMillisecondsFromSeconds(300), 300000);
  EXPECT_FALSE(focusMillisecondsFromSeconds(1.0e300));
  EXPECT_FALSE(focusMillisecondsFromSeconds(std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(focusSecondsFromMilliseconds(0));
  EXPECT_EQ(focusSecondsFromMilliseconds(1), 0.001);
}

TEST(FocusBundlePathTest, LinksMissingPathsAndOverlongPathsAreDropped) {
  testing::TemporaryFolder folder;
  auto bundle = folder.path() / "Edit.app";
  std::filesystem::create_directories(bundle / "Contents");
  {
    std::ofstream plist(bundle / "Contents" / "Info.plist");
    plist << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
             R"(<key>CFBundleIdentifier</key><string>com.example.edit</string></dict></plist>)";
  }
  std::filesystem::create_directory_symlink(bundle, folder.path() / "Link.app");
  EXPECT_EQ(focusBundleIdentifierAtPath(bundle.string()), "com.example.edit");
  EXPECT_FALSE(focusBundleIdentifierAtPath((folder.path() / "Link.app").string()));
  EXPECT_FALSE(focusBundleIdentifierAtPath((folder.path() / "Missing.app").string()));
  EXPECT_FALSE(focusBundleIdentifierAtPath("/" + std::string(4096, 'a')));
  EXPECT_FALSE(focusBundleIdentifierAtPath("relative/Edit.app"));
  EXPECT_FALSE(focusBundleIdentifierAtPath(folder.path().string()));
}

TEST(FocusHandlerTableTest, TheEightHandlersFillTheirSlots) {
  auto slots = RequestHandlerSlots::notImplemented();
  replaceFocusSessionHandlers(slots);
  auto table = makeRequestHandlerTable(slots);
  EXPECT_EQ(table.at("tolvaneFocus.startSession"), &handleRequest<TolvaneFocusStartSessionHandler>);
  EXPECT_EQ(table.at("tolvaneFocus.toggleSession"), &handleRequest<TolvaneFocusToggleSessionHandler>);
  EXPECT_EQ(table.at("tolvaneFocus.pauseSession"), &handleRequest<TolvaneFocusPauseSessionHandler>);
  EXPECT_EQ(table.at("tolvaneFocus.resumeSession"), &handleRequest<TolvaneFocusResumeSessionHandler>);
  EXPECT_EQ(table.at("tolvaneFocus.completeSession"), &handleRequest<TolvaneFocusCompleteSessionHandler>);
  EXPECT_EQ(table.at("tolvaneFocus.cancelSession"), &handleRequest<TolvaneFocusCancelSessionHandler>);
  EXPECT_EQ(table.at("tolvaneFocus.moveSessionToMenuBar"), &handleRequest<TolvaneFocusMoveSessionToMenuBarHandler>);
  EXPECT_EQ(table.at("tolvaneFocus.handleWebsiteSnooze"), &handleRequest<TolvaneFocusHandleWebsiteSnoozeHandler>);
}

}  // namespace
}  // namespace tolvane
