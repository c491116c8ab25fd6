/*
 * Sends script messages through a WebViewRequestHandler as a page would and compares the reply or
 * error text that comes back. Host requests end in small test coroutines found in a handler table;
 * backend requests go through a fake backend to a scripted coordinator that records what was sent.
 * Each request is awaited before the test goes on, so calls, sends and log records can be read
 * right after it. The coroutines are free functions, so they note their calls in a locked global
 * list that the fixture empties before each test.
 */
#include "TolvaneDesktopApp/PageBridge/WebViewRequestHandler.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "TolvaneDesktopApp/RequestDispatch/BackendHandle.hpp"
#include "TolvaneHostShared/HostErrors.hpp"
#include "TolvaneHostSharedTesting/ScriptedCoordinator.hpp"
#include "TolvaneIPC/AnyEncodable.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/MainActorLoop.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane {
namespace {

using tolvane::testing::runBlocking;
using tolvane::testing::ScriptedCoordinator;
using Dictionary = CoreFoundation::PropertyList::Dictionary;
using Array = CoreFoundation::PropertyList::Array;
using Reply = WebViewRequestHandler::Reply;
using namespace std::chrono_literals;

// What the native handlers of the test saw: their bytes, source and task.
struct HandlerCall {
  std::string data;
  IPCComponent source;
  // Absent when the handler ran outside a named task. For host requests the name is "host."
  // followed by the method.
  std::optional<std::string> task;
};
// Guards gCalls, because a handler need not run on the thread of the test that reads the list.
std::mutex gCallsMutex;
std::vector<HandlerCall> gCalls;

// Has to be called from inside the handler's coroutine, since it reads the name of the task
// running at that moment.
void record(const std::string& data, IPCComponent source) {
  std::lock_guard lock(gCallsMutex);
  gCalls.push_back({data, source, CurrentTask::name()});
}

Async<RequestHandlerResult> echoHandler(std::string data, IPCComponent source, RequestOptions) {
  record(data, source);
  co_return AnyEncodable(std::string("echo"));
}
// Finishes without output, which is a success: the page gets neither a reply nor an error, or null
// data when metrics are on.
Async<RequestHandlerResult> silentHandler(std::string data, IPCComponent source, RequestOptions) {
  record(data, source);
  co_return std::nullopt;
}
Async<RequestHandlerResult> failingHandler(std::string data, IPCComponent source, RequestOptions) {
  record(data, source);
  throw RequestHandlerError(RequestHandlerErrorReason::failedToAccessWindow("settings"));
  // Never reached, but it makes the body a coroutine. Without a co_return this would be an
  // ordinary function that throws while being called, not when its result is awaited.
  co_return std::nullopt;
}
Async<RequestHandlerResult> unencodableHandler(std::string data, IPCComponent source, RequestOptions) {
  record(data, source);
  // JSON has no number for infinity, so the handler succeeds and the encoding of its result fails
  // afterwards.
  co_return AnyEncodable(std::numeric_limits<double>::infinity());
}

// Gives out the same coordinator each time and notes which task asked for it, so a test can tell
// where the backend request ran.
class FakeBackend final : public BackendHandle {
 public:
  explicit FakeBackend(std::shared_ptr<CoordinatorInterface> coordinator) : coordinator_(std::move(coordinator)) {}
  Async<std::shared_ptr<CoordinatorInterface>> coordinator() override {
    {
      // The inner block lets go of the lock before the coroutine returns its value.
      std::lock_guard lock(mutex_);
      // "-" stands for a caller without a task name.
      askers_.push_back(CurrentTask::name().value_or("-"));
    }
    co_return coordinator_;
  }
  std::vector<std::string> askers() const {
    std::lock_guard lock(mutex_);
    return askers_;
  }

