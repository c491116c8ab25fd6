/*
 * Tests the message stream over a session through a real socket pair, with the test playing the
 * service. It writes raw frames or closes its end, then checks what next returns and which state
 * the stream reports. The states are waited for because arrival and consumption run concurrently:
 * a test first waits until messages are buffered or the consumer is suspended, and only then takes
 * the step it is about. The pattern checked throughout is buffered messages first, then one error,
 * then the end for good.
 */
#include "TolvaneMacOSUtils/XPC/XPCSession+Stream.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneMacOSUtils/XPC/XPCRichError+Code.hpp"

namespace {

using tolvane::Async;
using tolvane::testing::waitUntil;
using tolvane::XPCSession::Stream;
using tolvane::XPCSession::Target;

// A stream over a service-side session whose other end the test holds as a
// raw socket: it writes frames as a service would and closes to end the
// session.
class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first end goes to the session and the second stays with the test as a bare descriptor,
    // so either side's closing can be seen by the other.
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    session_ = ::XPC::XPCSession::peer(ends[0]);
    service_ = ends[1];
  }
  void TearDown() override {
    // closeService sets the descriptor to -1, so a test that already closed it doesn't close a
    // number that may since belong to something else.
    if (service_ >= 0) close(service_);
  }

  std::shared_ptr<Stream> makeStream(bool inactive) {
    // With inactive false the session is activated while the stream is made, so this call can
    // throw, as it does for a cancelled session.
    return Stream::makeForTesting(Target::xpc("com.example.test"), session_, inactive);
  }

  // Writes a one-way message frame: length, kind 1, message number 0, payload.
  void sendFromService(const std::string& payload) {
    std::string frame;
    // The size counts the kind byte, the eight bytes of message number and the payload, but not
    // its own four bytes. For the payload one it is 12, written high byte first as 0, 0, 0, 12,
    // and the whole frame has 16 bytes.
    std::size_t size = 9 + payload.size();
    for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((size >> shift) & 0xFF));
    frame.push_back(1);
    frame.append(8, '\0');
    frame += payload;
    ASSERT_EQ(write(service_, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
  }

  void closeService() {
    close(service_);
    service_ = -1;
  }

  // Whether the client's end was closed: the service reads end of file.
  bool serviceSeesEnd() {
    pollfd entry{service_, POLLIN, 0};
    // The wait is bounded, so a session that stays open gives false instead of hanging the test.
    if (poll(&entry, 1, static_cast<int>(std::chrono::milliseconds(tolvane::testing::kWaitBound).count())) != 1) {
      return false;
    }
    char byte = 0;
    // Zero bytes read means end of file. A byte of data would return 1 and count as not ended.
    return read(service_, &byte, 1) == 0;
  }

  static std::optional<std::string> next(const std::shared_ptr<Stream>& stream) {
    // An error from the step passes through to the caller, so an empty result stands only for the
    // end of the stream.
    auto message = tolvane::testing::runBlocking(
        [stream]() -> Async<std::optional<Stream::Message>> { co_return co_await stream->next(); });
    if (!message) return std::nullopt;
    return message->payload();
  }

  static void waitForState(const std::shared_ptr<Stream>& stream, const std::string& state) {
    // Polls because the state changes in the background, and prints the state reached if the wait
    // runs out.
    EXPECT_TRUE(waitUntil([&] { return stream->stateForTesting() == state; })) << stream->stateForTesting();
  }

  ::XPC::XPCSession session_ = ::XPC::XPCSession::peer(-1);
  // Holds -1 while there is no open descriptor, which TearDown relies on.
  int service_ = -1;
};

TEST_F(StreamTest, AnInactiveStreamDeliversNothingUntilTheFirstStepActivatesIt) {
  auto stream = makeStream(true);
  sendFromService("one");
  // Nothing reads the session before activation.
  EXPECT_EQ(stream->stateForTesting(), "inactive");
  // This first step both activates the session and receives the frame that was written before it.
  EXPECT_EQ(next(stream), "one");
  waitForState(stream, "buffering 0");
}

TEST_F(StreamTest, MessagesThatArriveBeforeTheConsumerAsksComeInArrivalOrder) {
  auto stream = makeStream(false);
  for (const char* payload : {"one", "two", "three"}) sendFromService(payload);
  // The number in the state is the count of buffered messages. Waiting for 3 makes sure that all
  // of them came before the first step asked.
  waitForState(stream, "buffering 3");
  EXPECT_EQ(next(stream), "one");
  EXPECT_EQ(next(stream), "two");
  EXPECT_EQ(next(stream), "three");
}

TEST_F(StreamTest, DeactivatingKeepingMessagesGivesThemThenTheErrorOnceThenTheEnd) {
  auto stream = makeStream(false);
  sendFromService("one");
  sendFromService("two");
  waitForState(stream, "buffering 2");
  // False keeps the two buffered messages. The session is closed at once all the same, which the
  // service sees before any of them is taken.
  stream->deactivate(false);
  EXPECT_TRUE(serviceSeesEnd());
  EXPECT_EQ(next(stream), "one");
  EXPECT_EQ(next(stream), "two");
  // The error comes once and only after the messages; from then on each step reports the end.
  EXPECT_THROW(next(stream), Foundation::CancellationError);
  EXPECT_EQ(next(stream), std::nullopt);
  EXPECT_EQ(next(stream), std::nullopt);
}

TEST_F(StreamTest, DeactivatingDroppingMessagesThrowsTheErrorAtOnce) {
  auto stream = makeStream(false);
  sendFromService("one");
  waitForState(stream, "buffering 1");
  stream->deactivate(true);
  // The buffered message is gone, so the first step already throws and the second finds the end.
  EXPECT_THROW(next(stream), Foundation::CancellationError);
  EXPECT_EQ(next(stream), std::nullopt);
}

