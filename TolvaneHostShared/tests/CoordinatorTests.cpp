// The coordinator and the crash-report client wrappers: against the real
// stand-in and backend, and at the byte level through a stand-in table.
#include <gtest/gtest.h>

#include <atomic>

#include "BindingTesting.hpp"
#include "TolvaneHostShared/Coordinator.hpp"
#include "TolvaneHostShared/NativeSentryClient.hpp"
#include "TolvaneHostSharedTesting/NullEventHandler.hpp"
#include "TolvaneHostSharedTesting/SampleConfig.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace {

using namespace binding_testing;
using namespace tolvane;

class CoordinatorTest : public LiveObjectsTest {
 protected:
  // The pid file lies in this test's own temporary folder.
  Config config() { return tolvane::testing::sampleConfig(folder_.path()); }

  tolvane::testing::TemporaryFolder folder_{"tolvane-binding-test"};
};

// Takes a real backend through start, send and stop, including the errors for a repeated start and
// stop. The inner block destroys the coordinator before the handles are counted.
TEST_F(CoordinatorTest, RunsTheBackendThroughTheBindingLayer) {
  {
    Coordinator coordinator(config(), std::make_shared<tolvane::testing::NullEventHandler>());
    EXPECT_EQ(run(coordinator.getState()), CoordinatorState::stopped);
    run(coordinator.start());
    EXPECT_EQ(run(coordinator.getState()), CoordinatorState::running);

    auto reply = run(coordinator.send(std::nullopt, "echo", Foundation::Data::fromString(R"({"a":1})"), 30.0,
                                      SentryTrace{"t", "b"}));
    EXPECT_EQ(reply.data.toString(), R"({"a":1})");
    EXPECT_FALSE(reply.timings.has_value());

    try {
      // A lone brace is not complete JSON, so the send fails with its own error and the
      // coordinator stays usable for the calls that follow.
      run(coordinator.send(std::nullopt, "echo", Foundation::Data::fromString("{"), std::nullopt, std::nullopt));
      FAIL();
    } catch (const SendError& error) {
      EXPECT_EQ(error, SendError(SendError::InvalidJsonData{}));
    }
    try {
      run(coordinator.start());
      FAIL();
    } catch (const StartError& error) {
      EXPECT_EQ(error, StartError(StartError::AlreadyRunning{}));
    }
    // A backend request the host cannot serve comes back as MethodNotImplemented.
    auto answered =
        run(coordinator.send(std::nullopt, "callHost", Foundation::Data::fromString(R"({"method":"app.quit"})"),
                             std::nullopt, std::nullopt));
    EXPECT_EQ(answered.data.toString(),
              R"({"error":"Host doesn't implement app.quit","kind":"MethodNotImplemented","destination":"host"})");
    // With the destination given, the error names "frontend"; the request above left it out and
    // got "host".
    auto toFrontend = run(coordinator.send(std::nullopt, "callHost",
                                           Foundation::Data::fromString(R"({"method":"a.b","destination":"frontend"})"),
                                           std::nullopt, std::nullopt));
    EXPECT_EQ(toFrontend.data.toString(),
              R"({"error":"Host doesn't implement a.b","kind":"MethodNotImplemented","destination":"frontend"})");

    EXPECT_EQ(run(coordinator.stop()), (TerminationOutcome{0, true}));
    try {
      run(coordinator.stop());
      FAIL();
    } catch (const StopError& error) {
      EXPECT_EQ(error, StopError(StopError::NotRunning{}));
    }
  }
  // Dropping the coordinator lets the event handler go.
  EXPECT_EQ(tolvane_host_testing_wait_idle(60), 1);
  EXPECT_EQ(liveEventHandlerHandles(), 0u);
}

// Serves "hold" until its task is cancelled, and says so.
class HoldingEventHandler : public tolvane::testing::NullEventHandler {
 public:
  Async<Foundation::Data> onRequest(std::string uuid, std::string method, InboundRequestDestination destination,
                                    Foundation::Data data) override {
    // Everything except "hold" is refused by the base class.
    if (method != "hold")
      co_return co_await tolvane::testing::NullEventHandler::onRequest(uuid, method, destination, data);
    // Signalled before the sleep, so a test that waits for it knows the request has reached the
    // handler.
    holding.notify();
    try {
      // Nothing moves this clock, so the sleep ends only by cancellation.
      co_await clock->sleep(clock->now() + std::chrono::hours(1), std::nullopt);
    } catch (const Foundation::CancellationError&) {
      cancelled.notify();
      // Rethrown so that the task itself still ends as cancelled.
      throw;
    }
    co_return Foundation::Data{};
  }

  std::shared_ptr<tolvane::testing::ManualClock> clock = std::make_shared<tolvane::testing::ManualClock>();
  tolvane::testing::Event holding, cancelled;
};

TEST_F(CoordinatorTest, TheHostsHandlersForABackendThatExitedAreCancelled) {
  auto handler = std::make_shared<HoldingEventHandler>();
  // Shared, because the task below keeps its own reference and may outlive this function if an
  // ASSERT returns early.
  auto coordinator = std::make_shared<Coordinator>(config(), handler);
  run(coordinator->start());
  // Started as a task and not through run, which would block: this send has to stay open while the
  // backend is made to crash.
  auto held = startTask([coordinator]() -> Async<CoordinatorSendResponse> {
    co_return co_await coordinator->send(std::nullopt, "callHost", Foundation::Data::fromString(R"({"method":"hold"})"),
                                         std::nullopt, std::nullopt);
  });
  ASSERT_TRUE(handler->holding.wait());
  // Shows that the cancellation seen later comes from the crash and was not there before it.
  EXPECT_FALSE(handler->cancelled.isSet());
  // The send that causes the crash loses its backend too, so it fails as well.
  EXPECT_THROW(
      run(coordinator->send(std::nullopt, "crash", Foundation::Data::fromString("{}"), std::nullopt, std::nullopt)),
      SendError);
  EXPECT_TRUE(handler->cancelled.wait());
  // The open send must end with an error instead of waiting for a reply that can no longer come.
  EXPECT_THROW(tolvane::testing::waitForValue(held), SendError);
  run(coordinator->stop());
}

TEST_F(CoordinatorTest, ANegativeTimeoutIsRefusedBeforeAnythingIsSent) {
  Coordinator coordinator(config(), std::make_shared<tolvane::testing::NullEventHandler>());
  // The coordinator was never started, yet the error is a BindingValueError and not a SendError:
  // the timeout is checked while the arguments are converted.
  EXPECT_THROW(run(coordinator.send(std::nullopt, "echo", {}, -1.0, std::nullopt)), BindingValueError);
}

TEST_F(CoordinatorTest, TheCrashReportClientRecordsBreadcrumbs) {
  // The last argument maps a text to its replacement, so "hi bob" is recorded as "hi <u>" below.
  NativeSentryClient client("https://key@host.example.com/1", "1.0", "test", false, false, 1.0, 0.5, {{"bob", "<u>"}});
  client.addBreadcrumb("hi bob", LogLevel::info, Foundation::Date::fromTimeIntervalSince1970(1.25), "macos-app");
  client.setUserId("u-1");
  client.testError();
  try {
    // A panic inside the library comes back as an exception, and the client can still be used
    // afterwards.
    client.testPanic();
    FAIL();
  } catch (const BindingInternalError& error) {
    EXPECT_EQ(error, BindingInternalError::hostPanic("Test panic"));
  }
  HostCallStatus status{};
  // Read while the client is alive, since the record belongs to its handle. The time 1.25 is noted
  // with three decimals.
  EXPECT_EQ(liftText(tolvane_host_testing_record(client.handle(), &status)),
            "breadcrumb info macos-app 1.250 hi <u>\n"
            "user u-1\n"
            "event error Test error\n"
            "event panic Test panic\n");
  try {
    // The constructor itself throws, with the library's reason in the error.
    NativeSentryClient bad("nope", "1.0", "test", false, false, 1.0, 0.5, {});
    FAIL();
  } catch (const NativeSentryClientError& error) {
    EXPECT_EQ(error, NativeSentryClientError(NativeSentryClientError::InvalidDsn("not an absolute URL")));
  }
}

// --- Byte level: a stand-in table records what the binding passes and
// answers every future at once.

struct FakeLibrary {
  std::vector<Bytes> sendBuffers;
  // 0 answers with completeBytes as the value; any other code answers with the same bytes as the
  // error.
  std::int8_t completeCode = 0;
  Bytes completeBytes;
  std::atomic<int> freedFutures{0};
  std::atomic<int> freedCoordinators{0};
  std::vector<Bytes> breadcrumbBuffers;

  // The table's functions capture nothing, so they reach their state through this one instance.
  static FakeLibrary& shared() {
    static FakeLibrary library;
    return library;
  }
};

HostFunctions fakeFunctions() {
  // Starts from the library's own table, so entries that are not replaced below keep working.
  auto functions = libraryHostFunctions();
  // Gives back the same number and counts nothing, so only calls to the free entry show up in
  // freedCoordinators.
  functions.coordinatorClone = [](std::uint64_t handle, HostCallStatus*) { return handle; };
  functions.coordinatorFree = [](std::uint64_t, HostCallStatus*) { ++FakeLibrary::shared().freedCoordinators; };
  functions.coordinatorSend = [](std::uint64_t, HostBuffer a, HostBuffer b, HostBuffer c, HostBuffer d, HostBuffer e) {
    // The callee owns the buffers it is passed, so each one is copied and released. Every send
    // adds five entries in argument order.
    for (auto buffer : {a, b, c, d, e}) FakeLibrary::shared().sendBuffers.push_back(takeBuffer(buffer));
    return HostFuture{1};
  };
  functions.coordinatorGetState = [](std::uint64_t) { return HostFuture{2}; };
  functions.coordinatorStop = [](std::uint64_t) { return HostFuture{3}; };
  functions.futurePollBuffer = [](HostFuture, HostFutureContinuation continuation, std::uint64_t handle) {
    continuation(handle, 0);  // ready, answered before the poll returns
  };
  // Answers for all futures alike, whatever operation they came from, so a test sets completeBytes
  // before each call to suit the type it expects.
  functions.futureCompleteBuffer = [](HostFuture, HostCallStatus* status) -> HostBuffer {
    auto& fake = FakeLibrary::shared();
    if (fake.completeCode != 0) {
      status->code = fake.completeCode;
      status->errorBuf = lowerBytes(fake.completeBytes);
      return HostBuffer{};
    }
    return lowerBytes(fake.completeBytes);
  };
  functions.futureFreeBuffer = [](HostFuture) { ++FakeLibrary::shared().freedFutures; };
  functions.sentryClientClone = [](std::uint64_t handle, HostCallStatus*) { return handle; };
  functions.sentryClientFree = [](std::uint64_t, HostCallStatus*) {};
  functions.sentryClientAddBreadcrumb = [](std::uint64_t, HostBuffer message, HostBuffer level, HostBuffer timestamp,
                                           HostBuffer category, HostCallStatus*) {
    for (auto buffer : {message, level, timestamp, category}) {
      FakeLibrary::shared().breadcrumbBuffers.push_back(takeBuffer(buffer));
    }
  };
  return functions;
}

class CoordinatorBytesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureBindingContract();
    // Kept so that TearDown can restore it; the table is shared by the whole process, and other
    // tests need the real one.
    original_ = hostFunctions();
    setHostFunctionsForTesting(fakeFunctions());
    // The fake outlives each test, so its counters and recordings start afresh. completeBytes is
    // left alone: the tests that read it set it first.
    auto& fake = FakeLibrary::shared();
    fake.sendBuffers.clear();
    fake.breadcrumbBuffers.clear();
    fake.completeCode = 0;
    fake.freedFutures = 0;
    fake.freedCoordinators = 0;
  }
  void TearDown() override { setHostFunctionsForTesting(original_); }
  HostFunctions original_{};
};

