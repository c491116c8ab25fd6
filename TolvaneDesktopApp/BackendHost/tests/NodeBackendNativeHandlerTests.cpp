// The answers to the core library's callbacks, called as the library calls
// them.
#include "TolvaneDesktopApp/BackendHost/NodeBackend+NativeHandler.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <mutex>

#include "BackendHostTesting.hpp"
#include "TolvaneDesktopAppRequestDispatchTesting/RecordingDispatcher.hpp"
#include "TolvaneHostShared/HostErrors.hpp"
#include "TolvaneIPC/IPCErrorReason.hpp"
#include "TolvaneIPC/UnderlyingError.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"
#include "TolvaneLog/SentrySettings.hpp"

namespace tolvane {
namespace {

using testing::RecordedLog;

// Native handlers of the test's own table.
Async<RequestHandlerResult> replyWithText(std::string data, IPCComponent source, RequestOptions options) {
  // For data {"a":1} from the backend this gives: got {"a":1} from backend. The " wrapped" ending
  // would show up in the reply if the handler passed its input as wrapped.
  std::string text = "got " + data + " from " + source.rawValue() + (options.isInputDataWrapped ? " wrapped" : "");
  co_return AnyEncodable(std::move(text));
}
Async<RequestHandlerResult> replyWithNothing(std::string /*data*/, IPCComponent /*source*/,
                                             RequestOptions /*options*/) {
  co_return std::nullopt;
}
Async<RequestHandlerResult> replyWithNaN(std::string /*data*/, IPCComponent /*source*/, RequestOptions /*options*/) {
  // The handler itself succeeds; NaN has no JSON form, so the failure comes later, when the result
  // is encoded.
  co_return AnyEncodable(std::numeric_limits<double>::quiet_NaN());
}
Async<RequestHandlerResult> failToProcess(std::string /*data*/, IPCComponent /*source*/, RequestOptions /*options*/) {
  throw RequestHandlerError(
      RequestHandlerErrorReason::failedToProcess(),
      std::make_shared<const Foundation::NSError>(
          "TestDomain", 3,
          Foundation::UserInfo{{Foundation::NSLocalizedDescriptionKey, std::string("The disk is full")}}));
  // Control does not get here, but the co_return makes the function a coroutine. Without it the
  // error would be thrown by the call itself and not when the result is awaited.
  co_return std::nullopt;
}
Async<RequestHandlerResult> failToDecode(std::string /*data*/, IPCComponent /*source*/, RequestOptions /*options*/) {
  throw RequestHandlerError(RequestHandlerErrorReason::failedToDecodeInput());
  co_return std::nullopt;
}

// Installed by the two tests that inspect the crash reporter's captures: one expects none, the
// other exactly one.
Log::SentrySettings submittingSettings() {
  return Log::SentrySettings("https://key@reports.example/1", "user-1", "1.2.3", "production", std::nullopt,
                             std::nullopt, false, 1, 1, true, true, {}, false, false);
}

// Runs a real handler over a small table of its own and a dispatcher that records page traffic.
// Tests that need other dependencies build their own handler.
class NativeHandlerTest : public ::testing::Test {
 protected:
  NativeHandlerTest() {
    auto table = std::make_shared<RequestHandlerTable>();
    table->emplace("test.text", &replyWithText);
    table->emplace("test.nothing", &replyWithNothing);
    table->emplace("test.nan", &replyWithNaN);
    table->emplace("test.process", &failToProcess);
    table->emplace("test.decode", &failToDecode);
    handler_ = std::make_shared<NodeBackendNativeHandler>(
        NodeBackendNativeHandler::Dependencies{table, pages_, nullptr, nullptr});
  }

  // Blocks until the coroutine has finished, so an error thrown by the handler comes out of this
  // call. The lambda holds its own copies of the handler pointer and the strings.
  Foundation::Data request(const std::string& method, InboundRequestDestination destination, const std::string& data) {
    return testing::runBlocking([handler = handler_, method, destination, data]() {
      return handler->onRequest("uuid-1", method, destination, Foundation::Data::fromString(data));
    });
  }

  // Turns the expected throw into a value that can be compared. An exception of another type
  // passes through and fails the running test.
  RequestError requestError(const std::string& method, InboundRequestDestination destination) {
    try {
      request(method, destination, "");
    } catch (const RequestError& error) {
      return error;
    }
    // FAIL() would return without a value and so cannot be used here. The failure is recorded and
    // a placeholder error lets the caller go on.
    ADD_FAILURE() << method << " did not fail";
    return RequestError(RequestError::Other("none"));
  }

