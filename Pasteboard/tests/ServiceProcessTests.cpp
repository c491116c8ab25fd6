// The real `pasteboard` program over this test's served world.
#include <unistd.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "SimulatedDesktop/ProgramDesktop.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldUnifiedLog.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "SimulatedDesktopTesting/HelperProgram.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Conventions.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Pasteboard.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"

namespace {

using SimulatedDesktop::testing::HelperProgram;
using EntryCaptured = tolvane::XPC::Pasteboard::Event::EntryCaptured;
using StartObserving = tolvane::XPC::Pasteboard::Request::StartObserving;
using StopObserving = tolvane::XPC::Pasteboard::Request::StopObserving;

class PasteboardProcessTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  PasteboardProcessTest() {
    seed(R"({"screens":[{"frame":{"x":0,"y":0,"width":1512,"height":982}}]})");
    // The helper acts for this process, its application: trusted for the
    // focus reads.
    query("trust", [](SimulatedDesktop::World& world) { world.setTrusted(::getpid(), true); });
  }

  // Spawns the helper on this test's world and opens its session, whose
  // events are kept.
  void spawn() {
    auto socket = serveWorld({bundle_.helper().parent_path()});
    helper_.emplace(bundle_.helper(),
                    std::vector<std::string>{std::string(SimulatedDesktop::kSimulatedDesktopVariable) + "=" + socket});
    ASSERT_TRUE(helper_->waitForLine("XPC Service received a session request"));
    session_ = helper_->session([this](const ::XPC::XPCReceivedMessage& message) {
      auto event = tolvane::XPCReceivedMessage::decode<EntryCaptured>(message);
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
    });
  }

  std::size_t logReaders() {
    return query("readers", [](SimulatedDesktop::World& world) { return world.unifiedLog().readers(); });
  }

  std::vector<EntryCaptured> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  bool waitForEvents(std::size_t count) {
    return tolvane::testing::waitUntil([&] { return events().size() >= count; });
  }
  std::string text(const EntryCaptured& event) { return event.entry.items.at(0).representations.at(0).content; }

  SimulatedDesktop::testing::ServiceBundle bundle_{"pasteboard", tolvane::XPC::serviceName("pasteboard").rawValue(),
                                                   TOLVANE_PASTEBOARD_PROGRAM};
  std::optional<HelperProgram> helper_;
  std::optional<::XPC::XPCSession> session_;
  std::mutex mutex_;
  std::vector<EntryCaptured> events_;
};

TEST_F(PasteboardProcessTest, TheCurrentPasteboardComesFirstThenEachLaterChangeOnceThenStopEndsWithZero) {
  auto current = pasteboard().copyText("Hello");
  spawn();
  tolvane::XPCSession::send(*session_, StartObserving(true, std::nullopt));
  ASSERT_TRUE(waitForEvents(1));
  EXPECT_EQ(events()[0].changeCount, current);
  EXPECT_EQ(text(events()[0]), "Hello");

  ASSERT_TRUE(tolvane::testing::waitUntil([this] { return logReaders() > 0; }));
  auto later = pasteboard().copyText("World");
  ASSERT_TRUE(waitForEvents(2));
  ASSERT_TRUE(helper_->waitForLine("Clipboard generation settled"));
  EXPECT_EQ(events()[1].changeCount, later);
  EXPECT_EQ(text(events()[1]), "World");

  tolvane::XPCSession::send(*session_, StopObserving());
  ASSERT_TRUE(helper_->waitForLine("Tearing down XPC Service"));
  EXPECT_EQ(helper_->exitStatus(), 0);
  EXPECT_EQ(events().size(), 2U);
  // Contents never reach the helper's records.
  for (const auto& line : helper_->lines()) {
    EXPECT_EQ(line.find("Hello"), std::string::npos) << line;
    EXPECT_EQ(line.find("World"), std::string::npos) << line;
  }
}

TEST_F(PasteboardProcessTest, WithoutCaptureOfTheCurrentPasteboardOnlyLaterChangesAreSent) {
  pasteboard().copyText("Before");
  spawn();
  tolvane::XPCSession::send(*session_, StartObserving(false, std::nullopt));
  ASSERT_TRUE(helper_->waitForLine("Clipboard capture worker started"));
  // Lines before the helper's reader of the log is in place are not seen.
  ASSERT_TRUE(tolvane::testing::waitUntil([this] { return logReaders() > 0; }));
  auto later = pasteboard().copyText("After");
  ASSERT_TRUE(waitForEvents(1));
  EXPECT_EQ(events()[0].changeCount, later);
  EXPECT_EQ(text(events()[0]), "After");
  session_->cancel("done");
  EXPECT_EQ(helper_->exitStatus(), 0);
}

TEST_F(PasteboardProcessTest, TheConnectionsEndEndsTheHelperWithZero) {
  spawn();
  tolvane::XPCSession::send(*session_, StartObserving(false, std::nullopt));
  ASSERT_TRUE(helper_->waitForLine("XPC Service received a message"));
  session_->cancel("done");
  ASSERT_TRUE(helper_->waitForLine("Received a cancellation"));
  ASSERT_TRUE(helper_->waitForLine("Tearing down XPC Service"));
  EXPECT_EQ(helper_->exitStatus(), 0);
}

TEST_F(PasteboardProcessTest, AnUnknownMessageIsLoggedOnceAndTheSessionKept) {
  spawn();
  session_->send(R"({"id":"Nonsense"})");
  ASSERT_TRUE(helper_->waitForLine("Cannot process unknown message"));
  EXPECT_TRUE(helper_->running());
  tolvane::XPCSession::send(*session_, StopObserving());
  EXPECT_EQ(helper_->exitStatus(), 0);
  std::size_t unknown = 0;
  for (const auto& line : helper_->lines()) unknown += line.find("Cannot process unknown message") != std::string::npos;
  EXPECT_EQ(unknown, 1U);
}

TEST(PasteboardProgram, AForeignProgramIsRefused) {
  // The build's own helper, spawned by this test program: its bundle's
  // application is not this program.
  HelperProgram helper(TOLVANE_PASTEBOARD_PROGRAM);
  ASSERT_TRUE(helper.waitForLine("XPC service refused a peer"));
  EXPECT_EQ(helper.exitStatus(), 1);
  for (const auto& line : helper.lines()) EXPECT_EQ(line.find("received a session request"), std::string::npos);
}

}  // namespace