TEST_F(CoordinatorBytesTest, SendPassesFiveBuffers) {
  // A reply with empty data (length 0) and absent timings (byte 0).
  FakeLibrary::shared().completeBytes = bytes({{0, 0, 0, 0}, {0}});
  {
    Coordinator coordinator(7);
    run(coordinator.send(std::nullopt, "auth.getUser", Foundation::Data{0x7B, 0x7D}, std::nullopt, std::nullopt));
    run(coordinator.send(std::nullopt, "m", {}, 30.0, SentryTrace{"t", "b"}));
  }
  auto& sent = FakeLibrary::shared().sendBuffers;
  ASSERT_EQ(sent.size(), 10u);
  // Buffers 0 to 4 are the first send: no target, the method as bare characters, the data with its
  // length, no timeout and no trace.
  EXPECT_EQ(sent[0], Bytes{0});
  EXPECT_EQ(sent[1], textBytes("auth.getUser"));
  EXPECT_EQ(sent[2], bytes({{0, 0, 0, 2}, {0x7B, 0x7D}}));
  EXPECT_EQ(sent[3], Bytes{0});
  EXPECT_EQ(sent[4], Bytes{0});
  // Index 8 is the second send's timeout, 5 + 3: byte 1 for present, then 30 seconds (0x1E) in
  // eight bytes and 0 nanoseconds in four.
  EXPECT_EQ(sent[8], bytes({{1}, {0, 0, 0, 0, 0, 0, 0, 0x1E}, {0, 0, 0, 0}}));
  // Present, followed by the two strings "t" and "b", each behind a four-byte length of 1.
  EXPECT_EQ(sent[9], bytes({{1}, {0, 0, 0, 1, 0x74}, {0, 0, 0, 1, 0x62}}));
  // One future for each send, but a single free of the coordinator, when the inner block ends.
  EXPECT_EQ(FakeLibrary::shared().freedFutures, 2);
  EXPECT_EQ(FakeLibrary::shared().freedCoordinators, 1);
}