 private:
  std::shared_ptr<CoordinatorInterface> coordinator_;
  // Mutable so that the const askers() can lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> askers_;
};

// The two named keys are written last and replace keys of the same name in extra. Broken envelopes
// are therefore built by hand in the test that needs them.
WebKit::ScriptValue envelope(std::string method, std::string destination, Dictionary extra = {}) {
  extra["method"] = std::move(method);
  extra["destination"] = std::move(destination);
  return WebKit::ScriptValue(std::move(extra));
}

WebKit::WKFrameInfo frame(bool main, WebKit::WKSecurityOrigin origin) {
  WebKit::WKFrameInfo info;
  info.isMainFrame = main;
  info.securityOrigin = std::move(origin);
  return info;
}
// Must keep the same origin that handler() passes to make(), and be a main frame; a request that
// differs in either is refused before its method is looked at.
const WebKit::WKFrameInfo kOwnFrame = frame(true, {"file", "", 0});

// Members are initialised before the constructor body runs, so the logging scope, the main actor
// loop and the context already exist when the body changes log settings and installs the backend.
// The backend must be in the context before a test sends its first backend request.
class WebViewRequestHandlerTest : public ::testing::Test {
 protected:
  WebViewRequestHandlerTest() {
    Log::setBufferLogs(Log::BufferSettings{100});
    Log::setSystemLogs(Log::SystemSettings(false, false));
    std::lock_guard lock(gCallsMutex);
    gCalls.clear();
    runBlocking([context = context_, backend = backend_] { return context->backend().set(backend); });
  }
  ~WebViewRequestHandlerTest() override { Log::setBufferLogs(std::nullopt); }

  // Builds a new handler on each call, but all of them share the context, the clock and, through
  // the backend, the coordinator. Sends from several handlers in one test therefore add up in one
  // list.
  std::shared_ptr<WebViewRequestHandler> handler(bool metrics = false,
                                                 FrontendIdentifier page = FrontendIdentifier::settings) {
    auto table = std::make_shared<RequestHandlerTable>();
    table->emplace("test.echo", &echoHandler);
    table->emplace("test.silent", &silentHandler);
    table->emplace("test.fail", &failingHandler);
    table->emplace("test.unencodable", &unencodableHandler);
    return WebViewRequestHandler::make({page, table, context_, metrics, clock_, {"file", "", 0}});
  }

  Reply receive(const std::shared_ptr<WebViewRequestHandler>& handler, WebKit::ScriptValue body,
                WebKit::WKFrameInfo frame = kOwnFrame) {
    // Runs the request on the main actor's executor and blocks until the reply is there.
    return runBlocking([handler, body, frame] { return handler->userContentController(body, frame); },
                       MainActor::executor());
  }

  std::vector<HandlerCall> calls() const {
    std::lock_guard lock(gCallsMutex);
    return gCalls;
  }
  std::vector<Log::Entry> records() const { return Log::gatherBufferedLogs(); }

