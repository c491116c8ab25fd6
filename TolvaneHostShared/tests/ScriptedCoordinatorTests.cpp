/*
 * Exercises a coordinator whose answers are set by the test, with no backend behind it. Outbound
 * sends are answered by method name with a scripted reply or error, and they can be held back
 * until the test releases them. Start and stop likewise succeed unless an error has been set. In
 * the other direction the coordinator fires events and requests into a handler, which here turns
 * the events into text for comparison. Scripts must be in place before the call they are meant to
 * answer.
 */
#include "TolvaneHostSharedTesting/ScriptedCoordinator.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TolvaneHostShared/HostErrors.hpp"
#include "TolvaneKitTesting/Blocking.hpp"

namespace tolvane::testing {
namespace {

// The parameters are taken by value because a coroutine keeps them in its own frame: the lambdas
// that call this return at once, and references into them could dangle while the send is pending.
// The timeout is fixed at 2.5, which the first test reads back from the record.
Async<CoordinatorSendResponse> sendOne(std::shared_ptr<ScriptedCoordinator> coordinator, std::string method,
                                       std::string data) {
  auto sent = coordinator->send(std::nullopt, std::move(method), Foundation::Data::fromString(data), 2.5, std::nullopt);
  co_return co_await std::move(sent);
}

TEST(ScriptedCoordinatorTest, AnswersEachMethodAsScriptedAndRecordsEverySend) {
  auto coordinator = std::make_shared<ScriptedCoordinator>();
  coordinator->setReply("auth.getUser", Foundation::Data::fromString("null"));
  coordinator->setError("hotkey.getAll", std::make_shared<SendError>(SendError::Timeout{}));

  auto reply = runBlocking([coordinator] { return sendOne(coordinator, "auth.getUser", "null"); });
  EXPECT_EQ(reply.data.toString(), "null");
  // A scripted error is thrown as its concrete type, although it was handed over through a shared
  // pointer.
  EXPECT_THROW(runBlocking([coordinator] { return sendOne(coordinator, "hotkey.getAll", "{}"); }), SendError);
  try {
    runBlocking([coordinator] { return sendOne(coordinator, "general.unknown", "1"); });
    FAIL() << "an unscripted method was answered";
  } catch (const SendError& error) {
    // The assertion ends the test on a null pointer, before the next line would dereference it.
    ASSERT_NE(error.as<SendError::RequestError>(), nullptr);
    EXPECT_EQ(error.as<SendError::RequestError>()->message, "No reply scripted for general.unknown");
  }

  auto sends = coordinator->sends();
  // Failed sends are recorded too, so the scripted error and the unknown method count along with
  // the answered one. The record at index 1 is the one that timed out.
  ASSERT_EQ(sends.size(), 3u);
  EXPECT_EQ(sends[1].method, "hotkey.getAll");
  EXPECT_EQ(sends[1].data.toString(), "{}");
  EXPECT_EQ(sends[1].timeout, 2.5);
  EXPECT_FALSE(sends[1].target.has_value());
}

TEST(ScriptedCoordinatorTest, HeldRepliesWaitForTheirReleaseInArrivalOrder) {
  auto coordinator = std::make_shared<ScriptedCoordinator>();
  coordinator->setReply("auth.getUser", Foundation::Data::fromString("1"));
  coordinator->holdReplies("auth.getUser");
  auto first = startTask([coordinator] { return sendOne(coordinator, "auth.getUser", "a"); });
  // Waiting for the first send before starting the second fixes their arrival order, which two
  // free-running tasks would not.
  ASSERT_TRUE(coordinator->waitForSends(1));
  auto second = startTask([coordinator] { return sendOne(coordinator, "auth.getUser", "b"); });
  ASSERT_TRUE(coordinator->waitForSends(2));
  // A recorded send need not be held yet, so the held count is awaited as well; a release before
  // that could find fewer than two.
  ASSERT_TRUE(waitUntil([&] { return coordinator->heldCount("auth.getUser") == 2; }));
  EXPECT_FALSE(first.isFinished());

  // The reply is looked up at release, not on arrival: both sends came in while "1" was scripted,
  // yet both receive "2".
  coordinator->setReply("auth.getUser", Foundation::Data::fromString("2"));
  EXPECT_EQ(coordinator->releaseHeld("auth.getUser"), 2u);
  EXPECT_EQ(waitForValue(first).data.toString(), "2");
  EXPECT_EQ(waitForValue(second).data.toString(), "2");
}

TEST(ScriptedCoordinatorTest, StartAndStopFollowTheirScriptedOutcomes) {
  auto coordinator = std::make_shared<ScriptedCoordinator>();
  runBlocking([coordinator] { return coordinator->start(); });
  EXPECT_EQ(runBlocking([coordinator] { return coordinator->getState(); }), CoordinatorState::running);
  EXPECT_EQ(runBlocking([coordinator] { return coordinator->stop(); }), (TerminationOutcome{0, true}));

  // The errors are set only after one successful round, so the same coordinator shows the default
  // outcomes first and the scripted ones next.
  coordinator->setStartError(std::make_shared<StartError>(StartError::Failed{}));
  coordinator->setStopError(std::make_shared<StopError>(StopError::NotRunning{}));
  EXPECT_THROW(runBlocking([coordinator] { return coordinator->start(); }), StartError);
  EXPECT_THROW(runBlocking([coordinator] { return coordinator->stop(); }), StopError);
  // Attempts are counted, not successes: one good and one failed call make 2 for each. The failed
  // start also leaves the state at stopped.
  EXPECT_EQ(coordinator->startCount(), 2u);
  EXPECT_EQ(coordinator->stopCount(), 2u);
  EXPECT_EQ(runBlocking([coordinator] { return coordinator->getState(); }), CoordinatorState::stopped);
}

// Each event becomes one line of text, so a whole sequence compares as a single vector, order
// included. The vector has no lock and is read straight after firing, which relies on the events
// being delivered before the fire calls return.
class RecordingHandler final : public EventHandler {
 public:
  void onBackendLog(LogLevel level, std::string message) override {
    events.push_back("log " + std::to_string(static_cast<int>(level)) + " " + message);
  }
  void onBackendPerformanceLog(std::string line, std::optional<std::string> timestamp) override {
    // A missing timestamp is written as "-", which keeps it apart from an empty one.
    events.push_back("performance " + line + " " + timestamp.value_or("-"));
  }
  void onFailure() override { events.emplace_back("failure"); }
  // Requests leave no line in events; their outcome is the reply itself. As this is a coroutine,
  // the throw for "missing" is carried in the result and surfaces where that is awaited, not at
  // the call.
  Async<Foundation::Data> onRequest(std::string, std::string method, InboundRequestDestination,
                                    Foundation::Data data) override {
    if (method == "missing") throw RequestError(RequestError::Other("nothing here"));
    co_return Foundation::Data::fromString(method + ":" + data.toString());
  }
  void onNotification(std::string method, Foundation::Data, std::vector<std::string> destinations) override {
    // Only the number of destinations is kept, so "backend" and "frontend:notes" show up as "to
    // 2".
    events.push_back("notification " + method + " to " + std::to_string(destinations.size()));
  }
  std::vector<std::string> events;
};

TEST(ScriptedCoordinatorTest, FiresInboundEventsIntoItsHandler) {
  auto handler = std::make_shared<RecordingHandler>();
  ScriptedCoordinator coordinator(handler);
  coordinator.fireBackendLog(LogLevel::fatal, "down");
  coordinator.fireBackendPerformanceLog("index ready", "12:00:00.000");
  coordinator.fireFailure();
  coordinator.fireNotification("general.x", Foundation::Data::fromString("{}"), {"backend", "frontend:notes"});
  EXPECT_EQ(handler->events, (std::vector<std::string>{"log 6 down", "performance index ready 12:00:00.000", "failure",
                                                       "notification general.x to 2"}));

  auto reply = coordinator.fireRequest("id-1", "system.ping", InboundRequestDestination::host,
                                       Foundation::Data::fromString("7"));
  EXPECT_EQ(waitForValue(reply).toString(), "system.ping:7");
  // Firing succeeds even though the handler throws; the RequestError comes out of waitForValue, so
  // only that call is expected to throw.
  auto failed = coordinator.fireRequest("id-2", "missing", InboundRequestDestination::host, {});
  EXPECT_THROW(waitForValue(failed), RequestError);
}

}  // namespace
}  // namespace tolvane::testing
