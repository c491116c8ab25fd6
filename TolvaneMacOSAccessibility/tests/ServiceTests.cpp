#include "TolvaneMacOSAccessibility/Service.hpp"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Dispatch/DispatchQueue.hpp"
#include "HelperWorldTest.hpp"

namespace {

using tolvane::MacOSAccessibility::Service;

class ServiceTest : public HelperWorldTest {
 protected:
  ServiceTest() {
    service_ =
        std::make_shared<Service>("com.tolvane-m.macos.accessibility", [this](int code) { exits_.push_back(code); });
    // The end of a client's connection reaches the service through the
    // socket: the world is not idle until the exit that it causes.
    addQuiescenceSource("service", "session end not yet handled",
                        [this] { return expectingExit_ && exits_.empty() ? 1 : 0; });
  }
  void endSession(const ::XPC::XPCSession& client) {
    expectingExit_ = true;
    client.cancel("done");
    runUntilIdle();
  }
  // A session of the service and the client's end of it.
  ::XPC::XPCSession open() {
    int ends[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    service_->handleSessionRequest(::XPC::XPCSession::peer(ends[0], Dispatch::DispatchQueue::main()));
    auto client = ::XPC::XPCSession::peer(ends[1]);
    client.activate();
    return client;
  }
  std::size_t count(const std::string& text) {
    std::size_t n = 0;
    for (const auto& record : logging_.systemLog().records()) n += record.text.find(text) != std::string::npos;
    return n;
  }

  bool expectingExit_ = false;
  std::vector<int> exits_;
  std::shared_ptr<Service> service_;
};

TEST_F(ServiceTest, EndingEitherOfTwoSessionsEndsTheProcessWithZero) {
  auto first = open();
  auto second = open();
  EXPECT_EQ(count("XPC Service received a session request"), 2u);
  endSession(second);
  EXPECT_EQ(exits_, std::vector<int>{0});
  EXPECT_EQ(count("Tearing down XPC Service"), 1u);
}

TEST_F(ServiceTest, StaysWithNoMessageForALongTime) {
  auto client = open();
  runFor(std::chrono::hours(24 * 7));
  EXPECT_TRUE(exits_.empty());
  endSession(client);
  EXPECT_EQ(exits_, std::vector<int>{0});
}

TEST_F(ServiceTest, LogsItsDestruction) {
  service_.reset();
  EXPECT_EQ(count("XPC Service has been deinitialized"), 1u);
}

}  // namespace
