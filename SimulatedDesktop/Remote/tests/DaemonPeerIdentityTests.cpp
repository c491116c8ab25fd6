// A peer of a served world acts in its own name only: a record naming
// another process is refused, unless that process is the peer's parent and
// allowed its children to act for it. And a peer is checked again at its
// first frame: one that executed another program since it was accepted is
// refused.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "ServedWorldTest.hpp"
#include "SimulatedDesktop/RemoteWorldLink.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldCarbonRequests.hpp"
#include "SimulatedDesktop/WorldKeyboard.hpp"
#include "SimulatedDesktop/WorldPasteboard.hpp"
#include "SimulatedDesktop/WorldPasteboardRequests.hpp"
#include "SimulatedDesktop/WorldRequests.hpp"
#include "SimulatedDesktop/WorldServer.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace SimulatedDesktop {
namespace {

constexpr std::uint64_t kIdentityKeyDownMask = std::uint64_t{1} << 10U;

class PeerIdentityTest : public testing::ServedWorldTest {
 protected:
  // A trusted application: a tap in its name would take the user's keys.
  pid_t editor() {
    auto pid = launch({.bundleIdentifier = "com.example.editor", .localizedName = "Editor"});
    query("trust", [pid](World& world) { world.setTrusted(pid, true); });
    return pid;
  }
  std::size_t tapsOf(pid_t pid) {
    return query("taps", [pid](World& world) {
      std::size_t count = 0;
      for (const auto& tap : world.keyboard().taps()) count += tap.pid == pid ? 1 : 0;
      return count;
    });
  }
};

// Records made in a process's name (a tap, a provider's answer, a hot key,
// a posted event) that name another process than the peer are refused with
// the reason, and the world holds nothing of them; the same records naming
// the peer itself are carried out.
TEST_F(PeerIdentityTest, ARecordNamingAnotherProcessIsRefused) {
  auto other = editor();
  struct Case {
    std::string name;
    std::function<void(pid_t)> call;
  };
  auto& remote = *remoteLink();
  for (const auto& each : std::vector<Case>{
           {"createEventTap",
            [&](pid_t pid) {
              (void)remote.query(CreateEventTap{pid, 0, 0, 0, kIdentityKeyDownMask, "tap"});
            }},
           {"registerHotKey",
            [&](pid_t pid) {
              (void)remote.query(RegisterHotKey{pid, 40, 256, {}});
            }},
           {"postEvent",
            [&](pid_t pid) {
              remote.query(PostEvent{pid, 0, {}});
            }},
           {"clearPasteboard",
            [&](pid_t pid) {
              (void)remote.query(ClearPasteboard{pid, std::string(kGeneralPasteboard)});
            }},
       }) {
    SCOPED_TRACE(each.name);
    try {
      each.call(other);
      ADD_FAILURE() << "carried out in the name of " << other;
    } catch (const WorldLinkError& error) {
      EXPECT_NE(
          std::string(error.what())
              .find("The peer " + std::to_string(::getpid()) + " may not act for the process " + std::to_string(other)),
          std::string::npos)
          << error.what();
    }
    EXPECT_NO_THROW(each.call(::getpid()));
  }
  EXPECT_EQ(tapsOf(other), 0u);
}

// The lazy pasteboard read asked of one process's provider cannot be
// answered by another peer naming that process: the reader still waits.
TEST_F(PeerIdentityTest, APeerCannotAnswerAnotherProcesssPasteboardRead) {
  auto writer = editor();
  const std::string general(kGeneralPasteboard);
  auto read = query("read", [writer, general](World& world) {
    world.pasteboard().setProviderHost(writer, true);
    world.pasteboard().clearContents(writer, general);
    // Its data comes from the writer's provider (token 1) when read.
    world.pasteboard().writeItems(writer, general,
                                  {PasteboardItemRecord{{{std::string(kPlainTextType), {}}}, writer, 1}});
    auto count = world.pasteboard().changeCount(general);
    return world.pasteboard().read(::getpid(), general, count, 0, std::string(kPlainTextType)).pendingRead;
  });
  ASSERT_NE(read, 0u);
  EXPECT_THROW(remoteLink()->query(ProvidePasteboardData{writer, read, Foundation::Data::fromString("forged")}),
               WorldLinkError);
  auto taken = query("take", [read](World& world) { return world.pasteboard().takeRead(::getpid(), read); });
  EXPECT_FALSE(taken.came);
}

// Runs the probe program with `arguments`; returns its exit status and
// its standard error.
std::pair<int, std::string> runIdentityProbe(const tolvane::testing::TemporaryFolder& folder,
                                             std::vector<std::string> arguments) {
  auto errors = (folder / "probe.err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  arguments.insert(arguments.begin(), WORLD_PEER_PROBE);
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(::posix_spawn(&pid, WORLD_PEER_PROBE, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // The probe makes one request, which the world answers at once or the
  // link's own 30 s bound ends.
  ::waitpid(pid, &status, 0);
  std::ifstream file(errors);
  std::stringstream text;
  text << file.rdbuf();
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

// A helper acts for the application that spawned it only through the
// application's grant: without it a child naming its parent is refused;
// with it the child's tap in its parent's name is made, and a pid that is
// not its parent's is still refused.
TEST_F(PeerIdentityTest, AChildActsForItsParentOnlyThroughTheParentsGrant) {
  tolvane::testing::TemporaryFolder folder("tolvane-identity");
  const auto socket = (folder / "world.sock").string();
  WorldListener listener(socket, {std::filesystem::path(WORLD_PEER_PROBE).parent_path()}, sharedLink(),
                         [](const std::string&) {});
  const auto self = std::to_string(::getpid());
  query("trust", [](World& world) { world.setTrusted(::getpid(), true); });

  auto [refused, why] = runIdentityProbe(folder, {socket, "tap", self});
  EXPECT_EQ(refused, 1) << why;
  EXPECT_NE(why.find("may not act for the process " + self), std::string::npos) << why;

  // The grant is the parent's own request (in process here, as the
  // application's is over its link).
  sharedLink()->query(AllowChildAgents{::getpid()});
  auto [made, madeWhy] = runIdentityProbe(folder, {socket, "tap", self});
  EXPECT_EQ(made, 0) << madeWhy;
  EXPECT_EQ(tapsOf(::getpid()), 1u);

  auto [stranger, strangerWhy] = runIdentityProbe(folder, {socket, "tap", std::to_string(editor())});
  EXPECT_EQ(stranger, 1) << strangerWhy;
}

// A grant made over a link is the process's own (one naming another is
// refused) and lasts while its connection does.
TEST_F(PeerIdentityTest, AGrantIsTheProcesssOwnAndEndsWithItsConnection) {
  EXPECT_THROW(remoteLink()->query(AllowChildAgents{editor()}), WorldLinkError);
  auto granted = [this] { return query("granted", [](World& world) { return world.allowsChildAgents(::getpid()); }); };
  WorldServer server(sharedLink(), [](const std::string&) {});
  {
    std::array<int, 2> ends{-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()), 0);
    server.serve(ends[0]);
    auto link = std::make_shared<RemoteWorldLink>(ends[1]);
    link->query(AllowChildAgents{::getpid()});
    EXPECT_TRUE(granted());
  }
  EXPECT_TRUE(tolvane::testing::waitUntil([&] { return !granted(); }));
}

// A peer accepted while it ran an allowed program, which then executed
// another one on the same connection, is refused at its first frame: the
// frame is not served, the refusal is reported and journaled.
TEST_F(PeerIdentityTest, APeerThatExecutedAnotherProgramIsRefusedAtItsFirstFrame) {
  tolvane::testing::TemporaryFolder folder("tolvane-identity");
  std::mutex mutex;
  std::vector<std::string> reports;
  std::size_t accepted = 0;
  WorldListener listener((folder / "world.sock").string(), {std::filesystem::path(WORLD_PEER_PROBE).parent_path()},
                         sharedLink(),
                         [&](const std::string& line) {
                           std::lock_guard lock(mutex);
                           reports.push_back(line);
                         },
                         [&](const WorldPeer&) {
                           std::lock_guard lock(mutex);
                           ++accepted;
                         });
  // The shell writes one query frame (platformVersion) on the connection it
  // inherited, then waits for its input to end.
  const std::string frame = R"({"id":1,"kind":"query","name":"platformVersion","arguments":"{}"})";
  char length[32];
  std::snprintf(length, sizeof length, "\\000\\000\\000\\%03o", static_cast<unsigned>(frame.size()));
  std::string script = "printf '" + std::string(length) + "%s' '" + frame + "' >&3; cat >/dev/null";
  int input[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  std::vector<std::string> arguments{WORLD_PEER_PROBE, listener.socketPath(), "exec", "/bin/sh", "-c", script};
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, WORLD_PEER_PROBE, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  EXPECT_TRUE(tolvane::testing::waitUntil([&] {
    std::lock_guard lock(mutex);
    return accepted == 1;
  }));
  // Accepted: now the probe executes the shell.
  EXPECT_EQ(::write(input[1], "\n", 1), 1);
  const std::string expected = "The world refused a peer: The peer's executable changed since it connected: ";
  EXPECT_TRUE(tolvane::testing::waitUntil([&] {
    std::lock_guard lock(mutex);
    return !reports.empty();
  }));
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rfind(expected, 0), 0u) << reports[0];
  }
  EXPECT_EQ(listener.refusals(), 1u);
  auto journaled = query("journal", [](World& world) {
    std::size_t count = 0;
    for (const auto& event : world.journal()) count += event.kind == "desktopPeerRefused" ? 1 : 0;
    return count;
  });
  EXPECT_EQ(journaled, 1u);
  ::close(input[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);  // the shell ends with its input
}

}  // namespace
}  // namespace SimulatedDesktop