TEST_F(CoordinatorBytesTest, ADeclaredErrorIsThrownAndTheFutureStillFreed) {
  FakeLibrary::shared().completeCode = 1;
  // Case 1 of SendError, which is Timeout; with code 1 above, the bytes are lifted as a declared
  // error.
  FakeLibrary::shared().completeBytes = Bytes{0, 0, 0, 1};
  Coordinator coordinator(7);
  try {
    run(coordinator.send(std::nullopt, "m", {}, std::nullopt, std::nullopt));
    FAIL();
  } catch (const SendError& error) {
    EXPECT_EQ(error, SendError(SendError::Timeout{}));
  }
  // The exception must not skip the release of the future.
  EXPECT_EQ(FakeLibrary::shared().freedFutures, 1);
}

TEST_F(CoordinatorBytesTest, StopAndGetStateLiftTheirResults) {
  Coordinator coordinator(7);
  // Byte 0 is the absent first member, byte 1 the true second one.
  FakeLibrary::shared().completeBytes = Bytes{0, 1};
  EXPECT_EQ(run(coordinator.stop()), (TerminationOutcome{std::nullopt, true}));
  // States count from 1 as well, so 2 is running.
  FakeLibrary::shared().completeBytes = Bytes{0, 0, 0, 2};
  EXPECT_EQ(run(coordinator.getState()), CoordinatorState::running);
}

