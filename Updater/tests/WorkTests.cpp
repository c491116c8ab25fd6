#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Conventions.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"
#include "Updater/Log+Updater.hpp"
#include "Updater/Work.hpp"
#include "UpdaterTesting.hpp"

namespace tolvane::Updater {
namespace {

using testing::RecordingSession;

std::string encoded(const auto& message) { return XPC::messageEncoder().encode(message); }

::XPC::XPCReceivedMessage received(std::string payload, bool expectsReply = false) {
  return ::XPC::XPCReceivedMessage(std::move(payload), expectsReply, false, nullptr);
}

XPC::SentryConfiguration sentry() {
  return XPC::SentryConfiguration{
      "https://key@reports.example/1", "user-1", "1.2.3", "production", std::nullopt, 1, true, false};
}

// A job on a service of its own, with a recording client session.
class WorkTest : public ::testing::Test {
 protected:
  WorkTest() {
    Environment environment;
    environment.clock = clock_;
    environment.exit = [exits = exits_](int code) { exits->push_back(code); };
    environment.applySentry = [applied = applied_](const XPC::SentryConfiguration&, const std::string& process) {
      applied->push_back(process);
    };
    environment.wrapSession = [this](const ::XPC::XPCSession& session) {
      session_ = std::make_shared<RecordingSession>(session);
      return session_;
    };
    service_ =
        Service::make(Service::kIdentifier, environment, [this](::XPC::XPCListener::IncomingSessionHandler gate) {
          gate_ = std::move(gate);
          return std::make_unique<testing::RecordingListener>(std::make_shared<int>(0));
        });
    // Through the gate, as a client would: the idle time-out goes.
    work_ = testing::acceptClient(loop_, gate_, service_, request_);
    (void)tolvane::testing::waitUntil([this] { return clock_->sleeperCount() == 0; });
  }
  ~WorkTest() override {
    service_->tearDown(0);
    session_->endPlatformSession();
    work_.reset();
    loop_.poll();
  }

  // The steps the client received, as their descriptions.
  std::vector<std::string> announcedFailures() const {
    std::vector<std::string> texts;
    for (const auto& payload : session_->sent()) texts.push_back(payload);
    return texts;
  }

