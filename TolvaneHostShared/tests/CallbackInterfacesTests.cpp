// The callback tables as the library calls them, and the proxies of the
// library's own handlers, against the real stand-in library.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "BindingTesting.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneHostShared/HostErrors.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"

namespace {

using namespace binding_testing;
using namespace tolvane;

// An application event handler that records its calls.
class RecordingHandler : public EventHandler, public LogHandler {
 public:
  // reflectedName gives the qualified case name, so an info message "hi" is recorded as
  // "TolvaneHostShared.LogLevel.info hi".
  void onBackendLog(LogLevel level, std::string message) override { record(reflectedName(level) + " " + message); }
  void onBackendPerformanceLog(std::string line, std::optional<std::string> timestamp) override {
    // The marker keeps an absent timestamp apart from an empty one.
    record("perf " + line + " " + timestamp.value_or("<absent>"));
  }
  void onFailure() override { record("failure"); }
  Async<Foundation::Data> onRequest(std::string, std::string method, InboundRequestDestination destination,
                                    Foundation::Data data) override {
    // Recorded before the method is looked at, so a request that later fails or is cancelled still
    // leaves its line.
    record("request " + method);
    if (method == "echo") co_return data;
    if (method == "wait") {
      // Sleeps on a clock that never moves: only its task's cancellation
      // ends the sleep (with CancellationError).
      co_await clock->sleep(clock->now() + std::chrono::hours(1));
    }
    // Reached by any method other than "echo", and the source of the declared error the tests
    // expect.
    throw RequestError(RequestError::MethodNotImplemented{method, destination});
  }
  void onNotification(std::string method, Foundation::Data data, std::vector<std::string> destinations) override {
    std::string joined;
    // Each name is followed by a semicolon, so a list with just "backend" reads "backend;".
    for (const auto& destination : destinations) joined += destination + ";";
    record("notification " + method + " " + data.toString() + " " + joined);
  }
  void onLog(LogLevel level, std::string message) override { record("log " + reflectedName(level) + " " + message); }
  void onPanic(std::string message) override { record("panic " + message); }

  // Public so that a test can wait until the handler sleeps and count the sleepers afterwards.
  std::shared_ptr<tolvane::testing::ManualClock> clock = std::make_shared<tolvane::testing::ManualClock>();

  std::vector<std::string> lines() {
    // Calls can arrive on other threads than the test's, so the lines are copied out under the
    // lock.
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  void record(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Completions of asynchronous callbacks, by callback datum.
struct Completions {
  std::mutex mutex;
  std::condition_variable arrived;
  // The key is the number the test passed as callback datum; code 0 comes with the value, any
  // other code with the error bytes.
  std::map<std::uint64_t, std::pair<std::int8_t, Bytes>> results;  // code, value or error bytes

  static Completions& shared() {
    // Never destroyed: a completion may still be notifying while the process exits.
    static Foundation::NoDestructor<Completions> completions;
    return *completions;
  }
  static void complete(std::uint64_t callbackData, BindingForeignFutureResultHostBuffer result) {
    auto& self = shared();
    // The code decides which of the two buffers carries the result. The next line takes the other
    // one only to release it, as the fixture expects no live buffers at the end.
    Bytes data = takeBuffer(result.callStatus.code == 0 ? result.returnValue : result.callStatus.errorBuf);
    takeBuffer(result.callStatus.code == 0 ? result.callStatus.errorBuf : result.returnValue);
    // Notified under the lock, so that the waiter cannot go away mid-notify.
    std::lock_guard lock(self.mutex);
    self.results[callbackData] = {result.callStatus.code, std::move(data)};
    self.arrived.notify_all();
  }
  // Forgets an earlier completion under the same datum (tests run repeatedly).
  void forget(std::uint64_t callbackData) {
    // Without this, waitFor would return at once with the completion of the previous run.
    std::lock_guard lock(mutex);
    results.erase(callbackData);
  }
  // Returns code -1 with no bytes if nothing arrives within 60 seconds, a code that no test
  // expects. A found entry stays in the map until forget removes it.
  std::pair<std::int8_t, Bytes> waitFor(std::uint64_t callbackData) {
    std::unique_lock lock(mutex);
    bool done = arrived.wait_for(lock, std::chrono::seconds(60), [&] { return results.count(callbackData) > 0; });
    EXPECT_TRUE(done) << "no completion for " << callbackData;
    return done ? results[callbackData] : std::pair<std::int8_t, Bytes>{-1, {}};
  }
};

class CallbackTablesTest : public LiveObjectsTest {
 protected:
  void SetUp() override { ensureBindingContract(); }

  // Each call makes a new handle that the test must free or lift back; otherwise TearDown counts
  // it as live.
  std::uint64_t lowered() { return lowerEventHandler(handler_); }

  // Returns the status as the table filled it in. On a failure the caller must take errorBuf, or
  // the buffer stays live.
  static HostCallStatus callLog(std::uint64_t handle, const Bytes& level, std::string_view message) {
    HostCallStatus status{};
    bindingEventHandlerVTable().onBackendLog(handle, lowerBytes(level), lowerText(message), nullptr, &status);
    return status;
  }

  // Calls the request entry and waits for its completion. With `cancel`,
  // the library drops the foreign future once the handler sleeps (the
  // handler's task is cancelled); otherwise it drops it after the completion.
  std::pair<std::int8_t, Bytes> request(std::uint64_t handle, std::string_view method, const Bytes& destination,
                                        const Bytes& data, std::uint64_t callbackData, bool cancel = false) {
    Completions::shared().forget(callbackData);
    BindingForeignFuture future{};
    bindingEventHandlerVTable().onRequest(handle, lowerText("uuid-1"), lowerText(method), lowerBytes(destination),
                                          lowerBytes(data), &Completions::complete, callbackData, &future);
    // Checked for refused requests as well: the entry fills in the future even when the handle is
    // stale or an argument cannot be lifted.
    EXPECT_EQ(future.free, &bindingForeignFutureDroppedCallback);
    bool drop = !cancel;
    if (cancel) {
      // Dropping waits until the handler is asleep on the clock, so the cancellation meets a
      // running request and not one that has yet to start.
      EXPECT_TRUE(handler_->clock->waitForSleepers(1));
      future.free(future.handle);  // the library no longer needs it: the task is cancelled
    }
    auto result = Completions::shared().waitFor(callbackData);
    // Each path frees the future exactly once: here after a completion, or above when cancelling.
    if (drop) future.free(future.handle);
    return result;
  }

  std::shared_ptr<RecordingHandler> handler_ = std::make_shared<RecordingHandler>();
};

TEST_F(CallbackTablesTest, SynchronousEntriesLiftTheirArguments) {
  auto handle = lowered();
  // An enum travels as a four-byte big-endian number counted from 1, so 3 is info and 1 is trace.
  EXPECT_EQ(callLog(handle, Bytes{0, 0, 0, 3}, "hi").code, 0);
  HostCallStatus status{};
  // The single byte 0 is an absent optional, which the handler records as "<absent>".
  bindingEventHandlerVTable().onBackendPerformanceLog(handle, lowerText("line"), lowerBytes(Bytes{0}), nullptr,
                                                      &status);
  // The data is a four-byte length, 2, and its two bytes. The list is a four-byte count, 1, then
  // one string with a length of 7, which arrives as "backend".
  bindingEventHandlerVTable().onNotification(
      handle, lowerText("n.m"), lowerBytes(bytes({{0, 0, 0, 2}, {'{', '}'}})),
      lowerBytes(bytes({{0, 0, 0, 1}, {0, 0, 0, 7, 0x62, 0x61, 0x63, 0x6B, 0x65, 0x6E, 0x64}})), nullptr, &status);
  bindingEventHandlerVTable().onFailure(handle, nullptr, &status);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(handler_->lines(), (std::vector<std::string>{"TolvaneHostShared.LogLevel.info hi", "perf line <absent>",
                                                         "notification n.m {} backend;", "failure"}));
  bindingEventHandlerVTable().free(handle);
}

TEST_F(CallbackTablesTest, AnUnknownHandleAnswersStaleHandleAndCallsNothing) {
  // A handle that no lowering gave out. The entry must still release the lowered level and text,
  // since TearDown expects no live buffers.
  auto status = callLog(999'999'999, Bytes{0, 0, 0, 3}, "hi");
  EXPECT_EQ(status.code, 2);
  // The text of an unexpected error is the bare characters, without a length in front.
  EXPECT_EQ(takeBuffer(status.errorBuf), textBytes("unexpectedStaleHandle"));
  HostCallStatus logStatus{};
  bindingLogHandlerVTable().onLog(999'999'999, lowerBytes(Bytes{0, 0, 0, 3}), lowerText("x"), nullptr, &logStatus);
  EXPECT_EQ(logStatus.code, 2);
  EXPECT_EQ(takeBuffer(logStatus.errorBuf), textBytes("unexpectedStaleHandle"));
  EXPECT_TRUE(handler_->lines().empty());
}

TEST_F(CallbackTablesTest, AnArgumentThatFailsToLiftAnswersWithItsError) {
  auto handle = lowered();
  // Tag 9 lies outside LogLevel, so lifting fails before the handler is called, and the error
  // comes back in the status instead of as an exception.
  auto status = callLog(handle, Bytes{0, 0, 0, 9}, "hi");
  EXPECT_EQ(status.code, 2);
  EXPECT_EQ(takeBuffer(status.errorBuf), textBytes("unexpectedEnumCase"));
  EXPECT_TRUE(handler_->lines().empty());
  bindingEventHandlerVTable().free(handle);
}

TEST_F(CallbackTablesTest, RequestsCompleteWithTheReplyOrTheError) {
  auto handle = lowered();
  // The reply has the same form as the request data: length 2, then the two bytes.
  EXPECT_EQ(request(handle, "echo", Bytes{0, 0, 0, 2}, bytes({{0, 0, 0, 2}, {0x7B, 0x7D}}), 1),
            (std::pair<std::int8_t, Bytes>{0, bytes({{0, 0, 0, 2}, {0x7B, 0x7D}})}));
  // Code 1 marks a declared error. Its bytes are the error's case number, 2, then the method "x"
  // with its length of 1, then the destination tag that was sent.
  EXPECT_EQ(request(handle, "x", Bytes{0, 0, 0, 2}, Bytes{0, 0, 0, 0}, 2),
            (std::pair<std::int8_t, Bytes>{1, bytes({{0, 0, 0, 2}, {0, 0, 0, 1, 0x78}, {0, 0, 0, 2}})}));
  // A destination tag outside the enumeration: code 2, the handler never runs.
  auto bad = request(handle, "echo", Bytes{0, 0, 0, 3}, Bytes{0, 0, 0, 0}, 3);
  EXPECT_EQ(bad, (std::pair<std::int8_t, Bytes>{2, textBytes("unexpectedEnumCase")}));
  // A stale handle is reported through the completion, because this entry has no status to fill
  // in.
  EXPECT_EQ(request(999'999'999, "echo", Bytes{0, 0, 0, 2}, Bytes{0, 0, 0, 0}, 4),
            (std::pair<std::int8_t, Bytes>{2, textBytes("unexpectedStaleHandle")}));
  // Two lines for four requests: the bad destination and the stale handle never reached the
  // handler.
  EXPECT_EQ(handler_->lines(), (std::vector<std::string>{"request echo", "request x"}));
  EXPECT_EQ(liveForeignFutures(), 0u);
  bindingEventHandlerVTable().free(handle);
}

TEST_F(CallbackTablesTest, DroppingARunningRequestCancelsItsTask) {
  auto handle = lowered();
  // CancellationError is not a declared error of the request, so it arrives with code 2 and its
  // description as text.
  auto result = request(handle, "wait", Bytes{0, 0, 0, 2}, Bytes{0, 0, 0, 0}, 5, /*cancel=*/true);
  // Whatever the cancelled task ends with still reaches the completion.
  EXPECT_EQ(result, (std::pair<std::int8_t, Bytes>{2, textBytes("CancellationError()")}));
  // The cancelled sleep must also have left the clock.
  EXPECT_EQ(handler_->clock->sleeperCount(), 0u);
  EXPECT_EQ(liveForeignFutures(), 0u);
  bindingEventHandlerVTable().free(handle);
}

TEST_F(CallbackTablesTest, EachLoweringIsAHandleOfItsOwn) {
  auto first = lowered();
  auto second = lowered();
  EXPECT_NE(first, second);
  // Handles made on this side are odd and the library's are even, which is how lifting tells an
  // object of our own from one that needs a proxy.
  EXPECT_EQ(first % 2, 1u);
  EXPECT_EQ(second % 2, 1u);
  auto clone = bindingEventHandlerVTable().clone(first);
  // The first, the second and the clone each count, although all three refer to one handler.
  EXPECT_EQ(liveEventHandlerHandles(), 3u);
  bindingEventHandlerVTable().free(first);
  bindingEventHandlerVTable().free(clone);
  // Freeing the first handle and its clone must leave the second usable, as each handle holds its
  // own reference.
  EXPECT_EQ(callLog(second, Bytes{0, 0, 0, 1}, "still here").code, 0);

  ::testing::internal::CaptureStdout();
  bindingEventHandlerVTable().free(second);
  // The repeated free finds no entry; it prints the message below and does nothing else.
  bindingEventHandlerVTable().free(second);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Binding callback interface EventHandler: handle missing in bindingFree\n");
  EXPECT_EQ(handler_->lines(), (std::vector<std::string>{"TolvaneHostShared.LogLevel.trace still here"}));
}

TEST_F(CallbackTablesTest, UnknownContinuationAndForeignFutureHandlesAreReportedAndIgnored) {
  ::testing::internal::CaptureStdout();
  // Neither callback can return an error, so a number that was never given out may only produce a
  // line on standard output.
  bindingFutureContinuationCallback(777'777, 0);
  bindingForeignFutureDroppedCallback(777'777);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "bindingFutureContinuationCallback invalid handle\n"
            "bindingForeignFutureDroppedCallback: handle missing from handlemap\n");
}

TEST_F(CallbackTablesTest, LiftingAnOddHandleTakesTheObjectBack) {
  std::shared_ptr<EventHandler> handler = handler_;
  auto handle = lowerEventHandler(handler);
  // Lifting yields the very same object, not a proxy, and uses the handle up; that is why no free
  // follows and the live count is already 0.
  EXPECT_EQ(liftEventHandler(handle), handler);
  EXPECT_EQ(liveEventHandlerHandles(), 0u);
}

using CallbackTablesDeathTest = CallbackTablesTest;

TEST_F(CallbackTablesDeathTest, CloningAnUnknownHandleStopsTheProgram) {
  // This style runs the test again in a new process instead of only forking, which matters when
  // other threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Clone returns just a handle and has no status to report through, so an unknown one ends the
  // program.
  EXPECT_DEATH(bindingEventHandlerVTable().clone(999'999'999),
               "Fatal error: Binding callback interface EventHandler: handle missing in bindingClone");
  EXPECT_DEATH(bindingLogHandlerVTable().clone(999'999'999),
               "Fatal error: Binding callback interface LogHandler: handle missing in bindingClone");
}

// The library's own handlers, through their proxies.
class ProxyTest : public LiveObjectsTest {
 protected:
  // Reads what one of the library's recording handlers has noted; the handle must still be live.
  static std::string record(std::uint64_t handle) {
    HostCallStatus status{};
    return liftText(tolvane_host_testing_record(handle, &status));
  }
};

TEST_F(ProxyTest, AnEventHandlerProxyForwardsEveryCall) {
  HostCallStatus status{};
  auto handle = tolvane_host_testing_recording_event_handler_new(&status);
  ensureBindingContract();
  {
    // The proxy takes over a clone, so the original handle stays with the test, which reads the
    // record through it after the proxy is gone.
    auto proxy = liftEventHandler(tolvane_host_event_handler_clone(handle, &status));
    // An even handle must come back as the proxy class.
    ASSERT_NE(dynamic_cast<EventHandlerImpl*>(proxy.get()), nullptr);
    proxy->onBackendLog(LogLevel::warning, "careful");
    proxy->onBackendPerformanceLog("phase", "t0");
    proxy->onFailure();
    proxy->onNotification("n.m", Foundation::Data::fromString("1"), {"backend", "frontend:main"});
    EXPECT_EQ(run(proxy->onRequest("u", "echo", InboundRequestDestination::frontend, Foundation::Data{0x7B, 0x7D})),
              (Foundation::Data{0x7B, 0x7D}));
    try {
      run(proxy->onRequest("u", "x", InboundRequestDestination::host, {}));
      FAIL();
    } catch (const RequestError& error) {
      // The error crossed to the library's side and back with its method and destination intact.
      EXPECT_EQ(error, RequestError(RequestError::MethodNotImplemented{"x", InboundRequestDestination::host}));
    }
    // Lowering a proxy passes a library clone of its handle.
    auto lowered = lowerEventHandler(proxy);
    EXPECT_EQ(lowered % 2, 0u);
    // The clone made by lowering belongs to the caller and is freed apart from the proxy's own
    // handle.
    tolvane_host_event_handler_free(lowered, &status);
  }
  // Enums are noted by their plain names. The last line ends in a space because that request
  // carried no data.
  EXPECT_EQ(record(handle),
            "onBackendLog warning careful\n"
            "onBackendPerformanceLog phase t0\n"
            "onFailure\n"
            "onNotification n.m 1 backend,frontend:main\n"
            "onRequest u echo frontend {}\n"
            "onRequest u x host \n");
  tolvane_host_event_handler_free(handle, &status);
}

TEST_F(ProxyTest, TheLoggerReachesTheApplicationsLogHandler) {
  auto handler = std::make_shared<RecordingHandler>();
  ASSERT_TRUE(initLogger(handler, true));
  EXPECT_EQ(liveLogHandlerHandles(), 1u);
  // A second handler is refused and given back.
  auto other = std::make_shared<RecordingHandler>();
  EXPECT_FALSE(initLogger(other, false));

  HostCallStatus panic{};
  // Freeing a coordinator handle the library does not know makes it panic, and that must reach the
  // log handler.
  tolvane_host_coordinator_free(4242, &panic);
  // The panic also fills the status, whose buffer has to be released here.
  takeBuffer(panic.errorBuf);
  // The log callback may still be running on a library thread, so the lines are read only once the
  // library is idle.
  EXPECT_EQ(tolvane_host_testing_wait_idle(60), 1);
  EXPECT_EQ(handler->lines(), (std::vector<std::string>{"panic Unknown coordinator handle"}));
  EXPECT_TRUE(other->lines().empty());

  // The logger keeps its handler until it is shut down; without this, TearDown would find one live
  // log handler.
  shutdownLogger();
  EXPECT_EQ(tolvane_host_testing_wait_idle(60), 1);
  EXPECT_EQ(liveLogHandlerHandles(), 0u);
}

TEST_F(ProxyTest, ALogHandlerProxyForwardsBothCalls) {
  HostCallStatus status{};
  auto handle = tolvane_host_testing_recording_log_handler_new(&status);
  ensureBindingContract();
  {
    // As for the event handler, the proxy owns a clone and the test keeps the original for reading
    // the record.
    auto proxy = liftLogHandler(tolvane_host_log_handler_clone(handle, &status));
    proxy->onLog(LogLevel::error, "bad");
    proxy->onPanic("worse");
  }
  EXPECT_EQ(record(handle), "onLog error bad\nonPanic worse\n");
  tolvane_host_log_handler_free(handle, &status);
}

}  // namespace