  // Members are destroyed in reverse order, so the logging scope and the main actor loop outlive
  // everything declared below them.
  tolvane::testing::LoggingScope logging_;
  tolvane::testing::MainActorLoop loop_;
  std::shared_ptr<tolvane::testing::ManualClock> clock_ = std::make_shared<tolvane::testing::ManualClock>();
  std::shared_ptr<ScriptedCoordinator> coordinator_ = std::make_shared<ScriptedCoordinator>();
  // Takes coordinator_ in its initialiser, so it has to be declared after it.
  std::shared_ptr<FakeBackend> backend_ = std::make_shared<FakeBackend>(coordinator_);
  std::shared_ptr<ApplicationContext> context_ = std::make_shared<ApplicationContext>();
};

TEST_F(WebViewRequestHandlerTest, ABrokenEnvelopeOrAForeignFrameIsRefusedWithoutATask) {
  struct Case {
    const char* what;
    WebKit::ScriptValue body;
    WebKit::WKFrameInfo frame;
  };
  // The first five bodies lack a usable dictionary, method or destination. "Host" shows that the
  // destination is case-sensitive, and "frontend" is not accepted from a page. The last two carry
  // a good envelope and fail on the frame alone. All get the same error text, so the page cannot
  // tell the reasons apart.
  const std::vector<Case> cases{
      {"a string", WebKit::ScriptValue("test.echo"), kOwnFrame},
      {"an array", WebKit::ScriptValue(Array{"test.echo", "host"}), kOwnFrame},
      {"an empty dictionary", WebKit::ScriptValue(Dictionary{}), kOwnFrame},
      {"no destination", WebKit::ScriptValue(Dictionary{{"method", "test.echo"}}), kOwnFrame},
      {"a numeric method",
       WebKit::ScriptValue(Dictionary{{"method", CoreFoundation::Number::int64(1)}, {"destination", "host"}}),
       kOwnFrame},
      {"\"Host\"", envelope("test.echo", "Host"), kOwnFrame},
      {"\"frontend\"", envelope("test.echo", "frontend"), kOwnFrame},
      {"a subframe", envelope("test.echo", "host"), frame(false, {"file", "", 0})},
      {"a foreign origin", envelope("test.echo", "host"), frame(true, {"https", "example.com", 443})},
  };
  auto pageHandler = handler();
  for (const auto& item : cases) {
    EXPECT_EQ(receive(pageHandler, item.body, item.frame), (Reply{std::nullopt, "Failed to decode request"}))
        << item.what;
  }
  // Refusal comes before dispatch: neither a native handler nor the coordinator was reached.
  EXPECT_TRUE(calls().empty());
  EXPECT_TRUE(coordinator_->sends().empty());
  auto logged = records();
  // One error record per refused message. It names the page but not the reason or the content.
  ASSERT_EQ(logged.size(), cases.size());
  for (const auto& entry : logged) {
    EXPECT_EQ(entry.level, Log::Level::error);
    EXPECT_EQ(entry.message, "[macos-ipc] Web view failed to extract top level envelope\n\tIdentifier: settings");
  }
}

TEST_F(WebViewRequestHandlerTest, HostRequestsReplyWithTheHandlersOutcome) {
  auto pageHandler = handler();
  EXPECT_EQ(receive(pageHandler, envelope("test.echo", "host", {{"data", R"({"a":1})"}})), (Reply{"\"echo\"", {}}));
  // An empty Reply has neither a result nor an error.
  EXPECT_EQ(receive(pageHandler, envelope("test.silent", "host")), (Reply{}));
  EXPECT_EQ(receive(pageHandler, envelope("test.fail", "host")),
            (Reply{std::nullopt, "Failed to find window for settings"}));
  EXPECT_EQ(receive(pageHandler, envelope("test.unencodable", "host")),
            (Reply{std::nullopt, "Failed to encode response"}));
  // "data" that is not a text is no data; a host request ignores "timeout".
  receive(pageHandler,
          envelope("test.silent", "host",
                   {{"data", CoreFoundation::Number::int64(5)}, {"timeout", CoreFoundation::Number::float64(3)}}));
  receive(pageHandler, envelope("test.silent", "host", {{"data", Dictionary{{"x", "y"}}}}));

  auto seen = calls();
  // All six requests reached their handler, including the one that threw and the one whose result
  // could not be encoded.
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0].data, R"({"a":1})");
  EXPECT_EQ(seen[0].source, IPCComponent::frontend(FrontendIdentifier::settings));
  EXPECT_EQ(seen[0].task, "host.test.echo");
  // Entries 4 and 5 are the requests whose data was a number and a dictionary; both handlers got
  // an empty text instead of an error.
  EXPECT_EQ(seen[4].data, "");
  EXPECT_EQ(seen[5].data, "");
  // A handler's failure is told to the page and leaves no log record, unlike a bad envelope or an
  // unknown method.
  EXPECT_TRUE(records().empty());
}

TEST_F(WebViewRequestHandlerTest, AnUnknownHostMethodIsNotImplementedWithOneWarning) {
  EXPECT_EQ(receive(handler(), envelope("test.missing", "host")), (Reply{std::nullopt, "Handler not implemented"}));
  auto logged = records();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, Log::Level::warning);
  EXPECT_EQ(logged[0].message,
            "[macos-ipc] Web view received unhandled method\n\tIdentifier: settings\n\tMethod: test.missing");
  // The warning stays in the log and is not captured as a crash report.
  EXPECT_TRUE(logging_.crashReporter().captures().empty());
}

TEST_F(WebViewRequestHandlerTest, WithMetricsAHandlerWithoutOutputRepliesNullForDataAndTimings) {
  auto pageHandler = handler(true);
  // With metrics on, the result is wrapped in an object. The timings are null for a host request,
  // and a handler without output gives null data instead of an empty reply. The space before
  // "timings" is part of the compared text.
  EXPECT_EQ(receive(pageHandler, envelope("test.silent", "host")), (Reply{R"({"data":null, "timings":null})", {}}));
  EXPECT_EQ(receive(pageHandler, envelope("test.echo", "host")), (Reply{R"({"data":"echo", "timings":null})", {}}));
}