  tolvane::testing::DrivenMainLoop loop_;
  testing::UpdaterLog log_;
  std::shared_ptr<tolvane::testing::ManualClock> clock_ = std::make_shared<tolvane::testing::ManualClock>();
  std::shared_ptr<std::vector<int>> exits_ = std::make_shared<std::vector<int>>();
  std::shared_ptr<std::vector<std::string>> applied_ = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<RecordingSession> session_;
  ::XPC::XPCListener::IncomingSessionHandler gate_;
  testing::SocketPairRequest request_;
  std::shared_ptr<Service> service_;
  std::shared_ptr<Work> work_;
};

TEST_F(WorkTest, CrashReportSettingsAreAppliedInEveryStateAndChangeNothingElse) {
  std::vector<Work::Kind> kinds{Work::Unspecified{},
                                RestartStep(RestartStep::Kind::preparation),
                                RestartStep(RestartStep::Kind::awaitingRestart),
                                RestartStep::failed("x"),
                                UpdateStep(UpdateStep::Kind::kickstart),
                                UpdateStep(UpdateStep::Kind::shuttingDownApp),
                                UpdateStep(UpdateStep::Kind::finishedSuccessfully)};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(Work::kindText(kind));
    work_->setKind(kind);
    testing::runOnMain(loop_,
                       [&] { work_->handleIncomingRequest(received(encoded(Request::ConfigureSentry(sentry())))); });
    EXPECT_EQ(work_->kind(), kind);
  }
  EXPECT_EQ(*applied_, std::vector<std::string>(kinds.size(), "updater"));
  EXPECT_TRUE(session_->sent().empty());
  EXPECT_TRUE(session_->cancellations().empty());
  EXPECT_TRUE(exits_->empty());
}

TEST_F(WorkTest, AnUpdateThatExpectsAReplyFailsBeforeAnythingStarts) {
  Request::Update update(Foundation::URL::fileURL("/Applications/Tolvane.app", true),
                         Foundation::URL::fileURL("/tmp/Tolvane.dmg"),
                         Foundation::URL::fileURL("/Applications/Tolvane.app", true), false, std::nullopt);
  testing::runOnMain(loop_, [&] { work_->handleIncomingRequest(received(encoded(update), true)); });
  EXPECT_TRUE(log_.has(Log::Level::debug, "Update request received!"));
  EXPECT_TRUE(log_.has("During bootstrapping messages aren't handled synchronously"));
  EXPECT_TRUE(session_->sent().empty());
  EXPECT_EQ(session_->cancellations(), std::vector<std::string>{"Failed to process message"});
  EXPECT_TRUE(std::holds_alternative<Work::Unspecified>(work_->kind()));
  EXPECT_FALSE(work_->operation().has_value());
  // The process ends here (later calls come only from a test, which goes on).
  ASSERT_FALSE(exits_->empty());
  EXPECT_EQ(exits_->front(), 0);
}

TEST_F(WorkTest, AMessageThatIsNoRequestFailsAsUnrecognizedWithoutAnnouncement) {
  testing::runOnMain(loop_, [&] { work_->handleIncomingRequest(received(R"({"id":"Hello"})")); });
  EXPECT_TRUE(log_.has("Unrecognized message received"));
  EXPECT_TRUE(session_->sent().empty());
  EXPECT_EQ(session_->cancellations(), std::vector<std::string>{"Failed to process message"});
  // The process ends here (later calls come only from a test, which goes on).
  ASSERT_FALSE(exits_->empty());
  EXPECT_EQ(exits_->front(), 0);
}

struct SecondRequest {
  Work::Kind kind;
  std::string message;
  std::string failure;
};

TEST_F(WorkTest, ASecondRequestEndsTheJobAsFailedWithStatusZero) {
  Request::Restart restart(Foundation::URL::fileURL("/Applications/Tolvane.app", true), std::nullopt);
  std::vector<SecondRequest> cases{
      {RestartStep(RestartStep::Kind::awaitingRestart), encoded(restart), "Unexpected message received during restart"},
      {RestartStep(RestartStep::Kind::preparation), R"({"id":"Other"})", "Unexpected message received during restart"},
      {UpdateStep(UpdateStep::Kind::mountingDiskImage), encoded(restart), "Unexpected message received during update"},
      {UpdateStep(UpdateStep::Kind::kickstart), R"({"id":"Other"})", "Unexpected message received during update"},
  };
  for (const auto& request : cases) {
    SCOPED_TRACE(request.failure);
    auto session = std::make_shared<RecordingSession>();
    auto work = std::make_shared<Work>(service_, session);
    work->setKind(request.kind);
    exits_->clear();
    testing::runOnMain(loop_, [&] { work->handleIncomingRequest(received(request.message)); });
    ASSERT_EQ(session->sent().size(), 1U);
    EXPECT_THAT(session->sent().front(), ::testing::HasSubstr(request.failure));
    EXPECT_THAT(session->sent().front(), ::testing::HasSubstr(R"("failed")"));
    EXPECT_EQ(session->cancellations(), std::vector<std::string>{"Failed to process message"});
    EXPECT_EQ(*exits_, std::vector<int>{0});
    EXPECT_EQ(work->session(), nullptr);
    if (std::holds_alternative<RestartStep>(request.kind)) {
      EXPECT_EQ(work->kind(), Work::Kind(RestartStep::failed(request.failure)));
    } else {
      EXPECT_EQ(work->kind(), Work::Kind(UpdateStep::failed(request.failure)));
    }
  }
}

struct CancellationRow {
  Work::Kind kind;
  bool ends;
  std::string finalizeText;  // the success text or the failure's reason
};

TEST_F(WorkTest, TheClientsDisconnectionEndsOrContinuesTheJobByItsStep) {
  std::vector<CancellationRow> rows{
      {Work::Unspecified{}, true, "Client disconnected before specifying the required work"},
      {RestartStep(RestartStep::Kind::preparation), true, "Client disconnected before restart command was executed"},
      {RestartStep(RestartStep::Kind::awaitingRestart), false,
       "XPCSession removed in the server, but restart continues"},
      {RestartStep(RestartStep::Kind::succceeded), true, "Client disconnected after successful restart"},
      {RestartStep::failed("x"), true, "Client disconnected after successful restart"},
      {UpdateStep(UpdateStep::Kind::shuttingDownApp), false, "XPCSession removed in the Server, but update continues"},
      {UpdateStep(UpdateStep::Kind::replacingApplicationBundle), false,
       "XPCSession removed in the Server, but update continues"},
      {UpdateStep(UpdateStep::Kind::restartingApplication), true,
       "Client disconnected in the middle of the update process"},
      {UpdateStep(UpdateStep::Kind::finishedSuccessfully), true, "Client disconnected after successful update"},
      {UpdateStep::failed("x"), true, "Client disconnected after successful update"},
  };
  for (int step = 0; step <= static_cast<int>(UpdateStep::Kind::removingQuarantine); ++step) {
    rows.push_back({UpdateStep(static_cast<UpdateStep::Kind>(step)), true,
                    "Client disconnected in the middle of the update process"});
  }
  for (const auto& row : rows) {
    SCOPED_TRACE(row.finalizeText + " / " + Work::kindText(row.kind));
    Log::setBufferLogs(Log::BufferSettings{2000});
    auto session = std::make_shared<RecordingSession>();
    auto work = std::make_shared<Work>(service_, session);
    work->setKind(row.kind);
    exits_->clear();
    testing::runOnMain(loop_, [&] { work->handleCancellation(::XPC::XPCRichError::interrupted("gone")); });
    EXPECT_TRUE(log_.has(Log::Level::info, "LaunchAgent received a cancellation"));
    EXPECT_EQ(work->session(), nullptr);
    // A cleared session hears nothing more: no step, no second cancel.
    EXPECT_TRUE(session->sent().empty());
    EXPECT_TRUE(session->cancellations().empty());
    EXPECT_TRUE(log_.has(row.finalizeText));
    EXPECT_EQ(*exits_, row.ends ? std::vector<int>{0} : std::vector<int>{});
  }
}

TEST_F(WorkTest, TheCancellationRecordCarriesTheDescriptionAndWhetherItCanRetry) {
  work_->setKind(RestartStep(RestartStep::Kind::awaitingRestart));
  testing::runOnMain(loop_, [&] { work_->handleCancellation(::XPC::XPCRichError::invalid("cancelled")); });
  auto record = log_.find("LaunchAgent received a cancellation");
  EXPECT_THAT(record, ::testing::HasSubstr("The connection is invalid"));
  EXPECT_THAT(record, ::testing::HasSubstr("Can Retry"));
}

TEST_F(WorkTest, AnEmptyFailureTextCancelsTheSessionWithTheErrorsDescription) {
  work_->setKind(RestartStep(RestartStep::Kind::awaitingRestart));
  testing::runOnMain(loop_, [&] {
    work_->finalize(std::optional<std::string>(""), CommonError(Log::Domains::Updater{}, "Bundle went away"));
  });
  EXPECT_EQ(session_->cancellations(), std::vector<std::string>{"Bundle went away"});
  EXPECT_EQ(work_->kind(), Work::Kind(RestartStep::failed("Bundle went away")));
  ASSERT_EQ(session_->sent().size(), 1U);
  EXPECT_THAT(session_->sent().front(), ::testing::HasSubstr("Bundle went away"));
}

TEST_F(WorkTest, AFailureWhileUnspecifiedSendsNothingAndKeepsTheKind) {
  testing::runOnMain(loop_, [&] {
    work_->finalize(std::optional<std::string>("Failed to process message"),
                    CommonError(Log::Domains::Updater{}, "Unrecognized message received"));
  });
  EXPECT_TRUE(session_->sent().empty());
  EXPECT_TRUE(std::holds_alternative<Work::Unspecified>(work_->kind()));
  EXPECT_EQ(session_->cancellations(), std::vector<std::string>{"Failed to process message"});
  EXPECT_TRUE(log_.has(Log::Level::warning, "Work process was aborted"));
}

TEST_F(WorkTest, AFailedStepThatCannotBeSentStillCancelsTheSession) {
  session_->failSends();
  work_->setKind(UpdateStep(UpdateStep::Kind::verifyingArchive));
  testing::runOnMain(loop_, [&] {
    work_->finalize(std::optional<std::string>("Update failed"), CommonError(Log::Domains::Updater{}, "No archive"));
  });
  EXPECT_EQ(session_->cancellations(), std::vector<std::string>{"Update failed"});
  EXPECT_EQ(work_->kind(), Work::Kind(UpdateStep::failed("No archive")));
  // The process ends here (later calls come only from a test, which goes on).
  ASSERT_FALSE(exits_->empty());
  EXPECT_EQ(exits_->front(), 0);
}

TEST_F(WorkTest, SuccessCancelsTheSessionWithItsTextAndLogsTheKind) {
  work_->setKind(RestartStep(RestartStep::Kind::succceeded));
  testing::runOnMain(loop_, [&] { work_->finalize("Successful restart"); });
  EXPECT_EQ(session_->cancellations(), std::vector<std::string>{"Successful restart"});
  EXPECT_TRUE(session_->sent().empty());
  auto record = log_.find("Work process finished successfuly");
  EXPECT_THAT(record, ::testing::HasSubstr("Restart"));
  EXPECT_THAT(record, ::testing::HasSubstr("Successful restart"));
  ASSERT_FALSE(exits_->empty());
  EXPECT_EQ(exits_->front(), 0);
}

}  // namespace
}  // namespace tolvane::Updater
