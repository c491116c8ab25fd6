/*
 * Checks the guard that keeps a second copy of the app from running on the same data folder, using
 * a lock file that records the holder's PID. Most tests run guards inside the test process with a
 * fake workspace, a scripted alert presenter and a manual clock, so waits of seconds pass at once
 * and reopen requests are only recorded. `acquire` returns false when the copy may go on and true
 * when another holds the lock; the tests then follow what the losing copy says, reopens and logs.
 * The last suite starts helper processes through `Child` to show the lock held between processes
 * and freed when its holder ends.
 */
#include "TolvaneDesktopApp/Launch/SingleInstanceGuard.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSAlert.hpp"
#include "AppKitTesting/FakeWorkspaceService.hpp"
#include "AppKitTesting/ScriptedAlertPresenter.hpp"
#include "Foundation/Error.hpp"
#include "LaunchTestSupport.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

// POSIX leaves this declaration to the program. It is passed to `posix_spawn` so that helpers
// inherit the test's environment.
extern char** environ;

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using AppKit::testing::FakeWorkspaceService;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Reads the file byte for byte. A file that cannot be opened gives an empty string, so comparisons
// with a PID fail rather than throw.
std::string contents(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

const Foundation::URL kRunningBundle = Foundation::URL::fileURL("/Applications/Tolvane.app", true);

class SingleInstanceGuardTest : public ::testing::Test {
 protected:
  void SetUp() override { Log::setBufferLogs(Log::BufferSettings{100}); }

  // Builds a guard that believes it runs as `pid`, which need not be a real process. Its sleep
  // function moves the manual clock forward, so a retry loop reaches its deadline without real
  // waiting. The lambda holds its own pointer to the clock and does not depend on the fixture.
  SingleInstanceGuard guard(pid_t pid, bool relaunch = false) {
    auto clock = clock_;
    return SingleInstanceGuard(SingleInstanceGuard::Context{
        Foundation::URL::fileURL(dataFolder_.string(), true), relaunch, pid, "com.tolvane-m.macos",
        AppKit::NSWorkspace(workspace_), clock, [clock](Duration duration) { clock->advance(duration); }});
  }
  std::filesystem::path lockFile() const { return dataFolder_ / "SingleInstance.lock"; }
  // Makes the folder first, as a stream does not create missing directories. The temporary stream
  // closes at the end of its statement, so the text is on disk when this returns; earlier text is
  // replaced.
  void writeLockFile(const std::string& text) const {
    std::filesystem::create_directories(dataFolder_);
    std::ofstream(lockFile()) << text;
  }

  ::tolvane::testing::LoggingScope logging_;
  ::tolvane::testing::TemporaryFolder temporary_{"tolvane-launch"};
  // Built from `temporary_`, so it must stay declared after it. The path is only composed here;
  // nothing creates the folder yet.
  std::filesystem::path dataFolder_ = temporary_ / "support" / "com.tolvane-m.macos";
  std::shared_ptr<FakeWorkspaceService> workspace_ = std::make_shared<FakeWorkspaceService>();
  std::shared_ptr<::tolvane::testing::ManualClock> clock_ = std::make_shared<::tolvane::testing::ManualClock>();
  ::tolvane::testing::InstalledAlertPresenter alerts_;
  std::shared_ptr<AppKit::testing::ScriptedAlertPresenter> presenter_ = alerts_.presenter;
};

TEST_F(SingleInstanceGuardTest, TheFirstCopyMakesThePrivateFolderAndRecordsExactlyItsPID) {
  // Longer than the PID that replaces it: a write that did not truncate the file would leave
  // "4242" followed by the rest of the old text.
  writeLockFile("99999999 stale text that is longer");
  EXPECT_FALSE(guard(4242).acquire());
  EXPECT_EQ(contents(lockFile()), "4242");
  struct stat info {};
  ASSERT_EQ(::stat(dataFolder_.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_THAT(::tolvane::testing::loggedLines(), ::testing::IsEmpty());
}

TEST_F(SingleInstanceGuardTest, ALaterCopyInThisProcessSeesTheLockHeldAfterThreeSeconds) {
  // The guard is a temporary that is gone after this line, yet the next one still finds the lock
  // held. The lock therefore outlives the guard object.
  ASSERT_FALSE(guard(4242).acquire());
  auto start = clock_->now();
  EXPECT_TRUE(guard(5151).acquire());
  EXPECT_GE(clock_->now() - start, 3s);
  // The upper bound limits how far the last retry may overshoot the three seconds, measured on the
  // manual clock.
  EXPECT_LT(clock_->now() - start, 3s + 100ms);
  // The losing copy must leave the holder's PID in place, since that is how the holder is found
  // later.
  EXPECT_EQ(contents(lockFile()), "4242");
  EXPECT_THAT(::tolvane::testing::loggedLines(),
              ElementsAre("[macos-app] Single instance: another instance holds the index lock"));
}

TEST_F(SingleInstanceGuardTest, AFolderThatCannotBeMadeLeavesTheCopyRunningUnguarded) {
  std::filesystem::create_directories(dataFolder_.parent_path());
  // A regular file stands at the folder's path, so the folder cannot be made and a path beneath it
  // fails with "Not a directory".
  std::ofstream(dataFolder_) << "a file where the folder belongs";
  // An unexpected error does not stop the app: the guard logs both steps and lets this copy run.
  EXPECT_FALSE(guard(4242).acquire());
  auto records = ::tolvane::testing::loggedRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].firstLine, "[macos-app] Single instance: failed to create lock directory");
  EXPECT_EQ(records[1].firstLine,
            "[macos-app] Single instance: unexpected error acquiring lock; continuing as primary instance");
  EXPECT_THAT(records[1].text, HasSubstr("\tErrno: Not a directory"));
}

TEST_F(SingleInstanceGuardTest, ALinkInPlaceOfTheLockFileIsNotFollowed) {
  std::filesystem::create_directories(dataFolder_);
  auto target = temporary_ / "elsewhere";
  std::ofstream(target) << "keep";
  std::filesystem::create_symlink(target, lockFile());
  EXPECT_FALSE(guard(4242).acquire());
  // The text survives, so the target was neither truncated nor given a PID. The refusal counts as
  // an unexpected error, and the copy runs on.
  EXPECT_EQ(contents(target), "keep");
  EXPECT_THAT(::tolvane::testing::loggedLines(),
              ElementsAre("[macos-app] Single instance: unexpected error acquiring lock; continuing as primary "
                          "instance"));
}

struct HolderCase {
  // Becomes part of the test's name, so it must be unique within the suite and free of spaces.
  const char* name;
  std::optional<std::string> lockText;  // nothing: no lock file
  std::string expected;                 // "$PID" stands for this process's id
};

// Takes the whole fixture from the tests above and adds only the parameter.
class LockHolderDescriptionTest : public SingleInstanceGuardTest, public ::testing::WithParamInterface<HolderCase> {};

TEST_P(LockHolderDescriptionTest, DescribesWhoHoldsTheLock) {
  std::string self = std::to_string(::getpid());
  // Registers this test process as a running application, which gives the "Live" case a bundle
  // path. The other cases name no PID that matches it.
  workspace_->addRunningApplication(
      AppKit::NSRunningApplication{::getpid(), kRunningBundle, "com.tolvane-m.macos", "Tolvane"});
  // Works on a copy and replaces the first "$PID" only; text without it comes back unchanged.
  auto replace = [&](std::string text) {
    if (auto at = text.find("$PID"); at != std::string::npos) text.replace(at, 4, self);
    return text;
  };
  // Without text no file is written at all, which is a different case from an empty file.
  if (GetParam().lockText) writeLockFile(replace(*GetParam().lockText));
  EXPECT_EQ(guard(1).lockHolderDescription(), replace(GetParam().expected));
}

// Surrounding whitespace is trimmed before parsing and quoting, so "  12ab" is reported as "12ab",
// and a leading plus is accepted. 2147483647 is the largest signed 32-bit value and still parses,
// as the PID of a process that is not running; 2147483648 is one too many and counts as invalid.
INSTANTIATE_TEST_SUITE_P(
    Texts, LockHolderDescriptionTest,
    ::testing::Values(HolderCase{"Unreadable", std::nullopt, "unknown (lock file unreadable)"},
                      HolderCase{"Empty", " \n", "unknown (lock file has no valid PID: \"\")"},
                      HolderCase{"NotANumber", "  12ab\n", "unknown (lock file has no valid PID: \"12ab\")"},
                      HolderCase{"Overflow", "2147483648", "unknown (lock file has no valid PID: \"2147483648\")"},
                      HolderCase{"Dead", "+2147483647\n",
                                 "recorded PID 2147483647 is no longer running; lock likely held by an inherited "
                                 "descriptor"},
                      HolderCase{"Live", "\t$PID\n", "PID $PID at /Applications/Tolvane.app"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SingleInstanceGuardTest, ALiveProcessUnknownToTheWorkspaceIsNamedByItsExecutable) {
  // Nothing is registered with the workspace here, so the description has to fall back on the path
  // of the running executable.
  writeLockFile(std::to_string(::getpid()));
  auto description = guard(1).lockHolderDescription();
  EXPECT_THAT(description, StartsWith("PID " + std::to_string(::getpid()) + " at /"));
  // Ties the test to the name of its own binary; renaming the test target means changing this
  // text.
  EXPECT_THAT(description, HasSubstr("TolvaneDesktopAppLaunchTests"));
}

TEST_F(SingleInstanceGuardTest, ARelaunchLeavesQuietlyNamingTheHolder) {
  writeLockFile("2147483647");
  // The second argument marks a relaunch. Such a copy shows no alert and reopens nothing, and the
  // log record is its only trace.
  guard(1, true).handleAnotherInstanceRunning();
  EXPECT_TRUE(presenter_->shown().empty());
  EXPECT_TRUE(workspace_->openRequests().empty());
  auto records = ::tolvane::testing::loggedRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].firstLine,
            "[macos-app] Single instance: relaunch lost the lock race; exiting without activating");
  EXPECT_THAT(records[0].text, HasSubstr("\tLock holder: recorded PID 2147483647 is no longer running"));
}

TEST_F(SingleInstanceGuardTest, ANormalSecondCopyTellsTheUserAndReopensTheCopyOfTheLockFile) {
  writeLockFile("777");
  workspace_->addRunningApplication(
      AppKit::NSRunningApplication{777, kRunningBundle, "com.tolvane-m.macos", "Tolvane"});
  // The guard runs as 888 while the lock file names 777, so the copy to reopen is found through
  // the file.
  guard(888).handleAnotherInstanceRunning();

  auto shown = presenter_->shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].messageText, "Tolvane is already running");
  EXPECT_EQ(shown[0].informativeText,
            "Another copy of Tolvane is already running on this Mac. This window will close and the existing Tolvane "
            "will be brought to the front.");
  EXPECT_EQ(shown[0].alertStyle, AppKit::NSAlert::Style::informational);
  EXPECT_EQ(shown[0].icon, std::nullopt);
  EXPECT_THAT(shown[0].buttons, ElementsAre("OK"));
  auto requests = workspace_->openRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].applicationURL, kRunningBundle);
  // The request must ask for activation, because the alert promises that the existing copy comes
  // to the front.
  EXPECT_TRUE(requests[0].configuration.activates);
  auto records = ::tolvane::testing::loggedRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].firstLine, "[macos-app] Single instance: reopening the already-running instance and exiting");
  EXPECT_THAT(records[0].text, HasSubstr("\tPID: 777"));
}

