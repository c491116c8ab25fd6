// The login shell's environment: the parser, one capture for concurrent
// callers, retries after a failure, the bound, and what the shell is given.
#include "TolvaneDesktopApp/BackendHost/Shell.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace tolvane {
namespace {

using namespace std::chrono_literals;

struct ParseCase {
  std::string output;
  ShellEnvironment expected;
};

TEST(ShellEnvironmentParser, ReadsPrintenvLinesAsWritten) {
  const std::vector<ParseCase> cases = {
      {"A=b\nB=c\n", {{"A", "b"}, {"B", "c"}}},
      // A value keeps every further "=".
      {"A=b=c\n", {{"A", "b=c"}}},
      // An empty piece does not use the split up.
      {"A==b\n", {{"A", "=b"}}},
      {"=x\n", {}},
      {"=a=b\n", {{"a", "b"}}},
      // Empty values and names are dropped.
      {"EMPTY=\nB=1\n", {{"B", "1"}}},
      // Lines without "=" (start-up chatter, continuation lines) are skipped.
      {"Welcome back\nMULTI=first\nsecond line\nZ=9", {{"MULTI", "first"}, {"Z", "9"}}},
      // A later line replaces an earlier one; empty lines are dropped.
      {"A=1\n\n\nA=2\n", {{"A", "2"}}},
      {"", {}},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(parseShellEnvironment(testCase.output), testCase.expected) << testCase.output;
  }
}

// Login shells written as small scripts in a private folder.
class LoginShellTest : public ::testing::Test {
 protected:
  std::string script(const std::string& name, const std::string& body) const {
    auto path = folder_ / name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
  }

  std::string read(const std::string& name) const {
    std::ifstream stream(folder_ / name);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
  }

  std::size_t lineCount(const std::string& name) const {
    auto text = read(name);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }

  ShellEnvironment cached(const std::shared_ptr<ShellActor>& actor) const {
    return testing::runBlocking([actor] { return actor->cachedEnvironment(); });
  }

  std::shared_ptr<ShellActor> actor(std::string shell, std::chrono::milliseconds bound = kLoginShellBound) const {
    return ShellActor::make({[shell] { return shell; }, bound});
  }

  testing::TemporaryFolder folder_{"login-shell"};
};

TEST_F(LoginShellTest, TheShellRunsAsALoginShellThatPrintsItsEnvironment) {
  auto dir = folder_.path().string();
  auto shell = script("shell", "echo \"$@\" > '" + dir + "/arguments'\n" + "readlink /proc/self/fd/0 > '" + dir +
                                   "/stdin'\n" + "echo $$ $(cut -d' ' -f5 /proc/$$/stat) > '" + dir + "/group'\n" +
                                   "echo PATH=/opt/tools/bin\n");
  auto environment = cached(actor(shell));

  EXPECT_EQ(environment, (ShellEnvironment{{"PATH", "/opt/tools/bin"}}));
  EXPECT_EQ(read("arguments"), "-l -c /usr/bin/printenv\n");
  EXPECT_EQ(read("stdin"), "/dev/null\n");
  // Its own process group: the group id is its process id.
  std::istringstream group(read("group"));
  std::string pid;
  std::string pgid;
  group >> pid >> pgid;
  EXPECT_EQ(pid, pgid);
  EXPECT_NE(pgid, std::to_string(::getpgrp()));
}

TEST_F(LoginShellTest, ARealLoginShellGivesItsVariables) {
  auto environment = cached(actor("/bin/sh"));
  EXPECT_TRUE(environment.contains("PATH"));
}

TEST_F(LoginShellTest, TwoConcurrentCallersShareOneShellProcess) {
  auto dir = folder_.path().string();
  auto gate = folder_ / "gate";
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  // Each run counts itself, then waits until the test opens the gate.
  auto shell = script("shell", "echo run >> '" + dir + "/runs'\nread line < '" + gate.string() +
                                   "'\necho PATH=/shared/bin\necho A=b=c\n");
  auto shellActor = actor(shell);
  auto first = startTask([shellActor] { return shellActor->cachedEnvironment(); });
  auto second = startTask([shellActor] { return shellActor->cachedEnvironment(); });
  ASSERT_TRUE(testing::waitUntil([&] { return shellActor->waitingCallers() == 2; }));
  std::ofstream(gate) << "go\n";

  ShellEnvironment expected{{"PATH", "/shared/bin"}, {"A", "b=c"}};
  EXPECT_EQ(testing::waitForValue(first), expected);
  EXPECT_EQ(testing::waitForValue(second), expected);
  EXPECT_EQ(lineCount("runs"), 1u);
  EXPECT_EQ(shellActor->capturesStarted(), 1);
  // Ready: later callers get the cached variables without a run.
  EXPECT_EQ(cached(shellActor), expected);
  EXPECT_EQ(lineCount("runs"), 1u);
}

TEST_F(LoginShellTest, AFailedCaptureGivesNothingAndTheNextCallTriesAgain) {
  auto dir = folder_.path().string();
  // The first run fails with status 3 after printing; the second succeeds.
  auto shell = script("shell", "echo run >> '" + dir + "/runs'\necho PATH=/first\n" + "if [ $(wc -l < '" + dir +
                                   "/runs') -eq 1 ]; then exit 3; fi\necho PATH=/second\n");
  auto shellActor = actor(shell);

  EXPECT_TRUE(cached(shellActor).empty());
  EXPECT_EQ(cached(shellActor), (ShellEnvironment{{"PATH", "/second"}}));
  EXPECT_EQ(shellActor->capturesStarted(), 2);
  EXPECT_EQ(lineCount("runs"), 2u);
}

TEST_F(LoginShellTest, AShellThatCannotStartGivesNothing) {
  EXPECT_TRUE(cached(actor((folder_ / "missing").string())).empty());
  auto notExecutable = folder_ / "plain";
  std::ofstream(notExecutable) << "PATH=/x\n";
  EXPECT_TRUE(cached(actor(notExecutable.string())).empty());
}

TEST_F(LoginShellTest, AShellThatNeverEndsIsKilledWithItsGroupAtTheBound) {
  auto dir = folder_.path().string();
  auto gate = folder_ / "gate";
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  // A child that would outlive the shell, then a shell that never ends: the
  // gate is never opened.
  auto shell = script(
      "shell", "echo PATH=/never\nsleep 1000 &\necho $! > '" + dir + "/child'\nread line < '" + gate.string() + "'\n");
  auto shellActor = actor(shell, 1s);

  EXPECT_TRUE(cached(shellActor).empty());
  // The child went with the shell's group: it is gone or a zombie that
  // waits for its new parent.
  auto child = read("child");
  ASSERT_FALSE(child.empty());
  child.pop_back();
  auto stat = "/proc/" + child + "/stat";
  EXPECT_TRUE(testing::waitUntil([&] {
    std::ifstream file(stat);
    std::string pid;
    std::string name;
    std::string state;
    return !(file >> pid >> name >> state) || state == "Z";
  }));
}

TEST_F(LoginShellTest, OutputOverTheLimitCountsAsFailed) {
  auto shell = script("shell", "echo PATH=/a/rather/long/path\n");
  EXPECT_TRUE(testing::runBlocking([shell] { return runLoginShell(shell, kLoginShellBound, 8); }) == std::nullopt);
  EXPECT_EQ(testing::runBlocking([shell] { return runLoginShell(shell, kLoginShellBound, 1024); }),
            std::optional<std::string>("PATH=/a/rather/long/path\n"));
}

}  // namespace
}  // namespace tolvane
