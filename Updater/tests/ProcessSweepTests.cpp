#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "Updater/Work.hpp"
#include "UpdaterTesting.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration): posix_spawn's environment

namespace tolvane::Updater {
namespace {

// A child that runs `program` with `arguments`, ended and reaped when the
// test ends.
class Child {
 public:
  Child(const std::filesystem::path& program, std::vector<std::string> arguments) {
    std::vector<char*> argv;
    std::string name = program.string();
    argv.push_back(name.data());
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, name.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // Whether it still runs (not ended; an ended child is reaped here).
  bool isRunning() {
    int status = 0;
    pid_t reaped = ::waitpid(pid_, &status, WNOHANG);
    if (reaped == pid_) {
      ended_ = true;
      pid_ = -1;
    }
    return !ended_;
  }
  // Waits (bounded) until it runs `program`, so that the sweep sees it.
  bool waitUntilRunning(const std::filesystem::path& program) const {
    return tolvane::testing::waitUntil([&] {
      std::error_code error;
      return std::filesystem::read_symlink("/proc/" + std::to_string(pid_) + "/exe", error) == program;
    });
  }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
};

class ProcessSweepTest : public ::testing::Test {
 protected:
  void make(std::shared_ptr<const ProcessTable> processes) {
    Environment environment;
    environment.clock = clock_;
    environment.exit = [](int) {};
    environment.processes = std::move(processes);
    environment.wrapSession = [](const ::XPC::XPCSession& session) {
      return std::make_shared<testing::RecordingSession>(session);
    };
    service_ =
        Service::make(Service::kIdentifier, environment, [this](::XPC::XPCListener::IncomingSessionHandler gate) {
          gate_ = std::move(gate);
          return std::make_unique<testing::RecordingListener>(std::make_shared<int>(0));
        });
    // Through the gate: the idle time-out goes.
    work_ = testing::acceptClient(loop_, gate_, service_, request_);
    (void)tolvane::testing::waitUntil([this] { return clock_->sleeperCount() == 0; });
  }
  ~ProcessSweepTest() override {
    if (service_) service_->tearDown(0);
    if (work_ && work_->session()) static_cast<testing::RecordingSession&>(*work_->session()).endPlatformSession();
    work_.reset();
    loop_.poll();
  }

  // Sweeps `directories`, advancing virtual time whenever the sweep sleeps;
  // its error, if any.
  Foundation::AnyError sweep(std::vector<Foundation::URL> directories) {
    auto work = work_;
    auto task = startTask([work, directories]() -> Async<Foundation::AnyError> {
      try {
        auto sweeping = work->terminateLeftoverProcesses(directories);
        co_await std::move(sweeping);
      } catch (...) {
        co_return Foundation::currentError();
      }
      co_return nullptr;
    });
    for (int round = 0; round < 200; ++round) {
      if (!tolvane::testing::waitUntil([&] { return task.isFinished() || clock_->sleeperCount() > 0; })) break;
      if (task.isFinished()) break;
      if (auto next = clock_->nextDeadline()) clock_->advance(*next);
    }
    return tolvane::testing::waitForValue(task);
  }
  double elapsed() const { return std::chrono::duration<double>(clock_->now() - start_).count(); }

  std::filesystem::path copyProgram(const std::filesystem::path& from, const std::filesystem::path& to) const {
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(from, to);
    return to;
  }

