// The developers' debug requests over a lazily set backend handle on
// virtual time: the host's test error as one crash-report event without a
// backend, the native tests waiting for the backend, the shutdown test by
// flavor, the refused inputs, and the simulated crash.
#include "TolvaneDesktopApp/AppWindowHandlers/DebugHandlers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "AppHandlerRequests.hpp"
#include "SentryTesting/RecordingCrashReporter.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneKit/Concurrency/AsyncLazy.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneLog/SentrySettings.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane::testing {
namespace {

struct DebugProvider {
  static RequestHandlerSlots requestHandlerSlots() {
    auto slots = RequestHandlerSlots::notImplemented();
    replaceDebugHandlers(slots);
    return slots;
  }
};

const RequestHandlerTable& debugTable() {
  static const auto table = makeRequestHandlerTable<DebugProvider>();
  return table;
}

// A coordinator that only counts its stops.
class StopCountingCoordinator final : public CoordinatorInterface {
 public:
  Async<CoordinatorState> getState() override { co_return CoordinatorState::running; }
  Async<CoordinatorSendResponse> send(std::optional<std::string> /*target*/, std::string /*method*/,
                                      Foundation::Data /*data*/, std::optional<double> /*timeout*/,
                                      std::optional<SentryTrace> /*trace*/) override {
    co_return CoordinatorSendResponse{Foundation::Data::fromString("null"), std::nullopt};
  }
  Async<void> start() override { co_return; }
  Async<TerminationOutcome> stop() override {
    ++stops;
    co_return TerminationOutcome{0, true};
  }
  std::atomic<int> stops{0};
};

// A backend handle that counts the native tests.
class CountingBackend final : public BackendHandle {
 public:
  Async<std::shared_ptr<CoordinatorInterface>> coordinator() override { co_return coordinator_; }
  void testError() const override { calls.push_back("error"); }
  void testPanic() const override { calls.push_back("panic"); }
  void testCrash() const override { calls.push_back("crash"); }

  std::shared_ptr<StopCountingCoordinator> coordinator_ = std::make_shared<StopCountingCoordinator>();
  mutable std::vector<std::string> calls;
};

class DebugHandlersTest : public AppHandlerFixture {
 protected:
  DebugHandlersTest() { installFlavor(BuildFlavor::development); }
  ~DebugHandlersTest() override { AppWindowHandlers::setServices({}); }

  void installFlavor(BuildFlavor flavor) {
    AppWindowHandlers::Services services;
    services.backend = [this]() -> Async<std::shared_ptr<BackendHandle>> {
      ++backendReads_;
      auto waiting = lazy_->value();
      co_return co_await std::move(waiting);
    };
    services.flavor = [flavor] { return flavor; };
    services.clock = time().continuous();
    AppWindowHandlers::setServices(std::move(services));
  }
  void setBackend() {
    runBlocking([lazy = lazy_, backend = backend_]() -> Async<void> { co_await lazy->set(backend); });
  }

  std::shared_ptr<AsyncLazy<std::shared_ptr<BackendHandle>>> lazy_ =
      std::make_shared<AsyncLazy<std::shared_ptr<BackendHandle>>>();
  std::shared_ptr<CountingBackend> backend_ = std::make_shared<CountingBackend>();
  std::atomic<int> backendReads_{0};
};

TEST_F(DebugHandlersTest, theHostsTestErrorIsOneEventWithItsFingerprintAndNeedsNoBackend) {
  LoggingScope logging;
  Log::setSentryLogs(Log::SentrySettings("https://key@reports.example/1", "user-1", "1.2.3", "production", std::nullopt,
                                         std::nullopt, false, 1, 1, false, true, {}, false, false));

  auto reply = send(debugTable(), "debug.emitSentryHostError", R"({"location": "host"})");
  Log::setSentryLogs(std::nullopt);

  EXPECT_EQ(reply.json, "<none>");
  auto captures = logging.crashReporter().captures();
  ASSERT_EQ(captures.size(), 1u);
  EXPECT_EQ(captures[0].event.fingerprint, (std::vector<std::string>{"test", "error", "macos", "host"}));
  EXPECT_EQ(captures[0].event.level, Sentry::SentryLevel::error);
  EXPECT_TRUE(logging.crashReporter().breadcrumbs().empty());
  // The backend is still starting: never set, never asked.
  EXPECT_EQ(backendReads_, 0);
}

struct NativeTestCase {
  std::string location;
  std::string call;
};

class NativeDebugTest : public DebugHandlersTest, public ::testing::WithParamInterface<NativeTestCase> {};

TEST_P(NativeDebugTest, waitsForTheBackendThenRaisesTheLibrarysTest) {
  auto request = start(debugTable(), "debug.emitSentryHostError", R"({"location": ")" + GetParam().location + R"("})");
  runFor(std::chrono::seconds(30));
  EXPECT_FALSE(request.isFinished());
  EXPECT_TRUE(backend_->calls.empty());

  setBackend();
  auto reply = await(request);

  EXPECT_EQ(reply.json, "<none>");
  EXPECT_EQ(backend_->calls, std::vector<std::string>{GetParam().call});
}

INSTANTIATE_TEST_SUITE_P(Debug, NativeDebugTest,
                         ::testing::Values(NativeTestCase{"native", "error"}, NativeTestCase{"nativePanic", "panic"},
                                           NativeTestCase{"nativeCrash", "crash"}),
                         [](const auto& info) { return info.param.location; });

TEST_F(DebugHandlersTest, theShutdownTestStopsTheCoordinatorOutsideProduction) {
  setBackend();
  EXPECT_EQ(send(debugTable(), "debug.testBackendGracefulShutdown").json, "<none>");
  EXPECT_EQ(backend_->coordinator_->stops, 1);
}

TEST_F(DebugHandlersTest, theShutdownTestTouchesNothingInProduction) {
  installFlavor(BuildFlavor::production);
  setBackend();
  EXPECT_EQ(send(debugTable(), "debug.testBackendGracefulShutdown").json, "<none>");
  EXPECT_EQ(backendReads_, 0);
  EXPECT_EQ(backend_->coordinator_->stops, 0);
}

TEST_F(DebugHandlersTest, inputsOutsideTheirRawTextsFailToDecode) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"debug.emitSentryHostError", R"({"location": "Host"})"},
      {"debug.emitSentryHostError", R"({"location": "backend"})"},
      {"debug.emitSentryHostError", R"({})"},
      {"debug.simulateHostCrash", R"({})"},
      {"debug.simulateHostCrash", R"({"hard": "yes"})"},
  };
  for (const auto& [method, data] : cases) {
    EXPECT_EQ(send(debugTable(), method, data).error, "Failed to decode request") << method << " " << data;
  }
  EXPECT_TRUE(backend_->calls.empty());
}

// The stop is the process's end, whatever `hard` says.
TEST(DebugSimulateHostCrashDeathTest, stopsTheProcessWithTheSimulatedCrash) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  for (bool hard : {true, false}) {
    EXPECT_DEATH(runBlocking([hard]() -> Async<void> {
                   co_await AppWindowHandlers::DebugSimulateHostCrashHandler::handle({hard}, IPCComponent::backend());
                 }),
                 "Simulated crash");
  }
}

}  // namespace
}  // namespace tolvane::testing
