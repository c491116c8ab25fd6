// Requests to the backend over a scripted coordinator: what is sent, how
// replies decode and how every failure reaches the caller.
#include "TolvaneDesktopApp/BackendHost/NodeBackend+Requests.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "BackendHostTesting.hpp"
#include "TolvaneDesktopApp/Records/AuthRequests.hpp"
#include "TolvaneDesktopApp/Records/SettingsGetGeneralSettingsRequestOutput.hpp"
#include "TolvaneDesktopApp/Records/SettingsGetInternalExtensionSettingsRequestOutput.hpp"
#include "TolvaneHostSharedTesting/ScriptedCoordinator.hpp"

namespace tolvane {
namespace {

using node_backend::BackendRequestError;
using testing::RecordedLog;
using testing::ScriptedCoordinator;

// A backend handle whose coordinator is the scripted one, or whose start-up
// failed.
class FakeBackend final : public BackendHandle {
 public:
  // The constructor used decides the outcome: with a coordinator the handle answers, with an error
  // it fails whenever it is asked.
  explicit FakeBackend(std::shared_ptr<CoordinatorInterface> coordinator) : coordinator_(std::move(coordinator)) {}
  explicit FakeBackend(Foundation::AnyError failure) : failure_(std::move(failure)) {}
  Async<std::shared_ptr<CoordinatorInterface>> coordinator() override {
    // The co_return below makes this a coroutine, so the error surfaces when the result is
    // awaited, as a failed start-up would.
    if (failure_) failure_->raise();
    co_return coordinator_;
  }

 private:
  std::shared_ptr<CoordinatorInterface> coordinator_;
  Foundation::AnyError failure_;
};

// An input with a floating-point member, which can hold a NaN and so fail to encode.
struct Measurement {
  double value = 0;
};
// Boost.Describe needs this in the same namespace as the struct; it makes the member's name and
// value available to generic code.
BOOST_DESCRIBE_STRUCT(Measurement, (), (value))

class BackendRequestsTest : public ::testing::Test {
 protected:
  // Blocks for the decoded reply and lets errors out to the caller. It reads `backend_` at the
  // time of the call, so a test can replace the backend first.
  template <class Output, class Input>
  Output send(const std::string& method, Input input, std::optional<double> timeout = std::nullopt) {
    return testing::runBlocking([backend = backend_, method, input, timeout]() {
      return node_backend::send<Output>(backend, method, input, timeout);
    });
  }

  // Returns the error the operation throws, for comparison. When nothing is thrown it records a
  // failure and returns a placeholder, since a value is needed; other exception types pass
  // through.
  template <class F>
  BackendRequestError failure(F operation) {
    try {
      operation();
    } catch (const BackendRequestError& error) {
      return error;
    }
    ADD_FAILURE() << "no failure";
    return BackendRequestError(IPCErrorReason::failedToSend());
  }

  RecordedLog log_;
  // Has to stay above `backend_`, whose initializer copies this pointer.
  std::shared_ptr<ScriptedCoordinator> coordinator_ = std::make_shared<ScriptedCoordinator>();
  std::shared_ptr<BackendHandle> backend_ = std::make_shared<FakeBackend>(coordinator_);
};

TEST_F(BackendRequestsTest, AMethodWithoutArgumentsSendsNullAndNothingElse) {
  coordinator_->setReply("auth.getUser", Foundation::Data::fromString(R"({"id":"u","email":"e@x"})"));
  // An empty optional is how a method without arguments is written; it encodes as the JSON text
  // null.
  auto user = send<std::optional<AuthGetUserRequestOutput>>("auth.getUser", std::optional<int>());
  EXPECT_EQ(user, (AuthGetUserRequestOutput{"u", "e@x"}));

  auto sends = coordinator_->sends();
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].data.toString(), "null");
  EXPECT_EQ(sends[0].target, std::nullopt);
  EXPECT_EQ(sends[0].timeout, std::nullopt);
  EXPECT_EQ(sends[0].trace, std::nullopt);
}