  tolvane::testing::DrivenMainLoop loop_;
  testing::UpdaterLog log_;
  tolvane::testing::TemporaryFolder folder_{"updater-sweep"};
  std::shared_ptr<tolvane::testing::ManualClock> clock_ = std::make_shared<tolvane::testing::ManualClock>();
  ClockInstant start_ = clock_->now();
  ::XPC::XPCListener::IncomingSessionHandler gate_;
  testing::SocketPairRequest request_;
  std::shared_ptr<Service> service_;
  std::shared_ptr<Work> work_;
};

TEST_F(ProcessSweepTest, APrefixGetsExactlyOneTrailingSlash) {
  EXPECT_EQ(Work::directoryPrefix(Foundation::URL::fileURL("/opt/Example.app")), "/opt/Example.app/");
  EXPECT_EQ(Work::directoryPrefix(Foundation::URL::fileURL("/opt/Example.app/", true)), "/opt/Example.app/");
  EXPECT_EQ(Work::directoryPrefix(Foundation::URL::fileURL("/", true)), "/");
  EXPECT_EQ(Work::leftoverProcessesDescription({{3, "/a"}, {4, "/b c"}}), "3: /a, 4: /b c");
  EXPECT_EQ(Work::leftoverProcessesDescription({}), "");
}

TEST_F(ProcessSweepTest, TheBundleMatchesItsOwnExecutableNotTheOldCopysAndSIGTERMEndsIt) {
  make(procProcessTable());
  auto bundle = folder_.path() / "Example.app";
  auto program = copyProgram("/bin/sleep", bundle / "Contents" / "MacOS" / "Example");
  auto oldProgram = copyProgram("/bin/sleep", folder_.path() / "Example.app.old" / "Contents" / "MacOS" / "Example");
  Child current(program, {"60"});
  Child old(oldProgram, {"60"});
  ASSERT_TRUE(current.waitUntilRunning(program));
  ASSERT_TRUE(old.waitUntilRunning(oldProgram));
  auto error = sweep({Foundation::URL::fileURL(bundle.string(), true)});
  ASSERT_FALSE(error) << error->localizedDescription();
  EXPECT_TRUE(tolvane::testing::waitUntil([&] { return !current.isRunning(); }));
  EXPECT_TRUE(old.isRunning());
  EXPECT_THAT(log_.find("Found leftover processes, terminating…"), ::testing::HasSubstr(": " + program.string()));
  EXPECT_FALSE(log_.has("Leftover processes survived SIGTERM"));
}

TEST_F(ProcessSweepTest, AChildThatIgnoresSIGTERMIsKilled) {
  make(procProcessTable());
  auto bundle = folder_.path() / "Stubborn.app";
  auto shell = copyProgram("/bin/sh", bundle / "Contents" / "MacOS" / "Stubborn");
  // The shell itself loops (no child of another program), with SIGTERM
  // ignored.
  Child stubborn(shell, {"-c", "trap '' TERM; while :; do :; done"});
  ASSERT_TRUE(stubborn.waitUntilRunning(shell));
  auto error = sweep({Foundation::URL::fileURL(bundle.string(), true)});
  ASSERT_FALSE(error) << error->localizedDescription();
  EXPECT_TRUE(log_.has(Log::Level::warning, "Leftover processes survived SIGTERM, force terminating…"));
  EXPECT_TRUE(tolvane::testing::waitUntil([&] { return !stubborn.isRunning(); }));
  EXPECT_GE(elapsed(), 5.0);
}

TEST_F(ProcessSweepTest, NothingToEndIsOnlyLoggedAndSendsNoSignal) {
  auto table = std::make_shared<testing::FakeProcessTable>();
  table->add(20, "/usr/bin/other");
  make(table);
  ASSERT_FALSE(sweep({Foundation::URL::fileURL("/opt/Example.app", true)}));
  EXPECT_TRUE(log_.has(Log::Level::debug, "No leftover processes found"));
  EXPECT_TRUE(table->signals().empty());
  ASSERT_FALSE(sweep({}));
  EXPECT_TRUE(table->signals().empty());
}

TEST_F(ProcessSweepTest, TheAgentOtherUsersAndSparedProgramsAreNeverListed) {
  auto table = std::make_shared<testing::FakeProcessTable>();
  table->setSelf(5);
  table->add(5, "/opt/Example.app/Contents/MacOS/Updater");
  table->add(6, "/opt/Example.app/Contents/MacOS/Tolvane", 1001);
  table->add(7, "/opt/Example.app/Contents/MacOS/Tolvane");
  make(table);
  auto prefixes = std::set<std::string>{"/opt/Example.app/"};
  EXPECT_EQ(work_->processes(prefixes), (std::vector<LeftoverProcess>{{7, "/opt/Example.app/Contents/MacOS/Tolvane"}}));
  // The root folder matches every process of the user but the agent.
  table->add(8, "/usr/bin/anything");
  EXPECT_EQ(work_->processes({"/"}).size(), 2U);
}

TEST_F(ProcessSweepTest, SurvivorsOfBothSignalsFailTheSweepNamingThem) {
  auto table = std::make_shared<testing::FakeProcessTable>();
  table->add(11, "/opt/Example.app/Contents/MacOS/Helper");
  table->survive(11);
  make(table);
  auto error = sweep({Foundation::URL::fileURL("/opt/Example.app", true)});
  ASSERT_TRUE(error);
  EXPECT_EQ(error->localizedDescription(),
            "Unable to terminate leftover processes. Processes: 11: /opt/Example.app/Contents/MacOS/Helper");
  EXPECT_EQ(table->signals(), (std::vector<std::pair<pid_t, int>>{{11, SIGTERM}, {11, SIGKILL}}));
  EXPECT_NEAR(elapsed(), 10.0, 0.3);
}

TEST_F(ProcessSweepTest, AProcessThatEndsOnSIGKILLEndsTheSweepWithoutError) {
  auto table = std::make_shared<testing::FakeProcessTable>();
  table->add(12, "/opt/Example.app/Contents/MacOS/Helper");
  table->survive(12, SIGKILL);
  make(table);
  ASSERT_FALSE(sweep({Foundation::URL::fileURL("/opt/Example.app", true)}));
  EXPECT_EQ(table->signals(), (std::vector<std::pair<pid_t, int>>{{12, SIGTERM}, {12, SIGKILL}}));
  EXPECT_NEAR(elapsed(), 5.0, 0.3);
}

TEST_F(ProcessSweepTest, AnUnreadableProcessListFailsBeforeAnySignal) {
  auto table = std::make_shared<testing::FakeProcessTable>();
  table->add(12, "/opt/Example.app/Contents/MacOS/Helper");
  table->setUnreadable(true);
  make(table);
  auto error = sweep({Foundation::URL::fileURL("/opt/Example.app", true)});
  ASSERT_TRUE(error);
  EXPECT_EQ(error->localizedDescription(), "Unable to list system processes");
  EXPECT_TRUE(table->signals().empty());
}

}  // namespace
}  // namespace tolvane::Updater