TEST_F(SingleInstanceGuardTest, WithoutAUsableLockFileTheBundleIdentifierFindsTheCopy) {
  writeLockFile("not a pid");
  // The guard's own entry comes first and has the right identifier, so a search that did not leave
  // out its own PID would return 888. The second entry fails on its identifier, which leaves 13.
  workspace_->addRunningApplication(AppKit::NSRunningApplication{888, kRunningBundle, "com.tolvane-m.macos", "Self"});
  workspace_->addRunningApplication(AppKit::NSRunningApplication{12, kRunningBundle, "com.example.other", "Other"});
  workspace_->addRunningApplication(AppKit::NSRunningApplication{13, kRunningBundle, "com.tolvane-m.macos", "First"});
  EXPECT_EQ(guard(888).instanceFromLockFile(), std::nullopt);
  auto other = guard(888).otherInstanceWithBundleIdentifier();
  ASSERT_TRUE(other);
  EXPECT_EQ(other->processIdentifier, 13);
}

TEST_F(SingleInstanceGuardTest, NoCopyToReopenIsAWarning) {
  // This PID belongs to no running process and the workspace is empty, so both ways of finding the
  // holder fail.
  writeLockFile("2147483647");
  guard(888).activateExistingInstance();
  EXPECT_TRUE(workspace_->openRequests().empty());
  EXPECT_THAT(::tolvane::testing::loggedLines(),
              ElementsAre("[macos-app] Single instance: lock is held but no other running instance was found to "
                          "activate"));
}