TEST_F(BackendRequestsTest, ANullReplyIsNoUserButNoSettings) {
  // Both methods get the same null, and the output type decides: an optional becomes nullopt, a
  // plain record fails to decode.
  coordinator_->setReply("auth.getUser", Foundation::Data::fromString("null"));
  coordinator_->setReply("settings.getInternalExtensionSettings", Foundation::Data::fromString("null"));
  EXPECT_EQ(send<std::optional<AuthGetUserRequestOutput>>("auth.getUser", std::optional<int>()), std::nullopt);
  auto error = failure([&] {
    send<SettingsGetInternalExtensionSettingsRequestOutput>("settings.getInternalExtensionSettings",
                                                            SettingsGetInternalExtensionSettingsRequestInput{"x"});
  });
  EXPECT_EQ(error.reason(), IPCErrorReason::failedToDecodeOutput());
  // The decoding error is kept underneath, so its details are not lost.
  EXPECT_NE(error.underlying(), nullptr);
}

TEST_F(BackendRequestsTest, EverySendErrorMapsToItsReasonWithItselfUnderneath) {
  // The table is not one to one: a failed serialization and invalid JSON data both count as input
  // that did not encode. A request error keeps its text, even an empty one, with code 0.
  const std::pair<SendError, IPCErrorReason> cases[] = {
      {SendError(SendError::RequestError("No such note")), IPCErrorReason::serverError("No such note", 0)},
      {SendError(SendError::RequestError("")), IPCErrorReason::serverError("", 0)},
      {SendError(SendError::Timeout{}), IPCErrorReason::requestTimedOut()},
      {SendError(SendError::ProcessTerminated{}), IPCErrorReason::backendNotRunning()},
      {SendError(SendError::FailedToSerialize{}), IPCErrorReason::failedToEncodeInput()},
      {SendError(SendError::FailedToDeserialize{}), IPCErrorReason::failedToDecodeOutput()},
      {SendError(SendError::InvalidJsonData{}), IPCErrorReason::failedToEncodeInput()},
      {SendError(SendError::InternalCommunicationError{}), IPCErrorReason::failedToSend()},
  };
  for (const auto& [sendError, reason] : cases) {
    coordinator_->setError("notes.get", std::make_shared<const SendError>(sendError));
    auto error = failure([&] { send<std::optional<int>>("notes.get", std::optional<int>()); });
    EXPECT_EQ(error.reason(), reason) << sendError.debugDescription();
    // Checked with ASSERT because the next line dereferences the same cast.
    ASSERT_NE(dynamic_cast<const SendError*>(error.underlying().get()), nullptr);
    EXPECT_EQ(*dynamic_cast<const SendError*>(error.underlying().get()), sendError);
  }
  // The library's own errors are not recorded here.
  EXPECT_TRUE(log_.entries("macos-ipc", Log::Level::error).empty());
}

TEST_F(BackendRequestsTest, AFailedStartUpIsAnUnexpectedInternalErrorRecordedPerRequest) {
  // Takes the place of the fixture's backend; `send` picks it up on its next call.
  backend_ = std::make_shared<FakeBackend>(std::make_shared<const Foundation::NSError>("TestDomain", 1));
  // Two requests give two log entries, so the failure is recorded for each request and not once
  // for the start-up.
  for (int request = 0; request < 2; ++request) {
    auto error = failure([&] { send<std::optional<int>>("auth.getUser", std::optional<int>()); });
    EXPECT_EQ(error.reason(), IPCErrorReason::serverError("Unexpected internal error", 0));
    // The start-up's own error is not handed to the caller, who gets a general text.
    EXPECT_EQ(error.underlying(), nullptr);
  }
  auto errors = log_.entries("macos-ipc", Log::Level::error);
  ASSERT_EQ(errors.size(), 2u);
  // Compares the first line alone; what follows the line break is left open.
  EXPECT_EQ(errors[0].message.substr(0, errors[0].message.find('\n')), "[macos-ipc] Failed to send request to backend");
}

