/*
 * Runs the clipboard stream against a fake helper at the other end of a socket pair and checks
 * reconnection, the dropping of repeated changes, the numbering of entries and the switch-off.
 * Each time the stream asks for a connection, the fixture's environment makes a new FakeConnection
 * and appends it to connections_, so an index is the order of connecting. Requests from the stream
 * gather in that connection, and entries sent back on it end in added_ through the backend
 * closure. Socket traffic takes real time and is awaited with until, while the reconnection delay
 * runs in virtual time and is passed with runFor.
 */
#include "TolvaneDesktopApp/ApplicationObservers/ClipboardStream.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "AppKit/NSWorkspace.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "SimulatedDesktop/SimulatedWorkspace.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Pasteboard.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"
#include "XPC/XPCRichError.hpp"

using namespace std::chrono_literals;
using tolvane::ClipboardAddRequestInput;
using tolvane::ClipboardStream;
using XPCMessages = tolvane::XPC::Pasteboard;

namespace {

// The helper's side of one connection: the requests it got, and its
// session to send entries on or to end.
struct FakeConnection {
  ::XPC::XPCSession service = ::XPC::XPCSession::peer(-1);
  // Guards requests, which the session's message handler fills while the test polls them.
  std::mutex mutex;
  std::vector<std::string> requests;

  std::vector<std::string> received() {
    std::lock_guard lock(mutex);
    return requests;
  }
};

class ClipboardStreamTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  ClipboardStreamTest() {
    tolvane::Log::setSystemLogs(tolvane::Log::SystemSettings(false, false));
    AppKit::NSWorkspace::install(std::make_shared<SimulatedDesktop::SimulatedWorkspace>(sharedLink(), ::getpid()));
  }
  ~ClipboardStreamTest() override {
    // The stream's environment captures the fixture, so the stream is switched off on the main
    // thread and left to settle before the members go.
    if (stream_) {
      onMain([this] {
        stream_->setUp(false);
        return 0;
      });
      runUntilIdle();
    }
  }

  ClipboardStream::Environment environment() {
    ClipboardStream::Environment environment;
    environment.continuousClock = time().continuous();
    environment.makeStream = [this]() -> std::shared_ptr<tolvane::XPCSession::Stream> {
      // Throwing here is how a missing helper looks to the stream: no connection is made or
      // recorded.
      if (!helperAvailable_) throw ::XPC::XPCRichError(3, false, "no helper");
      int ends[2];
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) throw std::runtime_error("no socket pair");
      auto connection = std::make_shared<FakeConnection>();
      connection->service = ::XPC::XPCSession::peer(ends[1]);
      // The connection owns the session and the session keeps the handler, so a strong reference
      // here would form a cycle and neither would be freed.
      std::weak_ptr<FakeConnection> weak = connection;
      connection->service.setIncomingMessageHandler([weak](const ::XPC::XPCReceivedMessage& message) {
        auto held = weak.lock();
        if (!held) return;
        std::lock_guard lock(held->mutex);
        held->requests.push_back(message.payload());
      });
      connection->service.activate();
      {
        // mutex_ covers only the list; each connection's requests have their own lock.
        std::lock_guard lock(mutex_);
        connections_.push_back(connection);
      }
      // The stream gets the other end of the pair, with the main queue for its session, which is
      // why until keeps running the main loop while it waits.
      return tolvane::XPCSession::Stream::makeForTesting(
          tolvane::XPCSession::Target::xpc("com.tolvane-m.macos.pasteboard"),
          ::XPC::XPCSession::peer(ends[0], Dispatch::DispatchQueue::main()), false);
    };
    environment.addToBackend = [this](ClipboardAddRequestInput input) -> tolvane::Async<void> {
      // Recorded before the possible failure, so a refused entry still counts in added_.
      added_.push_back(input);
      if (failAdds_) throw std::runtime_error("backend refused");
      co_return;
    };
    return environment;
  }

  void start() {
    stream_ = std::make_shared<ClipboardStream>(environment());
    onMain([this] {
      stream_->setUp(true);
      return 0;
    });
  }

  // Drives the main loop until `condition` holds (a bounded wait for the
  // helper's socket).
  bool until(const std::function<bool()>& condition) {
    return tolvane::testing::waitUntil([&] {
      runUntilIdle();
      return condition();
    });
  }
  std::size_t connections() {
    std::lock_guard lock(mutex_);
    return connections_.size();
  }
  std::shared_ptr<FakeConnection> connection(std::size_t index) {
    std::lock_guard lock(mutex_);
    return connections_.at(index);
  }
  // Whether connection `index` was asked to capture the current pasteboard.
  std::optional<bool> askedCapture(std::size_t index) {
    // An empty result means that no request came in time, which differs from a request that asks
    // for no capture. The size is tested first because connection(index) throws for an index not
    // yet reached.
    if (!until([&] { return connections() > index && !connection(index)->received().empty(); })) return std::nullopt;
    auto start = connection(index)->received().front();
    return start.find("\"captureCurrentPasteboard\":true") != std::string::npos;
  }
  // The content is the same in every call, so a test can tell entries apart only by the change
  // count.
  void sendEntry(std::size_t index, std::int64_t changeCount) {
    XPCMessages::Entry entry;
    entry.items.push_back({{{"Hello", XPCMessages::Entry::ContentType::text, "text/plain"}}});
    tolvane::XPCSession::send(connection(index)->service, XPCMessages::Event::EntryCaptured(changeCount, entry));
  }
  // The helper ends connection `index`; the next one opens a second later.
  void endConnection(std::size_t index) {
    connection(index)->service.cancel("helper exited");
    // The virtual clock may move only once the stream has noticed the loss and set its
    // reconnection timer. Advancing earlier would spend the second before there was a deadline to
    // reach.
    ASSERT_TRUE(until([&] { return time().untilNextDeadline().has_value(); }));
    runFor(1s);
  }
  std::vector<std::string> observationIds() const {
    std::vector<std::string> ids;
    for (const auto& input : added_) ids.push_back(input.entry.observationId.value_or("none"));
    return ids;
  }
  std::size_t logged(const std::string& text) const {
    std::size_t count = 0;
    for (const auto& record : logging_.systemLog().texts()) count += record.find(text) != std::string::npos;
    return count;
  }

  tolvane::testing::LoggingScope logging_;
  std::shared_ptr<ClipboardStream> stream_;
  std::mutex mutex_;
  // Keeps the fake connections alive; their handlers hold only weak references and would otherwise
  // drop the requests.
  std::vector<std::shared_ptr<FakeConnection>> connections_;
  std::vector<ClipboardAddRequestInput> added_;
  bool helperAvailable_ = true;
  bool failAdds_ = false;
};

