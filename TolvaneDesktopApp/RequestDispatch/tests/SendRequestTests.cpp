/*
 * Runs sendRequest with its surroundings replaced: backend requests go through a fake handle to a
 * scripted coordinator, page requests to a recording dispatcher. The fixture's send blocks until
 * one request is complete and returns its decoded output, and failure turns a thrown IPCError into
 * a value to compare. Tests then look at what the coordinator or dispatcher received, which tasks
 * asked the handle, and which log records were buffered. A fresh context has no backend handle,
 * and backend requests wait until one is set, so a test must set it before a blocking send to the
 * backend.
 */
#include "TolvaneDesktopApp/RequestDispatch/SendRequest.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "TolvaneDesktopApp/Records/AuthRequests.hpp"
#include "TolvaneDesktopApp/Records/HotkeyGetAllRequestOutput.hpp"
#include "TolvaneDesktopApp/Records/SettingsGetGeneralSettingsRequestOutput.hpp"
#include "TolvaneDesktopApp/Records/SettingsGetInternalExtensionSettingsRequestOutput.hpp"
#include "TolvaneDesktopAppRequestDispatchTesting/RecordingDispatcher.hpp"
#include "TolvaneHostShared/HostErrors.hpp"
#include "TolvaneHostSharedTesting/ScriptedCoordinator.hpp"
#include "TolvaneIPC/IPCClientSchema.hpp"
#include "TolvaneKit/Coding/CodingError.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/MainActorLoop.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane {
namespace {

using tolvane::testing::runBlocking;
using tolvane::testing::ScriptedCoordinator;
using tolvane::testing::waitForValue;
using tolvane::testing::waitUntil;

using OptionalUser = std::optional<AuthGetUserRequestOutput>;

// A backend handle whose coordinator is a scripted one, or whose start-up
// failed; it records the name of the task that asked for the coordinator.
class FakeBackend final : public BackendHandle {
 public:
  // Each constructor fills one outcome and leaves the other empty; coordinator() tells them apart
  // by whether failure_ holds an error.
  explicit FakeBackend(std::shared_ptr<CoordinatorInterface> coordinator) : coordinator_(std::move(coordinator)) {}
  explicit FakeBackend(Foundation::AnyError failure) : failure_(std::move(failure)) {}

  Async<std::shared_ptr<CoordinatorInterface>> coordinator() override {
    {
      std::scoped_lock lock(mutex_);
      // The name is noted before the outcome is decided, so requests that fail at start-up are
      // counted too. A task without a name appears as "-".
      askers_.push_back(CurrentTask::name().value_or("-"));
    }
    // The lock is already released here, so no error handling or resumed caller runs while it is
    // held. raise throws inside the coroutine, and the awaiting request gets the error.
    if (failure_) failure_->raise();
    co_return coordinator_;
  }

  std::vector<std::string> askers() const {
    std::scoped_lock lock(mutex_);
    return askers_;
  }

 private:
  std::shared_ptr<CoordinatorInterface> coordinator_;
  Foundation::AnyError failure_;
  mutable std::mutex mutex_;
  std::vector<std::string> askers_;
};

// Gives each test its own context parts. Replies and errors set on coordinator_ reach a context
// once backend_ is its handle; page requests of a context from makeContext end in dispatcher_.
// Tests that need no pages build the context directly instead.
class SendRequestTest : public ::testing::Test {
 protected:
  // Without buffering there would be nothing for records() to gather, and the checks that no
  // record was written would prove nothing.
  void SetUp() override { Log::setBufferLogs(Log::BufferSettings{50}); }

  // The handle is left unset, so a backend request on this context waits until someone calls
  // backend().set.
  std::shared_ptr<ApplicationContext> makeContext(std::shared_ptr<PerformanceLogger> logger = nullptr) {
    return std::make_shared<ApplicationContext>(std::move(logger), dispatcher_);
  }
  // A context whose backend handle is set already.
  std::shared_ptr<ApplicationContext> readyContext(std::shared_ptr<BackendHandle> backend) {
    auto context = makeContext();
    runBlocking([context, backend] { return context->backend().set(backend); });
    return context;
  }