TEST_F(SingleInstanceGuardTest, AReopenThatFailsIsLoggedAndOneThatNeverEndsIsAbandonedAfterFiveSeconds) {
  writeLockFile("777");
  workspace_->addRunningApplication(
      AppKit::NSRunningApplication{777, kRunningBundle, "com.tolvane-m.macos", "Tolvane"});
  workspace_->setOpenOutcome(FakeWorkspaceService::OpenOutcome::fail,
                             std::make_shared<Foundation::NSError>("NSCocoaErrorDomain", 4));
  auto start = clock_->now();
  guard(888).activateExistingInstance();
  // A failed reopen is reported at once, so the guard does not use up its waiting time.
  EXPECT_EQ(clock_->now(), start);
  EXPECT_THAT(::tolvane::testing::loggedLines(),
              Contains("[macos-app] Single instance: failed to reopen the existing instance"));

  // The request now never completes, and only the guard's own time limit ends the wait.
  workspace_->setOpenOutcome(FakeWorkspaceService::OpenOutcome::never);
  guard(888).activateExistingInstance();
  // `start` is still valid as the origin because the failed attempt above did not move the clock.
  EXPECT_GE(clock_->now() - start, 5s);
  EXPECT_LT(clock_->now() - start, 5s + 100ms);
}