TEST_F(BackendRequestsTest, AnInputThatDoesNotEncodeFailsByShape) {
  Measurement nan{std::numeric_limits<double>::quiet_NaN()};
  // Decoded shape: refused before the coordinator is asked, nothing logged.
  auto encoded = failure([&] { send<std::optional<int>>("focus.measure", nan); });
  EXPECT_EQ(encoded.reason(), IPCErrorReason::failedToEncodeInput());
  EXPECT_NE(encoded.underlying(), nullptr);
  EXPECT_TRUE(log_.entries("macos-ipc", Log::Level::error).empty());

  // Whole-reply shape: a failure inside the send, recorded.
  auto whole = failure([&] {
    testing::runBlocking(
        [backend = backend_, nan]() { return node_backend::sendWithoutDecoding(backend, "focus.measure", nan); });
  });
  // The same NaN, reported differently: the decoding shape names the encoding as the reason, this
  // one gives the general internal error and a log entry.
  EXPECT_EQ(whole.reason(), IPCErrorReason::serverError("Unexpected internal error", 0));
  EXPECT_EQ(log_.entries("macos-ipc", Log::Level::error).size(), 1u);
  // Neither shape got as far as the coordinator.
  EXPECT_TRUE(coordinator_->sends().empty());
}

TEST_F(BackendRequestsTest, InfiniteTimeOutsReachTheLibraryAsZero) {
  coordinator_->setReply("echo", Foundation::Data::fromString("1"));
  // Pairs of the time-out given and the one expected at the coordinator. Both infinities become 0,
  // no time-out stays absent, and 2.5 passes unchanged.
  const std::pair<std::optional<double>, std::optional<double>> cases[] = {
      {std::nullopt, std::nullopt},
      {std::numeric_limits<double>::infinity(), 0.0},
      {-std::numeric_limits<double>::infinity(), 0.0},
      {2.5, 2.5},
  };
  for (const auto& [given, sent] : cases) send<int>("echo", std::optional<int>(), given);
  // NaN is sent apart from the table because it does not compare equal to itself; the last line
  // tests it with isnan.
  send<int>("echo", std::optional<int>(), std::numeric_limits<double>::quiet_NaN());

  auto sends = coordinator_->sends();
  // Four rows from the table and the NaN request.
  ASSERT_EQ(sends.size(), 5u);
  for (std::size_t index = 0; index < 4; ++index) EXPECT_EQ(sends[index].timeout, cases[index].second) << index;
  ASSERT_TRUE(sends[4].timeout.has_value());
  EXPECT_TRUE(std::isnan(*sends[4].timeout));
}

TEST_F(BackendRequestsTest, APageRequestGoesAsItCameWithItsTrace) {
  coordinator_->setReply("notes.get", Foundation::Data::fromString(R"({"ok":true})"),
                         CoordinatorResponseTiming{{{"handler", 1.5}}, {}});
  auto response = testing::runBlocking([backend = backend_]() {
    // The data is deliberately not JSON: it arrives intact only if nothing on the way parses or
    // encodes it again.
    return node_backend::sendPageRequest(backend, "notes.get", Foundation::Data::fromString("not json{"), 3.0,
                                         SentryTrace{"trace", "baggage"});
  });
  EXPECT_EQ(response.data.toString(), R"({"ok":true})");
  ASSERT_TRUE(response.timings.has_value());
  // Timings given with the scripted reply come back beside the data rather than inside it.
  EXPECT_EQ(response.timings->backend.at("handler"), 1.5);
  auto sends = coordinator_->sends();
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].data.toString(), "not json{");
  EXPECT_EQ(sends[0].trace, (SentryTrace{"trace", "baggage"}));
}

}  // namespace
}  // namespace tolvane