TEST_F(WebViewRequestHandlerTest, ABackendRequestRunsInItsNamedTaskAndPassesItsTimeout) {
  coordinator_->setReply("settings.getGeneralSettings", Foundation::Data::fromString(R"({"x":1})"));
  // The data here is the four-letter text "null", which must arrive at the coordinator as it is
  // and not count as missing.
  auto reply = receive(handler(), envelope("settings.getGeneralSettings", "backend",
                                           {{"data", "null"}, {"timeout", CoreFoundation::Number::float64(2.5)}}));
  EXPECT_EQ(reply, (Reply{R"({"x":1})", {}}));
  // The coordinator is asked for inside the request's own task, named "backend." plus the method.
  EXPECT_EQ(backend_->askers(), std::vector<std::string>{"backend.settings.getGeneralSettings"});
  auto sends = coordinator_->sends();
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].data.toString(), "null");
  EXPECT_EQ(sends[0].timeout, 2.5);
  EXPECT_EQ(sends[0].trace, std::nullopt);

  // An empty reply, or one that is not UTF-8, is no reply.
  for (const auto& bytes : {Foundation::Data(), Foundation::Data::fromString("\xc3")}) {
    // The second value is the lead byte of a two-byte UTF-8 sequence without its continuation.
    // Both cases end in an empty Reply, not in an error.
    coordinator_->setReply("notes.get", bytes);
    EXPECT_EQ(receive(handler(), envelope("notes.get", "backend")), (Reply{})) << bytes.size();
  }
  // A failed send is the error's text.
  coordinator_->setError("notes.fail", SendError(SendError::Timeout{}).clone());
  EXPECT_EQ(receive(handler(), envelope("notes.fail", "backend")), (Reply{std::nullopt, "Request timed out"}));
}

TEST_F(WebViewRequestHandlerTest, OnlyACompletePageTraceOpensASpan) {
  coordinator_->setReply("settings.getGeneralSettings", Foundation::Data::fromString("{}"));
  // The baggage is missing, then not a text, then both keys are missing. Such a trace is dropped,
  // but the request itself still goes out.
  const std::vector<Dictionary> incomplete{
      {{"traceId", "t"}},
      {{"traceId", "t"}, {"baggage", CoreFoundation::Number::int64(1)}},
      {},
  };
  for (const auto& trace : incomplete) {
    receive(handler(), envelope("settings.getGeneralSettings", "backend", {{"sentryTrace", trace}}));
  }
  receive(handler(), envelope("settings.getGeneralSettings", "backend",
                              {{"sentryTrace", Dictionary{{"traceId", "t"}, {"baggage", "b"}}}}));
  auto sends = coordinator_->sends();
  // Three incomplete traces and one complete one, gathered from four handlers by the shared
  // coordinator.
  ASSERT_EQ(sends.size(), 4u);
  for (std::size_t index = 0; index < 3; ++index) EXPECT_EQ(sends[index].trace, std::nullopt) << index;
  EXPECT_TRUE(sends[3].trace.has_value());
}

TEST_F(WebViewRequestHandlerTest, WithMetricsBackendTimingsAreOrderedBackendCoordinatorHost) {
  coordinator_->setReply("settings.getGeneralSettings", Foundation::Data::fromString(R"({"x":1})"),
                         CoordinatorResponseTiming{{{"parse", 1.5}}, {{"queue", 2.0}}});
  // The scripted timing holds the backend's part first and the coordinator's second; the host's
  // part is added by the handler from its clock.
  auto reply = receive(handler(true), envelope("settings.getGeneralSettings", "backend"));
  ASSERT_TRUE(reply.reply.has_value());
  EXPECT_EQ(reply.error, std::nullopt);
  // The clock stands still, so every host duration is zero.
  EXPECT_EQ(*reply.reply, R"({"data":{"x":1}, "timings":{"backend":{"parse":1.5},"coordinator":{"queue":2},)"
                          R"("host":{"queue":0.0,"total":0.0,"mainThreadResume":0.0}}})");

  // Without metrics the timings are dropped and the data passes bare.
  EXPECT_EQ(receive(handler(false), envelope("settings.getGeneralSettings", "backend")), (Reply{R"({"x":1})", {}}));
}

TEST(WebViewRequestHandlerTimingsTest, TheTimingsTextKeepsShortestNumbers) {
  // Queue time 12.5, total 3 and a start mark of 100 for the resume time. json(101.25) then gives
  // 101.25 - 100 = 1.25 as mainThreadResume. The total is written as 3.0, and empty backend and
  // coordinator parts still appear as {}.
  auto timings = WebViewRequestHandler::Response::Timings::make(CoordinatorResponseTiming{{}, {}}, 12.5, 3, 100);
  ASSERT_TRUE(timings.has_value());
  EXPECT_EQ(timings->json(101.25),
            R"({"backend":{},"coordinator":{},"host":{"queue":12.5,"total":3.0,"mainThreadResume":1.25}})");
}

}  // namespace
}  // namespace tolvane
