// The served world's limits hold for one peer without ending the others or
// the listener: a peer that reads none of its replies is ended past the
// cap, a failed accept is tried again (in a daemon of its own), and a request or reply over the
// frame limit fails alone while its link stays.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "DesktopDaemonProcess.hpp"
#include "ServedWorldTest.hpp"
#include "SimulatedDesktop/RemoteWorldLink.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldFrames.hpp"
#include "SimulatedDesktop/WorldPasteboard.hpp"
#include "SimulatedDesktop/WorldPasteboardRequests.hpp"
#include "SimulatedDesktop/WorldRequests.hpp"
#include "SimulatedDesktop/WorldServer.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace SimulatedDesktop {
namespace {

// Reports of a server or listener, kept for the test.
struct LimitsReports {
  std::mutex mutex;
  std::vector<std::string> lines;
  WorldServer::Report reporter() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex);
      lines.push_back(line);
    };
  }
  bool has(const std::string& start) {
    std::lock_guard lock(mutex);
    for (const auto& line : lines) {
      if (line.rfind(start, 0) == 0) return true;
    }
    return false;
  }
};

// One frame: the 4-byte big-endian length, then the payload.
std::string limitsFrame(const std::string& payload) {
  std::string frame;
  for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((payload.size() >> shift) & 0xFFU));
  return frame + payload;
}

class DaemonLimitsTest : public testing::ServedWorldTest {};

// A peer that sends queries and reads none of the replies (each 4 MiB: the
// error naming its 4 MiB request name) is ended once the replies waiting
// for it pass the cap, and the server says why.
TEST_F(DaemonLimitsTest, APeerThatReadsNoneOfItsRepliesIsEndedPastTheCap) {
  LimitsReports reports;
  WorldServer server(sharedLink(), reports.reporter());
  std::array<int, 2> ends{-1, -1};
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()), 0);
  server.serve(ends[0]);
  const std::string name(std::size_t{4} << 20U, 'n');
  const auto frame = limitsFrame(R"({"id":1,"kind":"query","name":")" + name + R"(","arguments":"{}"})");
  // 160 MiB of replies, well past the cap; the server reads every request,
  // so each write ends (once the peer is ended, with an error).
  constexpr std::size_t kFrames = 40;
  for (std::size_t sent = 0; sent < kFrames; ++sent) {
    if (::send(ends[1], frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) break;
  }
  EXPECT_TRUE(tolvane::testing::waitUntil([&] { return server.connections() == 0; }));
  EXPECT_TRUE(reports.has("The world dropped a peer: The peer reads none of the frames sent to it"));
  ::close(ends[1]);
}

// The lowest descriptor number process `pid` has free: with its soft
// limit there, the next descriptor it opens fails with "Too many open
// files" while every one it holds stays usable.
int lowestFreeDescriptor(pid_t pid) {
  std::set<int> used;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    used.insert(std::stoi(entry.path().filename().string()));
  }
  int free = 0;
  while (used.contains(free)) ++free;
  return free;
}

// An accept that fails while the daemon is out of descriptors is
// reported, and the listener accepts again once descriptors are free: the
// waiting peer is then served, by the same daemon: the failed accept does
// not end it. Only the daemon, a process of its own, is starved, so no
// other thread of this run meets the failure. In a sanitizer build the
// starved daemon goes on past the dynamic-type check's reports: that check
// reads memory through a pipe, which it cannot open then, and calls any
// object it first meets there invalid.
TEST(DaemonDescriptorLimitTest, AFailedAcceptIsTriedAgainAfterAPause) {
  tolvane::testing::TemporaryFolder folder("tolvane-limits");
  DesktopDaemonProcess daemon(folder,
                              {"--allow", std::filesystem::read_symlink("/proc/self/exe").parent_path().string()}, {},
                              {"UBSAN_OPTIONS=halt_on_error=0"});
  ASSERT_TRUE(daemon.waitUntilListening()) << daemon.errors();
  rlimit saved{};
  ASSERT_EQ(::prlimit(daemon.pid(), RLIMIT_NOFILE, nullptr, &saved), 0);
  rlimit lowered = saved;
  lowered.rlim_cur = static_cast<rlim_t>(lowestFreeDescriptor(daemon.pid()));
  ASSERT_EQ(::prlimit(daemon.pid(), RLIMIT_NOFILE, &lowered, nullptr), 0);

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, daemon.socket().c_str(), sizeof address.sun_path - 1);
  int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  // Queued by the kernel; the daemon's accept has no descriptor for it.
  ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  EXPECT_TRUE(daemon.waitForError("The world could not accept a peer: Too many open files; it tries again"))
      << daemon.errors();
  ASSERT_EQ(::prlimit(daemon.pid(), RLIMIT_NOFILE, &saved, nullptr), 0);

  // Served once accepted: a query sent now is answered.
  const auto frame = limitsFrame(R"({"id":1,"kind":"query","name":"platformVersion","arguments":"{}"})");
  ASSERT_EQ(::send(client, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
  pollfd ready{client, POLLIN, 0};
  auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(tolvane::testing::kWaitBound);
  ASSERT_GT(::poll(&ready, 1, static_cast<int>(bound.count())), 0) << daemon.errors();
  std::array<unsigned char, 4> header{};
  ASSERT_EQ(::recv(client, header.data(), header.size(), MSG_WAITALL), 4) << daemon.errors();
  std::uint32_t length = 0;
  for (auto byte : header) length = (length << 8U) | byte;
  std::string reply(length, '\0');
  ASSERT_EQ(::recv(client, reply.data(), reply.size(), MSG_WAITALL), static_cast<ssize_t>(length));
  EXPECT_NE(reply.find(R"("id":1)"), std::string::npos) << reply;
  EXPECT_EQ(reply.find("error"), std::string::npos) << reply;
  ::close(client);
  EXPECT_EQ(daemon.stop(SIGTERM), 0);
  EXPECT_EQ(daemon.errors().find("The world stopped accepting peers"), std::string::npos) << daemon.errors();
}

// A 13 MiB clipboard item is over the frame limit once coded: writing it
// over a link is refused before it is sent, reading it is answered with an
// error, and the link serves every later request.
TEST_F(DaemonLimitsTest, AnOversizeRequestOrReplyFailsAloneAndTheLinkStays) {
  const std::string general(kGeneralPasteboard);
  const std::string type(kPlainTextType);
  const auto big = Foundation::Data::fromString(std::string(std::size_t{13} << 20U, 'x'));
  const PasteboardItemRecord item{{{type, big}}, ::getpid(), 0};
  auto& remote = *remoteLink();
  auto over = [](const WorldLinkError& error) {
    return std::string(error.what()).find("over the limit of a frame") != std::string::npos;
  };

  (void)remote.query(ClearPasteboard{::getpid(), general});
  try {
    (void)remote.query(WritePasteboardItems{::getpid(), general, {item}});
    ADD_FAILURE() << "an oversize request was sent";
  } catch (const WorldLinkError& error) {
    EXPECT_TRUE(over(error)) << error.what();
  }
  EXPECT_TRUE(remote.isConnected());
  EXPECT_EQ(remote.query(PlatformVersion{}), link().query(PlatformVersion{}));

  auto count = query("write", [&](World& world) {
    world.pasteboard().clearContents(::getpid(), general);
    world.pasteboard().writeItems(::getpid(), general, {item});
    return world.pasteboard().changeCount(general);
  });
  try {
    (void)remote.query(ReadPasteboardData{::getpid(), general, count, 0, type});
    ADD_FAILURE() << "an oversize reply came";
  } catch (const WorldLinkError& error) {
    EXPECT_TRUE(over(error)) << error.what();
  }
  EXPECT_TRUE(remote.isConnected());
  EXPECT_EQ(remote.query(PasteboardChangeCount{general}), count);
}

}  // namespace
}  // namespace SimulatedDesktop
