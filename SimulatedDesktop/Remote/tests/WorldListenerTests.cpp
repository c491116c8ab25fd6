#include "SimulatedDesktop/WorldServer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DesktopDaemonProcess.hpp"
#include "SimulatedDesktop/RemoteWorldLink.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldRequests.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace SimulatedDesktop {
namespace {

std::filesystem::path testProgramFolder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

class WorldListenerTest : public testing::DesktopFixture {};

// The fixture serves its world to the test's own programs: a link through
// its socket sees the same world.
TEST_F(WorldListenerTest, TheFixtureServesItsWorldToTheTreesPrograms) {
  seed(R"({"screens":[{"frame":{"x":0,"y":0,"width":100,"height":100}}],
           "applications":[{"bundleIdentifier":"com.example.A","name":"A",
             "windows":[{"title":"w","frame":{"x":1,"y":2,"width":3,"height":4}}]}]})");
  auto path = serveWorld();
  struct stat status {};
  ASSERT_EQ(::lstat(path.c_str(), &status), 0);
  EXPECT_TRUE(S_ISSOCK(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  ASSERT_EQ(::lstat(std::filesystem::path(path).parent_path().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  auto remote = RemoteWorldLink::connect(path);
  EXPECT_EQ(remote->query(CopyWindowInfo{false}), link().query(CopyWindowInfo{false}));
  EXPECT_EQ(worldListener()->refusals(), 0u);
}

// A program outside the tree's folders is refused: its requests end with
// an error, and the refusal is journaled with its reason.
TEST_F(WorldListenerTest, AProgramOutsideTheTreeIsRefusedAndJournaled) {
  tolvane::testing::TemporaryFolder elsewhere("tolvane-elsewhere");
  tolvane::testing::TemporaryFolder serving("tolvane-world");
  std::vector<std::string> reports;
  std::mutex reportsMutex;
  WorldListener listener((serving / "world.sock").string(), {elsewhere.path()}, sharedLink(),
                         [&](const std::string& line) {
                           std::lock_guard lock(reportsMutex);
                           reports.push_back(line);
                         });
  auto remote = RemoteWorldLink::connect(listener.socketPath());
  EXPECT_THROW((void)remote->query(PlatformVersion{}), WorldLinkError);
  EXPECT_EQ(listener.refusals(), 1u);
  auto expected =
      "The peer runs a program outside the tree: " + std::filesystem::read_symlink("/proc/self/exe").string();
  {
    std::lock_guard lock(reportsMutex);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "The world refused a peer: " + expected);
  }
  auto refusals = query("journal", [](World& world) {
    std::vector<std::string> reasons;
    for (const auto& event : world.journal()) {
      if (event.kind == "desktopPeerRefused") reasons.push_back(event.fields.at("reason"));
    }
    return reasons;
  });
  EXPECT_EQ(refusals, std::vector<std::string>{expected});
}

// A private folder is made 0700 without following links; a link, or a
// folder open to others, is refused.
TEST(PrivateFolderTest, FoldersAreMadePrivateAndOthersRefused) {
  tolvane::testing::TemporaryFolder parent("tolvane-folders");
  auto made = makePrivateFolder(parent.path(), "desktop");
  struct stat status {};
  ASSERT_EQ(::lstat(made.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  EXPECT_EQ(makePrivateFolder(parent.path(), "desktop"), made) << "an existing private folder is kept";

  std::filesystem::create_directory(parent / "target");
  ::chmod((parent / "target").c_str(), 0700);
  std::filesystem::create_directory_symlink(parent / "target", parent / "link");
  std::filesystem::create_directory(parent / "open");
  ::chmod((parent / "open").c_str(), 0755);
  struct Case {
    std::string folder;
    std::string message;
  };
  for (const auto& each : std::vector<Case>{
           {"link", "is not a folder (or is a link)"},
           {"open", "is open to other users"},
       }) {
    try {
      (void)makePrivateFolder(parent.path(), each.folder);
      ADD_FAILURE() << each.folder << " was taken";
    } catch (const WorldLinkError& error) {
      EXPECT_NE(std::string(error.what()).find(each.message), std::string::npos) << error.what();
    }
  }
}

// --- The daemon program --------------------------------------------------------

using Daemon = DesktopDaemonProcess;

// Runs `tolvane-desktop ctl` on `socket` with `input` on its standard
// input; returns its standard error.
std::string runControl(const tolvane::testing::TemporaryFolder& folder, const std::string& socket,
                       const std::string& input) {
  auto inputPath = (folder / "ctl.in").string();
  auto errorPath = (folder / "ctl.err").string();
  std::ofstream(inputPath) << input;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, inputPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> arguments{TOLVANE_DESKTOP_PROGRAM, "ctl", "--socket", socket};
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(::posix_spawn(&pid, TOLVANE_DESKTOP_PROGRAM, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // The program ends at the end of its input (a file): no time limit needed.
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::ifstream file(errorPath);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

constexpr const char* kDaemonSeed = R"({"screens":[{"frame":{"x":0,"y":0,"width":100,"height":100}}],
  "applications":[{"bundleIdentifier":"com.example.A","name":"A",
    "windows":[{"title":"w","frame":{"x":1,"y":2,"width":3,"height":4}}]}]})";

// Two processes share the daemon's world: this test sees the window the
// daemon's seed holds, world steps given to `ctl` change it, a bad step is
// reported; SIGTERM ends the daemon with status 0 and removes its socket,
// and a link to the gone daemon fails at once instead of hanging.
TEST(DesktopDaemonTest, ProcessesShareTheDaemonsWorldAndStepsReachIt) {
  tolvane::testing::TemporaryFolder folder("tolvane-daemon");
  std::ofstream(folder / "seed.json") << kDaemonSeed;
  Daemon daemon(folder, {"--seed", (folder / "seed.json").string(), "--allow", testProgramFolder().string()});
  ASSERT_TRUE(daemon.waitUntilListening()) << daemon.errors();
  auto remote = RemoteWorldLink::connect(daemon.socket());
  auto windows = remote->query(CopyWindowInfo{true});
  ASSERT_TRUE(windows.has_value());
  ASSERT_EQ(windows->size(), 1u);
  EXPECT_EQ(windows->front().ownerName, "A");

  auto reported = runControl(folder, daemon.socket(),
                             "{\"step\":\"hide\",\"application\":\"com.example.A\"}\n{\"step\":\"nonsense\"}\n");
  EXPECT_NE(reported.find("The world step line 2 is not valid"), std::string::npos) << reported;
  EXPECT_EQ(remote->query(CopyWindowInfo{true}), std::vector<WindowListEntry>{});

  int status = daemon.stop(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(std::filesystem::exists(daemon.socket()));
  EXPECT_THROW((void)remote->query(PlatformVersion{}), WorldLinkError);
}

// The daemon starts before the application, so the application itself is
// the first peer that runs the application program: a seed's "self" waits
// for it and is then applied with its real pid (trusted as the seed says),
// journaled; steps typed into `ctl` name it as "self" without a pid of
// their own, and before it connects they are refused.
TEST(DesktopDaemonTest, TheApplicationsFirstConnectionIsTheSeedsSelf) {
  tolvane::testing::TemporaryFolder folder("tolvane-daemon");
  std::ofstream(folder / "seed.json") << R"({"screens":[{"frame":{"x":0,"y":0,"width":100,"height":100}}],
    "applications":[{"self":true,"name":"Tolvane","activationPolicy":"accessory"},
                    {"bundleIdentifier":"com.example.A","name":"A"}],
    "frontmost":"self","trusted":["self"]})";
  auto self = std::filesystem::read_symlink("/proc/self/exe");
  Daemon daemon(folder, {"--seed", (folder / "seed.json").string(), "--allow", testProgramFolder().string(),
                         "--application", self.string()});
  ASSERT_TRUE(daemon.waitUntilListening()) << daemon.errors();

  // `ctl` runs the daemon's own program: it is served, and is not the
  // application.
  auto early = runControl(folder, daemon.socket(),
                          R"({"step":"revoke","application":"self"})"
                          "\n");
  EXPECT_NE(early.find("application: the application itself has not connected yet"), std::string::npos) << early;

  auto remote = RemoteWorldLink::connect(daemon.socket());
  EXPECT_TRUE(remote->query(IsProcessTrusted{::getpid()}));
  auto second = RemoteWorldLink::connect(daemon.socket());
  EXPECT_TRUE(second->query(IsProcessTrusted{::getpid()}));

  auto later = runControl(folder, daemon.socket(),
                          R"({"step":"revoke","application":"self"})"
                          "\n");
  EXPECT_EQ(later, "") << later;
  EXPECT_FALSE(remote->query(IsProcessTrusted{::getpid()}));

  EXPECT_EQ(daemon.stop(SIGTERM), 0);
  auto errors = daemon.errors();
  EXPECT_NE(errors.find("The world seed " + (folder / "seed.json").string() + " waits for the application itself"),
            std::string::npos)
      << errors;
  auto bound = " applicationItself pid=" + std::to_string(::getpid()) + "\n";
  auto at = errors.find(bound);
  ASSERT_NE(at, std::string::npos) << errors;
  EXPECT_EQ(errors.find(bound, at + 1), std::string::npos) << "bound once\n" << errors;
  EXPECT_NE(errors.find(" registerProcess activationPolicy=accessory"), std::string::npos) << errors;
}

// A seed without the application itself is applied at once; the
// application is registered when it connects.
TEST(DesktopDaemonTest, AnApplicationTheSeedDoesNotNameIsRegisteredWhenItConnects) {
  tolvane::testing::TemporaryFolder folder("tolvane-daemon");
  std::ofstream(folder / "seed.json") << kDaemonSeed;
  auto self = std::filesystem::read_symlink("/proc/self/exe");
  Daemon daemon(folder, {"--seed", (folder / "seed.json").string(), "--allow", testProgramFolder().string(),
                         "--application", self.string()});
  ASSERT_TRUE(daemon.waitUntilListening()) << daemon.errors();
  auto remote = RemoteWorldLink::connect(daemon.socket());
  EXPECT_FALSE(remote->query(IsProcessTrusted{::getpid()}));
  auto granted = runControl(folder, daemon.socket(),
                            R"({"step":"grant","application":"self"})"
                            "\n");
  EXPECT_EQ(granted, "") << granted;
  EXPECT_TRUE(remote->query(IsProcessTrusted{::getpid()}));
  EXPECT_EQ(remote->query(CopyWindowInfo{true})->size(), 1u);
  EXPECT_EQ(daemon.stop(SIGTERM), 0);
  EXPECT_NE(daemon.errors().find(" applicationItself pid=" + std::to_string(::getpid())), std::string::npos)
      << daemon.errors();
}

// The pid a stand-in's line "<who> <pid> trusted=<0|1>" names, or 0.
pid_t pidIn(const std::string& errors, const std::string& who) {
  auto at = errors.find("\n" + who + " ");
  if (at == std::string::npos) return 0;
  return static_cast<pid_t>(std::stol(errors.substr(at + who.size() + 2)));
}

// `run`: the daemon starts the application on its world (the seed's "self",
// trusted; its helper joins the same world), carries out the steps typed on
// its standard input, and at the end of that input stops the application,
// then kills the helper the application left behind, and ends with the
// application's status: nothing of the run is left.
TEST(DesktopDaemonTest, RunStartsTheApplicationOnItsWorldAndLeavesNothingBehind) {
  struct Case {
    const char* name;
    bool interrupt;  // Ctrl-C, else the end of the input
  };
  for (const auto& each : {Case{"end of input", false}, Case{"SIGINT", true}}) {
    SCOPED_TRACE(each.name);
    tolvane::testing::TemporaryFolder folder("tolvane-daemon");
    std::ofstream(folder / "seed.json") << R"({"screens":[{"frame":{"x":0,"y":0,"width":100,"height":100}}],
      "applications":[{"self":true,"name":"Tolvane"},{"bundleIdentifier":"com.example.A","name":"A",
        "windows":[{"title":"w","frame":{"x":1,"y":2,"width":3,"height":4}}]}],
      "trusted":["self"]})";
    Daemon daemon(folder,
                  {"--seed", (folder / "seed.json").string(), "--allow", testProgramFolder().string(), "--application",
                   DESKTOP_RUN_APPLICATION},
                  "run");
    ASSERT_TRUE(daemon.waitUntilListening()) << daemon.errors();
    ASSERT_TRUE(daemon.waitForError("\nhelper ")) << daemon.errors();
    auto errors = daemon.errors();
    EXPECT_NE(errors.find("application " + std::to_string(pidIn(errors, "application")) + " trusted=1"),
              std::string::npos)
        << errors;
    auto helper = pidIn(errors, "helper");
    ASSERT_GT(helper, 0) << errors;

    daemon.send(R"({"step":"hide","application":"com.example.A"})");
    auto remote = RemoteWorldLink::connect(daemon.socket());
    EXPECT_TRUE(tolvane::testing::waitUntil([&] { return remote->query(CopyWindowInfo{true})->empty(); }));

    if (each.interrupt) {
      ::kill(daemon.pid(), SIGINT);
    } else {
      daemon.closeInput();
    }
    // The daemon bounds its own waits (30 s for the application, 5 s for
    // what it leaves), so this wait ends.
    int status = daemon.stop(0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << daemon.errors();
    errors = daemon.errors();
    std::size_t at = 0;
    for (const auto& line :
         std::vector<std::string>{"application terminating", "The application ended with status 0",
                                  "Killing process " + std::to_string(helper) + ", left by the application"}) {
      auto found = errors.find(line, at);
      ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << errors;
      at = found;
    }
    EXPECT_EQ(::kill(helper, 0), -1) << "the helper outlived the run";
    EXPECT_FALSE(std::filesystem::exists(daemon.socket()));
  }
}

// The variables of a running process, "NAME=value" each.
std::vector<std::string> environmentOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  std::vector<std::string> variables;
  std::string variable;
  while (std::getline(file, variable, '\0')) variables.push_back(variable);
  return variables;
}

// `run` makes a FIFO (0600) beside its socket and names it to the
// application; a typed request step goes there as one JSON line instead of
// to the world (dropped with a report while nobody reads it), a bad one is
// reported, the other steps still reach the world, and the FIFO goes with
// the run.
TEST(DesktopDaemonTest, RunSendsTypedBackendRequestsToItsFifoAndStepsToTheWorld) {
  tolvane::testing::TemporaryFolder folder("tolvane-daemon");
  std::ofstream(folder / "seed.json") << R"({"screens":[{"frame":{"x":0,"y":0,"width":100,"height":100}}],
    "applications":[{"self":true,"name":"Tolvane"},{"bundleIdentifier":"com.example.A","name":"A",
      "windows":[{"title":"w","frame":{"x":1,"y":2,"width":3,"height":4}}]}]})";
  Daemon daemon(folder,
                {"--seed", (folder / "seed.json").string(), "--allow", testProgramFolder().string(), "--application",
                 DESKTOP_RUN_APPLICATION},
                "run");
  ASSERT_TRUE(daemon.waitUntilListening()) << daemon.errors();
  ASSERT_TRUE(daemon.waitForError("\nhelper ")) << daemon.errors();
  auto fifo = folder / "backend-requests";
  struct stat status {};
  ASSERT_EQ(::lstat(fifo.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  auto variables = environmentOf(pidIn(daemon.errors(), "application"));
  EXPECT_NE(std::find(variables.begin(), variables.end(), "TOLVANE_BACKEND_REQUESTS=" + fifo.string()),
            variables.end());

  daemon.send(R"({"step":"backendRequest","method":"workspace.getWorkspaceContext"})");
  EXPECT_TRUE(daemon.waitForError(
      "The backend request line 1 (workspace.getWorkspaceContext) is dropped: the backend is not reading requests"))
      << daemon.errors();

  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  daemon.send(
      R"({"step": "backendRequest", "data": {"a": [1, "x\ny"]}, "method": "workspace.getFrontmostAppContext"})");
  ASSERT_TRUE(daemon.waitForError("The backend request line 2 (workspace.getFrontmostAppContext) went to the backend"))
      << daemon.errors();
  char buffer[512];
  auto got = ::read(reader, buffer, sizeof buffer);
  ::close(reader);
  ASSERT_GT(got, 0);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(got)),
            R"({"method":"workspace.getFrontmostAppContext","data":{"a":[1,"x\ny"]}})"
            "\n");

  struct Bad {
    std::string line;
    std::string report;
  };
  std::size_t number = 2;
  for (const auto& bad : std::vector<Bad>{
           {R"({"step":"backendRequest"})", "method: needs a host method's name"},
           {R"({"step":"backendRequest","method":"a b"})", "method: needs a host method's name"},
           {R"({"step":"backendRequest","method":7})", "method: needs a host method's name"},
           {R"({"step":"backendRequest","method":"m","destination":"frontend"})",
            "destination: not a field of a backend request"},
       }) {
    daemon.send(bad.line);
    auto expected = "The world step line " + std::to_string(++number) + " is not valid: " + bad.report;
    EXPECT_TRUE(daemon.waitForError(expected)) << expected << "\n" << daemon.errors();
  }
  // The world's own steps and their reports are as before.
  daemon.send(R"({"step":"hide","application":"com.example.A"})");
  daemon.send(R"({"step":"backendRequests"})");
  auto remote = RemoteWorldLink::connect(daemon.socket());
  EXPECT_TRUE(tolvane::testing::waitUntil([&] { return remote->query(CopyWindowInfo{true})->empty(); }));
  EXPECT_TRUE(
      daemon.waitForError(R"(The world step line 8 is not valid: step: "backendRequests" is not a kind of step)"))
      << daemon.errors();

  daemon.closeInput();
  int ended = daemon.stop(0);
  EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0) << ended << "\n" << daemon.errors();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(fifo)));
  auto errors = daemon.errors();
  auto sent = errors.find(" went to the backend");
  ASSERT_NE(sent, std::string::npos) << errors;
  EXPECT_EQ(errors.find(" went to the backend", sent + 1), std::string::npos) << "only line 2 was sent\n" << errors;
}

// A program the daemon was not told of (this test, outside the bundle the
// daemon runs from) is refused, and the daemon says why.
TEST(DesktopDaemonTest, AForeignProgramIsRefused) {
  tolvane::testing::TemporaryFolder folder("tolvane-daemon");
  Daemon daemon(folder, {});
  ASSERT_TRUE(daemon.waitUntilListening()) << daemon.errors();
  auto remote = RemoteWorldLink::connect(daemon.socket());
  EXPECT_THROW((void)remote->query(PlatformVersion{}), WorldLinkError);
  EXPECT_NE(daemon.errors().find("The world refused a peer: The peer runs a program outside the tree: " +
                                 std::filesystem::read_symlink("/proc/self/exe").string()),
            std::string::npos)
      << daemon.errors();
}

}  // namespace
}  // namespace SimulatedDesktop