TEST_F(SingleInstanceGuardTest, EnforceEndsOnlyASecondCopyWithStatusZero) {
  std::optional<int> status;
  // A real exit does not return. Throwing imitates that and keeps `enforce` from running past the
  // call.
  auto exitProcess = [&](int code) {
    status = code;
    throw std::runtime_error("ended");
  };
  // This copy takes the lock and `enforce` returns normally, with the status left unset. The lock
  // stays held for the next guard.
  guard(4242).enforce(exitProcess);
  EXPECT_EQ(status, std::nullopt);
  EXPECT_THROW(guard(5151, true).enforce(exitProcess), std::runtime_error);
  EXPECT_EQ(status, 0);
}

// A helper process of the test, with pipes to its input and output.
class Child {
 public:
  // Starts `arguments[0]`, which must be a path because `posix_spawn` does not search PATH. Throws
  // if the pipes or the process cannot be made.
  explicit Child(std::vector<std::string> arguments) {
    int input[2];
    int output[2];
    // Close-on-exec keeps these descriptors out of other helpers. If a second helper inherited the
    // write end of the first one's input, `closeInput` would not bring that input to its end.
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Duplicating onto the standard descriptors clears close-on-exec on the copies, so the helper
    // keeps just these two ends.
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    std::vector<char*> argv;
    // The pointers refer to the strings of the by-value parameter, which live until the
    // constructor returns and so outlast the spawn.
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    // The helper's ends are closed in this process next. While a write end of the output stayed
    // open here, reading would never see the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    input_ = input[1];
    output_ = output[0];
    if (spawned != 0) throw std::runtime_error("spawn");
  }
  // The input is closed before waiting, because a holding helper runs until its input ends and the
  // wait would otherwise not return. A helper already waited for has a `pid_` of -1 and is
  // skipped.
  ~Child() {
    closeInput();
    if (output_ >= 0) ::close(output_);
    if (pid_ > 0) wait();
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  // The next line of output; nothing at its end or when none comes within
  // the bound (which only keeps a broken test from hanging).
  std::optional<std::string> readLine() {
    for (;;) {
      // Lines already buffered are served before any reading: a chunk of "a\nb\n" gives "a" now
      // and "b" on the next call without a poll. Text after the last newline is not returned.
      if (auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      pollfd ready{output_, POLLIN, 0};
      auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(::tolvane::testing::kWaitBound);
      // Zero means that the time ran out and a negative result is an error; both end the reading.
      // A closed pipe counts as ready, and the read below then returns 0.
      if (::poll(&ready, 1, static_cast<int>(bound.count())) <= 0) return std::nullopt;
      char chunk[512];
      ssize_t got = ::read(output_, chunk, sizeof chunk);
      if (got <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }
  // Stops at the first missing line, whether the output has ended or the bound has passed.
  std::vector<std::string> readAllLines() {
    std::vector<std::string> lines;
    while (auto line = readLine()) lines.push_back(*line);
    return lines;
  }
  void closeInput() {
    if (input_ >= 0) ::close(input_);
    // Makes a second call harmless, as the destructor closes the input again.
    input_ = -1;
  }
  // Waits for the end (its output has ended, so it is ending) and returns
  // the exit status.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Keeps the destructor from waiting a second time. Call this once only, as `waitpid` with -1
    // would wait for any child process.
    pid_ = -1;
    // A helper ended by a signal gives -1, which no exit status can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffer_;
};

struct SecondCopyCase {
  const char* name;
  bool silentRestart;
  int waitedMilliseconds;
};

class SingleInstanceAcrossProcessesTest : public ::testing::TestWithParam<SecondCopyCase> {
 protected:
  ::tolvane::testing::TemporaryFolder temporary_{"tolvane-lock"};
};

TEST_P(SingleInstanceAcrossProcessesTest, ASecondProcessSeesTheLockHeldAfterTheWaitingTime) {
  std::string folder = (temporary_ / "com.tolvane-m.macos").string();
  Child first({SINGLE_INSTANCE_LOCK_HELPER, "hold", folder});
  // Waits until the first helper reports the lock as taken, so the second cannot win the race.
  auto acquired = first.readLine();
  ASSERT_EQ(acquired, "acquired " + std::to_string(first.pid()));
  EXPECT_EQ(contents(std::filesystem::path(folder) / "SingleInstance.lock"), std::to_string(first.pid()));

  std::vector<std::string> arguments{SINGLE_INSTANCE_LOCK_HELPER, "second", folder};
  if (GetParam().silentRestart) arguments.emplace_back("--silent-restart");
  Child second(arguments);
  // The output is drained before the wait; a helper blocked on a full pipe would otherwise never
  // end.
  auto lines = second.readAllLines();
  EXPECT_EQ(second.wait(), 0);
  ASSERT_GE(lines.size(), 2u);
  // Takes the number after the first space, so "waited 3000" gives 3000.
  int waited = std::stoi(lines[0].substr(lines[0].find(' ') + 1));
  EXPECT_GE(waited, GetParam().waitedMilliseconds);
  EXPECT_LT(waited, GetParam().waitedMilliseconds + 100);
  EXPECT_EQ(lines[1], "held");
  EXPECT_THAT(lines, Contains("log [macos-app] Single instance: another instance holds the index lock"));
  if (GetParam().silentRestart) {
    // A live holder that the workspace does not know is named by its
    // executable.
    EXPECT_THAT(lines, Contains(HasSubstr("\tLock holder: PID " + std::to_string(first.pid()) + " at " +
                                          std::string(SINGLE_INSTANCE_LOCK_HELPER))));
    // A silent restart must not disturb the user, although it waits longer for the lock.
    EXPECT_THAT(lines, ::testing::Not(Contains(StartsWith("alert "))));
  } else {
    EXPECT_THAT(lines, Contains("alert Tolvane is already running"));
  }
  // The first copy still holds the file it wrote.
  EXPECT_EQ(contents(std::filesystem::path(folder) / "SingleInstance.lock"), std::to_string(first.pid()));

  // The end of its input tells the holding helper to exit, which releases the lock.
  first.closeInput();
  EXPECT_EQ(first.wait(), 0);
  // With the first copy gone the lock is free again.
  Child third({SINGLE_INSTANCE_LOCK_HELPER, "second", folder});
  auto thirdLines = third.readAllLines();
  EXPECT_EQ(third.wait(), 0);
  ASSERT_GE(thirdLines.size(), 2u);
  // A free lock is taken at the first try, with no waiting. The PID file left in the folder does
  // not count as a held lock.
  EXPECT_EQ(thirdLines[0], "waited 0");
  EXPECT_EQ(thirdLines[1], "acquired");
}

// A normal second copy gives up after three seconds. A silent restart waits fifteen before it
// decides that the lock is held.
INSTANTIATE_TEST_SUITE_P(Launches, SingleInstanceAcrossProcessesTest,
                         ::testing::Values(SecondCopyCase{"Normal", false, 3000},
                                           SecondCopyCase{"SilentRestart", true, 15000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvane
