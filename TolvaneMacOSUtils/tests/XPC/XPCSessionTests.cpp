// The sessions' transport between two sessions of one process joined by a
// socket pair: frames larger than the socket takes at once, senders on
// several threads, and the order of events and replies.

#include "XPC/XPCSession.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Dispatch/DispatchQueue.hpp"
#include "TolvaneKitTesting/Blocking.hpp"

namespace {

using tolvane::testing::Event;

class SessionPairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    client_ = ::XPC::XPCSession::peer(ends[0], clientQueue_);
    service_ = ::XPC::XPCSession::peer(ends[1]);
  }
  void TearDown() override {
    client_->cancel("test over");
    service_->cancel("test over");
  }

  // Activates the service with a handler that records every payload and
  // notifies `received` once `expected` have arrived.
  void recordOnService(std::size_t expected) {
    service_->setIncomingMessageHandler([this, expected](const ::XPC::XPCReceivedMessage& message) {
      if (message.expectsReply()) message.reply(std::string(std::size_t{5} << 20, 'r'));
      std::lock_guard lock(mutex_);
      payloads_.push_back(message.payload());
      if (payloads_.size() == expected) received_.notify();
    });
    service_->activate();
    client_->activate();
  }

  Dispatch::DispatchQueue clientQueue_{"SessionPairTest client"};
  std::optional<::XPC::XPCSession> client_;
  std::optional<::XPC::XPCSession> service_;
  std::mutex mutex_;
  std::vector<std::string> payloads_;
  Event received_;
};

TEST_F(SessionPairTest, FramesLargerThanTheSocketTakesAtOnceArriveWholeAndInSendOrder) {
  // Sizes around and far over what one write takes, up to the largest
  // payload a frame holds.
  const std::vector<std::size_t> sizes{1, std::size_t{8} << 20, 10, 300000, 0, 65536, ::XPC::kMaximumFrameSize - 9, 2};
  std::vector<std::string> sent;
  for (std::size_t i = 0; i < sizes.size(); ++i) sent.emplace_back(sizes[i], static_cast<char>('a' + i));
  recordOnService(sent.size() + 1);

  for (const auto& payload : sent) client_->send(payload);
  // A reply larger than the socket takes at once comes back whole.
  EXPECT_EQ(client_->sendSync("request"), std::string(std::size_t{5} << 20, 'r'));

  ASSERT_TRUE(received_.wait());
  std::lock_guard lock(mutex_);
  sent.emplace_back("request");
  ASSERT_EQ(payloads_.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_TRUE(payloads_[i] == sent[i]) << "message " << i;
}

TEST_F(SessionPairTest, MessagesOfSeveralSendingThreadsKeepEachThreadsOrder) {
  constexpr int kThreads = 4;
  constexpr int kMessages = 300;
  recordOnService(std::size_t{kThreads} * kMessages);
  std::vector<std::thread> senders;
  for (int thread = 0; thread < kThreads; ++thread) {
    senders.emplace_back([this, thread] {
      for (int i = 0; i < kMessages; ++i) {
        // Every 50th message is larger than the socket takes at once.
        std::string tail = i % 50 == 0 ? std::string(std::size_t{1} << 20, 'x') : std::string();
        client_->send(std::to_string(thread) + ":" + std::to_string(i) + ":" + tail);
      }
    });
  }
  for (auto& sender : senders) sender.join();

  ASSERT_TRUE(received_.wait());
  std::lock_guard lock(mutex_);
  std::vector<int> next(kThreads, 0);
  for (const auto& payload : payloads_) {
    auto colon = payload.find(':');
    int thread = std::stoi(payload.substr(0, colon));
    int number = std::stoi(payload.substr(colon + 1));
    ASSERT_EQ(number, next[thread]) << "thread " << thread;
    ++next[thread];
  }
}

TEST_F(SessionPairTest, EventsSentBeforeAReplyAreHandledBeforeIt) {
  service_->setIncomingMessageHandler([this](const ::XPC::XPCReceivedMessage& message) {
    service_->send("event 1");
    service_->send("event 2");
    message.reply("answer");
  });
  // Shared with the handlers, which may outlive a failed round.
  auto log = std::make_shared<std::vector<std::string>>();
  client_->setIncomingMessageHandler(
      [log](const ::XPC::XPCReceivedMessage& message) { log->push_back("event: " + message.payload()); });
  service_->activate();
  client_->activate();

  for (int round = 0; round < 20; ++round) {
    auto answered = std::make_shared<Event>();
    client_->send("ask", [log, answered](::XPC::XPCSession::ReplyResult result) {
      log->push_back("reply: " + std::get<std::string>(result));
      answered->notify();
    });
    ASSERT_TRUE(answered->wait());
    // Both handlers run on the client's queue: `log` is read there.
    auto seen = clientQueue_.sync([log] { return std::exchange(*log, {}); });
    EXPECT_EQ(seen, (std::vector<std::string>{"event: event 1", "event: event 2", "reply: answer"})) << round;
  }
}

}  // namespace