  RecordedLog log_;
  std::shared_ptr<testing::RecordingDispatcher> pages_ = std::make_shared<testing::RecordingDispatcher>();
  std::shared_ptr<NodeBackendNativeHandler> handler_;
};

TEST_F(NativeHandlerTest, LogLinesKeepTheirTextAtTheMappedLevelAsBreadcrumbsOnly) {
  Log::setSentryLogs(submittingSettings());
  // Six levels fold into five: trace and debug share debug, and fatal becomes fault.
  const std::pair<LogLevel, Log::Level> cases[] = {
      {LogLevel::trace, Log::Level::debug}, {LogLevel::debug, Log::Level::debug},
      {LogLevel::info, Log::Level::info},   {LogLevel::warning, Log::Level::warning},
      {LogLevel::error, Log::Level::error}, {LogLevel::fatal, Log::Level::fault},
  };
  for (const auto& [level, expected] : cases) {
    handler_->onBackendLog(level, "backend line");
    handler_->onLog(level, "library line");
    EXPECT_EQ(log_.entries("macos-node", expected).size(), 1u) << static_cast<int>(level);
    EXPECT_EQ(log_.entries("macos-app", expected).size(), 1u) << static_cast<int>(level);
    // Taking the buffer away and setting a new one starts the next row empty. Trace and debug both
    // land on debug, so the second of them would otherwise count two lines.
    Log::setBufferLogs(std::nullopt);
    Log::setBufferLogs(Log::BufferSettings{1000});
  }
  // The percent sign and the braces would change if the text were ever used as a format string.
  handler_->onBackendLog(LogLevel::info, "the text as it came: 100% {x}");
  EXPECT_EQ(log_.entries("macos-node", Log::Level::info).at(0).message, "[macos-node] the text as it came: 100% {x}");
  handler_->onPanic("library panicked");
  EXPECT_EQ(log_.entries("macos-app", Log::Level::fault).at(0).message, "[macos-app] library panicked");
  // Errors and faults included: nothing became a crash-report event.
  EXPECT_TRUE(log_.scope().crashReporter().captures().empty());
}

TEST_F(NativeHandlerTest, HostRequestsReachTheHandlerTable) {
  // The reply is the handler's text encoded as JSON, hence the outer quotes and the escaped inner
  // ones.
  EXPECT_EQ(request("test.text", InboundRequestDestination::host, R"({"a":1})").toString(),
            R"("got {\"a\":1} from backend")");
  // No output is no bytes, not a JSON null.
  EXPECT_TRUE(request("test.nothing", InboundRequestDestination::host, "{}").empty());

  // Three sources of the text: the underlying error's description, the reason's own text when
  // nothing lies underneath, and a result that does not encode.
  const std::pair<const char*, const char*> failures[] = {
      {"test.process", "The disk is full"},
      {"test.decode", "Failed to decode request"},
      {"test.nan", "Failed to encode response"},
  };
  for (const auto& [method, text] : failures) {
    EXPECT_EQ(requestError(method, InboundRequestDestination::host), RequestError(RequestError::Other(text))) << method;
  }
  // These failures travel in the reply alone; a method absent from the table is what gets
  // recorded, as the next test shows.
  EXPECT_TRUE(log_.entries("macos-ipc", Log::Level::error).empty());
}

TEST_F(NativeHandlerTest, AMissingHostMethodIsRecordedAndNotImplemented) {
  Log::setSentryLogs(submittingSettings());
  // The table has no such method, so the error is a type of its own that carries the method and
  // destination, not a plain text.
  EXPECT_EQ(requestError("app.quit", InboundRequestDestination::host),
            RequestError(RequestError::MethodNotImplemented{"app.quit", InboundRequestDestination::host}));

  auto errors = log_.entries("macos-ipc", Log::Level::error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message, "[macos-ipc] Host doesn't implement handler\n\tMethod: app.quit");
  // Unlike the backend's log lines, this error does become an event, tagged with the method's
  // name.
  auto captures = log_.scope().crashReporter().captures();
  ASSERT_EQ(captures.size(), 1u);
  ASSERT_TRUE(captures[0].event.tags.has_value());
  EXPECT_EQ(captures[0].event.tags->at("method"), "app.quit");
}

TEST_F(NativeHandlerTest, PageRequestsGoToTheMainPage) {
  // `sent` is optional because empty request data reaches the page as no data at all, not as an
  // empty text.
  struct Case {
    const char* name;
    std::string data;
    PageScriptResult answer;
    std::optional<std::string> sent;
    std::string reply;
  };
  // A text answer comes back as its bare characters: pong, without the JSON quotes a host reply
  // would have. The number 7 and an answer of nothing both become empty bytes rather than errors.
  const Case cases[] = {
      {"text answer", R"({"q":1})", std::string("pong"), std::string(R"({"q":1})"), "pong"},
      {"no data", "", std::string("pong"), std::nullopt, "pong"},
      {"empty text", "{}", std::string(), std::string("{}"), ""},
      {"not a text", "{}", boost::json::value(7), std::string("{}"), ""},
      {"nothing", "{}", std::monostate{}, std::string("{}"), ""},
  };
  for (const auto& c : cases) {
    pages_->setAnswer(c.answer);
    EXPECT_EQ(request("notes.open", InboundRequestDestination::frontend, c.data).toString(), c.reply) << c.name;
    // The recorder keeps the requests of earlier rows too, so the newest one is this row's.
    auto last = pages_->requests().back();
    EXPECT_EQ(last.method, "notes.open") << c.name;
    EXPECT_EQ(last.data, c.sent) << c.name;
    EXPECT_EQ(last.destination, FrontendIdentifier::main) << c.name;
  }
}

TEST_F(NativeHandlerTest, AnUnavailablePageIsTheRequestsError) {
  pages_->fail(std::make_shared<const UnderlyingError<IPCErrorReason>>(IPCErrorReason::destinationUnavailable()));
  EXPECT_EQ(requestError("notes.open", InboundRequestDestination::frontend),
            RequestError(RequestError::Other("Request destination is unavailable")));

  // Without a page side every page request is unavailable.
  NodeBackendNativeHandler pageless(NodeBackendNativeHandler::Dependencies{});
  // requestError() always uses the fixture's handler, so this one is called and caught by hand.
  try {
    // Capturing by reference works because runBlocking returns before `pageless` goes out of
    // scope.
    testing::runBlocking([&pageless]() {
      return pageless.onRequest("uuid-2", "notes.open", InboundRequestDestination::frontend, Foundation::Data());
    });
    FAIL();
  } catch (const RequestError& error) {
    EXPECT_EQ(error, RequestError(RequestError::Other("Request destination is unavailable")));
  }
}

TEST_F(NativeHandlerTest, NotificationsReachOnlyThePagesTheyName) {
  // Names no page: "backend" and "junk" are not pages, and "frontend:" has an empty name. It must
  // produce no dispatch at all.
  handler_->onNotification("theme.changed", Foundation::Data::fromString("{}"), {"backend", "junk", "frontend:"});
  handler_->onNotification("notes.updated", Foundation::Data::fromString(R"({"id":1})"),
                           {"backend", "frontend:notes", "junk"});
  // The notification calls return without a result to await, so the record is read after the
  // dispatcher has signalled.
  ASSERT_TRUE(pages_->notified().wait());

  auto notifications = pages_->notifications();
  ASSERT_EQ(notifications.size(), 1u);
  EXPECT_EQ(notifications[0].method, "notes.updated");
  EXPECT_EQ(notifications[0].data, R"({"id":1})");
  // The other two names are dropped without spoiling the one that is valid.
  EXPECT_EQ(notifications[0].destinations, std::vector<FrontendIdentifier>{FrontendIdentifier::notes});
}

TEST_F(NativeHandlerTest, PerformanceLinesGoToThePerformanceLogAsTheBackendsOwn) {
  testing::TemporaryFolder folder{"backend-host-performance"};
  auto logger =
      PerformanceLogger::make(Foundation::Date::now(), true, Foundation::URL::fileURL((folder / "logs").string(), true),
                              std::make_shared<testing::ManualClock>());
  ASSERT_NE(logger, nullptr);
  NodeBackendNativeHandler handler(NodeBackendNativeHandler::Dependencies{nullptr, pages_, logger, nullptr});
  handler.onBackendPerformanceLog("search took 3ms", std::string("12:00:00.000"));
  // The line has to be on disk before the file is read below.
  logger->flush();

  std::ifstream file(logger->url().path());
  std::string text((std::istreambuf_iterator<char>(file)), {});
  // The time is the text passed in by the caller, not one taken from the logger's clock.
  EXPECT_NE(text.find("[12:00:00.000] [backend] search took 3ms\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace tolvane