TEST_F(CoordinatorBytesTest, APlaceholderCallsNoLibraryEntry) {
  { Coordinator placeholder(Coordinator::NoHandle{}); }
  { NativeSentryClient placeholder(NativeSentryClient::NoHandle{}); }
  // A placeholder owns no handle, so its destructor has nothing to free.
  EXPECT_EQ(FakeLibrary::shared().freedCoordinators, 0);
}

TEST_F(CoordinatorBytesTest, ABreadcrumbsTimestampCarriesItsSign) {
  NativeSentryClient client(9);
  client.addBreadcrumb("m", LogLevel::info, Foundation::Date::fromTimeIntervalSince1970(1.25), "c");
  client.addBreadcrumb("m", LogLevel::info, Foundation::Date::fromTimeIntervalSince1970(-1.5), "c");
  auto& buffers = FakeLibrary::shared().breadcrumbBuffers;
  // Two breadcrumbs with four buffers each, so the timestamps are at 2 and 6.
  ASSERT_EQ(buffers.size(), 8u);
  EXPECT_EQ(buffers[1], (Bytes{0, 0, 0, 3}));
  // 1.25 becomes 1 second and 250,000,000 nanoseconds (0x0EE6B280).
  EXPECT_EQ(buffers[2], bytes({{0, 0, 0, 0, 0, 0, 0, 1}, {0x0E, 0xE6, 0xB2, 0x80}}));
  // -1.5 becomes -1 second in two's complement and 500,000,000 nanoseconds (0x1DCD6500). The
  // seconds are cut toward zero, not rounded down to -2, and the fraction is stored without a
  // sign.
  EXPECT_EQ(buffers[6], bytes({{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0x1D, 0xCD, 0x65, 0x00}}));
}

using CoordinatorBytesDeathTest = CoordinatorBytesTest;

TEST_F(CoordinatorBytesDeathTest, GetStateWithAnUnknownTagStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Coordinator coordinator(7);
  // Tag 4 names no state. getState declares no error it could throw for this, so the failed lift
  // ends the program.
  FakeLibrary::shared().completeBytes = Bytes{0, 0, 0, 4};
  EXPECT_DEATH(run(coordinator.getState()), "Fatal error: Infallible binding call failed: unexpectedEnumCase");
}

}  // namespace
