#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Dispatch/DispatchQueue.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "XPC/XPCListener.hpp"

namespace tolvane::Updater {
namespace {

// A peer handler that records its session's messages and end.
class RecordingPeer final : public ::XPC::XPCPeerHandler {
 public:
  void handleIncomingRequest(const ::XPC::XPCReceivedMessage& message) override {
    std::lock_guard lock(mutex_);
    messages_.push_back(message.payload());
    received_.notify();
  }
  void handleCancellation(const ::XPC::XPCRichError& /*error*/) override { ended_.notify(); }

  std::vector<std::string> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  tolvane::testing::Event& received() { return received_; }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
  tolvane::testing::Event received_;
  tolvane::testing::Event ended_;
};

class XPCListenerGateTest : public ::testing::Test {
 protected:
  static std::string self() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

  // A client of the named service that records how its session ended.
  ::XPC::XPCSession client() {
    auto session = ::XPC::XPCSession::machService(kName);
    // The handler may run after the test: it holds what it writes.
    session.setCancellationHandler([end = end_](const ::XPC::XPCRichError& error) {
      {
        std::lock_guard lock(end->mutex);
        end->code = error.platformCode();
      }
      end->ended.notify();
    });
    session.activate();
    return session;
  }

  static constexpr const char* kName = "com.tolvane-test.gate";
  tolvane::testing::TemporaryFolder runtime_{"gate-runtime"};
  tolvane::testing::ScopedEnvironment environment_{"XDG_RUNTIME_DIR", runtime_.path().c_str()};
  Dispatch::DispatchQueue queue_{"gate"};
  struct ClientEnd {
    std::mutex mutex;
    std::int64_t code = 0;
    tolvane::testing::Event ended;
  };
  std::shared_ptr<ClientEnd> end_ = std::make_shared<ClientEnd>();
};

TEST_F(XPCListenerGateTest, AnAcceptedSessionDeliversToTheOwnersHandler) {
  auto peer = std::make_shared<RecordingPeer>();
  ::XPC::XPCListener listener(
      kName, {self()}, queue_,
      [peer](::XPC::IncomingSessionRequest& request) {
        return request.accept([peer](const ::XPC::XPCSession&) { return peer; });
      },
      [](const ::XPC::PeerRefusal& refusal) { ADD_FAILURE() << "refused: " << refusal.reason; });
  auto session = client();
  session.send("hello");
  ASSERT_TRUE(peer->received().wait());
  EXPECT_EQ(peer->messages(), std::vector<std::string>{"hello"});
  session.cancel("done");
}

TEST_F(XPCListenerGateTest, ARejectedClientSeesItsSessionEndAsRefused) {
  auto reason = std::make_shared<std::string>();
  auto answered = std::make_shared<tolvane::testing::Event>();
  ::XPC::XPCListener listener(
      kName, {self()}, queue_,
      [reason, answered](::XPC::IncomingSessionRequest& request) {
        auto decision = request.reject("Another client is currently connected");
        *reason = decision.reason();
        answered->notify();
        return decision;
      },
      nullptr);
  auto session = client();
  session.send("hello");
  ASSERT_TRUE(end_->ended.wait());
  ASSERT_TRUE(answered->wait());
  std::lock_guard lock(end_->mutex);
  EXPECT_EQ(end_->code, ::XPC::XPCRichError::kConnectionInvalid);
  EXPECT_EQ(*reason, "Another client is currently connected");
}

TEST_F(XPCListenerGateTest, AnotherProgramIsRefusedBeforeTheGate) {
  auto asked = std::make_shared<std::atomic<int>>(0);
  auto refused = std::make_shared<tolvane::testing::Event>();
  ::XPC::XPCListener listener(
      kName, {"/bin/true"}, queue_,
      [asked](::XPC::IncomingSessionRequest& request) {
        ++*asked;
        return request.reject("no");
      },
      [refused](const ::XPC::PeerRefusal&) { refused->notify(); });
  auto session = client();
  session.send("hello");
  ASSERT_TRUE(refused->wait());
  ASSERT_TRUE(end_->ended.wait());
  EXPECT_EQ(asked->load(), 0);
}

}  // namespace
}  // namespace tolvane::Updater
