/*
 * Checks who gets past the service's gate, and when the agent ends itself. Tests hand socket-pair
 * requests to the captured gate on the main loop and look at the decision, the job, the wrapped
 * sessions and the log. An idle agent takes a client and drops its time-out; a busy one refuses,
 * except while its job is restarting the application, when the newcomer takes over the session.
 * Time is a manual clock and exit codes go into a list, so the ninety-second limit can run out
 * without ending the test process.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"
#include "Updater/Work.hpp"
#include "UpdaterTesting.hpp"

namespace tolvane::Updater {
namespace {

using std::chrono::seconds;
using testing::RecordingSession;
using testing::SocketPairRequest;

class ServiceGateTest : public ::testing::Test {
 protected:
  ServiceGateTest() {
    Environment environment;
    environment.clock = clock_;
    environment.exit = [exits = exits_](int code) { exits->push_back(code); };
    // Sessions are kept in the order in which they were wrapped, so index 0 belongs to the first
    // accepted client and the size tells how many were wrapped at all.
    environment.wrapSession = [sessions = sessions_](const ::XPC::XPCSession& session) {
      auto recording = std::make_shared<RecordingSession>(session);
      sessions->push_back(recording);
      return recording;
    };
    service_ =
        Service::make(Service::kIdentifier, environment, [this](::XPC::XPCListener::IncomingSessionHandler gate) {
          gate_ = std::move(gate);
          // The listener shares this counter with the fixture, which can still read it after the
          // service has dropped the listener.
          return std::make_unique<testing::RecordingListener>(listenerCancellations_);
        });
  }
  // service_ is null after the test that resets it, and idle after a teardown; neither case needs
  // another one. The sessions are ended afterwards, and the poll then runs what is still queued.
  ~ServiceGateTest() override {
    // Breaks the holds between the service, its job and the sessions.
    if (service_ && !service_->isIdle()) service_->tearDown(0);
    for (const auto& session : *sessions_) session->endPlatformSession();
    loop_.poll();
  }

  ::XPC::IncomingSessionRequest::Decision connect(SocketPairRequest& request) {
    // An optional, so that the decision can be built inside the closure. The closure refers to
    // locals here, so runOnMain must have run it by the time it returns.
    std::optional<::XPC::IncomingSessionRequest::Decision> decision;
    testing::runOnMain(loop_, [&] { decision.emplace(gate_(request.request())); });
    return *decision;
  }
  // Runs the main loop until the process has been ended (for real, bounded).
  bool waitForExit() {
    return tolvane::testing::waitUntil([this] {
      loop_.poll();
      return !exits_->empty();
    });
  }

  tolvane::testing::DrivenMainLoop loop_;
  testing::UpdaterLog log_;
  std::shared_ptr<tolvane::testing::ManualClock> clock_ = std::make_shared<tolvane::testing::ManualClock>();
  std::shared_ptr<std::vector<int>> exits_ = std::make_shared<std::vector<int>>();
  std::shared_ptr<std::vector<std::shared_ptr<RecordingSession>>> sessions_ =
      std::make_shared<std::vector<std::shared_ptr<RecordingSession>>>();
  std::shared_ptr<int> listenerCancellations_ = std::make_shared<int>(0);
  ::XPC::XPCListener::IncomingSessionHandler gate_;
  std::shared_ptr<Service> service_;
};

TEST_F(ServiceGateTest, AnIdleAgentAcceptsTheFirstClientAndCancelsItsTimeOut) {
  // The time-out is armed as soon as the service is made, before any client has asked.
  ASSERT_TRUE(service_->hasTimeout());
  SocketPairRequest request;
  auto decision = connect(request);
  EXPECT_TRUE(decision.accepted());
  EXPECT_FALSE(service_->hasTimeout());
  ASSERT_NE(service_->work(), nullptr);
  EXPECT_TRUE(std::holds_alternative<Work::Unspecified>(service_->work()->kind()));
  EXPECT_EQ(service_->work()->session(), sessions_->front());
  EXPECT_TRUE(log_.has(Log::Level::info, "LaunchAgent received a session request"));
  EXPECT_TRUE(log_.has(Log::Level::debug, "Session request accepted! LaunchAgent was idle"));
  // The cancelled time-out never ends the process.
  clock_->advance(seconds(200));
  loop_.poll();
  EXPECT_TRUE(exits_->empty());
  EXPECT_FALSE(log_.has("LaunchAgent timed out"));
}

// One row of the table: the state of the job, the reason the refused client is given, and a part
// of the log record that goes with it.
struct Rejection {
  Work::Kind kind;
  std::string reason;
  std::string record;
};

// Puts one job through many states and knocks with a new client in each. The reason depends on the
// kind of job: a restart gives the same one whatever its step, and an update that has failed
// counts as complete just like a successful one.
TEST_F(ServiceGateTest, ABusyAgentRejectsEveryOtherClientWithTheReasonOfItsJobAndKeepsTheJob) {
  std::vector<Rejection> cases{
      {Work::Unspecified{}, "Another client is currently connected",
       "The request occurred when a client is already bootstraping"},
      {RestartStep(RestartStep::Kind::preparation), "Another client is currently restarting the application",
       "while a client is already performing a restart"},
      {RestartStep(RestartStep::Kind::awaitingRestart), "Another client is currently restarting the application",
       "while a client is already performing a restart"},
      {RestartStep(RestartStep::Kind::succceeded), "Another client is currently restarting the application",
       "while a client is already performing a restart"},
      {RestartStep::failed("no"), "Another client is currently restarting the application",
       "while a client is already performing a restart"},
      {UpdateStep(UpdateStep::Kind::finishedSuccessfully), "Update process has already complete",
       "Update has already finished"},
      {UpdateStep::failed("broken"), "Update process has already complete", "Update has already finished"},
  };
  // Adds the update steps from 0 up to replacingApplicationBundle. This relies on the enumerators
  // being numbered without gaps and in order; restartingApplication must stay outside the range,
  // as a client is accepted in that state.
  for (int step = 0; step <= static_cast<int>(UpdateStep::Kind::replacingApplicationBundle); ++step) {
    cases.push_back({UpdateStep(static_cast<UpdateStep::Kind>(step)),
                     "Another client is currently updating the application",
                     "during an invalid state of the update process"});
  }
  SocketPairRequest first;
  ASSERT_TRUE(connect(first).accepted());
  auto work = service_->work();
  auto firstSession = work->session();
  for (const auto& rejection : cases) {
    SCOPED_TRACE(rejection.reason + " / " + Work::kindText(rejection.kind));
    work->setKind(rejection.kind);
    Log::setBufferLogs(Log::BufferSettings{2000});
    SocketPairRequest second;
    auto decision = connect(second);
    EXPECT_FALSE(decision.accepted());
    EXPECT_EQ(decision.reason(), rejection.reason);
    EXPECT_TRUE(log_.has(rejection.record));
    EXPECT_EQ(service_->work(), work);
    EXPECT_EQ(work->kind(), rejection.kind);
    EXPECT_EQ(work->session(), firstSession);
    // get_if gives null for jobs that aren't updates. Of the updates, the finished and failed ones
    // are left out, because the record with stage and step is expected only while the update is
    // still under way.
    if (const auto* step = std::get_if<UpdateStep>(&rejection.kind);
        step && step->kind() != UpdateStep::Kind::finishedSuccessfully && step->kind() != UpdateStep::Kind::failed) {
      auto record = log_.find("Session request rejected! The request occurred during an invalid state");
      EXPECT_THAT(record, ::testing::HasSubstr("Stage"));
      EXPECT_THAT(record, ::testing::HasSubstr(std::string(rawValue(step->stage()))));
      EXPECT_THAT(record, ::testing::HasSubstr(step->description()));
      EXPECT_TRUE(log_.has(Log::Level::debug, "Session was requested during an update process"));
    }
  }
  // The wrapper adds an entry whenever it is called, so a size of one shows that no refused
  // request was turned into a session.
  EXPECT_EQ(sessions_->size(), 1U);
  EXPECT_TRUE(exits_->empty());
}

TEST_F(ServiceGateTest, TheRelaunchedApplicationTakesOverTheJobsSessionWhileItRestarts) {
  SocketPairRequest first;
  ASSERT_TRUE(connect(first).accepted());
  auto work = service_->work();
  // The one update state in which a second client is let in: it is the application coming back
  // after its restart.
  work->setKind(UpdateStep(UpdateStep::Kind::restartingApplication));
  SocketPairRequest second;
  auto decision = connect(second);
  EXPECT_TRUE(decision.accepted());
  // The job is the same object as before and only its session has changed, so the progress of the
  // update carries over.
  EXPECT_EQ(service_->work(), work);
  ASSERT_EQ(sessions_->size(), 2U);
  EXPECT_EQ(work->session(), sessions_->at(1));
  // The old session is let go, not cancelled.
  EXPECT_TRUE(sessions_->at(0)->cancellations().empty());
  EXPECT_EQ(work->kind(), Work::Kind(UpdateStep(UpdateStep::Kind::restartingApplication)));
  EXPECT_TRUE(log_.has(Log::Level::info, "Client is requesting the update connection after restarting"));
}

TEST_F(ServiceGateTest, NobodyWithinNinetySecondsTearsTheAgentDownWithStatusZero) {
  // The time-out must already be asleep before the clock moves. If it started its sleep after the
  // advance, its ninety seconds would count from the later time and the checks at 89 and 90 would
  // fail.
  ASSERT_TRUE(clock_->waitForSleepers(1));
  EXPECT_EQ(clock_->lastTolerance(), Duration(seconds(2)));
  clock_->advance(seconds(89));
  loop_.poll();
  EXPECT_TRUE(exits_->empty());
  // 89 + 1 = 90: reaching the deadline exactly is enough, it needn't be passed.
  clock_->advance(seconds(1));
  ASSERT_TRUE(waitForExit());
  EXPECT_EQ(*exits_, std::vector<int>{0});
  EXPECT_TRUE(log_.has(Log::Level::info, "LaunchAgent timed out"));
  EXPECT_TRUE(log_.has(Log::Level::info, "Tearing down LaunchAgent"));
  EXPECT_EQ(*listenerCancellations_, 1);
}

TEST_F(ServiceGateTest, AClientAtSecondEightyNineLiftsEveryTimeLimit) {
  ASSERT_TRUE(clock_->waitForSleepers(1));
  clock_->advance(seconds(89));
  SocketPairRequest request;
  ASSERT_TRUE(connect(request).accepted());
  // Far beyond the one second that was left. With no sleeper remaining, no other limit has taken
  // the place of the first.
  clock_->advance(seconds(3600));
  loop_.poll();
  EXPECT_TRUE(exits_->empty());
  EXPECT_EQ(clock_->sleeperCount(), 0U);
  EXPECT_FALSE(log_.has("LaunchAgent timed out"));
}

TEST_F(ServiceGateTest, ATimeOutThatRacesAnAcceptedClientTearsNothingDown) {
  ASSERT_TRUE(clock_->waitForSleepers(1));
  // The client is accepted on the main actor while the time-out's sleep
  // ends on the pool: the accept is queued first, the time-out's hop after.
  SocketPairRequest request;
  bool accepted = false;
  // The handler blocks the main loop until the time-out has been logged from another thread, and
  // accepts the client only then. The teardown, which needs the main loop, can't get in between.
  boost::asio::post(loop_.context(), [&] {
    EXPECT_TRUE(tolvane::testing::waitUntil([this] { return log_.has("LaunchAgent timed out"); }));
    accepted = gate_(request.request()).accepted();
  });
  // Has to come after the post, or the time-out's hop could be queued ahead of the accept and find
  // the agent still idle.
  clock_->advance(seconds(90));
  // The first polls run the accept; the rest give the late hop its chance to run, so the absence
  // of a teardown below means that it found the client.
  for (int round = 0; round < 50; ++round) loop_.poll();
  EXPECT_TRUE(accepted);
  EXPECT_TRUE(exits_->empty());
  EXPECT_FALSE(log_.has("Tearing down LaunchAgent"));
  EXPECT_FALSE(service_->isIdle());
}

TEST_F(ServiceGateTest, AClientThatVanishesWhileItIsAcceptedLeavesTheAgentIdleAndTimed) {
  ::XPC::IncomingSessionRequest request(
      ::getpid(), []() -> ::XPC::XPCSession { throw ::XPC::XPCRichError::invalid("The peer went away"); }, [] {});
  // The exception is caught inside the closure, which shows that the gate lets it through to its
  // caller.
  bool failed = false;
  testing::runOnMain(loop_, [&] {
    try {
      (void)gate_(request);
    } catch (const ::XPC::XPCRichError&) {
      failed = true;
    }
  });
  EXPECT_TRUE(failed);
  EXPECT_TRUE(service_->isIdle());
  EXPECT_TRUE(service_->hasTimeout());
  // The agent must still be able to end by itself: after the failed accept a sleeper is there, and
  // ninety seconds later the process exits with status 0.
  ASSERT_TRUE(clock_->waitForSleepers(1));
  clock_->advance(seconds(90));
  ASSERT_TRUE(waitForExit());
  EXPECT_EQ(*exits_, std::vector<int>{0});
}

TEST_F(ServiceGateTest, ARequestAfterTheServiceIsGoneIsRejected) {
  // gate_ outlives the service and can still be called, so it doesn't keep the service alive; it
  // notices the loss and refuses.
  service_.reset();
  SocketPairRequest request;
  auto decision = connect(request);
  EXPECT_FALSE(decision.accepted());
  EXPECT_EQ(decision.reason(), "LaunchAgent has been deinitialized");
  EXPECT_TRUE(log_.has("LaunchAgent has been deinitialized"));
}

TEST_F(ServiceGateTest, TearDownCancelsTheJobsOperationWithoutWaitingAndTheListener) {
  SocketPairRequest request;
  ASSERT_TRUE(connect(request).accepted());
  // This hold keeps the job readable after the service has let go of it.
  auto work = service_->work();
  // The loop isn't polled before the checks, so the exit code, the cancelled listener and the
  // cleared operation must all be in place when tearDown returns.
  service_->tearDown(0);
  EXPECT_TRUE(service_->isIdle());
  EXPECT_FALSE(service_->hasTimeout());
  EXPECT_EQ(*exits_, std::vector<int>{0});
  EXPECT_EQ(*listenerCancellations_, 1);
  EXPECT_FALSE(work->operation().has_value());
}

}  // namespace
}  // namespace tolvane::Updater
