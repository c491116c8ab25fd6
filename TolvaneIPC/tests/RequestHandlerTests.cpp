/*
 * Follows one request through handleRequest: the argument text is decoded to the handler's Input,
 * the handler coroutine runs with the source endpoint, and its Output comes back as a result or
 * its exception as a RequestHandlerError. Sample handlers cover each mix of input and reply, and
 * one fails in a way chosen by its input. callEntry and entryFailure run the entries, replyBytes
 * encodes a result, and replyMessage gives the text a caller sees for a failure. The handlers are
 * static, so those that record a call do so in static atomics.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include <boost/describe/class.hpp>

#include "RequestHandlerTesting.hpp"
#include "TolvaneIPC/Log+IPC.hpp"
#include "TolvaneIPC/RequestHandler.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/Interpolation.hpp"

namespace sample {

using tolvane::Async;
using tolvane::IPCComponent;

// Both members must be present in the JSON; the default of windowId does not fill in for a missing
// key.
struct MoveInput {
  long windowId = 0;
  std::string destination;
};
BOOST_DESCRIBE_STRUCT(MoveInput, (), (windowId, destination))

struct MoveOutput {
  long windowId = 0;
  std::string destination;
  std::string source;
};
// The order here is the key order in the expected replies: windowId, destination, source.
BOOST_DESCRIBE_STRUCT(MoveOutput, (), (windowId, destination, source))

// With an input and a reply record.
struct WindowsMoveHandler {
  static constexpr std::string_view method = "windows.move";
  using Input = MoveInput;
  using Output = MoveOutput;
  static Async<Output> handle(Input input, IPCComponent source) {
    // Returns the source in the reply so that a test can see which endpoint reached the handler.
    co_return Output{input.windowId, input.destination, source.rawValue()};
  }
};

// With an input and no reply.
struct WindowsCloseHandler {
  static constexpr std::string_view method = "windows.close";
  using Input = MoveInput;
  using Output = void;
  // Atomic because the handler runs on the shared pool while the test reads the value from its own
  // thread.
  static inline std::atomic<long> lastClosed = 0;
  static Async<void> handle(Input input, IPCComponent) {
    lastClosed = input.windowId;
    co_return;
  }
};

// Without an input or a reply.
struct SystemPingHandler {
  static constexpr std::string_view method = "system.ping";
  using Output = void;
  // Never reset, so a test must compare it with a value read beforehand.
  static inline std::atomic<int> calls = 0;
  static Async<void> handle(IPCComponent) {
    ++calls;
    co_return;
  }
};

// Without an input, with a bare value as reply.
struct SystemWhoHandler {
  static constexpr std::string_view method = "system.who";
  using Output = std::string;
  static Async<Output> handle(IPCComponent source) { co_return source.rawValue(); }
};

// Without an input, with a reply that may be absent.
struct SystemMaybeHandler {
  static constexpr std::string_view method = "system.maybe";
  using Output = std::optional<MoveOutput>;
  // An absent value is still an output and is written as null, unlike a void handler, which gives
  // no result at all.
  static Async<Output> handle(IPCComponent) { co_return std::nullopt; }
};

// Fails in the way its input names.
struct SystemFailHandler {
  static constexpr std::string_view method = "system.fail";
  using Input = std::string;
  using Output = long;
  // Defined further down, because the body throws error types that are declared only after this
  // namespace closes.
  static Async<Output> handle(Input how, IPCComponent source);
};

}  // namespace sample

namespace {

using namespace tolvane;
using tolvane::testing::callEntry;
using tolvane::testing::entryFailure;
using tolvane::testing::replyBytes;
using IPCError = CommonError<Log::Domains::IPC>;

// An error of another module that gives no text of its own.
class SilentError : public Foundation::ErrorBase<SilentError> {
 public:
  // With no description to show, the platform's default text uses this name as the error's domain,
  // as the "silent" row below expects.
  std::string typeName() const override { return "TolvaneIPCTests.SilentError"; }
};

const IPCComponent kBackend = IPCComponent::backend();
const IPCComponent kMain = IPCComponent::frontend(FrontendIdentifier::main);

}  // namespace

namespace sample {

// Each word matches a row of the table in FailuresReplyWithOneTextEach. An unknown word falls
// through to the normal return, and entryFailure then reports that the call succeeded.
Async<long> SystemFailHandler::handle(std::string how, IPCComponent source) {
  using namespace tolvane;
  std::optional<Log::Message> none;
  if (how == "own") throw IPCError(Log::Domains::IPC{}, "abc");
  // Masking applies to logs; the reply still contains the path in full.
  if (how == "masked")
    throw IPCError(Log::Domains::IPC{}, Log::message("Missing ", Log::masked(std::string("/home/x"))));
  // A submission policy with a text changes the reply from the plain text to a JSON object that
  // carries both the policy and the message.
  if (how == "submitted") throw IPCError(Log::Domains::IPC{}, "abc", ErrorSubmission::oncePerDay);
  // With an empty text the policy does not show either: the reply is the fixed "Failed to process
  // request".
  if (how == "empty") throw IPCError(Log::Domains::IPC{}, "", ErrorSubmission::always);
  // Already a handler failure, so it must reach the caller with its own reason and without a
  // wrapper.
  if (how == "source") throw RequestHandlerError(RequestHandlerErrorReason::unexpectedSource(source.rawValue()));
  if (how == "webview") {
    throw RequestHandlerError(RequestHandlerErrorReason::requestSourceExpectedToBeWebview(source.rawValue()));
  }
  // Not a Foundation error; the text of what() becomes the reply.
  if (how == "standard") throw std::runtime_error("disk full");
  if (how == "described") {
    throw Foundation::NSError("Files", 4, {{Foundation::NSLocalizedDescriptionKey, "File not found"}});
  }
  // Same domain and code as above but no description, so the reply is built from them: "(Files
  // error 4.)".
  if (how == "undescribed") throw Foundation::NSError("Files", 4);
  if (how == "silent") throw SilentError();
  // A failure reason without a description follows the default sentence and takes the place of the
  // domain and code.
  if (how == "reason only") {
    throw Foundation::NSError("Files", 5, {{Foundation::NSLocalizedFailureReasonErrorKey, "No disk"}});
  }
  if (how == "cancelled") throw Foundation::CancellationError();
  // The description is present but empty, which is treated differently from the missing one in
  // "undescribed": no default sentence is built.
  if (how == "blank") throw Foundation::NSError("Files", 6, {{Foundation::NSLocalizedDescriptionKey, ""}});
  co_return 0;
}

}  // namespace sample

namespace {

TEST(RequestHandlerTest, DecodesTheInputRunsTheHandlerAndReturnsItsOutput) {
  auto result = callEntry(&handleRequest<sample::WindowsMoveHandler>, R"({"windowId":3,"destination":"left"})", kMain);
  ASSERT_TRUE(result);
  // The result holds its output type-erased, and as gives null for any other type.
  ASSERT_NE(result->as<sample::MoveOutput>(), nullptr);
  EXPECT_EQ(replyBytes(result), R"({"windowId":3,"destination":"left","source":"frontend:main"})");
}

TEST(RequestHandlerTest, TextsOfAnyLengthCrossIntact) {
  // Far longer than the buffer std::string keeps inside itself, so the text lives on the heap and
  // has to survive each move or copy between decoding, the coroutine and the result.
  std::string destination(300, 'd');
  auto result = callEntry(&handleRequest<sample::WindowsMoveHandler>,
                          R"({"windowId":5,"destination":")" + destination + R"("})", kBackend);
  ASSERT_TRUE(result && result->as<sample::MoveOutput>());
  EXPECT_EQ(result->as<sample::MoveOutput>()->destination, destination);
}

TEST(RequestHandlerTest, AbsentOptionalOutputIsWrittenAsNull) {
  // The argument is ignored here; the null in the reply comes from the empty optional that the
  // handler returns.
  auto result = callEntry(&handleRequest<sample::SystemMaybeHandler>, "null", kBackend);
  EXPECT_EQ(replyBytes(result), "null");
}

TEST(RequestHandlerTest, WrappedInputIsReadFromItsDataMember) {
  // With this option set, the input is the "data" member of the outer object, and other members
  // such as "trace" are ignored.
  RequestOptions wrapped{true};
  auto result = callEntry(&handleRequest<sample::WindowsMoveHandler>,
                          R"({"data":{"windowId":4,"destination":"right"},"trace":"x"})", kBackend, wrapped);
  EXPECT_EQ(replyBytes(result), R"({"windowId":4,"destination":"right","source":"backend"})");
  // The same input without the wrapper must fail; there is no fallback to reading the outer object
  // itself.
  auto error = entryFailure(&handleRequest<sample::WindowsMoveHandler>, R"({"windowId":4,"destination":"right"})",
                            kBackend, wrapped);
  EXPECT_TRUE(error.reason().is<RequestHandlerErrorReason::FailedToDecodeInput>());
}

TEST(RequestHandlerTest, InputThatDoesNotDecodeRepliesFailedToDecodeRequest) {
  // In turn: both keys missing, no text at all, null for a record, unfinished JSON, a string for a
  // number, a fraction for an integer, and one key missing. They all give the same reply, and the
  // DecodingError behind it stays available as the cause.
  for (const char* data : {R"({"x":1})", "", "null", "[", R"({"windowId":"3","destination":"left"})",
                           R"({"windowId":1.5,"destination":"left"})", R"({"windowId":3})"}) {
    auto error = entryFailure(&handleRequest<sample::WindowsMoveHandler>, data, kBackend);
    EXPECT_TRUE(error.reason().is<RequestHandlerErrorReason::FailedToDecodeInput>()) << data;
    EXPECT_NE(dynamic_cast<const DecodingError*>(error.underlying().get()), nullptr) << data;
    EXPECT_EQ(replyMessage(error), "Failed to decode request") << data;
  }
}

TEST(RequestHandlerTest, HandlerWithoutInputRunsWhateverTheArgument) {
  // Other tests may have called the handler already, so only the difference counts: four
  // arguments, four calls, including the one that is not JSON.
  int before = sample::SystemPingHandler::calls;
  for (const char* data : {"null", "", R"({"x":1})", "not json"}) {
    EXPECT_EQ(callEntry(&handleRequest<sample::SystemPingHandler>, data, kBackend), std::nullopt) << data;
  }
  EXPECT_EQ(sample::SystemPingHandler::calls, before + 4);
  EXPECT_EQ(replyBytes(callEntry(&handleRequest<sample::SystemWhoHandler>, "", kMain)), R"("frontend:main")");
}

TEST(RequestHandlerTest, EmptyOutputGivesNoResult) {
  auto result = callEntry(&handleRequest<sample::WindowsCloseHandler>, R"({"windowId":9,"destination":""})", kBackend);
  // A void handler yields no result, so the stored window number is what proves that it ran with
  // the decoded input.
  EXPECT_EQ(result, std::nullopt);
  EXPECT_EQ(sample::WindowsCloseHandler::lastClosed, 9);
}

TEST(RequestHandlerTest, FailuresReplyWithOneTextEach) {
  struct Case {
    const char* how;
    bool keepsReason;  // thrown as a handler failure and passed on unchanged
    std::string reply;
  };
  const Case cases[] = {
      {"own", false, "abc"},
      // The failure reason is shown unredacted.
      {"masked", false, "Missing /home/x"},
      {"submitted", false, R"({"__tolvaneErrorSubmission":"once-per-day","message":"abc"})"},
      {"empty", false, "Failed to process request"},
      {"source", true, "Unexpected source: backend"},
      {"webview", true, "Unexpected non webview source backend"},
      {"standard", false, "disk full"},
      {"described", false, "File not found"},
      // An error of another kind with no text of its own shows the
      // platform's default description.
      {"undescribed", false, "The operation couldn\u2019t be completed. (Files error 4.)"},
      {"silent", false, "The operation couldn\u2019t be completed. (TolvaneIPCTests.SilentError error 1.)"},
      {"reason only", false, "The operation couldn\u2019t be completed. No disk"},
      {"cancelled", false, "The operation couldn\u2019t be completed. (Swift.CancellationError error 1.)"},
      // An empty description is no text at all.
      {"blank", false, "Failed to process request"},
  };
  for (const auto& c : cases) {
    // The handler's input is a string, so the word is put in quotes to make it JSON. The words
    // need no escaping; a new one with a quote or backslash would.
    auto error = entryFailure(&handleRequest<sample::SystemFailHandler>, "\"" + std::string(c.how) + "\"", kBackend);
    EXPECT_EQ(replyMessage(error), c.reply) << c.how;
    // A RequestHandlerError passes through as thrown and has no cause. Anything else is wrapped as
    // FailedToProcess with the original error as its cause, which is where the reply text comes
    // from.
    if (c.keepsReason) {
      EXPECT_EQ(error.underlying(), nullptr) << c.how;
    } else {
      EXPECT_TRUE(error.reason().is<RequestHandlerErrorReason::FailedToProcess>()) << c.how;
      EXPECT_NE(error.underlying(), nullptr) << c.how;
    }
  }
}

TEST(RequestHandlerTest, ReplyMessageShowsOnlyTheReasonOutsideFailedToProcess) {
  // The same cause is used with four reasons, so its text "abc" may appear only for
  // failedToProcess. For the others the reason's own text wins, and failedToProcess without a
  // cause falls back to its fixed text.
  auto own = std::make_shared<IPCError>(Log::Domains::IPC{}, "abc");
  struct Case {
    RequestHandlerError error;
    std::string reply;
  };
  const Case cases[] = {
      {RequestHandlerError(RequestHandlerErrorReason::failedToDecodeInput(), own), "Failed to decode request"},
      {RequestHandlerError(RequestHandlerErrorReason::failedToEncodeOutput(), own), "Failed to encode response"},
      {RequestHandlerError(RequestHandlerErrorReason::notImplemented(), own), "Handler not implemented"},
      {RequestHandlerError(RequestHandlerErrorReason::failedToProcess(), own), "abc"},
      {RequestHandlerError(RequestHandlerErrorReason::failedToProcess()), "Failed to process request"},
      {RequestHandlerError(RequestHandlerErrorReason::failedToAccessWindow("settings")),
       "Failed to find window for settings"},
  };
  for (const auto& c : cases) EXPECT_EQ(replyMessage(c.error), c.reply);
}

TEST(RequestHandlerTest, HandlerTypeCarriesItsMethodAndEntry) {
  auto type = requestHandlerType<sample::WindowsMoveHandler>();
  EXPECT_EQ(type.method, "windows.move");
  // The entry is the handleRequest instance for this very handler, so comparing addresses is
  // enough.
  EXPECT_EQ(type.handleRequest, &handleRequest<sample::WindowsMoveHandler>);
  // The two concepts exclude each other for these handlers: one that takes an input satisfies only
  // the first, one without only the second. These checks fail at compile time, not when the test
  // runs.
  static_assert(RequestHandlerWithInput<sample::WindowsMoveHandler>);
  static_assert(!RequestHandler<sample::WindowsMoveHandler>);
  static_assert(RequestHandler<sample::SystemPingHandler>);
  static_assert(!RequestHandlerWithInput<sample::SystemPingHandler>);
}

}  // namespace
