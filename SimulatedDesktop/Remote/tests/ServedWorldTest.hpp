#pragma once

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "SimulatedDesktop/RemoteWorldLink.hpp"
#include "SimulatedDesktop/WorldServer.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKitTesting/Blocking.hpp"

namespace SimulatedDesktop::testing {

// A test whose world is also served to a link as another process would
// reach it: a socket pair, the world's server on one end and a
// `RemoteWorldLink` on the other. The test compares an area's calls over
// `remoteLink()` with the same calls over the in-process link.
class ServedWorldTest : public DesktopFixture {
 protected:
  const std::shared_ptr<RemoteWorldLink>& remoteLink() {
    if (!remote_) {
      std::array<int, 2> ends{-1, -1};
      EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()), 0);
      server_.serve(ends[0]);
      remote_ = std::make_shared<RemoteWorldLink>(ends[1]);
      addQuiescenceSource("remote link", "unanswered requests",
                          [remote = remote_] { return remote->unansweredRequests(); });
    }
    return remote_;
  }

  // Runs the desktop until `condition` holds, for callbacks that are in the
  // socket (which no idle check sees), within the wait bound of real time.
  bool runUntilDelivered(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + tolvane::testing::kWaitBound;
    while (std::chrono::steady_clock::now() < deadline) {
      runUntilIdle();
      if (condition()) return true;
      std::this_thread::yield();
    }
    return false;
  }

 private:
  WorldServer server_{sharedLink(), [](const std::string& line) { ADD_FAILURE() << "server: " << line; }};
  std::shared_ptr<RemoteWorldLink> remote_;
};

}  // namespace SimulatedDesktop::testing