  // Output can't be deduced from the arguments, so callers name it, while Input follows from the
  // last argument. void stands for a method without a reply.
  template <class Output, class Input>
  Output send(std::shared_ptr<ApplicationContext> context, IPCComponent destination, std::string method, Input input) {
    return runBlocking([=]() -> Async<Output> {
      auto sending = sendRequest<Output>(context, CallerIsolation(), destination, method, input);
      co_return co_await std::move(sending);
    });
  }

  // Sends and returns the error, failing the test when the request succeeds.
  template <class Output, class Input>
  IPCError failure(std::shared_ptr<ApplicationContext> context, std::string method, Input input) {
    try {
      // Only an IPCError becomes a return value. Any other exception type passes through and ends
      // the test, so a comparison that runs has already proved the type.
      send<Output>(std::move(context), IPCComponent::backend(), std::move(method), std::move(input));
    } catch (const IPCError& error) {
      return error;
    }
    throw std::runtime_error("the request did not fail");
  }

  std::vector<Log::Entry> records() const { return Log::gatherBufferedLogs(); }

  tolvane::testing::LoggingScope logging_;
  std::shared_ptr<testing::RecordingDispatcher> dispatcher_ = std::make_shared<testing::RecordingDispatcher>();
  std::shared_ptr<ScriptedCoordinator> coordinator_ = std::make_shared<ScriptedCoordinator>();
  // Must stay below coordinator_: members are initialized in declaration order, and this
  // initializer reads that pointer. Placed above, it would read a pointer not yet built.
  std::shared_ptr<FakeBackend> backend_ = std::make_shared<FakeBackend>(coordinator_);
};

TEST_F(SendRequestTest, ATimedRequestWritesExactlyOneLineWithItsLabel) {
  tolvane::testing::TemporaryFolder folder;
  // This logger takes suspendingClock() rather than a manual clock, so the duration isn't known
  // beforehand and the pattern below asks only for digits.
  auto logger = PerformanceLogger::make(Foundation::Date::now(), true,
                                        Foundation::URL::fileURL((folder / "logs").string(), true), suspendingClock());
  ASSERT_NE(logger, nullptr);
  auto context = makeContext(logger);
  runBlocking([context, backend = backend_] { return context->backend().set(backend); });
  coordinator_->setReply("auth.getUser", Foundation::Data::fromString(R"({"id":"u1","email":"a@b.c"})"));

  auto user = send<OptionalUser>(context, IPCComponent::backend(), "auth.getUser", AbsentArgument());
  EXPECT_EQ(user, (AuthGetUserRequestOutput{"u1", "a@b.c"}));

  logger->flush();
  std::ifstream stream(logger->url().path());
  std::vector<std::string> requestLines;
  for (std::string line; std::getline(stream, line);) {
    if (line.find("ipc.request") != std::string::npos) requestLines.push_back(line);
  }
  ASSERT_EQ(requestLines.size(), 1u);
  EXPECT_TRUE(std::regex_match(requestLines[0], std::regex(R"(\[\d\d:\d\d:\d\d\.\d\d\d\] \[host\] )"
                                                           R"(ipc\.request backend\.auth\.getUser took \d+\.\d\dms)")))
      << requestLines[0];
}

TEST_F(SendRequestTest, AFailedTimedRequestWritesFailedInAndPassesTheErrorOn) {
  tolvane::testing::TemporaryFolder folder;
  auto clock = std::make_shared<tolvane::testing::ManualClock>();
  auto logger = PerformanceLogger::make(Foundation::Date::now(), true,
                                        Foundation::URL::fileURL((folder / "logs").string(), true), clock);
  ASSERT_NE(logger, nullptr);
  auto context = std::make_shared<ApplicationContext>(logger);  // no pages
  try {
    send<void>(context, IPCComponent::frontend(FrontendIdentifier::ai), "ai.openChat", AbsentArgument());
    FAIL() << "the request did not fail";
  } catch (const IPCError& error) {
    EXPECT_EQ(error.reason(), IPCErrorReason::destinationUnavailable());
  }
  logger->flush();
  std::ifstream stream(logger->url().path());
  std::vector<std::string> requestLines;
  for (std::string line; std::getline(stream, line);) {
    if (line.find("ipc.request") != std::string::npos) requestLines.push_back(line.substr(line.find("] ") + 2));
  }
  // The manual clock never moves, hence exactly 0.00ms. The doubled "ai" comes from joining the
  // page "frontend:ai" and the method "ai.openChat" with a dot.
  EXPECT_EQ(requestLines, (std::vector<std::string>{"[host] ipc.request frontend:ai.ai.openChat failed in 0.00ms"}));
}

TEST_F(SendRequestTest, BackendRequestsMadeBeforeTheHandleExistCompleteAfterItInOrder) {
  // Tasks started on the main actor need this loop to run them.
  tolvane::testing::MainActorLoop loop;
  auto context = makeContext();
  coordinator_->setReply("auth.getUser", Foundation::Data::fromString("null"));
  std::vector<Task<OptionalUser>> requests;
  // The names travel with the tasks, so askers() can later show the order in which the requests
  // went on.
  for (std::string name : {"first", "second", "third"}) {
    requests.push_back(MainActor::startTask(
        [context]() -> Async<OptionalUser> {
          auto sending = sendRequest<OptionalUser>(context, MainActor::executor(), IPCComponent::backend(),
                                                   "auth.getUser", AbsentArgument());
          co_return co_await std::move(sending);
        },
        name));
    auto waiting = requests.size();
    // Each request must be seen waiting before the next is started; otherwise the arrival order
    // would be left to the scheduler. After "second" is started, for example, the waiter count has
    // to reach 2.
    ASSERT_TRUE(
        waitUntil([&] { return runBlocking([context] { return context->backend().waiterCount(); }) == waiting; }));
  }
  EXPECT_TRUE(coordinator_->sends().empty());
  EXPECT_TRUE(backend_->askers().empty());

  runBlocking([context, backend = backend_] { return context->backend().set(backend); });
  for (const auto& request : requests) EXPECT_EQ(waitForValue(request), std::nullopt);
  EXPECT_EQ(backend_->askers(), (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(coordinator_->sends().size(), 3u);
}

TEST_F(SendRequestTest, PageRequestsAreRoutedAtOnceWithoutTheBackendHandle) {
  auto context = makeContext();  // the backend handle is never set
  dispatcher_->setAnswer(std::string("null"));
  std::vector<FrontendIdentifier> pages;
  for (auto page : allCases<FrontendIdentifier>()) {
    send<void>(context, IPCComponent::frontend(page), "general.updateWindowFocus", AbsentArgument());
    pages.push_back(page);
  }
  // Ten is the number of FrontendIdentifier cases; a new page means updating this count and the
  // one below.
  ASSERT_EQ(pages.size(), 10u);
  auto requests = dispatcher_->requests();
  ASSERT_EQ(requests.size(), 10u);
  for (std::size_t index = 0; index < pages.size(); ++index) {
    EXPECT_EQ(requests[index].destination, pages[index]);
    EXPECT_EQ(requests[index].method, "general.updateWindowFocus");
    EXPECT_EQ(requests[index].data, "null");
  }
  // The same text "null" that completes a request without a reply decodes to an empty optional
  // when a user is expected.
  EXPECT_EQ(
      (send<OptionalUser>(context, IPCComponent::frontend(FrontendIdentifier::main), "auth.getUser", AbsentArgument())),
      std::nullopt);
  EXPECT_TRUE(backend_->askers().empty());
}

TEST_F(SendRequestTest, PageAnswersThatAreNotTextOrNotTheRecordFailToDecode) {
  auto context = makeContext();
  auto page = IPCComponent::frontend(FrontendIdentifier::settings);
  struct Case {
    PageScriptResult answer;
    bool hasUnderlying;
  };
  // The first two answers aren't text, so they are refused before decoding and carry no underlying
  // error. The empty string is text and gets as far as the decoder, whose error is then attached.
  const std::vector<Case> cases = {{std::monostate{}, false},
                                   {boost::json::value(boost::json::object{{"id", "x"}}), false},
                                   {std::string(""), true}};
  for (const auto& item : cases) {
    dispatcher_->setAnswer(item.answer);
    try {
      send<SettingsGetInternalExtensionSettingsRequestOutput>(context, page, "settings.getInternalExtensionSettings",
                                                              AbsentArgument());
      ADD_FAILURE() << "an unreadable answer was accepted";
    } catch (const IPCError& error) {
      EXPECT_EQ(error.reason(), IPCErrorReason::failedToDecodeOutput());
      EXPECT_EQ(error.underlying() != nullptr, item.hasUnderlying);
    }
  }
  // Without a reply, any answer completes the request.
  send<void>(context, page, "general.updateWindowFocus", AbsentArgument());
}

TEST_F(SendRequestTest, WithoutPagesEveryPageRequestIsUnavailable) {
  auto context = std::make_shared<ApplicationContext>();
  try {
    send<void>(context, IPCComponent::frontend(FrontendIdentifier::hud), "general.updateWindowFocus", AbsentArgument());
    FAIL() << "a page request was delivered without pages";
  } catch (const IPCError& error) {
    EXPECT_EQ(error.reason(), IPCErrorReason::destinationUnavailable());
    EXPECT_EQ(error.errorDescription(), "Request destination is unavailable");
  }
}

TEST_F(SendRequestTest, AMethodWithoutArgumentsSendsExactlyNullAndNothingElse) {
  auto context = readyContext(backend_);
  coordinator_->setReply("hotkey.getAll", Foundation::Data::fromString(R"({"hotkeys":[]})"));
  auto hotkeys = send<HotkeyGetAllRequestOutput>(context, IPCComponent::backend(), "hotkey.getAll", AbsentArgument());
  EXPECT_TRUE(hotkeys.hotkeys.empty());
  auto sends = coordinator_->sends();
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].method, "hotkey.getAll");
  // An absent argument still has a body: the four bytes of the JSON literal, not an empty payload.
  // The checks below pin that target, timeout and trace stay unset rather than being filled with
  // defaults.
  EXPECT_EQ(sends[0].data.bytes(), (std::vector<std::uint8_t>{'n', 'u', 'l', 'l'}));
  EXPECT_FALSE(sends[0].target.has_value());
  EXPECT_FALSE(sends[0].timeout.has_value());
  EXPECT_FALSE(sends[0].trace.has_value());
}

TEST_F(SendRequestTest, ANullReplyIsNoUserButNoExtensionSettings) {
  auto context = readyContext(backend_);
  coordinator_->setReply("auth.getUser", Foundation::Data::fromString("null"));
  coordinator_->setReply("settings.getInternalExtensionSettings", Foundation::Data::fromString("null"));
  // The same reply is a value or a failure depending on the output type: an optional takes null as
  // empty, while the settings record can't be built from it.
  EXPECT_EQ(send<OptionalUser>(context, IPCComponent::backend(), "auth.getUser", AbsentArgument()), std::nullopt);

  auto error = failure<SettingsGetInternalExtensionSettingsRequestOutput>(
      context, "settings.getInternalExtensionSettings",
      SettingsGetInternalExtensionSettingsRequestInput{"e:t:clipboard-history"});
  EXPECT_EQ(error.reason(), IPCErrorReason::failedToDecodeOutput());
  EXPECT_NE(dynamic_cast<const DecodingError*>(error.underlying().get()), nullptr);
  EXPECT_EQ(coordinator_->sends().back().data.toString(), R"({"extensionId":"e:t:clipboard-history"})");
  EXPECT_TRUE(records().empty());
}

TEST_F(SendRequestTest, EverySendErrorMapsToItsReasonWithoutALogRecord) {
  struct Case {
    SendError error;
    IPCErrorReason reason;
    std::string text;
  };
  // Several errors share a reason: FailedToSerialize and InvalidJsonData both end as
  // failedToEncodeInput. The underlying error, compared below, is what keeps them apart. A
  // RequestError passes its message on as it stands, even an empty one, with code 0.
  const std::vector<Case> cases = {
      {SendError(SendError::RequestError("quota exceeded")), IPCErrorReason::serverError("quota exceeded", 0),
       "quota exceeded"},
      {SendError(SendError::RequestError("")), IPCErrorReason::serverError("", 0), ""},
      {SendError(SendError::Timeout{}), IPCErrorReason::requestTimedOut(), "Request timed out"},
      {SendError(SendError::ProcessTerminated{}), IPCErrorReason::backendNotRunning(), "Backend is not running"},
      {SendError(SendError::FailedToSerialize{}), IPCErrorReason::failedToEncodeInput(), "Failed to encode request"},
      {SendError(SendError::FailedToDeserialize{}), IPCErrorReason::failedToDecodeOutput(),
       "Failed to decode response"},
      {SendError(SendError::InvalidJsonData{}), IPCErrorReason::failedToEncodeInput(), "Failed to encode request"},
      {SendError(SendError::InternalCommunicationError{}), IPCErrorReason::failedToSend(), "Failed to send request"},
  };
  auto context = readyContext(backend_);
  for (const auto& item : cases) {
    coordinator_->setError("auth.getUser", item.error.clone());
    coordinator_->setError("indexer.update", item.error.clone());
    // One request expects a reply and the other none, so both shapes of sendRequest are held to
    // the same table.
    for (const auto& error : {failure<OptionalUser>(context, "auth.getUser", AbsentArgument()),
                              failure<void>(context, "indexer.update", AbsentArgument())}) {
      EXPECT_EQ(error.reason(), item.reason) << item.error.debugDescription();
      EXPECT_EQ(error.errorDescription(), item.text);
      const auto* underlying = dynamic_cast<const SendError*>(error.underlying().get());
      ASSERT_NE(underlying, nullptr);
      EXPECT_EQ(*underlying, item.error);
    }
  }
  EXPECT_TRUE(records().empty());
}

TEST_F(SendRequestTest, AFailedStartUpFailsEveryRequestAsUnexpectedWithOneRecordEach) {
  // The argument is an error pointer, so the second constructor is chosen and each await of
  // coordinator() throws.
  auto failed = std::make_shared<FakeBackend>(std::make_shared<StartError>(StartError::Failed{}));
  auto context = readyContext(failed);
  for (const auto& error : {failure<OptionalUser>(context, "auth.getUser", AbsentArgument()),
                            failure<void>(context, "indexer.update", AbsentArgument()),
                            failure<OptionalUser>(context, "auth.getUser", AbsentArgument())}) {
    // The start-up error isn't handed to the caller: reason and text are generic and underlying is
    // null. The log records checked below are where the failure shows.
    EXPECT_EQ(error.reason(), IPCErrorReason::serverError("Unexpected internal error", 0));
    EXPECT_EQ(error.errorDescription(), "Unexpected internal error");
    EXPECT_EQ(error.underlying(), nullptr);
  }
  auto logged = records();
  // Three requests give three records, the repeated method included; a failure isn't reported once
  // and then kept quiet.
  ASSERT_EQ(logged.size(), 3u);
  for (const auto& entry : logged) {
    EXPECT_EQ(entry.level, Log::Level::error);
    EXPECT_EQ(entry.domain->id(), "macos-ipc");
    EXPECT_TRUE(entry.message.starts_with("[macos-ipc] Failed to send request to backend")) << entry.message;
  }
  EXPECT_TRUE(coordinator_->sends().empty());
}

TEST_F(SendRequestTest, AnInputThatCannotBeEncodedFailsAsEachShapeOrdersIt) {
  auto context = readyContext(backend_);
  // JSON has no way to write NaN, so encoding this input fails whatever the method.
  const double notANumber = std::numeric_limits<double>::quiet_NaN();

  // With a reply: encoded first, so the coordinator is never asked for.
  auto withReply = failure<OptionalUser>(context, "auth.getUser", notANumber);
  EXPECT_EQ(withReply.reason(), IPCErrorReason::failedToEncodeInput());
  EXPECT_NE(dynamic_cast<const EncodingError*>(withReply.underlying().get()), nullptr);
  EXPECT_TRUE(backend_->askers().empty());
  EXPECT_TRUE(records().empty());

  // Without a reply: the coordinator comes first, then the encoding fails
  // inside the boundary, which logs it and reports it as unexpected.
  auto withoutReply = failure<void>(context, "indexer.update", notANumber);
  EXPECT_EQ(withoutReply.reason(), IPCErrorReason::serverError("Unexpected internal error", 0));
  EXPECT_EQ(withoutReply.underlying(), nullptr);
  // One asker in total: the request with a reply, made earlier on the same handle, never got that
  // far.
  EXPECT_EQ(backend_->askers().size(), 1u);
  auto logged = records();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_TRUE(logged[0].message.starts_with("[macos-ipc] Failed to send request to backend"));
  // The caller sees only the generic text, so the encoding cause has to survive in the log.
  EXPECT_NE(logged[0].message.find("Failed to encode request"), std::string::npos) << logged[0].message;

  // Page requests are encoded before the dispatcher is reached.
  auto pageContext = makeContext();
  try {
    send<void>(pageContext, IPCComponent::frontend(FrontendIdentifier::notes), "notes.navigateToNote", notANumber);
    FAIL() << "a non-finite input reached a page";
  } catch (const IPCError& error) {
    EXPECT_EQ(error.reason(), IPCErrorReason::failedToEncodeInput());
  }
  EXPECT_TRUE(dispatcher_->requests().empty());
  EXPECT_TRUE(coordinator_->sends().empty());
}

TEST_F(SendRequestTest, ACallerOnTheMainActorResumesThereThoughTheReplyCompletesOnThePool) {
  tolvane::testing::MainActorLoop loop;
  auto context = readyContext(backend_);
  coordinator_->setReply("auth.getUser", Foundation::Data::fromString(R"({"id":"u2","email":"m@n.o"})"));
  // Holding the reply keeps the request suspended, so the test can look at the send before letting
  // it finish.
  coordinator_->holdReplies("auth.getUser");
  auto request = MainActor::startTask([context]() -> Async<bool> {
    auto sending = sendRequest<OptionalUser>(context, MainActor::executor(), IPCComponent::backend(), "auth.getUser",
                                             AbsentArgument());
    auto user = co_await std::move(sending);
    // Evaluated after the await, so it tells where the coroutine resumed, not where it began.
    co_return MainActor::isCurrent() && user.has_value();
  });
  // Waits until the send has arrived; reading index 0 earlier could find the list empty.
  ASSERT_TRUE(waitUntil([&] { return coordinator_->heldCount("auth.getUser") == 1; }));
  // The send itself ran off the main thread though the caller is on it, so coming back takes a
  // real switch.
  EXPECT_NE(coordinator_->sends()[0].thread, loop.threadId());
  coordinator_->releaseHeld("auth.getUser");
  EXPECT_TRUE(waitForValue(request));
}

TEST(CoordinatorTimeoutTest, InfiniteTimeoutsBecomeZeroAndOthersPassUnchanged) {
  EXPECT_EQ(coordinatorTimeout(std::nullopt), std::nullopt);
  EXPECT_EQ(coordinatorTimeout(2.5), 2.5);
  EXPECT_EQ(coordinatorTimeout(std::numeric_limits<double>::infinity()), 0.0);
  EXPECT_EQ(coordinatorTimeout(-std::numeric_limits<double>::infinity()), 0.0);
  // NaN isn't infinite and passes through. It never equals itself, so the check needs isnan
  // instead of EXPECT_EQ.
  auto notANumber = coordinatorTimeout(std::numeric_limits<double>::quiet_NaN());
  ASSERT_TRUE(notANumber.has_value());
  EXPECT_TRUE(std::isnan(*notANumber));
}

}  // namespace
}  // namespace tolvane