TEST_F(ClipboardStreamTest, OnlyTheConnectionAfterALostOneAsksForACaptureUntilAnEntryArrives) {
  start();
  // A first connection has missed nothing, so it asks for no capture.
  EXPECT_EQ(askedCapture(0), false);
  endConnection(0);
  EXPECT_EQ(askedCapture(1), true);
  // Failed before any entry: the following connections ask none.
  endConnection(1);
  EXPECT_EQ(askedCapture(2), false);
  // An arriving entry restores the right to ask: connection 2 did not ask for a capture, but
  // connection 3, opened after its loss, does.
  sendEntry(2, 5);
  ASSERT_TRUE(until([&] { return added_.size() == 1; }));
  endConnection(2);
  EXPECT_EQ(askedCapture(3), true);
}

TEST_F(ClipboardStreamTest, RepeatsOfAChangeAreDroppedAndIdsCountOnAcrossReconnections) {
  start();
  ASSERT_TRUE(askedCapture(0).has_value());
  // The second 7 is dropped, so these three sends give two entries, numbered 1 and 2.
  sendEntry(0, 7);
  sendEntry(0, 7);
  sendEntry(0, 8);
  // Both entries have to be in before the connection ends, or the loss could overtake them.
  ASSERT_TRUE(until([&] { return added_.size() == 2; }));
  endConnection(0);
  ASSERT_TRUE(askedCapture(1).has_value());
  // The current pasteboard captured again after the reconnection.
  sendEntry(1, 8);
  // The 8 sent just before is known from the earlier connection and is dropped, so 9 becomes
  // number 3 and the final state is {9, 3}.
  sendEntry(1, 9);
  ASSERT_TRUE(until([&] { return added_.size() == 3; }));
  EXPECT_EQ(observationIds(), (std::vector<std::string>{"macos:1", "macos:2", "macos:3"}));
  EXPECT_EQ(stream_->observationState(), (ClipboardStream::ObservationState{9, 3}));
  EXPECT_EQ(added_[0].entry.items.at(0).representations.at(0).mimeType, "text/plain");
}

TEST_F(ClipboardStreamTest, AHelperNeverAvailableWarnsOnceASecond) {
  helperAvailable_ = false;
  start();
  runUntilIdle();
  // The first attempt fails at once, and each further second brings one more: 1 warning at the
  // start, 2 after one second, 4 after three.
  EXPECT_EQ(logged("Pasteboard clipboard stream was cancelled. Reconnecting..."), 1U);
  runFor(1s);
  EXPECT_EQ(logged("Pasteboard clipboard stream was cancelled. Reconnecting..."), 2U);
  runFor(2s);
  EXPECT_EQ(logged("Pasteboard clipboard stream was cancelled. Reconnecting..."), 4U);
  EXPECT_TRUE(added_.empty());
}

TEST_F(ClipboardStreamTest, SwitchingOffSendsStopObservingOnceAndStopsTheObserver) {
  start();
  ASSERT_TRUE(askedCapture(0).has_value());
  // On again while on: the running connection is kept.
  onMain([this] {
    // Were this to open a second connection, the count of 1 at the end would fail.
    stream_->setUp(true);
    return 0;
  });
  onMain([this] {
    stream_->setUp(false);
    return 0;
  });
  // Exactly two requests: the one that began observing and the one that ends it.
  ASSERT_TRUE(until([&] { return connection(0)->received().size() == 2; }));
  EXPECT_NE(connection(0)->received()[1].find("StopObserving"), std::string::npos);
  ASSERT_TRUE(until([&] { return logged("Clipboard observer was stopped") == 1; }));
  // Well beyond the one-second reconnection delay, so a stream that took the switch-off for a loss
  // would have connected again by now.
  runFor(5s);
  EXPECT_EQ(connections(), 1U);
  EXPECT_FALSE(stream_->isRunning());
}

TEST_F(ClipboardStreamTest, AFailedAddIsLoggedAndTheStreamGoesOn) {
  failAdds_ = true;
  start();
  ASSERT_TRUE(askedCapture(0).has_value());
  sendEntry(0, 1);
  sendEntry(0, 2);
  // The second entry reaches the backend although the first was refused, and the single connection
  // shows that a failed add does not cause a reconnection.
  ASSERT_TRUE(until([&] { return added_.size() == 2; }));
  EXPECT_EQ(logged("Unable to forward clipboard entry"), 2U);
  EXPECT_EQ(connections(), 1U);
}

}  // namespace