TEST_F(StreamTest, APeerThatEndsTheSessionWhileTheConsumerWaitsFailsThatStepThenEnds) {
  auto stream = makeStream(false);
  auto waiting =
      tolvane::startTask([stream]() -> Async<std::optional<Stream::Message>> { co_return co_await stream->next(); });
  // Without this wait the close could come before the consumer is suspended, and the test would
  // cover the buffered case instead.
  waitForState(stream, "awaiting");
  closeService();
  try {
    tolvane::testing::waitForValue(waiting);
    // Reached only if the step returned normally; without it a missing error would go unnoticed.
    ADD_FAILURE() << "the step did not fail";
  } catch (const ::XPC::XPCRichError& error) {
    // 4099 is the code for an invalid connection, as listed in the table of the last test.
    EXPECT_EQ(tolvane::XPCRichError::code(error), 4099);
  }
  EXPECT_EQ(next(stream), std::nullopt);
}

TEST_F(StreamTest, APeerThatEndsTheSessionLetsBufferedMessagesGoFirst) {
  auto stream = makeStream(false);
  sendFromService("one");
  closeService();
  // The state says that the stream has failed with one message still to hand out.
  waitForState(stream, "failed 1");
  EXPECT_EQ(next(stream), "one");
  EXPECT_THROW(next(stream), ::XPC::XPCRichError);
  EXPECT_EQ(next(stream), std::nullopt);
}

TEST_F(StreamTest, ASecondActivationDoesNothingAndOneAfterTheEndFails) {
  auto stream = makeStream(true);
  stream->activate();
  sendFromService("one");
  waitForState(stream, "buffering 1");
  EXPECT_NO_THROW(stream->activate());
  // The buffer is unchanged, so the second activation neither restarted the stream nor lost the
  // message.
  EXPECT_EQ(stream->stateForTesting(), "buffering 1");
  stream->deactivate(true);
  // After the end activation is an error of its own kind and no longer a silent no-op.
  EXPECT_THROW(stream->activate(), Stream::InvalidSessionError);
}

TEST_F(StreamTest, DeactivatingANeverActivatedStreamLeavesTheSessionAlone) {
  auto stream = makeStream(true);
  // The stream ends without having touched the session, which the test can therefore still
  // activate itself.
  stream->deactivate(false);
  // A cancelled session would refuse activation.
  EXPECT_NO_THROW(stream->session().activate());
  // The consumer gets the same error and end as from a stream that had been active.
  EXPECT_THROW(next(stream), Foundation::CancellationError);
  EXPECT_EQ(next(stream), std::nullopt);
}

TEST_F(StreamTest, TheSessionsOwnCancellationAfterADeactivationDoesNotReplaceItsError) {
  auto stream = makeStream(false);
  stream->deactivate(false);
  // The session's cancellation handler runs after the deactivation.
  EXPECT_TRUE(serviceSeesEnd());
  // The service saw the close, so the session was cancelled by now; the consumer must still get
  // the deactivation's error and not an XPCRichError.
  EXPECT_THROW(next(stream), Foundation::CancellationError);
}

TEST_F(StreamTest, ReleasingTheStreamCancelsTheSession) {
  auto stream = makeStream(false);
  // This drops the test's only reference. The fixture still holds session_, so the end the service
  // sees must come from the stream cancelling it.
  stream.reset();
  EXPECT_TRUE(serviceSeesEnd());
}

TEST_F(StreamTest, CancellingTheConsumingTaskDeactivatesTheStream) {
  auto stream = makeStream(false);
  auto waiting =
      tolvane::startTask([stream]() -> Async<std::optional<Stream::Message>> { co_return co_await stream->next(); });
  // The consumer has to be suspended before the cancel, so that the cancellation reaches a waiting
  // step.
  waitForState(stream, "awaiting");
  waiting.cancel();
  EXPECT_THROW(tolvane::testing::waitForValue(waiting), Foundation::CancellationError);
  EXPECT_TRUE(serviceSeesEnd());
  // The cancelled step already took the one error, so a later consumer finds only the end.
  EXPECT_EQ(next(stream), std::nullopt);
}

TEST_F(StreamTest, AFailedActivationEndsTheStreamWithThatError) {
  // Cancelling first makes each later activation of this session fail.
  session_.cancel("gone");
  EXPECT_THROW(makeStream(false), ::XPC::XPCRichError);
  // Making an inactive stream still works because nothing is activated yet; the failure moves to
  // the first step.
  auto stream = makeStream(true);
  EXPECT_THROW(next(stream), ::XPC::XPCRichError);
  EXPECT_EQ(next(stream), std::nullopt);
  // The stream is over by now, so it reports its own error and doesn't try the session again.
  EXPECT_THROW(stream->activate(), Stream::InvalidSessionError);
}

TEST(XPCRichErrorTest, CodesAndTexts) {
  // The code is the platform code plus 4096, so 1 gives 4097 and 40 gives 4136. Codes 2 and 40
  // share the text for unknown errors.
  struct Case {
    std::int64_t platformCode;
    std::int64_t code;
    const char* text;
  };
  for (const auto& item :
       {Case{1, 4097, "The connection was interrupted"}, Case{2, 4098, "An unknown XPC error occurred"},
        Case{3, 4099, "The connection is invalid"}, Case{5, 4101, "The reply message is invalid"},
        Case{6, 4102, "The code signing requirement check failed"}, Case{40, 4136, "An unknown XPC error occurred"}}) {
    ::XPC::XPCRichError error(item.platformCode, false, "test");
    EXPECT_EQ(tolvane::XPCRichError::code(error), item.code);
    EXPECT_EQ(tolvane::XPCRichError::description(error), item.text);
  }
}

}  // namespace
